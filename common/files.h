// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QFile;

// Folder listing and file helpers shared by the three programs.
namespace quorvel {

// File names as the folder holds them are bytes; as QString they are UTF-8
// with every byte that is not part of valid UTF-8 kept as U+DC80..U+DCFF (a
// lone surrogate, which valid UTF-8 never yields). The two functions are
// exact inverses, so any name can be listed, stored and opened again.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
// A name for showing: the kept bytes become U+FFFD.
QString DisplayFileName(const QString& name);

// File operations on names in the form above.
bool FileExists(const QString& path);
bool RemoveFile(const QString& path);
// Whether `path` is a regular file, following a symbolic link.
bool IsRegularFile(const QString& path);
// Renames `from` to `to` without ever replacing an existing `to`; false with
// errno set on failure (EEXIST when `to` exists).
bool RenameNoReplace(const QString& from, const QString& to);
// Opens `file` on `path` (closed with it); false when that failed.
bool OpenForReading(QFile& file, const QString& path);

// Whether the user may write `path` (access(2) with W_OK).
bool WritableForUser(const QString& path);
using WritableTest = std::function<bool(const QString& path)>;
// Whether a write that replaces `path` by renaming may go ahead: the folder
// must be writable and so must the file where it exists, so that a file the
// user made read-only is never replaced behind their back.
bool MayReplaceFile(const QString& path, const WritableTest& writable = WritableForUser);

// Fills `list` with the names (no folder) of every entry of the mask's folder
// whose name matches the mask's last part (`*`, `?`, case-insensitive),
// sub-folders included. Names are folded with LowerCase1250, sorted
// case-insensitively in the user's locale, and kept once when equal ignoring
// case. A missing or unreadable folder gives an empty list.
void ListFiles(const QString& mask, QStringList& list);

// As ListFiles, and only regular files (a symbolic link to one counts): for
// the lists of pictures to show, where a sub-folder or a FIFO of a
// picture's name would be picked and show nothing.
void ListRegularFiles(const QString& mask, QStringList& list);

// As ListFiles, with names upper-cased (ASCII letters only). `between` runs
// before each entry is added (the settings dialog lets its event loop run).
void ListFilesUpper(const QString& mask, QStringList& list,
                    const std::function<void()>& between = {});

// As ListFilesUpper, with every name as the folder holds it: on a
// case-sensitive file system "a.jpg" and "A.JPG" are two files, and both are
// listed (equal ignoring case, they follow in code-point order).
void ListFilesAsNamed(const QString& mask, QStringList& list,
                      const std::function<void()>& between = {});

// ListRegularFiles and ListFilesAsNamed of the entries of `folder` whose raw
// name `accept` takes (asked before anything else is looked at), for a set
// of names no single mask describes.
using NameFilter = std::function<bool(const QString& name)>;
void ListRegularFilesWhere(const QString& folder, const NameFilter& accept, QStringList& list);
void ListFilesAsNamedWhere(const QString& folder, const NameFilter& accept, QStringList& list,
                           const std::function<void()>& between = {});

// The real directory entry of `folder`/`name`, found case-insensitively;
// `folder`/`name` itself when no entry matches (for creating a new file).
QString ResolveName(const QString& folder, const QString& name);

// Copies every byte; false on any failure. The copy is written beside `dest`
// and renamed over it, so a failure (also a missing source) leaves an existing
// destination untouched.
bool CopyFileTo(const QString& source, const QString& dest);

// Removes exactly one trailing '/'.
QString RemoveTrailingBackslash(const QString& path);

// Writes `data` to a temporary file beside `path`, fsyncs and renames it over
// `path`. Throws EFileError and leaves `path` untouched on failure.
void WriteFileAtomically(const QString& path, const QByteArray& data);
// As above, with the file's permission bits set to `permissions` (e.g. 0600
// for private data) instead of kept from the file it replaces.
void WriteFileAtomically(const QString& path, const QByteArray& data, unsigned permissions);

// The most a shown list may hold; a larger file reads as an empty list.
inline constexpr qint64 kNameListCap = 64 * 1024 * 1024;

// Reads a shown list: one entry a line, a line ending at CR LF, LF or CR.
// Empty lines are entries too (they count towards a cycle); no line is
// trimmed. Empty when missing or larger than kNameListCap. Throws
// EFileError when it cannot be read or is no regular file.
QStringList ReadNameList(const QString& path);
// Whether a picture name can stand in a shown list: a name holding CR or LF
// would split into several lines, so such a picture is never picked.
bool IsListableName(const QString& name);
void DropUnlistableNames(QStringList& names);
// Writes a shown list with CR LF line ends, atomically. Throws EFileError,
// also when the list or its folder is not writable for the user.
void WriteNameList(const QString& path, const QStringList& names);
// Reads a shown list, lets `change` edit it and writes it back as one step,
// under an exclusive lock on a lock file beside it (".<name>.lock" in the same folder, hidden):
// several changers on one folder never lose each other's names. A list
// that cannot be read counts as empty. Returns the list as written. Throws
// EFileError.
QStringList UpdateNameList(const QString& path, const std::function<void(QStringList&)>& change);

// Deletes the temporary files that interrupted writes of the suite left in
// `folder` (IsOwnLeftover: temporaries of our own files, the changer's swap
// link, the conversions' hidden temporaries), when last modified before
// `olderThan`. Nothing else is touched. Returns how many went.
int RemoveStaleTemporaries(const QString& folder, const QDateTime& olderThan);

// When the running process started (falls back to now).
QDateTime ProcessStartTime();

} // namespace quorvel
