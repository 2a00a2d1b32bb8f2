// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/errors.h"
#include "common/files.h"
#include "common/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/stat.h>

#include "asuser.h"

using namespace quorvel;

Q_DECLARE_METATYPE(std::optional<qint32>)

namespace {

const QString kKey = QString::fromLatin1(kSettingsKey);
// The section header that stands for kKey in the file. The root key belongs to the file format and
// is not part of the names given to OpenKey.
const QByteArray kSection = "[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]";

// Writes the bytes directly, past the store's own code, to put a file in any state. The file is
// closed on return, so a later OpenKey reads all of it.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// A file that can't be opened gives the same empty result as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a reader makes of a value: its text, or that reading it failed.
std::optional<QString> readString(TRegistry& reg, const QString& name)
{
    try {
        return reg.ReadString(name);
    } catch (const ERegistry&) {
        return std::nullopt;
    }
}

// A missing value also ends here as nullopt, because ReadInteger throws for it, while ReadString
// answers with empty text.
std::optional<qint32> readInteger(TRegistry& reg, const QString& name)
{
    try {
        return reg.ReadInteger(name);
    } catch (const ERegistry&) {
        return std::nullopt;
    }
}

// Whether every line of `before` is still in `after`, in the same order.
bool keepsAllLines(const QByteArray& before, const QByteArray& after)
{
    const QList<QByteArray> old = before.split('\n');
    const QList<QByteArray> now = after.split('\n');
    // Walks both lists once, taking the earliest match for each old line. With old lines a, b the
    // new lines a, x, b pass and b, a fail.
    qsizetype j = 0;
    for (const QByteArray& line : old) {
        while (j < now.size() && now[j] != line)
            ++j;
        if (j == now.size())
            return false;
        // Steps past the matched line, so that two equal old lines need two copies in the new
        // file.
        ++j;
    }
    return true;
}

QStringList configEntries()
{
    // Hidden entries are included because a writer's temporary file can start with a dot; without
    // the flag, a leftover would go unnoticed.
    return QDir(ConfigDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Tests the settings store, a text file in the REGEDIT4 format, and the ini file beside it. Most
// tests put exact bytes in the file, act through TRegistry, then compare the bytes or read again
// through a new OpenKey. Others run the REGISTRY_WRITER program to have real processes compete for
// the file or die while writing.
class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readRules_data();
    void readRules();
    void keys();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void writeChangesOnlyItsOwnLine();
    void corruptFilesNeverCrashReaders_data();
    void corruptFilesNeverCrashReaders();
    void otherWritersAreSeenAtOpen();
    void concurrentProcessesLoseNoValue();
    void leftoverTemporaryFileIsHarmless();
    void killedWriterLeavesAWholeFile();
    void storedNamesAndLineEndsKept_data();
    void storedNamesAndLineEndsKept();
    void storeThatCannotBeRead_data();
    void storeThatCannotBeRead();
    void iniFile();

private:
    std::optional<QTemporaryDir> m_dir;
};

// Each test and each row starts with a new, empty folder; emplace() removes the one before. The
// variable names a "cfg" folder inside it that is not made here.
void TestRegistry::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/cfg")));
}

void TestRegistry::readRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<qint32>>("integer");
    // An empty optional stands for a read that throws. This differs from a missing value, whose
    // text is an empty string.
    const std::optional<QString> fails;
    const std::optional<qint32> noInteger;
    QTest::newRow("text") << QByteArray("\"Value\"=\"Yes\"") << std::optional<QString>("Yes")
                          << noInteger;
    QTest::newRow("empty text") << QByteArray("\"Value\"=\"\"") << std::optional<QString>("")
                                << noInteger;
    QTest::newRow("dword") << QByteArray("\"Value\"=dword:0000003c") << fails
                           << std::optional<qint32>(60);
    // A dword is read as a signed 32-bit number in two's complement, so FFFFFFFF becomes -1.
    QTest::newRow("dword -1") << QByteArray("\"Value\"=dword:FFFFFFFF") << fails
                              << std::optional<qint32>(-1);
    QTest::newRow("short dword") << QByteArray("\"Value\"=dword:1") << fails
                                 << std::optional<qint32>(1);
    QTest::newRow("binary") << QByteArray("\"Value\"=hex:01,02,03") << fails << noInteger;
    QTest::newRow("expandable text") << QByteArray("\"Value\"=hex(2):41,00") << fails << noInteger;
    // Nine digits don't fit into 32 bits. The value is refused as a whole, not cut to its first or
    // last eight digits.
    QTest::newRow("dword too long")
        << QByteArray("\"Value\"=dword:123456789") << fails << noInteger;
    QTest::newRow("dword not hex") << QByteArray("\"Value\"=dword:12x4") << fails << noInteger;
    QTest::newRow("dword empty") << QByteArray("\"Value\"=dword:") << fails << noInteger;
    QTest::newRow("truncated text") << QByteArray("\"Value\"=\"C:\\\\Pic") << fails << noInteger;
    QTest::newRow("text with trailing junk")
        << QByteArray("\"Value\"=\"a\" b") << fails << noInteger;
    // Types are not converted: the text "60" can't be read as an integer, nor can a dword be read
    // as text.
    QTest::newRow("number as text")
        << QByteArray("\"Value\"=\"60\"") << std::optional<QString>("60") << noInteger;
    // In the file a backslash and a quote each have a backslash in front, so a\\b\"c in the file
    // is a\b"c in memory.
    QTest::newRow("escapes") << QByteArray("\"Value\"=\"a\\\\b\\\"c\"")
                             << std::optional<QString>("a\\b\"c") << noInteger;
    QTest::newRow("name case and spaces")
        << QByteArray("  \"vALUE\" = \"x\"  \r") << std::optional<QString>("x") << noInteger;
    QTest::newRow("missing") << QByteArray("\"Other\"=\"x\"") << std::optional<QString>("")
                             << noInteger;
    // The last line counts even if it has another type: the earlier text "a" is gone and reading
    // text fails on the dword.
    QTest::newRow("last duplicate wins")
        << QByteArray("\"Value\"=\"a\"\n\"Value\"=dword:2") << fails << std::optional<qint32>(2);
    // Bytes that are no UTF-8 are kept (as a file name's are), not replaced.
    QTest::newRow("invalid UTF-8")
        << QByteArray("\"Value\"=\"a\xff\xfe\"")
        << std::optional<QString>(QStringLiteral("a") + QChar(0xDCFF) + QChar(0xDCFE)) << noInteger;
}

