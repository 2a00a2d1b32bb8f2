// SPDX-License-Identifier: GPL-3.0-or-later
// Converting and deleting the QWP files of a folder, on copies of the
// decoder's fixtures.
#include "settings/qwpfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// Conversion and deletion remove their sources, so tests read fixtures here but work on copies.
// The trailing slash lets a file name be appended directly.
const QString kFixtures = QStringLiteral(QUORVEL_TEST_DATA_DIR "/qwp/");

// A file that can't be opened reads as empty, just like an empty one. Callers therefore check
// Entries first, so a missing result can't pass as an empty match.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile::copy refuses to overwrite, so a name may be placed only once per folder. A failed check
// here marks the test as failed but returns only from this helper.
void Place(const QTemporaryDir& dir, const QString& fixture, const QString& name)
{
    QVERIFY2(QFile::copy(kFixtures + fixture, dir.filePath(name)), qPrintable(fixture));
    // The copy inherits the fixture's permissions. Without owner write access, a read-only source
    // tree would change the outcome, since deletion skips read-only files.
    QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
}

// Hidden files are included so that dot-named leftovers show up too. Sorting is case-sensitive:
// "PIC.QWP" comes before "pic.bmp".
QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Runs the folder operations on real files in a temporary directory of each test's own, then
// compares the returned result with what is left on disk. Both matter: a converted source must be
// gone, and a failed one must still be there.
class TestQwpFiles : public QObject
{
    Q_OBJECT
private slots:
    void bitmapName_data()
    {
        QTest::addColumn<QString>("qwp");
        QTest::addColumn<QString>("bmp");
        QTest::newRow("plain") << "PIC.QWP"
                               << "PIC.BMP";
        // Only the last extension is exchanged; earlier dots belong to the name.
        QTest::newRow("two dots") << "A.B.QWP"
                                  << "A.B.BMP";
        // With no extension to exchange, ".BMP" is appended.
        QTest::newRow("no dot") << "PIC"
                                << "PIC.BMP";
    }
    void bitmapName()
    {
        QFETCH(QString, qwp);
        QFETCH(QString, bmp);
        QCOMPARE(BitmapNameFor(qwp), bmp);
    }

    void convertsEveryFileInOrder()
    {
        QTemporaryDir dir;
        Place(dir, "gradient64x46_24bit_term.QWP", "one.qwp");
        Place(dir, "end_code_in_first_bit.QWP", "TWO.QWP");
        int between = 0;
        // The callback runs during the conversion. Only that it was called is checked below, not
        // how often.
        const QwpRunResult result = ConvertQwpFolder(dir.path(), [&] { ++between; });
        QVERIFY(!result.failed());
        // Names are reported in upper case whatever their case on disk: "one.qwp" becomes
        // "ONE.QWP". The inner parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(result.converted, (QStringList{"ONE.QWP", "TWO.QWP"}));
        QVERIFY(between > 0);
        QCOMPARE(Entries(dir), (QStringList{"ONE.BMP", "TWO.BMP"}));
        QCOMPARE(ReadAll(dir.filePath("ONE.BMP")),
                 ReadAll(kFixtures + "gradient64x46_24bit_term.expected.BMP"));
        QCOMPARE(ReadAll(dir.filePath("TWO.BMP")),
                 ReadAll(kFixtures + "end_code_in_first_bit.expected.BMP"));
    }

