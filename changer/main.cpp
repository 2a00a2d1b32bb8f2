#include "changer/quormain.h"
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
    TQuorvelForm form(services, SystemClock(), shell, options);
    shell.trayAppeared = [&form] { form.TrayAppeared(); };
    QObject::connect(&form, &TQuorvelForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    IdleWatcher idle(services, SystemClock());
    idle.start();

    form.show();
    form.FormCreate();
    return app.exec();
}
