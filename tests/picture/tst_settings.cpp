// SPDX-License-Identifier: GPL-3.0-or-later
// The four stretch values are read afresh at every call, in order, and the
// first failing read leaves it and all later values at their defaults.
#include "picture/picture.h"
#include "common/registry.h"
#include "jpegfixtures.h"
#include "platform/fake/fakeplatform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;

// Makes the enum usable as a QVariant, which the typed "mode" column and its QFETCH need. The
// macro stands at global scope, outside the namespace, and has to precede the first use of the
// type in a data table.
Q_DECLARE_METATYPE(quorvel::StretchMode)

class TestStretchSettings : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions: it holds the settings folder, the source JPEG and the written
    // bitmap, and its destructor deletes them.
    QTemporaryDir m_dir;

    // Writes the settings file as the settings program would leave it.
    void writeStore(const QString& values)
    {
        // The key header ends its own line, so a caller passes complete value lines, each with its
        // own CR LF.
        const QString text =
            QStringLiteral("REGEDIT4\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\r\n") +
            values;
        // Removing the old file comes before the null check, so that a null argument really leaves
        // no file, even after an earlier call has written one.
        QFile::remove(RegistryFilePath());
        if (!values.isNull())
            fixtures::WriteFile(RegistryFilePath(), text.toUtf8());
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // the settings of the row before it.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The variable is set before RegistryFilePath() is asked, so that the removal below is
        // aimed at the temporary folder.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        QFile::remove(RegistryFilePath());
    }

    void readRules_data()
    {
        QTest::addColumn<QString>("values"); // null: no settings file at all
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");

        // The dwords are hexadecimal: 00000008 is 8, 00000280 is 2 * 256 + 128 = 640 and 000001e0
        // is 256 + 224 = 480. A row that expects -1, 0, 0 although it contains these lines
        // therefore shows that reading stopped early.
        const QString all = QStringLiteral("\"StretchWallpaperPosition\"=dword:00000008\r\n"
                                           "\"StretchWallpaperWidth\"=dword:00000280\r\n"
                                           "\"StretchWallpaperHeight\"=dword:000001e0\r\n");
        QTest::newRow("no settings at all")
            << QString() << StretchMode::FitToScreen << -1 << 0 << 0;
        QTest::newRow("empty key") << QString("") << StretchMode::FitToScreen << -1 << 0 << 0;
        QTest::newRow("Resize, all values") << "\"StretchWallpaper\"=\"Resize\"\r\n" + all
                                            << StretchMode::Resize << 8 << 640 << 480;
        QTest::newRow("Original") << "\"StretchWallpaper\"=\"Original\"\r\n" + all
                                  << StretchMode::Original << 8 << 640 << 480;
        QTest::newRow("FitToScreen") << "\"StretchWallpaper\"=\"FitToScreen\"\r\n" + all
                                     << StretchMode::FitToScreen << 8 << 640 << 480;
        // The mode text is compared with case. An unknown text is still a successful read, so the
        // three numbers follow as usual.
        QTest::newRow("lower-case original means fit")
            << "\"StretchWallpaper\"=\"original\"\r\n" + all << StretchMode::FitToScreen << 8 << 640
            << 480;
        // A missing text does not end the reading, whereas a missing number does, as the row for
        // the missing position shows.
        QTest::newRow("missing mode text reads empty: fit, the rest still read")
            << all << StretchMode::FitToScreen << 8 << 640 << 480;
        QTest::newRow("mode stored as a number: nothing read")
            << "\"StretchWallpaper\"=dword:00000001\r\n" + all << StretchMode::FitToScreen << -1
            << 0 << 0;
        // The digit 8 stored as text is not converted. The mode was read before the failure and
        // keeps its value.
        QTest::newRow("position mistyped: width and height stay 0")
            << QStringLiteral("\"StretchWallpaper\"=\"Resize\"\r\n"
                              "\"StretchWallpaperPosition\"=\"8\"\r\n"
                              "\"StretchWallpaperWidth\"=dword:00000280\r\n"
                              "\"StretchWallpaperHeight\"=dword:000001e0\r\n")
            << StretchMode::Resize << -1 << 0 << 0;
        QTest::newRow("position missing: width and height never read")
            << QStringLiteral("\"StretchWallpaper\"=\"Resize\"\r\n"
                              "\"StretchWallpaperWidth\"=dword:00000280\r\n"
                              "\"StretchWallpaperHeight\"=dword:000001e0\r\n")
            << StretchMode::Resize << -1 << 0 << 0;
        // The failure comes one step later than above, so position 3 survives and only the size
        // falls back to 0.
        QTest::newRow("width mistyped: height stays 0")
            << QStringLiteral("\"StretchWallpaper\"=\"Resize\"\r\n"
                              "\"StretchWallpaperPosition\"=dword:00000003\r\n"
                              "\"StretchWallpaperWidth\"=\"640\"\r\n"
                              "\"StretchWallpaperHeight\"=dword:000001e0\r\n")
            << StretchMode::Resize << 3 << 0 << 0;
        // As a signed 32-bit number ffffffff is -1; it is neither clamped nor refused.
        QTest::newRow("negative position kept")
            << QStringLiteral("\"StretchWallpaper\"=\"Original\"\r\n"
                              "\"StretchWallpaperPosition\"=dword:ffffffff\r\n")
            << StretchMode::Original << -1 << 0 << 0;
    }

    // One store and one call for each row; comparing all four fields shows exactly where the
    // reading stopped.
    void readRules()
    {
        QFETCH(QString, values);
        QFETCH(StretchMode, mode);
        QFETCH(int, position);
        QFETCH(int, width);
        QFETCH(int, height);

        writeStore(values);
        const StretchSettings s = ReadStretchSettings();
        QCOMPARE(s.mode, mode);
        QCOMPARE(s.position, position);
        QCOMPARE(s.width, width);
        QCOMPARE(s.height, height);
    }

    // Each call reads the store again; the screen size comes from the
    // platform. "Resize" without a position draws nothing at all.
    void fitReadsSettingsAtEveryCall()
    {
        const QString source = fixtures::MakePatternJpeg(m_dir.path(), 64, 48);
        const QString target = m_dir.filePath(QStringLiteral("out.bmp"));
        FakeScreen screen;
        screen.size = QSize(40, 30);
        QString problem;

        // The size here is 20 x 10 (hexadecimal 14 and 0a), but with no position it is never
        // reached, so the whole bitmap is expected to be black.
        writeStore(QStringLiteral("\"StretchWallpaper\"=\"Resize\"\r\n"
                                  "\"StretchWallpaperWidth\"=dword:00000014\r\n"
                                  "\"StretchWallpaperHeight\"=dword:0000000a\r\n"));
        FitPictureToScreen(source, target, screen);
        QImage bitmap = fixtures::ReadBitmap24(target, &problem);
        // Checked before the pixel loop: QCOMPARE leaves the function on a mismatch, so the loop
        // never asks for pixels outside a smaller image.
        QCOMPARE(bitmap.size(), QSize(40, 30));
        // The mask drops the alpha byte, which QImage reports as ff for an opaque pixel, so black
        // compares as 0.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                QCOMPARE(bitmap.pixel(x, y) & 0xFFFFFF, 0u);

        writeStore(QStringLiteral("\"StretchWallpaper\"=\"Resize\"\r\n"
                                  "\"StretchWallpaperPosition\"=dword:00000008\r\n"
                                  "\"StretchWallpaperWidth\"=dword:00000014\r\n"
                                  "\"StretchWallpaperHeight\"=dword:0000000a\r\n"));
        // The screen changes along with the store, so a size or setting kept from the first call
        // would show up in the second bitmap.
        screen.size = QSize(50, 20);
        FitPictureToScreen(source, target, screen);
        bitmap = fixtures::ReadBitmap24(target, &problem);
        // Position 8 puts the picture in the lower right corner: x = 50 - 20 = 30 and y = 20 - 10
        // = 10, which gives the rectangle (30, 10) of 20 x 10.
        const QImage expected = fixtures::ExpectedScreen(fixtures::DecodeJpeg(source),
                                                         QSize(50, 20), QRect(30, 10, 20, 10));
        QCOMPARE(fixtures::FirstDifference(bitmap, expected), QString());
    }
};

// No GUI application is needed, since the screen size comes from the fake and QImage works without
// a display.
QTEST_GUILESS_MAIN(TestStretchSettings)
#include "tst_settings.moc"
