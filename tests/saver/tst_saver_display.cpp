// SPDX-License-Identifier: GPL-3.0-or-later
// The saver on a real X server (Xvfb), seen and driven with xdotool: a
// full-screen window, the single instance, the end by a key or the mouse,
// and the preview wait on a real window.
#include "saverfixture.h"

#include "common/files.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>

using namespace quorvel;
using namespace saverfixture;

namespace {

// Runs xdotool and returns its standard output; empty when it failed.
QString Xdotool(const QStringList& args, int timeoutMs = 15000)
{
    // A timeout and a program that cannot be started both make waitForFinished return false. The
    // process is then killed and waited for, so none is left running when the QProcess goes out of
    // scope.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Whether the password prompt is drawn in the middle of the primary
// screen: its title strip is navy.
bool PromptShown()
{
    // The area is 400 x 240 pixels around the screen's centre. Every second row and every fourth
    // pixel is enough, because the strip is much larger than that grid. Navy is (0, 0, 128),
    // inside the blue range 101 to 159. The test pictures are dark cyan, (0, 128, 128), and fail
    // on green, so the slideshow itself never counts as a prompt.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect middle(screen->geometry().center() - QPoint(200, 120), QSize(400, 240));
    const QImage shot =
        screen->grabWindow(0, middle.x(), middle.y(), middle.width(), middle.height()).toImage();
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 4) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) > 100 && qBlue(p) < 160)
                return true;
        }
    }
    return false;
}

} // namespace

