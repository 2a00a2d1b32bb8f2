// SPDX-License-Identifier: GPL-3.0-or-later
// The "Picture Stretching" page: how the wallpaper and the screen saver fit a picture
// to the screen.
#include "settings/formparts.h"
#include "settings/options.h"

#include "platform/services.h"
#include "settings/gets.h"
#include "settings/optionsrules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace quorvel {
using namespace formparts;

// Controls of the page; the screen-saver group comes first in tab order.
void TOptionsForm::CreateStretchPage()
{
    // Positions of the controls inside a group box count from that box, not from the tab, which is
    // why both groups use the same 8, 16 for their first button.
    GroupBox3 = Make<QGroupBox>(TabSheet4, "GroupBox3", 2, 2, 427, 133);
    GroupBox3->setTitle(QStringLiteral("Wallpaper"));
    // Radio buttons exclude each other among children of one parent. The separate boxes therefore
    // let the screen saver and the wallpaper each keep a mode of their own.
    GroupBox2 = Make<QGroupBox>(TabSheet4, "GroupBox2", 2, 138, 427, 55);
    GroupBox2->setTitle(QStringLiteral("Screen Saver"));
    // Two columns: the stretching modes, then the two that keep the
    // picture's proportions (its picture is centred: no position here).
    SSFit = Make<QRadioButton>(GroupBox2, "SSFit", 8, 16, 200, 17);
    SSFit->setText(QStringLiteral("Fit to screen"));
    SetHelp(SSFit, 2206);
    SSOrg = Make<QRadioButton>(GroupBox2, "SSOrg", 8, 32, 200, 17);
    SSOrg->setText(QStringLiteral("Original size"));
    SetHelp(SSOrg, 2207);
    SSZoom = Make<QRadioButton>(GroupBox2, "SSZoom", 212, 16, 207, 17);
    SSZoom->setText(QStringLiteral("Zoom to fill the screen"));
    SetHelp(SSZoom, 2206);
    SSScale = Make<QRadioButton>(GroupBox2, "SSScale", 212, 32, 207, 17);
    SSScale->setText(QStringLiteral("Whole picture, keep proportions"));
    SetHelp(SSScale, 2206);
    WMFit = Make<QRadioButton>(GroupBox3, "WMFit", 8, 16, 113, 17);
    WMFit->setText(QStringLiteral("Fit to screen"));
    SetHelp(WMFit, 2201);
    WMOrg = Make<QRadioButton>(GroupBox3, "WMOrg", 8, 32, 113, 17);
    WMOrg->setText(QStringLiteral("Original size"));
    SetHelp(WMOrg, 2202);
    WMZoom = Make<QRadioButton>(GroupBox3, "WMZoom", 8, 64, 113, 17);
    WMZoom->setText(QStringLiteral("Zoom to fill the screen"));
    SetHelp(WMZoom, 2201);
    WMScale = Make<QRadioButton>(GroupBox3, "WMScale", 8, 80, 113, 17);
    WMScale->setText(QStringLiteral("Whole picture, keep proportions"));
    SetHelp(WMScale, 2201);
    // This row is packed by hand: the button ends at 83, the width field runs from 86 to 135 and
    // the height field from 148 to 197. Widening one control means moving those to its right.
    WMRes = Make<QRadioButton>(GroupBox3, "WMRes", 8, 48, 75, 17);
    WMRes->setText(QStringLiteral("Resize to:"));
    SetHelp(WMRes, 2203);
    // Built directly rather than through Make, so the object name and geometry have to be set
    // separately.
    WMWidth = new TGetNumber(GroupBox3, QStringLiteral("####"));
    WMWidth->setObjectName(QStringLiteral("WMWidth"));
    WMWidth->setGeometry(86, 46, 49, 21);
    SetHelp(WMWidth, 2204);
    Label10 = MakeLabel(GroupBox3, "Label10", QStringLiteral("x"), 138, 48);
    WMHeight = new TGetNumber(GroupBox3, QStringLiteral("####"));
    WMHeight->setObjectName(QStringLiteral("WMHeight"));
    WMHeight->setGeometry(148, 46, 49, 21);
    SetHelp(WMHeight, 2204);
    Label12 = MakeLabel(GroupBox3, "Label12", QStringLiteral("pixel"), 202, 48);
    Label13 = MakeLabel(GroupBox3, "Label13", QStringLiteral("Position:"), 10, 108);
    WMPosition = Make<QComboBox>(GroupBox3, "WMPosition", 86, 104, 145, 21);
    // The order is relied on by index: WMOrgClick selects 0, Center, and WMResClick selects 8,
    // Bottom Right. Inserting or sorting entries would change what both of them choose.
    WMPosition->addItems({QStringLiteral("Center"), QStringLiteral("Left Center"),
                          QStringLiteral("Right Center"), QStringLiteral("Top Center"),
                          QStringLiteral("Bottom Center"), QStringLiteral("Top Left"),
                          QStringLiteral("Top Right"), QStringLiteral("Bottom Left"),
                          QStringLiteral("Bottom Right")});
    // Nine entries fit under this limit of ten, so the list opens without scrolling.
    WMPosition->setMaxVisibleItems(10);
    WMPosition->setCurrentIndex(-1);
    SetHelp(WMPosition, 2205);
    EachMonitor = Make<QCheckBox>(GroupBox3, "EachMonitor", 128, 16, 291, 17);
    EachMonitor->setText(QStringLiteral("A different picture on each monitor"));
    SetHelp(EachMonitor, 2208);
    // The chain follows the layout on screen instead of the order of creation: WMRes and its two
    // fields come before WMZoom, although they are made after it.
    ChainTabOrder({SSFit, SSOrg, SSZoom, SSScale, WMFit, WMOrg, WMRes, WMWidth, WMHeight, WMZoom,
                   WMScale, WMPosition, EachMonitor});
}

