// SPDX-License-Identifier: GPL-3.0-or-later
// The QWP container: DecompressFile on real files, its two errors, a
// destination that is never left half-written, and quortool qwp2bmp.
#include "codec/archive.h"
#include "codectestutil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace lzhtest;
using quorvel::DecompressFile;
using quorvel::EArchive;

namespace {

// Checks how a QWP file is expanded to disk: the contents and permissions of the result, the two
// error messages, what is left in the folder after a failure, the busy hook and the qwp2bmp
// command. Each test works in its own QTemporaryDir, and several compare folder listings to find
// stray files. archiveError() turns an expected exception into its message, which is compared with
// the two texts below. Qt Test runs a slot once for each row that its _data function adds.
const QString kNotCompressed = QStringLiteral("Not a compressed file.");
const QString kCannotWrite = QStringLiteral("Can not write to output file.");

// The message of the EArchive that `f` throws, or "" when it throws none.
template <typename F> QString archiveError(F&& f)
{
    // Only EArchive is caught; any other exception goes on to the caller and is not mistaken for
    // one of the two errors.
    try {
        f();
    } catch (const EArchive& e) {
        return e.message();
    }
    return QString();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QStringList entries(const QString& dir)
{
    // Hidden entries are listed so that a leftover temporary file shows even under a dot name, and
    // sorting makes two listings comparable.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Limits the size of files this process writes, for one scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default; when it is
        // ignored, the write fails with an error instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        // Only the soft limit is lowered, since an unprivileged process could not raise the hard
        // one again in the destructor.
        lim.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // To be checked before relying on the limit: when setrlimit() fails, the old limit stays in
    // force.
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void expandsLegacyFiles_data();
    void expandsLegacyFiles();
    void rejectsWhatIsNotCompressed_data();
    void rejectsWhatIsNotCompressed();
    void reportsUnwritableDestination_data();
    void reportsUnwritableDestination();
    void writeFailureMidOutputKeepsOldDestination();
    void busyHookBracketsEveryCall();
    void quortoolQwp2Bmp_data();
    void quortoolQwp2Bmp();
};

void TestArchive::expandsLegacyFiles_data()
{
    QTest::addColumn<QString>("qwp");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("destExists");
    QTest::newRow("signature only: empty file") << "signature_only.QWP"
                                                << "signature_only.expected.bin" << false;
    QTest::newRow("last symbol dropped by the end rule")
        << "gradient64x46_24bit_std.QWP"
        << "gradient64x46_24bit_std.expected.BMP" << false;
    QTest::newRow("cut-off stream is no error, over an old file")
        << "truncated_70pct.QWP"
        << "truncated_70pct.expected.BMP" << true;
    QTest::newRow("tree rebuilds, over an old file") << "noise8bit_rebuild.QWP"
                                                     << "noise8bit_rebuild.expected.BMP" << true;
}

void TestArchive::expandsLegacyFiles()
{
    QFETCH(QString, qwp);
    QFETCH(QString, expected);
    QFETCH(bool, destExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dest = dir.filePath(QStringLiteral("PICTURE.BMP"));
    if (destExists) {
        // The old file is 500000 bytes of x, so any part of it left in the result breaks the
        // comparison below.
        QVERIFY(writeFile(dest, QByteArray(500000, 'x')));
        // 0600 differs from the 0644 a new file gets, so the check below can tell kept permissions
        // from fresh ones.
        QVERIFY(QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner));
    }
    // The mask applies to the whole process, so it is set only around the call; with 022 a file
    // created as 0666 ends up as 0644.
    const mode_t oldMask = umask(022);
    DecompressFile(fixturePath(qwp), dest);
    umask(oldMask);
    QVERIFY(readFile(dest) == readFile(fixturePath(expected)));
    // The destination must be the only entry, which shows that no temporary file stays behind.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("PICTURE.BMP")});
    struct stat st
    {
    };
    QCOMPARE(stat(QFile::encodeName(dest).constData(), &st), 0);
    // A new file gets the usual permissions, a replaced one keeps its own.
    QCOMPARE(st.st_mode & 0777, destExists ? mode_t(0600) : mode_t(0644));
    // The source stays.
    QVERIFY(QFile::exists(fixturePath(qwp)));
}

void TestArchive::rejectsWhatIsNotCompressed_data()
{
    QTest::addColumn<QByteArray>("source"); // contents, or empty for a missing file
    QTest::addColumn<bool>("destExists");
    QTest::newRow("shorter than the signature")
        << readFile(fixturePath(QStringLiteral("three_bytes.QWP"))) << true;
    QTest::newRow("signature stored big-endian")
        << readFile(fixturePath(QStringLiteral("wrong_byte_order.QWP"))) << false;
    // The length 4 is passed because the prefix ends in a zero byte, at which a plain C string
    // would stop.
    QTest::newRow("a bitmap") << readFile(fixturePath(QStringLiteral("text_repeats.expected.bin")))
                                     .prepend("BM\x36\x00", 4)
                              << true;
    QTest::newRow("missing source") << QByteArray() << true;
}

// "Not a compressed file.", and the destination is not touched.
void TestArchive::rejectsWhatIsNotCompressed()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, destExists);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("BAD.QWP"));
    const QString dest = dir.filePath(QStringLiteral("BAD.BMP"));
    if (!source.isEmpty())
        QVERIFY(writeFile(src, source));
    const QByteArray old("BM an older picture");
    if (destExists)
        QVERIFY(writeFile(dest, old));
    // Taken after the setup, so for a row without a destination the comparison also shows that
    // none was created.
    const QStringList before = entries(dir.path());

    QCOMPARE(archiveError([&] { DecompressFile(src, dest); }), kNotCompressed);
    QCOMPARE(entries(dir.path()), before);
    if (destExists)
        QVERIFY(readFile(dest) == old);
}

