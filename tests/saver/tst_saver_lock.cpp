// SPDX-License-Identifier: GPL-3.0-or-later
// The protected saver against a window manager, on an X server of its own
// with two monitors and openbox: minimizing, closing, destroying the
// slideshow windows or raising another window never uncovers the desktop,
// and the right password typed with real keys still ends the saver.
#include "saverfixture.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

using namespace saverfixture;

namespace {

constexpr QRect kLeft(0, 0, 1024, 768);
constexpr QRect kRight(1024, 0, 800, 600);

struct DisplayCloser
{
    void operator()(Display* display) const
    {
        if (display)
            XCloseDisplay(display);
    }
};

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Slideshow pixels: the folder holds only dark cyan pictures.
bool IsSlideshow(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) > 100 && qBlue(pixel) > 100;
}

// The prompt's title strip is navy.
bool IsCaption(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) > 100 && qBlue(pixel) < 160;
}

} // namespace

class TestSaverLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xrandr"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(QLatin1String(tool))));
        }
        QVERIFY(m_config.isValid() && m_runtime.isValid() && m_pictures.isValid());
        qputenv("QUORVEL_CONFIG_DIR", m_config.path().toLocal8Bit());
        for (const char* name : {"one.jpg", "two.jpg"})
            QVERIFY(WriteJpeg(m_pictures.filePath(name), {320, 200}, QColor(0, 139, 139)));

        // The server picks a free display number and tells it on stdout.
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1824x768x24",
                                                "-nolisten", "tcp", "-noreset"});
        QVERIFY(m_server.waitForStarted());
        QVERIFY(m_server.waitForReadyRead(30000));
        const QByteArray number = m_server.readLine().trimmed();
        QVERIFY(!number.isEmpty());
        m_display = ":" + QString::fromLatin1(number);
        m_x.reset(XOpenDisplay(m_display.toLatin1().constData()));
        QVERIFY(m_x);
        XSetErrorHandler(&IgnoreXErrors);
        QCOMPARE(Run("xrandr", {"--setmonitor", "LEFT", "1024/270x768/203+0+0", "screen"}), 0);
        QCOMPARE(Run("xrandr", {"--setmonitor", "RIGHT", "800/211x600/158+1024+0", "none"}), 0);

        m_wm.setProcessEnvironment(Environment());
        m_wm.start(QStringLiteral("openbox"), {});
        QVERIFY(m_wm.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Run("wmctrl", {"-m"}) == 0, 15000);
    }

    void cleanupTestCase()
    {
        m_x.reset(); // before its server goes
        for (QProcess* p : {&m_wm, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    void init()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"ScreenSaverInterval", 300},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 0},
                       {"AccessTimes", 1},
                       {"AccessPassword", "Open"}});
    }

    // Minimize and close requests on every window of the saver, and another
    // program's window activated: after each, only the slideshow is seen on
    // both monitors, the prompt is still there, and the password typed with
    // real keys ends the saver.
    void windowManagerCannotUncover()
    {
        QProcess saver;
        QStringList windows;
        StartWithPrompt(saver, kLeft, &windows);
        QVERIFY(!QTest::currentTestFailed());
        const auto end = qScopeGuard([&saver] { Stop(saver); });

        for (const QString& id : windows) {
            for (const QStringList& action : {QStringList{"xdotool", "windowminimize", id},
                                              QStringList{"wmctrl", "-i", "-c", id},
                                              QStringList{"xdotool", "windowunmap", id}}) {
                Run(action.front(), action.mid(1));
                QVERIFY2(CoveredWithPrompt(kLeft), qPrintable(action.join(' ')));
                QCOMPARE(saver.state(), QProcess::Running);
            }
        }

        // Another program's window, activated through the window manager.
        const Window other = XCreateSimpleWindow(m_x.get(), DefaultRootWindow(m_x.get()), 20, 20,
                                                 600, 400, 0, 0, WhitePixel(m_x.get(), 0));
        XStoreName(m_x.get(), other, "Other");
        XMapRaised(m_x.get(), other);
        XSync(m_x.get(), False);
        const auto destroyOther = qScopeGuard([this, other] {
            XDestroyWindow(m_x.get(), other);
            XSync(m_x.get(), False);
        });
        Run("xdotool", {"windowactivate", QString::number(other)});
        Run("xdotool", {"windowraise", QString::number(other)});
        QVERIFY2(CoveredWithPrompt(kLeft), "another window came above the slideshow");

        TypePassword();
        QVERIFY2(saver.waitForFinished(15000), "the right password did not end the saver");
        QCOMPARE(saver.exitCode(), 0);
    }

    // Destroyed windows are made again at once; the process never spins
    // without a window.
    void destroyedWindowsComeBack()
    {
        QProcess saver;
        QStringList windows;
        StartWithPrompt(saver, kLeft, &windows);
        QVERIFY(!QTest::currentTestFailed());
        const auto end = qScopeGuard([&saver] { Stop(saver); });

        for (const QString& id : windows)
            Run("xdotool", {"windowclose", id});
        QVERIFY2(CoveredWithPrompt(kLeft), "the slideshow did not come back");
        QTRY_COMPARE_WITH_TIMEOUT(VisibleSaverWindows().size(), 2, 15000);

        const qint64 before = CpuTicks(saver.processId());
        QThread::msleep(3000);
        const qint64 spent = CpuTicks(saver.processId()) - before;
        QVERIFY2(spent < 60, qPrintable(QStringLiteral("%1 ticks in 3 s").arg(spent)));

        TypePassword();
        QVERIFY2(saver.waitForFinished(15000), "the right password did not end the saver");
    }

    // The prompt opens on the monitor with the pointer and takes the keys
    // there.
    void promptOnTheSecondMonitor()
    {
        QProcess saver;
        StartWithPrompt(saver, kRight);
        QVERIFY(!QTest::currentTestFailed());
        const auto end = qScopeGuard([&saver] { Stop(saver); });
        QVERIFY(!PromptOn(kLeft));
        TypePassword();
        QVERIFY2(saver.waitForFinished(15000), "the password typed there did not end the saver");
        QCOMPARE(saver.exitCode(), 0);
    }

