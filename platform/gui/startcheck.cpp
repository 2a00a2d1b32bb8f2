// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/startcheck.h"
#include "platform/linux/x11.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <cstdio>

namespace quorvel {
namespace {

// Qt reads these options from the command line as well as the environment
// ("-platform" and "--platform" alike).
QString OptionValue(const QStringList& args, const QString& option)
{
    // The last occurrence wins: "-platform xcb --platform wayland" gives "wayland". The loop stops
    // one short of the end, so an option given last, without a value, is ignored and args[i + 1]
    // stays in range.
    QString value;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1Char('-') + option || a == QLatin1String("--") + option)
            value = args[i + 1];
    }
    return value;
}

// The plug-ins Qt would try, in its order. Without an explicit choice it
// tries Wayland first in a Wayland session and falls back to X11.
QStringList PlatformCandidates(const QStringList& args, const StartEnvironment& env)
{
    QString chosen = OptionValue(args, QStringLiteral("platform"));
    // The command line wins; the environment variable is read only when the option is missing or
    // empty.
    if (chosen.isEmpty())
        chosen = QString::fromLocal8Bit(env.qpaPlatform);
    QStringList candidates;
    if (!chosen.isEmpty()) {
        // A choice may be a list: "wayland;xcb:option=value" gives "wayland" and then "xcb".
        for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // "xcb:option=value": the key is what comes before the options.
            const QString key = entry.section(QLatin1Char(':'), 0, 0).trimmed();
            if (!key.isEmpty())
                candidates.append(key);
        }
        // A choice without any key in it, such as ";", falls through to the defaults below.
        if (!candidates.isEmpty())
            return candidates;
    }
    // Either sign of a Wayland session is enough. Then the result is "wayland", "xcb"; otherwise
    // it is "xcb" alone.
    if (!env.waylandDisplay.isEmpty() || env.sessionType == "wayland")
        candidates.append(QStringLiteral("wayland"));
    candidates.append(QStringLiteral("xcb"));
    return candidates;
}

// Folders that do not exist may be in the list, since PluginInFolders passes over them.
QStringList PluginFolders(const QStringList& extra)
{
    QStringList folders = extra;
    const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty())
        folders.append(own);
    // These entries are plug-in roots and need "/platforms" added; the variable read above names
    // the platform folder itself and is taken as it stands.
    const QStringList pluginPath =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& path : pluginPath)
        folders.append(path + QStringLiteral("/platforms"));
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    // Qt also looks beside the program file.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // The canonical path follows links, so a program started through a symbolic link is searched
    // for beside the real file.
    if (self.exists())
        folders.append(QFileInfo(self.canonicalFilePath()).absolutePath() +
                       QStringLiteral("/platforms"));
    return folders;
}

