// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/regularfile.h"

#include "common/files.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorvel {

namespace {

// Our own code for "exists, but is no regular file"; errno has none.
constexpr int kNotRegular = -1;

} // namespace

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so only one of the two objects closes the descriptor. Its error code
// is copied and stays.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Assigning an object to itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
    }
    return *this;
}

int RegularFile::release()
{
    return std::exchange(m_fd, -1);
}

bool RegularFile::missing() const
{
    // ENOTDIR counts too: for "a/b" it means that "a" is there but is no folder, so "a/b" cannot
    // exist.
    return m_error == ENOENT || m_error == ENOTDIR;
}

QString RegularFile::errorString() const
{
    // Tested before strerror() is reached, because this code is no errno value.
    if (m_error == kNotRegular)
        return QStringLiteral("not a regular file");
    if (m_error == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(m_error));
}

RegularFile OpenRegularFile(const QString& path)
{
    RegularFile result;
    const QByteArray name = EncodeFileName(path);
    // O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.m_error = errno;
        return result;
    }
    result.m_fd = fd;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close(), which may overwrite it. The exchange leaves -1 behind, so
        // the destructor does not close the same number again.
        result.m_error = errno;
        ::close(std::exchange(result.m_fd, -1));
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.m_error = kNotRegular;
        ::close(std::exchange(result.m_fd, -1));
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the O_NONBLOCK bit is cleared; the other status flags go back as they were read.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.m_error = errno;
        ::close(std::exchange(result.m_fd, -1));
        return result;
    }
    return result;
}

bool OpenRegularFile(const QString& path, QFile& file, QString* why)
{
    RegularFile opened = OpenRegularFile(path);
    if (!opened.isOpen()) {
        if (why)
            *why = opened.errorString();
        return false;
    }
    const int fd = opened.fd();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (why)
            *why = file.errorString();
        return false; // `opened` still owns and closes it
    }
    // The QFile closes the descriptor from here on; without the release, the destructor of
    // `opened` would close it as well.
    opened.release();
    return true;
}

} // namespace quorvel
