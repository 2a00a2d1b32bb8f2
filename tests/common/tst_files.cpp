// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/errors.h"
#include "common/files.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// Exercises the file helpers on real temporary folders: listing by mask, finding the spelling on
// disk, copying, renaming, atomic writes, name lists and the file-name codec. Qt Test runs
// initTestCase first, which fills one picture folder that the listing, mask and resolving tests
// only read; tests that write make a QTemporaryDir of their own. A slot ending in _data supplies
// rows, and the slot of the same name fetches them with QFETCH. The default QLocale is shared by
// the whole process, so tests whose expected order depends on it set it before they list.
void touch(const QString& path, const QByteArray& data = {})
{
    QFile file(path);
    // QVERIFY2 returns from this helper only: the failure is recorded, but the calling test goes
    // on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

// A file that cannot be opened gives a marker text instead of no bytes, so that a missing file
// never compares equal to an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden entries are included because temporary and lock files may start with a dot; without that
// flag a leftover would go unnoticed. QDir leaves out FIFOs and dangling links unless QDir::System
// is given.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listingOrderAndDuplicates_data();
    void listingOrderAndDuplicates();
    void upperListerLetsTheCallerRunBetweenEntries();
    void masks_data();
    void masks();
    void emptyListings_data();
    void emptyListings();
    void resolveName_data();
    void resolveName();
    void copyFileTo_data();
    void copyFileTo();
    void copyFailureKeepsTheOldDestination();
    void renameNeverReplaces();
    void removeTrailingBackslash_data();
    void removeTrailingBackslash();
    void writeFileAtomically();
    void writeFileAtomicallyFailureLeavesNothing();
    void nameLists();
    void nameListLines_data();
    void nameListLines();
    void oversizedNameListReadsEmpty_data();
    void oversizedNameListReadsEmpty();
    void listableNames_data();
    void listableNames();
    void staleTemporaries();
    void concurrentUpdatesKeepEveryName();
    void updateOfAnUnreadableList();
    void plantedLockIsRefused_data();
    void plantedLockIsRefused();
    void nameCodec_data();
    void nameCodec();
    void namesThatAreNotUtf8RoundTrip();
    void onlyFoldedEqualNamesMerge_data();
    void onlyFoldedEqualNamesMerge();

private:
    // Lives as long as the test object and is shared by the listing, mask and resolving tests.
    // Anything added to it changes their expected lists and counts.
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + QStringLiteral("/pics"); }
};

void TestFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // One call makes both the picture folder and, inside it, a folder whose name looks like a
    // picture.
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("/x.JPG")));
    // Needs a case-sensitive file system, as a.jpg and A.JPG must become two files. Nine of these
    // names match *.jpg without regard to case; with the folder x.JPG that makes ten matching
    // entries.
    for (const QString& name :
         {u"b.jpg"_qs, u"A.JPG"_qs, u"c.Jpg"_qs, u"a.jpg"_qs, u"Čaj.jpg"_qs, u"ŠUM.JPG"_qs,
          u"žaba.jpg"_qs, u"Ê.jpg"_qs, u"ȁ.jpg"_qs, u"d.bmp"_qs, u"e.jpeg"_qs})
        touch(folder() + QLatin1Char('/') + name);
}

