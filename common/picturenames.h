// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Which files of the picture folder are pictures: the one list of picture
// name extensions, for every reader of the folder (the pick, the cycle, the
// shown lists, the saver, the browser, the hand-over and the bus).
namespace quorvel {

// The extensions, lower case with their dot: the JPEG names ".jpg",
// ".jpeg", ".jpe" and ".jfif".
const QStringList& PictureExtensions();

// Whether `name` ends, in any letter case, with a picture extension.
bool IsPictureName(const QString& name);

// Whether `name` holds a picture extension anywhere, in any letter case
// ("SEA.JPG.BMP" too): the names the settings dialog may hand over.
bool ContainsPictureExtension(const QString& name);

// ListFiles / ListFilesUpper of every picture name in `folder`: sorted,
// folded and kept once as those functions do.
void ListPictures(const QString& folder, QStringList& list);
void ListPicturesUpper(const QString& folder, QStringList& list,
                       const std::function<void()>& between = {});

} // namespace quorvel
