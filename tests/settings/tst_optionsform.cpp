// The settings dialog on the offscreen platform: loading, saving, the
// picture list, the stretching and access-key handlers and the QWP page,
// driven by clicks and typing.
#include "settingstestenv.h"

#include "common/password.h"
#include "common/paths.h"
#include "common/setups.h"
#include "platform/fake/fakeplatform.h"
#include "settings/gets.h"
#include "settings/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWhatsThis>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Shown
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};
QList<Shown> g_messages;

const QString kFixtures = QStringLiteral(QUORVEL_TEST_DATA_DIR "/qwp/");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Names(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

void PlaceQwp(const QString& dir, const QString& fixture, const QString& name)
{
    QFile::copy(kFixtures + fixture, dir + QLatin1Char('/') + name);
    QFile::setPermissions(dir + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class TestOptionsForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsEnv> env;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<TOptionsForm> form;
    QString pictures; // a folder with one JPEG, stored as the wallpaper folder

    TOptionsForm* Open(const QStringList& arguments = {})
    {
        form = std::make_unique<TOptionsForm>(platform->services, arguments);
        form->show();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("dialog not active");
        return form.get();
    }

    void ShowPage(QWidget* page)
    {
        auto* bar = form->Page->findChild<QTabBar*>();
        const int index = form->Page->indexOf(page);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCOMPARE(form->Page->currentWidget(), page);
    }

    void ClickOk() { QTest::mouseClick(form->Button5, Qt::LeftButton); }

    void TypeInto(QWidget* field, const QString& keys)
    {
        field->setFocus();
        QTest::keyClicks(field, keys);
    }

    // Moves the focus into a number field by Tab from the control before it.
    void TabInto(QWidget* before, QWidget* field)
    {
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(field->hasFocus());
    }

    void StartWithProtection()
    {
        ShowPage(form->TabSheet2);
        QTest::mouseClick(form->UseAccessKey, Qt::LeftButton);
        QVERIFY(form->UseAccessKey->isChecked());
    }

private slots:
    void initTestCase()
    {
        FixFormatSettings();
        TOptionsForm::SetMessageSink(
            [](QMessageBox::Icon icon, const QString& caption, const QString& text) {
                g_messages.append({icon, caption, text});
            });
    }

    void init()
    {
        g_messages.clear();
        env = std::make_unique<SettingsEnv>();
        platform = std::make_unique<FakePlatform>();
        platform->screen->size = QSize(1024, 768);
        pictures = env->folder(QStringLiteral("pictures"), {QStringLiteral("sea.jpg")});
        PutText("WallpaperFolder", pictures);
    }

    void cleanup()
    {
        form.reset();
        platform.reset();
        env.reset();
    }

    // ---- The window ----

    void windowAndButtons()
    {
        Open();
        QCOMPARE(form->windowTitle(), QStringLiteral("Quorvel Extensions"));
        QCOMPARE(form->size(), QSize(440, 262));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QStringList tabs;
        for (int i = 0; i < form->Page->count(); ++i)
            tabs << form->Page->tabText(i);
        QCOMPARE(tabs,
                 (QStringList{"Wallpaper", "Screen Saver", "Picture Stretching", "QWP support"}));
        QVERIFY(!form->Button5->isDefault() && !form->Button5->autoDefault());
        QVERIFY(!form->Button3->isDefault() && !form->Button3->autoDefault());
        QCOMPARE(form->UseAccessKey->text(),
                 QStringLiteral("Protect sceen saver with Access Key and Password"));
        QCOMPARE(form->findChild<QWidget*>(QStringLiteral("AKTimes")), form->AKTimes);
        // Enter and Escape do not close the dialog.
        form->AutoLoad->setFocus();
        QTest::keyClick(form->AutoLoad, Qt::Key_Return);
        QTest::keyClick(form->AutoLoad, Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QVERIFY(!GetText("ForceReload"));
    }

    void firstPage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("page");
        QTest::newRow("none") << QStringList{} << "Wallpaper";
        QTest::newRow("/SCREENSAVER") << QStringList{"/SCREENSAVER"} << "Screen Saver";
        QTest::newRow("/QWPSUPPORT x") << QStringList{"/QWPSUPPORT", "x"} << "QWP support";
        QTest::newRow("lower case") << QStringList{"/screensaver"} << "Wallpaper";
    }
    void firstPage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, page);
        Open(arguments);
        QCOMPARE(form->Page->tabText(form->Page->currentIndex()), page);
    }

    void helpKeyOpensTheControlsTopic_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("context");
        QTest::newRow("AutoLoad") << "AutoLoad" << 2006;
        QTest::newRow("WallpaperList") << "WallpaperList" << 2003;
        QTest::newRow("OK") << "Button5" << 3001;
    }
    void helpKeyOpensTheControlsTopic()
    {
        QFETCH(QString, control);
        QFETCH(int, context);
        Open();
        auto* w = form->findChild<QWidget*>(control);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F1);
        QCOMPARE(platform->desktop->helpContexts, QList<int>{context});
    }

    void titleBarHelpOpensTheClickedControlsTopic()
    {
        Open({"/SCREENSAVER"});
        QWhatsThis::enterWhatsThisMode();
        QTest::mouseClick(form->OtherSS, Qt::LeftButton);
        QCOMPARE(platform->desktop->helpContexts, QList<int>{2106});
        QVERIFY(!QWhatsThis::inWhatsThisMode());
        // The click asked for help; it did not change the box.
        QVERIFY(form->OtherSS->isChecked());
    }

    // ---- Loading ----

    void emptyStoreDefaultsAndSaves()
    {
        PutText("WallpaperFolder", QString()); // blank counts as none
        Open();
        QVERIFY(form->WMFit->isChecked());
        QCOMPARE(form->WMWidth->text(), QString());
        QVERIFY(!form->WMWidth->isEnabled() && !form->WMHeight->isEnabled());
        QCOMPARE(form->WMPosition->currentIndex(), -1);
        QVERIFY(!form->ExitOnChange->isChecked());
        QVERIFY(form->SSFit->isChecked());
        QVERIFY(form->OtherSS->isChecked());
        QVERIFY(form->AutoLoad->isChecked());
        QVERIFY(!form->UseAccessKey->isChecked());
        QVERIFY(!form->AKCode->isEnabled() && !form->AKTimes->isEnabled());
        QCOMPARE(form->IdleTime->text(), QStringLiteral("60min"));
        QCOMPARE(form->SSIdleTime->text(), QStringLiteral("30sec"));
        // The default folder was taken and saved at once, with everything else.
        const QString folder = DefaultWallpaperFolder();
        QCOMPARE(form->FolderDirectory(), folder);
        QCOMPARE(GetText("WallpaperFolder"), folder);
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("FitToScreen"));
        QCOMPARE(GetNumber("StretchWallpaperPosition"), -1);
        QCOMPARE(GetNumber("Interval"), 60);
        QCOMPARE(GetNumber("ScreenSaverInterval"), 30);
        QCOMPARE(GetText("DisableScreenSaver"), QStringLiteral("No"));
        QCOMPARE(GetNumber("AccessKey"), 0);
        QCOMPARE(TIniFile(SystemIniPath()).ReadString("boot", "SCRNSAVE.EXE", "none"),
                 SiblingProgram(QStringLiteral("quorvsrv")));
        QCOMPARE(GetText("ScreenSaveActive", kDesktopKey), QStringLiteral("1"));
        const QString run = SiblingProgram(QStringLiteral("quorvel"));
        QCOMPARE(GetText(kRunValueName, kRunKey), run);
        QCOMPARE(platform->autostart->appliedValues, QStringList{run});
        QVERIFY(g_messages.isEmpty());
    }

    void intervalsAreLimited_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("storedSaver");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("shownSaver");
        QTest::newRow("0") << 0 << 0 << 1 << 10;
        QTest::newRow("1000") << 1000 << 1000 << 300 << 300;
        QTest::newRow("inside") << 17 << 45 << 17 << 45;
    }
    void intervalsAreLimited()
    {
        QFETCH(int, stored);
        QFETCH(int, storedSaver);
        QFETCH(int, shown);
        QFETCH(int, shownSaver);
        PutNumber("Interval", stored);
        PutNumber("ScreenSaverInterval", storedSaver);
        Open();
        QCOMPARE(form->IdleTimeTrackBar->value(), shown);
        QCOMPARE(form->ScreenSaverTrackBar->value(), shownSaver);
        QCOMPARE(form->IdleTime->text(), QString::number(shown) + "min");
        QCOMPARE(form->SSIdleTime->text(), QString::number(shownSaver) + "sec");
        ClickOk();
        QCOMPARE(GetNumber("Interval"), shown);
        QCOMPARE(GetNumber("ScreenSaverInterval"), shownSaver);
        QVERIFY(!form->isVisible());
    }

    void stretching_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("width"); // -1: not stored
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("widthText");
        QTest::addColumn<QString>("heightText");
        QTest::addColumn<int>("position");
        QTest::newRow("Resize stored") << "Resize" << 800 << "WMRes"
                                       << "800"
                                       << "600" << 3;
        QTest::newRow("Resize without width") << "Resize" << -1 << "WMRes"
                                              << "944"
                                              << "708" << 8;
        // Read on regardless of the mode chosen, as stored.
        QTest::newRow("resize lower case") << "resize" << 800 << "WMFit"
                                           << "800"
                                           << "600" << 3;
        QTest::newRow("Original") << "Original" << -1 << "WMOrg"
                                  << ""
                                  << "" << 0;
        QTest::newRow("missing") << "" << -1 << "WMFit"
                                 << ""
                                 << "" << -1;
    }
    void stretching()
    {
        QFETCH(QString, mode);
        QFETCH(int, width);
        QFETCH(QString, button);
        QFETCH(QString, widthText);
        QFETCH(QString, heightText);
        QFETCH(int, position);
        PutText("StretchWallpaper", mode);
        if (width >= 0) {
            PutNumber("StretchWallpaperWidth", width);
            PutNumber("StretchWallpaperHeight", 600);
            PutNumber("StretchWallpaperPosition", 3);
        }
        Open();
        QVERIFY(form->findChild<QRadioButton*>(button)->isChecked());
        QCOMPARE(form->WMWidth->text(), widthText);
        QCOMPARE(form->WMHeight->text(), heightText);
        QCOMPARE(form->WMPosition->currentIndex(), position);
    }

    void otherSwitches()
    {
        PutText("ExitOnChange", "Yes");
        PutText("StretchScreenSaver", "Original");
        PutText("DisableScreenSaver", "Yes");
        PutText(kRunValueName, "*", kRunKey);
        Open();
        QVERIFY(form->ExitOnChange->isChecked());
        QVERIFY(form->SSOrg->isChecked());
        QVERIFY(!form->OtherSS->isChecked());
        QVERIFY(!form->AutoLoad->isChecked());
    }

    void eachMonitor_data()
    {
        QTest::addColumn<QString>("stored"); // "-": none
        QTest::addColumn<bool>("checked");
        QTest::newRow("none") << "-" << false;
        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("yes is not Yes") << "yes" << false;
        QTest::newRow("No") << "No" << false;
    }

    void eachMonitor()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        if (stored != QLatin1String("-"))
            PutText("EachMonitor", stored);
        Open();
        QCOMPARE(form->EachMonitor->isChecked(), checked);
        ShowPage(form->TabSheet4);
        QVERIFY(form->EachMonitor->isVisible());
        QTest::mouseClick(form->EachMonitor, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("EachMonitor"), checked ? QStringLiteral("No") : QStringLiteral("Yes"));
    }

    void folder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("usesDefault");
        QTest::newRow("trailing slash") << "pictures/" << false;
        QTest::newRow("gone") << "vanished" << true;
        QTest::newRow("blanks") << "   " << true;
    }
    void folder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, usesDefault);
        const QString value = stored.trimmed().isEmpty() ? stored : env->path(stored);
        PutText("WallpaperFolder", value);
        Open();
        const QString expected = usesDefault ? DefaultWallpaperFolder() : pictures;
        QCOMPARE(form->FolderDirectory(), expected);
        // Only a replaced folder is saved at once.
        QCOMPARE(*GetText("WallpaperFolder"), usesDefault ? expected : value);
        QCOMPARE(GetNumber("Interval").has_value(), usesDefault);
    }

    void accessKeyLoad_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shift"); // -1: missing
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("codeIndex");
        QTest::addColumn<int>("shiftIndex");
        QTest::newRow("F with Ctrl") << 70 << 2 << true << 5 << 1;
        QTest::newRow("shift missing") << 70 << -1 << false << -1 << -1;
        QTest::newRow("key out of range") << 100 << 3 << true << -1 << 2;
        QTest::newRow("off") << 0 << 0 << false << -1 << -1;
    }
    void accessKeyLoad()
    {
        QFETCH(int, key);
        QFETCH(int, shift);
        QFETCH(bool, checked);
        QFETCH(int, codeIndex);
        QFETCH(int, shiftIndex);
        PutNumber("AccessKey", key);
        if (shift >= 0)
            PutNumber("AccessShift", shift);
        PutNumber("AccessTimes", 5);
        PutText("AccessPassword", HashAccessPassword("secret"));
        Open();
        QCOMPARE(form->UseAccessKey->isChecked(), checked);
        QCOMPARE(form->AKCode->currentIndex(), codeIndex);
        QCOMPARE(form->AKShift->currentIndex(), shiftIndex);
        QCOMPARE(form->AKCode->isEnabled(), checked);
        QCOMPARE(form->AKTimes->text(), checked ? QStringLiteral("5") : QString());
        QCOMPARE(form->PasswordStored(), checked);
        // The stored password is never shown.
        QVERIFY(form->AKPassword->text().isEmpty() && form->AKPassword2->text().isEmpty());
    }

    // ---- Saving ----

    void accessKeyRefused_data()
    {
        QTest::addColumn<QString>("times");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("retyped");
        QTest::newRow("AKTimes 2") << "2"
                                   << "secret"
                                   << "secret";
        QTest::newRow("AKTimes 2.5") << "2.5"
                                     << "secret"
                                     << "secret";
        QTest::newRow("five characters") << "3"
                                         << "abcde"
                                         << "abcde";
        QTest::newRow("case differs") << "3"
                                      << "Secret"
                                      << "secret";
    }
    void accessKeyRefused()
    {
        QFETCH(QString, times);
        QFETCH(QString, password);
        QFETCH(QString, retyped);
        Open();
        StartWithProtection();
        TabInto(form->AKCode, form->AKTimes);
        QTest::keyClicks(form->AKTimes, times);
        TypeInto(form->AKPassword, password);
        TypeInto(form->AKPassword2, retyped);
        ClickOk();
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().caption, QStringLiteral("Error setting Access Key"));
        QCOMPARE(g_messages.first().text.split('\n').size(), 7);
        QVERIFY(!form->UseAccessKey->isChecked());
        QCOMPARE(GetNumber("AccessKey"), 0);
        QCOMPARE(GetNumber("AccessShift"), 0);
        QCOMPARE(GetNumber("AccessTimes"), 0);
        QCOMPARE(GetText("AccessPassword"), QString());
    }

    void accessKeyAccepted()
    {
        Open();
        StartWithProtection();
        form->AKCode->setFocus();
        QTest::keyClicks(form->AKCode, "Q");
        QCOMPARE(form->AKCode->currentText(), QStringLiteral("Q"));
        TabInto(form->AKCode, form->AKTimes);
        QTest::keyClicks(form->AKTimes, "3.7");
        TypeInto(form->AKPassword, "TajneHeslo");
        TypeInto(form->AKPassword2, "TajneHeslo");
        ClickOk();
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(GetNumber("AccessKey"), 'Q');
        QCOMPARE(GetNumber("AccessShift"), 1);
        QCOMPARE(GetNumber("AccessTimes"), 3);
        const QString stored = *GetText("AccessPassword");
        QVERIFY(IsHashedPassword(stored));
        QVERIFY(!stored.contains("Tajn"));
        QVERIFY(CheckAccessPassword("tajneheslo", stored));
    }

    void storedPasswordKept_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("hashed stays as it is") << false;
        QTest::newRow("plain is hashed") << true;
    }
    void storedPasswordKept()
    {
        QFETCH(bool, legacy);
        const QString before = legacy ? QStringLiteral("oldpass") : HashAccessPassword("oldpass");
        PutNumber("AccessKey", 70);
        PutNumber("AccessShift", 1);
        PutNumber("AccessTimes", 3);
        PutText("AccessPassword", before);
        Open();
        ClickOk();
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(GetNumber("AccessKey"), 70);
        const QString after = *GetText("AccessPassword");
        if (legacy) {
            QVERIFY(IsHashedPassword(after));
            QVERIFY(CheckAccessPassword("OldPass", after));
        } else {
            QCOMPARE(after, before);
        }
    }

    void recheckingDropsTheStoredPassword()
    {
        PutNumber("AccessKey", 70);
        PutNumber("AccessShift", 1);
        PutNumber("AccessTimes", 4);
        PutText("AccessPassword", HashAccessPassword("oldpass"));
        Open();
        ShowPage(form->TabSheet2);
        QTest::mouseClick(form->UseAccessKey, Qt::LeftButton);
        QVERIFY(!form->AKCode->isEnabled());
        QCOMPARE(form->AKCode->currentIndex(), -1);
        QTest::mouseClick(form->UseAccessKey, Qt::LeftButton);
        QCOMPARE(form->AKShift->currentText(), QStringLiteral("Shift"));
        QCOMPARE(form->AKCode->currentText(), QStringLiteral("A"));
        QCOMPARE(form->AKTimes->text(), QStringLiteral("3"));
        QVERIFY(!form->PasswordStored());
        ClickOk();
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(GetText("AccessPassword"), QString());
    }

    void autostartOff()
    {
        Open();
        QVERIFY(form->AutoLoad->isChecked());
        QTest::mouseClick(form->AutoLoad, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText(kRunValueName, kRunKey), QStringLiteral("*"));
        QCOMPARE(platform->autostart->appliedValues, QStringList{"*"});
    }

    void screenSaverInstallOnlyWhenChecked_data()
    {
        QTest::addColumn<bool>("install");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void screenSaverInstallOnlyWhenChecked()
    {
        QFETCH(bool, install);
        const QByteArray ini = "[boot]\r\nSCRNSAVE.EXE=/usr/bin/other-saver\r\nshell=x\r\n";
        QFile file(SystemIniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        Open();
        ShowPage(form->TabSheet2);
        if (!install)
            QTest::mouseClick(form->OtherSS, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("DisableScreenSaver"),
                 install ? QStringLiteral("No") : QStringLiteral("Yes"));
        if (install) {
            QCOMPARE(TIniFile(SystemIniPath()).ReadString("boot", "SCRNSAVE.EXE", ""),
                     SiblingProgram(QStringLiteral("quorvsrv")));
            QCOMPARE(TIniFile(SystemIniPath()).ReadString("boot", "shell", ""),
                     QStringLiteral("x"));
        } else {
            QCOMPARE(ReadAll(SystemIniPath()), ini);
            QVERIFY(!GetText("ScreenSaveActive", kDesktopKey));
        }
    }

    void failedSystemIniWriteEndsTheGroupOnly()
    {
        QVERIFY(QDir().mkpath(SystemIniPath())); // cannot be written as a file
        Open();
        QTest::mouseClick(form->AutoLoad, Qt::LeftButton);
        ClickOk();
        QVERIFY(!form->isVisible());
        QCOMPARE(GetText("ExitOnChange"), QStringLiteral("No"));
        QCOMPARE(GetText("DisableScreenSaver"), QStringLiteral("No"));
        QVERIFY(!GetNumber("Interval"));
        QCOMPARE(GetText("WallpaperFolder"), pictures);
        // The start-up entry is a step of its own.
        QCOMPARE(GetText(kRunValueName, kRunKey), QStringLiteral("*"));
        QVERIFY(g_messages.isEmpty());
    }

    void cancelSavesNothing()
    {
        Open();
        QTest::mouseClick(form->ExitOnChange, Qt::LeftButton);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(!GetText("ExitOnChange"));
        QVERIFY(platform->autostart->appliedValues.isEmpty());
    }

    // ---- Picture list and preview ----

    void pictureList_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("handOver"); // for the first item
        QTest::newRow("changer's bitmaps skipped")
            << QStringList{"quorvel.bmp", "NextPic.Bmp", "holiday.bmp"}
            << QStringList{"HOLIDAY.BMP"} << false;
        QTest::newRow("only the changer's bitmaps")
            << QStringList{"QUORVEL.BMP", "NEXTPIC.BMP"} << QStringList{} << false;
        QTest::newRow("sorted, mixed kinds")
            << QStringList{"zeta.JPG", "Alpha.bmp", "mid.jpg", "notes.txt"}
            << QStringList{"ALPHA.BMP", "MID.JPG", "ZETA.JPG"} << false;
        QTest::newRow("JPG inside a bitmap name")
            << QStringList{"a.jpg.bmp"} << QStringList{"A.JPG.BMP"} << true;
        QTest::newRow("folder named like a picture")
            << QStringList{"shots.jpg/"} << QStringList{"SHOTS.JPG"} << true;
    }
    void pictureList()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QFETCH(bool, handOver);
        PutText("WallpaperFolder", env->folder("other", files));
        Open();
        QCOMPARE(Items(form->WallpaperList), listed);
        QCOMPARE(form->Button5->isEnabled(), !listed.isEmpty());
        QCOMPARE(form->Button2->isEnabled(), handOver);
        QCOMPARE(form->Button1->isEnabled(), handOver);
        QVERIFY(form->Button3->isEnabled());
        if (!listed.isEmpty())
            QCOMPARE(form->WallpaperList->currentRow(), 0);
        // Nothing here decodes, so the preview stays empty.
        QVERIFY(form->Preview->pixmap().isNull());
    }

    void previewFollowsTheSelection()
    {
        const QString dir = env->folder("mixed", {"good.jpg", "zz.jpg"});
        QFile broken(dir + "/zz.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("\xFF\xD8\xFF\xE0 not really");
        broken.close();
        PutText("WallpaperFolder", dir);
        Open();
        QCOMPARE(form->WallpaperList->currentItem()->text(), QStringLiteral("GOOD.JPG"));
        QCOMPARE(form->Preview->pixmap().size(), QSize(65, 49));
        auto* second = form->WallpaperList->item(1);
        QTest::mouseClick(form->WallpaperList->viewport(), Qt::LeftButton, {},
                          form->WallpaperList->visualItemRect(second).center());
        QCOMPARE(form->WallpaperList->currentRow(), 1);
        QVERIFY(form->Preview->pixmap().isNull());
        QVERIFY(form->Button2->isEnabled());
    }

    void handOverWritesAtOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("value");
        QTest::newRow("set as next") << "Button2"
                                     << "SetAsNext";
        QTest::newRow("change to") << "Button1"
                                   << "ChangeTo";
    }
    void handOverWritesAtOnce()
    {
        QFETCH(QString, button);
        QFETCH(QString, value);
        Open();
        auto* clicked = form->findChild<QPushButton*>(button);
        QTest::mouseClick(clicked, Qt::LeftButton);
        QCOMPARE(GetText(value.toLatin1().constData()), QStringLiteral("SEA.JPG"));
        QVERIFY(!clicked->isEnabled());
        // Clicking the same picture again offers the hand-over again.
        auto* list = form->WallpaperList;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QVERIFY(clicked->isEnabled());
        // Cancel does not take it back.
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(GetText(value.toLatin1().constData()), QStringLiteral("SEA.JPG"));
    }

    void browsingRefillsTheList()
    {
        const QString other = env->folder("other", {"x.jpg", "y.bmp"});
        Open();
        auto* model = qobject_cast<QFileSystemModel*>(form->Folder->model());
        form->Folder->setCurrentIndex(model->index(other));
        QCOMPARE(form->FolderDirectory(), other);
        QCOMPARE(Items(form->WallpaperList), (QStringList{"X.JPG", "Y.BMP"}));
        ClickOk();
        QCOMPARE(GetText("WallpaperFolder"), other);
    }

    void folderChangeDuringListingKeepsTheNewest()
    {
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("old%1.jpg").arg(i);
        const QString slow = env->folder("slow", many);
        const QString quick = env->folder("quick", {"new.jpg"});
        Open();
        // The user picks another folder while the first one is being listed.
        int shownMeanwhile = -1;
        QTimer::singleShot(0, form.get(), [&] {
            shownMeanwhile = form->WallpaperList->count();
            form->SetFolderDirectory(quick);
        });
        form->SetFolderDirectory(slow);
        QCOMPARE(shownMeanwhile, 0); // nothing of the earlier folder to hand over
        QCOMPARE(form->FolderDirectory(), quick);
        QCOMPARE(Items(form->WallpaperList), QStringList{"NEW.JPG"});
        QVERIFY(form->Button5->isEnabled());
        // Undisturbed, the listing is shown whole.
        form->SetFolderDirectory(slow);
        QCOMPARE(form->WallpaperList->count(), 40);
    }

    // ---- Intervals, stretching and the reload request ----

    void trackBarLabels()
    {
        Open();
        form->IdleTimeTrackBar->setFocus();
        form->IdleTimeTrackBar->setValue(5);
        QCOMPARE(form->IdleTime->text(), QStringLiteral("5min"));
        ShowPage(form->TabSheet2);
        form->ScreenSaverTrackBar->setValue(44);
        QTest::keyClick(form->ScreenSaverTrackBar, Qt::Key_Right);
        QCOMPARE(form->SSIdleTime->text(), QStringLiteral("45sec"));
    }

    void resizeSuggestion()
    {
        Open();
        ShowPage(form->TabSheet4);
        QTest::mouseClick(form->WMRes, Qt::LeftButton);
        QCOMPARE(form->WMHeight->text(), QStringLiteral("708"));
        QCOMPARE(form->WMWidth->text(), QStringLiteral("944"));
        QCOMPARE(form->WMPosition->currentText(), QStringLiteral("Bottom Right"));
        // Typing a width and moving on offers its 4:3 height, selected.
        TabInto(form->WMRes, form->WMWidth);
        QTest::keyClicks(form->WMWidth, "1062");
        QTest::keyClick(form->WMWidth, Qt::Key_Tab);
        QVERIFY(form->WMHeight->hasFocus());
        QCOMPARE(form->WMHeight->text(), QStringLiteral("797"));
        QCOMPARE(form->WMHeight->selectedText(), QStringLiteral("797"));
        QTest::keyClicks(form->WMHeight, "5");
        QCOMPARE(form->WMHeight->text(), QStringLiteral("5"));
        QTest::mouseClick(form->WMOrg, Qt::LeftButton);
        QCOMPARE(form->WMWidth->text(), QString());
        QVERIFY(!form->WMWidth->isEnabled() && !form->WMHeight->isEnabled());
        QCOMPARE(form->WMPosition->currentText(), QStringLiteral("Center"));
        QTest::mouseClick(form->WMFit, Qt::LeftButton);
        QCOMPARE(form->WMPosition->currentIndex(), -1);
        QVERIFY(!form->WMPosition->isEnabled());
        QTest::mouseClick(form->WMRes, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("Resize"));
        QCOMPARE(GetNumber("StretchWallpaperWidth"), 944);
        QCOMPARE(GetNumber("StretchWallpaperHeight"), 708);
        QCOMPARE(GetNumber("StretchWallpaperPosition"), 8);
    }

    void reloadRequestOnEveryVisit()
    {
        Open();
        QVERIFY(!GetText("ForceReload"));
        ShowPage(form->TabSheet4);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
        PutText("ForceReload", QString()); // the changer took it over
        ShowPage(form->TabSheet1);
        QCOMPARE(GetText("ForceReload"), QString());
        ShowPage(form->TabSheet4);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
    }

    // ---- QWP page ----

    void qwpCount()
    {
        PlaceQwp(pictures, "three_bytes.QWP", "one.qwp");
        Open({"/QWPSUPPORT"});
        QVERIFY(form->NoOfQWPs->text().startsWith("There are 1 QWP files left"));
        QVERIFY(form->NoOfQWPs->text().contains("click \"Convert\" button below!"));
        QVERIFY(form->Button4->isEnabled() && form->Button6->isEnabled());
    }

    void qwpCountZero()
    {
        Open({"/QWPSUPPORT"});
        QCOMPARE(form->NoOfQWPs->text(),
                 QStringLiteral("There are 0 QWP files left in your wallpaper folder."));
        QVERIFY(!form->Button4->isEnabled() && !form->Button6->isEnabled());
    }

    void convertTwoFilesAndClose()
    {
        PlaceQwp(pictures, "gradient64x46_24bit_term.QWP", "a.qwp");
        PlaceQwp(pictures, "end_code_in_first_bit.QWP", "B.QWP");
        Open({"/QWPSUPPORT"});
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(Names(pictures), (QStringList{"A.BMP", "B.BMP", "sea.jpg"}));
        // Nothing of the dialog was saved.
        QVERIFY(!GetNumber("Interval"));
    }

    void convertFailureReportsAndComesBack_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("bad signature")
            << "wrong_byte_order.QWP"
            << "Not a compressed file." << QStringList{"A.BMP", "B.QWP", "C.QWP", "sea.jpg"};
        QTest::newRow("damaged output")
            << "truncated_70pct.QWP"
            << "Damaged compressed file."
            << QStringList{"A.BMP", "B.BMP", "B.QWP", "C.QWP", "sea.jpg"};
    }
    void convertFailureReportsAndComesBack()
    {
        QFETCH(QString, bad);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        PlaceQwp(pictures, "gradient64x46_24bit_term.QWP", "A.QWP");
        PlaceQwp(pictures, bad, "B.QWP");
        PlaceQwp(pictures, "end_code_in_first_bit.QWP", "C.QWP");
        Open({"/QWPSUPPORT"});
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().icon, QMessageBox::Critical);
        QCOMPARE(g_messages.first().caption, QStringLiteral("Quorvel Extensions"));
        QCOMPARE(g_messages.first().text, message);
        QCOMPARE(Names(pictures), after);
        // The dialog is usable again and counts what is left.
        QVERIFY(form->isVisible());
        QVERIFY(form->isEnabled());
        QVERIFY(form->NoOfQWPs->text().startsWith("There are 2 QWP files left"));
        QVERIFY(form->Button6->isEnabled());
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    void deleteSkipsReadOnly()
    {
        PlaceQwp(pictures, "three_bytes.QWP", "A.QWP");
        PlaceQwp(pictures, "three_bytes.QWP", "B.QWP");
        PlaceQwp(pictures, "three_bytes.QWP", "C.QWP");
        QFile::setPermissions(pictures + "/B.QWP", QFile::ReadOwner);
        Open({"/QWPSUPPORT"});
        QTest::mouseClick(form->Button6, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(Names(pictures), (QStringList{"B.QWP", "sea.jpg"}));
    }

    void convertActsOnTheBrowsedFolder()
    {
        PlaceQwp(pictures, "three_bytes.QWP", "STORED.QWP");
        const QString other = env->folder("other", {"o.jpg"});
        PlaceQwp(other, "gradient64x46_24bit_term.QWP", "ELSE.QWP");
        Open({"/QWPSUPPORT"});
        ShowPage(form->TabSheet1);
        auto* model = qobject_cast<QFileSystemModel*>(form->Folder->model());
        form->Folder->setCurrentIndex(model->index(other));
        ShowPage(form->TabSheet3);
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(Names(other), (QStringList{"ELSE.BMP", "o.jpg"}));
        QCOMPARE(Names(pictures), (QStringList{"STORED.QWP", "sea.jpg"}));
        QCOMPARE(GetText("WallpaperFolder"), pictures);
    }
};

QTEST_MAIN(TestOptionsForm)
#include "tst_optionsform.moc"