void TestFiles::listingOrderAndDuplicates_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("lister");
    QTest::addColumn<QStringList>("expected");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale slovenian(QLocale::Slovenian, QLocale::Slovenia);
    // a.jpg and A.JPG are one name; the folder x.JPG is listed like a file;
    // ListFiles folds the carons, ListFilesUpper only ASCII letters.
    QTest::newRow("english lower")
        << english << "lower"
        << QStringList{u"a.jpg"_qs, u"ȁ.jpg"_qs,   u"b.jpg"_qs, u"c.jpg"_qs,   u"čaj.jpg"_qs,
                       u"Ê.jpg"_qs, u"šum.jpg"_qs, u"x.jpg"_qs, u"žaba.jpg"_qs};
    QTest::newRow("english upper")
        << english << "upper"
        << QStringList{u"A.JPG"_qs, u"ȁ.JPG"_qs,   u"B.JPG"_qs, u"C.JPG"_qs,   u"ČAJ.JPG"_qs,
                       u"Ê.JPG"_qs, u"ŠUM.JPG"_qs, u"X.JPG"_qs, u"žABA.JPG"_qs};
    // Slovenian sorts the caron letters as letters of their own.
    QTest::newRow("slovenian lower")
        << slovenian << "lower"
        << QStringList{u"a.jpg"_qs, u"ȁ.jpg"_qs,   u"b.jpg"_qs, u"c.jpg"_qs,   u"čaj.jpg"_qs,
                       u"Ê.jpg"_qs, u"šum.jpg"_qs, u"x.jpg"_qs, u"žaba.jpg"_qs};
    // As named: a.jpg and A.JPG are two files, both listed, in code-point
    // order where they collate equal.
    QTest::newRow("english as named")
        << english << "named"
        << QStringList{u"A.JPG"_qs,   u"a.jpg"_qs, u"ȁ.jpg"_qs,   u"b.jpg"_qs, u"c.Jpg"_qs,
                       u"Čaj.jpg"_qs, u"Ê.jpg"_qs, u"ŠUM.JPG"_qs, u"x.JPG"_qs, u"žaba.jpg"_qs};
    // Expected in plain code-point order after folding: the ASCII names first, then Ê (U+00CA), č
    // (U+010D), š (U+0161), ž (U+017E) and ȁ (U+0201). The English rows put ȁ next to a instead.
    QTest::newRow("C locale keeps names once")
        << QLocale::c() << "lower"
        << QStringList{u"a.jpg"_qs,   u"b.jpg"_qs,   u"c.jpg"_qs,    u"x.jpg"_qs, u"Ê.jpg"_qs,
                       u"čaj.jpg"_qs, u"šum.jpg"_qs, u"žaba.jpg"_qs, u"ȁ.jpg"_qs};
}

void TestFiles::listingOrderAndDuplicates()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, lister);
    QFETCH(QStringList, expected);
    // The default stays set after this test ends, so a later test that depends on sort order must
    // set its own.
    QLocale::setDefault(locale);
    // The listers must replace what the caller's list holds; an appended result would still begin
    // with this entry.
    QStringList list{QStringLiteral("stale entry")};
    // The mask's extension is in capitals while most names on disk are not, so each row also
    // relies on matching without regard to case.
    const QString mask = folder() + QStringLiteral("/*.JPG");
    if (lister == QLatin1String("upper"))
        ListFilesUpper(mask, list);
    else if (lister == QLatin1String("named"))
        ListFilesAsNamed(mask, list);
    else
        ListFiles(mask, list);
    QCOMPARE(list, expected);
}

void TestFiles::upperListerLetsTheCallerRunBetweenEntries()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int calls = 0;
    QStringList list;
    // The callback runs while the outer listing is still under way, so state shared between the
    // two calls would show up as a wrong outer count or list.
    ListFilesUpper(folder() + QStringLiteral("/*.jpg"), list, [&] {
        ++calls;
        // A nested listing in between must not disturb the outer one.
        QStringList inner;
        ListFiles(folder() + QStringLiteral("/*.bmp"), inner);
        // A failed comparison returns from the lambda only; the test still counts as failed, and
        // the outer listing carries on.
        QCOMPARE(inner, QStringList{QStringLiteral("d.bmp")});
    });
    // Ten calls but nine names: a.jpg and A.JPG each trigger the callback and then merge into one
    // A.JPG.
    QCOMPARE(calls, 10); // every matching entry, duplicates included
    QCOMPARE(list.size(), 9);
}