void TestRegistry::readRules()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<qint32>, integer);
    writeFile(RegistryFilePath(), "REGEDIT4\n\n" + kSection + "\n" + line + "\n");
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(readString(reg, QStringLiteral("Value")), text);
    QCOMPARE(readInteger(reg, QStringLiteral("Value")), integer);
    // The same value is invisible from another key.
    QVERIFY(reg.OpenKey(QStringLiteral("Software\\Dravenik"), false));
    QCOMPARE(readString(reg, QStringLiteral("Value")), std::optional<QString>(""));
    QCOMPARE(readInteger(reg, QStringLiteral("Value")), std::nullopt);
}

void TestRegistry::keys()
{
    TRegistry reg;
    // Opening without the create flag must not leave a file behind.
    QVERIFY(!reg.OpenKey(kKey, false));
    QVERIFY(!QFile::exists(RegistryFilePath()));
    // With no key open, reads fall back to empty text but writes throw, so a setting can't get
    // lost silently.
    QCOMPARE(readString(reg, QStringLiteral("Interval")), std::optional<QString>(""));
    QVERIFY_THROWS_EXCEPTION(ERegistry, reg.WriteString(QStringLiteral("Interval"), "1"));

    QVERIFY(reg.OpenKey(kKey, true));
    // The header is written by OpenKey itself, before there is any value.
    QCOMPARE(readFile(RegistryFilePath()), "REGEDIT4\n\n" + kSection + "\n");
    reg.CloseKey();
    QVERIFY_THROWS_EXCEPTION(ERegistry, reg.WriteInteger(QStringLiteral("Interval"), 1));

    // Leading '\' and letter case do not matter; parents exist implicitly.
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\dravenik\\quorvel"), false));
    QVERIFY(reg.KeyExists(QStringLiteral("Software")));
    QVERIFY(reg.KeyExists(QStringLiteral("\\Software\\Dravenik")));
    // Only whole parts of a path count as a parent; "Soft" is merely the beginning of "Software".
    QVERIFY(!reg.KeyExists(QStringLiteral("Soft")));
    QVERIFY(!reg.KeyExists(QStringLiteral("Software\\Dravenik\\Quorvel\\Sub")));
    QVERIFY(reg.OpenKey(QString::fromLatin1(kRunKey), true));
    reg.WriteString(QString::fromLatin1(kRunValueName), QStringLiteral("/usr/bin/quorvel"));
    // The path is spelled out here instead of using the constant, so a change to kRunKey makes
    // this fail.
    QVERIFY(
        reg.OpenKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("quorvelwm&ss")), QStringLiteral("/usr/bin/quorvel"));
    QVERIFY(reg.ValueExists(QStringLiteral("QUORVELWM&SS")));
    QVERIFY(!reg.ValueExists(QStringLiteral("Interval")));
    // A name that cannot be a section header is refused, not written.
    QVERIFY(!reg.OpenKey(QStringLiteral("Bad]Key"), true));
    QVERIFY(!readFile(RegistryFilePath()).contains("Bad"));
}

