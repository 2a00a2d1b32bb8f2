// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/files.h"
#include "common/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// A failed open returns from this helper only, so the calling test goes on with its next line. The
// destructor closes the file, which puts the bytes on disk before the caller lists the folder.
void touch(const QString& path, const QByteArray& data = "x")
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

} // namespace

// Checks the name rules (own file, helper, leftover) on plain strings and the listing functions on
// real folders. Qt Test pairs each slot with the `_data` slot of the same name and runs it once
// per row.
class TestOwnFiles : public QObject
{
    Q_OBJECT

private slots:
    void ownNames_data();
    void ownNames();
    void leftovers_data();
    void leftovers();
    void dropKeepsOrder();
    void candidatesAreRegularPicturesOfTheUser();
    void regularListerFollowsLinksOnly();
};

// In these rows every helper is also an own file, while the lists, the record and the bitmaps are
// own but no helpers. A change that lets the two answers drift apart shows up as a row with own
// false and helper true.
void TestOwnFiles::ownNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("helper");
    // The files themselves, in any letter case.
    QTest::newRow("current bitmap") << "QUORVEL.BMP" << true << false;
    QTest::newRow("next bitmap lower") << "nextpic.bmp" << true << false;
    QTest::newRow("monitor record") << "quorvel.mon" << true << false;
    QTest::newRow("changer list") << "QUORVEL.QSL" << true << false;
    QTest::newRow("saver list") << "Quorvel.Qsj" << true << false;
    QTest::newRow("crop") << "QUORVEL-HDMI-1.BMP" << true << false;
    QTest::newRow("crop lower") << "quorvel-dp-2-2.bmp" << true << false;
    // Crops are known by the pattern of their name, not by the monitors connected now, so the file
    // of an unplugged monitor still counts as own.
    QTest::newRow("crop of a gone monitor") << "quorvel-VGA-0.bmp" << true << false;
    // Hidden temporaries and locks beside them.
    QTest::newRow("temp of next") << ".NEXTPIC.BMP.tmp-0badf00d" << true << true;
    // Temporaries count with and without the leading dot, but a lock only with it: see "unhidden
    // lock" below.
    QTest::newRow("old temp of current") << "QUORVEL.BMP.tmp-00000001" << true << true;
    QTest::newRow("temp of record") << ".QUORVEL.MON.tmp-12345678" << true << true;
    QTest::newRow("temp of crop") << ".QUORVEL-HDMI-1.BMP.tmp-abcdef01" << true << true;
    QTest::newRow("list lock") << ".QUORVEL.QSL.lock" << true << true;
    QTest::newRow("saver list lock") << ".QUORVEL.QSJ.lock" << true << true;
    QTest::newRow("record lock") << ".QUORVEL.MON.lock" << true << true;
    QTest::newRow("swap link") << ".QUORVEL.BMP.link-tmp" << true << true;
    QTest::newRow("old swap link") << "QUORVEL.BMP.link-tmp" << true << true;
    // The user's files, also those that look a little alike.
    QTest::newRow("picture") << "beach.jpg" << false << false;
    QTest::newRow("picture named like us") << "quorvel.jpg" << false << false;
    QTest::newRow("converted crop") << "quorvel-hdmi-1.JPG" << false << false;
    QTest::newRow("kept crop") << "quorvel-hdmi-1.BM_" << false << false;
    QTest::newRow("bitmap") << "sunset.bmp" << false << false;
    // The part after the base name has to start with a dash; a longer word such as QUORVELX is
    // somebody else's file.
    QTest::newRow("no dash") << "QUORVELX.BMP" << false << false;
    QTest::newRow("other temp") << "holiday.jpg.tmp-12345678" << false << false;
    QTest::newRow("lock of a picture") << ".beach.jpg.lock" << false << false;
    QTest::newRow("unhidden lock") << "QUORVEL.QSL.lock" << false << false;
    // The accepted temporaries end in eight hexadecimal digits; "zz" is neither long enough nor
    // hexadecimal.
    QTest::newRow("bad temp tail") << ".NEXTPIC.BMP.tmp-zz" << false << false;
    QTest::newRow("extra extension") << "QUORVEL.BMP.bak" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestOwnFiles::ownNames()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QFETCH(bool, helper);
    QCOMPARE(IsOwnFile(name), own);
    QCOMPARE(IsOwnHelperFile(name), helper);
}

