// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

struct PlatformServices;

// What the saver was started for, from its first argument.
enum class SaverMode
{
    PasswordChange,
    Preview,
    Configure,
    Run
};

// Decides the mode from the arguments after the program name. The first
// argument, upper-cased, decides by its first two characters: "/A", "-A" or
// a leading "A" asks for a password change, likewise P for preview and C
// (or no argument at all) for configure; anything else runs the slideshow.
SaverMode ParseSaverMode(const QStringList& args);

// The preview window's number: an X11 window id in decimal. Throws EQuorvel
// with a message for the user when it is missing or not a window number.
quint32 ParsePreviewWindowId(const QStringList& args);

// The settings program started for configure and password change.
inline constexpr const char* kSettingsProgram = "quorset";
inline constexpr const char* kSettingsPageArg = "/SCREENSAVER";

struct EntryDecision
{
    SaverMode mode;
    // False when the program is to end now: the settings program was
    // started, or another saver holds the single-instance lock.
    bool proceed;
};

// The entry's first steps: the mode, the settings program for configure and
// password change (started detached; the saver does not wait), and the
// single-instance lock for preview and run, which stays held in
// `platform.saverLock` until the program ends.
EntryDecision StartSaverEntry(const QStringList& args, PlatformServices& platform,
                              const QString& settingsProgramPath);

} // namespace quorvel
