// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// What every graphical program does before its application object exists:
// answer --help and --version, and refuse to start, with one clear line and
// exit code 2, where Qt would otherwise abort without a usable platform.
namespace quorvel {

struct ProgramUsage
{
    const char* name;  // the program file's name, as in the messages
    const char* usage; // the text --help prints, ending with a newline
};

// The environment the platform choice depends on.
struct StartEnvironment
{
    QByteArray display;        // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM
    QByteArray sessionType;    // XDG_SESSION_TYPE

    static StartEnvironment FromProcess();
};

struct StartDecision
{
    int exitCode = -1; // -1: go on and create the application
    QString out;       // for stdout
    QString err;       // for stderr
};

// True when a platform plug-in answering to this key (e.g. "xcb",
// "wayland", "offscreen") is installed.
using PluginProbe = std::function<bool(const QString& key)>;
// True when the X display of this name (DISPLAY's form) can be opened.
using DisplayProbe = std::function<bool(const QByteArray& name)>;

// The decision alone, for tests. `args` are the program's arguments after
// its name. Without `canOpenDisplay` an X display is taken as it is named.
StartDecision DecideProgramStart(const ProgramUsage& program, const QStringList& args,
                                 const StartEnvironment& env, const PluginProbe& hasPlugin,
                                 const DisplayProbe& canOpenDisplay = {});

// Looks for platform plug-ins where Qt does: `extraFolders` (the
// -platformpluginpath option), QT_QPA_PLATFORM_PLUGIN_PATH, QT_PLUGIN_PATH,
// Qt's own plug-in folder and the program's folder.
bool PlatformPluginInstalled(const QString& key, const QStringList& extraFolders = {});

// Call first in main. Prints what the decision says and returns the exit
// code to end with, or -1 to go on.
int CheckProgramStart(const ProgramUsage& program, int argc, char** argv);

} // namespace quorvel
