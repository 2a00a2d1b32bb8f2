// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quorvel {

// Folder of the running program file, without trailing '/'. The three
// programs and quortool are installed together and find each other here.
QString ProgramFolder();
// Full path of a sibling program (e.g. "quorset").
QString SiblingProgram(const QString& name);

// The suite's installed data folder (sample pictures, help); falls back to
// the source tree's data when running from a build folder.
QString DataFolder();

// $XDG_PICTURES_DIR/Wallpapers (usually ~/Pictures/Wallpapers). Created when
// missing and then seeded with the sample pictures.
QString DefaultWallpaperFolder();
// The same path, without creating anything.
QString DefaultWallpaperFolderPath();
// Whether `folder` is the default wallpaper folder (also through a link).
bool IsDefaultWallpaperFolder(const QString& folder);

// The WallpaperFolder value turned into a folder: one trailing '/' removed; a
// blank value means DefaultWallpaperFolder().
QString WallpaperFolderFromSetting(const QString& value);

} // namespace quorvel