void TestRegistry::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("path") << "/home/user/Pictures/Wallpapers";
    QTest::newRow("backslashes and quotes") << "C:\\\"x\"\\";
    // Contains a real line feed, a CR LF and, at the end, a backslash followed by the letter n.
    // The escaping must keep the last one apart from a real line break.
    QTest::newRow("line breaks") << "one\ntwo\r\nthree\\n";
    QTest::newRow("unicode") << u"Čaj šum žar ȁ Ê 😀"_qs;
    // Written without escaping, this text would start a section of its own in the file. The test
    // looks for the key "Evil" afterwards.
    QTest::newRow("looks like a section") << "]\n[HKEY_CURRENT_USER\\Evil]\n\"X\"=\"y\"";
    QTest::newRow("password hash") << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0";
    // A picture name from an old archive, handed over to the changer.
    QTest::newRow("file name bytes") << DecodeFileName("\x8akola \xe8"
                                                       "aj.JPG");
}

void TestRegistry::valuesRoundTrip()
{
    QFETCH(QString, text);
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteString(QStringLiteral("AccessPassword"), text);
        reg.WriteInteger(QStringLiteral("StretchWallpaperPosition"), -1);
        // The smallest 32-bit number has no positive counterpart, which would expose a conversion
        // that goes through the absolute value.
        reg.WriteInteger(QStringLiteral("Min"), INT32_MIN);
        // Own writes are read back at once, without reopening.
        QCOMPARE(reg.ReadString(QStringLiteral("AccessPassword")), text);
    }
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadString(QStringLiteral("AccessPassword")), text);
    QCOMPARE(reg.ReadInteger(QStringLiteral("StretchWallpaperPosition")), -1);
    QCOMPARE(reg.ReadInteger(QStringLiteral("Min")), INT32_MIN);
    QVERIFY(!reg.KeyExists(QStringLiteral("Evil")));
    // Negative numbers are stored as eight lower-case digits of their two's complement.
    QVERIFY(readFile(RegistryFilePath()).contains("\"StretchWallpaperPosition\"=dword:ffffffff"));
}