void TestFiles::masks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("expected");
    // A question mark stands for exactly one character, accented or not, so ȁ and Ê match while
    // čaj.jpg does not. The folder x.JPG matches as well.
    QTest::newRow("question mark") << "?.jpg" << QStringList{u"a.jpg"_qs, u"ȁ.jpg"_qs, u"b.jpg"_qs,
                                                             u"c.jpg"_qs, u"Ê.jpg"_qs, u"x.jpg"_qs};
    // ȁ.jpg is absent: matching ignores case but does not strip accents, so ȁ is not an a.
    QTest::newRow("star inside") << "*a*.*"
                                 << QStringList{u"a.jpg"_qs, u"čaj.jpg"_qs, u"žaba.jpg"_qs};
    // Masks fold the caron letters too: the small č finds Čaj.jpg on disk, which is then listed in
    // lower case.
    QTest::newRow("caron case-insensitive") << u"čAJ.jpg"_qs << QStringList{u"čaj.jpg"_qs};
    QTest::newRow("plain name finds folder") << "X.jpg" << QStringList{u"x.jpg"_qs};
    QTest::newRow("other extension") << "*.BMP" << QStringList{u"d.bmp"_qs};
    // The mask has to cover the whole name; if a matching beginning were enough, this row would
    // list every .jpg.
    QTest::newRow("no partial extension") << "*.jp" << QStringList{};
    QTest::newRow("longer extension") << "*.jpe?" << QStringList{u"e.jpeg"_qs};
}

void TestFiles::masks()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, expected);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStringList list;
    ListFiles(folder() + QLatin1Char('/') + mask, list);
    QCOMPARE(list, expected);
}

void TestFiles::emptyListings_data()
{
    QTest::addColumn<QString>("mask");
    QTest::newRow("no match") << folder() + QStringLiteral("/*.QWP");
    QTest::newRow("missing folder") << m_dir.path() + QStringLiteral("/nowhere/*.JPG");
    // Nothing follows the last slash, so there is no name to match; the folder itself must not be
    // listed.
    QTest::newRow("mask is a folder") << folder() + QLatin1Char('/');
    // The folder part of this mask is a regular file, which has to behave like a missing folder.
    QTest::newRow("file as folder") << folder() + QStringLiteral("/b.jpg/*");
}

void TestFiles::emptyListings()
{
    QFETCH(QString, mask);
    QStringList list{QStringLiteral("old")};
    ListFiles(mask, list);
    QVERIFY(list.isEmpty());
    // Filled again because the first lister has already emptied the list; otherwise the second
    // would pass without clearing anything.
    list = QStringList{QStringLiteral("old")};
    ListFilesUpper(mask, list);
    QVERIFY(list.isEmpty());
}

void TestFiles::resolveName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("exact") << "b.jpg"
                           << "b.jpg";
    // A listing hands out folded names, so a caller holding čaj.jpg has to get back to Čaj.jpg
    // before it can open the file.
    QTest::newRow("listed lower-case name") << u"čaj.jpg"_qs << u"Čaj.jpg"_qs;
    QTest::newRow("upper-case name") << "C.JPG"
                                     << "c.Jpg";
    // An exact match wins over one that differs only in case; A.JPG is in the folder as well.
    QTest::newRow("both spellings exist") << "a.jpg"
                                          << "a.jpg";
    QTest::newRow("folder") << "x.jpg"
                            << "x.JPG";
    // With no match the name comes back as given, which lets a caller build the path of a file yet
    // to be made.
    QTest::newRow("new file") << "NEW.BMP"
                              << "NEW.BMP";
}

void TestFiles::resolveName()
{
    QFETCH(QString, name);
    QFETCH(QString, resolved);
    QCOMPARE(ResolveName(folder(), name), folder() + QLatin1Char('/') + resolved);
}

void TestFiles::copyFileTo_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("destinationExists");
    QTest::newRow("empty source, new destination") << 0 << false;
    QTest::newRow("empty source over a file") << 0 << true;
    QTest::newRow("one block") << 65536 << false;
    // That is 3145735 bytes, or 48 times 65536 plus 7, so a copy working in blocks of that size
    // must also handle a short last one.
    QTest::newRow("bitmap-sized over a file") << 3 * 1024 * 1024 + 7 << true;
}

void TestFiles::copyFileTo()
{
    QFETCH(int, size);
    QFETCH(bool, destinationExists);
    QTemporaryDir dir;
    // The buffer starts uninitialised and the loop below sets each byte, so every byte value can
    // occur, including zero and line ends.
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    const QString source = dir.filePath(QStringLiteral("NEXTPIC.BMP"));
    const QString dest = dir.filePath(QStringLiteral("QUORVEL.BMP"));
    touch(source, data);
    // The old content is longer than an empty source and shorter than the large one. In the empty
    // case, a copy that did not drop the old bytes would leave some of the 100000 behind.
    if (destinationExists)
        touch(dest, QByteArray(100000, 'x'));
    QVERIFY(CopyFileTo(source, dest));
    QCOMPARE(contents(dest), data);
    QCOMPARE(contents(source), data);
    // Exactly two entries: a finished copy leaves no temporary file, hidden or not.
    QCOMPARE(entriesOf(dir.path()), (QStringList{u"NEXTPIC.BMP"_qs, u"QUORVEL.BMP"_qs}));
}

