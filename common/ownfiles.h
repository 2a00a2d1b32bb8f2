// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The files the suite itself writes into the picture folder. They are never
// pictures: not a conversion candidate, not a pick of the changer or the
// saver, not an entry of the settings dialog's list. This is the one place
// that says which names they are; every lister of pictures asks here.
namespace quorvel {

// The changer's two wallpaper bitmaps, its record of the monitors' pictures
// and the two shown lists.
inline constexpr const char* kOwnCurrentBitmap = "QUORVEL.BMP";
inline constexpr const char* kOwnNextBitmap = "NEXTPIC.BMP";
inline constexpr const char* kOwnMonitorList = "QUORVEL.MON";
inline constexpr const char* kOwnChangerList = "QUORVEL.QSL";
inline constexpr const char* kOwnSaverList = "QUORVEL.QSJ";

// Whether a bare file name (no folder) is one of the suite's own files, in
// any letter case: the files above, a per-monitor crop ("QUORVEL-*.BMP",
// also of a monitor that is gone), and the hidden temporaries and locks the
// suite keeps beside them.
bool IsOwnFile(const QString& name);

// "QUORVEL-<monitor>.BMP", any letter case.
bool IsMonitorCropName(const QString& name);

// Whether `name` is a temporary or lock the suite makes beside a file of
// the folder: AtomicFile's hidden ".<file>.tmp-XXXXXXXX" (and the older
// unhidden "<file>.tmp-XXXXXXXX") of an own file, ".<list>.lock" of a shown
// list or of QUORVEL.MON, and the changer's ".QUORVEL.BMP.link-tmp".
bool IsOwnHelperFile(const QString& name);

// Whether a killed write of the suite may have left `name` in the picture
// folder: a temporary of an own file in either form, the changer's swap
// link, or the hidden temporary of a conversion's output (a picture or a
// bitmap). A file of the user's that only looks alike, such as
// "holiday.jpg.tmp-12345678", is not one.
bool IsOwnLeftover(const QString& name);

// Removes the own files from a list of bare names, keeping the order.
void DropOwnFiles(QStringList& names);

// The one list of picture name extensions, lower case with their dot: the
// JPEG names ".jpg", ".jpeg", ".jpe" and ".jfif", then ".png", ".webp",
// ".avif", ".heic" and ".heif".
// Every lister of pictures (the pick, the cycle, the saver, the dialog's list
// and hand-over, the bus) asks here; other formats join by adding theirs.
const QStringList& PictureExtensions();

// Whether `name` ends, in any letter case, with a picture extension.
bool IsPictureName(const QString& name);

// Whether `name` holds a picture extension anywhere, in any letter case
// ("SEA.JPG.BMP" too): the names the settings dialog may hand over.
bool ContainsPictureExtension(const QString& name);

// The pictures of `folder` that the changer and the saver may pick, as
// ListFiles names them (lower case, sorted): the files with a picture name
// that are regular files (a symbolic link to one counts), less our own
// files and names that cannot stand in a shown list (a CR or LF would split
// a line).
QStringList ListPictureCandidates(const QString& folder);

// ListFilesAsNamed of every picture name in `folder` (sub-folders named like
// pictures included, as the dialog's list shows them): names as the folder
// holds them, sorted as ListFilesAsNamed does.
void ListPicturesAsNamed(const QString& folder, QStringList& list,
                         const std::function<void()>& between = {});

} // namespace quorvel
