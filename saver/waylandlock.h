// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/wayland/screenlock.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <memory>

namespace quorvel {

class TSaverForm;

// The protected slideshow as the session's lock on a Wayland compositor that
// lets a client lock: no window of the program is mapped; the form and its
// prompt are drawn into the lock's surfaces, one per output, and the keys
// and pointer movements the lock receives go to the form's rules.
class TWaylandLock : public QObject
{
    Q_OBJECT
public:
    explicit TWaylandLock(TSaverForm& form);
    ~TWaylandLock() override;

    // Locks when the saver is protected (an access key is set), the session
    // is a Wayland one (or `socket` names a compositor) and the compositor
    // offers a lock. True when the session is now locked: the form then
    // counts as shown but has no window of its own. False leaves the form
    // untouched for the ordinary path.
    bool Start(const QByteArray& socket = {});
    wayland::LockPath Path() const;

    // The picture of output `index` at `size`: the form on the first output
    // (with any dialog of the saver over it), the other monitors' pictures
    // on the rest.
    QImage Frame(int index, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Key(const wayland::KeyInput& key);
    void Pointer(int index, QPointF position);
    void End();
    void Lost();

    TSaverForm& m_form;
    std::unique_ptr<wayland::ScreenLock> m_lock;
    QTimer m_refresh;
    bool m_locked = false;
    bool m_ended = false;
};

} // namespace quorvel
