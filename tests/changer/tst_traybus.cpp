// SPDX-License-Identifier: GPL-3.0-or-later
// The changer's tray item on a bus of its own: registration with a watcher
// that comes late or restarts, the hosts' clicks, and the menu as hosts that
// draw it read it over dbusmenu.

#include "changer/quormain.h"
#include "changer/taskicon/dbustypes.h"
#include "changer/taskicon/qttrayshell.h"
#include "changertestsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTextStream>
#include <csignal>

using namespace quorvel;
using namespace quorvel::test;

// What swaybar, KDE and others run: the watcher items register with.
class TestWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // The caller gets a copy made under the lock, so it can go through the list while another
    // registration is being added.
    QStringList registered() const
    {
        QMutexLocker lock(&m_mutex);
        return m_registered;
    }
    QStringList items() const { return registered(); }
    // Saying that a host is present lets an item that asks first go on and register.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
public slots:
    // The name is kept exactly as sent, which lets the test compare it with the shell's own item
    // name.
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_registered << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}
signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_registered;
};

// A watcher in a process of its own (this program, started with
// "--watcher"), as a bar runs it: it can go and come back.
class WatcherProcess
{
public:
    explicit WatcherProcess(const QString& address)
    {
        // The child is pointed at the private bus through its environment, because RunWatcher
        // connects to the session bus. Without this it would register on the user's desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {"--watcher"});
        m_process.waitForStarted(10000);
        // It says "ready" once it holds the name.
        QElapsedTimer waited;
        waited.start();
        QByteArray out;
        // The output may arrive in pieces, so it is gathered until the word is complete. If it
        // never comes, the loop gives up after 20 seconds and the test's own checks report the
        // missing watcher.
        while (!out.contains("ready") && waited.elapsed() < 20000) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
    }
    ~WatcherProcess()
    {
        // On Unix this sends SIGTERM, which main() answers by ending at once. Waiting here means
        // the process is gone when the object is, which the restart test uses to take the bar
        // away.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

int RunWatcher(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestWatcher watcher;
    // The object is exported before the name is claimed: whoever sees the name appear may call at
    // once and must find the object there.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerService("org.kde.StatusNotifierWatcher"))
        return 1;
    // Qt::endl also flushes. Into a pipe the word could otherwise stay in the buffer while the
    // parent waits for it.
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}

// A changer's window with the real tray shell on the private bus.
struct TrayRig
{
    Sandbox box;
    FakePlatform platform;
    FakeClock clock;
    QtTrayShell shell;
    // Declared last, so it is destroyed first, while the shell, clock and platform it was built
    // with still exist.
    std::unique_ptr<TQuorvelForm> form;

    explicit TrayRig(const QDBusConnection& bus) : shell(bus)
    {
        platform.screen->size = QSize(64, 48);
        ChangerOptions options;
        options.programPath = QStringLiteral("/opt/q/quorvel");
        options.programFolder = QStringLiteral("/opt/q");
        // Autostarted means the start phase of five ticks ends with the window hidden in the tray,
        // which the tests use through ticks(5).
        options.autostarted = true;
        form = std::make_unique<TQuorvelForm>(platform.services, clock, shell, options);
        // The menu and the callback are connected before FormCreate, so they are in place when the
        // icon is first shown. The callback is how a tray that appears later reaches the form.
        shell.setMenu(form->TaskMenu);
        shell.trayAppeared = [this] { form->TrayAppeared(); };
        form->show();
        form->FormCreate();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            form->TimerTimer();
    }
};

// Three parties take part: a private dbus-daemon, the watcher in its own process, and this process
// with two connections. "shell" belongs to the changer and "client" plays the host, so what a host
// would ask really travels over the bus. As both ends live in one thread, waiting must keep the
// event loop running.
class TestTrayBus : public QObject
{
    Q_OBJECT
signals:
    // The bus signal is connected to this one, which gives QSignalSpy something local to watch.
    void layoutUpdated(uint revision, int parent);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registersWhenWatcherComesAndAfterRestart();
    void hostClicks();
    void menuOverDBusMenu();

private:
    // This looks up a connection by name; it does not open one. initTestCase must have connected
    // both names first.
    QDBusConnection client() const { return QDBusConnection(QStringLiteral("client")); }
    QDBusConnection shellBus() const { return QDBusConnection(QStringLiteral("shell")); }
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {});
    QVariant property(const QString& service, const QString& path, const QString& interface,
                      const QString& name);
    DBusMenuLayoutItem layout(const QString& service, uint* revision = nullptr);
    QStringList registered()
    {
        return property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
            .toStringList();
    }

    QProcess m_daemon;
    QString m_address;
};

void TestTrayBus::initTestCase()
{
    // Skipping in initTestCase skips all the tests of the class, since none can run without a bus.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        QSKIP("needs dbus-daemon");
    // --nofork keeps the daemon as the direct child, so terminate() in the clean-up reaches it.
    // The address comes on standard output, descriptor 1.
    m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY(m_daemon.waitForStarted(5000));
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    // Reading goes on to the end of the line, so a half-delivered address is not used.
    while (!line.contains('\n') && waited.elapsed() < 20000) {
        m_daemon.waitForReadyRead(200);
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line.trimmed());
    QVERIFY2(!m_address.isEmpty(), "dbus-daemon gave no address");
    QVERIFY(QDBusConnection::connectToBus(m_address, "client").isConnected());
    QVERIFY(QDBusConnection::connectToBus(m_address, "shell").isConnected());
    RegisterTrayDBusTypes();
}

void TestTrayBus::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("shell");
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

QDBusMessage TestTrayBus::call(const QString& service, const QString& path,
                               const QString& interface, const QString& method,
                               const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    // The item answers from this very thread: wait with the event loop
    // running.
    QDBusPendingCall pending = client().asyncCall(message, 15000);
    QElapsedTimer waited;
    waited.start();
    while (!pending.isFinished() && waited.elapsed() < 20000)
        QTest::qWait(10);
    return pending.reply();
}

QVariant TestTrayBus::property(const QString& service, const QString& path,
                               const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(service, path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
    // A failed read gives an invalid QVariant. Its conversions yield empty values, so the
    // comparison in the test fails instead of the helper.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a D-Bus variant, which is taken off here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

DBusMenuLayoutItem TestTrayBus::layout(const QString& service, uint* revision)
{
    const QDBusMessage reply =
        call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", {0, -1, QStringList()});
    DBusMenuLayoutItem root;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return root;
    // On a failed call the caller's number is left as it was, which is why the callers start from
    // 0.
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    return root;
}

void TestTrayBus::registersWhenWatcherComesAndAfterRestart()
{
    TrayRig rig(shellBus());
    // No watcher and no other tray: refused, as without any tray.
    QVERIFY(!rig.form->TaskIcon.Active());

    // The bar starts after the changer.
    QString service;
    {
        WatcherProcess bar(m_address);
        // No test code activates the icon again. The waiting macro runs the event loop, and the
        // news of the watcher must travel through the shell and the form by itself.
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->TaskIcon.Active(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(registered().size(), 1, 10000);
        service = registered().first();
        QCOMPARE(service, rig.shell.itemService(0));
        QVERIFY(service.startsWith("org.kde.StatusNotifierItem-"));
        QVERIFY(client().interface()->isServiceRegistered(service));

        // What a host reads to draw it.
        const QString item = "org.kde.StatusNotifierItem";
        QCOMPARE(property(service, "/StatusNotifierItem", item, "Id").toString(), "quorvel");
        QCOMPARE(property(service, "/StatusNotifierItem", item, "Status").toString(), "Active");
        // With false a host sends Activate for a left click instead of opening the menu, which
        // hostClicks depends on.
        QCOMPARE(property(service, "/StatusNotifierItem", item, "ItemIsMenu").toBool(), false);
        QCOMPARE(
            property(service, "/StatusNotifierItem", item, "Menu").value<QDBusObjectPath>().path(),
            "/MenuBar");
        SniPixmapList pixmaps;
        property(service, "/StatusNotifierItem", item, "IconPixmap").value<QDBusArgument>() >>
            pixmaps;
        QVERIFY(!pixmaps.isEmpty());
        // Each pixel takes four bytes, so a 22 by 22 picture needs 1936. The cast makes the
        // product a qsizetype like the size it is compared with.
        for (const SniPixmap& p : pixmaps)
            QCOMPARE(p.argb.size(), qsizetype(p.width) * p.height * 4);
        SniToolTip tip;
        property(service, "/StatusNotifierItem", item, "ToolTip").value<QDBusArgument>() >> tip;
        QCOMPARE(tip.title, "Quorvel Wallpaper Manipulator");
    }
    // The bar restarts: its new watcher knows nothing, the item registers
    // again under the same name.
    QTRY_VERIFY_WITH_TIMEOUT(
        !client().interface()->isServiceRegistered("org.kde.StatusNotifierWatcher"), 10000);
    WatcherProcess again(m_address);
    // The whole list is compared: exactly one entry, with the old name. A second registration or a
    // new name would both fail.
    QTRY_COMPARE_WITH_TIMEOUT(registered(), QStringList{service}, 10000);
    QVERIFY(rig.form->TaskIcon.Active());

    // The window closes: the item's name goes, which tells the watcher.
    rig.form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!client().interface()->isServiceRegistered(service), 10000);
}

void TestTrayBus::hostClicks()
{
    WatcherProcess bar(m_address);
    TrayRig rig(shellBus());
    // With the watcher already there, the icon is active when FormCreate returns, and no waiting
    // is needed.
    QVERIFY(rig.form->TaskIcon.Active());
    const QString service = rig.shell.itemService(0);
    // The start phase hides the window, so its appearance after Activate can only come from the
    // click.
    rig.ticks(5);
    QVERIFY(!rig.form->isVisible());

    // Left button: the window.
    QCOMPARE(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {5, 7})
                 .type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->isVisible(), 10000);
    // This hides the window again, so that the menu checks below begin with nothing on screen.
    rig.form->Button3Click();
    QVERIFY(!rig.form->isVisible());

    // SecondaryActivate is the right button: the menu, where the host said.
    // (On Wayland the window instead, which the sway test shows.)
    for (const char* method : {"SecondaryActivate", "ContextMenu"}) {
        QCOMPARE(
            call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, {40, 30})
                .type(),
            QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->TaskMenu->isVisible(), 10000);
        // Hiding the menu lets the second method prove itself; left open, the menu would pass the
        // check without it.
        rig.form->TaskMenu->hide();
    }
    // Scroll does nothing.
    QCOMPARE(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                  {1, QString("vertical")})
                 .type(),
             QDBusMessage::ReplyMessage);
    // Nothing is expected, so there is nothing to wait for: the pause gives a wrong reaction time
    // to show before the checks.
    QTest::qWait(100);
    QVERIFY(!rig.form->TaskMenu->isVisible());
    QVERIFY(!rig.form->isVisible());
}

