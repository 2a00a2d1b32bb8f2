// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/qwpfiles.h"

#include "codec/archive.h"
#include "common/files.h"
#include "common/mathstr.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <sys/stat.h>

namespace quorvel {
namespace {

// Lists, converts and deletes the QWP files of a folder. Conversion decompresses each file into a
// scratch file beside it, checks the result, renames it to the BMP name and only then removes the
// source, so a failed file keeps its original. Failures are collected per file and the run goes
// on. The optional `between` callback is handed to the listing and, when converting, also called
// before each file.
QString Join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A scratch file beside the target, removed unless it was moved into place.
class ScratchFile
{
public:
    // The scratch file shares the target's folder because rename cannot move a file to another
    // file system. The random part of the name keeps it from clashing with other files there.
    explicit ScratchFile(const QString& folder)
        : m_path(Join(folder, QStringLiteral(".quorset-%1.part")
                                  .arg(QRandomGenerator::global()->generate64(), 0, 16)))
    {
    }
    ~ScratchFile()
    {
        if (!m_path.isEmpty())
            RemoveFile(m_path);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const QString& path() const { return m_path; }
    // Moves the scratch file over `target`; false when that failed.
    bool MoveTo(const QString& target)
    {
        // Replaces an existing target in one step, so a reader sees either the old file or the
        // complete new one.
        if (std::rename(EncodeFileName(m_path).constData(), EncodeFileName(target).constData()) !=
            0)
            return false;
        // An empty path tells the destructor that there is nothing left to remove.
        m_path.clear();
        return true;
    }

private:
    QString m_path;
};

} // namespace

QStringList ListQwpFiles(const QString& folder, const std::function<void()>& between)
{
    QStringList names;
    ListFilesUpper(Join(folder, QStringLiteral("*.QWP")), names, between);
    return names;
}

QString BitmapNameFor(const QString& qwpName)
{
    // Only the last extension is replaced: "A.B.QWP" gives "A.B.BMP". A name without a dot just
    // gets the new one added.
    const qsizetype dot = qwpName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? qwpName : qwpName.left(dot)) + QStringLiteral(".BMP");
}

bool IsCompleteBitmap(const QString& path)
{
    QFile file;
    if (!OpenForReading(file, path))
        return false;
    const QByteArray header = file.read(6);
    if (header.size() < 6 || !header.startsWith("BM"))
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(header.constData());
    // The header stores the file's length in bytes 2 to 5, lowest byte first: 36 10 0E 00 (hex)
    // means 921654. A file cut short is smaller than the length it declares and is rejected.
    const quint32 declared =
        quint32(b[2]) | quint32(b[3]) << 8 | quint32(b[4]) << 16 | quint32(b[5]) << 24;
    return qint64(declared) == file.size();
}

QString QwpRunResult::Report() const
{
    QStringList lines;
    for (const QwpFailure& failure : failures)
        lines << failure.name + QStringLiteral(": ") + failure.message;
    return lines.join(QLatin1Char('\n'));
}

QwpRunResult ConvertQwpFolder(const QString& folder, const std::function<void()>& between)
{
    QwpRunResult result;
    const QStringList names = ListQwpFiles(folder, between);
    for (const QString& name : names) {
        if (between)
            between();
        const QString source = ResolveName(folder, name);
        const QString target = ResolveName(folder, BitmapNameFor(name));
        ScratchFile scratch(folder);
        try {
            DecompressFile(source, scratch.path());
        } catch (const EQuorvel& e) {
            result.failures.append({name, e.message()});
            // Leaving the loop body destroys the scratch object, which removes whatever was partly
            // written.
            continue;
        }
        if (!IsCompleteBitmap(scratch.path())) {
            // Keep the only copy of the picture; show what could be decoded
            // unless that would replace a file already there.
            if (!FileExists(target))
                scratch.MoveTo(target);
            result.failures.append({name, QString::fromLatin1(kDamagedCompressedFile)});
            continue;
        }
        // Unlike the damaged case above, a complete picture does replace a file already at the
        // target.
        if (!scratch.MoveTo(target)) {
            result.failures.append({name, QStringLiteral("Can not write to output file.")});
            continue;
        }
        RemoveFile(source);
        result.converted << name;
    }
    return result;
}

QStringList DeleteQwpFolder(const QString& folder, const std::function<void()>& between)
{
    QStringList removed;
    const QStringList names = ListQwpFiles(folder, between);
    for (const QString& name : names) {
        const QString path = ResolveName(folder, name);
        // Honour the read-only mark as the user meant it, also for root.
        struct stat st;
        // Removing a file depends on the rights to its folder, not on its own mode, so the owner's
        // write bit has to be tested here. A file whose mode cannot be read is kept too.
        if (::stat(EncodeFileName(path).constData(), &st) != 0 || !(st.st_mode & S_IWUSR))
            continue;
        if (RemoveFile(path))
            removed << name;
    }
    return removed;
}

QString QwpCountText(int count)
{
    QString text = QStringLiteral("There are ") + IntToStrWidth(count, 0) +
                   QStringLiteral(" QWP files left in your wallpaper folder.");
    // The hint about the buttons is added only when there is something to convert or delete.
    if (count > 0)
        text += QStringLiteral(" If you'd like to use them, click \"Convert\" button below! If "
                               "you don't want to use them, click Delete button.");
    return text;
}

} // namespace quorvel
