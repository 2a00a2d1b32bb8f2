// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

// The suite's settings store: a REGEDIT4-format text file shared by the three
// programs, with the read rules the programs rely on (see docs/settings.md).
namespace quorvel {

// Key paths, relative to HKEY_CURRENT_USER. A leading '\' is ignored.
inline constexpr const char* kSettingsKey = "Software\\Dravenik\\Quorvel";
inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kDesktopKey = "Control Panel\\desktop";
inline constexpr const char* kRunValueName = "QuorvelWM&SS";

// The folder holding registry.reg and SYSTEM.INI: $QUORVEL_CONFIG_DIR, or
// $XDG_CONFIG_HOME/quorvel (default ~/.config/quorvel). Created on demand.
QString ConfigDir();
QString RegistryFilePath();
QString SystemIniPath();

// Why the store cannot be read at all (no permission, another encoding), a
// message naming the file; empty when it can be read or does not exist. Such
// a store reads as empty, and every write to it fails, leaving it as it is.
QString RegistryReadProblem();

class TRegistry
{
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens `path`; with `canCreate` a missing key is created (written at
    // once). Returns whether the key is open.
    bool OpenKey(const QString& path, bool canCreate);
    void CloseKey();
    bool KeyExists(const QString& path);
    bool ValueExists(const QString& name);

    // Missing text reads as empty; a value of another type throws ERegistry.
    QString ReadString(const QString& name);
    // Missing or non-integer throws ERegistry.
    qint32 ReadInteger(const QString& name);
    // Each write locks the file, re-reads it, changes only this value and
    // replaces the file atomically. Throws ERegistry when no key is open or
    // the file cannot be written.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);

private:
    struct Snapshot; // the file as read at OpenKey, updated by own writes
    void writeValue(const QString& name, const QByteArray& data);

    QString m_key;
    bool m_open = false;
    std::unique_ptr<Snapshot> m_snapshot;
};

// SYSTEM.INI in the config folder (or any INI path).
class TIniFile
{
public:
    explicit TIniFile(const QString& path);
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue);
    // Atomic, locked write; throws EFileError on failure.
    void WriteString(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
};

} // namespace quorvel