    // A bad file is kept and reported; the files after it are converted.
    void goesOnPastABadSignature()
    {
        QTemporaryDir dir;
        Place(dir, "gradient64x46_24bit_term.QWP", "A.QWP");
        Place(dir, "wrong_byte_order.QWP", "B.QWP");
        Place(dir, "end_code_in_first_bit.QWP", "C.QWP");
        const QwpRunResult result = ConvertQwpFolder(dir.path());
        QVERIFY(result.failed());
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().name, QStringLiteral("B.QWP"));
        QCOMPARE(result.failures.first().message, QStringLiteral("Not a compressed file."));
        QCOMPARE(result.converted, (QStringList{"A.QWP", "C.QWP"}));
        // B has no bitmap: a wrong signature is refused before any output is left behind.
        QCOMPARE(Entries(dir), (QStringList{"A.BMP", "B.QWP", "C.BMP"}));
    }

    // Every failure of the run is in the one report.
    void reportsEveryFailure()
    {
        QTemporaryDir dir;
        Place(dir, "wrong_byte_order.QWP", "A.QWP");
        Place(dir, "truncated_70pct.QWP", "B.QWP");
        Place(dir, "end_code_in_first_bit.QWP", "C.QWP");
        Place(dir, "wrong_byte_order.QWP", "D.QWP");
        const QwpRunResult result = ConvertQwpFolder(dir.path());
        QCOMPARE(result.converted, QStringList{"C.QWP"});
        // The report has one "name: message" line per failure, in name order, with no final
        // newline. C succeeded and is absent.
        QCOMPARE(result.Report(), QStringLiteral("A.QWP: Not a compressed file.\n"
                                                 "B.QWP: Damaged compressed file.\n"
                                                 "D.QWP: Not a compressed file."));
        // B.QWP had a good signature, so its partial output stays beside it. A and D left none.
        QCOMPARE(Entries(dir), (QStringList{"A.QWP", "B.BMP", "B.QWP", "C.BMP", "D.QWP"}));
    }

    void damagedOutputKeepsTheQwpFile_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("cut-off stream") << "truncated_70pct.QWP";
        QTest::newRow("last byte dropped") << "gradient64x46_24bit_std.QWP";
        QTest::newRow("not a bitmap") << "text_repeats.QWP";
        // Even with nothing decoded, an empty PIC.BMP is expected.
        QTest::newRow("empty output") << "signature_only.QWP";
    }
    void damagedOutputKeepsTheQwpFile()
    {
        QFETCH(QString, fixture);
        QTemporaryDir dir;
        Place(dir, fixture, "PIC.QWP");
        // ZZZ sorts after PIC, so its conversion shows that the run went on after the damage.
        Place(dir, "end_code_in_first_bit.QWP", "ZZZ.QWP");
        const QwpRunResult result = ConvertQwpFolder(dir.path());
        QVERIFY(result.failed());
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().name, QStringLiteral("PIC.QWP"));
        QCOMPARE(result.failures.first().message, QStringLiteral("Damaged compressed file."));
        // The only copy stays; what could be decoded is there to look at.
        QCOMPARE(Entries(dir), (QStringList{"PIC.BMP", "PIC.QWP", "ZZZ.BMP"}));
        QCOMPARE(ReadAll(dir.filePath("PIC.QWP")), ReadAll(kFixtures + fixture));
        QVERIFY(!IsCompleteBitmap(dir.filePath("PIC.BMP")));
    }

    // Partial output is kept only where no bitmap of that name exists. The match ignores case:
    // "pic.bmp" blocks "PIC.BMP", so the good picture survives and no second file appears.
    void damagedOutputNeverReplacesAFile()
    {
        QTemporaryDir dir;
        Place(dir, "truncated_70pct.QWP", "PIC.QWP");
        Place(dir, "end_code_in_first_bit.expected.BMP", "pic.bmp");
        const QwpRunResult result = ConvertQwpFolder(dir.path());
        QCOMPARE(result.Report(), QStringLiteral("PIC.QWP: Damaged compressed file."));
        QCOMPARE(Entries(dir), (QStringList{"PIC.QWP", "pic.bmp"}));
        QCOMPARE(ReadAll(dir.filePath("pic.bmp")),
                 ReadAll(kFixtures + "end_code_in_first_bit.expected.BMP"));
    }

    // Complete output does replace an existing bitmap, and the file keeps its old spelling
    // "pic.bmp" instead of gaining an upper-case twin.
    void completeOutputReplacesSameNameInAnyCase()
    {
        QTemporaryDir dir;
        Place(dir, "gradient64x46_24bit_term.QWP", "Pic.Qwp");
        QFile old(dir.filePath("pic.bmp"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        // Closing flushes the buffered text, so the old content is on disk before the conversion
        // starts.
        old.close();
        QVERIFY(!ConvertQwpFolder(dir.path()).failed());
        QCOMPARE(Entries(dir), QStringList{"pic.bmp"});
        QCOMPARE(ReadAll(dir.filePath("pic.bmp")),
                 ReadAll(kFixtures + "gradient64x46_24bit_term.expected.BMP"));
    }

    // On Unix, removing a file depends on the folder's permissions, not the file's, so sparing
    // B.QWP takes a check by DeleteQwpFolder itself. The extension matches in any case, and
    // bitmaps are left alone.
    void deleteSkipsReadOnly()
    {
        QTemporaryDir dir;
        Place(dir, "three_bytes.QWP", "A.QWP");
        Place(dir, "three_bytes.QWP", "B.QWP");
        Place(dir, "three_bytes.QWP", "C.qwp");
        Place(dir, "gradient64x46_24bit_term.expected.BMP", "KEEP.BMP");
        QFile::setPermissions(dir.filePath("B.QWP"), QFile::ReadOwner | QFile::ReadGroup);
        const QStringList removed = DeleteQwpFolder(dir.path());
        QCOMPARE(removed, (QStringList{"A.QWP", "C.QWP"}));
        QCOMPARE(Entries(dir), (QStringList{"B.QWP", "KEEP.BMP"}));
    }

    // A folder that doesn't exist counts as one with no QWP files: nothing to do, and no failure.
    void missingFolder()
    {
        QVERIFY(ListQwpFiles(QStringLiteral("/nonexistent/quorvel")).isEmpty());
        QVERIFY(!ConvertQwpFolder(QStringLiteral("/nonexistent/quorvel")).failed());
    }
};

QTEST_GUILESS_MAIN(TestQwpFiles)
#include "tst_qwpfiles.moc"
