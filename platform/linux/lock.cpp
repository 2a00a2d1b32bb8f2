// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/lock.h"

#include "platform/linux/wallpaper.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::linux_platform {
namespace {

// A real folder (lstat: no symlink) owned by us.
bool IsOwnFolder(const QByteArray& path, struct stat& st)
{
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

QString FallbackRuntimeFolder()
{
    // The host name keeps apart two machines that share a home folder: each
    // has its own locks.
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (host.isEmpty() || host == QLatin1String(".") || host == QLatin1String(".."))
        host = QStringLiteral("localhost");
    return CacheFolder() + QStringLiteral("/run-") + host;
}

QString RuntimeFolder()
{
    struct stat st
    {
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsOwnFolder(runtime, st) && (st.st_mode & 07777) == 0700)
        return QString::fromLocal8Bit(runtime);

    // Under the user's own cache folder, not a shared temporary folder: there
    // another user could create the name first and so keep our saver from
    // starting.
    const QString folder = FallbackRuntimeFolder();
    QDir().mkpath(QFileInfo(folder).path());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Use it only when it is really ours (no symlink), and closed to others.
    if (!IsOwnFolder(native, st))
        return {};
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return folder;
}

QString SaverLockPath()
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QLatin1String(kSaverLockName) + QStringLiteral(".lock");
}

FlockLock::FlockLock(QString path) : m_path(std::move(path)) {}

FlockLock::~FlockLock()
{
    release();
}

bool FlockLock::tryAcquire()
{
    if (m_fd >= 0)
        return true;
    m_problem.clear();
    if (m_path.isEmpty()) {
        m_problem = QStringLiteral("no private runtime folder: $XDG_RUNTIME_DIR is not a folder "
                                   "of this user with mode 0700, and %1 is not usable")
                        .arg(FallbackRuntimeFolder());
        return true;
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("cannot open the lock file %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
    // A file planted by someone else would let them hold the lock for good.
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        m_problem = QStringLiteral("the lock file %1 is not a file of this user").arg(m_path);
        return true;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        m_problem = QStringLiteral("cannot lock %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        return true;
    }
    m_fd = fd;
    return true;
}

void FlockLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor drops the lock.
    ::close(m_fd);
    m_fd = -1;
}

} // namespace quorvel::linux_platform
