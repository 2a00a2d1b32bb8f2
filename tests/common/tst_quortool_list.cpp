// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the built quortool program as a child process and judges it by exit code, standard output
// and standard error. The tests of "list" share the files in m_dir, so a test that needs other
// names makes its own folder.
class TestQuortoolList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void list_data();
    void list();
    void usage_data();
    void usage();
    void namesACollationJoinsAreAllListed_data();
    void namesACollationJoinsAreAllListed();

private:
    QTemporaryDir m_dir;
};

// a.jpg and A.JPG are two files on a case-sensitive file system but one name after folding. With
// x.bmp outside the mask, five files give three lines of output.
void TestQuortoolList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : {"b.jpg", "A.JPG", "c.Jpg", "a.jpg", "x.bmp"}) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// initTestCase() runs before any table is built, so m_dir already has its path here. A mask
// without a match is a success with empty output; a wrong call gives exit code 2.
void TestQuortoolList::list_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    const QString mask = m_dir.filePath(QStringLiteral("*.JPG"));
    QTest::newRow("lower") << QStringList{mask} << 0 << QByteArray("a.jpg\nb.jpg\nc.jpg\n");
    QTest::newRow("upper") << QStringList{QStringLiteral("--upper"), mask} << 0
                           << QByteArray("A.JPG\nB.JPG\nC.JPG\n");
    QTest::newRow("nothing matches")
        << QStringList{m_dir.filePath(QStringLiteral("*.QWP"))} << 0 << QByteArray();
    QTest::newRow("no mask") << QStringList{} << 2 << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--lower"), mask} << 2 << QByteArray();
    QTest::newRow("two masks") << QStringList{mask, mask} << 2 << QByteArray();
}

void TestQuortoolList::list()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the result does not depend on the session
    // that runs the test.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(QUORVEL_BIN_DIR "/quortool"),
               QStringList{QStringLiteral("list")} + args);
    // Also false when the program could not be started, so a missing binary fails here and not in
    // the comparisons below.
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), exitCode);
    QCOMPARE(tool.readAllStandardOutput(), output);
    const QByteArray errors = tool.readAllStandardError();
    if (exitCode == 0) {
        QVERIFY(errors.isEmpty());
    } else {
        // A failed call has to explain itself in exactly one line that begins with the program's
        // name, and a successful one must stay silent.
        QVERIFY(errors.startsWith("quortool: "));
        QCOMPARE(errors.count('\n'), 1);
    }
}

void TestQuortoolList::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QByteArray>("begins");
    // A count of -1 switches the line check off, so the help text can grow without a change here.
    QTest::addColumn<int>("lines");
    QTest::newRow("no arguments") << QStringList{} << 2 << false << QByteArray("Usage: quortool")
                                  << 1;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << true
                            << QByteArray("Usage: quortool") << -1;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << true
                        << QByteArray("Usage: quortool") << -1;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << true
                               << QByteArray("quortool " QUORVEL_VERSION "\n") << 1;
}

// Help and the version that were asked for are the output; a call without a
// command is an error, answered by one usage line on standard error.
void TestQuortoolList::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QByteArray, begins);
    QFETCH(int, lines);
    QProcess tool;
    tool.start(QStringLiteral(QUORVEL_BIN_DIR "/quortool"), args);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), exitCode);
    const QByteArray out = tool.readAllStandardOutput();
    const QByteArray err = tool.readAllStandardError();
    // The answer has to be on one stream and the other one must be empty: help mixed into standard
    // error would fail as much as a usage line on standard output.
    const QByteArray& answer = onStdout ? out : err;
    QVERIFY2(answer.startsWith(begins), answer.constData());
    QVERIFY((onStdout ? err : out).isEmpty());
    if (lines > 0)
        QCOMPARE(int(answer.count('\n')), lines);
}

void TestQuortoolList::namesACollationJoinsAreAllListed_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("en_US.UTF-8") << QStringLiteral("en_US.UTF-8");
    QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8");
}

// Under the user's real locale: names a collation calls equal but that differ
// after the listing's folding are all listed; a.jpg and A.JPG are one.
void TestQuortoolList::namesACollationJoinsAreAllListed()
{
    // Full-width Ａ, superscript ² and the ligature ﬁ are characters that a collation may rank
    // equal to A, 2 and fi. If the tool removed duplicates by collation, files would vanish from
    // the list, so equality must be that of the folded names.
    QFETCH(QString, locale);
    QTemporaryDir dir;
    for (const QString& name : {u"a.jpg"_qs, u"A.JPG"_qs, u"Ａ.jpg"_qs, u"m2.jpg"_qs, u"m².jpg"_qs,
                                u"fi.jpg"_qs, u"ﬁ.jpg"_qs}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(QUORVEL_BIN_DIR "/quortool"),
               {QStringLiteral("list"), dir.filePath(QStringLiteral("*.jpg"))});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    // The line break after the last name leaves an empty piece at the end, which has to go before
    // comparing.
    QStringList names = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n');
    names.removeAll(QString());
    // Sorting again by character code makes the expected order the same in both locales. Seven
    // files give six names, as a.jpg and A.JPG fall together.
    names.sort();
    QCOMPARE(names, (QStringList{u"a.jpg"_qs, u"fi.jpg"_qs, u"m2.jpg"_qs, u"m².jpg"_qs, u"ﬁ.jpg"_qs,
                                 u"Ａ.jpg"_qs}));
}

QTEST_GUILESS_MAIN(TestQuortoolList)
#include "tst_quortool_list.moc"
