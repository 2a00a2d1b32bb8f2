// SPDX-License-Identifier: GPL-3.0-or-later
// PNG and WebP pictures on a real X server of the test's own (Xvfb, no
// window manager, no desktop: the plain root pixmap): the changer makes a
// folder's only picture, a PNG, the wallpaper, and the screen saver shows a
// folder's only picture, a WebP. Each fixture has four quadrants of their
// own colour, some of them partly or wholly transparent, and the screen must
// show each quadrant's colour composited over black.

#include "common/registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

using namespace quorvel;

namespace {

const QSize kScreen(640, 480);
// The saver's information line below its picture area.
constexpr int kSaverLine = 13;

// Top left, top right, bottom left, bottom right.
using Quadrants = std::array<QRgb, 4>;
const char* const kQuadrantNames[] = {"top left", "top right", "bottom left", "bottom right"};

using PngWriter = bool (*)(const QString& path);

// `size` split into four quadrants, each filled by `fill(quadrant, x, y)`.
template <typename Fill> void FillQuadrants(QSize size, Fill fill)
{
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            fill((y < size.height() / 2 ? 0 : 2) + (x < size.width() / 2 ? 0 : 1), x, y);
}

// 16 bits a channel with alpha. The low bytes differ from the high ones, so
// a reader that took the wrong byte of each sample shows other colours.
bool WritePng16(const QString& path)
{
    const QRgba64 colours[] = {
        QRgba64::fromRgba64(0xff00, 0x4080, 0x0000, 0xffff), // opaque
        QRgba64::fromRgba64(0x00ff, 0xfff0, 0x0000, 0x8000), // half covered
        QRgba64::fromRgba64(0x2020, 0x4040, 0xffff, 0xffff), // opaque
        QRgba64::fromRgba64(0xffff, 0xffff, 0xffff, 0x0000), // invisible white
    };
    QImage image(64, 48, QImage::Format_RGBA64);
    FillQuadrants(image.size(),
                  [&](int q, int x, int y) { image.setPixelColor(x, y, QColor(colours[q])); });
    return image.save(path, "PNG");
}

// Eight-bit palette whose entries carry alpha (a tRNS chunk).
bool WritePalettePng(const QString& path)
{
    QImage image(60, 40, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 255, 0, 255), qRgba(255, 0, 255, 64), qRgba(0, 255, 255, 255),
                         qRgba(200, 200, 200, 0)});
    FillQuadrants(image.size(), [&](int q, int x, int y) { image.setPixel(x, y, uint(q)); });
    return image.save(path, "PNG");
}

// Through cwebp from an 8-bit PNG with alpha.
bool WriteWebp(const QString& path, QSize size, const Quadrants& colours,
               const QStringList& options)
{
    QImage image(size, QImage::Format_ARGB32);
    FillQuadrants(size, [&](int q, int x, int y) { image.setPixel(x, y, colours[size_t(q)]); });
    const QString png = path + QStringLiteral(".source.png");
    if (!image.save(png, "PNG"))
        return false;
    QProcess cwebp;
    cwebp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cwebp.start(QStringLiteral("cwebp"), QStringList{QStringLiteral("-quiet")} + options +
                                             QStringList{png, QStringLiteral("-o"), path});
    const bool ok = cwebp.waitForFinished(60000) && cwebp.exitStatus() == QProcess::NormalExit &&
                    cwebp.exitCode() == 0;
    QFile::remove(png);
    return ok;
}

