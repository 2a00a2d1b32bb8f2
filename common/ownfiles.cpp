// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ownfiles.h"

#include "common/atomicfile.h"
#include "common/files.h"

namespace quorvel {
namespace {

// Sorts bare file names into the suite's own files, leftovers of interrupted writes and pictures,
// going by the name alone; the folder is read just by the two listers at the end. A helper's name
// is first stripped to the name it was made for, and that inner name is then tested like a plain
// one. Being an own file and being a leftover are separate answers: a list's lock is the first but
// not the second, a conversion's hidden temporary the second but not the first.
bool sameName(QStringView a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The own files proper, without their helpers.
bool isOwnDataFile(QStringView name)
{
    for (const char* own :
         {kOwnCurrentBitmap, kOwnNextBitmap, kOwnMonitorList, kOwnChangerList, kOwnSaverList}) {
        if (sameName(name, own))
            return true;
    }
    return IsMonitorCropName(name.toString());
}

const QLatin1String kTempMarker(".tmp-");
const QLatin1String kLockSuffix(".lock");
const QLatin1String kLinkSuffix(".link-tmp");

// The file a temporary is written for, and whether it was the hidden form;
// a null view when `name` is no temporary.
QStringView temporaryTarget(const QString& name, bool& hidden)
{
    if (!IsTemporaryName(name))
        return {};
    // Cutting at the last marker keeps a target whole that holds ".tmp-" itself:
    // ".a.tmp-b.jpg.tmp-12345678" gives ".a.tmp-b.jpg", then "a.tmp-b.jpg" without the dot.
    QStringView stem = QStringView(name).left(name.lastIndexOf(kTempMarker));
    hidden = stem.startsWith(QLatin1Char('.'));
    return hidden ? stem.mid(1) : stem;
}

bool endsWithNoCase(QStringView name, const char* suffix)
{
    return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

bool IsMonitorCropName(const QString& name)
{
    // sizeof counts the closing zero, so the least length is 12, prefix plus suffix;
    // "QUORVEL-.BMP" with an empty monitor part passes.
    return name.startsWith(QLatin1String("QUORVEL-"), Qt::CaseInsensitive) &&
           name.endsWith(QLatin1String(".BMP"), Qt::CaseInsensitive) &&
           name.size() >= qsizetype(sizeof("QUORVEL-.BMP") - 1);
}

bool IsOwnHelperFile(const QString& name)
{
    bool hidden = false;
    const QStringView target = temporaryTarget(name, hidden);
    if (!target.isNull())
        return isOwnDataFile(target);
    if (name.startsWith(QLatin1Char('.')) && name.endsWith(kLockSuffix, Qt::CaseInsensitive)) {
        const QStringView list = QStringView(name).mid(1).chopped(kLockSuffix.size());
        return sameName(list, kOwnChangerList) || sameName(list, kOwnSaverList) ||
               sameName(list, kOwnMonitorList);
    }
    if (name.endsWith(kLinkSuffix, Qt::CaseInsensitive)) {
        QStringView linked = QStringView(name).chopped(kLinkSuffix.size());
        if (linked.startsWith(QLatin1Char('.')))
            linked = linked.mid(1);
        return sameName(linked, kOwnCurrentBitmap);
    }
    return false;
}

bool IsOwnFile(const QString& name)
{
    return isOwnDataFile(name) || IsOwnHelperFile(name);
}

bool IsOwnLeftover(const QString& name)
{
    // The link's name holds no ".tmp-" marker, so it is settled before the temporaries. Locks must
    // not count as leftovers: with a lock file deleted, a second changer could lock a new file
    // while the first still holds the old one.
    if (name.endsWith(kLinkSuffix, Qt::CaseInsensitive))
        return IsOwnHelperFile(name);
    bool hidden = false;
    const QStringView target = temporaryTarget(name, hidden);
    if (target.isNull())
        return false;
    if (isOwnDataFile(target))
        return true;
    // The conversions write their pictures and bitmaps under the hidden
    // name only; an unhidden look-alike is someone else's file.
    return hidden && (endsWithNoCase(target, ".jpg") || endsWithNoCase(target, ".bmp"));
}

void DropOwnFiles(QStringList& names)
{
    names.removeIf([](const QString& name) { return IsOwnFile(name); });
}

const QStringList& PictureExtensions()
{
    // Built on the first call and shared afterwards, so callers may keep the reference.
    static const QStringList extensions{
        QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".jpe"),
        QStringLiteral(".jfif"), QStringLiteral(".png"),  QStringLiteral(".webp"),
        QStringLiteral(".avif"), QStringLiteral(".heic"), QStringLiteral(".heif")};
    return extensions;
}

bool IsPictureName(const QString& name)
{
    for (const QString& extension : PictureExtensions()) {
        if (name.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ContainsPictureExtension(const QString& name)
{
    for (const QString& extension : PictureExtensions()) {
        if (name.contains(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList ListPictureCandidates(const QString& folder)
{
    QStringList names;
    ListRegularFilesWhere(folder, IsPictureName, names);
    // The own bitmaps end in ".BMP", which is no picture extension here; this step keeps them out
    // should that ending join the list.
    DropOwnFiles(names);
    DropUnlistableNames(names);
    return names;
}

void ListPicturesAsNamed(const QString& folder, QStringList& list,
                         const std::function<void()>& between)
{
    // Nothing is dropped afterwards, so a name shown here need not be one that
    // ListPictureCandidates returns.
    ListFilesAsNamedWhere(folder, IsPictureName, list, between);
}

} // namespace quorvel
