#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Conversion and removal of the legacy QWP pictures of one folder.
namespace quorvel {

inline constexpr const char* kDamagedCompressedFile = "Damaged compressed file.";

struct QwpRunResult
{
    QStringList converted; // QWP names expanded and removed
    QString failedName;    // the name the run stopped at, empty when none
    QString message;       // the message for the user when it stopped
    bool failed() const { return !failedName.isEmpty(); }
};

// The upper-case QWP names of `folder`, sorted; `between` runs before each.
QStringList ListQwpFiles(const QString& folder, const std::function<void()>& between = {});

// The name with everything from its last '.' on replaced by ".BMP".
QString BitmapNameFor(const QString& qwpName);

// True when the file starts with "BM" and the size in its header equals the
// file's size.
bool IsCompleteBitmap(const QString& path);

// Expands every QWP file of `folder` into a BMP of the same name, in sorted
// order, and removes each QWP file once its bitmap is complete. Stops at the
// first failure: the codec's message, or kDamagedCompressedFile when the
// expansion did not give a complete bitmap (that output is left under the BMP
// name when no file of that name was there, and the QWP file stays). A BMP
// of the same name is replaced only by a complete bitmap.
QwpRunResult ConvertQwpFolder(const QString& folder, const std::function<void()>& between = {});

// Removes every QWP file of `folder`; files that are read-only or cannot be
// removed stay, silently. Returns the names removed.
QStringList DeleteQwpFolder(const QString& folder, const std::function<void()>& between = {});

// The text of the count label.
QString QwpCountText(int count);

} // namespace quorvel
