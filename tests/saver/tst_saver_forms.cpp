// SPDX-License-Identifier: GPL-3.0-or-later
// The slideshow window and the password dialog on Qt's offscreen platform.
#include "common/clock.h"
#include "common/files.h"
#include "common/password.h"
#include "platform/fake/fakeplatform.h"
#include "saver/access.h"
#include "saver/keyposition.h"
#include "saver/passform.h"
#include "saver/saverform.h"
#include "saverfixture.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

using namespace quorvel;
using namespace saverfixture;

namespace {

// Records the texts the information line was painted with.
class PaintRecorder : public QObject
{
public:
    QStringList painted;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the label handles the event, so this is the text about to be
        // drawn. The cast is valid because the recorder is installed on a label only.
        if (event->type() == QEvent::Paint)
            painted << static_cast<QLabel*>(watched)->text();
        // False lets the event go on to the label, which still paints itself.
        return false;
    }
};

bool IsBlack(QRgb pixel)
{
    // The margin of 16 a channel allows for small colour differences. Pure red and pure blue, the
    // two test pictures, are far outside it.
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

} // namespace

// Runs the slideshow window, the side window and the password dialog inside the test process, with
// fakes for the platform services and the clock. A test writes its settings first and then builds
// the form, because the constructor already reads them and picks a picture. Where seconds matter,
// the tests stop the form's or dialog's Timer and call TimerTimer themselves. MakeForm and Context
// supply the usual set-up, and error messages end up in m_errors.
class TestSaverForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("QUORVEL_CONFIG_DIR", m_config.path().toLocal8Bit());
        QVERIFY(WriteJpeg(m_pictures.filePath("red.jpg"), {160, 120}, Qt::red));
        // The capital suffix is deliberate: switchShowsNoticeFirst expects both pictures in one
        // cycle, so the search must not depend on the suffix's case.
        QVERIFY(WriteJpeg(m_pictures.filePath("Blue.JPG"), {160, 120}, Qt::blue));
    }

    void init()
    {
        // Messages and shown names would otherwise add up from test to test and spoil the counts.
        m_errors.clear();
        QFile::remove(m_pictures.filePath("QUORVEL.QSJ"));
    }

    void fullScreenWithInfoLine()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path() + "/"}});
        FakePlatform fake;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        {
            // The inner block ends the form's life before the last two checks, which look at what
            // its destructor leaves behind.
            auto form = MakeForm(fake);
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
            QCOMPARE(form->PictureFolder, m_pictures.path()); // trailing '/' dropped
            QCOMPARE(ReadNameList(m_pictures.filePath("QUORVEL.QSJ")).size(), 1);
            form->showFullScreen();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));

            QCOMPARE(form->geometry(), screen);
            QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
            // The picture gets all but the lowest 13 rows. On a screen 600 high it covers rows 0
            // to 586, and the information line starts at row 587.
            QCOMPARE(form->Image->geometry(), QRect(0, 0, screen.width(), screen.height() - 13));
            QCOMPARE(form->Info->geometry(), QRect(0, screen.height() - 13, screen.width(), 13));
            QCOMPARE(form->Info->text(), QString("Quorvel Screen Saver v3.2"));
            QVERIFY(form->Info->alignment() & Qt::AlignRight);
            QVERIFY(form->Info->font().bold());
            QCOMPARE(form->Info->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(form->Info->palette().color(QPalette::Window), QColor(Qt::black));

            // The picture fills the area (stretched by default).
            const QImage shown = form->grab().toImage();
            QVERIFY(!IsBlack(shown.pixel(2, 2)));
            // The picture's last row is height - 14, directly above the information line, so this
            // pixel and the one at (2, 2) show that it reaches both corners.
            QVERIFY(!IsBlack(shown.pixel(screen.width() - 3, screen.height() - 14)));
            QVERIFY(IsBlack(shown.pixel(2, screen.height() - 2))); // the info line's left end

            // First activation. Unprotected, the desktop's own saver and
            // locker are not held off.
            QTRY_VERIFY(!form->FirstActivate);
            // This count means something only after the first activation, which is when a
            // protected saver asks for the inhibition.
            QCOMPARE(fake.inhibitor->inhibits, 0);
        }
        // Nothing was inhibited, so nothing may be released either.
        QCOMPARE(fake.inhibitor->releases, 0);
        // The blank cursor was pushed on the application's override stack. A form that did not
        // take it off would leave the whole process without a visible pointer.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Only a protected saver keeps the desktop's own saver away, from its
    // first activation to its end.
    void inhibitsOnlyWhileProtected()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 1},
                       {"AccessTimes", 3}});
        FakePlatform fake;
        {
            // The block destroys the form while the fake lives on, so the release made at the
            // form's end can be counted.
            auto form = MakeForm(fake);
            form->showFullScreen();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_COMPARE(fake.inhibitor->inhibits, 1);
            QCOMPARE(fake.inhibitor->releases, 0);
        }
        QCOMPARE(fake.inhibitor->releases, 1);
    }

    void stretchSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("cornerBlack");
        // The pictures are 160 x 120, smaller than the area, so at their own size they leave a
        // black border.
        QTest::newRow("Original: own size, centred") << "Original" << true;
        // The setting is compared with its case: "original" is not "Original" and falls back to
        // stretching.
        QTest::newRow("original in other case: stretched") << "original" << false;
        QTest::newRow("FitToScreen") << "FitToScreen" << false;
    }

    void stretchSetting()
    {
        QFETCH(QString, value);
        QFETCH(bool, cornerBlack);
        WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"StretchScreenSaver", value}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QImage shown = form->Image->grab().toImage();
        QCOMPARE(IsBlack(shown.pixel(3, 3)), cornerBlack);
        // The centre is covered in both modes. Without this check a window that shows no picture
        // at all would pass as "own size".
        QVERIFY(!IsBlack(shown.pixel(shown.width() / 2, shown.height() / 2)));
    }

    void switchShowsNoticeFirst()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"ScreenSaverInterval", 1}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // From here only the direct call below makes a tick, so exactly one switch happens.
        form->Timer->stop();
        PaintRecorder recorder;
        // The notice is replaced again before TimerTimer returns, so reading the label afterwards
        // would miss it. The paint events prove that it was really drawn.
        form->Info->installEventFilter(&recorder);
        const QString before = ReadNameList(m_pictures.filePath("QUORVEL.QSJ")).join(',');

        form->TimerTimer(); // 1 -> 0: a switch
        QVERIFY(recorder.painted.contains("SWITCHING PICTURE, PLEASE WAIT..."));
        const QStringList shown = ReadNameList(m_pictures.filePath("QUORVEL.QSJ"));
        // One name came from the constructor and one from this switch. The second is the other
        // picture, because a cycle does not repeat a name until all have been shown.
        QCOMPARE(shown.size(), 2); // both pictures of the cycle
        QVERIFY(shown.join(',').startsWith(before));
        // The counter went from 1 to 0, which caused the switch, and was then loaded again from
        // the interval of 1.
        QCOMPARE(form->Ticker.SecondsLeft, 1);
        QCOMPARE(form->Info->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(form->Info->palette().color(QPalette::Window), QColor(Qt::black));
        // The test stopped the timer itself, so an active timer shows that the switch starts it
        // again.
        QVERIFY(form->Timer->isActive()); // started again
        QVERIFY(m_errors.isEmpty());
    }

    void emptyFolderBeepsAndTellsAtEveryChoice()
    {
        QTemporaryDir empty;
        WriteSettings({{"WallpaperFolder", empty.path()}, {"ScreenSaverInterval", 1}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        // The constructor makes the first choice of a picture, so the beep and the message are
        // there before the window is shown.
        QCOMPARE(fake.beeper->beeps, 1);
        QCOMPARE(m_errors,
                 QStringList{"No .JPG files found! Please, check folder " + empty.path() + "!"});
        QVERIFY(form->Image->picture().isNull());
        form->Timer->stop();
        // With an interval of 1 this single tick is a switch, and the second choice complains
        // again.
        form->TimerTimer();
        QCOMPARE(fake.beeper->beeps, 2);
        QCOMPARE(m_errors.size(), 2);
        // A failed choice must not leave an empty list file in the folder.
        QVERIFY(!QFile::exists(empty.filePath("QUORVEL.QSJ")));
    }

    void mouseMovement_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<bool>("ends");
        QTest::newRow("5 right") << 5 << 0 << 0 << false;
        // The limit holds for each axis on its own. This move is about 7 pixels long in a straight
        // line, yet neither axis exceeds 5.
        QTest::newRow("5 up, 5 left") << -5 << -5 << 0 << false;
        QTest::newRow("6 right") << 6 << 0 << 0 << true;
        QTest::newRow("6 up") << 0 << -6 << 0 << true;
        // With an access key set the mouse does not end the saver, however far it moves.
        QTest::newRow("far, with an access key") << 200 << 150 << int('Q') << false;
    }

    void mouseMovement()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, accessKey);
        QFETCH(bool, ends);
        WriteSettings(
            {{"WallpaperFolder", m_pictures.path()}, {"AccessKey", accessKey}, {"AccessShift", 1}});
        // The pointer has to be in place before the form exists, because the form takes its start
        // position from it.
        QCursor::setPos(300, 200);
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(QPoint(form->StartX, form->StartY), QPoint(300, 200));
        // The movement is meant in screen coordinates, but mouseMove expects those of the widget.
        const QPoint target = form->Image->mapFromGlobal(QPoint(300 + dx, 200 + dy));
        QTest::mouseMove(form->Image, target);
        QTRY_COMPARE(form->isVisible(), !ends);
    }

    void keysEndOrCount_data()
    {
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("beeps");
        // Without an access key even a modifier pressed alone counts as a key and ends the saver.
        QTest::newRow("no access key: Shift alone ends")
            << 0 << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << true << 0;
        QTest::newRow("access key with Ctrl")
            << int('Q') << int(Qt::Key_Q) << int(Qt::ControlModifier) << true << 0;
        // The right letter without its modifier is counted like any wrong letter: the saver stays
        // and beeps once.
        QTest::newRow("access letter without Ctrl is wrong")
            << int('Q') << int(Qt::Key_Q) << 0 << false << 1;
        QTest::newRow("Escape is ignored") << int('Q') << int(Qt::Key_Escape) << 0 << false << 0;
        QTest::newRow("digit is ignored") << int('Q') << int(Qt::Key_7) << 0 << false << 0;
    }

    void keysEndOrCount()
    {
        QFETCH(int, accessKey);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, ends);
        QFETCH(int, beeps);
        // AccessShift 2 asks for Ctrl. AccessTimes 3 leaves room for the one wrong letter in the
        // rows, so no prompt opens and blocks the key click.
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", accessKey},
                       {"AccessShift", 2},
                       {"AccessTimes", 3}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::keyClick(form.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form->isVisible(), !ends);
        QCOMPARE(fake.beeper->beeps, beeps);
    }

    void dialogWaitsAndBeeps_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
    }

    void dialogWaitsAndBeeps()
    {
        QFETCH(int, attempt);
        // The expected wait comes from the program's own rule for the attempt, so the test follows
        // that rule instead of repeating its numbers.
        const int wait = PasswordWaitSeconds(attempt);
        FakeBeeper beeper;
        QWidget host;
        host.resize(800, 600);
        TPassForm dialog(&host, wait, beeper);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        dialog.show();
        dialog.Timer->stop(); // the test drives the seconds
        // A child drawn inside the host, centred, with its own title strip:
        // nothing a window manager offers can reach it.
        QVERIFY(!dialog.isWindow());
        QCOMPARE(dialog.Caption->text(), QString("Password"));
        QVERIFY(dialog.Caption->geometry().bottom() < dialog.Client->geometry().top());
        QVERIFY(dialog.Client->width() >= 282 && dialog.Client->height() >= 64);
        // The dialog's position is relative to its parent, so its centre is compared with the
        // middle of the host's own rectangle.
        QCOMPARE(dialog.geometry().center(), host.rect().center());

        if (wait > 0) {
            // The first second is already counted when the dialog appears: one beep was made and
            // the label names wait - 1. With a wait of 5 it reads 4.
            QCOMPARE(beeper.beeps, 1);
            QVERIFY(dialog.Label2->isVisible());
            QCOMPARE(dialog.Label2->text(),
                     QStringLiteral("Wrong password, please wait %1 sec...").arg(wait - 1));
            QVERIFY(!dialog.Pass->isVisible());
            QVERIFY(!dialog.Button1->isVisible());
            // Nothing gets the dialog closed while it waits.
            QTest::keyClick(&dialog, Qt::Key_Return);
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(dialog.isVisible());
            // One second has passed already, so wait - 1 ticks remain. A wait of 5 takes four
            // ticks, and together with the first beep that makes five beeps.
            for (int second = 2; second <= wait; ++second)
                dialog.TimerTimer();
        }
        QCOMPARE(beeper.beeps, wait);
        QVERIFY(!dialog.Label2->isVisible());
        QVERIFY(dialog.Label1->isVisible());
        QVERIFY(dialog.Pass->isVisible());
        QVERIFY(dialog.Button1->isVisible());
        // The field must have the focus once it appears, since keys would otherwise not reach it
        // without a mouse click.
        QCOMPARE(dialog.focusWidget(), dialog.Pass);
        dialog.TimerTimer(); // later ticks are silent
        QCOMPARE(beeper.beeps, wait);

        QTest::keyClicks(dialog.Pass, "abc");
        QCOMPARE(dialog.Pass->displayText(), QString("***"));
        // Escape must neither close the dialog nor finish it; Return is the way to hand in the
        // password.
        QTest::keyClick(dialog.Pass, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isFinished());
        QTest::keyClick(dialog.Pass, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.isFinished() && dialog.wasAccepted());
        // The text stays readable after the dialog has closed, which is when a caller can compare
        // it.
        QCOMPARE(dialog.Pass->text(), QString("abc"));
    }

    void labelsShowTheirWholeText_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("designed size") << 1.0;
        QTest::newRow("1.5 times") << 1.5;
    }

    // Each text is whole in its label, in the font of the platform at the
    // designed size and at one and a half times that.
    void labelsShowTheirWholeText()
    {
        QFETCH(qreal, scale);
        FakeBeeper beeper;
        QWidget host;
        host.resize(1000, 700);
        // A wait of 1000 makes the label show 999, so the text is measured with three digits.
        TPassForm dialog(&host, 1000, beeper);
        QFont font = dialog.font();
        // The designed size is 11 pixels. For the factor 1.5, 16.5 is rounded away from zero to
        // 17.
        font.setPixelSize(int(std::lround(11 * scale)));
        dialog.setFont(font);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        dialog.show();
        dialog.Timer->stop();
        // Compares the room a text needs in its label's own font with the label's contents, and
        // checks that the label lies inside the client area. The failure text carries all the
        // sizes, because fonts differ between machines.
        const auto whole = [&dialog](QLabel* label) {
            const QFontMetrics metrics(label->font());
            const QRect room = label->contentsRect();
            const QString why = QStringLiteral("%1 \"%2\": %3 x %4 in %5 x %6")
                                    .arg(label->objectName(), label->text())
                                    .arg(metrics.horizontalAdvance(label->text()))
                                    .arg(metrics.height())
                                    .arg(room.width())
                                    .arg(room.height());
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= room.width(), qPrintable(why));
            QVERIFY2(metrics.height() <= room.height(), qPrintable(why));
            QVERIFY2(dialog.Client->rect().contains(label->geometry()), qPrintable(why));
        };
        QVERIFY(dialog.Label2->isVisible());
        whole(dialog.Label2);
        // The wait of 1000 began with its first second counted, so 999 ticks bring the password
        // field.
        for (int second = 0; second < 999; ++second)
            dialog.TimerTimer();
        whole(dialog.Label2);
        QVERIFY(dialog.Label1->isVisible());
        whole(dialog.Label1);
        // The prompt's label, the field and the button take the place of the countdown and must
        // not overlap: the label ends left of the field, and the button starts below it.
        QVERIFY(dialog.Label1->geometry().right() < dialog.Pass->geometry().left());
        QVERIFY(dialog.Client->rect().contains(dialog.Pass->geometry()));
        QVERIFY(dialog.Client->rect().contains(dialog.Button1->geometry()));
        QVERIFY(dialog.Button1->geometry().top() > dialog.Pass->geometry().bottom());
    }

    void passwordEndsTheSaver_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("typed"); // one entry an attempt
        // The case is ignored for hashed values too. "secre" shows that a beginning of the
        // password is not enough, and four entries take the test through the longer waits.
        QTest::newRow("hashed, other case, 4th attempt")
            << HashAccessPassword("Secret") << QStringList{"nope", "", "secre", "sECRET"};
        QTest::newRow("plain legacy value, other case")
            << "Secret" << QStringList{"wrong", "SECRET"};
        QTest::newRow("empty stored, empty field") << "" << QStringList{"x", ""};
        QTest::newRow("unusable hash counts as empty")
            << "$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g" << QStringList{"x", ""};
    }

    void passwordEndsTheSaver()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, typed);
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 1},
                       {"AccessTimes", 1},
                       {"AccessPassword", stored}});
        FakePlatform fake;
        int attempt = 0;
        QList<int> beepsAtPrompt;
        // The callback needs the form, which does not exist until MakeForm returns. The pointer is
        // filled in right after that, before the key that opens the prompt.
        TSaverForm* saver = nullptr;
        auto form = MakeForm(fake, [&](TPassForm& dialog) {
            ++attempt;
            // One entry is meant for each prompt. A prompt after the last entry means that the
            // right password was refused, and it would read past the end of the list.
            QVERIFY(attempt <= typed.size());
            // The slideshow stays on top and shows the prompt inside itself.
            QVERIFY(saver->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
            QVERIFY(saver->isVisible());
            QCOMPARE(dialog.parentWidget(), static_cast<QWidget*>(saver));
            QVERIFY(dialog.isVisible());
            QCOMPARE(saver->prompt(), &dialog);
            dialog.Timer->stop();
            // The field stays hidden while the dialog counts down, so the seconds are ticked away
            // by hand and no real time is spent.
            while (!dialog.Pass->isVisible())
                dialog.TimerTimer();
            // Taken before anything is typed, so the number holds just the letter's beep and the
            // waits up to this prompt.
            beepsAtPrompt << fake.beeper->beeps;
            QTest::keyClicks(dialog.Pass, typed.at(attempt - 1));
            QTest::keyClick(dialog.Pass, Qt::Key_Return);
            QVERIFY(!dialog.isVisible());
            QVERIFY(dialog.isFinished());
        });
        saver = form.get();
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::keyClick(form.get(), Qt::Key_W); // the one wrong letter allowed
        // The callback runs inside the key click, and so do all further prompts after wrong
        // passwords. When the click returns, every attempt has been made.
        QCOMPARE(attempt, typed.size());
        QVERIFY(!form->isVisible());
        // One beep for the letter, then W beeps before each prompt.
        QList<int> expected;
        // The sums add up across attempts. If the first two waits were 0 and 2 seconds, for
        // example, the beeps at the prompts would be 1 and 3.
        int beeps = 1;
        for (int n = 1; n <= typed.size(); ++n) {
            beeps += PasswordWaitSeconds(n);
            expected << beeps;
        }
        QCOMPARE(beepsAtPrompt, expected);
    }

    void modalDialogWhileSlideshowGoesOn()
    {
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"ScreenSaverInterval", 1},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 0},
                       {"AccessTimes", 1},
                       {"AccessPassword", ""}});
        FakePlatform fake;
        auto form = MakeForm(fake); // the prompt waits in its own loop, as in the program
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QString list = m_pictures.filePath("QUORVEL.QSJ");
        // The constructor has already recorded a picture. Without the file, any name found later
        // comes from a switch made after this point.
        QFile::remove(list);

        // Both start with values that fail the checks below, so the test cannot pass if the timer
        // never gets to answer the dialog.
        int switchesBehind = -1;
        bool escapeClosed = true;
        QTimer answer;
        answer.setInterval(50);
        // The key click below does not return while the prompt waits in its own event loop. The
        // answer must therefore come from a timer that this loop serves.
        connect(&answer, &QTimer::timeout, [&] {
            TPassForm* dialog = form->prompt();
            if (!dialog || !dialog->Pass->isVisible())
                return;
            // Stopped before the wait, because qWait runs the event loop and the timer would
            // otherwise call this function again from within itself.
            answer.stop();
            // Wait while the slideshow switches pictures behind the dialog.
            QTest::qWait(2500);
            // With one second between pictures, 2.5 seconds leave room for two switches. One is
            // required, which allows for a slow machine.
            switchesBehind = int(ReadNameList(list).size());
            QTest::keyClick(dialog->Pass, Qt::Key_Escape);
            escapeClosed = dialog->isFinished() || !dialog->isVisible();
            QTest::keyClick(dialog->Pass, Qt::Key_Return); // empty field, empty password
        });
        answer.start();
        QTest::keyClick(form.get(), Qt::Key_Z);
        QVERIFY(!escapeClosed);
        QVERIFY2(switchesBehind >= 1, "no picture switched behind the dialog");
        QVERIFY(!form->isVisible());
    }

    // A second monitor's window maps keys by their place as the main window
    // does: under a Russian layout the key labelled F is the access key, and
    // the key labelled D is a wrong letter that counts.
    void sideWindowKeysByPosition_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<uint>("scanCode");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("beeps");
        // X keycodes are the evdev codes plus 8: the F key is 33 and becomes 41, the D key is 32
        // and becomes 40. The Qt key holds the Cyrillic letter, so only the keycode tells which
        // key it is.
        QTest::newRow("Cyrillic a on the F key") << 0x0410 << 41u << true << 0;
        QTest::newRow("Cyrillic ve on the D key") << 0x0412 << 40u << false << 1;
    }

    void sideWindowKeysByPosition()
    {
        // The F key's code serves as a probe: 0 means that no US keymap could be built, and then
        // no key can be told by its place.
        if (UsKeyForKeycode(41) == 0)
            QSKIP("no XKB data (package xkb-data) to build a US keymap from");
        QFETCH(int, qtKey);
        QFETCH(uint, scanCode);
        QFETCH(bool, ends);
        QFETCH(int, beeps);
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", int('F')},
                       {"AccessShift", 0},
                       {"AccessTimes", 3}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The side window is made by hand on the primary screen, so no second monitor is needed.
        // It is declared after the form and so is destroyed before the form it refers to.
        TSaverSide side(form.get(), QGuiApplication::primaryScreen());
        side.show();
        QVERIFY(QTest::qWaitForWindowExposed(&side));
        // Built by hand to carry a keycode, which keyClick has no parameter for. Adding 0x20 turns
        // the Cyrillic capital into its small letter, 0x0410 into 0x0430, as typed without Shift.
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, scanCode, 0, 0,
                        QString(QChar(qtKey + 0x20)));
        QApplication::sendEvent(&side, &press);
        QCOMPARE(form->isVisible(), !ends);
        QCOMPARE(fake.beeper->beeps, beeps);
        // Three wrong letters are allowed. The access key leaves the count at 3, and the wrong
        // letter takes it to 2.
        QCOMPARE(form->Access.accessTimes, ends ? 3 : 2);
    }

    // A window manager's close: refused while protected, the end of the
    // saver otherwise (for a second monitor's window too).
    void closeRequests_data()
    {
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<bool>("onSide");
        QTest::addColumn<bool>("ends");
        QTest::newRow("protected") << int('Q') << false << false;
        QTest::newRow("protected, second monitor") << int('Q') << true << false;
        QTest::newRow("unprotected") << 0 << false << true;
        QTest::newRow("unprotected, second monitor") << 0 << true << true;
    }

    void closeRequests()
    {
        QFETCH(int, accessKey);
        QFETCH(bool, onSide);
        QFETCH(bool, ends);
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", accessKey},
                       {"AccessShift", 1},
                       {"AccessTimes", 3}});
        FakePlatform fake;
        auto form = MakeForm(fake);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        TSaverSide side(form.get(), QGuiApplication::primaryScreen());
        side.show();
        QVERIFY(QTest::qWaitForWindowExposed(&side));
        // close returns whether the window accepted the request, so a refusal shows at once as
        // false.
        QCOMPARE(onSide ? side.close() : form->close(), ends);
        // The main window is checked in the side window's rows as well, because closing a side
        // window of an unprotected saver must end the whole slideshow.
        QTRY_COMPARE(form->isVisible(), !ends);
        if (!ends) {
            // A short run of the event loop catches a close that was refused at first and carried
            // out later.
            QTest::qWait(100);
            QVERIFY(form->isVisible());
            QVERIFY(side.isVisible());
        }
        QVERIFY(fake.sessionLocker->requests.isEmpty()); // X11 needs no lock screen
    }

    // Where the saver fails closed (Wayland), a protected slideshow that is
    // closed by the compositor asks the desktop's lock screen to lock; it
    // ends once one confirms, and covers the screen again otherwise. With
    // the prompt open, the prompt's loop ends with it.
    void failClosed_data()
    {
        using L = ISessionLocker::Locker;
        QTest::addColumn<int>("locksOn"); // -1: nothing locks
        QTest::addColumn<bool>("promptOpen");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ends");
        // The number of requests follows from the order in which the lockers are asked:
        // freedesktop first, GNOME second, logind third. Asking stops at the first one that
        // confirms, and when none does all three have been asked.
        QTest::newRow("freedesktop locks") << int(L::FreedesktopScreenSaver) << false << 1 << true;
        QTest::newRow("logind and a lock screen") << int(L::Logind) << false << 3 << true;
        QTest::newRow("nothing locks: slideshow kept") << -1 << false << 3 << false;
        QTest::newRow("GNOME locks while the prompt is open")
            << int(L::GnomeScreenSaver) << true << 2 << true;
        QTest::newRow("nothing locks while the prompt is open") << -1 << true << 3 << false;
    }

    void failClosed()
    {
        using L = ISessionLocker::Locker;
        QFETCH(int, locksOn);
        QFETCH(bool, promptOpen);
        QFETCH(int, requests);
        QFETCH(bool, ends);
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", int('Q')},
                       {"AccessShift", 1},
                       {"AccessTimes", 1},
                       {"AccessPassword", "Open"}});
        FakePlatform fake;
        // For -1 the fake keeps its default, in which no request leads to a lock.
        if (locksOn >= 0)
            fake.sessionLocker->locksOn = L(locksOn);
        SaverFormContext context = Context(fake);
        context.failClosed = true;
        // The context's clock is this same fake, so waiting for a lock screen moves the time on
        // without any real delay.
        context.failClosedSleep = [this](qint64 ms) { m_clock.advanceMs(ms); };
        bool promptEnded = false;
        TSaverForm* saver = nullptr;
        if (promptOpen) {
            context.runPassDialog = [&](TPassForm& dialog) {
                // The close is refused in every case, even when a lock follows. The window must
                // cover the screen until a lock screen has confirmed.
                QVERIFY(!saver->close()); // the compositor's close
                QTRY_VERIFY(fake.sessionLocker->requests.size() == requests);
                if (ends) {
                    QTRY_VERIFY(dialog.isFinished());
                    // The dialog is over because the session is locked, not because a password was
                    // entered, and the two must stay distinct.
                    QVERIFY(!dialog.wasAccepted());
                    promptEnded = true;
                    return;
                }
                // Nothing locked, so the prompt is still open over a visible slideshow and the
                // password remains the way out.
                QVERIFY(!dialog.isFinished());
                QVERIFY(saver->isVisible());
                dialog.Timer->stop();
                while (!dialog.Pass->isVisible())
                    dialog.TimerTimer();
                QTest::keyClicks(dialog.Pass, "open");
                QTest::keyClick(dialog.Pass, Qt::Key_Return);
            };
        }
        // Built directly because MakeForm would use a fresh context without the changes made
        // above.
        auto form = std::make_unique<TSaverForm>(context);
        saver = form.get();
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(!form->FirstActivate);
        if (promptOpen) {
            // AccessTimes is 1, so this one letter opens the prompt. The callback runs within the
            // click, and its results can be checked as soon as the click returns.
            QTest::keyClick(form.get(), Qt::Key_W);
            QCOMPARE(promptEnded, ends);
            QVERIFY(!form->isVisible()); // by the lock screen or by the password
            return;
        }
        // The answer is a refusal in all rows. Where a locker confirms, the slideshow ends later
        // by itself, which is why the next two checks wait.
        QVERIFY(!form->close());
        QTRY_COMPARE(fake.sessionLocker->requests.size(), requests);
        QTRY_COMPARE(form->isVisible(), !ends);
        if (!ends) {
            QTest::qWait(100);
            QVERIFY(form->isVisible());
        }
    }

    // Input the compositor saw but no window of the saver received (a key
    // typed before the window had the keyboard) ends only an unprotected
    // slideshow.
    void inputElsewhere_data()
    {
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<bool>("ends");
        QTest::newRow("unprotected") << 0 << true;
        QTest::newRow("protected") << int('Q') << false;
    }
    void inputElsewhere()
    {
        QFETCH(int, accessKey);
        QFETCH(bool, ends);
        WriteSettings({{"WallpaperFolder", m_pictures.path()},
                       {"AccessKey", accessKey},
                       {"AccessShift", 0},
                       {"AccessTimes", 3}});
        FakePlatform fake;
        // An idle time of 0 stands for input at this very moment, such as the key or click that
        // was under way when the saver came up.
        fake.idle->idle = 0;
        SaverFormContext context = Context(fake);
        // Off in the other tests, where the fake's idle time should have no say in when the
        // slideshow ends.
        context.watchActivity = true;
        auto form = std::make_unique<TSaverForm>(context);
        form->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(!form->FirstActivate);
        // Busy, then still: nothing yet.
        fake.idle->idle = 500;
        // Long enough for the form to notice the risen idle time. The later drop from 500 to 0 is
        // what counts as new input, so the higher value must have been seen first.
        QTest::qWait(400);
        QVERIFY(form->isVisible());
        // The next input.
        fake.idle->idle = 0;
        if (ends) {
            QTRY_VERIFY(!form->isVisible());
        } else {
            // Nothing is expected to happen here, so the test waits as long as before and then
            // looks, instead of polling for a change.
            QTest::qWait(400);
            QVERIFY(form->isVisible());
        }
    }

