// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's rules that need no window.
#include "settings/optionsrules.h"
#include "settings/qwpfiles.h"

#include <QTest>

using namespace quorvel;

// Checks the dialog's decisions as plain functions: values go in, and a page, size, text or
// verdict comes out. Most tests are tables whose rows sit on both sides of a limit, so a changed
// limit or rounding shows up as one named row. No test depends on another or on stored settings.
class TestSettingsRules : public QObject
{
    Q_OBJECT
private slots:
    // Only the first argument counts, and it must match a switch exactly, case included. Anything
    // else opens the wallpaper page.
    void firstPage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("page");
        // The page is cast because a row's value must have exactly its column's type, here int.
        QTest::newRow("none") << QStringList{} << int(kWallpaperPage);
        QTest::newRow("settings") << QStringList{"/SETTINGS"} << int(kWallpaperPage);
        QTest::newRow("screensaver") << QStringList{"/SCREENSAVER"} << int(kScreenSaverPage);
        QTest::newRow("qwp with more") << QStringList{"/QWPSUPPORT", "x"} << int(kQwpPage);
        QTest::newRow("lower case") << QStringList{"/screensaver"} << int(kWallpaperPage);
        QTest::newRow("later argument ignored")
            << QStringList{"/C", "/SCREENSAVER"} << int(kWallpaperPage);
        QTest::newRow("prefix only") << QStringList{"/SCREENSAVERX"} << int(kWallpaperPage);
    }
    void firstPage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, page);
        QCOMPARE(FirstPageForArguments(arguments), page);
    }

    // The height is the screen's less 60, and the width is four thirds of that: 768 gives 708, and
    // 708 * 4 / 3 gives 944.
    void resize_data()
    {
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::newRow("600") << 600 << 540 << 720;
        QTest::newRow("768") << 768 << 708 << 944;
        QTest::newRow("1080") << 1080 << 1020 << 1360;
    }
    void resize()
    {
        QFETCH(int, screenHeight);
        QFETCH(int, height);
        QFETCH(int, width);
        QCOMPARE(ResizeHeightForScreen(screenHeight), height);
        // The width is computed from the expected height, not the returned one, so each function
        // is tested on its own.
        QCOMPARE(ResizeWidthForHeight(height), width);
    }

    // Stored seconds become whole minutes, rounded up and held to at most 120. Text that isn't a
    // positive number gives 5.
    void saverDelay_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("minutes");
        QTest::newRow("changer's default") << "300" << 5;
        // 301 seconds is just over five minutes, so rounding up gives 6.
        QTest::newRow("rounded up") << "301" << 6;
        QTest::newRow("under a minute") << "1" << 1;
        QTest::newRow("blanks around") << " 600 " << 10;
        QTest::newRow("above the range") << "86400" << 120;
        // 7199 / 60 is 119.98, which reaches 120 by rounding, not by the limit.
        QTest::newRow("just under the top") << "7199" << 120;
        // This is the largest signed 64-bit value: adding 59 to it before dividing, a common way
        // to round up, would overflow.
        QTest::newRow("huge") << "9223372036854775807" << 120;
        QTest::newRow("blank") << "" << 5;
        QTest::newRow("zero") << "0" << 5;
        QTest::newRow("negative") << "-60" << 5;
        // The 5 is the fallback, not the leading digit: five seconds would have given 1 minute.
        QTest::newRow("not a number") << "5min" << 5;
    }
    void saverDelay()
    {
        QFETCH(QString, stored);
        QFETCH(int, minutes);
        QCOMPARE(SaverDelayMinutes(stored), minutes);
    }
    // The way back multiplies by 60 and gives text. Both ends of the range are checked.
    void saverDelayStored()
    {
        QCOMPARE(SaverDelayStored(1), QStringLiteral("60"));
        QCOMPARE(SaverDelayStored(120), QStringLiteral("7200"));
    }

    // Only a telling word of each line is checked, so the rest of the wording may change. Outside
    // Wayland there is no line.
    void saverWaylandLine()
    {
        QVERIFY(SaverWaylandLine(SaverLockKind::NotWayland).isEmpty());
        QVERIFY(SaverWaylandLine(SaverLockKind::OwnLock).contains(QLatin1String("itself")));
        QVERIFY(SaverWaylandLine(SaverLockKind::DesktopLockScreen)
                    .contains(QLatin1String("lock screen")));
    }

    void heightFromWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("height");
        // Halves round up thanks to the factor's small excess over 0.75.
        QTest::newRow("1062") << 1062.0 << 797;
        // 1066 * 0.75 is 799.5. Rounding halves to even would also give 800 here, but 796 for the
        // 796.5 of the row above, so that row is the one that tells the two apart.
        QTest::newRow("1066") << 1066.0 << 800;
        QTest::newRow("800") << 800.0 << 600;
        QTest::newRow("0") << 0.0 << 0;
        // 2.5 * 0.75 is 1.875; cutting off the fraction would give 1.
        QTest::newRow("fraction") << 2.5 << 2;
    }
    void heightFromWidth()
    {
        QFETCH(double, width);
        QFETCH(int, height);
        QCOMPARE(ResizeHeightForWidth(width), height);
    }

    // The settings are in error when the times are below 3 or, unless the stored password is kept,
    // when the password is too short or differs from the retyped one. Each failing row breaks just
    // one of these rules.
    void accessKeyCheck_data()
    {
        QTest::addColumn<double>("times");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("retyped");
        QTest::addColumn<bool>("keepStored");
        QTest::addColumn<bool>("error");
        QTest::newRow("fine") << 3.0 << "secret"
                              << "secret" << false << false;
        QTest::newRow("two times") << 2.0 << "secret"
                                   << "secret" << false << true;
        // The number is compared as it stands; rounding it to 3 first would let it through.
        QTest::newRow("2.5 is below 3") << 2.5 << "secret"
                                        << "secret" << false << true;
        QTest::newRow("3.7 is not") << 3.7 << "secret"
                                    << "secret" << false << false;
        // Five characters fail where the six of "secret" pass.
        QTest::newRow("five characters") << 3.0 << "abcde"
                                         << "abcde" << false << true;
        QTest::newRow("case differs") << 3.0 << "Secret"
                                      << "secret" << false << true;
        QTest::newRow("kept stored, empty edits") << 3.0 << ""
                                                  << "" << true << false;
        // Keeping the stored password skips the password checks only, not the one on the times.
        QTest::newRow("kept stored, two times") << 2.0 << ""
                                                << "" << true << true;
    }
    void accessKeyCheck()
    {
        QFETCH(double, times);
        QFETCH(QString, password);
        QFETCH(QString, retyped);
        QFETCH(bool, keepStored);
        QFETCH(bool, error);
        QCOMPARE(AccessKeySettingsInError(times, password, retyped, keepStored), error);
    }

    // Splitting keeps empty parts, so the two blank lines around the middle block count towards
    // the seven.
    void accessKeyMessageHasSevenLines()
    {
        const QStringList lines = AccessKeyErrorText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.first(), QStringLiteral("There's an error in Access Key settings:"));
        QVERIFY(lines.at(1).isEmpty());
        QVERIFY(lines.at(5).isEmpty());
        QCOMPARE(lines.last(), QStringLiteral("Access Key will not be enabled!"));
    }

    void labels()
    {
        QCOMPARE(IntervalLabel(5), QStringLiteral("5min"));
        QCOMPARE(SaverIntervalLabel(45), QStringLiteral("45sec"));
    }

    // Both lists are merged and sorted by name. QUORVEL.BMP, NEXTPIC.BMP and the per-screen
    // QUORVEL-HDMI-1.BMP are left out, while an ordinary bitmap such as MANGO.BMP stays.
    void wallpaperNames()
    {
        const QStringList names =
            WallpaperNames({"ZEBRA.JPG", "APPLE.JPG"},
                           {"QUORVEL.BMP", "NEXTPIC.BMP", "QUORVEL-HDMI-1.BMP", "MANGO.BMP"});
        QCOMPARE(names, (QStringList{"APPLE.JPG", "MANGO.BMP", "ZEBRA.JPG"}));
    }

    // A name qualifies if it contains one of the extensions, dot included, in any case and at any
    // position. That is why "a.jpg.bmp" passes and "notjpg" doesn't.
    void handOver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("can");
        QTest::newRow("upper") << "A.JPG" << true;
        QTest::newRow("lower") << "sunset meadow.jpg" << true;
        QTest::newRow("mixed") << "Mountains.Jpg" << true;
        QTest::newRow("inside a bitmap's name") << "a.jpg.bmp" << true;
        QTest::newRow("bitmap") << "A.BMP" << false;
        QTest::newRow("no dot before it") << "notjpg" << false;
        QTest::newRow(".JPEG") << "A.JPEG" << true;
        QTest::newRow(".jpe") << "a.jpe" << true;
        QTest::newRow(".Jfif") << "a.Jfif" << true;
        QTest::newRow(".jpeg inside a bitmap's name") << "a.jpeg.bmp" << true;
        QTest::newRow(".PNG") << "A.PNG" << true;
        QTest::newRow(".webp") << "a.webp" << true;
        QTest::newRow(".HEIC") << "IMG_0001.HEIC" << true;
        QTest::newRow(".heif") << "a.heif" << true;
        QTest::newRow(".avif") << "a.avif" << true;
        QTest::newRow("not a picture") << "A.GIF" << false;
    }
    void handOver()
    {
        QFETCH(QString, name);
        QFETCH(bool, can);
        QCOMPARE(CanHandOver(name), can);
    }

    // The fraction is dropped towards zero, so -3.7 gives -3 where rounding down would give -4. A
    // value too large for int stops at its maximum; a plain cast would be undefined there.
    void wholePart()
    {
        QCOMPARE(WholePart(3.7L), 3);
        QCOMPARE(WholePart(-3.7L), -3);
        QCOMPARE(WholePart(1e12L), 2147483647);
    }

    // The hint about the buttons is added only when there are files to act on; a count of 0 gets
    // the first sentence alone.
    void qwpCountText()
    {
        QCOMPARE(QwpCountText(0),
                 QStringLiteral("There are 0 QWP files left in your wallpaper folder."));
        QCOMPARE(QwpCountText(1),
                 QStringLiteral("There are 1 QWP files left in your wallpaper folder. If you'd "
                                "like to use them, click \"Convert\" button below! If you don't "
                                "want to use them, click Delete button."));
    }
};

// This main creates no GUI application, so the rules run without a display.
QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
