#include "codec/archive.h"
#include "common/setups.h"
#include "platform/gui/application.h"
#include "platform/services.h"
#include "settings/options.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    quorvel::FixFormatSettings();
    quorvel::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorset"));
    quorvel::TApplication::SetTitle(QLatin1String(quorvel::kOptionsTitle));
    quorvel::PlatformServices platform = quorvel::MakeLinuxPlatform();
    quorvel::SetArchiveBusyHook([](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
    // The dialog's own long loops run at idle priority, as the rest of the
    // suite's background work does.
    quorvel::SetIdlePriority();
    quorvel::TOptionsForm form(platform, app.arguments().mid(1));
    form.show();
    QApplication::exec();
    return 0;
}
