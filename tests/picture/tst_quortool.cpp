// SPDX-License-Identifier: GPL-3.0-or-later
// quortool fit and bmp2jpg: exit 0 with the file written, or exit 2 with one
// line on stderr and the target untouched.
#include "bmpbuilder.h"
#include "common/registry.h"
#include "jpegfixtures.h"
#include "picture/picture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

using namespace quorvel;

namespace {

// `jpeg` with the frame header claiming `w` x `h` pixels: the header is all
// a reader needs to decide on the size.
QByteArray WithClaimedSize(QByteArray jpeg, quint16 w, quint16 h)
{
    // Starts after the two-byte start marker and walks from segment to segment. The condition
    // keeps every byte touched below, up to i + 8, inside the data.
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        const auto marker = quint8(jpeg[i + 1]);
        // The length is big-endian and counts its own two bytes but not the two of the marker,
        // hence the step of 2 + length. Bytes 00 10 mean 16, so the next segment starts 18 further
        // on.
        const int length = quint8(jpeg[i + 2]) << 8 | quint8(jpeg[i + 3]);
        // C0 to C2 are the baseline, extended and progressive frame headers. After marker and
        // length comes one byte of sample precision, then the height at i + 5 and the width at i +
        // 7, in that order.
        if (marker >= 0xC0 && marker <= 0xC2) {
            qToBigEndian<quint16>(h, jpeg.data() + i + 5);
            qToBigEndian<quint16>(w, jpeg.data() + i + 7);
            return jpeg;
        }
        i += 2 + length;
    }
    // No frame header was found. The caller checks for the empty result, so a fixture that cannot
    // be patched fails there and not later with a misleading message.
    return {};
}

} // namespace