private:
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        env.insert("QUORVEL_CONFIG_DIR", m_config.path());
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_runtime.path() + "/no-bus");
        return env;
    }

    int Run(const QString& program, const QStringList& args, QString* output = nullptr) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(program, args);
        if (!tool.waitForFinished(15000)) {
            tool.kill();
            tool.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    QStringList VisibleSaverWindows() const
    {
        QString out;
        Run("xdotool", {"search", "--onlyvisible", "--name", "^SaverForm$"}, &out);
        return out.isEmpty() ? QStringList{} : out.split('\n');
    }

    // Starts the saver with the pointer on `monitor`, gives the one wrong
    // letter and waits for the prompt there. Returns the saver's windows.
    void StartWithPrompt(QProcess& saver, const QRect& monitor, QStringList* windows = nullptr)
    {
        const QPoint at = monitor.topLeft() + QPoint(200, 200);
        Run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        saver.setProcessEnvironment(Environment());
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), {"/S"});
        QVERIFY(saver.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(VisibleSaverWindows().size(), 2, 20000);
        if (windows)
            *windows = VisibleSaverWindows();
        QTest::qWait(1500); // past the first activation, the grabs taken
        Run("xdotool", {"key", "w"});
        QTRY_VERIFY_WITH_TIMEOUT(PromptOn(monitor), 15000);
    }

    static void Stop(QProcess& saver)
    {
        if (saver.state() != QProcess::NotRunning) {
            saver.kill();
            saver.waitForFinished();
        }
    }

    void TypePassword() const
    {
        Run("xdotool", {"type", "--delay", "60", "oPEN"});
        Run("xdotool", {"key", "Return"});
    }

    QImage Grab(const QRect& area) const
    {
        XSync(m_x.get(), False);
        XImage* image =
            XGetImage(m_x.get(), DefaultRootWindow(m_x.get()), area.x(), area.y(),
                      unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage out(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                out.setPixel(x, y,
                             qRgb(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
            }
        }
        XDestroyImage(image);
        return out;
    }

    bool PromptOn(const QRect& monitor) const
    {
        const QRect middle(monitor.center() - QPoint(200, 120), QSize(400, 240));
        const QImage shot = Grab(middle);
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 4) {
                if (IsCaption(shot.pixel(x, y)))
                    return true;
            }
        }
        return false;
    }

    // Both monitors show the slideshow in their corners and middles (away
    // from the prompt), and the prompt is still on `promptMonitor`.
    bool CoveredWithPrompt(const QRect& promptMonitor)
    {
        QElapsedTimer timer;
        timer.start();
        // Let the window manager act first, then the saver undo it.
        QTest::qWait(600);
        while (timer.elapsed() < 15000) {
            bool covered = true;
            for (const QRect& monitor : {kLeft, kRight}) {
                const QImage shot = Grab(monitor);
                for (const QPoint& p :
                     {QPoint(30, 30), QPoint(monitor.width() - 30, 30),
                      QPoint(100, monitor.height() / 2), QPoint(monitor.width() / 2, 60)})
                    covered = covered && !shot.isNull() && IsSlideshow(shot.pixel(p));
            }
            if (covered && PromptOn(promptMonitor))
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    static qint64 CpuTicks(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields; 12th and 13th here.
        return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_pictures;
    QProcess m_server;
    QProcess m_wm;
    QString m_display;
    std::unique_ptr<Display, DisplayCloser> m_x;
};

QTEST_GUILESS_MAIN(TestSaverLock)
#include "tst_saver_lock.moc"
