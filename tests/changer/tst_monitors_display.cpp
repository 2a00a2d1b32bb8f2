// SPDX-License-Identifier: GPL-3.0-or-later
// Two monitors of different sizes on one X screen (RandR monitors on a
// private Xvfb): the wallpaper fitted to each, a picture of its own on each
// with EachMonitor on, drawn again when a monitor changes, and the screen
// saver's windows covering both.

#include "common/registry.h"
#include "picture/picture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace quorvel;

namespace {

const QRect kLeft(0, 0, 1024, 768);
const QRect kRight(1024, 0, 800, 600);

// Each picture: a left half and a right half of two colours, so that the
// pixels show where the picture was fitted.
struct TwoTone
{
    const char* name;
    QRgb left;
    QRgb right;
};
const TwoTone kPictures[] = {{"one.jpg", qRgb(255, 0, 0), qRgb(0, 255, 0)},
                             {"two.jpg", qRgb(0, 0, 255), qRgb(255, 255, 0)},
                             {"three.jpg", qRgb(255, 255, 255), qRgb(255, 0, 255)}};

bool Near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 48 && qAbs(qGreen(a) - qGreen(b)) < 48 &&
           qAbs(qBlue(a) - qBlue(b)) < 48;
}

// The picture whose halves show at the left and right edge of `r`.
int PictureIn(const QImage& shot, QRect r)
{
    const int y = r.top() + r.height() / 2;
    const QRgb left = shot.pixel(r.left() + 20, y);
    const QRgb right = shot.pixel(r.right() - 20, y);
    for (int i = 0; i < 3; ++i) {
        if (Near(left, kPictures[i].left) && Near(right, kPictures[i].right))
            return i;
    }
    return -1;
}

struct AtExit
{
    std::function<void()> run;
    ~AtExit() { run(); }
};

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