// Compares the whole file byte by byte after three writes. Comments, unreadable lines, continued
// hex data and the section of the same name under the other root key must come through unchanged.
void TestRegistry::writeChangesOnlyItsOwnLine()
{
    const QByteArray before = "REGEDIT4\r\n"
                              "; kept comment\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Dravenik\\Quorvel]\n"
                              "\"Interval\"=dword:00000001\n"
                              "\n" +
                              kSection +
                              "\r\n"
                              "\"interval\"=dword:0000000a\r\n"
                              "\"Blob\"=hex:01,02,\\\n"
                              "  03,04\n"
                              "@=\"default\"\n"
                              "garbage \x01\x02\xff line\n"
                              "\"Dup\"=\"first\"\n"
                              "\"Dup\"=\"second\"\n"
                              "\n"
                              "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                              "\"WallPaper\"=\"\"\n";
    writeFile(RegistryFilePath(), before);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    // The key is open and the value exists, but binary data is not an integer.
    QVERIFY_THROWS_EXCEPTION(ERegistry, reg.ReadInteger(QStringLiteral("Blob")));
    // The stored line keeps its spelling "interval" and its CR LF; only 0000000a (10) turns into
    // 0000003c (60).
    reg.WriteInteger(QStringLiteral("Interval"), 60);
    // Both old lines give way to a single one. If just the first were changed, the second would
    // still win when read.
    reg.WriteString(QStringLiteral("Dup"), QStringLiteral("third"));
    // A new value goes after the last line of its section, before the blank line. It ends in CR LF
    // because the first line of the file does.
    reg.WriteString(QStringLiteral("ExitOnChange"), QStringLiteral("No"));
    const QByteArray after = "REGEDIT4\r\n"
                             "; kept comment\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Dravenik\\Quorvel]\n"
                             "\"Interval\"=dword:00000001\n"
                             "\n" +
                             kSection +
                             "\r\n"
                             "\"interval\"=dword:0000003c\r\n"
                             "\"Blob\"=hex:01,02,\\\n"
                             "  03,04\n"
                             "@=\"default\"\n"
                             "garbage \x01\x02\xff line\n"
                             "\"Dup\"=\"third\"\n"
                             "\"ExitOnChange\"=\"No\"\r\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                             "\"WallPaper\"=\"\"\n";
    QCOMPARE(readFile(RegistryFilePath()), after);
    // Exactly the store and its lock may remain: a third entry would be a temporary file that was
    // not cleaned up.
    QCOMPARE(configEntries(), (QStringList{u"registry.reg"_qs, u"registry.reg.lock"_qs}));
}

void TestRegistry::corruptFilesNeverCrashReaders_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray random(256 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator gen(4242);
    for (char& c : random)
        c = char(gen.bounded(256));
    QTest::newRow("random bytes") << random;
    QTest::newRow("random after a good start") << "REGEDIT4\n" + kSection + "\n" + random;
    // The length is given because the data holds NUL bytes; without it the array would end at the
    // first one.
    QTest::newRow("NUL bytes") << QByteArray("REGEDIT4\n\0\0[HKEY\0_CURRENT]\n\"A\0\"=\"\0\"", 30);
    // An 8 MiB value whose closing quote never comes.
    QTest::newRow("huge line") << "REGEDIT4\n" + kSection + "\n\"Big\"=\"" +
                                      QByteArray(8 * 1024 * 1024, 'x');
    QTest::newRow("truncated value") << "REGEDIT4\n" + kSection + "\n\"Interval\"=dwo";
    QTest::newRow("truncated header") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\Softw");
    QTest::newRow("brackets only") << QByteArray("[\n]\n[]\n\"\n\"=\n=\n\\\n");
    // The last backslash announces a further line, but the file ends there.
    QTest::newRow("endless continuation") << "REGEDIT4\n" + kSection + "\n\"B\"=hex:\\\n\\\n\\";
    QTest::newRow("empty") << QByteArray();
}

