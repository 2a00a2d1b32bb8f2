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

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Pass;
    QPushButton* Button1;
    QTimer* Timer;

    void TimerTimer();
    void Button1Click();
    int Tag() const { return m_countdown.Tag(); }

    // Escape and the window manager's close do nothing: leaving without the
    // password is not a way out.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void GrabKeyboard(int triesLeft);

    TPassCountdown m_countdown;
    IBeeper& m_beeper;
    bool m_shown = false;
};

} // namespace quorvel
