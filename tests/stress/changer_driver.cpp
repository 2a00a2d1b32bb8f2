// SPDX-License-Identifier: GPL-3.0-or-later
// A changer without a window for the crash and concurrency scripts: the real
// TChanger over the fake platform, changing the wallpaper of FOLDER CHANGES
// times in a row and printing each pick as "picked NAME" once that change
// has returned, then "failed REASON" when it showed nothing new. The
// settings store is the one of $QUORVEL_CONFIG_DIR.
//   changer_driver FOLDER CHANGES SEED
//   changer_driver --pictures FOLDER COUNT   (makes COUNT small JPEG pictures)
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/registry.h"
#include "picture/picture.h"
#include "platform/fake/fakeplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

using namespace quorvel;

namespace {

class QuietView final : public IChangerView
{
public:
    QString picked;
    void ShowStatus(const QString& text) override
    {
        static const QString prefix = QStringLiteral("Converting picture ");
        if (text.startsWith(prefix))
            picked = text.mid(prefix.size()).chopped(3); // "..."
    }
    void ProcessMessages() override {}
    void SetControlEnabled(ChangerControl, bool) override {}
    void SetWindowEnabled(bool) override {}
    void ShowPreview(const QImage&) override {}
    QSize PreviewSize() const override { return {147, 105}; }
    bool ShowMessage(MessageKind, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return true;
    }
    void HideToTray() override {}
    void RestoreWindow() override {}
    void CloseWindow() override {}
    void SetTimerInterval(int) override {}
    void SetDisableChecked(bool) override {}
};

int MakePictures(const QString& folder, int count)
{
    QDir().mkpath(folder);
    const QString bmp = folder + QStringLiteral("/.fixture.bmp");
    for (int i = 0; i < count; ++i) {
        QImage image(48, 32, QImage::Format_RGB888);
        image.fill(QColor::fromHsv((i * 37) % 360, 200, 100 + (i * 13) % 155));
        if (!image.save(bmp, "BMP"))
            return 1;
        BitmapToJpeg(bmp, folder + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    }
    QFile::remove(bmp);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args[1] == QLatin1String("--pictures"))
            return MakePictures(args[2], args[3].toInt());
        if (args.size() != 4) {
            std::fprintf(stderr, "usage: changer_driver FOLDER CHANGES SEED\n"
                                 "       changer_driver --pictures FOLDER COUNT\n");
            return 2;
        }
        {
            TRegistry reg;
            if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
                throw EQuorvel(QStringLiteral("cannot open the settings key"));
            reg.WriteString(QStringLiteral("WallpaperFolder"), args[1]);
        }
        FakePlatform platform;
        platform.screen->size = QSize(320, 200);
        QuietView view;
        ChangerOptions options;
        options.programPath = app.applicationFilePath();
        options.programFolder = app.applicationDirPath();
        options.seed = args[3].toUInt();
        TChanger changer(platform.services, SystemClock(), view, options);
        changer.LoadSettings();
        const int changes = args[2].toInt();
        for (int i = 0; i < changes; ++i) {
            view.picked.clear();
            changer.ChangeWallpaper();
            std::printf("picked %s\n", qPrintable(view.picked));
            // A change that showed nothing new says so (and why).
            if (!changer.LastChangeFailure().isEmpty())
                std::printf("failed %s\n", qPrintable(changer.LastChangeFailure()));
            std::fflush(stdout);
        }
    } catch (const EQuorvel& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
