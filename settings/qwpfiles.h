// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Conversion and removal of the legacy QWP pictures of one folder.
namespace quorvel {

inline constexpr const char* kDamagedCompressedFile = "Damaged compressed file.";

struct QwpFailure
{
    QString name;    // the QWP name that failed
    QString message; // why, for the user
};

struct QwpRunResult
{
    QStringList converted;      // QWP names expanded and removed
    QList<QwpFailure> failures; // every file that failed, in list order
    bool failed() const { return !failures.isEmpty(); }
    // One line a failure ("NAME: message"), for one error box of the run.
    QString Report() const;
};

// The upper-case QWP names of `folder`, sorted; `between` runs before each.
QStringList ListQwpFiles(const QString& folder, const std::function<void()>& between = {});

// The name with everything from its last '.' on replaced by ".BMP".
QString BitmapNameFor(const QString& qwpName);

// True when the file starts with "BM" and the size in its header equals the
// file's size.
bool IsCompleteBitmap(const QString& path);

// Expands every QWP file of `folder` into a BMP of the same name, in sorted
// order, and removes each QWP file once its bitmap is complete. A file that
// fails stays and is noted, and the run goes on with the next: the codec's
// message, or kDamagedCompressedFile when the expansion did not give a
// complete bitmap (that output is left under the BMP name when no file of
// that name was there). A BMP of the same name is replaced only by a complete
// bitmap.
QwpRunResult ConvertQwpFolder(const QString& folder, const std::function<void()>& between = {});

// Removes every QWP file of `folder`; files that are read-only or cannot be
// removed stay, silently. Returns the names removed.
QStringList DeleteQwpFolder(const QString& folder, const std::function<void()>& between = {});

// The text of the count label.
QString QwpCountText(int count);

} // namespace quorvel
