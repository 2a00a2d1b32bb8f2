// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the window and the tray menu: switching off, uninstall,
// the screen saver, the folder, help and the two web items.

#include "changertestsupport.h"
#include "common/usedfolders.h"

using namespace quorvel;
using namespace quorvel::test;

// Clicks the changer's window and tray commands and checks what they leave behind. A test first
// makes a Sandbox, which holds the picture folder, its files and the settings, and then a Rig,
// which joins a changer to a view and platform that record what they are asked to do. Results are
// read back from the recorded messages, closes, previews and calls, and from the sandbox's files
// and settings. Whatever FormCreate or a click is meant to find has to be in place before that
// call.
class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    void disableTwice();
    void disableAndExit_data();
    void disableAndExit();
    void uninstall_data();
    void uninstall();
    void uninstallDeclined();
    void uninstallClearsEveryFolderUsed();
    void uninstallFarewellInTheDefaultFolder();
    void webItems_data();
    void webItems();
    void saverFolderAndHelp();
    void hideAndOpen();
    void openFailureNamesTarget_data();
    void openFailureNamesTarget();
};

// The same click is a toggle: the first switches the changer off and the second on again, and the
// check mark, the dependent controls and ScreenSaveActive have to follow both times.
void TestCommands::disableTwice()
{
    Sandbox box;
    Rig rig;
    const QList<ChangerControl> followers = {ChangerControl::Button2, ChangerControl::Button4,
                                             ChangerControl::ChangeNow1, ChangerControl::Options1,
                                             ChangerControl::Startscreensaver1};
    rig.changer.DisableQuorvelClick();
    QVERIFY(rig.changer.Disabled());
    QVERIFY(rig.view.disableChecked);
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("0"));
    // The fallback is the opposite of the expected state, so a control the changer never touched
    // fails here. The second loop below does the same with the values swapped.
    for (ChangerControl c : followers)
        QCOMPARE(rig.view.enabled.value(c, true), false);
    // Button1 must have no recorded state at all, neither off nor on: switching off leaves it
    // alone.
    QVERIFY(!rig.view.enabled.contains(ChangerControl::Button1));

    rig.changer.DisableQuorvelClick();
    QVERIFY(!rig.changer.Disabled());
    QVERIFY(!rig.view.disableChecked);
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("1"));
    for (ChangerControl c : followers)
        QCOMPARE(rig.view.enabled.value(c, false), true);
}

void TestCommands::disableAndExit_data()
{
    QTest::addColumn<bool>("alreadyOff");
    QTest::newRow("on") << false;
    QTest::newRow("already off") << true;
}

// The "already off" row shows that this command does not toggle. If it merely repeated the disable
// click, a changer that was off would be switched on again just before the window closes.
void TestCommands::disableAndExit()
{
    QFETCH(bool, alreadyOff);
    Sandbox box;
    Rig rig;
    if (alreadyOff)
        rig.changer.DisableQuorvelClick();
    rig.changer.DisableQuorvelandExit1Click();
    QVERIFY(rig.changer.Disabled());
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("0"));
    QCOMPARE(rig.view.closes, 1);
}

void TestCommands::uninstall_data()
{
    QTest::addColumn<bool>("alreadyOff");
    QTest::newRow("on") << false;
    QTest::newRow("already off stays off") << true;
}

