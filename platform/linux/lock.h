// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

namespace quorvel::linux_platform {

// A private folder for the suite's runtime files. $XDG_RUNTIME_DIR when it is
// a real folder (not a symlink) owned by us with mode 0700; otherwise
// FallbackRuntimeFolder(), created 0700, refused when it is not a real folder
// owned by us (its mode is set to 0700 when ours). Empty when neither can be
// had: a folder others can write to would let them hold our locks.
QString RuntimeFolder();

// $XDG_CACHE_HOME/quorvel/run-<host name>; only its path, nothing created.
QString FallbackRuntimeFolder();

// Where the screen saver's single-instance lock lives; empty without a
// private folder.
QString SaverLockPath();

// An exclusive, non-blocking flock on a file. The file is opened with
// O_CLOEXEC so a started child never inherits (and keeps) the lock; the
// kernel drops the lock when the holder dies.
class FlockLock : public ISingleInstanceLock
{
public:
    explicit FlockLock(QString path);
    ~FlockLock() override;
    FlockLock(const FlockLock&) = delete;
    FlockLock& operator=(const FlockLock&) = delete;

    // False only when another holder has the lock. A lock that cannot be
    // had at all (an empty path, a file that cannot be opened or is not a
    // regular file of ours) counts as "nobody holds it": tryAcquire() is
    // true, isHeld() stays false and problem() says why. The changer's test
    // for a running saver relies on that; the saver itself refuses to run.
    bool tryAcquire() override;
    void release() override;
    bool isHeld() const override { return m_fd >= 0; }
    QString problem() const override { return m_problem; }

private:
    QString m_path;
    QString m_problem;
    int m_fd = -1;
};

} // namespace quorvel::linux_platform
