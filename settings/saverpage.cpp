// SPDX-License-Identifier: GPL-3.0-or-later
// The "Screen Saver" page: slide interval, access key, password and the switch that
// installs the suite's screen saver.
#include "settings/formparts.h"
#include "settings/options.h"

#include "settings/gets.h"
#include "settings/optionsrules.h"

#include "platform/linux/wayland/connection.h"
#include "platform/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

namespace quorvel {
using namespace formparts;

namespace {

// Builds the screen saver tab and keeps its dependent controls in step. CreateSaverPage places the
// controls in a neutral state: no access key chosen, and the Wayland note filled from the lock
// kind found here. Later, ScreenSaverTrackBarChange turns the slider's value into label text, and
// UseAccessKeyClick resets the whole security group to match its check box. No setting is read
// from the store or written to it by this code.
SaverLockKind CurrentSaverLockKind()
{
    // This test comes first so that no compositor is probed in a session that is not Wayland.
    if (!RunsOnWayland())
        return SaverLockKind::NotWayland;
    // The saver asks the compositor of WAYLAND_DISPLAY, as this does.
    return wayland::ProbeLockOffers().canLock() ? SaverLockKind::OwnLock
                                                : SaverLockKind::DesktopLockScreen;
}

} // namespace

// Controls of the page, in its tab order.
void TOptionsForm::CreateSaverPage()
{
    Label3 =
        MakeLabel(TabSheet2, "Label3", QStringLiteral("Screen saver image change interval:"), 8, 4);
    ScreenSaverTrackBar = MakeTrackBar(TabSheet2, "ScreenSaverTrackBar", 6, 18, kSaverIntervalMin,
                                       kSaverIntervalMax, 30, 2101);
    SSIdleTime = Make<QLabel>(TabSheet2, "SSIdleTime", 388, 24, 40, 13);
    SSIdleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The bare unit stands here until ScreenSaverTrackBarChange replaces the whole text.
    SSIdleTime->setText(QStringLiteral("min"));
    GroupBox1 = Make<QGroupBox>(TabSheet2, "GroupBox1", 6, 52, 419, 109);
    GroupBox1->setTitle(QStringLiteral("Security"));
    UseAccessKey = Make<QCheckBox>(GroupBox1, "UseAccessKey", 6, 16, 275, 17);
    UseAccessKey->setText(QStringLiteral("Protect screen saver with Access Key and Password"));
    SetHelp(UseAccessKey, 2102);
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("Access Key:"), 6, 38);
    AKShift = Make<QComboBox>(GroupBox1, "AKShift", 68, 34, 60, 21);
    AKShift->addItems({QStringLiteral("Shift"), QStringLiteral("Ctrl"), QStringLiteral("Alt")});
    // Filling an empty combo box makes Qt select its first entry, so the selection is taken back
    // after the items are added; -1 shows no choice.
    AKShift->setCurrentIndex(-1);
    SetHelp(AKShift, 2103);
    AKCode = Make<QComboBox>(GroupBox1, "AKCode", 132, 34, 60, 21);
    // A letter's index is its distance from 'A': 'A' is 0, 'C' is 2 and 'Z' is 25.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        AKCode->addItem(QString(QLatin1Char(letter)));
    AKCode->setCurrentIndex(-1);
    SetHelp(AKCode, 2103);
    Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("If wrong Access Key is pressed for "),
                       6, 62);
    AKTimes = new TGetNumber(GroupBox1, QStringLiteral("#####"));
    AKTimes->setObjectName(QStringLiteral("AKTimes"));
    AKTimes->setGeometry(174, 58, 29, 21);
    SetHelp(AKTimes, 2104);
    Label7 = MakeLabel(GroupBox1, "Label7", QStringLiteral("times, ask for password:"), 206, 62);
    AKPassword = Make<QLineEdit>(GroupBox1, "AKPassword", 322, 58, 79, 21);
    AKPassword->setEchoMode(QLineEdit::Password);
    SetHelp(AKPassword, 2105);
    Label8 = MakeLabel(GroupBox1, "Label8", QStringLiteral("Retype password:"), 234, 86);
    AKPassword2 = Make<QLineEdit>(GroupBox1, "AKPassword2", 322, 82, 79, 21);
    AKPassword2->setEchoMode(QLineEdit::Password);
    SetHelp(AKPassword2, 2105);
    OtherSS = Make<QCheckBox>(TabSheet2, "OtherSS", 6, 166, 219, 17);
    OtherSS->setText(QStringLiteral("Auto install Quorvel Screen Saver"));
    SetHelp(OtherSS, 2106);
    Label14 =
        MakeLabel(TabSheet2, "Label14", QStringLiteral("Start the screen saver after"), 8, 187);
    SaverDelay = Make<QSpinBox>(TabSheet2, "SaverDelay", 150, 184, 44, 20);
    // The range goes before the value: a spin box clamps to the range it has at that moment, and
    // Qt's default ends at 99.
    SaverDelay->setRange(kSaverDelayMin, kSaverDelayMax);
    SaverDelay->setValue(SaverDelayMinutes(QString()));
    SetHelp(SaverDelay, 2107);
    Label14->setBuddy(SaverDelay);
    Label15 = MakeLabel(TabSheet2, "Label15", QStringLiteral("minutes without input"), 198, 187);
    WaylandLine = Make<QLabel>(TabSheet2, "WaylandLine", 232, 161, 193, 26);
    WaylandLine->setWordWrap(true);
    WaylandLine->setText(SaverWaylandLine(CurrentSaverLockKind()));
    // The lock kind is looked up once, while the page is built; if it yields no text, the label
    // stays hidden.
    WaylandLine->setVisible(!WaylandLine->text().isEmpty());
    ChainTabOrder({ScreenSaverTrackBar, UseAccessKey, AKShift, AKCode, AKTimes, AKPassword,
                   AKPassword2, OtherSS, SaverDelay});
}

void TOptionsForm::ScreenSaverTrackBarChange()
{
    SSIdleTime->setText(SaverIntervalLabel(ScreenSaverTrackBar->value()));
}

// Both directions overwrite the group: switching on presets Shift, A and 3 tries, switching off
// leaves no selection and 0. Values put into these controls before this runs are lost, so stored
// ones have to be filled in afterwards.
void TOptionsForm::UseAccessKeyClick()
{
    const bool on = UseAccessKey->isChecked();
    AKShift->setEnabled(on);
    AKShift->setCurrentIndex(on ? 0 : -1);
    AKCode->setEnabled(on);
    AKCode->setCurrentIndex(on ? 0 : -1);
    AKTimes->setEnabled(on);
    AKTimes->SetValue(on ? 3 : 0);
    AKPassword->setEnabled(on);
    // Both password fields are emptied even when switching on, so a password has to be typed
    // afresh.
    AKPassword->clear();
    AKPassword2->setEnabled(on);
    AKPassword2->clear();
    // The flag falls together with the fields, since after this reset they no longer stand for a
    // stored password.
    m_passwordStored = false;
}

} // namespace quorvel
