// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/atomicfile.h"
#include "common/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quorvel;

namespace {

// Checks AtomicFile on real files in temporary folders: what can be read at the target before and
// after commit(), which permission bits the result gets, and what stays behind when the object is
// destroyed without a commit. The helpers read a file, list a folder and fetch a mode, and the
// tests compare these with the state before the write. An absent file reads as "<missing>", so it
// never passes for an empty one. The last test covers the naming functions by which a leftover
// temporary is matched to its target.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden entries are included because the temporaries start with a dot and would otherwise go
// unnoticed. Sorting by name lets two listings be compared directly.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Keeps the permission and special bits and drops the file type. A failed stat gives -1, which
// equals no real mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the process umask for one test and puts the old one back.
class UmaskScope
{
public:
    // umask() sets the new mask and returns the previous one in a single call. The mask belongs to
    // the whole process, so it affects every file created while this object lives.
    explicit UmaskScope(int mask) : m_saved(::umask(mode_t(mask))) {}
    ~UmaskScope() { ::umask(m_saved); }
    // A copy would put the saved mask back a second time, at a moment of its own.
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_saved;
};

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void commitReplaces_data();
    void commitReplaces();
    void uncommittedLeavesTheOldFile_data();
    void uncommittedLeavesTheOldFile();
    void temporaryNames_data();
    void temporaryNames();
};

void TestAtomicFile::commitReplaces_data()
{
    QTest::addColumn<int>("oldMode");     // -1: no file before
    QTest::addColumn<int>("permissions"); // -1: kept from the replaced file
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expected");
    QTest::newRow("new file") << -1 << -1 << 022 << 0644;
    QTest::newRow("replaced file's mode kept") << 0640 << -1 << 022 << 0640;
    // If the mask were applied, 0664 under 077 would come out as 0600; the expected 0664 shows
    // that the old mode is set outright. The last row does the same for a mode given by the
    // caller, where 0644 would also shrink to 0600.
    QTest::newRow("kept past the umask") << 0664 << -1 << 077 << 0664;
    QTest::newRow("fixed private mode") << 0644 << 0600 << 022 << 0600;
    QTest::newRow("fixed mode past the umask") << -1 << 0644 << 077 << 0644;
}

// Filled out of order; the target changes only at commit().
void TestAtomicFile::commitReplaces()
{
    QFETCH(int, oldMode);
    QFETCH(int, permissions);
    QFETCH(int, umask);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("QUORVEL.BMP"));
    // For a target that does not exist yet this is what contents() returns, so one comparison
    // before commit() covers both cases.
    const QByteArray old = oldMode < 0 ? QByteArray("<missing>") : QByteArray("old");
    if (oldMode >= 0) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        // chmod() is not subject to the umask, so the old file gets exactly the mode of the row.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)), 0);
    }
    // Set only after the old file is in place, so that it bears on nothing but the files
    // AtomicFile creates.
    const UmaskScope mask(umask);
    {
        AtomicFile file = permissions < 0 ? AtomicFile(target) : AtomicFile(target, permissions);
        // Ten bytes are reserved, then "end" goes to offsets 7 to 9 and "ab" to 0 and 1. Offsets 2
        // to 6 are never written and must read as zeros.
        file.resize(10);
        file.writeAt("end", 3, 7);
        file.writeAt("ab", 2, 0);
        QCOMPARE(contents(target), old);
        file.commit();
    }
    // The length is passed explicitly, because a plain C string would end at the first zero byte.
    QCOMPARE(contents(target), QByteArray("ab\0\0\0\0\0end", 10));
    QCOMPARE(modeOf(target), expected);
    // The target is the only entry left, so the commit leaves no temporary behind.
    QCOMPARE(entriesOf(dir.path()), QStringList{u"QUORVEL.BMP"_qs});
}

void TestAtomicFile::uncommittedLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::newRow("old file") << true;
    QTest::newRow("no file before") << false;
}

// An abandoned write (an error thrown half-way) removes its temporary, which
// is named after the target so that a crashed writer's one can be recognised.
void TestAtomicFile::uncommittedLeavesTheOldFile()
{
    QFETCH(bool, oldExists);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("QUORVEL.REG"));
    if (oldExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const QStringList before = entriesOf(dir.path());
    try {
        // Declared inside the try block, so the throw destroys it without a commit before the
        // folder is listed again.
        AtomicFile file(target);
        QVERIFY(file.tryWrite("new data", 8));
        QVERIFY(file.descriptor() >= 0);
        const QStringList during = entriesOf(dir.path());
        // The new data lives in exactly one extra entry, next to the target in the same folder.
        QCOMPARE(during.size(), before.size() + 1);
        // Hidden, so that file managers and picture lists pass it by.
        static const QRegularExpression tempName(
            QStringLiteral("^\\.QUORVEL\\.REG\\.tmp-[0-9a-f]{8}$"));
        QVERIFY2(!during.filter(tempName).isEmpty(), qPrintable(during.join(u' ')));
        throw EFileError(QStringLiteral("given up"));
    } catch (const EFileError&) {
    }
    QCOMPARE(entriesOf(dir.path()), before);
    QCOMPARE(contents(target), oldExists ? QByteArray("old") : QByteArray("<missing>"));
}

void TestAtomicFile::temporaryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target"); // of which it is a temporary; "" when none
    QTest::newRow("hidden form") << ".NEXTPIC.BMP.tmp-0badf00d"
                                 << "NEXTPIC.BMP";
    QTest::newRow("older form") << "NEXTPIC.BMP.tmp-0badf00d"
                                << "NEXTPIC.BMP";
    QTest::newRow("dotted target") << ".a.b.jpg.tmp-12345678"
                                   << "a.b.jpg";
    // A temporary's suffix has exactly eight lower-case hex digits, and a target name must remain
    // in front of it. The rows from here on each break one of these rules, apart from the plain
    // picture, which has no suffix at all.
    QTest::newRow("seven digits") << ".NEXTPIC.BMP.tmp-0badf00"
                                  << "";
    QTest::newRow("upper-case digits") << "NEXTPIC.BMP.tmp-0BADF00D"
                                       << "";
    QTest::newRow("no target") << ".tmp-0badf00d"
                               << "";
    QTest::newRow("hidden, no target") << "..tmp-0badf00d"
                                       << "";
    QTest::newRow("a picture") << "beach.jpg"
                               << "";
}

void TestAtomicFile::temporaryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QCOMPARE(IsTemporaryName(name), !target.isEmpty());
    if (!target.isEmpty()) {
        QVERIFY(IsTemporaryNameOf(name, target));
        // A temporary belongs to one target only, so cleaning up after one file cannot pick up
        // another's.
        QVERIFY(!IsTemporaryNameOf(name, QStringLiteral("QUORVEL.QSL")));
    }
    // What the writer makes is always recognised, and hidden.
    const QString made = TemporaryNameFor(QStringLiteral("/pics/NEXTPIC.BMP"), 0xf00du);
    // The number is padded to eight digits, 0xf00d becoming 0000f00d, and the dot goes before the
    // file name and not before the folder.
    QCOMPARE(made, QStringLiteral("/pics/.NEXTPIC.BMP.tmp-0000f00d"));
    QVERIFY(IsTemporaryNameOf(QFileInfo(made).fileName(), QStringLiteral("NEXTPIC.BMP")));
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