// A picture fitted to the screen needs neither a size nor a position, so those controls are
// disabled and emptied too, leaving no values from another mode on show.
void TOptionsForm::WMFitClick()
{
    WMWidth->setEnabled(false);
    WMWidth->SetValue(0);
    WMHeight->setEnabled(false);
    WMHeight->SetValue(0);
    WMPosition->setEnabled(false);
    WMPosition->setCurrentIndex(-1);
}

// The size fields are emptied as in WMFitClick, but the position stays open to choice. It restarts
// at Center, replacing whatever was selected before.
void TOptionsForm::WMOrgClick()
{
    WMWidth->setEnabled(false);
    WMWidth->SetValue(0);
    WMHeight->setEnabled(false);
    WMHeight->SetValue(0);
    WMPosition->setEnabled(true);
    WMPosition->setCurrentIndex(0);
}

void TOptionsForm::WMResClick()
{
    // Without a screen service the height counts as 0, and ResizeHeightForScreen is still asked
    // for the proposal.
    const int screenHeight =
        m_platform.screen ? m_platform.screen->primaryScreenSize().height() : 0;
    WMHeight->setEnabled(true);
    WMHeight->SetValue(ResizeHeightForScreen(screenHeight));
    WMWidth->setEnabled(true);
    // The height must be set first, because the width is worked out from what that field now
    // holds. In the other order it would follow a stale height, such as the 0 left by WMFitClick.
    WMWidth->SetValue(ResizeWidthForHeight(WMHeight->Value()));
    WMPosition->setEnabled(true);
    // Index 8 is Bottom Right, the last entry of the list.
    WMPosition->setCurrentIndex(8);
}

void TOptionsForm::WMHeightEnter()
{
    // Only the user's own entry suggests a height; the focus coming back
    // with the page must not overwrite what was typed.
    if (!WMHeight->EnteredByUser())
        return;
    // Here the height follows the width, the reverse of WMResClick, so a width typed by the user
    // leads to a matching height when the user moves on to this field.
    WMHeight->SetValue(ResizeHeightForWidth(WMWidth->Value()));
}

void TOptionsForm::TabSheet4Enter()
{
    // Written without comparing any choices: entering the page is enough, even if nothing on it is
    // changed afterwards.
    WriteSettingNow("ForceReload", QStringLiteral("Yes"));
}

} // namespace quorvel
