#pragma once

#include <QString>
#include <cstddef>

namespace quorvel {

// A file written under a temporary name beside `target` and renamed over it
// by commit(), after an fsync. Until then the old target stays as it was; the
// destructor removes an uncommitted temporary. Failures throw EPicture.
class AtomicFile
{
public:
    explicit AtomicFile(const QString& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes at a file offset; with resize() the file may be filled in any
    // order, and what is never written reads as zeros.
    void writeAt(const void* data, std::size_t size, qint64 offset);
    void resize(qint64 size);
    void commit();

    // A failed write keeps the reason here (for libjpeg's destination).
    QString lastError() const { return m_lastError; }
    // Appends; reports failure instead of throwing (for libjpeg's callbacks).
    bool tryWrite(const void* data, std::size_t size);

private:
    [[noreturn]] void fail(const QString& reason);

    QString m_target;
    QString m_tempPath;
    QString m_lastError;
    int m_fd = -1;
};

} // namespace quorvel
