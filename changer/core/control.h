// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/core/changer.h"
#include "common/errors.h"

#include <QString>

// Commands from outside the window (the session bus, quortool) onto the
// changer's own commands: each takes the path of the button or menu item it
// stands for, under the same rules, and refuses with a reason instead of
// being dropped.
namespace quorvel {

enum class ControlRefusal
{
    Busy,        // a change, a folder conversion or the settings dialog runs
    Paused,      // "Disable Quorvel" is set and the command asks for a change
    NotAPicture, // the named file is not a picture of the wallpaper folder
    Failed,      // the picture could not be rendered, or a change showed nothing new
};

class EControlRefused : public EQuorvel
{
public:
    EControlRefused(ControlRefusal kind, const QString& message) : EQuorvel(message), m_kind(kind)
    {
    }
    ControlRefusal kind() const { return m_kind; }

private:
    ControlRefusal m_kind;
};

struct ChangerStatus
{
    QString state; // "idle", "changing", "paused" or "settings"
    int secondsLeft = 0;
    QString folder;
    QString current;
    QString next;

    bool operator==(const ChangerStatus&) const = default;
};

class TChangerControl
{
public:
    explicit TChangerControl(TChanger& changer) : m_changer(changer) {}

    // Next, ChangeTo and SetAsNext are refused in the first seconds after the
    // start, while the window's buttons are still off.
    // "&Change now!". Refused while paused; Failed (with the reason) when
    // the change showed nothing new.
    void Next();
    // Set or clear "&Disable Quorvel" through its menu handler, with all its
    // side effects (screen saving follows). Unlike the menu item they do not
    // toggle: Pause when already paused, or Resume when not, does nothing.
    void Pause();
    void Resume();
    // The settings program's hand-over, for a picture named by its file name
    // in the folder or by a path whose folder is the wallpaper folder.
    // ChangeTo is refused while paused; SetAsNext only prepares.
    void ChangeTo(const QString& nameOrPath);
    void SetAsNext(const QString& nameOrPath);
    // The tray icon's click: the window shown, raised, with its preview.
    void Show();
    // "&Exit".
    void Quit();
    // Throws what Quit would throw, without quitting.
    void CheckQuit() const;

    ChangerStatus Status() const;

    // The entry name in the wallpaper folder of the picture `nameOrPath`
    // names. A name is looked up as the hand-over looks it up (ignoring
    // case); a path must be absolute, and its folder part, with symlinks and
    // ".." resolved, must be the wallpaper folder (the file itself may be a
    // symlink). Throws EControlRefused(NotAPicture) for anything else.
    QString ResolvePicture(const QString& nameOrPath) const;

private:
    void refuseWhileBusy() const;
    void refuseWhileStarting() const;
    void refuseWhilePaused(const char* what) const;

    TChanger& m_changer;
};

} // namespace quorvel
