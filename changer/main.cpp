// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/changerbus.h"
#include "changer/quormain.h"
#include "changer/singlerun.h"
#include "changer/taskicon/qttrayshell.h"
#include "common/clock.h"
#include "common/paths.h"
#include "common/setups.h"
#include "platform/gui/application.h"
#include "platform/gui/startcheck.h"
#include "platform/idlewatcher.h"
#include "platform/services.h"

#include <QCoreApplication>

namespace {

constexpr const char kUsageText[] =
    "Usage: quorvel [--autostart]\n"
    "The Quorvel wallpaper changer: shows the pictures of the wallpaper folder in\n"
    "turn as the desktop wallpaper, from the system tray.\n"
    "\n"
    "  --autostart  the start at logon, as the autostart entry does it\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Settings: quorset. Screen saver: quorvsrv. See quorvel(1).\n";
const quorvel::ProgramUsage kUsage{"quorvel", kUsageText};

} // namespace

int main(int argc, char** argv)
{
    using namespace quorvel;
    // A result of 0 or more is the exit code and ends the program before a TApplication exists; a
    // negative one lets the start go on.
    if (const int code = CheckProgramStart(kUsage, argc, argv); code >= 0)
        return code;
    FixFormatSettings();
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("quorvel"));
    TApplication::SetTitle(QStringLiteral("Quorvel"));
    // The window goes to the tray; only closing it ends the program.
    TApplication::setQuitOnLastWindowClosed(false);

    PlatformServices services = MakeLinuxPlatform();
    SetIdlePriority();

    ChangerOptions options;
    options.programPath = QCoreApplication::applicationFilePath();
    options.programFolder = ProgramFolder();
    options.autostarted = app.arguments().contains(QLatin1String(kAutostartArgument));

    QtTrayShell shell;
    // The services and the shell are declared before the form, which takes both by reference.
    // Locals are destroyed in reverse order, so the shell still exists when the form's destructor
    // takes its tray icon down.
    TQuorvelForm form(services, SystemClock(), shell, options);
    shell.setMenu(form.TaskMenu);
    shell.trayAppeared = [&form] { form.TrayAppeared(); };
    // quit() has no effect before exec() runs. Queued, it can still end the program when the
    // window is closed during FormCreate().
    QObject::connect(&form, &TQuorvelForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // --- one changer per session, and its control service ---------------
    TChangerBus control(form.Changer());
    SingleRun single;
    // Claimed before the window is shown, so a start that is refused ends with code 0 and nothing
    // on the screen.
    if (!single.claim(control))
        return 0;
    QObject::connect(&form, &TQuorvelForm::stateShown, &control, &TChangerBus::Refresh);
    // ---------------------------------------------------------------------

    IdleWatcher idle(services, SystemClock());
    idle.start();

    // Shown first, because FormCreate() centres the window again with the frame it has by then.
    form.show();
    form.FormCreate();
    return app.exec();
}
