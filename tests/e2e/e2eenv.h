// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

// A sealed session for the real programs: settings, cache, autostart and
// home in a temporary folder, the X server of the test runner, no session
// bus and no desktop named, so the plain X11 root pixmap is what applies.
namespace e2e {

inline QProcessEnvironment PlainX11Session(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY",
                             "KDE_FULL_SESSION", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE",
                             "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
        env.remove(QString::fromLatin1(name));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.insert("QUORVEL_CONFIG_DIR", home.path() + "/config/quorvel");
    env.insert("QT_QPA_PLATFORM", "xcb");
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home.path() + "/config/quorvel");
    return env;
}

// Applies `env` to this process too (for the settings store and platform
// calls made by the test itself).
inline void Adopt(const QProcessEnvironment& env)
{
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY",
                             "KDE_FULL_SESSION", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE",
                             "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
        qunsetenv(name);
    for (const QString& key : env.keys())
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
}

// Three of the built sample pictures, copied into `folder`.
inline bool CopySamples(const QString& folder, int count = 3)
{
    QDir().mkpath(folder);
    const QDir samples(QStringLiteral(QUORVEL_BUILD_DATA_DIR "/samples"));
    const QStringList names = samples.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!QFile::copy(samples.filePath(names[i]), folder + "/" + names[i].toUpper()))
            return false;
    }
    return true;
}

} // namespace e2e
