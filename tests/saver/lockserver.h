// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small compositor for the tests, on libwayland-server: wl_compositor,
// wl_shm, a wl_seat with a keyboard that sends a US xkb keymap, two
// wl_outputs and ext_session_lock_manager_v1, nothing else. It records what
// a locking client does with the lock.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_event_loop;
struct wl_resource;

namespace locktest {

class LockServer
{
public:
    enum class Answer
    {
        Lock,   // "locked" once every output has a lock surface with a buffer
        Refuse, // "finished" at once: another locker holds the session
    };

    // Listens on `socketName` in XDG_RUNTIME_DIR; outputs of these sizes.
    LockServer(const QString& socketName, QList<QSize> outputs, Answer answer);
    ~LockServer();
    LockServer(const LockServer&) = delete;
    LockServer& operator=(const LockServer&) = delete;
    bool listening() const { return m_listening; }

    // Another monitor, announced to every client.
    void addOutput(QSize size);

    // Handles clients' requests for up to `ms`.
    void pump(int ms);

    // What the client did.
    int lockRequests = 0;
    bool lockedSent = false;
    bool finishedSent = false;
    bool unlocked = false;  // unlock_and_destroy after "locked"
    bool destroyed = false; // a plain destroy of the lock object
    bool abandoned = false; // the client went without either
    bool protocolError = false;
    QString problem; // the first thing the client did wrong

    struct LockSurface
    {
        int output = -1;
        QSize configured;
        bool acked = false;
        QSize committed;  // the size of the last buffer committed
        QImage lastFrame; // its pixels
        int commits = 0;
        wl_resource* resource = nullptr;
        wl_resource* surface = nullptr;
    };
    QList<LockSurface*> lockSurfaces() const;

    // Keys on the seat's keyboard, sent to the first lock surface.
    bool keyboardReady() const;
    void key(uint32_t evdevCode, bool pressed);
    void tap(uint32_t evdevCode);
    void type(const QString& lowerAscii);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    bool m_listening = false;
};

} // namespace locktest
