// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

namespace quorvel {

class IBeeper;

// The access-key state of the slideshow window.
struct AccessState
{
    quint16 accessKey = 0;
    Qt::KeyboardModifiers accessShiftState;
    qint32 accessTimes = 0;
};

enum class KeyAction
{
    Ignore,      // not a letter while an access key is set: not consumed
    Close,       // the saver ends; the key is consumed
    Wrong,       // a wrong letter: beeped and counted, consumed
    AskPassword, // the wrong letter that used up the count: ask now
};

// The slideshow window's key rules. `key` is a Qt key code (the letters
// A..Z share the codes 65..90); only Shift, Control and Alt of `modifiers`
// take part. Beeps for a wrong letter.
KeyAction AccessKeyDown(AccessState& state, int key, Qt::KeyboardModifiers modifiers,
                        IBeeper& beeper);

// Seconds to wait before attempt `attempt` (1, 2, ...) may be typed.
int PasswordWaitSeconds(int attempt);

// The countdown of the password dialog. `tag` holds the seconds still to
// wait; each tick (the first one when the dialog is shown) counts one down
// with a beep, and once it is 0 the prompt is shown.
class TPassCountdown
{
public:
    explicit TPassCountdown(int waitSeconds) : m_tag(waitSeconds) {}

    struct State
    {
        bool prompt;     // the prompt (label, edit, OK) instead of the message
        QString message; // the waiting message, when not prompting
    };
    State Tick(IBeeper& beeper);
    int Tag() const { return m_tag; }

private:
    int m_tag;
    QString m_message;
};

QString PasswordWaitMessage(int secondsLeft);

} // namespace quorvel