QByteArray Head(const QString& path, int bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Empty when each quadrant's centre (of the quadrants of `area`) shows its
// colour within `tolerance` a channel; else what differs.
QString Mismatch(const QImage& shot, QRect area, const Quadrants& expected, int tolerance)
{
    if (shot.isNull())
        return QStringLiteral("no screenshot");
    QString wrong;
    for (int q = 0; q < 4; ++q) {
        const QPoint at(area.left() + area.width() * (1 + 2 * (q % 2)) / 4,
                        area.top() + area.height() * (1 + 2 * (q / 2)) / 4);
        const QRgb seen = shot.pixel(at);
        const QRgb want = expected[size_t(q)];
        if (qAbs(qRed(seen) - qRed(want)) > tolerance ||
            qAbs(qGreen(seen) - qGreen(want)) > tolerance ||
            qAbs(qBlue(seen) - qBlue(want)) > tolerance)
            wrong += QStringLiteral("%1 at %2,%3 is %4, expected %5; ")
                         .arg(QLatin1String(kQuadrantNames[q]))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(Describe(seen), Describe(want));
    }
    return wrong;
}

struct Killer
{
    QProcess& process;
    ~Killer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

Q_DECLARE_METATYPE(Quadrants)
Q_DECLARE_METATYPE(PngWriter)

class TestE2EPictureFormats : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_display;
    QProcess m_xvfb;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "KDE_FULL_SESSION",
              "SWAYSOCK", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus, and none autolaunched on this display either.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_root.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   m_root.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"),
                   m_root.filePath(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QUORVEL_CONFIG_DIR"), m_root.filePath(QStringLiteral("config")));
        return env;
    }

    // Runs a tool on the private display; its standard output. A failure is
    // logged unless the caller asks for it in `ok`.
    QByteArray Tool(const QString& program, const QStringList& args, bool* ok = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        const bool done =
            p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok)
            *ok = done;
        if (!done) {
            p.kill();
            p.waitForFinished(5000);
            if (!ok)
                qWarning("%s failed: %s", qPrintable(program),
                         p.readAllStandardError().constData());
        }
        return p.readAllStandardOutput();
    }

    QImage Shot()
    {
        const QByteArray png =
            Tool(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    }

    // The settings store afresh: the picture folder, `values` (text or
    // integers), and no screen saver started by the changer's idle watch
    // (nobody touches this server, so its idle time grows from its start).
    static bool WriteSettings(const QString& folder, const QList<QPair<QString, QVariant>>& values)
    {
        QFile::remove(RegistryFilePath());
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
            return false;
        reg.WriteString(QStringLiteral("WallpaperFolder"), folder);
        for (const auto& [name, value] : values) {
            if (value.typeId() == QMetaType::Int)
                reg.WriteInteger(name, value.toInt());
            else
                reg.WriteString(name, value.toString());
        }
        reg.CloseKey();
        if (!reg.OpenKey(QLatin1String(kDesktopKey), true))
            return false;
        reg.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("86400"));
        return true;
    }

    // Polls the screen until the quadrants of `area` show `expected`, for up
    // to `ms`; empty then, else what differed last.
    QString AwaitQuadrants(QRect area, const Quadrants& expected, int tolerance, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QImage shot = Shot();
            if (!shot.isNull() && shot.size() != kScreen)
                return QStringLiteral("the screenshot is %1x%2")
                    .arg(shot.width())
                    .arg(shot.height());
            const QString wrong = Mismatch(shot, area, expected, tolerance);
            if (wrong.isEmpty() || waited.elapsed() > ms)
                return wrong;
            QTest::qWait(300);
        }
    }

    QStringList SaverWindows()
    {
        bool found = false; // xdotool fails when it finds none
        return QString::fromUtf8(Tool(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral("^SaverForm$")},
                                      &found))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A folder of its own for each case, holding only `name` once written.
    QString Folder(const QString& tag)
    {
        const QString folder =
            m_root.filePath(QStringLiteral("pictures-") + QString(tag).replace(' ', '-'));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "cwebp"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("needs Xvfb, xdotool, import (imagemagick) and cwebp (webp)");
        }
        QVERIFY(m_root.isValid());
        QDir().mkpath(m_root.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_root.filePath(QStringLiteral("config")));
        qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        // A display of its own, beside whatever else runs: the server takes
        // a free number itself and says which on its standard output.
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-noreset")});
        QVERIFY(m_xvfb.waitForStarted());
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.endsWith('\n') && m_xvfb.state() == QProcess::Running &&
               waited.elapsed() < 60000) {
            m_xvfb.waitForReadyRead(200);
            number += m_xvfb.readAllStandardOutput();
        }
        QVERIFY2(number.endsWith('\n'), "Xvfb did not say its display number");
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        QCOMPARE(Shot().size(), kScreen);
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
    }

    void changerShowsPng_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<PngWriter>("write");
        QTest::addColumn<QByteArray>("header"); // IHDR's bit depth and colour type
        QTest::addColumn<QByteArray>("chunk");  // one more chunk the fixture must hold
        QTest::addColumn<Quadrants>("expected");
        QTest::newRow("16-bit with alpha")
            << QStringLiteral("deep.png") << &WritePng16 << QByteArray("\x10\x06", 2)
            << QByteArray("IDAT")
            << Quadrants{qRgb(255, 64, 0), qRgb(0, 128, 0), qRgb(32, 64, 255), qRgb(0, 0, 0)};
        QTest::newRow("palette with transparency")
            << QStringLiteral("Harbour.PNG") << &WritePalettePng << QByteArray("\x08\x03", 2)
            << QByteArray("tRNS")
            << Quadrants{qRgb(255, 255, 0), qRgb(64, 0, 64), qRgb(0, 255, 255), qRgb(0, 0, 0)};
    }

    // A folder holding only a PNG: one run of the changer that ends after
    // its change (having nothing prepared, it takes both steps first) makes
    // it the desktop, fitted to the screen.
    void changerShowsPng()
    {
        QFETCH(QString, name);
        QFETCH(PngWriter, write);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, chunk);
        QFETCH(Quadrants, expected);
        const QString folder = Folder(QString::fromLatin1(QTest::currentDataTag()));
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(write(path));
        // The fixture is the kind of PNG this case is about.
        QCOMPARE(Head(path, 26).mid(24), header);
        QVERIFY(Contents(path).contains(chunk));

        QVERIFY(WriteSettings(
            folder, {{QStringLiteral("ExitOnChange"), QStringLiteral("Yes")},
                     {QStringLiteral("StretchWallpaper"), QStringLiteral("FitToScreen")}}));
        QProcess changer;
        Killer kill{changer};
        changer.setProcessEnvironment(Environment());
        changer.setProcessChannelMode(QProcess::ForwardedChannels);
        changer.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {});
        QVERIFY(changer.waitForStarted());
        QVERIFY2(changer.waitForFinished(120000), "quorvel did not end after its change");
        QCOMPARE(changer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(changer.exitCode(), 0);

        const QByteArray shown = Contents(folder + QStringLiteral("/QUORVEL.QSL"));
        QVERIFY2(shown.toLower().contains(name.toLower().toUtf8()), shown.constData());
        // The root pixmap is set before the changer ends; the wait is for a
        // slow server only.
        const QString wrong = AwaitQuadrants(QRect(QPoint(0, 0), kScreen), expected, 8, 15000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void saverShowsWebp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("stretch");
        QTest::addColumn<QByteArray>("chunk"); // a chunk the fixture must hold
        QTest::addColumn<Quadrants>("colours");
        QTest::addColumn<Quadrants>("expected");
        QTest::addColumn<int>("tolerance");
        // Twice the screen and zoomed: the decoder's own scaling makes it
        // smaller. Alpha beside lossy colour.
        QTest::newRow("lossy with alpha, zoomed down")
            << QStringLiteral("meadow.webp") << QSize(1280, 960)
            << QStringList{QStringLiteral("-q"), QStringLiteral("90")} << QStringLiteral("Zoom")
            << QByteArray("ALPH")
            << Quadrants{qRgba(255, 128, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 200, 0, 255),
                         qRgba(255, 255, 255, 0)}
            << Quadrants{qRgb(255, 128, 0), qRgb(0, 0, 128), qRgb(0, 200, 0), qRgb(0, 0, 0)} << 32;
        // Smaller than the screen and stretched to it; the white under the
        // fully transparent quadrant is kept in the file and must not show.
        QTest::newRow("lossless with alpha, stretched")
            << QStringLiteral("Lagoon.WebP") << QSize(160, 120)
            << QStringList{QStringLiteral("-lossless"), QStringLiteral("-exact")}
            << QStringLiteral("FitToScreen") << QByteArray("VP8L")
            << Quadrants{qRgba(200, 40, 90, 255), qRgba(255, 0, 0, 192), qRgba(10, 10, 240, 255),
                         qRgba(255, 255, 255, 0)}
            << Quadrants{qRgb(200, 40, 90), qRgb(192, 0, 0), qRgb(10, 10, 240), qRgb(0, 0, 0)} << 8;
    }

    // A folder holding only a WebP: the saver's slideshow shows it in the
    // picture area above its information line.
    void saverShowsWebp()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QStringList, options);
        QFETCH(QString, stretch);
        QFETCH(QByteArray, chunk);
        QFETCH(Quadrants, colours);
        QFETCH(Quadrants, expected);
        QFETCH(int, tolerance);
        const QString folder = Folder(QString::fromLatin1(QTest::currentDataTag()));
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(WriteWebp(path, size, colours, options));
        const QByteArray riff = Head(path, 16);
        QVERIFY(riff.startsWith("RIFF") && riff.mid(8, 4) == "WEBP");
        QVERIFY(Contents(path).contains(chunk));

        QVERIFY(WriteSettings(folder, {{QStringLiteral("StretchScreenSaver"), stretch},
                                       {QStringLiteral("ScreenSaverInterval"), 300}}));
        // The pointer where it stays until the test moves it to end the saver.
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("20")});
        QProcess saver;
        Killer kill{saver};
        saver.setProcessEnvironment(Environment());
        saver.setProcessChannelMode(QProcess::ForwardedChannels);
        saver.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), {QStringLiteral("/S")});
        QVERIFY(saver.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(SaverWindows().size(), 1, 30000);
        const QString list = folder + QStringLiteral("/QUORVEL.QSJ");
        QTRY_VERIFY_WITH_TIMEOUT(Contents(list).toLower().contains(name.toLower().toUtf8()), 30000);

        const QRect area(0, 0, kScreen.width(), kScreen.height() - kSaverLine);
        // Decoded after the switching notice is painted: poll.
        const QString wrong = AwaitQuadrants(area, expected, tolerance, 30000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(saver.state(), QProcess::Running);

        QTest::qWait(1500); // past the first activation, input grabbed
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
        QVERIFY2(saver.waitForFinished(20000), "the saver did not end on a mouse movement");
        QCOMPARE(saver.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2EPictureFormats)
#include "test_e2e_pictureformats.moc"
