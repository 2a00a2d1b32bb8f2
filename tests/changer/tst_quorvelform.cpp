// SPDX-License-Identifier: GPL-3.0-or-later
// The changer's window on the offscreen platform, used as a user would.

#include "changer/quormain.h"
#include "changertestsupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Records what the window asks of the tray. Only Add can be refused, through `accept`; Modify and
// Delete succeed whatever it says, so a test without a tray fails at the one step of adding the
// icon.
class FakeTray : public ITrayShell
{
public:
    bool accept = true;
    // Counts attempts, refused ones included, because Add raises it before returning `accept`.
    int adds = 0;
    QPoint cursor{300, 200};
    bool Add(const TrayIconRecord&) override
    {
        ++adds;
        return accept;
    }
    bool Modify(const TrayIconRecord&) override { return true; }
    bool Delete(const TrayIconRecord&) override { return true; }
    QPoint CursorPos() const override { return cursor; }
};

// Answers the next message box with `button` and keeps its caption and text.
struct BoxAnswerer
{
    QString caption;
    QString text;
    // Create this before the action that opens the box: a modal question does not return to the
    // test until it is answered, and the queued timer then runs in the question's own event loop.
    // The timers hold `this` with no guard, so the object must outlive its answer.
    explicit BoxAnswerer(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] { answer(button); });
    }
    // A question is modal; errors and notes are open beside the window.
    static QMessageBox* openBox()
    {
        if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return modal;
        // No modal box, so look for a visible one among the top-level windows. Hidden boxes are
        // passed over, as a closed one may still exist as a widget.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Looks again every 10 ms until a box is open, so it does not matter how long the window takes
    // to open it. `button` must be one that the box offers, since button() gives null for any
    // other.
    void answer(QMessageBox::StandardButton button)
    {
        QMessageBox* box = openBox();
        if (!box) {
            QTimer::singleShot(10, [this, button] { answer(button); });
            return;
        }
        // Read before the click, which closes the box. Both strings are set in one go with no
        // event loop between them, so a test that has seen the caption can rely on the text too.
        caption = box->windowTitle();
        text = box->text();
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    }
};

// Member order matters: the form refers to the platform, clock and tray, and being declared last
// it is destroyed first, while they still exist. The sandbox goes last of all.
struct FormRig
{
    Sandbox box;
    FakePlatform platform;
    FakeClock clock;
    FakeTray tray;
    std::unique_ptr<TQuorvelForm> form;

    // By default there is a tray and the program was started automatically, which gives the start
    // phase of five ticks. With `autostarted` false the buttons work at once.
    explicit FormRig(bool trayThere = true, bool autostarted = true)
    {
        // Has to be set before the form exists, because the icon is added during the start-up
        // below and a later change would miss that attempt.
        tray.accept = trayThere;
        platform.screen->size = QSize(64, 48);
        ChangerOptions options;
        options.programPath = QStringLiteral("/opt/q/quorvel");
        options.programFolder = QStringLiteral("/opt/q");
        options.autostarted = autostarted;
        form = std::make_unique<TQuorvelForm>(platform.services, clock, tray, options);
        form->show();
        form->FormCreate();
    }
    // Calls the timer's handler directly, so n ticks pass without waiting for real time.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            form->TimerTimer();
    }
    // Index i is Button(i+1). The tables in layout() and its tab order check rely on this order.
    QList<QPushButton*> buttons() const
    {
        return {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5};
    }
};

} // namespace

// Each test builds its own FormRig, so no window, tray or recorded call carries over from one to
// the next.
class TestQuorvelForm : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void buttonsDisabledUntilFifthTick();
    void trayMenu();
    void disableCheckMark();
    void hideAndOpen();
    void rightClickOpensMenuAtPointer();
    void noTrayKeepsWindowReachable();
    void hideWithoutTrayHidesForReal();
    void changeNowButton();
    void uninstallAsksFirst();
    void exitButtonCloses();
    void helpOfButton();
    void labelsShowWholeText_data();
    void labelsShowWholeText();
    void centredOnFinalSize();
    void helpWithoutBrowserSaysWhatToOpen();
    void handStartIsReadyAtOnce();
    void errorBoxesDoNotWait();
};

