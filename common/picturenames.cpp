// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/picturenames.h"

#include "common/files.h"

namespace quorvel {

// Judges by name alone which entries of a folder are pictures: both listings fetch every name
// through common/files first and then drop those failing the ending test, so one extension table
// steers tests and listings alike.
const QStringList& PictureExtensions()
{
    static const QStringList extensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                        QStringLiteral(".jpe"), QStringLiteral(".jfif")};
    return extensions;
}

bool IsPictureName(const QString& name)
{
    for (const QString& extension : PictureExtensions()) {
        // "a.jpeg" does not end in ".jpe", so each spelling needs its own entry; the dot keeps
        // "seajpg" out.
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

namespace {

// One listing of the whole folder, filtered: the order and folding are
// ListFiles' own, whatever the mix of extensions.
void keepPictures(QStringList& list)
{
    list.removeIf([](const QString& name) { return !IsPictureName(name); });
}

QString everything(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + QLatin1Char('*')
                                             : folder + QStringLiteral("/*");
}

} // namespace

void ListPictures(const QString& folder, QStringList& list)
{
    ListFiles(everything(folder), list);
    keepPictures(list);
}

void ListPicturesUpper(const QString& folder, QStringList& list,
                       const std::function<void()>& between)
{
    ListFilesUpper(everything(folder), list, between);
    // Filtering after the folding works because the ending test ignores letter case.
    keepPictures(list);
}

} // namespace quorvel
