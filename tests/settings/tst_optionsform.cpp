// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog on the offscreen platform: loading, saving, the
// picture list, the stretching and access-key handlers and the QWP page,
// driven by clicks and typing.
#include "settingstestenv.h"

#include "common/errors.h"
#include "common/password.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/setups.h"
#include "platform/fake/fakeplatform.h"
#include "settings/gets.h"
#include "settings/options.h"
#include "settings/optionsrules.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWhatsThis>
#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "asuser.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives the settings dialog through real clicks and key presses and then checks its controls, the
// stored settings and the files on disk. Each test starts from a new temporary home, a new fake
// platform and one stored wallpaper folder; it may store more values, calls Open to build the
// dialog, acts on it and reads the store back. Values to be loaded have to be stored before Open.
// Messages from the dialog are collected in a global list of Shown entries. Slots ending in _data
// supply the rows for the test of the same name.
struct Shown
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};
// Filled by the message sink and emptied before each test. A test that checks messages from
// several steps either counts on or clears the list itself.
QList<Shown> g_messages;

// Ends in a slash, so a fixture's name can be appended directly.
const QString kFixtures = QStringLiteral(QUORVEL_TEST_DATA_DIR "/qwp/");

// A file that cannot be opened gives an empty array, just like an empty file, so a comparison
// means something when the expected bytes are not empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by name and without sub-folders, so that a whole folder can be compared with a literal
// list.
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