class TestMonitorsDisplay : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_folder;
    QString m_display;
    QProcess m_xvfb;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus, and none autolaunched on this display either.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_root.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   m_root.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
        return env;
    }

    // Runs a tool on the private display; its standard output.
    QByteArray Tool(const QString& program, const QStringList& args, bool* ok = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        const bool done =
            p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok)
            *ok = done;
        if (!done)
            qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return p.readAllStandardOutput();
    }

    QImage Shot()
    {
        const QByteArray png =
            Tool(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    }

    static void Set(const char* name, const QString& value)
    {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QLatin1String(name), value);
    }

    // Two runs of the changer that each end after one change: the second
    // shows what the first prepared.
    void TwoChanges()
    {
        QFile::remove(m_folder + QStringLiteral("/NEXTPIC.BMP"));
        QFile::remove(m_folder + QStringLiteral("/QUORVEL.BMP"));
        for (int run = 0; run < 2; ++run) {
            QProcess changer;
            Killer kill{changer};
            changer.setProcessEnvironment(Environment());
            changer.setProcessChannelMode(QProcess::ForwardedChannels);
            changer.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {});
            QVERIFY(changer.waitForStarted());
            QVERIFY2(changer.waitForFinished(90000), "quorvel did not end after its change");
            QCOMPARE(changer.exitCode(), 0);
        }
    }

    QStringList SaverWindows()
    {
        return QString::fromUtf8(Tool(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral("^SaverForm$")}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Lines of the saver's shown list.
    int SaverShown() const
    {
        QFile f(m_folder + QStringLiteral("/QUORVEL.QSJ"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "xrandr", "xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("needs Xvfb, xrandr (x11-xserver-utils), xdotool and import (imagemagick)");
        }
        QVERIFY(m_root.isValid());
        QDir().mkpath(m_root.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A display of its own, beside whatever else runs: the server takes
        // a free number itself and says which on its standard output.
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1824x768x24"),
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
        bool ok = false;
        Tool(QStringLiteral("xrandr"),
             {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
              QStringLiteral("1024/270x768/203+0+0"), QStringLiteral("screen")},
             &ok);
        QVERIFY(ok);
        Tool(QStringLiteral("xrandr"),
             {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
              QStringLiteral("800/211x600/158+1024+0"), QStringLiteral("none")},
             &ok);
        QVERIFY(ok);
        QVERIFY(Tool(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")})
                    .contains("Monitors: 2"));

        qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        m_folder = m_root.filePath(QStringLiteral("pictures"));
        QDir().mkpath(m_folder);
        for (const TwoTone& p : kPictures) {
            QImage image(80, 60, QImage::Format_RGB888);
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 80; ++x)
                    image.setPixel(x, y, x < 40 ? p.left : p.right);
            const QString bmp = m_root.filePath(QStringLiteral("fixture.bmp"));
            QVERIFY(image.save(bmp, "BMP"));
            BitmapToJpeg(bmp, m_folder + QLatin1Char('/') + QLatin1String(p.name));
        }
        Set("WallpaperFolder", m_folder);
        Set("ExitOnChange", QStringLiteral("Yes"));
        Set("StretchWallpaper", QStringLiteral("FitToScreen"));
        // Nobody touches this server: its idle time grows from its start. On
        // a slow run the changer's idle watcher would otherwise start the
        // saver after the default five minutes, and a changer that ends
        // after its change then waits for the saver to end, which it never
        // does here.
        TRegistry desktop;
        QVERIFY(desktop.OpenKey(QLatin1String(kDesktopKey), true));
        desktop.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("86400"));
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

    void onePictureFittedToEachMonitor()
    {
        Set("EachMonitor", QStringLiteral("No"));
        TwoChanges();
        const QImage shot = Shot();
        QCOMPARE(shot.size(), QSize(1824, 768));
        const int left = PictureIn(shot, kLeft);
        QVERIFY2(left >= 0, "the left monitor does not show a picture fitted to it");
        QCOMPARE(PictureIn(shot, kRight), left);
        // Below the smaller monitor the desktop is black.
        QVERIFY(Near(shot.pixel(1400, 700), qRgb(0, 0, 0)));
        // The halves meet in the middle of each monitor.
        QVERIFY(Near(shot.pixel(kLeft.center().x() - 64, 300), kPictures[left].left));
        QVERIFY(Near(shot.pixel(kLeft.center().x() + 64, 300), kPictures[left].right));
        QVERIFY(Near(shot.pixel(kRight.center().x() - 64, 300), kPictures[left].left));
        QVERIFY(Near(shot.pixel(kRight.center().x() + 64, 300), kPictures[left].right));
    }

    void eachMonitorItsOwnPicture()
    {
        Set("EachMonitor", QStringLiteral("Yes"));
        TwoChanges();
        const QImage shot = Shot();
        const int left = PictureIn(shot, kLeft);
        const int right = PictureIn(shot, kRight);
        QVERIFY2(left >= 0 && right >= 0, "a monitor does not show a fitted picture");
        QVERIFY(left != right);
    }

    // The right monitor shrinks while the changer runs: both bitmaps are
    // drawn again for the new layout from the same pictures, none picked.
    void monitorChangeRendersAgain()
    {
        Set("EachMonitor", QStringLiteral("No"));
        TwoChanges();
        Set("ExitOnChange", QStringLiteral("No"));
        const QString list = m_folder + QStringLiteral("/QUORVEL.QSL");
        const QByteArray shown = [&] {
            QFile f(list);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const int before = PictureIn(Shot(), kLeft);
        QVERIFY(before >= 0);

        QProcess changer;
        Killer kill{changer};
        changer.setProcessEnvironment(Environment());
        changer.setProcessChannelMode(QProcess::ForwardedChannels);
        // As the session starts it: no change of its own for three minutes,
        // so only the monitor change redraws.
        changer.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {QStringLiteral("--autostart")});
        QVERIFY(changer.waitForStarted());
        // The right monitor gets its size back however this test ends, so
        // the tests after it see the layout they expect.
        const AtExit restore{[this] {
            Tool(QStringLiteral("xrandr"),
                 {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
            Tool(QStringLiteral("xrandr"),
                 {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                  QStringLiteral("800/211x600/158+1024+0"), QStringLiteral("none")});
        }};
        // Soon after the start, when the toolkit's own monitor list may miss
        // the change: drawn again all the same, whether the changer's first
        // look comes before the change or after it.
        QTest::qWait(1000);
        bool ok = false;
        Tool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")},
             &ok);
        QVERIFY(ok);
        Tool(QStringLiteral("xrandr"),
             {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
              QStringLiteral("640/169x480/127+1024+0"), QStringLiteral("none")},
             &ok);
        QVERIFY(ok);
        const QString current = m_folder + QStringLiteral("/QUORVEL.BMP");
        QTRY_COMPARE_WITH_TIMEOUT(QImageReader(current).size(), QSize(1664, 768), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(PictureIn(Shot(), QRect(1024, 0, 640, 480)), before, 15000);
        const QImage shot = Shot();
        QCOMPARE(PictureIn(shot, kLeft), before);
        QVERIFY(Near(shot.pixel(1300, 600), qRgb(0, 0, 0))); // below the smaller monitor
        QFile f(list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), shown);
        Set("ExitOnChange", QStringLiteral("Yes"));
        changer.kill();
        changer.waitForFinished(5000);
    }

    // The changer's window where the user looks: with no primary monitor,
    // the one under the pointer, else the largest, not simply the first
    // listed. (That the largest wins when it is listed later is the rule's
    // own headless test: this server's output monitor cannot be made the
    // smaller one.)
    void windowOnTheMainMonitor_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("pointer on the second, smaller") << QPoint(1500, 300) << kRight;
        QTest::newRow("pointer off both: the larger") << QPoint(1400, 700) << kLeft;
    }

    void windowOnTheMainMonitor()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        const QByteArray listed =
            Tool(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        QVERIFY2(listed.contains("Monitors: 2") && !listed.contains("*"), listed.constData());
        bool ok = false;
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(pointer.x()),
              QString::number(pointer.y())},
             &ok);
        QVERIFY(ok);
        const AtExit restore{[] { Set("ExitOnChange", QStringLiteral("Yes")); }};

        Set("ExitOnChange", QStringLiteral("No"));
        QProcess changer;
        Killer kill{changer};
        changer.setProcessEnvironment(Environment());
        changer.setProcessChannelMode(QProcess::ForwardedChannels);
        changer.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {});
        QVERIFY(changer.waitForStarted());
        QString id;
        QElapsedTimer waited;
        waited.start();
        while (id.isEmpty() && waited.elapsed() < 30000) {
            QTest::qWait(200);
            id = QString::fromUtf8(Tool(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--all"),
                                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                         QString::number(changer.processId()),
                                         QStringLiteral("--name"), QStringLiteral("^Quorvel$")}))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                     .value(0);
        }
        QVERIFY2(!id.isEmpty(), "the changer's window did not show");
        // Its centre, once placed (the second placement follows the first
        // layout pass).
        QPoint centre;
        waited.restart();
        do {
            QTest::qWait(300);
            const QString g = QString::fromUtf8(
                Tool(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}));
            QMap<QString, int> v;
            for (const QString& line : g.split(QLatin1Char('\n'))) {
                const int eq = int(line.indexOf(QLatin1Char('=')));
                if (eq > 0)
                    v.insert(line.left(eq), line.mid(eq + 1).toInt());
            }
            centre = QPoint(v.value(QStringLiteral("X")) + v.value(QStringLiteral("WIDTH")) / 2,
                            v.value(QStringLiteral("Y")) + v.value(QStringLiteral("HEIGHT")) / 2);
        } while (!expected.contains(centre) && waited.elapsed() < 15000);
        QVERIFY2(
            expected.contains(centre),
            qPrintable(QStringLiteral("window centred at %1,%2").arg(centre.x()).arg(centre.y())));
        // Centred on it, give or take the frame.
        QVERIFY(qAbs(centre.x() - expected.center().x()) < 40);
        QVERIFY(qAbs(centre.y() - expected.center().y()) < 60);
    }

    void saverCoversBothMonitors()
    {
        QFile::remove(m_folder + QStringLiteral("/QUORVEL.QSJ"));
        QProcess saver;
        Killer kill{saver};
        saver.setProcessEnvironment(Environment());
        saver.setProcessChannelMode(QProcess::ForwardedChannels);
        saver.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), {QStringLiteral("/S")});
        QVERIFY(saver.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(SaverWindows().size(), 2, 15000);
        const QStringList windows = SaverWindows();
        QList<QRect> rects;
        for (const QString& id : windows) {
            const QString g = QString::fromUtf8(
                Tool(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}));
            const auto value = [&](const char* key) {
                for (const QString& line : g.split(QLatin1Char('\n'))) {
                    if (line.startsWith(QLatin1String(key) + QLatin1Char('=')))
                        return line.mid(int(qstrlen(key)) + 1).toInt();
                }
                return -1;
            };
            rects << QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
        }
        QVERIFY2(rects.contains(kLeft) && rects.contains(kRight),
                 qPrintable(QStringLiteral("windows at %1,%2 %3x%4 and %5,%6 %7x%8")
                                .arg(rects.value(0).x())
                                .arg(rects.value(0).y())
                                .arg(rects.value(0).width())
                                .arg(rects.value(0).height())
                                .arg(rects.value(1).x())
                                .arg(rects.value(1).y())
                                .arg(rects.value(1).width())
                                .arg(rects.value(1).height())));
        // Each window shows a picture of its own from the saver's cycle.
        QTRY_COMPARE_WITH_TIMEOUT(SaverShown(), 2, 10000);
        QTest::qWait(1500); // past the first activation: input grabbed
        const QImage shot = Shot();
        QVERIFY(!Near(shot.pixel(kRight.center()), qRgb(0, 0, 0)));
        QVERIFY(!Near(shot.pixel(kLeft.center()), qRgb(0, 0, 0)));
        // A mouse movement over the other monitor ends it, as over the primary.
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("300")});
        QVERIFY2(saver.waitForFinished(15000), "the saver did not end on the other monitor");
        QCOMPARE(saver.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMonitorsDisplay)
#include "tst_monitors_display.moc"
