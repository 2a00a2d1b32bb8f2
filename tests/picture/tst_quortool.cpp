// SPDX-License-Identifier: GPL-3.0-or-later
// quortool fit and bmp2jpg: exit 0 with the file written, or exit 2 with one
// line on stderr and the target untouched.
#include "bmpbuilder.h"
#include "picture/picture.h"
#include "common/registry.h"
#include "jpegfixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;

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
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_jpeg = fixtures::MakePatternJpeg(m_dir.path(), 160, 120);
        m_bmp = path(QStringLiteral("in.bmp"));
        fixtures::WriteFile(m_bmp, fixtures::MakeBmp(fixtures::BmpKind::Bits24, 40, 30,
                                                     {qRgb(200, 10, 10), qRgb(10, 10, 200)},
                                                     [](int x, int) { return x / 20; }));
    }

    // Options give the settings; the bitmap equals the library's own.
    void fitWithOptions_data()
    {
        QTest::addColumn<QStringList>("options");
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
            TRegistry reg;
            QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
            reg.WriteString(QStringLiteral("StretchWallpaper"), QStringLiteral("Original"));
            reg.WriteInteger(QStringLiteral("StretchWallpaperPosition"), 8);
        }
        const QString target = path(QStringLiteral("stored.bmp"));
        QCOMPARE(run({"fit", m_jpeg, target, "--screen", "200x150"}), 0);
        StretchSettings s;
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
        fixtures::WriteFile(bad, QByteArray(64, 'z'));
        const QString target = path(QStringLiteral("target.out"));
        const QByteArray old("untouched");
        fixtures::WriteFile(target, old);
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
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY(err.endsWith(QLatin1Char('\n')));
        QCOMPARE(fixtures::ReadFile(target), old);
    }

    void bmp2jpg()
    {
        const QString target = path(QStringLiteral("out.JPG"));
        QString err;
        QCOMPARE(run({"bmp2jpg", m_bmp, target}, &err), 0);
        QCOMPARE(err, QString());
        const fixtures::JpegFacts facts = fixtures::InspectJpeg(target);
        QCOMPARE(facts.width, 40);
        QCOMPARE(facts.height, 30);
        QCOMPARE(facts.components, 3);
    }
};

QTEST_GUILESS_MAIN(TestQuortoolPicture)
#include "tst_quortool.moc"