namespace {

struct ItemView
{
    QString label; // "-" for a separator
    bool enabled = false;
    int check = -1; // -1: not checkable
};

QList<ItemView> ViewOf(const DBusMenuLayoutItem& root)
{
    QList<ItemView> items;
    // Only the first level is read; the menu is flat.
    for (const DBusMenuLayoutItem& child : root.children) {
        const QVariantMap& p = child.properties;
        if (p.value("type").toString() == "separator") {
            items.append({"-", false, -1});
            continue;
        }
        // A property that was not sent reads as false here, so the menu has to state "enabled"
        // itself for its usable items.
        ItemView view{p.value("label").toString(), p.value("enabled").toBool(), -1};
        // The check state is taken only from items that say they are checkable. The others keep
        // -1, which is different from unchecked, 0.
        if (p.value("toggle-type").toString() == "checkmark")
            view.check = p.value("toggle-state").toInt();
        items.append(view);
    }
    return items;
}

} // namespace

void TestTrayBus::menuOverDBusMenu()
{
    WatcherProcess bar(m_address);
    TrayRig rig(shellBus());
    const QString service = rig.shell.itemService(0);
    QVERIFY(!service.isEmpty());
    // The commands are compared after the start phase, when the changer has switched its controls
    // on.
    rig.ticks(5);

    QCOMPARE(property(service, "/MenuBar", "com.canonical.dbusmenu", "Version").toUInt(), 3u);
    uint revision = 0;
    DBusMenuLayoutItem root = layout(service, &revision);
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value("children-display").toString(), "submenu");
    // The order counts as much as the texts, separators included, because the item identifiers
    // below are worked out from the position in this list. The underscore marks the access key.
    const QStringList labels = {"_Open Quorvel",
                                "_Change Now!",
                                "_Settings",
                                "_Frequently Asked Questions",
                                "S_tart screen saver",
                                "Ope_n wallpapers folder",
                                "-",
                                "_Wallpaper of the Week",
                                "Wallpaper _Archive",
                                "-",
                                "_Disable Quorvel",
                                "Disable Quorvel and _Exit",
                                "_Uninstall",
                                "-",
                                "E_xit"};
    QList<ItemView> items = ViewOf(root);
    QStringList seen;
    for (const ItemView& item : items)
        seen << item.label;
    QCOMPARE(seen, labels);
    for (const ItemView& item : items) {
        if (item.label != "-")
            QVERIFY2(item.enabled, qPrintable(item.label));
        QCOMPARE(item.check, item.label == "_Disable Quorvel" ? 0 : -1);
    }

    // A click on "Disable Quorvel" from the host: checked, the three
    // commands that need the changer disabled, and the host told to read
    // the menu again.
    QSignalSpy updated(this, SIGNAL(layoutUpdated(uint, int)));
    QVERIFY(client().connect(service, "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated", this,
                             SIGNAL(layoutUpdated(uint, int))));
    // Identifiers count from 1 in menu order, separators included, as 0 is the root. "_Disable
    // Quorvel" is at index 10 and so has the identifier 11.
    const int disableId = int(labels.indexOf("_Disable Quorvel")) + 1;
    // Besides the item and the kind of event, the call carries a variant with data and a time. The
    // time must be unsigned to fit the method's signature, hence 0u.
    QCOMPARE(call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  {disableId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
                 .type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->DisableQuorvel->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!updated.isEmpty(), 10000);
    uint after = 0;
    items = ViewOf(layout(service, &after));
    // A higher revision tells a host that the layout it holds is out of date.
    QVERIFY(after > revision);
    for (const ItemView& item : items) {
        const bool off = item.label == "_Change Now!" || item.label == "_Settings" ||
                         item.label == "S_tart screen saver";
        if (item.label != "-")
            QCOMPARE(item.enabled, !off);
        if (item.label == "_Disable Quorvel")
            QCOMPARE(item.check, 1);
    }
    // A disabled item's click does nothing.
    const int changeId = int(labels.indexOf("_Change Now!")) + 1;
    call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
         {changeId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTest::qWait(200);
    // No picture has been shown: neither the start phase nor the click on the disabled item made a
    // change.
    QVERIFY(rig.box.shownList().isEmpty());

    // The group calls hosts use.
    const QDBusMessage group =
        call(service, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
             {QVariant::fromValue(QList<int>{disableId, 999}), QStringList{"toggle-state"}});
    QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
    DBusMenuItemList groupItems;
    group.arguments().first().value<QDBusArgument>() >> groupItems;
    QCOMPARE(groupItems.size(), 1);
    QCOMPARE(groupItems[0].id, disableId);
    QCOMPARE(groupItems[0].properties.keys(), QStringList{"toggle-state"});
    QCOMPARE(groupItems[0].properties.value("toggle-state").toInt(), 1);

    // While the settings dialog runs (the window disabled), nothing can be
    // chosen.
    rig.form->SetWindowEnabled(false);
    for (const ItemView& item : ViewOf(layout(service)))
        QVERIFY2(!item.enabled, qPrintable(item.label));
    call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
         {disableId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTest::qWait(200);
    // An accepted click would have toggled the item off, so a check mark that is still set shows
    // that the event was ignored.
    QVERIFY(rig.form->DisableQuorvel->isChecked());
}

int main(int argc, char** argv)
{
    // This comes before QApplication is made, because the watcher builds its own QCoreApplication
    // and a process may have only one.
    if (argc > 1 && QByteArray(argv[1]) == "--watcher") {
        // Ended by the test's SIGTERM.
        std::signal(SIGTERM, [](int) { std::_Exit(0); });
        return RunWatcher(argc, argv);
    }
    // The form and its menu are real widgets, so this program needs a full QApplication, unlike
    // the two tests with a guiless main.
    QApplication app(argc, argv);
    TestTrayBus test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_traybus.moc"
