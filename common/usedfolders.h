// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The picture folders the changer has used, so that uninstalling can clear
// the suite's own files from each of them, not only from the current one.
namespace quorvel {

// Settings-key value: one full folder path a line.
inline constexpr const char* kUsedFoldersValue = "UsedFolders";

// The recorded folders, in the order first used; empty when none are
// recorded or the store cannot be read. Never throws.
QStringList ReadUsedFolders();

// Adds `folder` to the record unless it is there already. A folder whose
// name holds a line break cannot be recorded and is left out. Returns false
// when the store could not be written. Never throws.
bool RememberUsedFolder(const QString& folder);

// Removes the suite's own files (IsOwnFile) from `folder`, except the two
// shown lists, which stay so that a new install goes on with its cycles:
// the wallpaper bitmaps, the monitors' crops, QUORVEL.MON, the hidden locks
// and temporaries. Sub-folders and the user's files are never touched.
// Returns the names of own files that could not be removed.
QStringList RemoveOwnFilesKeepingLists(const QString& folder);

// The suite's own files that are in `folder` now, as the folder names them.
QStringList OwnFilesIn(const QString& folder);

} // namespace quorvel
