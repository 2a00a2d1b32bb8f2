// SPDX-License-Identifier: GPL-3.0-or-later
// bench_changer [swap|pick|all]
//   swap: the change itself for a 3840x2160 wallpaper: NEXTPIC.BMP copied over
//         QUORVEL.BMP (CopyFileTo) and the desktop adapter's apply.
//   pick: one change in a folder of 100,000 pictures of which 99,999 are in
//         the shown list: listing, reading the list, removing the shown
//         names, picking (the render of the one small picture is included).
// Needs a display (Xvfb) for the apply; without one the adapter only records.

#include "changer/core/changer.h"
#include "common/files.h"
#include "common/registry.h"
#include "picture/picture.h"
#include "platform/fake/fakeplatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace quorvel;

namespace {

// Measures how long a wallpaper change takes and prints medians in milliseconds to stdout. main
// picks the part by the first argument; without one both run, the swap first. Each part builds its
// input in a QTemporaryDir, which removes it again at the end. The swap part works on the real
// Linux platform. The pick part times the phases one by one, then whole changes through a TChanger
// on a fake platform, with this view ignoring the window calls and sending messages to stderr,
// away from the figures.
class NullView : public IChangerView
{
public:
    void ShowStatus(const QString&) override {}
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

// CPU time of this process: the machine is shared, so wall time alone
// says little about the code.
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2500.0.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty. Of 15
// samples it returns the eighth smallest; for an even count it would be the upper of the two
// middle ones.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WriteBitmap(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        // Fetched for each row because QImage pads rows to a multiple of four bytes, so they need
        // not follow each other directly.
        uchar* line = image.scanLine(y);
        // x counts bytes, three to a pixel. At x = 300, y = 5 the xor is 297 and the stored byte
        // 41.
        for (int x = 0; x < size.width() * 3; ++x)
            line[x] = uchar((x ^ y) & 0xFF);
    }
    image.save(path, "BMP");
}

void BenchSwap()
{
    // In the home folder, where wallpaper folders live (not a tmpfs).
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.cache"));
    // QTemporaryDir does not create missing parent folders, hence the mkpath before it.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/.cache/quorvel-bench-XXXXXX"));
    const QString next = dir.filePath(QStringLiteral("NEXTPIC.BMP"));
    const QString current = dir.filePath(QStringLiteral("QUORVEL.BMP"));
    WriteBitmap(next, QSize(3840, 2160));
    PlatformServices platform = MakeLinuxPlatform();
    // For comparison: the plain copy the swap falls back on.
    std::vector<double> plain;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        CopyFileTo(next, current);
        plain.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("swap: fallback CopyFileTo median %.1f ms\n", Median(plain));
    std::printf("swap: bitmap %lld bytes, wallpaper back-end %s\n", QFile(next).size(),
                qPrintable(platform.wallpaper->backendName()));
    std::vector<double> copy, apply, total, cpuTotal;
    // NEXTPIC.BMP was written once, before the loop, so each of the 15 rounds relies on it still
    // being there.
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu = CpuMs();
        if (!SwapInNext(next, current))
            std::printf("swap failed\n");
        const double c = t.nsecsElapsed() / 1e6;
        platform.wallpaper->apply(current);
        // The timer runs on from the swap, so this is the total and the difference is the apply
        // alone: 0.5 ms after the swap and 3.0 ms here make 2.5 ms of apply.
        const double all = t.nsecsElapsed() / 1e6;
        copy.push_back(c);
        apply.push_back(all - c);
        total.push_back(all);
        // Covers swap and apply together, but only in this process; work that the apply causes in
        // other processes is not in it.
        cpuTotal.push_back(CpuMs() - cpu);
    }
    std::printf(
        "swap 3840x2160: link swap median %.1f ms, apply median %.1f ms, total median %.1f ms "
        "(max %.1f ms), cpu median %.1f ms\n",
        Median(copy), Median(apply), Median(total), *std::max_element(total.begin(), total.end()),
        Median(cpuTotal));
}

