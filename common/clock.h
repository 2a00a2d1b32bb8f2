// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

namespace quorvel {

// Injected wherever logic depends on time, so tests drive it.
class IClock
{
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 monotonicMs() const = 0;
};

IClock& SystemClock();

class FakeClock : public IClock
{
public:
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_ms; }
    void advanceMs(qint64 ms)
    {
        m_ms += ms;
        m_now = m_now.addMSecs(ms);
    }
    void setNow(const QDateTime& when) { m_now = when; }

private:
    QDateTime m_now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    qint64 m_ms = 0;
};

} // namespace quorvel