void TestRegistry::corruptFilesNeverCrashReaders()
{
    QFETCH(QByteArray, data);
    writeFile(RegistryFilePath(), data);
    TRegistry reg;
    // The result is ignored on purpose, as some rows have a readable section and others don't. The
    // reads below must return or throw ERegistry in either case; any other exception gets through
    // the helpers and fails the test.
    reg.OpenKey(kKey, false);
    for (const char* name : {"Interval", "Big", "A", "B", ""}) {
        readString(reg, QString::fromLatin1(name));
        readInteger(reg, QString::fromLatin1(name));
        reg.ValueExists(QString::fromLatin1(name));
    }
    // A write keeps every byte it did not understand and reads back.
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteInteger(QStringLiteral("Interval"), 5);
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("Interval")), 5);
    const QByteArray after = readFile(RegistryFilePath());
    // Rows that already have an "Interval" line are left out, because the write replaces that line
    // and it can't be found again.
    if (!data.contains("\"Interval\""))
        QVERIFY(keepsAllLines(data, after));
}

void TestRegistry::otherWritersAreSeenAtOpen()
{
    // Two objects in one process stand for two programs. Each holds what it read at its last
    // OpenKey or write, so the reader opens the key again to see a change.
    TRegistry reader, writer;
    QVERIFY(writer.OpenKey(kKey, true));
    writer.WriteString(QStringLiteral("ChangeTo"), QStringLiteral("A.JPG"));
    QVERIFY(reader.OpenKey(kKey, false));
    QCOMPARE(reader.ReadString(QStringLiteral("ChangeTo")), QStringLiteral("A.JPG"));
    writer.WriteString(QStringLiteral("ChangeTo"), QString());
    QVERIFY(reader.OpenKey(kKey, false));
    QCOMPARE(reader.ReadString(QStringLiteral("ChangeTo")), QString());
    // The writer's own view is up to date after each of its writes, and its
    // write re-reads the file, so the reader's value is kept.
    reader.WriteString(QStringLiteral("SetAsNext"), QStringLiteral("B.JPG"));
    writer.WriteString(QStringLiteral("ForceReload"), QStringLiteral("Yes"));
    QCOMPARE(writer.ReadString(QStringLiteral("SetAsNext")), QStringLiteral("B.JPG"));
}

void TestRegistry::concurrentProcessesLoseNoValue()
{
    const int count = 150;
    QProcess first, second;
    first.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("A"), QString::number(count)});
    // Both processes start before either is waited for, so that their writes overlap. Different
    // prefixes keep their names apart, and each has to keep what the other wrote in between.
    second.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("B"), QString::number(count)});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    // All 300 values are read back one by one, since a lost update can hit any of them, not just
    // the last.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(readInteger(reg, QStringLiteral("A%1").arg(i)), std::optional<qint32>(i));
        QCOMPARE(readInteger(reg, QStringLiteral("B%1").arg(i)), std::optional<qint32>(i));
    }
    QCOMPARE(reg.ReadString(QStringLiteral("ALast")), QString::number(count - 1));
    QCOMPARE(reg.ReadString(QStringLiteral("BLast")), QString::number(count - 1));
}

void TestRegistry::leftoverTemporaryFileIsHarmless()
{
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteString(QStringLiteral("WallpaperFolder"), QStringLiteral("/pics"));
    const QByteArray good = readFile(RegistryFilePath());
    // What a writer that died before its rename leaves behind.
    // Both the hidden form and the one older versions left.
    const QString temp = RegistryFilePath() + QStringLiteral(".tmp-0badf00d");
    // The half-written value "/half" differs from the good "/pics", so taking either temporary
    // file for the store would show in the read below.
    writeFile(temp, "REGEDIT4\n" + kSection + "\n\"WallpaperFolder\"=\"/half");
    const QString hidden = ConfigDir() + QStringLiteral("/.registry.reg.tmp-0badf00d");
    writeFile(hidden, "REGEDIT4\n" + kSection + "\n\"WallpaperFolder\"=\"/half");
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadString(QStringLiteral("WallpaperFolder")), QStringLiteral("/pics"));
    // Opening and reading must leave the store as it is. The temporaries are removed by the next
    // write.
    QCOMPARE(readFile(RegistryFilePath()), good);
    reg.WriteInteger(QStringLiteral("Interval"), 60);
    QVERIFY(!QFile::exists(temp));
    QVERIFY(!QFile::exists(hidden));
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadString(QStringLiteral("WallpaperFolder")), QStringLiteral("/pics"));
    QCOMPARE(reg.ReadInteger(QStringLiteral("Interval")), 60);
}

