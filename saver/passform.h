// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "saver/access.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace quorvel {

class IBeeper;

// One attempt of the password prompt: first the wait of this attempt, with
// a beep a second, then the prompt. Only OK (or Enter) closes it.
class TPassForm : public QDialog
{
    Q_OBJECT
public:
    TPassForm(QWidget* owner, int waitSeconds, IBeeper& beeper);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Pass = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer = nullptr;

    void TimerTimer();
    void Button1Click();
    int Tag() const { return m_countdown.Tag(); }

    // Escape and the window manager's close do nothing: leaving without the
    // password is not a way out.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void GrabKeyboard(int triesLeft);
    // Places the controls for the dialog's font: the designed layout at its
    // designed font, grown in proportion so that every text is whole.
    void LayoutForFont();

    TPassCountdown m_countdown;
    IBeeper& m_beeper;
    bool m_shown = false;
};

} // namespace quorvel
