// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

namespace quorvel {

// The number built key by key in a TGetNumber field. It keeps the value as a
// magnitude and a sign so that a pending minus survives until the first
// digit; the shown text is always rebuilt from the value, never parsed.
class TNumberEntry
{
public:
    explicit TNumberEntry(const QString& picture = QString());

    QString Picture() const { return m_picture; }
    // A blank pattern falls back to the grouped two-decimal form.
    void SetPicture(const QString& picture);

    long double Value() const { return m_negative ? -m_magnitude : m_magnitude; }
    // Negative zero counts as not negative. Decimals and FreshEntry stay.
    void SetValue(long double x);

    bool Negative() const { return m_negative; }
    int Decimals() const { return m_decimals; }
    bool FreshEntry() const { return m_freshEntry; }

    // The focus entered the field: the next digit starts a new number.
    void Enter();
    // The Delete key: value 0, no sign, whole part.
    void Delete();
    // One typed character (after the edit's own translation). Returns true;
    // the field never inserts a typed character itself.
    void KeyPress(QChar key);

    // The text the field shows for the current value.
    QString Text() const;

private:
    QString m_picture;
    long double m_magnitude = 0;
    bool m_negative = false;
    int m_decimals = 0;
    bool m_freshEntry = false;
};

inline constexpr const char* kDefaultNumberPicture = "####,###,##0.00";
inline constexpr int kMaxDecimals = 10;

} // namespace quorvel