void TestRegistry::killedWriterLeavesAWholeFile()
{
    QRandomGenerator gen(77);
    int confirmed = -1;
    // All rounds work on the same store, as the folder is renewed only between tests. The round
    // number in the prefix keeps their values apart.
    for (int round = 0; round < 6; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(REGISTRY_WRITER),
                     {QStringLiteral("K%1_").arg(round), QStringLiteral("100000")});
        // Until the process has started its id is 0, and kill() with 0 would signal the test's own
        // process group.
        QVERIFY(writer.waitForStarted());
        // A wait of 50 to 299 ms lets the kill hit the writer at different points; the count of
        // 100000 keeps it busy long enough.
        QTest::qWait(int(gen.bounded(50, 300)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        // The last line of output that isn't empty gives the highest confirmed number. If the kill
        // cut that line, 123 might arrive as 12, which only lowers the bound and never claims too
        // much.
        confirmed = -1;
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                confirmed = line.toInt();
        }
        // Every write that returned is in the file, whole.
        TRegistry reg;
        // When nothing was confirmed the key need not exist yet; once a write has been confirmed
        // it must open.
        QVERIFY(reg.OpenKey(kKey, false) || confirmed < 0);
        for (int i = 0; i <= confirmed; ++i)
            QCOMPARE(readInteger(reg, QStringLiteral("K%1_%2").arg(round).arg(i)),
                     std::optional<qint32>(i));
        const std::optional<QString> last = readString(reg, QStringLiteral("K%1_Last").arg(round));
        QVERIFY(last.has_value());
        // The value may be missing, which reads as empty text, or ahead of the output, because a
        // write can succeed before it is reported. A smaller number would mean that a confirmed
        // write was lost.
        QVERIFY(last->isEmpty() || last->toInt() >= confirmed);
    }
    // The next write clears whatever temporary file the kills left.
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteInteger(QStringLiteral("Interval"), 1);
    QCOMPARE(configEntries(), (QStringList{u"registry.reg"_qs, u"registry.reg.lock"_qs}));
}

void TestRegistry::storedNamesAndLineEndsKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray crlf = "REGEDIT4\r\n\r\n" + kSection + "\r\n\"INTERVAL\"=dword:00000001\r\n";
    QTest::newRow("CR LF file") << crlf
                                << "REGEDIT4\r\n\r\n" + kSection +
                                       "\r\n\"INTERVAL\"=dword:0000003c\r\n"
                                       "\"WallpaperFolder\"=\"/p\"\r\n\r\n"
                                       "[HKEY_CURRENT_USER\\Control Panel\\desktop]\r\n"
                                       "\"WallPaper\"=\"w\"\r\n";
    const QByteArray lf = "REGEDIT4\n\n" + kSection + "\n\"interval\"=dword:00000001\n";
    QTest::newRow("LF file") << lf
                             << "REGEDIT4\n\n" + kSection +
                                    "\n\"interval\"=dword:0000003c\n"
                                    "\"WallpaperFolder\"=\"/p\"\n\n"
                                    "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                                    "\"WallPaper\"=\"w\"\n";
    // A lone CR counts as a line end too, so the whole file is not taken for one long line.
    const QByteArray cr = "REGEDIT4\r\r" + kSection + "\r\"Interval\"=dword:00000001\r";
    QTest::newRow("CR file") << cr
                             << "REGEDIT4\r\r" + kSection +
                                    "\r\"Interval\"=dword:0000003c\r"
                                    "\"WallpaperFolder\"=\"/p\"\r\r"
                                    "[HKEY_CURRENT_USER\\Control Panel\\desktop]\r"
                                    "\"WallPaper\"=\"w\"\r";
    // Each line keeps its own end; new lines take the first line's.
    const QByteArray mixed = "REGEDIT4\n" + kSection + "\r\"Interval\"=dword:00000001\r\n";
    QTest::newRow("mixed line ends") << mixed
                                     << "REGEDIT4\n" + kSection +
                                            "\r\"Interval\"=dword:0000003c\r\n"
                                            "\"WallpaperFolder\"=\"/p\"\n\n"
                                            "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                                            "\"WallPaper\"=\"w\"\n";
}

