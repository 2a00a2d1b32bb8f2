// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/notifiedidle.h"

#include <QObject>
#include <QString>
#include <memory>

namespace quorvel::wayland {

class Connection;

// The compositor's idle notifications on a Wayland connection of our own
// (never the toolkit's, which may be X11 through XWayland or not exist):
// ext_idle_notifier_v1 where offered, else org_kde_kwin_idle (sway 1.7,
// Plasma 5). The event loop reads the connection.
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

    // The protocol objects, released in order (defined with the listeners).
    struct Objects;

private:
    IdleSource(std::unique_ptr<Connection> connection, std::unique_ptr<Objects> objects);

    // Declared first, destroyed last: every object lives on it.
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Objects> m_objects;
    bool m_lost = false;
};

} // namespace quorvel::wayland
