// SPDX-License-Identifier: GPL-3.0-or-later
// The real quorvel program on a real X server (Xvfb): two runs that each end
// after one change, and its icon in a tray host driven with xdotool.

#include "common/registry.h"
#include "picture/picture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;

namespace {

// Runs a helper to its end and returns what it printed. A helper that can't be started, or that
// needs more than ten seconds, gives a null string, which the callers take as "no windows" or "no
// match". The exit code is not looked at.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// xdotool prints one window id per line. Skipping empty parts drops the piece after the last line
// end, so a search without hits gives an empty list and not a list holding one empty id.
QStringList Windows(const QStringList& searchArgs)
{
    return Run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + searchArgs)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WindowInfo(const QString& id)
{
    return Run(QStringLiteral("xwininfo"),
               {QStringLiteral("-children"), QStringLiteral("-stats"), QStringLiteral("-id"), id});
}

// A window directly under the root is not embedded, whatever its class. If the window has gone
// since the search, the output has no parent line and the answer is false, so a polling caller
// simply tries again.
bool IsEmbedded(const QString& id)
{
    const QString info = WindowInfo(id);
    const QRegularExpression parent(QStringLiteral("Parent window id: (.*)"));
    const QRegularExpressionMatch match = parent.match(info);
    return match.hasMatch() && !match.captured(1).contains(QStringLiteral("the root window")) &&
           info.contains(QStringLiteral("IsViewable"));
}

// Popups such as menus carry this flag so that a window manager leaves them alone; the tray test
// uses it to tell the menu from the main window.
bool IsOverrideRedirect(const QString& id)
{
    return WindowInfo(id).contains(QStringLiteral("Override Redirect State: yes"));
}

// A private store, home and wallpaper folder of three pictures.
struct Sandbox
{
    // Must stay declared before folder, whose initializer already uses it. Its destructor deletes
    // the whole tree.
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("pictures"));

    Sandbox()
    {
        QDir().mkpath(folder);
        // Set in the test's own environment before the first TRegistry below. startChanger()
        // copies that environment, so the test and the program get the same value.
        qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        int n = 0;
        for (QColor c : colours) {
            QImage image(64, 48, QImage::Format_RGB888);
            image.fill(c);
            // The bitmap is only a stepping stone for BitmapToJpeg. It lies outside the picture
            // folder and is overwritten each round, so the folder ends up with p1.jpg, p2.jpg and
            // p3.jpg alone.
            const QString bmp = root.filePath(QStringLiteral("fixture.bmp"));
            image.save(bmp, "BMP");
            BitmapToJpeg(bmp, folder + QStringLiteral("/p%1.jpg").arg(++n));
        }
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QStringLiteral("WallpaperFolder"), folder);
        reg.CloseKey();
        // The X server may have been idle for long: no screen saver meanwhile,
        // or the changes would give way to it.
        reg.OpenKey(QLatin1String(kDesktopKey), true);
        reg.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("86400"));
    }
    // The tests call this before startChanger(), so the setting is in the store by the time the
    // program starts.
    void exitOnChange(bool on)
    {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QStringLiteral("ExitOnChange"),
                        on ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    // The changer as a user's session would start it, with no session bus.
    void startChanger(QProcess& p, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Forces real X windows even when the test itself runs under another Qt platform; xdotool
        // could not find them otherwise.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   root.filePath(QStringLiteral("home/.config")));
        const QString runtime = root.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        // The XDG rules want a runtime directory that only its owner can enter, hence the
        // permissions set here.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // Returns at once; the callers wait for the start themselves.
        p.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), args);
    }
};

// Ends a process on every way out of a test, as a failed QVERIFY returns from the middle of it.
// Declare it after its QProcess: it holds a reference, and must be destroyed first.
struct Stopper
{
    QProcess& process;
    ~Stopper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestChangerDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoRunsEndingAfterOneChange();
    void trayIconOpensWindowAndMenu();
    void messageBoxCaptionIsExact();
};