// True at the first match in any folder. A file that is no Qt plug-in has empty metadata, hence no
// keys, and is passed over. One plug-in may list several keys, and case does not matter.
bool PluginInFolders(const QString& key, const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
            // The keys are in the plug-in's metadata, read without loading it.
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath())
                                         .metaData()
                                         .value(QLatin1String("MetaData"))
                                         .toObject();
            const QJsonArray keys = meta.value(QLatin1String("Keys")).toArray();
            for (const QJsonValue& k : keys) {
                if (k.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

// qgetenv gives an empty array for an unset variable and for an empty one, so the two count the
// same from here on.
StartEnvironment StartEnvironment::FromProcess()
{
    StartEnvironment env;
    env.display = qgetenv("DISPLAY");
    env.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    env.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    env.sessionType = qgetenv("XDG_SESSION_TYPE");
    return env;
}

// Help and version are answered first, so they work without a display. Next comes the case of no
// session at all, then the candidates in order until one is usable. A decision returned with
// nothing filled in means the start may go on. The probes are passed in, so the result depends on
// the arguments alone.
StartDecision DecideProgramStart(const ProgramUsage& program, const QStringList& args,
                                 const StartEnvironment& env, const PluginProbe& hasPlugin,
                                 const DisplayProbe& canOpenDisplay)
{
    const QString name = QString::fromLatin1(program.name);
    StartDecision decision;
    // The first of the two options found decides, wherever it stands, even in the place of another
    // option's value.
    for (const QString& a : args) {
        if (a == QLatin1String("--help")) {
            decision.exitCode = 0;
            decision.out = QString::fromUtf8(program.usage);
            return decision;
        }
        if (a == QLatin1String("--version")) {
            decision.exitCode = 0;
            decision.out = name + QStringLiteral(" " QUORVEL_VERSION "\n");
            return decision;
        }
    }

    // A platform named by the user skips the session check below, as it may need neither X11 nor
    // Wayland; its plug-in is still looked for.
    const bool explicitPlatform =
        !OptionValue(args, QStringLiteral("platform")).isEmpty() || !env.qpaPlatform.isEmpty();
    const QString displayOption = OptionValue(args, QStringLiteral("display"));
    // The display option takes precedence over DISPLAY, and the same name goes to the connection
    // probe later.
    const QByteArray displayName =
        displayOption.isEmpty() ? env.display : displayOption.toLocal8Bit();
    const bool haveDisplay = !displayName.isEmpty();
    if (!explicitPlatform && !haveDisplay && env.waylandDisplay.isEmpty()) {
        decision.exitCode = 2;
        decision.err =
            name +
            QStringLiteral(" needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return decision;
    }

    // One reason for each candidate turned down. They are reported only if no candidate is left; a
    // usable one drops them.
    QStringList reasons;
    for (const QString& key : PlatformCandidates(args, env)) {
        if (!hasPlugin(key)) {
            QString reason = QStringLiteral("\"%1\" is not installed").arg(key);
            if (key.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive))
                reason += QStringLiteral(" (package qt6-wayland)");
            reasons.append(reason);
            continue;
        }
        // The X11 plug-in has nothing to connect to without a display name.
        if (key.compare(QLatin1String("xcb"), Qt::CaseInsensitive) == 0 && !haveDisplay) {
            reasons.append(QStringLiteral("\"xcb\" needs DISPLAY, which is not set"));
            continue;
        }
        // A stale DISPLAY (a closed session, an ssh login without its X
        // forwarding) would make Qt abort with a core dump.
        if (key.compare(QLatin1String("xcb"), Qt::CaseInsensitive) == 0 && canOpenDisplay &&
            !canOpenDisplay(displayName)) {
            reasons.append(QStringLiteral("\"xcb\" cannot open the X display \"%1\"")
                               .arg(QString::fromLocal8Bit(displayName)));
            continue;
        }
        return decision; // Qt can take it from here.
    }
    // In a Wayland session without the Wayland plug-in and without DISPLAY, with xcb installed,
    // the list reads: "wayland" is not installed (package qt6-wayland); "xcb" needs DISPLAY, which
    // is not set.
    decision.exitCode = 2;
    decision.err = name + QStringLiteral(" cannot start: no usable Qt platform plug-in: ") +
                   reasons.join(QStringLiteral("; ")) + QLatin1Char('\n');
    return decision;
}

bool PlatformPluginInstalled(const QString& key, const QStringList& extraFolders)
{
    return PluginInFolders(key, PluginFolders(extraFolders));
}

int CheckProgramStart(const ProgramUsage& program, int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QStringList extraFolders;
    // The folder named here is searched too, so that a plug-in found only there is not reported as
    // missing.
    const QString extraFolder = OptionValue(args, QStringLiteral("platformpluginpath"));
    if (!extraFolder.isEmpty())
        extraFolders.append(extraFolder);
    // The lambda may hold extraFolders by reference because the probes are called only during this
    // call.
    const StartDecision decision = DecideProgramStart(
        program, args, StartEnvironment::FromProcess(),
        [&extraFolders](const QString& key) { return PlatformPluginInstalled(key, extraFolders); },
        [](const QByteArray& name) { return linux_platform::x11::CanOpenDisplay(name); });
    if (!decision.out.isEmpty()) {
        // Requested text goes to stdout and errors to stderr, so a pipe receives only what was
        // asked for. The flush writes the text out before the caller acts on the exit code.
        std::fputs(decision.out.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!decision.err.isEmpty())
        std::fputs(decision.err.toLocal8Bit().constData(), stderr);
    return decision.exitCode;
}

} // namespace quorvel