void TestFiles::copyFailureKeepsTheOldDestination()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("QUORVEL.BMP"));
    touch(dest, "old wallpaper");
    // A missing source, a folder as source, a destination in a missing folder.
    QVERIFY(!CopyFileTo(dir.filePath(QStringLiteral("NEXTPIC.BMP")), dest));
    // Opening a folder may succeed on some systems where reading it fails, so this is a failure of
    // its own kind and must also come back as false.
    QVERIFY(!CopyFileTo(dir.path(), dest));
    // Checked after both failures: the destination must not be emptied or replaced before the
    // source has proved readable.
    QCOMPARE(contents(dest), QByteArray("old wallpaper"));
    // From here on the old bitmap serves as the source, and the destination is what fails.
    QVERIFY(!CopyFileTo(dest, dir.filePath(QStringLiteral("missing/QUORVEL.BMP"))));
    // A destination that is a folder cannot be replaced by a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(!CopyFileTo(dest, dir.filePath(QStringLiteral("sub"))));
    // Shows three things at once: the missing folder was not created, the folder sub was not
    // replaced, and no temporary file was left.
    QCOMPARE(entriesOf(dir.path()), (QStringList{u"QUORVEL.BMP"_qs, u"sub"_qs}));
}

void TestFiles::renameNeverReplaces()
{
    QTemporaryDir dir;
    const QString bitmap = dir.filePath(QStringLiteral("photo.bmp"));
    const QString kept = dir.filePath(QStringLiteral("photo.BM_"));
    touch(bitmap, "new");
    touch(kept, "kept earlier");
    QVERIFY(!RenameNoReplace(bitmap, kept));
    // Callers can tell a taken name from other failures by errno, so RenameNoReplace must not let
    // later calls overwrite it. It has to be read straight after the call.
    QCOMPARE(errno, EEXIST);
    QCOMPARE(contents(kept), QByteArray("kept earlier"));
    QCOMPARE(contents(bitmap), QByteArray("new"));
    // The same source can be renamed after the refused attempt, which shows that the refusal had
    // no side effect.
    const QString free = dir.filePath(QStringLiteral("photo~1.BM_"));
    QVERIFY(RenameNoReplace(bitmap, free));
    QCOMPARE(contents(free), QByteArray("new"));
    // The old name is gone after the rename, and a folder does not count as a regular file either.
    QVERIFY(!IsRegularFile(bitmap));
    QVERIFY(!IsRegularFile(dir.path()));
}

void TestFiles::removeTrailingBackslash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty") << ""
                           << "";
    // The root becomes an empty string, so a path put together as result plus slash plus name
    // still starts with a single slash.
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("one slash") << "/home/u/Pictures/"
                               << "/home/u/Pictures";
    // One slash is taken off, not all of them: two at the end leave one.
    QTest::newRow("two slashes") << "/home/u//"
                                 << "/home/u/";
    QTest::newRow("none") << "/home/u"
                          << "/home/u";
    // Despite the function's name only a forward slash is removed; on this platform a backslash
    // may be part of a file name.
    QTest::newRow("backslash is a name character") << "dir\\"
                                                   << "dir\\";
}

void TestFiles::removeTrailingBackslash()
{
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(RemoveTrailingBackslash(path), result);
}

void TestFiles::writeFileAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    WriteFileAtomically(path, "first");
    QCOMPARE(contents(path), QByteArray("first"));
    // Sets 0640: read and write for the owner, read for the group. A replacement made through a
    // new file would lose this unless the mode is carried over.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    WriteFileAtomically(path, "second");
    QCOMPARE(contents(path), QByteArray("second"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0640)); // kept from the file it replaced
    // A mode passed as the third argument wins over that of the existing file: 0640 becomes 0600.
    WriteFileAtomically(path, "private", 0600);
    // The mode is read again by path, since replacing a file can put a different inode under the
    // same name.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(entriesOf(dir.path()), QStringList{u"QUORVEL.QSL"_qs});
}