void TestChangerDisplay::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server");
    for (const char* tool : {"xdotool", "xwininfo", "trayer"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("needs xdotool, xwininfo and trayer");
}

void TestChangerDisplay::twoRunsEndingAfterOneChange()
{
    // One sandbox serves both runs, since the second must find the list and the prepared picture
    // that the first left behind.
    Sandbox box;
    box.exitOnChange(true);
    for (int run = 0; run < 2; ++run) {
        QProcess changer;
        Stopper stop{changer};
        box.startChanger(changer);
        QVERIFY(changer.waitForStarted());
        QVERIFY2(changer.waitForFinished(60000), "quorvel did not end after its change");
        // Checked beside the exit code, because a crash is reported through the status.
        QCOMPARE(changer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(changer.exitCode(), 0);
    }
    // The first run had nothing prepared: it took both steps before ending,
    // so it picked twice; the second run once. Three pictures, one cycle.
    QFile list(box.folder + QStringLiteral("/QUORVEL.QSL"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    // Splitting "a CR LF b CR LF c CR LF" at the LF gives three pieces that still end in CR, then
    // an empty one: four in all.
    const QList<QByteArray> names = list.readAll().split('\n');
    QCOMPARE(names.size(), 4); // three lines and the end
    QVERIFY(names[0].endsWith('\r') && names[1].endsWith('\r') && names[2].endsWith('\r') &&
            names[3].isEmpty());
    QVERIFY(names[0] != names[1] && names[1] != names[2] && names[0] != names[2]);

    const QString current = box.folder + QStringLiteral("/QUORVEL.BMP");
    QFile bmp(current);
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    QVERIFY(bmp.read(2) == "BM");
    const QImage image(current, "BMP");
    const QScreen* screen = QGuiApplication::primaryScreen();
    // QScreen::size() is in device-independent pixels, the bitmap in physical ones: a screen of
    // 800 by 600 at ratio 2 needs a bitmap of 1600 by 1200.
    QCOMPARE(image.size(), screen->size() * screen->devicePixelRatio());
}

void TestChangerDisplay::messageBoxCaptionIsExact()
{
    // No picture: the change at the fifth tick of a hand start reports it in
    // a box captioned "Error", and nothing else.
    Sandbox box;
    for (int n = 1; n <= 3; ++n)
        QFile::remove(box.folder + QStringLiteral("/p%1.jpg").arg(n));
    box.exitOnChange(true);
    QProcess changer;
    Stopper stop{changer};
    box.startChanger(changer);
    QVERIFY(changer.waitForStarted());
    QStringList boxes;
    QString names;
    // Up to 150 rounds of 100 ms, so at least 15 seconds before giving up, plus the time the
    // xdotool calls take.
    for (int i = 0; i < 150 && boxes.isEmpty(); ++i) {
        QTest::qWait(100);
        // With --all a window must match both the process and the name. The name is a pattern that
        // also matches part of a title, so this search alone does not prove the exact caption.
        boxes = Windows({QStringLiteral("--all"), QStringLiteral("--pid"),
                         QString::number(changer.processId()), QStringLiteral("--name"),
                         QStringLiteral("Error")});
    }
    QVERIFY2(!boxes.isEmpty(), "no error box appeared");
    // Reads back the full title of each hit. A caption with anything added to "Error" would pass
    // the search but fail the comparison below.
    for (const QString& id : std::as_const(boxes)) {
        const QString name =
            Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed();
        if (name.contains(QStringLiteral("Error")))
            names = name;
    }
    QCOMPARE(names, QStringLiteral("Error"));
}

void TestChangerDisplay::trayIconOpensWindowAndMenu()
{
    Sandbox box;
    box.exitOnChange(false);
    QProcess trayer;
    Stopper stopTrayer{trayer};
    trayer.setProcessChannelMode(QProcess::ForwardedChannels);
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                  QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                  QStringLiteral("32")});
    QVERIFY(trayer.waitForStarted());
    // The tray host must have its window before the changer starts, so that there is a tray for
    // the icon to go to.
    QTRY_VERIFY_WITH_TIMEOUT(
        !Windows({QStringLiteral("--class"), QStringLiteral("trayer")}).isEmpty(), 10000);

    QProcess changer;
    // Locals are destroyed in reverse order, so the changer is stopped before the tray host that
    // holds its icon.
    Stopper stopChanger{changer};
    // As the session starts it: no change in the first minutes to hide the
    // window again while the test clicks.
    box.startChanger(changer, {QStringLiteral("--autostart")});
    QVERIFY(changer.waitForStarted());

    // The icon is a quorvel window reparented into the tray host.
    QString icon;
    // Stores the id in icon as a side effect; the clicks below aim at it. While nothing is
    // embedded yet it returns false and is polled again.
    auto findIcon = [&] {
        for (const QString& id : Windows({QStringLiteral("--class"), QStringLiteral("quorvel")}))
            if (IsEmbedded(id))
                icon = id;
        return !icon.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(findIcon(), 15000);

    const QStringList visibleMain = {QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QStringLiteral("^Quorvel$")};
    // Leaves out the icon and any popup, so that only the real main window counts. It is awaited
    // first as hidden and then, after the click, as shown; without the first wait, a window still
    // open from the start would pass for the click's result.
    auto mainShown = [&] {
        for (const QString& id : Windows(visibleMain))
            if (id != icon && !IsOverrideRedirect(id))
                return true;
        return false;
    };
    // The fifth tick sends the window to the tray.
    QTRY_VERIFY_WITH_TIMEOUT(!mainShown(), 20000);

    // A left click 8 pixels into the icon's own window, so it does not matter where the host has
    // placed the icon.
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"),
         QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(mainShown(), 10000);

    // Taken just before the right click: the menu is then recognised as a popup that was not in
    // this list.
    const QStringList before = Windows(
        {QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("quorvel")});
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"),
         QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("3")});
    auto menuShown = [&] {
        for (const QString& id : Windows({QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), QStringLiteral("quorvel")}))
            if (!before.contains(id) && IsOverrideRedirect(id))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(menuShown(), 10000);
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
}

// The full application object is needed here, as the first test asks QGuiApplication for the
// primary screen.
QTEST_MAIN(TestChangerDisplay)
#include "tst_changer_display.moc"