// The copy takes over the fixture's permissions, which may be read-only in a source tree. They are
// set to read and write, since deleting passes over read-only files.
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
    // The dialog is given this object's services, so the platform is declared before the form and
    // must outlive it.
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<TOptionsForm> form;
    QString pictures; // a folder with one JPEG, stored as the wallpaper folder

    // A second call in one test replaces the dialog. The new one is built, and has loaded its
    // settings, before the old one is destroyed; reset the form first where the two must not
    // overlap.
    TOptionsForm* Open(const QStringList& arguments = {})
    {
        form = std::make_unique<TOptionsForm>(platform->services, arguments);
        form->show();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("dialog not active");
        return form.get();
    }

    // Clicks the middle of the tab as a user would, so the dialog's page-change handling runs. A
    // failed check in this helper marks the test as failed but returns from the helper alone; the
    // calling test goes on.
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

    // The click toggles the box, so this works from a store with the protection off. The Screen
    // Saver page has to be in front, or the click would not reach a visible control.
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
        // The sink is static in TOptionsForm, so setting it once covers each dialog the tests
        // open. It stores the three parts of a message in the order of the fields of Shown.
        TOptionsForm::SetMessageSink(
            [](QMessageBox::Icon icon, const QString& caption, const QString& text) {
                g_messages.append({icon, caption, text});
            });
    }

    void init()
    {
        g_messages.clear();
        // The environment comes first: it redirects the paths that the folder and the stored value
        // below depend on.
        env = std::make_unique<SettingsEnv>();
        platform = std::make_unique<FakePlatform>();
        platform->screen->size = QSize(1024, 768);
        pictures = env->folder(QStringLiteral("pictures"), {QStringLiteral("sea.jpg")});
        // Storing one value also creates the settings file. The dialog therefore sees an existing
        // account, not the brand-new one that brandNewAccountStartsWithZoom produces by deleting
        // that file.
        PutText("WallpaperFolder", pictures);
    }

    // Taken down in reverse order of creation: the dialog goes while its platform services and the
    // temporary folder still exist.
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
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QStringList tabs;
        for (int i = 0; i < form->Page->count(); ++i)
            tabs << form->Page->tabText(i);
        QCOMPARE(tabs,
                 (QStringList{"Wallpaper", "Screen Saver", "Picture Stretching", "QWP support"}));
        // In a Qt dialog, Return presses a default or auto-default button. Both flags have to be
        // off for the key presses further down to leave the dialog open.
        QVERIFY(!form->Button5->isDefault() && !form->Button5->autoDefault());
        QVERIFY(!form->Button3->isDefault() && !form->Button3->autoDefault());
        QCOMPARE(form->UseAccessKey->text(),
                 QStringLiteral("Protect screen saver with Access Key and Password"));
        QCOMPARE(form->findChild<QWidget*>(QStringLiteral("AKTimes")), form->AKTimes);
        // Enter and Escape do not close the dialog.
        form->AutoLoad->setFocus();
        QTest::keyClick(form->AutoLoad, Qt::Key_Return);
        QTest::keyClick(form->AutoLoad, Qt::Key_Escape);
        QVERIFY(form->isVisible());
        // The reload request is written when the stretching page is shown, so it must be absent
        // while that page has not been visited.
        QVERIFY(!GetText("ForceReload"));
    }

    void firstPage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("page");
        QTest::newRow("none") << QStringList{} << "Wallpaper";
        QTest::newRow("/SCREENSAVER") << QStringList{"/SCREENSAVER"} << "Screen Saver";
        QTest::newRow("/QWPSUPPORT x") << QStringList{"/QWPSUPPORT", "x"} << "QWP support";
        // The switches are matched with their exact case; an argument that does not match leaves
        // the first page in front.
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
        // The fake desktop records each help topic asked for. Comparing the whole list also rules
        // out a second request from the same key press.
        QCOMPARE(platform->desktop->helpContexts, QList<int>{context});
    }

    void helpWithoutBrowserNamesThePage()
    {
        Open();
        // With no way to open the help, the dialog falls back to a message. It names the page and
        // the same topic number, 2006, that F1 on this control would have opened.
        platform->desktop->canOpen = false;
        form->AutoLoad->setFocus();
        QTest::keyClick(form->AutoLoad, Qt::Key_F1);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages[0].caption, QStringLiteral("Error"));
        QVERIFY2(g_messages[0].text.contains(QStringLiteral("index.html#2006")),
                 qPrintable(g_messages[0].text));
    }

    void titleBarHelpOpensTheClickedControlsTopic()
    {
        Open({"/SCREENSAVER"});
        // This mode is what the question mark in a title bar starts. The next click is then a
        // question about the control and must not work it, so OtherSS stays checked.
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
        // An index of -1 means no choice is shown. Fitting to the screen has no position, and the
        // same -1 is stored further down.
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
        // One entry in the list means the autostart was applied once, with the same command that
        // was stored.
        QCOMPARE(platform->autostart->appliedValues, QStringList{run});
        QVERIFY(g_messages.isEmpty());
    }

    void intervalsAreLimited_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("storedSaver");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("shownSaver");
        // The lower limits differ: 0 is raised to 1 minute for the wallpaper but to 10 seconds for
        // the saver. The upper limit is 300 for both, so 1000 becomes 300 twice.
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
        // OK writes the limited values back, so a stored 1000 has become 300 after one visit.
        ClickOk();
        QCOMPARE(GetNumber("Interval"), shown);
        QCOMPARE(GetNumber("ScreenSaverInterval"), shownSaver);
        QVERIFY(!form->isVisible());
    }

    void stretching_data()
    {
        QTest::addColumn<QString>("mode");
        // When no width is stored, the test leaves out height and position too. The rows with 800
        // or 0 thus come with a height of 600 and position 3.
        QTest::addColumn<int>("width"); // -1: not stored
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("widthText");
        QTest::addColumn<QString>("heightText");
        QTest::addColumn<int>("position");
        QTest::newRow("Resize stored") << "Resize" << 800 << "WMRes"
                                       << "800"
                                       << "600" << 3;
        // With nothing stored, Resize starts from the suggested size, 944 x 708, at position 8,
        // the bottom right corner.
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
        QTest::newRow("Zoom") << "Zoom" << -1 << "WMZoom"
                              << ""
                              << "" << 0;
        // Sizes read as stored, as for the other modes.
        QTest::newRow("Scale stored") << "Scale" << 0 << "WMScale"
                                      << ""
                                      << "600" << 3;
        // Mode names are matched with their exact case. "zoom" is unknown and falls back to
        // fitting, which has no position, hence -1.
        QTest::newRow("zoom lower case") << "zoom" << -1 << "WMFit"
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

    // Zoom and Scale: chosen by a click, they act as "Original size" (a
    // position, no size) and come back from the store as they went in.
    void proportionalRoundTrip()
    {
        Open();
        ShowPage(form->TabSheet4);
        QTest::mouseClick(form->WMZoom, Qt::LeftButton);
        QVERIFY(form->WMZoom->isChecked());
        QVERIFY(form->WMPosition->isEnabled());
        // Clicking Zoom selects the first position by itself, so there is a valid choice before
        // the user touches the list.
        QCOMPARE(form->WMPosition->currentText(), QStringLiteral("Center"));
        QVERIFY(!form->WMWidth->isEnabled() && !form->WMHeight->isEnabled());
        form->WMPosition->setCurrentIndex(4);
        QTest::mouseClick(form->SSScale, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("Zoom"));
        // Zoom has no size of its own: the empty width and height fields are stored as 0.
        QCOMPARE(GetNumber("StretchWallpaperWidth"), 0);
        QCOMPARE(GetNumber("StretchWallpaperHeight"), 0);
        QCOMPARE(GetNumber("StretchWallpaperPosition"), 4);
        QCOMPARE(GetText("StretchScreenSaver"), QStringLiteral("Scale"));
        // Read back into a new dialog.
        Open();
        QVERIFY(form->WMZoom->isChecked());
        QCOMPARE(form->WMPosition->currentIndex(), 4);
        QVERIFY(form->SSScale->isChecked());
        ShowPage(form->TabSheet4);
        QTest::mouseClick(form->WMScale, Qt::LeftButton);
        QTest::mouseClick(form->SSZoom, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("Scale"));
        // Clicking a different mode starts again at the first position, so the 4 that was loaded
        // for Zoom is not carried over to Scale.
        QCOMPARE(GetNumber("StretchWallpaperPosition"), 0);
        QCOMPARE(GetText("StretchScreenSaver"), QStringLiteral("Zoom"));
        // Every control of the page lies inside it.
        for (QWidget* w : std::initializer_list<QWidget*>{form->WMZoom, form->WMScale, form->SSZoom,
                                                          form->SSScale, form->WMPosition}) {
            // The controls may sit inside group boxes, so their place is converted to the page's
            // coordinates before it is compared with the page.
            const QRect inPage(w->mapTo(form->TabSheet4, QPoint(0, 0)), w->size());
            QVERIFY2(form->TabSheet4->rect().contains(inPage), qPrintable(w->objectName()));
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        }
    }

    // A brand-new account (no settings key at all) starts keeping the
    // pictures' proportions.
    void brandNewAccountStartsWithZoom()
    {
        // init has already written the settings file, so this removal must succeed. Without the
        // file the dialog chooses Zoom, while an existing store that lacks the value gets
        // FitToScreen.
        QVERIFY(QFile::remove(RegistryFilePath()));
        Open();
        QVERIFY(form->WMZoom->isChecked());
        QCOMPARE(form->WMPosition->currentIndex(), 0);
        QVERIFY(form->SSZoom->isChecked());
        ClickOk();
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("Zoom"));
        QCOMPARE(GetText("StretchScreenSaver"), QStringLiteral("Zoom"));
    }

    void otherSwitches()
    {
        PutText("ExitOnChange", "Yes");
        PutText("StretchScreenSaver", "Original");
        PutText("DisableScreenSaver", "Yes");
        // A "*" in place of a command means the user switched the autostart off. A missing value
        // would count as on.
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
        // Just the exact text "Yes" checks the box. For "yes" it starts unchecked, so the click in
        // the test turns it on and "Yes" is stored.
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
        // The test clicks once, so what is stored is the opposite of what was loaded.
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
        // Blank values go to the store as they are; the others become paths under the test's own
        // folder.
        const QString value = stored.trimmed().isEmpty() ? stored : env->path(stored);
        PutText("WallpaperFolder", value);
        Open();
        const QString expected = usesDefault ? DefaultWallpaperFolder() : pictures;
        QCOMPARE(form->FolderDirectory(), expected);
        // Only a replaced folder is saved at once.
        QCOMPARE(*GetText("WallpaperFolder"), usesDefault ? expected : value);
        // Interval is not stored beforehand, so its presence shows whether the dialog saved all
        // its settings while opening.
        QCOMPARE(GetNumber("Interval").has_value(), usesDefault);
    }

    // A deep folder among many others is in view once the tree has read the
    // folders above it, its name from the start; its whole path is shown.
    void folderInView()
    {
        QString relative = QStringLiteral("tree");
        // Builds seven levels with 25 folders each, numbered 10 to 34, and goes down through
        // number 27 each time. With so many rows above and below it, the target comes into view by
        // scrolling alone.
        for (int level = 0; level < 7; ++level) {
            QStringList siblings;
            for (int i = 10; i < 35; ++i)
                siblings << QStringLiteral("folder %1 of level %2/").arg(i).arg(level);
            env->folder(relative, siblings);
            relative += QStringLiteral("/folder 27 of level %1").arg(level);
        }
        const QString deep = env->folder(relative, {"deep.jpg"});
        PutText("WallpaperFolder", deep);
        Open();
        QCOMPARE(form->FolderDirectory(), deep);
        QCOMPARE(form->FolderPath->text(), deep);
        QVERIFY(form->FolderPath->isReadOnly());
        QCOMPARE(form->Folder->toolTip(), deep);
        auto* model = qobject_cast<QFileSystemModel*>(form->Folder->model());
        // Asking the model for a path works before the tree has read all the folders above it, so
        // the selection can be checked at once.
        const QModelIndex index = model->index(deep);
        QCOMPARE(form->Folder->currentIndex(), index);
        const auto inView = [&] {
            const QRect place = form->Folder->visualRect(index);
            const QRect view = form->Folder->viewport()->rect();
            // Tests a point two pixels inside the left edge at half the row's height. The start of
            // the name has to be visible, but a long name may run out of view on the right.
            return place.isValid() && view.contains(QPoint(place.left() + 2, place.center().y()));
        };
        // The model reads folders in the background and rows move as they arrive, so the place is
        // checked repeatedly and not just once.
        QTRY_VERIFY_WITH_TIMEOUT(inView(), 20000);
        // It stays there when the rest of the tree has been read.
        QTest::qWait(500);
        QVERIFY(inView());
    }

    void passwordFieldsMaskWithStars()
    {
        Open();
        StartWithProtection();
        TypeInto(form->AKPassword, "secret");
        TypeInto(form->AKPassword2, "ab");
        QCOMPARE(form->AKPassword->displayText(), QStringLiteral("******"));
        QCOMPARE(form->AKPassword2->displayText(), QStringLiteral("**"));
        // The mask applies to the display alone; text() still returns what was typed.
        QCOMPARE(form->AKPassword->text(), QStringLiteral("secret"));
    }

    void accessKeyLoad_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shift"); // -1: missing
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("codeIndex");
        QTest::addColumn<int>("shiftIndex");
        // The key is stored as a character code and the shift as a number from 1, while the lists
        // count from 0: 70 - 65 = 5 selects F, and 2 - 1 = 1 selects Ctrl.
        QTest::newRow("F with Ctrl") << 70 << 2 << true << 5 << 1;
        // A key with no shift value is incomplete, so the protection counts as off and nothing is
        // selected.
        QTest::newRow("shift missing") << 70 << -1 << false << -1 << -1;
        // Code 100 lies past Z, which is 90, so no letter is selected. The protection still counts
        // as on, with shift 3 at index 2.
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
        // The 5 is stored in each row but shown just when the protection is on; otherwise the
        // field stays empty.
        QCOMPARE(form->AKTimes->text(), checked ? QStringLiteral("5") : QString());
        QCOMPARE(form->PasswordStored(), checked);
        // The stored password is never shown.
        QVERIFY(form->AKPassword->text().isEmpty() && form->AKPassword2->text().isEmpty());
    }

    void labelsShowTheirWholeText_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("designed size") << 1.0;
        QTest::newRow("1.5 times") << 1.5;
    }

    // Every caption is whole and inside its page, in the font of the platform
    // at the designed size and at one and a half times that.
    void labelsShowTheirWholeText()
    {
        QFETCH(qreal, scale);
        PlaceQwp(pictures, "three_bytes.QWP", "A.QWP"); // the long count text
        Open();
        if (scale != 1.0) {
            QFont font = form->font();
            // This scales a font size given in pixels. QFont returns -1 from pixelSize() when the
            // size was set in points, so the dialog's font has to be set in pixels.
            font.setPixelSize(int(std::lround(font.pixelSize() * scale)));
            form->setFont(font);
        }
        // Both sliders go to their maximum so that their labels have three digits to fit, "300min"
        // and "300sec".
        form->IdleTimeTrackBar->setValue(300);
        form->ScreenSaverTrackBar->setValue(300);
        QVERIFY(form->NoOfQWPs->text().contains("Convert"));
        int checked = 0;
        QList<QWidget*> controls = form->Panel1->findChildren<QWidget*>();
        for (int page = 0; page < form->Page->count(); ++page) {
            // A page is laid out when it is shown.
            form->Page->setCurrentIndex(page);
            QCoreApplication::processEvents();
            controls += form->Page->widget(page)->findChildren<QWidget*>();
            for (QWidget* w : form->Page->widget(page)->findChildren<QWidget*>())
                if (w->parentWidget() && !w->objectName().isEmpty() &&
                    !w->objectName().startsWith(QLatin1String("qt_")))
                    QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                             qPrintable(w->objectName()));
        }
        for (QWidget* w : controls) {
            QString text;
            int need = 0;
            int lines = 1;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                if (label->wordWrap()) {
                    // A wrapped label is judged by the height its text needs at the present width.
                    // Its needed width stays 0, so the width check below passes for it.
                    QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                             qPrintable(label->objectName()));
                    need = 0;
                } else {
                    // Adds the label's margin on both sides and whatever its frame takes, which is
                    // the difference between the whole width and the contents.
                    need = label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() +
                           (label->width() - label->contentsRect().width());
                }
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                text = button->text();
                // The '&' marks the shortcut letter and is not drawn, so it is removed before
                // measuring. The 4 leaves a little room for the border.
                need = button->fontMetrics().horizontalAdvance(QString(text).remove('&')) + 4;
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                text = button->text();
                need = button->sizeHint().width();
            } else {
                continue;
            }
            if (text.isEmpty() || w->parentWidget() == nullptr)
                continue;
            const QString why = QStringLiteral("%1 \"%2\": needs %3, has %4 at %5,%6 in %7 x %8")
                                    .arg(w->objectName(), text)
                                    .arg(need)
                                    .arg(w->width())
                                    .arg(w->x())
                                    .arg(w->y())
                                    .arg(w->parentWidget()->width())
                                    .arg(w->parentWidget()->height());
            QVERIFY2(need <= w->width(), qPrintable(why));
            QVERIFY2(w->fontMetrics().height() * lines <= w->height(), qPrintable(why));
            ++checked;
        }
        // Guards against a run that finds no controls and so passes without checking anything.
        QVERIFY(checked > 20);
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
        // Just the whole part of the number counts: 2.5 becomes 2 and is refused like a plain 2,
        // while accessKeyAccepted shows 3.7 being stored as 3.
        QTest::newRow("AKTimes 2.5") << "2.5"
                                     << "secret"
                                     << "secret";
        QTest::newRow("five characters") << "3"
                                         << "abcde"
                                         << "abcde";
        // The two typed passwords are compared with their case, although a stored password is
        // later checked without regard to it.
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
        // The number of times is entered by Tab, so that typing replaces the 3 offered there
        // instead of adding to it.
        TabInto(form->AKCode, form->AKTimes);
        QTest::keyClicks(form->AKTimes, times);
        TypeInto(form->AKPassword, password);
        TypeInto(form->AKPassword2, retyped);
        ClickOk();
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().caption, QStringLiteral("Error setting Access Key"));
        QCOMPARE(g_messages.first().text.split('\n').size(), 7);
        QVERIFY(!form->UseAccessKey->isChecked());
        // A refused entry switches the protection off in the store as well: three zeros and an
        // empty password are written, rather than old values being left behind.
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
        // Typing a letter in a closed combo box selects the matching item, which makes the access
        // key Q.
        QTest::keyClicks(form->AKCode, "Q");
        QCOMPARE(form->AKCode->currentText(), QStringLiteral("Q"));
        TabInto(form->AKCode, form->AKTimes);
        QTest::keyClicks(form->AKTimes, "3.7");
        TypeInto(form->AKPassword, "TajneHeslo");
        TypeInto(form->AKPassword2, "TajneHeslo");
        ClickOk();
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(GetNumber("AccessKey"), 'Q');
        // The shift was not touched, so this is the choice offered when the protection is switched
        // on, stored as 1.
        QCOMPARE(GetNumber("AccessShift"), 1);
        QCOMPARE(GetNumber("AccessTimes"), 3);
        const QString stored = *GetText("AccessPassword");
        QVERIFY(IsHashedPassword(stored));
        QVERIFY(!stored.contains("Tajn"));
        // The password was typed with capitals and is checked here in lower case: case does not
        // matter once it has been hashed.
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
        // A plain text value stands for a store from before hashing. OK replaces it by a hash
        // without the user typing anything.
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
            // An existing hash must stay the same to the last character. Hashing again with a new
            // salt would change it even for the same password.
            QCOMPARE(after, before);
        }
    }

    void failedHashWritesNoAccessValue_data()
    {
        QTest::addColumn<bool>("protectedBefore");
        QTest::newRow("protection off before") << false;
        QTest::newRow("old password before") << true;
    }

    // Protection never comes on with an old or empty password: when the new
    // one cannot be hashed, no access value is written, and the user is told.
    void failedHashWritesNoAccessValue()
    {
        QFETCH(bool, protectedBefore);
        const QString oldHash = HashAccessPassword("oldpass");
        PutNumber("AccessKey", protectedBefore ? 70 : 0);
        PutNumber("AccessShift", protectedBefore ? 1 : 0);
        PutNumber("AccessTimes", protectedBefore ? 4 : 0);
        PutText("AccessPassword", protectedBefore ? oldHash : QString());
        // The replacement hasher throws, which makes saving fail at the point where the new
        // password is ready but nothing of the access key has been written yet.
        TOptionsForm::SetPasswordHasher(
            [](const QString&) -> QString { throw EQuorvel(QStringLiteral("no memory")); });
        // The hasher is static and would otherwise stay in place for later tests. The guard also
        // runs when a failed check leaves the function early.
        const auto restore = qScopeGuard([] { TOptionsForm::SetPasswordHasher({}); });
        Open();
        ShowPage(form->TabSheet2);
        // Starting with the protection on takes two clicks, off and on again. That drops the
        // stored password, so the dialog needs the new one that is typed below.
        if (protectedBefore)
            QTest::mouseClick(form->UseAccessKey, Qt::LeftButton); // off
        QTest::mouseClick(form->UseAccessKey, Qt::LeftButton);     // on, anew
        QVERIFY(form->UseAccessKey->isChecked());
        // The list starts at A, so 'Q' - 65 = 16 selects Q.
        form->AKCode->setCurrentIndex('Q' - 65);
        TypeInto(form->AKPassword, "newsecret");
        TypeInto(form->AKPassword2, "newsecret");
        ClickOk();
        // All access values have to keep their earlier state together. A new key next to the old
        // hash would protect the screen with a password the user did not just choose.
        QCOMPARE(GetNumber("AccessKey"), protectedBefore ? 70 : 0);
        QCOMPARE(GetNumber("AccessTimes"), protectedBefore ? 4 : 0);
        QCOMPARE(GetText("AccessPassword"), protectedBefore ? oldHash : QString());
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().icon, QMessageBox::Critical);
        QVERIFY(g_messages.first().text.contains(QStringLiteral("access key and password")));
        QVERIFY(form->isVisible()); // the choices are still there to retry
    }

    void unreadableStoreShownAndKept_data()
    {
        QTest::addColumn<bool>("noPermission");
        QTest::newRow("another encoding") << false;
        QTest::newRow("no permission") << true;
    }
    // The user's settings are in a store the dialog cannot read: one error
    // box naming it, the defaults on show, and OK saves nothing over it (nor
    // registers the saver or the autostart entry) but reports the same.
    void unreadableStoreShownAndKept()
    {
        QFETCH(bool, noPermission);
        // Permission bits do not stop root from reading a file. As root, the test therefore runs
        // this one row again in a child process under a temporary user, or skips it where no such
        // user can be made.
        if (noPermission && ::getuid() == 0) {
            testing::CreatedUser user(QStringLiteral("quorvel-nbrdlg"));
            if (!user.skipReason().isEmpty())
                QSKIP(qPrintable(user.skipReason()));
            QByteArray output;
            const int code =
                user.runFunction(QStringLiteral("unreadableStoreShownAndKept:no permission"),
                                 {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, {}, &output);
            QVERIFY2(code == 0, output.constData());
            // The exit code alone does not show that the row was run, so the output must also hold
            // the line saying that it passed.
            QVERIFY2(output.contains("PASS   : TestOptionsForm::unreadableStoreShownAndKept(no "
                                     "permission)"),
                     output.constData());
            return;
        }
        // Both values differ from the defaults, 7 against 60 and "Yes" against "No". Defaults on
        // show therefore mean that the store was not read, and a changed store would be noticed.
        PutNumber("Interval", 7);
        PutText("DisableScreenSaver", QStringLiteral("Yes"));
        const QString store = RegistryFilePath();
        const QByteArray native = QFile::encodeName(store);
        QByteArray stored = ReadAll(store);
        if (noPermission) {
            QCOMPARE(::chmod(native.constData(), 0), 0);
        } else {
            // Saved again as UTF-16 by another editor.
            const QString text = QString::fromUtf8(stored);
            // The file becomes a byte order mark followed by two bytes for each UTF-16 unit, hence
            // the size times 2. The same bytes are kept for comparing later.
            stored = "\xff\xfe" +
                     QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            QFile file(store);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(stored), stored.size());
        }
        // To look into the file, the test gives itself permission and takes it away again. The
        // dialog's next attempt thus meets the same closed file.
        const auto storeUnchanged = [&] {
            if (noPermission)
                ::chmod(native.constData(), 0600);
            const bool same = ReadAll(store) == stored;
            if (noPermission)
                ::chmod(native.constData(), 0);
            return same;
        };

        // The default folder has a picture: OK can be clicked.
        env->folder(QStringLiteral("home/Pictures/Wallpapers"), {QStringLiteral("a.jpg")});
        Open();
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages[0].icon, QMessageBox::Critical);
        QVERIFY2(g_messages[0].text.contains(store), qPrintable(g_messages[0].text));
        QCOMPARE(form->IdleTimeTrackBar->value(), kIntervalDefault);
        QVERIFY(form->OtherSS->isChecked());
        QVERIFY(storeUnchanged());

        ClickOk();
        QVERIFY(form->isVisible());
        QCOMPARE(g_messages.size(), 2);
        QCOMPARE(g_messages[1].icon, QMessageBox::Critical);
        QVERIFY(g_messages[1].text.contains(QStringLiteral("could not be saved")));
        // The first line of the message from opening must come back in the one from saving, so
        // that the user sees the same cause named both times.
        QVERIFY(g_messages[1].text.contains(g_messages[0].text.section(QLatin1Char('\n'), 0, 0)));
        QVERIFY(storeUnchanged());
        // OK stops before it touches anything outside the settings too: no SYSTEM.INI is created
        // and no autostart entry is applied.
        QVERIFY(!QFile::exists(SystemIniPath()));
        QVERIFY(platform->autostart->appliedValues.isEmpty());

        // Readable again while the dialog shows defaults: still nothing is
        // written over the user's settings from this dialog.
        if (noPermission)
            QCOMPARE(::chmod(native.constData(), 0600), 0);
        ClickOk();
        QCOMPARE(g_messages.size(), 3);
        QVERIFY(form->isVisible());
        // With the permission back, the value can be read in the normal way. In the other row the
        // file is still in the foreign encoding, so its raw bytes are compared.
        if (noPermission)
            QCOMPARE(GetNumber("Interval"), 7);
        else
            QCOMPARE(ReadAll(store), stored);
    }

    // A settings file that cannot be written is reported, and the dialog
    // stays open instead of closing as if all was saved.
    void unwritableSettingsKeepTheDialogOpen()
    {
        Open();
        QTest::mouseClick(form->ExitOnChange, Qt::LeftButton);
        // Neither readable nor replaceable, whoever runs the test.
        const QString store = RegistryFilePath();
        QVERIFY(QFile::rename(store, store + QStringLiteral(".kept")));
        // A folder in the place of the file can be neither read nor overwritten as a file, not
        // even by root, so this needs no second user.
        QVERIFY(QDir().mkdir(store));
        ClickOk();
        QVERIFY(form->isVisible());
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().icon, QMessageBox::Critical);
        QCOMPARE(g_messages.first().caption, QStringLiteral("Quorvel Extensions"));
        QVERIFY(g_messages.first().text.contains(QStringLiteral("could not be saved")));
        QVERIFY(g_messages.first().text.contains(QStringLiteral("the settings: ")));
        // Once the store is back, OK saves and closes.
        QVERIFY(QDir().rmdir(store));
        QVERIFY(QFile::rename(store + QStringLiteral(".kept"), store));
        g_messages.clear();
        ClickOk();
        QVERIFY(g_messages.isEmpty());
        QVERIFY(!form->isVisible());
        QCOMPARE(GetText("ExitOnChange"), QStringLiteral("Yes"));
    }

    // A stored value that cannot be checked counts as no password: the
    // dialog says so once, on the Screen Saver page, and OK then wants a new
    // password before it saves.
    void unusableStoredPasswordAsksForANewOne_data()
    {
        QTest::addColumn<QString>("stored");
        // One value has the right prefix but cannot be parsed. The other has the usual form of a
        // hash but names a different Argon2 variant.
        QTest::newRow("malformed") << "$argon2id$v=19$garbage";
        QTest::newRow("another variant") << "$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g";
    }

    void unusableStoredPasswordAsksForANewOne()
    {
        QFETCH(QString, stored);
        PutNumber("AccessKey", 70);
        PutNumber("AccessShift", 1);
        PutNumber("AccessTimes", 4);
        PutText("AccessPassword", stored);
        Open();
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first().icon, QMessageBox::Warning);
        QVERIFY(g_messages.first().text.contains(QStringLiteral("cannot be checked")));
        QVERIFY(g_messages.first().text.contains(QStringLiteral("new password")));
        QCOMPARE(form->Page->currentWidget(), form->TabSheet2);
        QVERIFY(form->UseAccessKey->isChecked());
        QVERIFY(!form->PasswordStored());
        // The cursor waits in the first password field, since a new password is what the dialog
        // needs next.
        QCOMPARE(form->focusWidget(), form->AKPassword);

        g_messages.clear();
        ClickOk(); // no password typed: the access key settings are in error
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(g_messages.first().text.contains(QStringLiteral("Access Key settings")));

        // That OK switched the protection off, as for any error there.
        g_messages.clear();
        // The failed OK has written zeros over the access values. The dialog is closed and the
        // values are stored again, so that the second half starts from the same state as the
        // first.
        form.reset();
        PutNumber("AccessKey", 70);
        PutNumber("AccessShift", 1);
        PutNumber("AccessTimes", 4);
        PutText("AccessPassword", stored);
        Open();
        QCOMPARE(g_messages.size(), 1); // once a run of the dialog
        TypeInto(form->AKPassword, "newsecret");
        TypeInto(form->AKPassword2, "newsecret");
        ClickOk();
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(CheckAccessPassword("NewSecret", *GetText("AccessPassword")));
        QCOMPARE(GetNumber("AccessKey"), 70);
    }

    // One line on the Screen Saver page tells a Wayland session where the
    // protection comes from: the saver's own lock where the compositor offers
    // one, else the desktop's lock screen. A compositor that cannot be
    // reached offers none.
    void waylandNote_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("shown");
        // The session type alone is enough for the line to show. The next row shows that a
        // WAYLAND_DISPLAY value alone is enough as well, even with no compositor behind it.
        QTest::newRow("Wayland") << QByteArray("wayland") << QByteArray() << true;
        QTest::newRow("Wayland display, no compositor")
            << QByteArray() << QByteArray("quorvel-no-such-compositor") << true;
        QTest::newRow("X11") << QByteArray("x11") << QByteArray() << false;
    }

    void waylandNote()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, shown);
        const QByteArray displayBefore = qgetenv("WAYLAND_DISPLAY");
        const QByteArray before = qgetenv("XDG_SESSION_TYPE");
        // The variables belong to the whole process, so they are put back even when a check fails.
        // An empty WAYLAND_DISPLAY is removed and not set to an empty text.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_SESSION_TYPE", before);
            if (displayBefore.isEmpty())
                qunsetenv("WAYLAND_DISPLAY");
            else
                qputenv("WAYLAND_DISPLAY", displayBefore);
        });
        // A value inherited from the desktop running the tests would make the X11 row show the
        // line, so it is removed unless the row gives one.
        if (waylandDisplay.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        qputenv("XDG_SESSION_TYPE", sessionType);
        Open();
        ShowPage(form->TabSheet2);
        QCOMPARE(form->WaylandLine->isVisible(), shown);
        if (shown)
            QCOMPARE(form->WaylandLine->text(), SaverWaylandLine(SaverLockKind::DesktopLockScreen));
        // Either line is whole inside the page.
        QVERIFY(form->TabSheet2->rect().contains(form->WaylandLine->geometry()));
        const QFontMetrics metrics(form->WaylandLine->font());
        for (const SaverLockKind kind :
             {SaverLockKind::OwnLock, SaverLockKind::DesktopLockScreen}) {
            // The page shows one of the two texts, but both have to fit. The text is wrapped at
            // the label's width, and the height needed is compared with the height there is.
            const QRect needed = metrics.boundingRect(form->WaylandLine->contentsRect(),
                                                      Qt::TextWordWrap, SaverWaylandLine(kind));
            QVERIFY2(needed.height() <= form->WaylandLine->contentsRect().height(),
                     qPrintable(SaverWaylandLine(kind)));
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
        // Switching on again offers Shift, A and 3, the choices for a new protection, and not the
        // F and 4 that were stored.
        QCOMPARE(form->AKShift->currentText(), QStringLiteral("Shift"));
        QCOMPARE(form->AKCode->currentText(), QStringLiteral("A"));
        QCOMPARE(form->AKTimes->text(), QStringLiteral("3"));
        QVERIFY(!form->PasswordStored());
        // The old password was dropped along with the rest and no new one was typed. OK therefore
        // reports an error and leaves the stored password empty.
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
        // Off is stored as "*" instead of removing the value, because a missing value makes the
        // next dialog start with the box checked.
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
        // The file names another saver and has an unrelated entry. Installing must replace the
        // first and keep the second; with the box unchecked, the file has to stay the same byte
        // for byte.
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
            // Switching the desktop's saver on is part of the installation, so that value must be
            // missing as well when the box is not checked.
            QVERIFY(!GetText("ScreenSaveActive", kDesktopKey));
        }
    }

    // The idle time before the screen saver: shown in whole minutes, rounded
    // up; written back, in seconds, only when the user changed the field.
    void saverDelay_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no value
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("typed"); // empty: left alone
        QTest::addColumn<QString>("after"); // empty: no value
        // 301 seconds are a little over 5 minutes and show as 6. Writing the field back would make
        // them 360, so an untouched field leaves the stored value alone.
        QTest::newRow("kept, not a whole minute") << "301" << 6 << ""
                                                  << "301";
        // 86400 seconds are 1440 minutes, beyond the field's maximum, so it shows 120. The larger
        // value survives as long as the user does not change the field.
        QTest::newRow("kept, above the range") << "86400" << 120 << ""
                                               << "86400";
        QTest::newRow("missing stays missing") << "" << 5 << ""
                                               << "";
        // Minutes are stored as seconds: 7 * 60 = 420.
        QTest::newRow("changed") << "600" << 10 << "7"
                                 << "420";
        QTest::newRow("set where missing") << "" << 5 << "120"
                                           << "7200";
        // The field refuses a digit that would take it past 120. Of "999" it keeps 99, and 99 * 60
        // = 5940.
        QTest::newRow("typed past the top") << "60" << 1 << "999"
                                            << "5940";
    }
    void saverDelay()
    {
        QFETCH(QString, stored);
        QFETCH(int, shown);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        if (!stored.isEmpty())
            PutText("ScreenSaveTimeOut", stored, kDesktopKey);
        Open();
        ShowPage(form->TabSheet2);
        QCOMPARE(form->SaverDelay->value(), shown);
        QCOMPARE(form->SaverDelay->minimum(), 1);
        QCOMPARE(form->SaverDelay->maximum(), 120);
        if (!typed.isEmpty()) {
            form->SaverDelay->setFocus();
            // Selecting the old number first makes the typed one replace it; otherwise the digits
            // would be added to it.
            form->SaverDelay->selectAll();
            QTest::keyClicks(form->SaverDelay, typed);
        }
        ClickOk();
        QVERIFY(!form->isVisible());
        const std::optional<QString> now = GetText("ScreenSaveTimeOut", kDesktopKey);
        if (after.isEmpty())
            QVERIFY(!now);
        else
            QCOMPARE(now.value_or(QString()), after);
    }

    // A failed SYSTEM.INI write ends its own group; the others are written,
    // and OK says what was not saved instead of closing.
    void failedSystemIniWriteEndsTheGroupOnly()
    {
        // A folder at the path of SYSTEM.INI makes writing it fail while the settings file stays
        // writable.
        QVERIFY(QDir().mkpath(SystemIniPath())); // cannot be written as a file
        Open();
        // The autostart is switched off so that its stored value becomes "*". Finding it below
        // shows that this group was still written in spite of the failed one.
        QTest::mouseClick(form->AutoLoad, Qt::LeftButton);
        ClickOk();
        QVERIFY(form->isVisible());
        QCOMPARE(GetText("ExitOnChange"), QStringLiteral("No"));
        QCOMPARE(GetText("DisableScreenSaver"), QStringLiteral("No"));
        QCOMPARE(GetNumber("Interval"), 60);
        QCOMPARE(GetText("WallpaperFolder"), pictures);
        QCOMPARE(GetText(kRunValueName, kRunKey), QStringLiteral("*"));
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(g_messages.first().text.contains(QStringLiteral("the screen saver installation")));
        QVERIFY(!g_messages.first().text.contains(QStringLiteral("the start-up entry")));
    }

    void cancelSavesNothing()
    {
        Open();
        QTest::mouseClick(form->ExitOnChange, Qt::LeftButton);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(!GetText("ExitOnChange"));
        // The autostart is checked as well as the store, because the box is on by default and
        // applying it is a separate step from storing it.
        QVERIFY(platform->autostart->appliedValues.isEmpty());
    }

    // ---- Picture list and preview ----

    void pictureList_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("handOver"); // for the first item
        // The bitmaps the changer writes itself are left out of the list, whatever the case of
        // their names.
        QTest::newRow("changer's bitmaps skipped")
            << QStringList{"quorvel.bmp", "NextPic.Bmp", "holiday.bmp"}
            << QStringList{"holiday.bmp"} << false;
        QTest::newRow("only the changer's bitmaps")
            << QStringList{"QUORVEL.BMP", "NEXTPIC.BMP"} << QStringList{} << false;
        QTest::newRow("sorted, mixed kinds")
            << QStringList{"zeta.JPG", "Alpha.bmp", "mid.jpg", "notes.txt"}
            << QStringList{"Alpha.bmp", "mid.jpg", "zeta.JPG"} << false;
        // Handing over is offered for a plain JPEG name and for a bitmap with ".jpg" inside its
        // name, but not for an ordinary bitmap such as holiday.bmp.
        QTest::newRow("JPG inside a bitmap name")
            << QStringList{"a.jpg.bmp"} << QStringList{"a.jpg.bmp"} << true;
        // The list goes by names alone, so a folder called shots.jpg appears in it like a picture.
        QTest::newRow("folder named like a picture")
            << QStringList{"shots.jpg/"} << QStringList{"shots.jpg"} << true;
        QTest::newRow("bitmap with an upper-case JPG inside")
            << QStringList{"B.JPG.BMP"} << QStringList{"B.JPG.BMP"} << true;
        QTest::newRow("every JPEG name") << QStringList{"b.jpeg", "c.Jfif", "d.jpe", "e.jpeg.txt"}
                                         << QStringList{"b.jpeg", "c.Jfif", "d.jpe"} << true;
    }
    void pictureList()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QFETCH(bool, handOver);
        // The helper writes real JPEG data for names ending in .jpg, but the first row, the one
        // previewed, is an empty file or a folder in each case.
        PutText("WallpaperFolder", env->folder("other", files));
        Open();
        QCOMPARE(Items(form->WallpaperList), listed);
        // OK needs at least one picture in the list. Tests that press it therefore make sure the
        // chosen folder holds one.
        QCOMPARE(form->Button5->isEnabled(), !listed.isEmpty());
        QCOMPARE(form->Button2->isEnabled(), handOver);
        QCOMPARE(form->Button1->isEnabled(), handOver);
        QVERIFY(form->Button3->isEnabled());
        if (!listed.isEmpty())
            QCOMPARE(form->WallpaperList->currentRow(), 0);
        // Nothing here decodes, so the preview stays empty.
        QVERIFY(form->Preview->pixmap().isNull());
    }

    // Names as they are on disk, each with its whole name as tooltip; two
    // names that differ only in case are two files, each handed over as named.
    void namesAsOnDisk()
    {
        const QString longName =
            QStringLiteral("a sunset over the meadow behind the old mill in late october.jpg");
        PutText("WallpaperFolder",
                env->folder("real", {"sunset.jpg", "SUNSET.JPG", "Mountains.Jpg", longName}));
        Open();
        // Sorted without regard to case, so "Mountains" comes before both sunsets. Where two names
        // differ in case alone, the one in capitals comes first.
        const QStringList listed{longName, "Mountains.Jpg", "SUNSET.JPG", "sunset.jpg"};
        QCOMPARE(Items(form->WallpaperList), listed);
        for (int row = 0; row < form->WallpaperList->count(); ++row)
            QCOMPARE(form->WallpaperList->item(row)->toolTip(), listed[row]);
        auto* list = form->WallpaperList;
        for (int row : {1, 2, 3}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(row)).center());
            QVERIFY(form->Button1->isEnabled());
            // The 16 x 12 test picture is scaled up with its proportions kept: 65 * 12 / 16 =
            // 48.75, rounded to 49.
            QVERIFY(form->Preview->pixmap().size() == QSize(65, 49));
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            QCOMPARE(GetText("ChangeTo"), listed[row]);
        }
    }

    void previewFollowsTheSelection()
    {
        const QString dir = env->folder("mixed", {"good.jpg", "zz.jpg"});
        QFile broken(dir + "/zz.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file begins like a JPEG but holds no picture. The preview must become empty instead
        // of keeping the previous one, while handing over stays possible because it works by name.
        broken.write("\xFF\xD8\xFF\xE0 not really");
        broken.close();
        PutText("WallpaperFolder", dir);
        Open();
        QCOMPARE(form->WallpaperList->currentItem()->text(), QStringLiteral("good.jpg"));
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
        QCOMPARE(GetText(value.toLatin1().constData()), QStringLiteral("sea.jpg"));
        // The button goes off once the name has been written, so the same request is not sent
        // twice by accident. Selecting a picture, even the same one, turns it on again.
        QVERIFY(!clicked->isEnabled());
        // Clicking the same picture again offers the hand-over again.
        auto* list = form->WallpaperList;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QVERIFY(clicked->isEnabled());
        // Cancel does not take it back.
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        // Handing over is a request to the running changer and is written at once, so Cancel has
        // nothing to undo.
        QCOMPARE(GetText(value.toLatin1().constData()), QStringLiteral("sea.jpg"));
    }

    void browsingRefillsTheList()
    {
        const QString other = env->folder("other", {"x.jpg", "y.bmp"});
        Open();
        auto* model = qobject_cast<QFileSystemModel*>(form->Folder->model());
        // Moving the selection in the tree is enough to fill the list from the new folder. The
        // folder itself is stored later, by OK.
        form->Folder->setCurrentIndex(model->index(other));
        QCOMPARE(form->FolderDirectory(), other);
        QCOMPARE(Items(form->WallpaperList), (QStringList{"x.jpg", "y.bmp"}));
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
        // The timer can fire only if the listing handles events while it is at work. The second
        // folder is then set from inside the first call, which has to notice on its way out that
        // it is outdated.
        QTimer::singleShot(0, form.get(), [&] {
            shownMeanwhile = form->WallpaperList->count();
            form->SetFolderDirectory(quick);
        });
        form->SetFolderDirectory(slow);
        // The start value of -1 would remain if the timer had not run during the listing. A 0
        // shows both that it ran and that the list was already empty at that moment.
        QCOMPARE(shownMeanwhile, 0); // nothing of the earlier folder to hand over
        QCOMPARE(form->FolderDirectory(), quick);
        QCOMPARE(Items(form->WallpaperList), QStringList{"new.jpg"});
        QVERIFY(form->Button5->isEnabled());
        // Undisturbed, the listing is shown whole.
        form->SetFolderDirectory(slow);
        // With no timer to interrupt it, the same folder lists all 40 files, so the earlier short
        // list was due to the change of folder and not to a limit.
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
        // One arrow key moves the slider by one step, from 44 to 45, and the label has to follow
        // that just as it follows a value set by code.
        QTest::keyClick(form->ScreenSaverTrackBar, Qt::Key_Right);
        QCOMPARE(form->SSIdleTime->text(), QStringLiteral("45sec"));
    }

    // A tick every 15 minutes and every 30 seconds, not one a step; the
    // values and steps stay.
    void trackBarTicks()
    {
        Open();
        QCOMPARE(form->IdleTimeTrackBar->tickInterval(), 15);
        QCOMPARE(form->ScreenSaverTrackBar->tickInterval(), 30);
        QCOMPARE(form->IdleTimeTrackBar->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(form->ScreenSaverTrackBar->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(form->IdleTimeTrackBar->minimum(), 1);
        QCOMPARE(form->IdleTimeTrackBar->maximum(), 300);
        QCOMPARE(form->ScreenSaverTrackBar->minimum(), 10);
        QCOMPARE(form->ScreenSaverTrackBar->maximum(), 300);
        form->IdleTimeTrackBar->setFocus();
        form->IdleTimeTrackBar->setValue(60);
        QTest::keyClick(form->IdleTimeTrackBar, Qt::Key_Right);
        // The arrow key still moves by a single minute, so the wide spacing of the ticks has no
        // effect on the step.
        QCOMPARE(form->IdleTimeTrackBar->value(), 61);
    }

    void resizeSuggestion()
    {
        Open();
        ShowPage(form->TabSheet4);
        QTest::mouseClick(form->WMRes, Qt::LeftButton);
        // The suggested size has the shape 4:3: 944 * 3 / 4 = 708.
        QCOMPARE(form->WMHeight->text(), QStringLiteral("708"));
        QCOMPARE(form->WMWidth->text(), QStringLiteral("944"));
        QCOMPARE(form->WMPosition->currentText(), QStringLiteral("Bottom Right"));
        // Typing a width and moving on offers its 4:3 height, selected.
        TabInto(form->WMRes, form->WMWidth);
        QTest::keyClicks(form->WMWidth, "1062");
        QTest::keyClick(form->WMWidth, Qt::Key_Tab);
        QVERIFY(form->WMHeight->hasFocus());
        // The height follows from the width typed: 1062 * 3 / 4 = 796.5, rounded up to 797.
        QCOMPARE(form->WMHeight->text(), QStringLiteral("797"));
        QCOMPARE(form->WMHeight->selectedText(), QStringLiteral("797"));
        // The suggestion is selected, so one digit replaces all of it. A user who wants another
        // height can simply type it.
        QTest::keyClicks(form->WMHeight, "5");
        QCOMPARE(form->WMHeight->text(), QStringLiteral("5"));
        QTest::mouseClick(form->WMOrg, Qt::LeftButton);
        QCOMPARE(form->WMWidth->text(), QString());
        QVERIFY(!form->WMWidth->isEnabled() && !form->WMHeight->isEnabled());
        QCOMPARE(form->WMPosition->currentText(), QStringLiteral("Center"));
        QTest::mouseClick(form->WMFit, Qt::LeftButton);
        QCOMPARE(form->WMPosition->currentIndex(), -1);
        QVERIFY(!form->WMPosition->isEnabled());
        // Going back to Resize offers the first suggestion again. The 1062 and 5 typed earlier
        // were cleared when another mode was chosen.
        QTest::mouseClick(form->WMRes, Qt::LeftButton);
        ClickOk();
        QCOMPARE(GetText("StretchWallpaper"), QStringLiteral("Resize"));
        QCOMPARE(GetNumber("StretchWallpaperWidth"), 944);
        QCOMPARE(GetNumber("StretchWallpaperHeight"), 708);
        QCOMPARE(GetNumber("StretchWallpaperPosition"), 8);
    }

    // The focus that comes back with the page is no entry of the user's: the
    // height typed stays and is stored.
    void typedHeightSurvivesPageSwitch()
    {
        Open();
        ShowPage(form->TabSheet4);
        QTest::mouseClick(form->WMRes, Qt::LeftButton);
        TabInto(form->WMRes, form->WMWidth);
        QTest::keyClicks(form->WMWidth, "800");
        QTest::keyClick(form->WMWidth, Qt::Key_Tab);
        // 800 * 3 / 4 = 600, offered as the field is entered by Tab. The 500 typed next replaces
        // it.
        QCOMPARE(form->WMHeight->text(), QStringLiteral("600"));
        QTest::keyClicks(form->WMHeight, "500");
        // Hiding the page takes the focus away and showing it gives the focus back. If that
        // counted as entering the field, the suggestion of 600 would overwrite the 500.
        ShowPage(form->TabSheet2);
        ShowPage(form->TabSheet4);
        QCOMPARE(form->WMHeight->text(), QStringLiteral("500"));
        // A click into the field is the user's entry: the suggestion again.
        QTest::mouseClick(form->WMWidth, Qt::LeftButton);
        // The height is entered from another field this time, so 600 is offered again and 500 has
        // to be typed once more before the next switch of pages.
        QTest::mouseClick(form->WMHeight, Qt::LeftButton);
        QCOMPARE(form->WMHeight->text(), QStringLiteral("600"));
        QTest::keyClicks(form->WMHeight, "500");
        ShowPage(form->TabSheet1);
        ShowPage(form->TabSheet4);
        ClickOk();
        QCOMPARE(GetNumber("StretchWallpaperWidth"), 800);
        QCOMPARE(GetNumber("StretchWallpaperHeight"), 500);
    }

    void reloadRequestOnEveryVisit()
    {
        Open();
        QVERIFY(!GetText("ForceReload"));
        ShowPage(form->TabSheet4);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
        // Emptying the value plays the part of the changer. It lets the test tell a new request
        // from the one written on the first visit.
        PutText("ForceReload", QString()); // the changer took it over
        ShowPage(form->TabSheet1);
        QCOMPARE(GetText("ForceReload"), QString());
        ShowPage(form->TabSheet4);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
        // The request was written when the page was shown, not on OK, so Cancel leaves it in
        // place.
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(GetText("ForceReload"), QStringLiteral("Yes"));
    }

    // ---- QWP page ----

    void qwpCount()
    {
        // The extension is given in lower case here and has to be counted too. The one file also
        // switches both buttons of the page on.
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
        // Converted files get names in capitals, so a.qwp becomes A.BMP, and the sources are gone
        // afterwards.
        QCOMPARE(Names(pictures), (QStringList{"A.BMP", "B.BMP", "sea.jpg"}));
        // Nothing of the dialog was saved.
        QVERIFY(!GetNumber("Interval"));
    }

    void convertFailureReportsAndComesBack_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("after");
        // A file refused by its signature leaves no output. A.BMP and C.BMP show that the files
        // before and after it were still converted.
        QTest::newRow("bad signature")
            << "wrong_byte_order.QWP"
            << "B.QWP: Not a compressed file." << QStringList{"A.BMP", "B.QWP", "C.BMP", "sea.jpg"};
        // Here the damage is found after output has begun, so the incomplete B.BMP remains next to
        // its source. B.QWP is kept in both rows.
        QTest::newRow("damaged output")
            << "truncated_70pct.QWP"
            << "B.QWP: Damaged compressed file."
            << QStringList{"A.BMP", "B.BMP", "B.QWP", "C.BMP", "sea.jpg"};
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
        // The count is taken again after the run: of the three files just the failed one is left,
        // and it can still be deleted from here.
        QVERIFY(form->NoOfQWPs->text().startsWith("There are 1 QWP files left"));
        QVERIFY(form->Button6->isEnabled());
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    void deleteSkipsReadOnly()
    {
        PlaceQwp(pictures, "three_bytes.QWP", "A.QWP");
        PlaceQwp(pictures, "three_bytes.QWP", "B.QWP");
        PlaceQwp(pictures, "three_bytes.QWP", "C.QWP");
        // Just the middle file is made read-only, so the files on both sides of it show that
        // deleting goes on past it.
        QFile::setPermissions(pictures + "/B.QWP", QFile::ReadOwner);
        Open({"/QWPSUPPORT"});
        QTest::mouseClick(form->Button6, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        // A file that is passed over is no error: there is no message, and the dialog closes as it
        // does after a full success.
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
        // The folder is changed in the tree without pressing OK. Converting has to use the folder
        // on show and leave the stored one alone, so STORED.QWP must still be there at the end.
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
