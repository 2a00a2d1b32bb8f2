// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A wallpaper adapter wired to the seam doubles, shared by the adapter's and
// the back-ends' tests.
#include "doubles.h"
#include "platform/linux/wallpaper.h"

#include <QFile>
#include <QTemporaryDir>

// Lets a Desktop travel in a QVariant, as a test data column needs. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(quorvel::linux_platform::Desktop)

namespace quorvel::linux_platform {

// The adapter owns the three fakes once built; the raw pointers only let a test reach them and are
// valid as long as wallpaper lives. The callbacks hold this, so a Rig must stay where it was
// built.
struct Rig
{
    QTemporaryDir dir;
    FakeDBus* bus = new FakeDBus;
    FakeCommands* commands = new FakeCommands;
    FakeGSettings* gsettings = new FakeGSettings;
    QStringList rootCalls;
    // Read through a callback at each call, so a test can change the outputs after construction.
    QStringList outputs;
    // Declared last and so destroyed first, while the lists and the directory its callbacks use
    // still exist.
    std::unique_ptr<LinuxWallpaper> wallpaper;

    explicit Rig(Desktop desktop, bool x11Session = false)
    {
        // Each operation logs its name, with the path if it has one, and reports success without
        // touching an X server.
        RootPixmapOps root{[this](const QString& p) {
                               rootCalls << QStringLiteral("set ") + p;
                               return true;
                           },
                           [this] {
                               rootCalls << QStringLiteral("clear");
                               return true;
                           },
                           [this](const QString& p) {
                               rootCalls << QStringLiteral("publish ") + p;
                               return true;
                           },
                           [this] {
                               rootCalls << QStringLiteral("withdraw");
                               return true;
                           }};
        wallpaper = std::make_unique<LinuxWallpaper>(
            desktop, cache(), std::unique_ptr<IDBus>(bus), std::unique_ptr<ICommands>(commands),
            std::unique_ptr<IGSettings>(gsettings), [this] { return outputs; }, root, x11Session);
    }
    QString cache() const { return dir.path() + QStringLiteral("/cache"); }
    // A second call with the same name replaces the content under the same path.
    QString picture(const QByteArray& content = "BMpicture",
                    const QString& name = QStringLiteral("QUORVEL.BMP")) const
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    QStringList allCalls() const
    {
        // Grouped by log, not by time: a bus call made before a settings call still comes after it
        // here.
        return gsettings->calls + bus->calls + commands->calls + rootCalls;
    }
    void clearCalls()
    {
        gsettings->calls.clear();
        bus->calls.clear();
        commands->calls.clear();
        rootCalls.clear();
    }
};

// The marker tells a file that cannot be opened from an empty one.
inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace quorvel::linux_platform
