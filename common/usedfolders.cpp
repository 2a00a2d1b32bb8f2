// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/usedfolders.h"

#include "common/files.h"
#include "common/ownfiles.h"
#include "common/registry.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace quorvel {

namespace {

// A folder as recorded: one form for one folder.
QString recordForm(const QString& folder)
{
    // cleanPath() resolves ".." and doubled slashes, so "/a/b/../c" and "/a/c" are recorded alike.
    // The root bypasses the trimming, because its slash is the whole path.
    return folder == QLatin1String("/") ? folder : RemoveTrailingBackslash(QDir::cleanPath(folder));
}

bool isShownList(const QString& name)
{
    return name.compare(QLatin1String(kOwnChangerList), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(kOwnSaverList), Qt::CaseInsensitive) == 0;
}

// Every entry of `folder` that is one of our files and not a folder.
QStringList ownEntries(const QString& folder)
{
    QStringList names;
    // An empty result can also mean that the folder could not be opened.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(EncodeFileName(folder).constData()),
                                                  &::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = DecodeFileName(entry->d_name);
        if (!IsOwnFile(name))
            continue;
        struct stat st;
        const QByteArray path = EncodeFileName(folder + QLatin1Char('/') + name);
        // lstat() looks at a link itself, so a link to a folder is listed here like a file. An
        // entry that has vanished meanwhile is left out.
        if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            names << name;
    }
    // readdir() promises no order; sorting makes the result repeatable.
    names.sort();
    return names;
}

} // namespace

QStringList ReadUsedFolders()
{
    try {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), false))
            return {};
        QStringList folders =
            reg.ReadString(QLatin1String(kUsedFoldersValue)).split(QLatin1Char('\n'));
        // Splitting an empty value gives one empty entry, which must not pass for a folder.
        folders.removeAll(QString());
        folders.removeDuplicates();
        return folders;
    } catch (...) {
        return {};
    }
}

bool RememberUsedFolder(const QString& folder)
{
    const QString record = recordForm(folder);
    // A line break would turn one folder into two entries when read back. Skipping such a folder
    // returns true, because no write has failed.
    if (record.isEmpty() || record.contains(QLatin1Char('\n')) ||
        record.contains(QLatin1Char('\r')))
        return true;
    try {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
            return false;
        // A store that cannot be read is not written either.
        QStringList folders =
            reg.ReadString(QLatin1String(kUsedFoldersValue)).split(QLatin1Char('\n'));
        folders.removeAll(QString());
        // A folder already recorded causes no write and keeps its place in the order.
        if (folders.contains(record))
            return true;
        folders << record;
        reg.WriteString(QLatin1String(kUsedFoldersValue), folders.join(QLatin1Char('\n')));
        return true;
    } catch (...) {
        return false;
    }
}

QStringList RemoveOwnFilesKeepingLists(const QString& folder)
{
    QStringList left;
    // The names are all collected before the first removal, so the folder is not changed while it
    // is being read. A failed removal is noted and the loop goes on.
    for (const QString& name : ownEntries(folder)) {
        if (isShownList(name))
            continue;
        if (!RemoveFile(folder + QLatin1Char('/') + name))
            left << name;
    }
    return left;
}

QStringList OwnFilesIn(const QString& folder)
{
    // The two shown lists are included here, unlike in the removal above.
    return ownEntries(folder);
}

} // namespace quorvel
