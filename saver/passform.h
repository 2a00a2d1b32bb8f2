// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "saver/access.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

class QEventLoop;

namespace quorvel {

class IBeeper;

// One attempt of the password prompt: first the wait of this attempt, with
// a beep a second, then the prompt. Only OK (or Enter) finishes it.
//
// The prompt is a plain child widget drawn inside a slideshow window, with
// a title strip of its own, never a top-level window: no window manager can
// then minimize, move or close it, the slideshow stays on top with its
// grabs, and the whole prompt can be rendered into an image.
class TPassForm : public QFrame
{
    Q_OBJECT
public:
    TPassForm(QWidget* host, int waitSeconds, IBeeper& beeper);
    ~TPassForm() override;

    QLabel* Caption = nullptr; // the title strip, "Password"
    QWidget* Client = nullptr; // the designed client area below it
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Pass = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer = nullptr;

    void TimerTimer();
    void Button1Click();
    int Tag() const { return m_countdown.Tag(); }

    // Shows the prompt centred in its host and waits until OK finishes it,
    // the prompt is abandoned or it is destroyed (with its host). Returns
    // whether OK finished it.
    bool exec();
    // Ends a waiting exec() without an answer (the saver is ending).
    void abandon();
    // Centres the prompt in its host and brings it to the front.
    void placeInHost();

    bool isFinished() const { return m_finished; }
    bool wasAccepted() const { return m_accepted; }

signals:
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the controls for the prompt's font: the designed layout at its
    // designed font, grown in proportion so that every text is whole.
    void LayoutForFont();
    void Finish(bool accepted);

    TPassCountdown m_countdown;
    IBeeper& m_beeper;
    QPointer<QEventLoop> m_loop;
    bool m_shown = false;
    bool m_finished = false;
    bool m_accepted = false;
};

} // namespace quorvel
