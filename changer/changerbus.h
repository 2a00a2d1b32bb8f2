// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/core/control.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <optional>

// The running changer on the user's session bus:
//   name com.dravenik.Quorvel, object /com/dravenik/Quorvel,
//   interface com.dravenik.Quorvel.Changer.
//
// Methods (each the same path as the window's or the tray menu's command):
//   Next()              change now ("&Change now!"); refused while paused
//   Pause()             set "Disable Quorvel" when it is not set; does
//                       nothing when it is. As the menu item does, this also
//                       switches screen saving off
//   Resume()            clear "Disable Quorvel" when it is set (screen saving
//                       on again); does nothing when it is not
//   ChangeTo(s name)    make a picture of the folder the wallpaper now (the
//                       settings program's "Change to"); refused while paused
//   SetAsNext(s name)   render it as the next wallpaper ("Set as next")
//   Show()              show and raise the window (the tray icon's click)
//   Quit()              end the changer as "&Exit" does
//   Status() -> (s state, i seconds_left, s folder, s current, s next)
// `name` is a file name in the wallpaper folder (case is ignored) or an
// absolute path whose folder, with symlinks and ".." resolved, is that folder.
//
// Properties, announced with org.freedesktop.DBus.Properties.PropertiesChanged:
//   State (s: idle, changing, paused, settings), SecondsLeft (i), Current (s),
//   Next (s): the picture names of the current and the prepared wallpaper,
//   empty when not known since the changer started.
//
// A command that arrives while a change, a folder conversion or the settings
// dialog runs is refused with com.dravenik.Quorvel.Error.Busy; others with
// .Paused, .NotAPicture or .Failed. The message says why.
namespace quorvel {

inline constexpr const char* kBusService = "com.dravenik.Quorvel";
inline constexpr const char* kBusPath = "/com/dravenik/Quorvel";
inline constexpr const char* kBusInterface = "com.dravenik.Quorvel.Changer";

class TChangerBus : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.dravenik.Quorvel.Changer")
    Q_PROPERTY(QString State READ state SCRIPTABLE true)
    Q_PROPERTY(int SecondsLeft READ secondsLeft SCRIPTABLE true)
    Q_PROPERTY(QString Current READ current SCRIPTABLE true)
    Q_PROPERTY(QString Next READ next SCRIPTABLE true)

public:
    explicit TChangerBus(TChanger& changer, QObject* parent = nullptr);

    QString state() const { return m_control.Status().state; }
    int secondsLeft() const { return m_control.Status().secondsLeft; }
    QString current() const { return m_control.Status().current; }
    QString next() const { return m_control.Status().next; }

    // Where property changes are announced: the connection that owns the
    // service name. Without one nothing is announced.
    void AnnounceOn(const QDBusConnection& connection) { m_connection = connection; }

    // Compares the properties with what was last announced and announces
    // those that differ. Called whenever the changer shows something.
    void Refresh();

    // Why a command was refused: the D-Bus error name.
    static QString ErrorName(ControlRefusal kind);

public slots:
    Q_SCRIPTABLE void Next();
    Q_SCRIPTABLE void Pause();
    Q_SCRIPTABLE void Resume();
    Q_SCRIPTABLE void ChangeTo(const QString& name);
    Q_SCRIPTABLE void SetAsNext(const QString& name);
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void Quit();
    Q_SCRIPTABLE QString Status(int& seconds_left, QString& folder, QString& current,
                                QString& next);

private:
    template <typename F> void guarded(F&& command);

    TChangerControl m_control;
    ChangerStatus m_announced;
    std::optional<QDBusConnection> m_connection;
    bool m_refreshing = false;
};

} // namespace quorvel
