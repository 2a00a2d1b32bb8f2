#include "changer/changerbus.h"
#include "changer/quormain.h"
#include "changer/singlerun.h"
#include "changer/taskicon/qttrayshell.h"
#include "common/clock.h"
#include "common/paths.h"
#include "common/setups.h"
#include "platform/gui/application.h"
#include "platform/idlewatcher.h"
#include "platform/services.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    using namespace quorvel;
    FixFormatSettings();
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("quorvel"));
    TApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // The window goes to the tray; only closing it ends the program.
    TApplication::setQuitOnLastWindowClosed(false);

    PlatformServices services = MakeLinuxPlatform();
    SetIdlePriority();

    ChangerOptions options;
    options.programPath = QCoreApplication::applicationFilePath();
    options.programFolder = ProgramFolder();

    QtTrayShell shell;
    TQuorvelForm form(services, SystemClock(), shell, options);
    shell.trayAppeared = [&form] { form.TrayAppeared(); };
    QObject::connect(&form, &TQuorvelForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // --- one changer per session, and its control service ---------------
    TChangerBus control(form.Changer());
    SingleRun single;
    if (!single.claim(&control))
        return 0;
    QObject::connect(&form, &TQuorvelForm::stateShown, &control, &TChangerBus::Refresh);
    // ---------------------------------------------------------------------

    IdleWatcher idle(services, SystemClock());
    idle.start();

    form.show();
    form.FormCreate();
    return app.exec();
}