// Runs the real saver program as a child process and judges it from outside: by its window, its
// exit code, the screen's pixels and the list file it leaves in the picture folder. The settings
// must be written before Start. The tests share the folders and the X server's keyboard layout, so
// a test that changes settings or layout has to put them back.
class TestSaverDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_runtime.isValid() && m_pictures.isValid());
        // This process writes the settings and the child reads them. Start hands the child the
        // same folder, so both use one store.
        qputenv("QUORVEL_CONFIG_DIR", m_config.path().toLocal8Bit());
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            QVERIFY(WriteJpeg(m_pictures.filePath(name), {320, 200}, Qt::darkCyan));
        // With 300 seconds between pictures no switch falls into a test, so the list of shown
        // pictures stays at one name.
        WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"ScreenSaverInterval", 300}});
    }

    // The list would otherwise carry names over from the test before, and the checks for one name
    // and for no file at all would depend on the order of the tests.
    void init() { QFile::remove(m_pictures.filePath("QUORVEL.QSJ")); }

    void fullScreenSingleAndEndedByKey()
    {
        QProcess saver;
        Start(saver, {"/S"});
        // With --sync xdotool waits until a matching window exists. If none comes up, the time
        // limit in Xdotool ends the wait and the result is empty.
        const QString id = Xdotool({"search", "--sync", "--onlyvisible", "--name", "SaverForm"});
        QVERIFY2(!id.isEmpty(), "no saver window appeared");
        // xdotool prints one window id a line. An empty string would also split into one piece, so
        // the check above has to come first.
        QCOMPARE(id.split('\n').size(), 1);

        const QString geometry = Xdotool({"getwindowgeometry", "--shell", id});
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QVERIFY2(geometry.contains(QStringLiteral("WIDTH=%1").arg(screen.width())),
                 qPrintable(geometry));
        QVERIFY2(geometry.contains(QStringLiteral("HEIGHT=%1").arg(screen.height())),
                 qPrintable(geometry));
        QVERIFY2(geometry.contains("X=0") && geometry.contains("Y=0"), qPrintable(geometry));
        QCOMPARE(ReadNameList(m_pictures.filePath("QUORVEL.QSJ")).size(), 1);

        // A second saver started meanwhile ends at once, without a window.
        QProcess second;
        Start(second, {"/S"});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        // Without --sync this lists just the windows that exist now. The same single id means that
        // the second process left no window behind.
        QCOMPARE(Xdotool({"search", "--onlyvisible", "--name", "SaverForm"}), id);
        QCOMPARE(saver.state(), QProcess::Running);

        QTest::qWait(1500); // past the first activation, keyboard grabbed
        Xdotool({"key", "x"});
        QVERIFY(saver.waitForFinished(15000));
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 0);
    }

    void endedByMouseMovement()
    {
        // Movement is measured from where the pointer was at the start, so it is put at a known
        // place before the saver runs.
        Xdotool({"mousemove", "200", "200"});
        QProcess saver;
        Start(saver, {"/s"});
        QVERIFY(!Xdotool({"search", "--sync", "--onlyvisible", "--name", "SaverForm"}).isEmpty());
        QTest::qWait(1500);
        Xdotool({"mousemove", "203", "204"}); // within 5 pixels
        QTest::qWait(500);
        QCOMPARE(saver.state(), QProcess::Running);
        // From (200, 200) this is 30 pixels down, beyond the limit of 5; the move before was 3
        // right and 4 down.
        Xdotool({"mousemove", "200", "230"});
        QVERIFY(saver.waitForFinished(15000));
        QCOMPARE(saver.exitCode(), 0);
    }

    void passwordPromptTakesTheKeyboard()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"ScreenSaverInterval", 300},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 0},
                       {"AccessTimes", 1},
                       {"AccessPassword", "Open"}});
        QProcess saver;
        Start(saver, {"/S"});
        QVERIFY(!Xdotool({"search", "--sync", "--onlyvisible", "--name", "SaverForm"}).isEmpty());
        QTest::qWait(1500);
        Xdotool({"key", "5"});                       // not a letter: nothing
        Xdotool({"mousemove_relative", "40", "40"}); // ignored with an access key
        QTest::qWait(300);
        QCOMPARE(saver.state(), QProcess::Running);
        Xdotool({"key", "w"}); // the one wrong letter allowed
        QTRY_VERIFY_WITH_TIMEOUT(PromptShown(), 15000);
        QTest::qWait(500);
        Xdotool({"key", "Escape"}); // no way out
        QTest::qWait(300);
        QCOMPARE(saver.state(), QProcess::Running);
        Xdotool({"type", "--delay", "50", "oPEN"}); // letter case does not matter
        Xdotool({"key", "Return"});
        QVERIFY(saver.waitForFinished(15000));
        QCOMPARE(saver.exitCode(), 0);
        // The unprotected settings are what the tests that follow start from.
        WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"ScreenSaverInterval", 300}});
    }

    // Keys count by their place: under a Russian layout the key labelled F
    // is still the access key, and other letters still count towards the
    // password prompt.
    void accessKeyByPosition_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("keyD"); // what xdotool calls the D key there
        QTest::addColumn<QString>("keyF");
        // A plain Russian layout has no Latin letters at all, while "ru,us" has them in its second
        // group. The US row is the control: the same keys must work there too.
        QTest::newRow("ru") << "ru"
                            << "Cyrillic_ve"
                            << "Cyrillic_a";
        QTest::newRow("ru,us") << "ru,us"
                               << "Cyrillic_ve"
                               << "Cyrillic_a";
        QTest::newRow("us") << "us"
                            << "d"
                            << "f";
    }

    void accessKeyByPosition()
    {
        QFETCH(QString, layout);
        QFETCH(QString, keyD);
        QFETCH(QString, keyF);
        if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
            QSKIP("setxkbmap (package x11-xkb-utils) is missing");
        QVERIFY(SetLayout(layout));
        // The layout belongs to the X server, not to this process. The guard puts it back even
        // when a failed check leaves the function early.
        const auto restore = qScopeGuard([] { SetLayout(QStringLiteral("us")); });
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"ScreenSaverInterval", 300},
                       {"AccessKey", int('F')},
                       {"AccessShift", 2},
                       {"AccessTimes", 2},
                       {"AccessPassword", "Open"}});
        const auto reset = qScopeGuard([this] {
            WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"ScreenSaverInterval", 300}});
        });

        // Ctrl with the key labelled F ends the saver.
        {
            QProcess saver;
            Start(saver, {"/S"});
            const QString id =
                Xdotool({"search", "--sync", "--onlyvisible", "--name", "SaverForm"});
            QVERIFY(!id.isEmpty());
            QTest::qWait(1500);
            Xdotool({"windowfocus", "--sync", id});
            // xdotool takes a key by its symbol and looks for it in the current layout, so the F
            // key is "Cyrillic_a" under Russian and "f" under US.
            Xdotool({"key", "ctrl+" + keyF});
            QVERIFY2(saver.waitForFinished(15000), "the access key did not end the saver");
            QCOMPARE(saver.exitCode(), 0);
        }
        // Two wrong letters (D, then F without Ctrl) bring the prompt.
        {
            QProcess saver;
            Start(saver, {"/S"});
            const QString id =
                Xdotool({"search", "--sync", "--onlyvisible", "--name", "SaverForm"});
            QVERIFY(!id.isEmpty());
            QTest::qWait(1500);
            Xdotool({"windowfocus", "--sync", id});
            Xdotool({"key", keyD});
            QTest::qWait(300);
            // AccessTimes is 2, so one wrong letter must not bring the prompt yet.
            QVERIFY(!PromptShown());
            Xdotool({"key", keyF});
            QTRY_VERIFY2_WITH_TIMEOUT(PromptShown(), "wrong letters were not counted", 15000);
            QCOMPARE(saver.state(), QProcess::Running);
            // The password is not typed here, so the saver has to be killed. It must be gone
            // before the next row, since a saver started while another runs ends at once.
            saver.kill();
            saver.waitForFinished();
        }
    }

    void previewWaitsForItsWindow()
    {
        QRasterWindow panel;
        panel.resize(152, 112);
        // winId creates the native window without showing it, which gives the preview a valid id
        // to wait on.
        const WId id = panel.winId();
        QProcess preview;
        Start(preview, {"/p", QString::number(id)});
        QTest::qWait(600);
        QCOMPARE(preview.state(), QProcess::Running); // not shown yet
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(600);
        QCOMPARE(preview.state(), QProcess::Running); // shown
        panel.hide();
        QVERIFY(preview.waitForFinished(15000));
        QCOMPARE(preview.exitCode(), 0);
        QVERIFY(!QFile::exists(m_pictures.filePath("QUORVEL.QSJ"))); // nothing was shown
    }

private:
    static bool SetLayout(const QString& layout)
    {
        // execute returns the exit code, or a negative number when the program could not be run,
        // so anything but 0 is a failure.
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 {QStringLiteral("-layout"), layout}) == 0;
    }

    void Start(QProcess& process, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child must use the X server even when the tests are run from a Wayland desktop, so
        // the platform is fixed and the variables that point to Wayland are taken out.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        env.insert("QUORVEL_CONFIG_DIR", m_config.path());
        // All savers started here share one runtime folder, apart from the one of the user's own
        // session.
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), args);
        QVERIFY(process.waitForStarted());
    }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_pictures;
};

QTEST_MAIN(TestSaverDisplay)
#include "tst_saver_display.moc"