// A writer's spelling of a name never renames the stored value, and a CR LF
// (or CR) file stays so throughout.
void TestRegistry::storedNamesAndLineEndsKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile(RegistryFilePath(), before);
    TRegistry reg;
    // Opened without the create flag, yet the writes below succeed: the flag decides about making
    // a missing key, not about write access.
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("Interval")), 1);
    reg.WriteInteger(QStringLiteral("Interval"), 60);
    reg.WriteString(QStringLiteral("WallpaperFolder"), QStringLiteral("/p"));
    QCOMPARE(reg.ReadInteger(QStringLiteral("interval")), 60);
    // A second object adds its section while the first is still open. It starts from the file as
    // it is now, so both earlier writes survive.
    TRegistry desktop;
    QVERIFY(desktop.OpenKey(QString::fromLatin1(kDesktopKey), true));
    desktop.WriteString(QStringLiteral("WallPaper"), QStringLiteral("w"));
    QCOMPARE(readFile(RegistryFilePath()), after);
}

void TestRegistry::storeThatCannotBeRead_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("noPermission");
    const QByteArray store = "REGEDIT4\r\n\r\n" + kSection + "\r\n\"Interval\"=dword:00000005\r\n";
    const QString text = QString::fromLatin1(store);
    // Encodes the store by hand, byte by byte, with or without a byte order mark. The letter R
    // (0x52) becomes 52 00 in little-endian order and 00 52 in big-endian order.
    const auto utf16 = [&](bool bigEndian, bool mark) {
        QByteArray out;
        if (mark)
            out += bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xff), high = char(c.unicode() >> 8);
            out += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                             : QByteArray{&low, 1} + QByteArray{&high, 1};
        }
        return out;
    };
    QTest::newRow("UTF-16 LE") << utf16(false, true) << false;
    QTest::newRow("UTF-16 BE") << utf16(true, true) << false;
    // With no mark to go by, the encoding can be noticed only from the bytes, where every second
    // one is NUL for this ASCII text.
    QTest::newRow("UTF-16 LE without a mark") << utf16(false, false) << false;
    // Starts with NUL, so the length of 8 has to be given: the four-byte mark and one letter R.
    QTest::newRow("UTF-32 BE") << QByteArray("\0\0\xfe\xff\0\0\0R", 8) << false;
    // The content is good here, and the file mode alone makes the store unreadable.
    QTest::newRow("mode 000") << store << true;
}

