// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What the changer's logic shows: the window implements it, tests record it.
namespace quorvel {

// Controls whose enabled state the logic sets.
enum class ChangerControl
{
    Button1, // "&Exit"
    Button2, // "&Change now!"
    Button3, // "&Hide"
    Button4, // "&Settings..."
    Button5, // "&More..."
    ChangeNow1,
    Options1,
    Startscreensaver1,
};

enum class MessageKind
{
    Error,       // error icon, OK
    Information, // OK
    Question,    // Yes and No
};

class IChangerView
{
public:
    virtual ~IChangerView() = default;
    // Status bar, panel 0.
    virtual void ShowStatus(const QString& text) = 0;
    // Lets pending window messages run (repaint while a long step runs).
    virtual void ProcessMessages() = 0;
    virtual void SetControlEnabled(ChangerControl control, bool enabled) = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;
    // The preview of the next wallpaper; a null image empties it.
    virtual void ShowPreview(const QImage& picture) = 0;
    virtual QSize PreviewSize() const = 0;
    // Error and information boxes are shown without waiting for them (true
    // at once), and one that is still open is not opened a second time.
    // Questions wait for the answer: true for Yes.
    virtual bool ShowMessage(MessageKind kind, const QString& caption, const QString& text) = 0;
    // Out of the user's way: into the tray (or minimized when no tray exists).
    virtual void HideToTray() = 0;
    // Shown, restored and in front.
    virtual void RestoreWindow() = 0;
    // Closes the main window, which ends the program.
    virtual void CloseWindow() = 0;
    // Closes the main window once the error and information boxes still open
    // have been closed, or after a time-out; at once when none is open.
    virtual void CloseAfterMessages() { CloseWindow(); }
    // The one-second scheduler timer: 0 stops it, 1000 (re)starts it.
    virtual void SetTimerInterval(int ms) = 0;
    // The check mark of "&Disable Quorvel".
    virtual void SetDisableChecked(bool checked) = 0;
};

} // namespace quorvel
