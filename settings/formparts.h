// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by the settings dialog's page files: making controls at
// their pixel places, help contexts, message boxes and immediate store writes.

#include "settings/options.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <initializer_list>

class QLabel;
class QPushButton;
class QSlider;

namespace quorvel::formparts {

inline constexpr const char* kHelpContext = "helpContext";
// Set on labels that take the size of their text.
inline constexpr const char* kAutoSize = "autoSizeLabel";

// The message sink every message box of the dialog goes through.
TOptionsForm::MessageSink& Sink();
void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);
void Message(QMessageBox::Icon icon, const QString& caption, const QString& text);

template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top);
void SetHelp(QWidget* control, int context);
// The interval track bars of the first two pages: a tick every
// `tickInterval` steps, below the bar; the steps stay single units.
QSlider* MakeTrackBar(QWidget* parent, const char* name, int left, int top, int minimum,
                      int maximum, int tickInterval, int helpContext);
void ChainTabOrder(std::initializer_list<QWidget*> order);
// Settings-key writes made at the moment of a click; failures stay silent.
void WriteSettingNow(const char* name, const QString& value);
QString JoinPath(const QString& folder, const QString& name);
void LetEventsRun();

} // namespace quorvel::formparts