// The tool runs as a separate process, and its output is compared byte for byte with what the
// library writes in this process from the same input. Both sides must therefore see the same
// configuration, which initTestCase() arranges through the environment.
class TestQuortoolPicture : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_jpeg;
    QString m_bmp;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    int run(const QStringList& args, QString* err = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(QUORVEL_BIN_DIR "/quortool"), args);
        // A tool that cannot start, runs longer than a minute or crashes gives -1, which matches
        // neither the 0 nor the 2 the tests expect. In the first two cases `err` keeps its old
        // content.
        if (!p.waitForFinished(60000))
            return -1;
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Child processes inherit this environment, so the tool and the library calls made here
        // use the same configuration directory.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_jpeg = fixtures::MakePatternJpeg(m_dir.path(), 160, 120);
        m_bmp = path(QStringLiteral("in.bmp"));
        // A 40 x 30 bitmap in two halves: x / 20 is 0 for columns 0 to 19 and 1 for 20 to 39, one
        // number for each listed colour.
        fixtures::WriteFile(m_bmp, fixtures::MakeBmp(fixtures::BmpKind::Bits24, 40, 30,
                                                     {qRgb(200, 10, 10), qRgb(10, 10, 200)},
                                                     [](int x, int) { return x / 20; }));
    }

    // Options give the settings; the bitmap equals the library's own.
    void fitWithOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        // The mode travels as an int, so the enum needs no meta-type declaration in this test;
        // fitWithOptions() casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSize>("size");

        QTest::newRow("original centred") << QStringList{"--mode", "original", "--position", "0"}
                                          << int(StretchMode::Original) << 0 << QSize();
        QTest::newRow("resize, position defaults to -1")
            << QStringList{"--mode", "resize", "--size", "50x40"} << int(StretchMode::Resize) << -1
            << QSize(50, 40);
        QTest::newRow("size alone: fit mode")
            << QStringList{"--size", "50x40"} << int(StretchMode::FitToScreen) << -1
            << QSize(50, 40);
        // The tool takes mode words in either case: "Resize" and "Scale" work here as well as
        // "resize" and "zoom". The stored words are stricter, see modeWords() in
        // tst_proportional.cpp.
        QTest::newRow("resize, size defaults to 0x0: black")
            << QStringList{"--mode", "Resize", "--position", "8"} << int(StretchMode::Resize) << 8
            << QSize();
        QTest::newRow("zoom, bottom") << QStringList{"--mode", "zoom", "--position", "4"}
                                      << int(StretchMode::Zoom) << 4 << QSize();
        QTest::newRow("scale, no position") << QStringList{"--mode", "Scale"}
                                            << int(StretchMode::Scale) << -1 << QSize();
    }

    void fitWithOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, mode);
        QFETCH(int, position);
        QFETCH(QSize, size);

        const QString target = path(QStringLiteral("cli.bmp"));
        QString err;
        // With 97 pixels of 3 bytes a row has 291 bytes and needs one more to reach a multiple of
        // four, so the comparison covers the row padding too.
        QCOMPARE(run(QStringList{"fit", m_jpeg, target, "--screen", "97x61"} + options, &err), 0);
        QCOMPARE(err, QString());
        StretchSettings s;
        s.mode = StretchMode(mode);
        s.position = position;
        s.width = size.width();
        s.height = size.height();
        const QString reference = path(QStringLiteral("lib.bmp"));
        FitPictureToScreen(m_jpeg, reference, QSize(97, 61), s);
        QCOMPARE(fixtures::ReadFile(target), fixtures::ReadFile(reference));
    }

    // Without stretch options the stored settings apply.
    void fitReadsTheStore()
    {
        {
            // The object goes out of scope before the tool starts. The tool is another process and
            // can see only what has reached the store by then. The values stay there for the slots
            // that follow.
            TRegistry reg;
            QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
            reg.WriteString(QStringLiteral("StretchWallpaper"), QStringLiteral("Original"));
            reg.WriteInteger(QStringLiteral("StretchWallpaperPosition"), 8);
        }
        const QString target = path(QStringLiteral("stored.bmp"));
        QCOMPARE(run({"fit", m_jpeg, target, "--screen", "200x150"}), 0);
        StretchSettings s;
        // The expected settings are set by hand and not read back, so an error in reading the
        // store cannot hide on both sides. The screen is 40 x 30 larger than the picture, which
        // lets position 8 show.
        s.mode = StretchMode::Original;
        s.position = 8;
        const QString reference = path(QStringLiteral("stored-lib.bmp"));
        FitPictureToScreen(m_jpeg, reference, QSize(200, 150), s);
        QCOMPARE(fixtures::ReadFile(target), fixtures::ReadFile(reference));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args"); // SRC, DST stand for the files

        QTest::newRow("fit: no screen") << QStringList{"fit", "JPG", "DST"};
        QTest::newRow("fit: zero screen") << QStringList{"fit", "JPG", "DST", "--screen", "0x10"};
        QTest::newRow("fit: bad screen") << QStringList{"fit", "JPG", "DST", "--screen", "big"};
        QTest::newRow("fit: unknown mode")
            << QStringList{"fit", "JPG", "DST", "--screen", "10x10", "--mode", "stretch"};
        QTest::newRow("fit: bad position")
            << QStringList{"fit", "JPG", "DST", "--screen", "10x10", "--position", "x"};
        QTest::newRow("fit: unknown option")
            << QStringList{"fit", "JPG", "DST", "--screen", "10x10", "--tile", "1"};
        QTest::newRow("fit: one path") << QStringList{"fit", "DST", "--screen", "10x10"};
        QTest::newRow("fit: option without value") << QStringList{"fit", "JPG", "DST", "--screen"};
        QTest::newRow("fit: corrupt picture")
            << QStringList{"fit", "BAD", "DST", "--screen", "10x10"};
        QTest::newRow("fit: missing picture")
            << QStringList{"fit", "NONE", "DST", "--screen", "10x10"};
        QTest::newRow("bmp2jpg: one path") << QStringList{"bmp2jpg", "BMP"};
        QTest::newRow("bmp2jpg: not a bitmap") << QStringList{"bmp2jpg", "BAD", "DST"};
    }

    void failures()
    {
        QFETCH(QStringList, args);
        const QString bad = path(QStringLiteral("bad.jpg"));
        // Sixty-four equal bytes carry neither a JPEG nor a bitmap signature, so the same file
        // serves the failing rows of both commands.
        fixtures::WriteFile(bad, QByteArray(64, 'z'));
        const QString target = path(QStringLiteral("target.out"));
        // The target exists beforehand with known content, so overwriting, emptying or deleting it
        // on failure would all show in the last comparison.
        const QByteArray old("untouched");
        fixtures::WriteFile(target, old);
        // Only arguments equal to a whole placeholder are replaced; others, such as "10x10", pass
        // through unchanged. NONE becomes the path of a file that no test creates.
        for (QString& a : args) {
            if (a == QLatin1String("JPG"))
                a = m_jpeg;
            else if (a == QLatin1String("BMP"))
                a = m_bmp;
            else if (a == QLatin1String("BAD"))
                a = bad;
            else if (a == QLatin1String("NONE"))
                a = path(QStringLiteral("none.jpg"));
            else if (a == QLatin1String("DST"))
                a = target;
        }
        QString err;
        QCOMPARE(run(args, &err), 2);
        QVERIFY2(err.startsWith(QLatin1String("quortool: ")), qPrintable(err));
        // One newline in all, standing at the end, means exactly one complete line of message.
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY(err.endsWith(QLatin1Char('\n')));
        QCOMPARE(fixtures::ReadFile(target), old);
    }

    // Beyond the decoder's memory (progressive) or libjpeg's largest size:
    // the message says the picture is too large, and how large.
    void tooLargePicture_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("side");
        // 20000 is within libjpeg's limit of 65500 per side, so here only memory can stop the
        // decoder: a progressive picture needs the coefficients of all 400 million pixels at once.
        // 65535 is the largest value the 16-bit size fields can hold and lies beyond that limit.
        QTest::newRow("progressive, 20000 x 20000") << true << 20000;
        QTest::newRow("progressive, 65535 x 65535") << true << 65535;
        QTest::newRow("baseline, 65535 x 65535") << false << 65535;
    }
    void tooLargePicture()
    {
        QFETCH(bool, progressive);
        QFETCH(int, side);
        fixtures::JpegOptions options;
        options.progressive = progressive;
        // A real 32 x 24 picture whose header alone is changed, so no huge file has to be made.
        // The tool must refuse it for its size before it notices that the data are too short.
        const QByteArray small =
            fixtures::ReadFile(fixtures::MakePatternJpeg(m_dir.path(), 32, 24, options));
        const QByteArray huge = WithClaimedSize(small, quint16(side), quint16(side));
        QVERIFY(!huge.isEmpty());
        const QString source = path(QStringLiteral("huge.jpg"));
        fixtures::WriteFile(source, huge);
        const QString target = path(QStringLiteral("huge.bmp"));
        QString err;
        QCOMPARE(run({"fit", source, target, "--screen", "64x48"}, &err), 2);
        QVERIFY2(
            err.contains(QStringLiteral("the picture is too large (%1 x %1 pixels)").arg(side)),
            qPrintable(err));
        // All rows share this name and none may leave a file behind.
        QVERIFY(!QFile::exists(target));
    }

    // File names are bytes: one that is not UTF-8 is read and written as
    // given, not under a name with U+FFFD in it.
    void fitTakesAnyFileName()
    {
        // A directory of its own, so the listing at the end shows nothing but this test's files.
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        QVERIFY(QFile::copy(m_jpeg, dir.filePath(QStringLiteral("source.jpg"))));
        // Qt copies the picture under a plain name first, and the C function then gives it the raw
        // bytes. The literal is split after \xe9 because a hex escape takes in all hex digits that
        // follow, and b, e and c are such digits.
        QVERIFY(::rename((folder + "/source.jpg").constData(), (folder + "/qu\xe9"
                                                                         "bec \xff.jpg")
                                                                   .constData()) == 0);
        // In the script $0 is the tool and $1 the directory, and printf turns octal \351 and \377
        // into the bytes E9 and FF. With exec the tool replaces the shell, so the exit code is the
        // tool's own.
        QProcess p;
        // Through the shell: a QString argument could not carry such bytes.
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" fit \"$1/$(printf 'qu\\351bec \\377.jpg')\" "
                                "\"$1/$(printf 'caf\\351.bmp')\" --screen 20x10"),
                 QStringLiteral(QUORVEL_BIN_DIR "/quortool"), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        struct stat st
        {
        };
        QCOMPARE(::stat((folder + "/caf\xe9.bmp").constData(), &st), 0);
        // The pixels alone take 20 * 10 * 3 = 600 bytes, and the headers must come on top.
        QVERIFY(st.st_size > 20 * 10 * 3);
        // Nothing else was written (Qt's listing skips such names: readdir).
        QList<QByteArray> names;
        if (DIR* d = ::opendir(folder.constData())) {
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] != '.')
                    names << QByteArray(e->d_name);
            }
            ::closedir(d);
        }
        // readdir gives no fixed order, and the comparison needs one. If the directory could not
        // be opened, the list is empty and the comparison fails.
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (QList<QByteArray>{"caf\xe9.bmp", "qu\xe9"
                                                          "bec \xff.jpg"}));
        // QTemporaryDir cannot remove them either.
        for (const QByteArray& name : names)
            ::unlink((folder + '/' + name).constData());
    }

    void bmp2jpg()
    {
        // The upper-case extension must be accepted as well.
        const QString target = path(QStringLiteral("out.JPG"));
        QString err;
        QCOMPARE(run({"bmp2jpg", m_bmp, target}, &err), 0);
        QCOMPARE(err, QString());
        const fixtures::JpegFacts facts = fixtures::InspectJpeg(target);
        QCOMPARE(facts.width, 40);
        QCOMPARE(facts.height, 30);
        // Three components mean a colour JPEG; a greyscale one has a single component.
        QCOMPARE(facts.components, 3);
    }
};

QTEST_GUILESS_MAIN(TestQuortoolPicture)
#include "tst_quortool.moc"