void TestFiles::writeFileAtomicallyFailureLeavesNothing()
{
    QTemporaryDir dir;
    // The folder no/such does not exist. Failure is reported by throwing EFileError, unlike
    // CopyFileTo and RenameNoReplace, which return false.
    QVERIFY_THROWS_EXCEPTION(EFileError, WriteFileAtomically(dir.filePath("no/such/file"), "x"));
    // A folder in the way: the rename fails, the temporary file goes.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    QVERIFY_THROWS_EXCEPTION(EFileError, WriteFileAtomically(dir.filePath("taken"), "x"));
    QCOMPARE(entriesOf(dir.path()), QStringList{u"taken"_qs});
}

void TestFiles::nameLists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    // A missing list reads as empty and does not throw, so a first run needs no special case.
    QVERIFY(ReadNameList(path).isEmpty());
    WriteNameList(path, {u"a.jpg"_qs, u"čaj.jpg"_qs});
    // Every name is followed by CR LF, the last one included, and the text is UTF-8.
    QCOMPARE(contents(path), u"a.jpg\r\nčaj.jpg\r\n"_qs.toUtf8());
    QCOMPARE(ReadNameList(path), (QStringList{u"a.jpg"_qs, u"čaj.jpg"_qs}));
    // Lists written elsewhere: LF or lone CR ends, a blank line (an entry),
    // no final end.
    touch(path, "b.jpg\n\r\nc.jpg\r\nd.jpg\re.jpg");
    // Traced: LF ends b.jpg, the next CR LF ends an empty entry, CR LF ends c.jpg, the lone CR
    // ends d.jpg and the end of the file closes e.jpg, which makes five entries.
    QCOMPARE(ReadNameList(path),
             (QStringList{u"b.jpg"_qs, QString(), u"c.jpg"_qs, u"d.jpg"_qs, u"e.jpg"_qs}));
    // No entries means no bytes. A single line end would read back as one blank entry.
    WriteNameList(path, {});
    QCOMPARE(contents(path), QByteArray());
}

void TestFiles::nameListLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // One line end is one empty entry, whereas a file of no bytes has none.
    QTest::newRow("one blank line") << QByteArray("\r\n") << QStringList{QString()};
    // The first CR LF ends a and the next two each end a blank entry, so two blanks stand between
    // a and b.
    QTest::newRow("blank lines between")
        << QByteArray("a\r\n\r\n\r\nb\r\n") << QStringList{"a", "", "", "b"};
    QTest::newRow("CR then LF is one end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    // Only CR followed by LF is a pair. Here LF ends a, then CR ends an empty entry, then b
    // follows.
    QTest::newRow("LF then CR is two") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("blanks kept untrimmed")
        << QByteArray(" a \r\n  \r\n") << QStringList{" a ", "  "};
}

void TestFiles::nameListLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSJ"));
    touch(path, data);
    QCOMPARE(ReadNameList(path), lines);
    // Written back, the same entries come out again.
    WriteNameList(path, lines);
    // The bytes may differ from the original while the entries do not: LF CR between a and b is
    // written back as two CR LF pairs, with one more after b.
    QCOMPARE(ReadNameList(path), lines);
}

void TestFiles::oversizedNameListReadsEmpty_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("empty");
    QTest::newRow("at the cap") << kNameListCap << false;
    // The limit is inclusive: a file of exactly kNameListCap bytes is read, and one more byte
    // makes the whole list count as empty instead of cut short.
    QTest::newRow("one byte over") << kNameListCap + 1 << true;
}

void TestFiles::oversizedNameListReadsEmpty()
{
    QFETCH(qint64, size);
    QFETCH(bool, empty);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a.jpg\r\n");
    QVERIFY(file.resize(size)); // sparse: zeros after the first line
    file.close();
    const QStringList names = ReadNameList(path);
    QCOMPARE(names.isEmpty(), empty);
    // Only the first entry is compared, because the zero bytes come after its line end.
    if (!empty)
        QCOMPARE(names.first(), QStringLiteral("a.jpg"));
}

