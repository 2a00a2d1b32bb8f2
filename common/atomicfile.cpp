// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/atomicfile.h"

#include "common/errors.h"
#include "common/files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Builds new file content under a temporary name in the target's folder and swaps it in by rename.
// A constructor has create() open the temporary; tryWrite(), writeAt() and resize() fill it
// through m_fd, then commit() flushes, closes and renames it. m_fd and m_tempPath record what is
// still owned, and the destructor gives up just that. The name functions build and recognise such
// temporaries by one pattern.
QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void syncFolder(const QByteArray& folder)
{
    // Makes the rename itself durable; a failure here loses nothing.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Eight hex digits hold any quint32, so a built tail always has the length isTempTail() demands.
constexpr qsizetype kTempDigits = 8;

bool isTempTail(QStringView tail)
{
    if (tail.size() != kTempDigits)
        return false;
    for (const QChar c : tail) {
        // Lower case only, as arg() writes base 16 digits.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

QString TemporaryNameFor(const QString& target, quint32 tag)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    // With tag 0x2f, "/a/b.jpg" becomes "/a/.b.jpg.tmp-0000002f"; without a slash the index is -1
    // and the folder part is empty. arg() binds to the literal alone, so a "%1" in the target's
    // name stays untouched.
    return target.left(slash + 1) + QLatin1Char('.') + target.mid(slash + 1) +
           QStringLiteral(".tmp-%1").arg(tag, int(kTempDigits), 16, QLatin1Char('0'));
}

bool IsTemporaryName(const QString& fileName)
{
    static const QLatin1String marker(".tmp-");
    const qsizetype at = fileName.lastIndexOf(marker);
    // The last marker counts, so a target whose own name contains ".tmp-" still works. At 0 there
    // is no name before it.
    if (at <= 0 || !isTempTail(QStringView(fileName).mid(at + marker.size())))
        return false;
    // The hidden form needs a target name between its dot and the marker.
    return !(fileName.startsWith(QLatin1Char('.')) && at == 1);
}

bool IsTemporaryNameOf(const QString& fileName, const QString& targetName)
{
    if (!IsTemporaryName(fileName))
        return false;
    const QString stem = fileName.left(fileName.lastIndexOf(QLatin1String(".tmp-")));
    return stem == targetName || stem == QLatin1Char('.') + targetName;
}

AtomicFile::AtomicFile(const QString& target) : m_target(target)
{
    // 0666 less the umask, as any new file of the user's.
    create(0666);
    // A replaced file keeps the permissions its owner gave it.
    struct stat old
    {
    };
    // stat() follows a symbolic link. If the target is missing or not a regular file, the mode
    // from create() stays.
    if (::stat(EncodeFileName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
}

AtomicFile::AtomicFile(const QString& target, unsigned permissions) : m_target(target)
{
    // Created with the bits already (never readable by more than asked for),
    // then set past the umask.
    create(permissions & 07777);
    ::fchmod(m_fd, mode_t(permissions & 07777));
}

void AtomicFile::create(unsigned mode)
{
    // O_EXCL refuses a name already taken, so no existing file is ever opened; only that clash is
    // worth another random tag.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tempPath = TemporaryNameFor(m_target, QRandomGenerator::global()->generate());
        m_fd = ::open(EncodeFileName(m_tempPath).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        // Saved first, since clearing the path may change errno.
        const int code = errno;
        m_tempPath.clear();
        fail(errnoText(code));
    }
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.isEmpty())
        ::unlink(EncodeFileName(m_tempPath).constData());
}

// Writes at the descriptor's own offset, so it continues after whatever was copied into
// descriptor().
bool AtomicFile::tryWrite(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errnoText(errno);
            return false;
        }
        // A write may be short: if 4 of 10 bytes are taken, the next round offers the remaining 6.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void AtomicFile::writeAt(const void* data, std::size_t size, qint64 offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite() leaves the descriptor's offset alone, so the position tryWrite() appends at
        // does not move.
        const ssize_t n = ::pwrite(m_fd, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errnoText(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

void AtomicFile::resize(qint64 size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0)
        fail(errnoText(errno));
}

void AtomicFile::commit()
{
    // Must precede the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(m_fd) != 0)
        fail(errnoText(errno));
    const int fd = m_fd;
    // Given up before close(), so the destructor cannot close the number again when close() fails.
    m_fd = -1;
    // Write errors of some file systems only show at close.
    if (::close(fd) != 0)
        fail(errnoText(errno));
    if (::rename(EncodeFileName(m_tempPath).constData(), EncodeFileName(m_target).constData()) != 0)
        fail(errnoText(errno));
    // The temporary name is gone now; an empty path tells the destructor to unlink nothing. On
    // earlier failures it is still set and the file gets removed.
    m_tempPath.clear();
    syncFolder(EncodeFileName(QFileInfo(m_target).absolutePath()));
}

void AtomicFile::fail(const QString& reason)
{
    throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(m_target, reason));
}

} // namespace quorvel