// Follows a whole uninstall in a folder of the user's own, through the question, the switch-off,
// the clean-up and the farewell, and then starts a second changer on what is left.
void TestCommands::uninstall()
{
    QFETCH(bool, alreadyOff);
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"));
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    box.addBytes(QStringLiteral("QUORVEL.QSL"), "a.jpg\r\n");
    // The desktop has to point at the suite's own bitmap beforehand, so that the empty WallPaper
    // value checked later can be traced to the uninstall.
    Sandbox::setSetting(QStringLiteral("WallPaper"), box.file(QStringLiteral("QUORVEL.BMP")),
                        kDesktopKey);
    Rig rig;
    rig.changer.FormCreate();
    if (alreadyOff)
        rig.changer.DisableQuorvelClick();
    // Starting up may itself have registered the autostart and applied a wallpaper. Emptying both
    // records lets the comparisons below count the uninstall's calls alone.
    rig.platform.autostart->appliedValues.clear();
    rig.platform.wallpaper->applied.clear();
    rig.changer.Uninstall1Click();

    // Exactly two boxes are expected, first the question and then the farewell; an error box in
    // between would make it three.
    QCOMPARE(rig.view.messages.size(), 2);
    QCOMPARE(rig.view.messages[0].kind, MessageKind::Question);
    QCOMPARE(rig.view.messages[0].caption, QStringLiteral("Uninstall"));
    QCOMPARE(rig.view.messages[0].text,
             QStringLiteral("Are you sure you want to uninstall Quorvel?"));
    QCOMPARE(rig.view.messages[1].caption, QStringLiteral("Uninstall"));
    // A folder of the user's own is not offered for deletion.
    QCOMPARE(rig.view.messages[1].text.split(QLatin1Char('\n')),
             (QStringList{"Quorvel is uninstalled.",
                          "You may reinstall Quorvel at any time by running quorvel.",
                          "Your pictures in " + box.folder + " were not touched.",
                          "Quorvel's files left there, which you may delete: QUORVEL.QSL."}));
    QVERIFY(rig.changer.Disabled());
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("0"));
    QCOMPARE(Sandbox::setting(QLatin1String(kRunValueName), kRunKey), QString());
    // One call with an empty value is how the removal of the autostart shows up in the record. A
    // second call, or a path in it, would fail.
    QCOMPARE(rig.platform.autostart->appliedValues, QStringList{QString()});
    QCOMPARE(Sandbox::setting(QStringLiteral("WallPaper"), kDesktopKey), QString());
    QCOMPARE(rig.platform.wallpaper->applied, QStringList{QString()});
    QVERIFY(!QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    // Pictures, the shown list, the settings and SYSTEM.INI stay.
    QVERIFY(QFile::exists(box.file(QStringLiteral("a.jpg"))));
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.QSL")), QByteArray("a.jpg\r\n"));
    QCOMPARE(Sandbox::setting(QStringLiteral("WallpaperFolder")), box.folder);
    // The default passed to ReadString is empty, so a missing key fails just as a blank one does.
    QVERIFY(!TIniFile(SystemIniPath())
                 .ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), QString())
                 .isEmpty());
    QCOMPARE(rig.view.closes, 1);

    // A new start undoes the switch-off and the autostart removal.
    Rig again;
    // The second changer shares the sandbox, and with it the settings the uninstall left behind,
    // so FormCreate alone has to bring both values back.
    again.changer.FormCreate();
    QCOMPARE(Sandbox::setting(QLatin1String(kRunValueName), kRunKey),
             QStringLiteral("/opt/quorvel/bin/quorvel"));
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("1"));
}