void TestQuorvelForm::layout()
{
    FormRig rig;
    TQuorvelForm& f = *rig.form;
    // The design's measures, scaled alike for the font in use.
    const double k = f.LayoutScale();
    QVERIFY(k >= 1.0);
    const auto px = [k](int x, int y, int w, int h) {
        return QRect(qRound(x * k), qRound(y * k), qRound(w * k), qRound(h * k));
    };
    QCOMPARE(f.windowTitle(), QStringLiteral("Quorvel"));
    // The two heights are rounded separately and then subtracted. At k = 1.1 that is 380 - 114 =
    // 266, whereas scaling the difference of 241 would give 265.
    QCOMPARE(f.size(), QSize(qRound(439 * k), qRound(345 * k) - qRound(104 * k)));
    QVERIFY(!f.Panel4->isVisible());
    QCOMPARE(f.Image->geometry(), px(26, 26, 147, 105));
    QCOMPARE(f.Image->parentWidget(), f.Panel5);
    QCOMPARE(f.Panel5->geometry(), px(2, 4, 199, 181));
    QVERIFY(!f.Image1->pixmap().isNull());
    QCOMPARE(f.Label2->text(), QStringLiteral("Version 3.2"));
    QCOMPARE(f.Label8->text(), QStringLiteral("Quorvel Wallpaper Manipulator"));
    const QStringList captions = {"&Exit", "&Change now!", "&Hide", "&Settings...", "&More..."};
    // Parallel to `captions` and `help`, in the order of buttons() and not of the screen. From
    // left to right at k = 1 the row is Button2 at 4, Button4 at 80, Button5 at 156, Button3 at
    // 232 and Button1 at 308: 76 apart and 75 wide, so one pixel lies between neighbours.
    const QList<int> lefts = {308, 4, 232, 80, 156};
    const QList<int> help = {1005, 1001, 1004, 1002, 1003};
    for (int i = 0; i < 5; ++i) {
        QPushButton* b = rig.buttons()[i];
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->geometry(), px(lefts[i], 4, 75, 25));
        QCOMPARE(b->property("helpContext").toInt(), help[i]);
    }
    // Tab order Button1..Button5.
    for (int i = 0; i < 4; ++i) {
        // The focus chain also holds widgets that Tab passes over, so walk on to the next one that
        // accepts Tab focus.
        QWidget* next = rig.buttons()[i]->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, rig.buttons()[i + 1]);
    }
    QCOMPARE(f.Display->height(), qRound(19 * k));
    // QRect::bottom() is top + height - 1, so a bar flush with the window's lower edge ends at
    // height() - 1.
    QCOMPARE(f.Display->geometry().bottom(), f.height() - 1);
    // The status line's one panel spans the bar.
    QVERIFY(f.DisplayPanel->width() >= f.width() - qRound(8 * k));
    // Construction and FormCreate() together try to add the icon exactly once.
    QCOMPARE(rig.tray.adds, 1);
    QVERIFY(f.TaskIcon.Active());
    QCOMPARE(f.TaskIcon.ToolTip(), QStringLiteral("Quorvel Wallpaper Manipulator"));
}

void TestQuorvelForm::buttonsDisabledUntilFifthTick()
{
    FormRig rig;
    QCOMPARE(rig.form->DisplayPanel->text(), QStringLiteral("Initializing..."));
    // Ticks one to four leave the window visible with its buttons off; the fifth turns them on and
    // hides it in the same step.
    for (int tick = 1; tick <= 4; ++tick) {
        rig.ticks(1);
        for (QPushButton* b : rig.buttons())
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY(rig.form->isVisible());
    }
    rig.ticks(1);
    for (QPushButton* b : rig.buttons())
        QVERIFY(b->isEnabled());
    QVERIFY(!rig.form->isVisible()); // in the tray
    // Hiding must not stop the timer, which drives the countdown while the window is away.
    QVERIFY(rig.form->Timer.isActive());
}