// A store nobody can read is neither taken for an empty one by the writers
// nor touched: the readers get their defaults, every write fails with a
// message naming the file.
void TestRegistry::storeThatCannotBeRead()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, noPermission);
    if (noPermission && ::getuid() == 0) {
        // Root reads any file: a user made for it does.
        testing::CreatedUser user(QStringLiteral("quorvel-nbrstore"));
        if (!user.skipReason().isEmpty())
            QSKIP(qPrintable(user.skipReason()));
        QByteArray output;
        const int code = user.runFunction(QStringLiteral("storeThatCannotBeRead:mode 000"), {},
                                          {QStringLiteral("QUORVEL_CONFIG_DIR")}, &output);
        QVERIFY2(code == 0, output.constData());
        // A skipped row also ends with exit code 0, so the PASS line is needed to prove that the
        // row really ran.
        QVERIFY2(output.contains("PASS   : TestRegistry::storeThatCannotBeRead(mode 000)"),
                 output.constData());
        return;
    }
    const QString path = RegistryFilePath();
    // A writer that opened the key while the file was still good.
    writeFile(path, "REGEDIT4\n" + kSection + "\n");
    // This object has a good copy in memory. It shows that a write reads the file again and
    // doesn't put the old copy over a store that can't be read.
    TRegistry early;
    QVERIFY(early.OpenKey(kKey, false));
    QVERIFY(RegistryReadProblem().isEmpty());

    writeFile(path, data);
    const QByteArray native = QFile::encodeName(path);
    if (noPermission)
        QCOMPARE(::chmod(native.constData(), 0), 0);
    const QString problem = RegistryReadProblem();
    QVERIFY2(problem.contains(path), qPrintable(problem));

    TRegistry reg;
    QVERIFY(!reg.OpenKey(kKey, false));
    // Even with the create flag the key must not open: creating it would mean writing a new store
    // over the unreadable one.
    QVERIFY(!reg.OpenKey(kKey, true));
    QVERIFY(!reg.KeyExists(kKey));
    QCOMPARE(reg.ReadString(QStringLiteral("Interval")), QString());
    QString message;
    try {
        early.WriteInteger(QStringLiteral("Interval"), 60);
    } catch (const ERegistry& e) {
        message = e.message();
    }
    // If the write didn't throw, the message would still be empty and differ from the problem
    // text, which contains the path.
    QCOMPARE(message, problem);

    if (noPermission)
        QCOMPARE(::chmod(native.constData(), 0600), 0);
    QCOMPARE(readFile(path), data);
    QCOMPARE(configEntries(), (QStringList{u"registry.reg"_qs, u"registry.reg.lock"_qs}));
    // With its mode restored the store is good again, so that row expects no problem. In the other
    // rows the encoding is still wrong and the problem stays.
    QVERIFY(RegistryReadProblem().isEmpty() == noPermission);
}

void TestRegistry::iniFile()
{
    const QString path = SystemIniPath();
    QVERIFY(path.startsWith(ConfigDir()));
    TIniFile ini(path);
    // The file does not exist yet, so the default passed in comes back.
    QCOMPARE(ini.ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), "none"),
             QStringLiteral("none"));
    writeFile(path, "; comment\n[Boot]\r\nshell=explorer\r\n  scrnsave.exe = old \r\n"
                    "\n[drivers]\nwave=x\n");
    // Section and key match in any letter case, and the blanks around key and value are not part
    // of them.
    QCOMPARE(ini.ReadString(QStringLiteral("BOOT"), QStringLiteral("SCRNSAVE.EXE"), "none"),
             QStringLiteral("old"));
    // The stored spelling "scrnsave.exe" and the CR LF stay, while the blanks around the key and
    // the equals sign go.
    ini.WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                    QStringLiteral("/opt/quorvel/quorvsrv"));
    ini.WriteString(QStringLiteral("drivers"), QStringLiteral("midi"), QStringLiteral("y"));
    // An unknown section is added at the end after a blank line. The new key "midi" goes to the
    // end of its existing section instead.
    ini.WriteString(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(readFile(path), QByteArray("; comment\n[Boot]\r\nshell=explorer\r\n"
                                        "scrnsave.exe=/opt/quorvel/quorvsrv\r\n"
                                        "\n[drivers]\nwave=x\nmidi=y\n\n[new]\nk=v\n"));
    QCOMPARE(ini.ReadString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), {}),
             QStringLiteral("/opt/quorvel/quorvsrv"));
    const QByteArray kept = readFile(path);
    // Here a line break in a value is refused, whereas the registry file escapes it. The text
    // after the break would otherwise be read as a section of its own.
    QVERIFY_THROWS_EXCEPTION(EFileError,
                             ini.WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                                             QStringLiteral("a\n[evil]")));
    QVERIFY_THROWS_EXCEPTION(
        EFileError, ini.WriteString(QStringLiteral("bo]ot"), QStringLiteral("k"), QString()));
    // Both refusals have to come before anything is written, so the file is still the same byte
    // for byte.
    QCOMPARE(readFile(path), kept);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
