// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/archive.h"

#include "codec/lzh.h"
#include "common/files.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <utility>

namespace quorvel {

namespace {

constexpr std::array<char, 4> kSignature = {'\x01', '\x00', '\x33', '\xAC'}; // 0xAC330001, LE
constexpr qint64 kTransferSize = 16384;

QString notCompressedMessage()
{
    return QStringLiteral("Not a compressed file.");
}
QString cannotWriteMessage()
{
    return QStringLiteral("Can not write to output file.");
}

std::function<void(bool)>& busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// Tells the busy hook about one decompression, however it ends.
class BusyScope
{
public:
    BusyScope()
    {
        if (busyHook())
            busyHook()(true);
    }
    ~BusyScope()
    {
        try {
            if (busyHook())
                busyHook()(false);
        } catch (...) {
            // A failing hook must not replace the decompression's own result.
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Binds the decoder to a source file and a destination. The destination is
// written to a temporary file beside it and renamed over it only when the
// whole output was written; on any failure the old destination stays as it
// was and the temporary file is removed (QSaveFile).
class TArchive final : public TLZHCompressor
{
public:
    void ExpandFile(const QString& sourcePath, const QString& destPath)
    {
        QFile inFile;
        std::array<char, 4> head{};
        if (!OpenForReading(inFile, sourcePath) ||
            inFile.read(head.data(), qint64(head.size())) != qint64(head.size()) ||
            head != kSignature)
            throw EArchive(notCompressedMessage());

        QSaveFile outFile(destPath);
        outFile.setDirectWriteFallback(false);
        if (!outFile.open(QIODevice::WriteOnly))
            throw EArchive(cannotWriteMessage());

        OnGetBytes = [&inFile](TLZHCompressor&, quint8* dta, quint16 nBytes, quint16& got) {
            const qint64 n =
                inFile.read(reinterpret_cast<char*>(dta), std::min<qint64>(nBytes, kTransferSize));
            got = static_cast<quint16>(n > 0 ? n : 0);
        };
        OnPutBytes = [&outFile](TLZHCompressor&, const quint8* dta, quint16 nBytes, quint16&) {
            if (outFile.write(reinterpret_cast<const char*>(dta), nBytes) != nBytes)
                throw EArchive(cannotWriteMessage());
        };
        OnPressFinished = [](TLZHCompressor&) {};

        try {
            Expand();
        } catch (...) {
            clearHandlers();
            throw;
        }
        clearHandlers();
        // A write that failed inside the decoding is remembered by the file
        // and fails the commit, so a cut-short output is never reported as
        // success.
        if (!outFile.commit())
            throw EArchive(cannotWriteMessage());
    }

private:
    void clearHandlers()
    {
        OnGetBytes = nullptr;
        OnPutBytes = nullptr;
        OnPressFinished = nullptr;
    }
};

} // namespace

void DecompressFile(const QString& sourcePath, const QString& destPath)
{
    BusyScope busy;
    TArchive archive;
    archive.ExpandFile(sourcePath, destPath);
}

void SetArchiveBusyHook(std::function<void(bool busy)> hook)
{
    busyHook() = std::move(hook);
}

} // namespace quorvel
