// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFile;

// Opening files that come from the picture folder. A FIFO or a device there
// (named like a picture) would block a plain open, or the first read, for
// good; only regular files are read.
namespace quorvel {

// A read-only descriptor of a regular file, closed on every path out.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

    // Why the open failed: an errno value, or 0 when it did not.
    int error() const { return m_error; }
    // True when nothing of that name exists.
    bool missing() const;
    // A short reason for a message: "not a regular file", or the system's text.
    QString errorString() const;

private:
    friend RegularFile OpenRegularFile(const QString& path);
    int m_fd = -1;
    int m_error = 0;
};

// Opens `path` for reading without blocking, refuses anything but a regular
// file (checked on the open descriptor, so the check and the read concern the
// same file), then makes the descriptor blocking again. Never throws; see
// isOpen() and errorString().
RegularFile OpenRegularFile(const QString& path);

// The same, handed to `file`, which owns the descriptor from then on. False
// (and `why`, when given, set) on failure.
bool OpenRegularFile(const QString& path, QFile& file, QString* why = nullptr);

} // namespace quorvel