private:
    // Without a function for the dialog the prompt waits in its own event loop. With one, the
    // function drives the dialog and its return ends the prompt's turn. The settings have to be
    // written before the call.
    std::unique_ptr<TSaverForm> MakeForm(FakePlatform& fake,
                                         std::function<void(TPassForm&)> runDialog = {})
    {
        SaverFormContext context = Context(fake);
        context.runPassDialog = std::move(runDialog);
        return std::make_unique<TSaverForm>(context);
    }

    SaverFormContext Context(FakePlatform& fake)
    {
        SaverFormContext context;
        // The context holds plain pointers to the fake's services and to the test's clock. A test
        // therefore declares its FakePlatform before the form, so that the form is destroyed
        // first.
        context.platform = &fake.services;
        context.clock = &m_clock;
        // A real message box would wait for a click that never comes. The text is recorded
        // instead, and its parent is ignored.
        context.errorBox = [this](QWidget*, const QString& message) { m_errors << message; };
        context.lowerPriority = false;
        context.failClosed = false; // the window tests stand for X11
        context.watchActivity = false;
        return context;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_pictures;
    // One clock serves all tests and is not set back between them. The fail-closed waits move it
    // on, so a test should rely on time passed, not on an absolute time.
    FakeClock m_clock;
    QStringList m_errors;
};

// The widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSaverForms)
#include "tst_saver_forms.moc"
