// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/paths.h"

#include "common/files.h"
#include "common/mathstr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvel {

namespace {

// Finds where the program, its data and the wallpapers live. The program's folder leads to the
// data folder, whose samples fill a newly made wallpaper folder. Disk writes happen solely by way
// of DefaultWallpaperFolder; asking for its path or comparing with it changes nothing.
bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

void seedWithSamples(const QString& folder)
{
    const QString samples = DataFolder() + QStringLiteral("/samples");
    QStringList names;
    ListFiles(samples + QStringLiteral("/*.jpg"), names);
    for (const QString& name : names) {
        // ListFiles gives lower-cased names, so "Sea.JPG" arrives as "sea.jpg" and must be
        // resolved to open on a case-sensitive file system. The copy takes the real spelling.
        const QString source = ResolveName(samples, name);
        if (QFileInfo(source).isFile())
            CopyFileTo(source, folder + QLatin1Char('/') + QFileInfo(source).fileName());
    }
}

} // namespace

QString ProgramFolder()
{
    QString folder;
    // applicationDirPath needs the application object; before it exists, the link to the running
    // executable is followed and its last part cut off.
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QStringLiteral("/proc/self/exe"))
                     .canonicalFilePath()
                     .section(QLatin1Char('/'), 0, -2);
    if (folder.size() > 1)
        folder = RemoveTrailingBackslash(folder);
    return folder;
}

QString SiblingProgram(const QString& name)
{
    return ProgramFolder() + QLatin1Char('/') + name;
}

QString DataFolder()
{
    // Beside an installed program first, so a relocated install finds its
    // own data; the build's data lets programs run from the build folder.
    const QString besideProgram =
        QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/quorvel"));
    const QString candidates[] = {besideProgram, QStringLiteral(QUORVEL_INSTALLED_DATA_DIR),
                                  QStringLiteral(QUORVEL_BUILD_DATA_DIR)};
    for (const QString& candidate : candidates) {
        if (isFolder(candidate))
            return candidate;
    }
    // With no candidate present the caller still gets a path, but one that may not exist.
    return QStringLiteral(QUORVEL_INSTALLED_DATA_DIR);
}

QString DefaultWallpaperFolderPath()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return RemoveTrailingBackslash(pictures) + QStringLiteral("/Wallpapers");
}

bool IsDefaultWallpaperFolder(const QString& folder)
{
    const QString standard = DefaultWallpaperFolderPath();
    // Comparing the text first recognises the default folder before it has been created, when it
    // has no canonical path.
    if (QDir::cleanPath(folder) == QDir::cleanPath(standard))
        return true;
    const QString a = QFileInfo(folder).canonicalFilePath();
    // Catches a symbolic link to the default folder. Missing folders both give an empty path,
    // which must not count as equal.
    return !a.isEmpty() && a == QFileInfo(standard).canonicalFilePath();
}

QString DefaultWallpaperFolder()
{
    const QString folder = DefaultWallpaperFolderPath();
    // Samples go in only when the folder was made just now, so one the user has emptied stays
    // empty.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        seedWithSamples(folder);
    return folder;
}

QString WallpaperFolderFromSetting(const QString& value)
{
    const QString folder = RemoveTrailingBackslash(value);
    if (!IsBlank(folder))
        return folder;
    // The root folder loses its only '/' above but is still a folder.
    if (!IsBlank(value))
        return QStringLiteral("/");
    return DefaultWallpaperFolder();
}

} // namespace quorvel
