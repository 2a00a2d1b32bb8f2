// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private home, config folder and settings store for one test.
#include "common/registry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <optional>

namespace quorvel::test {

// Gives a test its own temporary home and config folders and lets it write and read stored
// settings there. The constructor points the environment variables into the temporary folder, so
// an instance has to exist before the code under test looks up a path, and the folder goes away
// with it. The free functions each open a TRegistry of their own, so a read goes through a new
// object rather than the one that wrote.
class SettingsEnv
{
public:
    SettingsEnv()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("home/.config"));
        QDir(m_root.path()).mkpath(QStringLiteral("quorvel"));
        qputenv("HOME", QFile::encodeName(path("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("home/.config")));
        qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(path("quorvel")));
        // An inherited value could lead out of the temporary home.
        qunsetenv("XDG_PICTURES_DIR");
    }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    // A folder under the test's root holding the given names: *.jpg names get
    // a small real JPEG, names ending in '/' are sub-folders, others are
    // empty files.
    QString folder(const QString& relative, const QStringList& names) const
    {
        const QString dir = path(relative);
        QDir().mkpath(dir);
        for (const QString& name : names) {
            if (name.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(dir + QLatin1Char('/') + name);
            } else if (name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
                // The 4:3 shape matters to the preview tests: 65 wide gives 65 * 12 / 16 = 48.75,
                // shown as 49 high.
                QImage image(16, 12, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                image.save(dir + QLatin1Char('/') + name, "JPEG");
            } else {
                QFile file(dir + QLatin1Char('/') + name);
                file.open(QIODevice::WriteOnly);
            }
        }
        return dir;
    }

private:
    QTemporaryDir m_root;
};

inline void PutText(const char* name, const QString& value, const char* key = kSettingsKey)
{
    TRegistry reg;
    reg.OpenKey(QLatin1String(key), true);
    reg.WriteString(QLatin1String(name), value);
}

inline void PutNumber(const char* name, qint32 value)
{
    TRegistry reg;
    reg.OpenKey(QLatin1String(kSettingsKey), true);
    reg.WriteInteger(QLatin1String(name), value);
}

inline std::optional<QString> GetText(const char* name, const char* key = kSettingsKey)
{
    TRegistry reg;
    // A key that does not open and an absent value both give nullopt, which keeps "not stored"
    // apart from a stored empty text.
    if (!reg.OpenKey(QLatin1String(key), false) || !reg.ValueExists(QLatin1String(name)))
        return std::nullopt;
    try {
        return reg.ReadString(QLatin1String(name));
    } catch (...) {
        return std::nullopt;
    }
}

inline std::optional<qint32> GetNumber(const char* name)
{
    TRegistry reg;
    if (!reg.OpenKey(QLatin1String(kSettingsKey), false))
        return std::nullopt;
    try {
        return reg.ReadInteger(QLatin1String(name));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel::test