void TestArchive::reportsUnwritableDestination_data()
{
    QTest::addColumn<QString>("destInDir");
    QTest::newRow("folder missing") << "NOFOLDER/OUT.BMP";
    QTest::newRow("parent is a file") << "AFILE/OUT.BMP";
    QTest::newRow("destination is a folder") << "AFOLDER";
}

void TestArchive::reportsUnwritableDestination()
{
    QFETCH(QString, destInDir);
    QTemporaryDir dir;
    // AFILE is a regular file, so nothing can be created beneath it; NOFOLDER is never made.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("AFILE")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("AFOLDER")));
    const QStringList before = entries(dir.path());
    QCOMPARE(archiveError([&] {
                 DecompressFile(fixturePath(QStringLiteral("text_repeats.QWP")),
                                dir.filePath(destInDir));
             }),
             kCannotWrite);
    QCOMPARE(entries(dir.path()), before);
}

// A file system that refuses the output part-way (here: a file size limit,
// as a full disk would) gives the write error; the old destination keeps its
// contents and no temporary file is left behind.
void TestArchive::writeFailureMidOutputKeepsOldDestination()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("NOISE.BMP"));
    const QByteArray old(20000, 'o');
    QVERIFY(writeFile(dest, old));
    QString error;
    {
        // The limit is 65536 bytes, above the 20000 of the old file, so the expansion has to write
        // more than that to fail. The block lifts the limit before the checks run.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        error = archiveError(
            [&] { DecompressFile(fixturePath(QStringLiteral("noise8bit_rebuild.QWP")), dest); });
    }
    QCOMPARE(error, kCannotWrite);
    QVERIFY(readFile(dest) == old);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("NOISE.BMP")});
}

void TestArchive::busyHookBracketsEveryCall()
{
    QStringList calls;
    quorvel::SetArchiveBusyHook([&](bool busy) { calls << (busy ? "on" : "off"); });
    QTemporaryDir dir;
    DecompressFile(fixturePath(QStringLiteral("ring_initial_spaces.QWP")),
                   dir.filePath(QStringLiteral("A.BIN")));
    // The hook must report the end of a call that fails, too.
    QCOMPARE(archiveError([&] {
                 DecompressFile(fixturePath(QStringLiteral("three_bytes.QWP")),
                                dir.filePath(QStringLiteral("B.BIN")));
             }),
             kNotCompressed);
    // The lambda refers to the local list, so it must be removed before this function ends. The
    // call that follows adds no entries: the four expected ones come from the first two calls.
    quorvel::SetArchiveBusyHook(nullptr);
    DecompressFile(fixturePath(QStringLiteral("ring_initial_spaces.QWP")),
                   dir.filePath(QStringLiteral("C.BIN")));
    QCOMPARE(calls, (QStringList{"on", "off", "on", "off"}));
}

void TestArchive::quortoolQwp2Bmp_data()
{
    QTest::addColumn<QStringList>("args"); // SRC is a fixture name, DST a name in a temp folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("converts") << QStringList{"text_repeats.QWP", "OUT.BMP"} << 0 << QString()
                              << "text_repeats.expected.bin";
    QTest::newRow("not compressed")
        << QStringList{"wrong_byte_order.QWP", "OUT.BMP"} << 2 << kNotCompressed << QString();
    QTest::newRow("cannot write") << QStringList{"text_repeats.QWP", "NO/OUT.BMP"} << 2
                                  << kCannotWrite << QString();
    QTest::newRow("missing argument")
        << QStringList{"text_repeats.QWP"} << 2 << "usage" << QString();
}

void TestArchive::quortoolQwp2Bmp()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    QFETCH(QString, expected);
    const QString tool = QStringLiteral(QUORVEL_BIN_DIR "/quortool");
    // The tool is a separate program, so its absence skips the test instead of failing it.
    if (!QFile::exists(tool))
        QSKIP("quortool is not built");
    QTemporaryDir dir;
    QStringList argv{QStringLiteral("qwp2bmp"), fixturePath(args.at(0))};
    if (args.size() > 1)
        argv << dir.filePath(args.at(1));
    QProcess p;
    p.start(tool, argv);
    // Gives up after 60 seconds, and also fails when the tool could not be started.
    QVERIFY(p.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A row without text demands an empty stderr, so a warning during a successful run fails the
    // test as well.
    if (stderrText.isEmpty())
        QVERIFY(err.isEmpty());
    else
        QVERIFY2(err.contains(stderrText), qPrintable(err));
    // args.at(1) exists here because the one row with an expected file also names a destination.
    if (!expected.isEmpty())
        QVERIFY(readFile(dir.filePath(args.at(1))) == readFile(fixturePath(expected)));
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