void TestQuorvelForm::trayMenu()
{
    FormRig rig;
    QStringList items;
    // Separators become "-" so that a single comparison covers the order, the grouping and the
    // mnemonics of the whole menu.
    for (QAction* a : rig.form->TaskMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, (QStringList{"&Open Quorvel", "&Change Now!", "&Settings",
                                 "&Frequently Asked Questions", "S&tart screen saver",
                                 "Ope&n wallpapers folder", "-", "&Wallpaper of the Week",
                                 "Wallpaper &Archive", "-", "&Disable Quorvel",
                                 "Disable Quorvel and &Exit", "&Uninstall", "-", "E&xit"}));
    QCOMPARE(rig.form->TaskMenu->defaultAction(), rig.form->OpenQuorvel1);
    QVERIFY(rig.form->DisableQuorvel->isCheckable());
    QVERIFY(!rig.form->DisableQuorvel->isChecked());

    rig.form->Startscreensaver1->trigger();
    // The platform records the launch, so the test can check its arguments.
    QCOMPARE(rig.platform.processes->calls.size(), 1);
    QCOMPARE(rig.platform.processes->calls[0].args, QStringList{"/S"});
    rig.form->FrequentlyAskedQuestions1->trigger();
    QCOMPARE(rig.platform.desktop->helpContexts, QList<int>{9999});
}

void TestQuorvelForm::disableCheckMark()
{
    FormRig rig;
    // Past the start phase first: until the fifth tick the buttons are off anyway, and the checks
    // below would prove nothing.
    rig.ticks(5);
    rig.form->DisableQuorvel->trigger();
    QVERIFY(rig.form->DisableQuorvel->isChecked());
    QVERIFY(!rig.form->Button2->isEnabled());
    QVERIFY(!rig.form->Button4->isEnabled());
    QVERIFY(rig.form->Button1->isEnabled());
    QVERIFY(!rig.form->ChangeNow1->isEnabled());
    QVERIFY(!rig.form->Options1->isEnabled());
    QVERIFY(!rig.form->Startscreensaver1->isEnabled());
    // The menu item switches the buttons at once, but the status line is checked only after the
    // next tick has written it.
    rig.ticks(1);
    QCOMPARE(rig.form->DisplayPanel->text(), QStringLiteral("Disabled..."));
    rig.form->DisableQuorvel->trigger();
    QVERIFY(!rig.form->DisableQuorvel->isChecked());
    QVERIFY(rig.form->Button2->isEnabled());
    QVERIFY(rig.form->Startscreensaver1->isEnabled());
}

void TestQuorvelForm::hideAndOpen()
{
    FormRig rig;
    // Gives the preview a picture to show. Without it the checks for a loaded pixmap could not
    // tell an open window from a hidden one.
    rig.box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::green);
    rig.ticks(5);
    rig.tray.notify(0, TrayMouse::LeftButtonUp);
    QVERIFY(rig.form->isVisible());
    QVERIFY(!rig.form->Image->pixmap().isNull());
    QTest::mouseClick(rig.form->Button3, Qt::LeftButton);
    QVERIFY(!rig.form->isVisible());
    // Hiding drops the preview's pixmap and opening loads it again, by the tray click above as
    // well as by the menu item below.
    QVERIFY(rig.form->Image->pixmap().isNull());
    rig.form->OpenQuorvel1->trigger();
    QVERIFY(rig.form->isVisible());
    QVERIFY(!rig.form->Image->pixmap().isNull());
}

void TestQuorvelForm::rightClickOpensMenuAtPointer()
{
    FormRig rig;
    rig.ticks(5);
    // Differs from the default of 300, 200 and is set just before the click, so the menu's
    // position shows that the pointer is asked for at that moment.
    rig.tray.cursor = QPoint(120, 90);
    rig.tray.notify(0, TrayMouse::RightButtonUp);
    QTRY_VERIFY(rig.form->TaskMenu->isVisible());
    QCOMPARE(rig.form->TaskMenu->pos(), QPoint(120, 90));
    // Close the popup before the rig and its form are destroyed.
    rig.form->TaskMenu->hide();
}

void TestQuorvelForm::noTrayKeepsWindowReachable()
{
    FormRig rig(false);
    QVERIFY(!rig.form->TaskIcon.Active());
    rig.ticks(5);
    // Qt counts a minimized window as visible, so both checks together tell minimizing from
    // hiding.
    QVERIFY(rig.form->isVisible());
    QVERIFY(rig.form->isMinimized());
    // A tray that appears later gets the icon.
    rig.tray.accept = true;
    // The first attempt was refused in the constructor; this call makes the form try again.
    rig.form->TrayAppeared();
    QVERIFY(rig.form->TaskIcon.Active());
}