void TestFiles::listableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listable");
    QTest::newRow("plain") << "beach.jpg" << true;
    QTest::newRow("blank inside") << "my beach.jpg" << true;
    // A line end within a name would split it into two entries when the list is read back, so such
    // a name cannot be stored.
    QTest::newRow("LF") << "two\nlines.jpg" << false;
    QTest::newRow("CR") << "two\rlines.jpg" << false;
}

void TestFiles::listableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, listable);
    QCOMPARE(IsListableName(name), listable);
    // The good name next to the tested one shows that only the offending entry is dropped: two
    // names stay, or one.
    QStringList names{u"a.jpg"_qs, name};
    DropUnlistableNames(names);
    QCOMPARE(names.size(), listable ? 2 : 1);
}

void TestFiles::staleTemporaries()
{
    QTemporaryDir dir;
    // A little in the past: file times come from a coarser clock.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-10);
    // These have to go: a known file name or a dotted .JPG name, followed by .tmp- and eight hex
    // digits, or the .link-tmp ending.
    const QStringList ours = {".NEXTPIC.BMP.tmp-0badf00d", "QUORVEL.BMP.tmp-00000001",
                              ".QUORVEL.QSJ.tmp-abcdef01", "QUORVEL.BMP.link-tmp",
                              ".QUORVEL.MON.tmp-12345678", ".sunset.JPG.tmp-0badf00d"};
    // A user's file that only looks like a temporary of ours stays.
    const QStringList others = {"beach.jpg", "notes.txt.tmp-0badf00d", ".NEXTPIC.BMP.tmp-zz",
                                "holiday.jpg.tmp-12345678"};
    // Both groups get the same old time, 60 seconds before started, so only the name can decide
    // which of them stay.
    for (const QString& name : ours + others) {
        touch(dir.filePath(name), "x");
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set after the content is written, since a later write would move it forward
        // again.
        QVERIFY(file.setFileTime(started.addSecs(-60), QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".JPG.tmp-0badf00d")));
    // Named like a stale temporary but written after started, so it may belong to a running writer
    // and must stay.
    touch(dir.filePath(QStringLiteral(".sunset.JPG.tmp-00c0ffee")), "live");
    // The return value counts the files removed, here the six in ours.
    QCOMPARE(RemoveStaleTemporaries(dir.path(), started), int(ours.size()));
    QStringList left = others;
    left << QStringLiteral(".JPG.tmp-0badf00d") << QStringLiteral(".sunset.JPG.tmp-00c0ffee");
    // Both lists are sorted the same way before comparing, as the order QDir gives need not match
    // that of QStringList::sort.
    left.sort();
    QStringList found = entriesOf(dir.path());
    found.sort();
    QCOMPARE(found, left);
}

