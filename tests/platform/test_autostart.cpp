// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/autostart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace quorvel::linux_platform;

namespace {

// Reads a desktop entry into a map without undoing any escapes, so the tests compare the text
// exactly as it stands in the file. A file that cannot be opened gives an empty map. Groups are
// not told apart, and a repeated key keeps its last value.
QMap<QString, QString> Keys(const QString& path)
{
    QMap<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A wrong header is recorded under a name that is no real key, so a test can check for it in
    // the same map.
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        keys.insert(QStringLiteral("<group>"), lines.value(0));
    for (const QString& line : lines.mid(1)) {
        // Only the first '=' separates: "Exec=/q --x=1" gives the key "Exec" and the value "/q
        // --x=1".
        if (line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// QVERIFY returns from this helper only; the calling test is marked as failed but runs on. The
// file is closed on return, so the text is on disk before the caller reads it.
void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// Checks how one text value is mirrored into quorvel.desktop: a program path writes an enabled
// entry, "*" a hidden one, and an empty value removes it. Each test that writes an entry works in
// its own temporary folder, and what was written is read back both as raw keys and through
// isEnabled().
class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void runValueMirrored();
    void execQuoting_data();
    void execQuoting();
    void refusesWhatIsNoProgramPath_data();
    void refusesWhatIsNoProgramPath();
    void reading_data();
    void reading();
    void folderFromEnvironment();
};

// One continuous sequence: each apply() starts from the file the previous one left, so the steps
// cannot be reordered.
void TestAutostart::runValueMirrored()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/autostart"; // created on demand
    // The fallback program differs from the one applied below, so the Exec line reveals which of
    // the two was used.
    XdgAutostart autostart(folder, "/opt/quorvel/bin/quorvel");
    const QString entry = folder + "/quorvel.desktop";

    autostart.apply("/usr/bin/quorvel");
    auto keys = Keys(entry);
    QCOMPARE(keys.value("Type"), QString("Application"));
    QCOMPARE(keys.value("Name"), QString("Quorvel"));
    QCOMPARE(keys.value("Exec"), QString("/usr/bin/quorvel --autostart"));
    QCOMPARE(keys.value("TryExec"), QString("/usr/bin/quorvel"));
    QCOMPARE(keys.value("Icon"), QString("quorvel"));
    QCOMPARE(keys.value("X-GNOME-Autostart-enabled"), QString("true"));
    QVERIFY(!keys.contains("Hidden"));
    QVERIFY(!keys.contains("<group>"));
    QVERIFY(autostart.isEnabled());

    // "*": the user turned it off; the entry stays, hidden, same program.
    autostart.apply("*");
    keys = Keys(entry);
    QCOMPARE(keys.value("Hidden"), QString("true"));
    QCOMPARE(keys.value("Exec"), QString("/usr/bin/quorvel --autostart"));
    QVERIFY(!autostart.isEnabled());

    // "" (uninstall): no entry.
    autostart.apply("");
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!autostart.isEnabled());

    // "*" with no entry yet names the installed program.
    autostart.apply("*");
    // The entry was removed just before, so there is no program to read back and the constructor's
    // path is used.
    QCOMPARE(Keys(entry).value("Exec"), QString("/opt/quorvel/bin/quorvel --autostart"));
    QVERIFY(!autostart.isEnabled());

    // No temporary files left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"quorvel.desktop"});
}

// The second column is the raw text after "Exec=", before the argument is added.
void TestAutostart::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/quorvel"
                           << "/usr/bin/quorvel";
    QTest::newRow("space") << "/home/a b/quorvel"
                           << "\"/home/a b/quorvel\"";
    // A single % starts a field code in an Exec line, so a literal one is doubled.
    QTest::newRow("percent") << "/opt/100%/quorvel"
                             << "\"/opt/100%%/quorvel\"";
    // Inside quotes: \" \$ \` \\ ; then the string escape doubles each '\'.
    QTest::newRow("dollar and quote") << "/x/$HOME\"q"
                                      << "\"/x/\\\\$HOME\\\\\"q\"";
    // One backslash in the path becomes two by the quoting rule and four by the string escape; the
    // C++ literal doubles them once more to eight.
    QTest::newRow("backslash") << "/x/a\\b"
                               << "\"/x/a\\\\\\\\b\"";
}

void TestAutostart::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(DesktopExecQuote(program), exec);

    // And "*" reads the program back from such an entry.
    QTemporaryDir dir;
    // Were the quoted program not understood, "*" would write this fallback and the last
    // comparison would fail.
    XdgAutostart autostart(dir.path(), "/fallback/quorvel");
    autostart.apply(program);
    autostart.apply("*");
    // The argument stays outside the quotes and appears once, although the entry was written, read
    // and written again.
    QCOMPARE(Keys(dir.path() + "/quorvel.desktop").value("Exec"), exec + " --autostart");
}

void TestAutostart::refusesWhatIsNoProgramPath_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("relative") << "quorvel";
    // Written unchecked, this value would end the Exec line early and put a second key, Hidden,
    // into the entry.
    QTest::newRow("line break adds a key") << "/usr/bin/quorvel\nHidden=false";
    QTest::newRow("carriage return") << "/usr/bin/quorvel\r";
}

// A refused value must change nothing, so a valid entry is written first and compared before and
// after.
void TestAutostart::refusesWhatIsNoProgramPath()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    XdgAutostart autostart(dir.path(), "/usr/bin/quorvel");
    autostart.apply("/usr/bin/quorvel");
    const QMap<QString, QString> before = Keys(dir.path() + "/quorvel.desktop");
    autostart.apply(value);
    QCOMPARE(Keys(dir.path() + "/quorvel.desktop"), before);
}

void TestAutostart::reading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << QByteArray("[Desktop Entry]\nType=Application\nExec=/q\n") << true;
    QTest::newRow("Hidden=true") << QByteArray("[Desktop Entry]\nExec=/q\nHidden=true\n") << false;
    // The value is matched without regard to case.
    QTest::newRow("Hidden=True") << QByteArray("[Desktop Entry]\nExec=/q\nHidden=True\n") << false;
    // Either key alone is enough to switch the entry off; Hidden need not be present.
    QTest::newRow("gnome disabled")
        << QByteArray("[Desktop Entry]\nExec=/q\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("Hidden=false")
        << QByteArray("[Desktop Entry]\nExec=/q\nHidden=false\nX-GNOME-Autostart-enabled=true\n")
        << true;
    // Only keys of the first group count, so reading has to stop or change state at the next group
    // header.
    QTest::newRow("key of another group ignored")
        << QByteArray("[Desktop Entry]\nExec=/q\n[Desktop Action x]\nHidden=true\n") << true;
}

void TestAutostart::reading()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    Write(dir.path() + "/quorvel.desktop", text);
    QCOMPARE(XdgAutostart(dir.path(), "/q").isEnabled(), enabled);
}

// The variable is changed for the whole process, not restored, so a test added after this one
// would inherit the relative value.
void TestAutostart::folderFromEnvironment()
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCOMPARE(AutostartFolder(), dir.path() + "/autostart");
    // A relative value is invalid by the base-directory rules.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(AutostartFolder(), QDir::homePath() + "/.config/autostart");
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