void BenchPick()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    // Has to come before the first TRegistry, so that the benchmark's settings stay in the
    // temporary directory.
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    const int count = 100000;
    QStringList shown;
    shown.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Padded to six digits, so 7 becomes picture000007.jpg.
        const QString name = QStringLiteral("picture%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        // The one name left out of the shown list, and so the only one a change can pick. It alone
        // needs to be a real JPEG. Its source bitmap lies outside the picture folder, so it is not
        // listed.
        if (i == 54321) {
            WriteBitmap(dir.filePath(QStringLiteral("one.bmp")), QSize(64, 48));
            BitmapToJpeg(dir.filePath(QStringLiteral("one.bmp")), folder + QLatin1Char('/') + name);
            continue;
        }
        QFile f(folder + QLatin1Char('/') + name);
        // Opening for writing is enough to create the file; it stays empty, as only its name
        // matters.
        f.open(QIODevice::WriteOnly);
        // The shown list holds other spellings: the folding is part of the work.
        shown << (i % 2 ? name.toUpper() : name);
    }
    {
        // The block ends the life of reg before the changers below load their settings.
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QStringLiteral("WallpaperFolder"), folder);
    }

    // The phases one by one, wall and CPU time.
    QElapsedTimer t;
    QStringList names;
    t.start();
    double cpu = CpuMs();
    // The files on disk end in lower-case .jpg, so this mask depends on a match that ignores case.
    ListFiles(folder + QStringLiteral("/*.JPG"), names);
    std::printf("pick: ListFiles of %lld names: %.1f ms (cpu %.1f ms)\n", qlonglong(names.size()),
                t.nsecsElapsed() / 1e6, CpuMs() - cpu);
    // Written before the timer restarts, so that only the reading is counted.
    WriteNameList(folder + QStringLiteral("/QUORVEL.QSL"), shown);
    t.restart();
    cpu = CpuMs();
    const QStringList read = ReadNameList(folder + QStringLiteral("/QUORVEL.QSL"));
    std::printf("pick: ReadNameList of %lld names: %.1f ms (cpu %.1f ms)\n", qlonglong(read.size()),
                t.nsecsElapsed() / 1e6, CpuMs() - cpu);
    t.restart();
    cpu = CpuMs();
    // The copy shares its data with names until it is changed, so the cost of separating them
    // falls into the timed removal. names keeps its full size for the report: 100000 names less
    // 99999 shown leaves 1.
    QStringList candidates = names;
    RemoveShownNames(candidates, shown);
    std::printf("pick: RemoveShownNames %lld names, %lld shown: %.1f ms (cpu %.1f ms), %lld left\n",
                qlonglong(names.size()), qlonglong(shown.size()), t.nsecsElapsed() / 1e6,
                CpuMs() - cpu, qlonglong(candidates.size()));
    t.restart();
    cpu = CpuMs();
    WriteNameList(folder + QStringLiteral("/QUORVEL.QSL"), shown);
    std::printf("pick: WriteNameList of %lld names: %.1f ms (cpu %.1f ms)\n",
                qlonglong(shown.size()), t.nsecsElapsed() / 1e6, CpuMs() - cpu);

    std::vector<double> runs, cpus;
    for (int i = 0; i < 3; ++i) {
        // The previous run added its pick to the list. Without this reset the next run would find
        // no picture that is not yet shown.
        WriteNameList(folder + QStringLiteral("/QUORVEL.QSL"), shown);
        FakePlatform fake;
        fake.screen->size = QSize(640, 480);
        FakeClock clock;
        NullView view;
        TChanger changer(
            fake.services, clock, view,
            ChangerOptions{QStringLiteral("/bin/quorvel"), QStringLiteral("/bin"), 0, true, {}});
        // Done before the timer restarts, so loading the settings is not part of the measured
        // change.
        changer.LoadSettings();
        t.restart();
        cpu = CpuMs();
        changer.ChangeWallpaper();
        runs.push_back(t.nsecsElapsed() / 1e6);
        cpus.push_back(CpuMs() - cpu);
        const QStringList after = ReadNameList(folder + QStringLiteral("/QUORVEL.QSL"));
        // The 99,999 names plus the new pick make 100,000, with the pick at the end. Anything else
        // means the run measured different work.
        if (after.size() != count || after.last() != QStringLiteral("picture054321.jpg"))
            std::printf("unexpected pick: %s\n", qPrintable(after.last()));
    }
    std::printf("pick: whole change in a folder of %d, %d shown: median %.1f ms (cpu %.1f ms)\n",
                count, count - 1, Median(runs), Median(cpus));
}

} // namespace

int main(int argc, char** argv)
{
    // Created before the argument is read: Qt takes its own options, such as -platform, out of
    // argc and argv, so argv[1] is then the benchmark's own word.
    QGuiApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    if (what == QLatin1String("swap") || what == QLatin1String("all"))
        BenchSwap();
    if (what == QLatin1String("pick") || what == QLatin1String("all"))
        BenchPick();
    return 0;
}
