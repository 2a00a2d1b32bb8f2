// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/access.h"

#include "platform/services.h"

#include <limits>

namespace quorvel {

// Decides what a key press does to a slideshow guarded by an access key, and times the wait before
// a password attempt. AccessKeyDown spends accessTimes on wrong letters and answers AskPassword on
// the press that brings it to 0. PasswordWaitSeconds turns an attempt number into seconds, the
// unit TPassCountdown counts down.
KeyAction AccessKeyDown(AccessState& state, int key, Qt::KeyboardModifiers modifiers,
                        IBeeper& beeper)
{
    if (state.accessKey == 0)
        return KeyAction::Close;
    if (key < 65 || key > 90)
        return KeyAction::Ignore;
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == state.accessKey && held == state.accessShiftState)
        return KeyAction::Close;
    beeper.beep();
    // Counted down before the test: a count of 0 or less never reaches 0.
    if (state.accessTimes > std::numeric_limits<qint32>::min())
        state.accessTimes -= 1;
    return state.accessTimes == 0 ? KeyAction::AskPassword : KeyAction::Wrong;
}

int PasswordWaitSeconds(int attempt)
{
    // Attempts 1 and 2 wait 0 seconds, attempt 3 waits 30 and attempt 4 waits 40.
    return attempt <= 2 ? 0 : 10 * attempt;
}

QString PasswordWaitMessage(int secondsLeft)
{
    return QStringLiteral("Wrong password, please wait %1 sec...").arg(secondsLeft);
}

TPassCountdown::State TPassCountdown::Tick(IBeeper& beeper)
{
    // From 2, the first tick shows 1 and the second beeps and prompts at once.
    if (m_tag > 0) {
        --m_tag;
        m_message = PasswordWaitMessage(m_tag);
        beeper.beep();
    }
    if (m_tag == 0)
        return {true, QString()};
    return {false, m_message};
}

} // namespace quorvel