// Leftover is a different set from helper. A lock is a helper but no leftover, while the hidden
// temporary of a converted picture is a leftover although its base name is not an own one.
void TestOwnFiles::leftovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("leftover");
    QTest::newRow("temp of next") << ".NEXTPIC.BMP.tmp-0badf00d" << true;
    QTest::newRow("old temp of current") << "QUORVEL.BMP.tmp-00000001" << true;
    QTest::newRow("temp of record") << ".QUORVEL.MON.tmp-12345678" << true;
    QTest::newRow("old temp of record") << "QUORVEL.MON.tmp-12345678" << true;
    QTest::newRow("temp of saver list") << ".QUORVEL.QSJ.tmp-abcdef01" << true;
    QTest::newRow("temp of crop") << ".QUORVEL-DP-1.BMP.tmp-abcdef01" << true;
    QTest::newRow("swap link") << ".QUORVEL.BMP.link-tmp" << true;
    // With the dot in front, a picture or bitmap extension before the ".tmp-" tail is enough. The
    // same tail on an unhidden holiday.jpg, or on a hidden .txt, leaves the file to the user.
    QTest::newRow("conversion output") << ".sunset.JPG.tmp-00c0ffee" << true;
    QTest::newRow("dialog's bitmap") << ".old.BMP.tmp-00c0ffee" << true;
    // Files of the user's that only look like ours.
    QTest::newRow("unhidden picture temp") << "holiday.jpg.tmp-12345678" << false;
    QTest::newRow("unhidden bitmap temp") << "scan.bmp.tmp-12345678" << false;
    QTest::newRow("other hidden temp") << ".notes.txt.tmp-12345678" << false;
    QTest::newRow("lock") << ".QUORVEL.QSL.lock" << false;
    QTest::newRow("the list") << "QUORVEL.QSL" << false;
    QTest::newRow("picture link") << ".beach.jpg.link-tmp" << false;
}

void TestOwnFiles::leftovers()
{
    QFETCH(QString, name);
    QFETCH(bool, leftover);
    QCOMPARE(IsOwnLeftover(name), leftover);
}

// The list is changed in place. The input is deliberately unsorted: zebra, apple and mango must
// come out in that order, so an implementation that sorted or rebuilt the list would fail here.
void TestOwnFiles::dropKeepsOrder()
{
    QStringList names{u"zebra.bmp"_qs,          u"quorvel.bmp"_qs, u"apple.bmp"_qs,
                      u"quorvel-hdmi-1.bmp"_qs, u"nextpic.bmp"_qs, u"mango.bmp"_qs};
    DropOwnFiles(names);
    QCOMPARE(names, (QStringList{u"zebra.bmp"_qs, u"apple.bmp"_qs, u"mango.bmp"_qs}));
}

void TestOwnFiles::candidatesAreRegularPicturesOfTheUser()
{
    // The small files hold a single "x", so a name gets into the result by its extension and file
    // type, never by its content.
    QTemporaryDir dir;
    const QString folder = dir.path();
    for (const char* name : {"b.jpg", "A.JPG", "quorvel-hdmi-1.jpg", "QUORVEL.BMP", "notes.txt"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));
    // Entries with a picture's name that are no picture file.
    QVERIFY(QDir(folder).mkdir(u"d.jpg"_qs));
    // A FIFO has a picture's name but no stored content, and opening one for reading normally
    // blocks until a writer comes, so a lister must sort it out by type.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/f.jpg"_qs).constData(), 0600), 0);
    // Links are judged by what they lead to: the one to b.jpg is listed, those to a folder and to
    // a missing file are not.
    QVERIFY(QFile::link(folder + u"/b.jpg"_qs, folder + u"/link.jpg"_qs));
    QVERIFY(QFile::link(folder + u"/d.jpg"_qs, folder + u"/dirlink.jpg"_qs));
    QVERIFY(QFile::link(folder + u"/gone.jpg"_qs, folder + u"/broken.jpg"_qs));
    // A line break is legal in a file name, yet such a name is expected to be left out of the
    // candidates.
    touch(folder + u"/two\nlines.jpg"_qs);
    // A name that ends in ".jpg" but is ours would only matter if the suite
    // wrote one: our own names are dropped whatever their extension.
    touch(folder + u"/QUORVEL.QSL"_qs, "a.jpg\r\n");

    // Names come back in lower case and sorted, so A.JPG is expected as a.jpg. quorvel-hdmi-1.jpg
    // stays in because only the bitmap form of a crop is an own name.
    const QStringList names = ListPictureCandidates(folder);
    QCOMPARE(names,
             (QStringList{u"a.jpg"_qs, u"b.jpg"_qs, u"link.jpg"_qs, u"quorvel-hdmi-1.jpg"_qs}));
}

// The plain lister keeps its rule (sub-folders listed like files) for its
// other callers; only the regular-file variant leaves them out.
void TestOwnFiles::regularListerFollowsLinksOnly()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    touch(folder + u"/a.jpg"_qs);
    QVERIFY(QDir(folder).mkdir(u"d.jpg"_qs));
    QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/f.jpg"_qs).constData(), 0600), 0);
    // The same three entries go through both listers: the plain one returns the file, the folder
    // and the FIFO, the regular one just a.jpg. The upper-case mask also shows that matching
    // ignores letter case.
    QStringList all;
    ListFiles(folder + u"/*.JPG"_qs, all);
    QCOMPARE(all, (QStringList{u"a.jpg"_qs, u"d.jpg"_qs, u"f.jpg"_qs}));
    QStringList regular;
    ListRegularFiles(folder + u"/*.JPG"_qs, regular);
    QCOMPARE(regular, QStringList{u"a.jpg"_qs});
}

QTEST_GUILESS_MAIN(TestOwnFiles)
#include "tst_ownfiles.moc"
