// SPDX-License-Identifier: GPL-3.0-or-later
// bench_changer_memory [pictures-folder]: the resident memory of the changer
// (its real window, platform and tray) after start and after each of ten
// changes of 1920x1080 pictures on the current screen. Run under Xvfb.

#include "changer/quormain.h"
#include "changer/taskicon/qttrayshell.h"
#include "common/registry.h"
#include "picture/picture.h"
#include "platform/gui/application.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace quorvel;

namespace {

// Shows whether the changer's memory keeps growing from one picture change to the next. main makes
// six JPEGs in a temporary folder, enters that folder in the settings and only then builds the
// real form. After the start and after each change it lets pending events run before it prints the
// VmRSS figure from /proc/self/status. That figure is in kB, or -1 if the file cannot be opened or
// has no such line.
long RssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the pictures and settings outlive the form and the
    // application.
    QTemporaryDir dir;
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    TApplication app(argc, argv);
    TApplication::setQuitOnLastWindowClosed(false);

    const QString folder = dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    for (int i = 0; i < 6; ++i) {
        QImage image(1920, 1080, QImage::Format_RGB888);
        // Hues 0 to 300 in steps of 60 give six different colours.
        image.fill(QColor::fromHsv(i * 60, 200, 200));
        const QString bmp = folder + QStringLiteral("/p%1.bmp").arg(i);
        image.save(bmp, "BMP");
        BitmapToJpeg(bmp, folder + QStringLiteral("/p%1.jpg").arg(i));
        // Leaves only the JPEGs in the folder, so the bitmaps cannot be picked.
        QFile::remove(bmp);
    }
    {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QStringLiteral("WallpaperFolder"), folder);
    }

    PlatformServices services = MakeLinuxPlatform();
    QtTrayShell shell;
    TQuorvelForm form(
        services, SystemClock(), shell,
        ChangerOptions{
            QStringLiteral("/usr/bin/quorvel"), QStringLiteral("/usr/bin"), 0, true, {}});
    form.show();
    form.FormCreate();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Handling events can post new ones, so several passes are made; the fixed number keeps the
    // loop finite.
    for (int i = 0; i < 20; ++i)
        app.processEvents();
    std::printf("memory: screen %dx%d, wallpaper back-end %s\n", screen.width(), screen.height(),
                qPrintable(services.wallpaper->backendName()));
    std::printf("memory: RSS after start %ld kB\n", RssKb());
    // More changes than pictures, so they cannot all show a new one.
    for (int change = 1; change <= 10; ++change) {
        form.Changer().ChangeWallpaper();
        for (int i = 0; i < 20; ++i)
            app.processEvents();
        std::printf("memory: RSS after change %2d: %ld kB\n", change, RssKb());
    }
    return 0;
}
