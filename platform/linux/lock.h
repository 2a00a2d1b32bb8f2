#pragma once

#include "platform/services.h"

namespace quorvel::linux_platform {

// A private folder for the suite's runtime files: $XDG_RUNTIME_DIR, or
// <temp>/quorvel-<uid> created 0700 and checked to be a real folder owned by
// us and closed to others. Empty when neither can be had.
QString RuntimeFolder();

// Where the screen saver's single-instance lock lives.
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

    // False only when another holder has the lock. A lock file that cannot
    // be opened counts as "nobody holds it": the caller goes on without
    // single-instance protection, and isHeld() stays false.
    bool tryAcquire() override;
    void release() override;
    bool isHeld() const override { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace quorvel::linux_platform
