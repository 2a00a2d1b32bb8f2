// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>

namespace quorvel {

// The hidden temporary name beside `target` that AtomicFile writes:
// ".<name>.tmp-" and eight hex digits of `tag`.
QString TemporaryNameFor(const QString& target, quint32 tag);
// Whether a bare file name is one of our temporaries: the hidden form above,
// or "<name>.tmp-XXXXXXXX" as older versions wrote them.
bool IsTemporaryName(const QString& fileName);
// As above, and a temporary of the file named `targetName`.
bool IsTemporaryNameOf(const QString& fileName, const QString& targetName);

// A file written under a hidden temporary name beside `target` (see
// TemporaryNameFor, so stale ones are easy to recognise) and renamed over
// it by commit(), after an fsync. Until then the old target stays as it was;
// the destructor removes an uncommitted temporary. Failures throw EFileError.
class AtomicFile
{
public:
    // The new file keeps the permissions of the file it replaces; a first
    // one gets the user's defaults.
    explicit AtomicFile(const QString& target);
    // The new file gets exactly `permissions` (e.g. 0600 for private data),
    // from its creation on.
    AtomicFile(const QString& target, unsigned permissions);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes at a file offset; with resize() the file may be filled in any
    // order, and what is never written reads as zeros.
    void writeAt(const void* data, std::size_t size, qint64 offset);
    void resize(qint64 size);
    // Makes the data durable, renames it over the target and syncs the
    // target's folder so that the rename survives a crash too.
    void commit();

    // A failed write keeps the reason here (for libjpeg's destination).
    QString lastError() const { return m_lastError; }
    // Appends; reports failure instead of throwing (for libjpeg's callbacks).
    bool tryWrite(const void* data, std::size_t size);
    // The open temporary file, for copying into it at the file offset
    // (copy_file_range); -1 once committed.
    int descriptor() const { return m_fd; }

private:
    void create(unsigned mode);
    [[noreturn]] void fail(const QString& reason);

    QString m_target;
    QString m_tempPath;
    QString m_lastError;
    int m_fd = -1;
};

} // namespace quorvel