// Several writers recording names at once, each through its own descriptor
// of the lock file as separate processes would: no name is lost.
void TestFiles::concurrentUpdatesKeepEveryName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    constexpr int kWriters = 4;
    constexpr int kNames = 25;
    std::vector<std::thread> writers;
    // The threads only count their failures; the comparisons happen on the main thread after the
    // join.
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before these locals go
        // away.
        writers.emplace_back([&, w] {
            for (int n = 0; n < kNames; ++n) {
                // An exception leaving a thread's function would end the whole process, so it is
                // caught and counted here.
                try {
                    // Reading, changing and writing have to happen under one lock. If two writers
                    // read the same list first, the later write would drop the other's name.
                    UpdateNameList(path, [&](QStringList& names) {
                        names.append(QStringLiteral("w%1-%2.jpg").arg(w).arg(n));
                    });
                } catch (const EQuorvel&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    QCOMPARE(failures.load(), 0);
    QStringList names = ReadNameList(path);
    QCOMPARE(names.size(), kWriters * kNames);
    // Four writers with 25 names give 100 distinct entries, w0-0.jpg to w3-24.jpg. The count alone
    // would not notice one name lost and another doubled; the second check does.
    names.removeDuplicates();
    QCOMPARE(names.size(), kWriters * kNames);
}

void TestFiles::plantedLockIsRefused_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("link to a file elsewhere") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

// Something put in the lock's place in a shared folder: the update fails
// with a clear error, nothing is made or locked where a link points, and
// the list stays as it was.
void TestFiles::plantedLockIsRefused()
{
    QFETCH(QString, planted);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    // The lock sits next to the list, named with a leading dot and .lock at the end; the test
    // depends on this exact name.
    const QString lock = dir.filePath(QStringLiteral(".QUORVEL.QSL.lock"));
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    touch(path, "old.jpg\r\n");
    if (planted == QLatin1String("link")) {
        touch(target, "theirs");
        QVERIFY(QFile::link(target, lock));
    } else if (planted == QLatin1String("dangling")) {
        // The target is never made. Opening the lock with creation allowed and links followed
        // would create it in the other folder.
        QVERIFY(QFile::link(target, lock));
    } else if (planted == QLatin1String("fifo")) {
        // Opening a FIFO for one direction normally waits for the other end, so a plain open could
        // hang here instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkdir(lock));
    }
    bool refused = false;
    try {
        UpdateNameList(path, [](QStringList& names) { names.append(QStringLiteral("a.jpg")); });
    } catch (const EFileError& e) {
        // The message must name the lock file; an EFileError about something else does not count
        // as a refusal.
        refused = e.message().contains(lock);
    }
    QVERIFY(refused);
    QCOMPARE(contents(path), QByteArray("old.jpg\r\n"));
    if (planted == QLatin1String("link"))
        QCOMPARE(contents(target), QByteArray("theirs"));
    if (planted == QLatin1String("dangling"))
        QVERIFY(!QFile::exists(target));
}

void TestFiles::updateOfAnUnreadableList()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    // A FIFO in the list's place counts as an empty list and is replaced.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // UpdateNameList returns the list as written, so a caller need not read the file again.
    const QStringList written =
        UpdateNameList(path, [](QStringList& names) { names.append(QStringLiteral("a.jpg")); });
    QCOMPARE(written, QStringList{QStringLiteral("a.jpg")});
    QCOMPARE(contents(path), QByteArray("a.jpg\r\n"));
    // The lock is the caller's only: nothing is left but the list and its lock.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

void TestFiles::nameCodec_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("a.jpg") << u"a.jpg"_qs;
    QTest::newRow("UTF-8") << u"čaj ☕ 𝄞.jpg"_qs.toUtf8() << u"čaj ☕ 𝄞.jpg"_qs;
    // Each byte that is not valid UTF-8 becomes one replacement character, so three bytes show as
    // three.
    QTest::newRow("CP1250") << QByteArray("\x8a\x9a\xe8.jpg") << u"\uFFFD\uFFFD\uFFFD.jpg"_qs;
    // 0xC4 starts a two-byte sequence, but a dot follows. Only the lead byte is replaced; the dot
    // must not be swallowed.
    QTest::newRow("cut sequence") << QByteArray("a\xc4.jpg") << u"a\uFFFD.jpg"_qs;
    // An overlong form of the slash. If it were decoded, the name would gain a path separator that
    // its bytes do not contain.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << u"\uFFFD\uFFFD"_qs;
    // These bytes would decode to U+DC80, a lone surrogate, which is not valid in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << u"\uFFFD\uFFFD\uFFFD"_qs;
    // Would be U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << u"\uFFFD\uFFFD\uFFFD\uFFFD"_qs;
    // All bytes from 1 to 255; zero is left out because it cannot occur in a file name. The null
    // QString means that no shown form is compared.
    QTest::newRow("every byte") << [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all += char(b);
        return all;
    }() << QString();
}

// Every byte string survives the trip to QString and back.
void TestFiles::nameCodec()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = DecodeFileName(bytes);
    // The decoded name must keep enough to restore undecodable bytes exactly, or the file could no
    // longer be opened. DisplayFileName may lose them and is for showing only.
    QCOMPARE(EncodeFileName(name), bytes);
    // Tests for null and not for empty, so that a row could still expect an empty text.
    if (!shown.isNull())
        QCOMPARE(DisplayFileName(name), shown);
    QVERIFY(!DisplayFileName(name).contains(QChar(0xDC80)));
}

// A name in another code page is listed, written to and read from a shown
// list as the folder's bytes, found again, copied and its shown list kept.
void TestFiles::namesThatAreNotUtf8RoundTrip()
{
    QTemporaryDir dir;
    const QByteArray folderBytes = QFile::encodeName(dir.path());
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break after \xe8, the a of aj would become part of it.
    const QByteArray raw = "\x8a"
                           "kola \xe8"
                           "aj.JPG"; // CP1250 from an old archive
    {
        const QByteArray path = folderBytes + '/' + raw;
        // Created with fopen so that the raw bytes reach the file system without passing through
        // any conversion from QString.
        FILE* f = std::fopen(path.constData(), "wb");
        QVERIFY(f);
        std::fputs("picture", f);
        std::fclose(f);
    }
    QStringList list;
    ListFiles(dir.path() + QStringLiteral("/*.jpg"), list);
    QCOMPARE(list.size(), 1);
    const QString name = list.first();
    QVERIFY(DisplayFileName(name).contains(QChar::ReplacementCharacter));
    // The listed name ends in .jpg and the file in .JPG, so resolving must ignore case and still
    // keep the undecodable bytes.
    const QString resolved = ResolveName(dir.path(), name);
    QCOMPARE(EncodeFileName(resolved), folderBytes + '/' + raw);
    const QString copy = dir.filePath(QStringLiteral("copy.bin"));
    QVERIFY(CopyFileTo(resolved, copy));
    QCOMPARE(contents(copy), QByteArray("picture"));

    const QString shown = dir.filePath(QStringLiteral("QUORVEL.QSL"));
    WriteNameList(shown, {name});
    QByteArray lowered = raw;
    // The list stores the folded name: only the extension differs from the name on disk, while
    // bytes 0x8A and 0xE8 are written unchanged.
    lowered.replace("JPG", "jpg");
    QCOMPARE(contents(shown), lowered + "\r\n");
    QCOMPARE(ReadNameList(shown), QStringList{name});
    // Removing also goes by the restored bytes; a name converted with replacement characters would
    // not find the file.
    QVERIFY(RemoveFile(resolved));
    QVERIFY(!FileExists(resolved));
}

void TestFiles::onlyFoldedEqualNamesMerge_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("C") << QLocale::c();
}

