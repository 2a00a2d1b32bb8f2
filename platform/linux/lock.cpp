#include "platform/linux/lock.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::linux_platform {
namespace {

bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);

    const QString folder = QDir::tempPath() + QStringLiteral("/quorvel-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made it first (or planted a symlink): use it
    // only when it is really ours.
    return IsPrivateFolder(native) ? folder : QString();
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
    if (m_path.isEmpty())
        return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return !busy;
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