// Every folder the changer used loses the suite's bitmaps, crops, record and
// hidden helpers; pictures, shown lists, sub-folders and look-alikes stay.
void TestCommands::uninstallClearsEveryFolderUsed()
{
    Sandbox box;
    const QString older = box.root.filePath(QStringLiteral("older"));
    // The lower-case nextpic.bmp is deliberate: the clean-up has to find the suite's files
    // whatever the case of their names.
    const QStringList ours{"QUORVEL.BMP",        "nextpic.bmp",
                           "QUORVEL-HDMI-1.BMP", "QUORVEL.MON",
                           ".QUORVEL.QSL.lock",  ".QUORVEL.QSJ.lock",
                           ".QUORVEL.MON.lock",  ".NEXTPIC.BMP.tmp-0badf00d"};
    // The last two are the look-alikes. One ends like a temporary file but has no leading dot, the
    // other is a hidden lock but for a picture and not for one of the suite's files.
    const QStringList staying{"QUORVEL.QSL", "QUORVEL.QSJ", "b.jpg", "holiday.jpg.tmp-12345678",
                              ".beach.jpg.lock"};
    for (const QString& folder : {older, box.folder}) {
        // Named like a monitor's crop, yet a directory, so it has to survive. The call also
        // creates the folder around it, which the older folder needs before files can be opened in
        // it.
        QVERIFY(QDir().mkpath(folder + "/QUORVEL-DP-2.BMP")); // a folder of the user's
        for (const QString& name : ours + staying) {
            QFile file(folder + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    // The changer used the older folder first, then the current one.
    Sandbox::setSetting(QStringLiteral("WallpaperFolder"), older);
    {
        // The inner scope ends this changer before the setting moves on, so the two runs follow
        // each other and do not overlap.
        Rig first;
        first.changer.FormCreate();
    }
    Sandbox::setSetting(QStringLiteral("WallpaperFolder"), box.folder);
    Rig rig;
    rig.changer.FormCreate();
    // Folders are recorded one per line in the order of their use, which is how the uninstall can
    // still find the older one.
    QCOMPARE(Sandbox::setting(QLatin1String(kUsedFoldersValue)), older + '\n' + box.folder);
    rig.changer.Uninstall1Click();

    for (const QString& folder : {older, box.folder}) {
        for (const QString& name : ours)
            QVERIFY2(!QFileInfo::exists(folder + '/' + name), qPrintable(folder + '/' + name));
        for (const QString& name : staying)
            QVERIFY2(QFileInfo::exists(folder + '/' + name), qPrintable(folder + '/' + name));
        QVERIFY(QFileInfo(folder + "/QUORVEL-DP-2.BMP").isDir());
    }
    // Both folders keep a QUORVEL.QSJ and a QUORVEL.QSL, yet the farewell names each of them once,
    // in alphabetical order.
    QCOMPARE(rig.view.messages.last().text.split('\n').last(),
             QStringLiteral("Quorvel's files left there, which you may delete: QUORVEL.QSJ, "
                            "QUORVEL.QSL."));
}

// In the suite's own default folder the farewell keeps its sentence about
// deleting the folder once the pictures are saved.
void TestCommands::uninstallFarewellInTheDefaultFolder()
{
    Sandbox box;
    const QString standard = box.root.filePath(QStringLiteral("home/Pictures/Wallpapers"));
    QVERIFY(QDir().mkpath(standard));
    // Stored with a trailing slash while the expected sentence has none, so the folder has to be
    // recognised as the default one, and printed, without regard to that slash.
    Sandbox::setSetting(QStringLiteral("WallpaperFolder"), standard + '/');
    Rig rig;
    rig.changer.Uninstall1Click();
    QCOMPARE(rig.view.messages.last().text.split(QLatin1Char('\n')),
             (QStringList{"Quorvel is uninstalled.",
                          "You may reinstall Quorvel at any time by running quorvel.",
                          "No files have been deleted, so you can copy & save your pictures to "
                          "some other folder and then delete the folder " +
                              standard + "."}));
}

// Answering no has to stop everything after the question: no farewell, no switch-off, no deletion
// and no close.
void TestCommands::uninstallDeclined()
{
    Sandbox box;
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    Rig rig;
    rig.view.answer = false;
    rig.changer.Uninstall1Click();
    QCOMPARE(rig.view.messages.size(), 1);
    QVERIFY(!rig.changer.Disabled());
    QVERIFY(QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    QCOMPARE(rig.view.closes, 0);
}

void TestCommands::webItems_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("agree");
    QTest::newRow("week, yes") << false << true;
    QTest::newRow("week, no") << false << false;
    QTest::newRow("archive, yes") << true << true;
    QTest::newRow("archive, no") << true << false;
}

// Both items beep and ask before going online. With yes, one help context is recorded, for the
// archive or for the wallpaper of the week; with no, the list stays empty.
void TestCommands::webItems()
{
    QFETCH(bool, archive);
    QFETCH(bool, agree);
    Sandbox box;
    Rig rig;
    rig.view.answer = agree;
    if (archive)
        rig.changer.WallpaperArchive1Click();
    else
        rig.changer.Visitwallpapergallery1Click();
    QCOMPARE(rig.platform.beeper->beeps, 1);
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages[0].caption, QStringLiteral("Internet connection required"));
    QCOMPARE(rig.view.messages[0].text,
             QStringLiteral("This option requires a connection to the Internet. Would you like "
                            "to continue?"));
    const QList<int> expected =
        agree ? QList<int>{archive ? kHelpWallpaperArchive : kHelpWallpaperOfTheWeek}
              : QList<int>{};
    QCOMPARE(rig.platform.desktop->helpContexts, expected);
    // The pages are reached through help contexts, so nothing may arrive as a plain URL, which is
    // how the pictures folder is opened.
    QVERIFY(rig.platform.desktop->urls.isEmpty());
}

void TestCommands::saverFolderAndHelp()
{
    Sandbox box;
    Rig rig;
    rig.changer.Startscreensaver1Click();
    QCOMPARE(rig.platform.processes->calls.size(), 1);
    QCOMPARE(rig.platform.processes->calls[0].program, QStringLiteral("/opt/quorvel/bin/quorvsrv"));
    QCOMPARE(rig.platform.processes->calls[0].args, QStringList{"/S"});
    // The saver must be started without waiting for it, or the changer would stand still for as
    // long as the saver runs.
    QVERIFY(!rig.platform.processes->calls[0].waited);
    rig.changer.Openwallpapersfolder1Click();
    QCOMPARE(rig.platform.desktop->urls, QList<QUrl>{QUrl::fromLocalFile(box.folder)});
    rig.changer.FrequentlyAskedQuestions1Click();
    QCOMPARE(rig.platform.desktop->helpContexts, QList<int>{9999});
}

void TestCommands::hideAndOpen()
{
    Sandbox box;
    // A prepared bitmap and a picture let the change made while hidden go through, so the empty
    // preview there comes from being hidden and not from having nothing to show.
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::green);
    box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    rig.changer.Button3Click();
    QVERIFY(!rig.changer.PreviewWanted());
    QCOMPARE(rig.view.hides, 1);
    QVERIFY(rig.view.previews.last().isNull());
    // While hidden, a change empties the preview instead of loading it.
    rig.change();
    QVERIFY(rig.view.previews.last().isNull());
    rig.changer.TaskIconClick();
    QVERIFY(rig.changer.PreviewWanted());
    QCOMPARE(rig.view.restores, 1);
    QVERIFY(!rig.view.previews.last().isNull());
}

void TestCommands::openFailureNamesTarget_data()
{
    QTest::addColumn<int>("item"); // 0 help, 1 folder, 2 week, 3 archive
    QTest::newRow("help") << 0;
    QTest::newRow("folder") << 1;
    QTest::newRow("wallpaper of the week") << 2;
    QTest::newRow("archive") << 3;
}

// When the desktop cannot open something, the error box has to contain the address or path, so
// that the user can still open it by hand.
void TestCommands::openFailureNamesTarget()
{
    QFETCH(int, item);
    Sandbox box;
    Rig rig;
    rig.platform.desktop->canOpen = false; // no browser, no file manager
    QString target;
    switch (item) {
    case 0:
        rig.changer.FrequentlyAskedQuestions1Click();
        // The expected address is asked of the same desktop object, so the test does not depend on
        // how help addresses are built.
        target = rig.platform.desktop->helpUrl(kHelpFaq).toString();
        break;
    case 1:
        rig.changer.Openwallpapersfolder1Click();
        // For the folder the plain path is expected, not the file URL that is handed to the
        // desktop.
        target = box.folder;
        break;
    case 2:
        rig.changer.Visitwallpapergallery1Click();
        target = rig.platform.desktop->helpUrl(kHelpWallpaperOfTheWeek).toString();
        break;
    default:
        rig.changer.WallpaperArchive1Click();
        target = rig.platform.desktop->helpUrl(kHelpWallpaperArchive).toString();
        break;
    }
    QVERIFY(!rig.view.messages.isEmpty());
    // The two web items put their question first, so the error is looked for in the last message
    // and not the first.
    const auto& box2 = rig.view.messages.last();
    QCOMPARE(box2.kind, MessageKind::Error);
    QCOMPARE(box2.caption, QStringLiteral("Error"));
    QVERIFY2(box2.text.contains(target), qPrintable(box2.text));
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