// Names that a collation calls equal but the listing's folding keeps apart
// are all listed; only names equal after that folding are kept once.
void TestFiles::onlyFoldedEqualNamesMerge()
{
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    QTemporaryDir dir;
    // Eight files, of which only B.JPG and b.jpg are equal after folding, so seven names remain.
    // The full-width Ａ, the superscript two and the ﬁ ligature stay apart from a, 2 and fi.
    for (const QString& name : {u"a.jpg"_qs, u"Ａ.jpg"_qs, u"m2.jpg"_qs, u"m².jpg"_qs, u"fi.jpg"_qs,
                                u"ﬁ.jpg"_qs, u"B.JPG"_qs, u"b.jpg"_qs})
        touch(dir.filePath(name));
    QStringList lower, upper;
    ListFiles(dir.path() + QStringLiteral("/*.jpg"), lower);
    ListFilesUpper(dir.path() + QStringLiteral("/*.jpg"), upper);
    const QStringList expected{u"a.jpg"_qs, u"Ａ.jpg"_qs, u"b.jpg"_qs, u"fi.jpg"_qs,
                               u"ﬁ.jpg"_qs, u"m2.jpg"_qs, u"m².jpg"_qs};
    // Compared as sets because the order varies with the locale. A set hides duplicates, so the
    // sizes are checked as well.
    QCOMPARE(QSet<QString>(lower.begin(), lower.end()),
             QSet<QString>(expected.begin(), expected.end()));
    QCOMPARE(lower.size(), 7);
    QCOMPARE(upper.size(), 7);
    // ListFilesUpper raises a to A but leaves the full-width letter, so both must be present.
    QVERIFY(upper.contains(u"Ａ.JPG"_qs) && upper.contains(u"A.JPG"_qs));
    // Sorted: the order does not depend on the directory's.
    QStringList again;
    ListFiles(dir.path() + QStringLiteral("/*.jpg"), again);
    QCOMPARE(again, lower);
    QCOMPARE(lower.indexOf(u"b.jpg"_qs) > lower.indexOf(u"a.jpg"_qs), true);
    // Puts back the English default, as the loop over rows may have left the C locale set for the
    // whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs with a QCoreApplication and no GUI. The .moc file has to be included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
