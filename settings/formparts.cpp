// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the settings dialog's page files.
#include "settings/formparts.h"

#include "common/registry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace quorvel::formparts {

// Supplies the page files with pixel-placed controls, message boxes, immediate setting writes and
// small path and event helpers. Message calls the function held by Sink, which is ShowMessageBox
// until something is assigned through the reference. The control makers give each control a
// parent, which owns it, and an object name. SetHelp stores a help number as a dynamic property,
// which the form reads back when help is asked for.
void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

// The function-local static is built on first use and shared by the whole process, so an
// assignment through the reference affects every later Message call.
TOptionsForm::MessageSink& Sink()
{
    static TOptionsForm::MessageSink sink = &ShowMessageBox;
    return sink;
}

void Message(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    Sink()(icon, caption, text);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setProperty(kAutoSize, true);
    label->adjustSize();
    label->move(left, top);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* button = Make<QPushButton>(parent, name, left, top, 75, 25);
    button->setText(text);
    // Enter and Escape never close the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void SetHelp(QWidget* control, int context)
{
    control->setProperty(kHelpContext, context);
}

QSlider* MakeTrackBar(QWidget* parent, const char* name, int left, int top, int minimum,
                      int maximum, int tickInterval, int helpContext)
{
    auto* bar = Make<QSlider>(parent, name, left, top, 383, 31);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(minimum, maximum);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(tickInterval);
    SetHelp(bar, helpContext);
    return bar;
}

// The list A, B, C links A to B and then B to C; a list of one or none changes nothing.
void ChainTabOrder(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void WriteSettingNow(const char* name, const QString& value)
{
    // An exception from any of the registry steps ends here, so it cannot leave a click handler
    // and run into Qt's event loop.
    try {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QLatin1String(name), value);
        reg.CloseKey();
    } catch (...) {
    }
}

QString JoinPath(const QString& folder, const QString& name)
{
    // The root "/" with "a" gives "/a", not "//a"; an empty folder also gives "/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void LetEventsRun()
{
    // Handlers can run inside this call, so callers must expect the form's state to have changed
    // when it returns.
    QCoreApplication::processEvents();
}

} // namespace quorvel::formparts