void TestQuorvelForm::hideWithoutTrayHidesForReal()
{
    FormRig rig(false);
    rig.ticks(5);
    rig.form->TaskIconClick();
    QVERIFY(rig.form->isVisible());

    // The first "Hide": the way back is said, and the window goes once it
    // could be read; the countdown does not overwrite the hint meanwhile.
    QTest::mouseClick(rig.form->Button3, Qt::LeftButton);
    QCOMPARE(rig.form->DisplayPanel->text(), TQuorvelForm::HiddenHintText());
    QVERIFY(rig.form->DisplayPanel->text().contains("quortool show"));
    // This tick would normally write the countdown, so it shows that the hint is held. Once the
    // window has gone, the line reads "Idle... " again.
    rig.ticks(1);
    QCOMPARE(rig.form->DisplayPanel->text(), TQuorvelForm::HiddenHintText());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form->isVisible(), 10000);
    QVERIFY(!rig.form->isMinimized());
    QVERIFY(rig.form->DisplayPanel->text().startsWith("Idle... "));

    // Back ("quortool show" is the tray click), then "Hide" again: at once,
    // without the hint.
    rig.form->TaskIconClick();
    QVERIFY(rig.form->isVisible());
    QTest::mouseClick(rig.form->Button3, Qt::LeftButton);
    QVERIFY(!rig.form->isVisible());
    QVERIFY(rig.form->DisplayPanel->text() != TQuorvelForm::HiddenHintText());

    // The start phase and the changes still only minimize without a tray.
    rig.form->TaskIconClick();
    // Unlike Button3, HideToTray() leaves the window visible when there is no icon to bring it
    // back.
    rig.form->HideToTray();
    QVERIFY(rig.form->isVisible());
}

void TestQuorvelForm::changeNowButton()
{
    FormRig rig;
    rig.box.addJpeg(QStringLiteral("a.jpg"));
    rig.ticks(5);
    // The fifth tick hid the window, so it is opened again before its button is clicked and its
    // preview checked.
    rig.form->TaskIconClick();
    QTest::mouseClick(rig.form->Button2, Qt::LeftButton);
    QCOMPARE(rig.box.shownList(), QStringList{"a.jpg"});
    QCOMPARE(rig.form->DisplayPanel->text(),
             QStringLiteral("Here's your next wallpaper. Have a nice day!"));
    QVERIFY(!rig.form->Image->pixmap().isNull());
    QVERIFY(rig.form->Button2->isEnabled());
}

void TestQuorvelForm::uninstallAsksFirst()
{
    FormRig rig;
    rig.box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    // trigger() returns only after the question is answered, so caption and text can be compared
    // straight after it.
    BoxAnswerer answer(QMessageBox::No);
    rig.form->Uninstall1->trigger();
    QCOMPARE(answer.caption, QStringLiteral("Uninstall"));
    QCOMPARE(answer.text, QStringLiteral("Are you sure you want to uninstall Quorvel?"));
    // "No" must leave everything as it was: the bitmap stays and the program is not disabled.
    QVERIFY(QFile::exists(rig.box.file(QStringLiteral("QUORVEL.BMP"))));
    QVERIFY(!rig.form->DisableQuorvel->isChecked());

    BoxAnswerer yes(QMessageBox::Yes);
    QSignalSpy closed(rig.form.get(), &TQuorvelForm::closed);
    // The second box (the farewell) is answered once the first is gone.
    QTimer::singleShot(0, [] {
        QTimer::singleShot(50, [] {
            // Static, because the object must live on after this lambda for its timers. The delete
            // does nothing on the first run, when the pointer is null.
            static BoxAnswerer* farewell = nullptr;
            delete farewell;
            farewell = new BoxAnswerer(QMessageBox::Ok);
        });
    });
    rig.form->Uninstall1->trigger();
    QVERIFY(!QFile::exists(rig.box.file(QStringLiteral("QUORVEL.BMP"))));
    QVERIFY(rig.form->DisableQuorvel->isChecked());
    // The farewell does not hold the window: it closes once the note is read.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
}

void TestQuorvelForm::exitButtonCloses()
{
    FormRig rig;
    rig.ticks(5);
    rig.form->TaskIconClick();
    QSignalSpy closed(rig.form.get(), &TQuorvelForm::closed);
    // The click closes the window within the call, so the signal is counted without waiting, and
    // the icon is gone by then too.
    QTest::mouseClick(rig.form->Button1, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.form->TaskIcon.Active());
}

void TestQuorvelForm::helpOfButton()
{
    FormRig rig;
    rig.ticks(5);
    rig.form->TaskIconClick();
    rig.form->Button4->setFocus();
    QTest::keyClick(rig.form->Button4, Qt::Key_F1);
    // 1002 is the `helpContext` that layout() checks for Button4, so F1 asks for the topic of the
    // focused button.
    QCOMPARE(rig.platform.desktop->helpContexts, QList<int>{1002});
}

