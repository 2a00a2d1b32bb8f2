// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/notifiedidle.h"

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace quorvel::linux_platform::wayland {

// The compositor's idle notifications on a Wayland connection of our own
// (never the toolkit's, which may be X11 through XWayland or not exist):
// ext_idle_notifier_v1 where offered, else org_kde_kwin_idle (sway 1.7,
// older Plasma). The connection's socket is watched by the event loop.
class IdleSource : public QObject, public IIdleNotifier
{
    Q_OBJECT
public:
    enum class Protocol
    {
        ExtIdleNotify,
        KdeIdle,
    };

    // nullptr when no compositor answers on WAYLAND_DISPLAY, or it offers
    // no seat or neither protocol.
    static std::unique_ptr<IdleSource> Connect();
    ~IdleSource() override;

    void arm(qint64 timeoutMs) override;
    bool alive() const override;
    Protocol protocol() const;
    static QString ProtocolName(Protocol protocol);

    // The connection and its objects (defined with the listeners).
    struct Connection;

private:
    explicit IdleSource(std::unique_ptr<Connection> connection);
    void readEvents();
    void lost();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_socket = nullptr;
};

} // namespace quorvel::linux_platform::wayland
