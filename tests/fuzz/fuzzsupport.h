// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every fuzz target shares: a private scratch folder on a RAM disk
// where possible (the store fsyncs each write), and a way to put the input
// into a file there.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzzsupport {

// $QUORVEL_FUZZ_SCRATCH (scripts/fuzz.sh makes one and removes it), else a
// folder of this process's own.
inline const QString& Scratch()
{
    static const QString folder = [] {
        QString path = qEnvironmentVariable("QUORVEL_FUZZ_SCRATCH");
        if (path.isEmpty()) {
            const QString base = QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm")
                                     : QDir::tempPath();
            path = QStringLiteral("%1/quorvel-fuzz-%2").arg(base).arg(qint64(::getpid()));
        }
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

inline QString Put(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = Scratch() + QLatin1Char('/') + name;
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

// Reads every row a started picture reader has left, touching each byte so
// the sanitizers see every read and the compiler drops none of them.
template <typename Reader> void ReadEveryRow(Reader& reader)
{
    const std::size_t rowBytes =
        std::size_t(reader.outputWidth()) * std::size_t(reader.bytesPerPixel());
    unsigned sum = 0;
    while (reader.nextRow() < reader.outputHeight()) {
        const unsigned char* row = reader.readRow();
        for (std::size_t i = 0; i < rowBytes; ++i)
            sum += row[i];
    }
    if (sum == 0xFFFFFFFFu)
        std::fputc(' ', stderr); // keep the reads
}

// A finding that is not a crash: print why, then stop like one.
[[noreturn]] inline void Fail(const char* why)
{
    std::fprintf(stderr, "FUZZ FINDING: %s\n", why);
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace fuzzsupport