namespace {

// The room a label's text needs in its own font.
QSize NeededFor(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    // Wrapped text is laid out in the label's own width: too many lines make the result taller
    // than the room, a single overlong word makes it wider. Other text is measured as one line.
    if (label->wordWrap())
        return metrics
            .boundingRect(QRect(QPoint(0, 0), room.size()), Qt::TextWordWrap | Qt::AlignHCenter,
                          label->text())
            .size();
    return QSize(metrics.horizontalAdvance(label->text()), metrics.height());
}

// The message for a failed check, built from the same measure that ShowsWhole() judges by.
QString Describe(const QLabel* label)
{
    return QStringLiteral("\"%1\" needs %2x%3 in %4x%5")
        .arg(label->text())
        .arg(NeededFor(label).width())
        .arg(NeededFor(label).height())
        .arg(label->contentsRect().width())
        .arg(label->contentsRect().height());
}

// Whole within its label, and the label whole within what holds it.
bool ShowsWhole(const QLabel* label)
{
    const QSize needed = NeededFor(label);
    const QSize room = label->contentsRect().size();
    if (needed.width() > room.width() || needed.height() > room.height())
        return false;
    // geometry() is in the parent's coordinates, so each step compares a widget with the rect of
    // its direct parent. The climb ends at the window, which has no parent.
    for (const QWidget* w = label; w->parentWidget(); w = w->parentWidget()) {
        if (!w->parentWidget()->rect().contains(w->geometry()))
            return false;
    }
    return true;
}

} // namespace

void TestQuorvelForm::labelsShowWholeText_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("desktop font") << 1.0;
    QTest::newRow("1.5 times larger") << 1.5;
}

void TestQuorvelForm::labelsShowWholeText()
{
    QFETCH(double, factor);
    const QFont original = QApplication::font();
    QFont larger = original;
    // pointSizeF() is -1 for a font whose size was set in pixels; such a font is scaled by its
    // pixel size.
    if (larger.pointSizeF() > 0)
        larger.setPointSizeF(larger.pointSizeF() * factor);
    else
        larger.setPixelSize(qRound(larger.pixelSize() * factor));
    // Must come before the rig, so that the form is built and scaled with the larger font.
    QApplication::setFont(larger);
    // A failed QVERIFY returns from the function at once, so a destructor puts the font back for
    // the tests that follow. Declared before the rig, it runs after the form is gone.
    struct Restore
    {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};

    FormRig rig;
    TQuorvelForm& f = *rig.form;
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    int measured = 0;
    for (const QLabel* label : f.findChildren<QLabel*>()) {
        // The status panel is left out here because its text changes; it is measured below with
        // each text it may show. isVisibleTo() drops labels in hidden panels.
        if (label->text().isEmpty() || !label->isVisibleTo(&f) || label == f.DisplayPanel)
            continue;
        ++measured;
        QVERIFY2(ShowsWhole(label), qPrintable(Describe(label)));
    }
    // Keeps the loop from passing just because it skipped nearly every label.
    QVERIFY(measured >= 8);
    for (const QString& text : TQuorvelForm::FixedStatusTexts()) {
        f.ShowStatus(text);
        // Lets pending layout work finish, so the panel is measured at the size it has with the
        // new text.
        QCoreApplication::processEvents();
        QVERIFY2(ShowsWhole(f.DisplayPanel), qPrintable(Describe(f.DisplayPanel)));
    }
    // The status line as the countdown writes it.
    f.ShowStatus(TChanger::IdleText(59 * 60 + 59));
    QCoreApplication::processEvents();
    QVERIFY2(ShowsWhole(f.DisplayPanel), qPrintable(Describe(f.DisplayPanel)));
    for (const QPushButton* b : rig.buttons()) {
        // With this flag the "&" of a mnemonic adds no width. The comparison is strict, so at
        // least one pixel is left over each way.
        const QSize needed = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text());
        QVERIFY2(needed.width() < b->width() && needed.height() < b->height(),
                 qPrintable(b->text()));
    }
}

void TestQuorvelForm::centredOnFinalSize()
{
    FormRig rig;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect window = rig.form->frameGeometry();
    // One pixel of slack, because whole-number centres cannot always meet: an odd height in an
    // even area leaves one pixel too many on one side.
    QVERIFY2(qAbs(window.center().y() - area.center().y()) <= 1,
             qPrintable(QStringLiteral("window %1,%2 %3x%4 in %5x%6")
                            .arg(window.x())
                            .arg(window.y())
                            .arg(window.width())
                            .arg(window.height())
                            .arg(area.width())
                            .arg(area.height()) +
                        QStringLiteral(" client %1,%2 %3x%4")
                            .arg(rig.form->geometry().x())
                            .arg(rig.form->geometry().y())
                            .arg(rig.form->width())
                            .arg(rig.form->height())));
    QVERIFY(qAbs(window.center().x() - area.center().x()) <= 1);
}

void TestQuorvelForm::helpWithoutBrowserSaysWhatToOpen()
{
    FormRig rig;
    rig.ticks(5);
    rig.form->TaskIconClick();
    // The request is still recorded, as the check on `helpContexts` shows, but opening fails and
    // the form has to report the address.
    rig.platform.desktop->canOpen = false;
    BoxAnswerer answer(QMessageBox::Ok);
    rig.form->Button4->setFocus();
    QTest::keyClick(rig.form->Button4, Qt::Key_F1);
    QCOMPARE(rig.platform.desktop->helpContexts, QList<int>{1002});
    // This error box is not waited for by the key press, so the wait here runs the event loop in
    // which the answerer finds it.
    QTRY_COMPARE_WITH_TIMEOUT(answer.caption, QStringLiteral("Error"), 20000);
    const QString url = rig.platform.desktop->helpUrl(1002).toString();
    QVERIFY2(answer.text.contains(url), qPrintable(answer.text));
}

void TestQuorvelForm::handStartIsReadyAtOnce()
{
    FormRig rig(true, false);
    // In time although the form already runs: the folder is first needed at the fifth tick.
    rig.box.addJpeg(QStringLiteral("a.jpg"));
    for (QPushButton* b : rig.buttons())
        QVERIFY2(b->isEnabled(), qPrintable(b->text()));
    QCOMPARE(rig.form->DisplayPanel->text(), TChanger::IdleText(5));
    rig.ticks(1);
    QCOMPARE(rig.form->DisplayPanel->text(), TChanger::IdleText(4));
    // One tick took the countdown from 5 to 4, three more take it to 1, and still nothing has been
    // changed or hidden.
    rig.ticks(3);
    QVERIFY(rig.form->isVisible());
    QVERIFY(rig.box.shownList().isEmpty());
    rig.ticks(1); // the fifth: the first change, and into the tray
    QCOMPARE(rig.box.shownList(), QStringList{"a.jpg"});
    QVERIFY(!rig.form->isVisible());
}

// An error box never holds the changer: the change returns at once, the same
// box is not opened again while it is open, and a run that ends after its
// change ends when the box is closed.
void TestQuorvelForm::errorBoxesDoNotWait()
{
    FormRig rig(true, false);
    // A single tick stays short of the fifth, which would make a change of its own and open a box
    // before the test does.
    rig.ticks(1);
    Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    // The setting is written behind the running changer's back, so it has to be read in again.
    rig.form->Changer().LoadSettings();
    QSignalSpy closed(rig.form.get(), &TQuorvelForm::closed);
    // Counts visible boxes only, so a closed one that still exists does not spoil the number.
    const auto openBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    rig.form->Changer().ChangeWallpaper(); // the folder holds no picture
    QList<QMessageBox*> boxes = openBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Error"));
    QVERIFY(boxes[0]->text().startsWith(QStringLiteral("No .JPG files found!")));
    QVERIFY(!boxes[0]->isModal());
    // ExitOnChange is set, yet the window stays: closing now would take the message away before it
    // was read.
    QCOMPARE(closed.count(), 0);

    // The same failure again. The box from the first call is still the only one, so boxes[0]
    // remains the one to click.
    rig.form->Changer().ChangeWallpaper();
    QCOMPARE(openBoxes().size(), 1);
    QCOMPARE(closed.count(), 0);
    QTest::mouseClick(boxes[0]->button(QMessageBox::Ok), Qt::LeftButton);
    // Closing the box releases the exit that was held back, and it happens once although two
    // changes had asked for it.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
}

QTEST_MAIN(TestQuorvelForm)
#include "tst_quorvelform.moc"
