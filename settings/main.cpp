// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/archive.h"
#include "common/setups.h"
#include "platform/gui/application.h"
#include "platform/gui/startcheck.h"
#include "platform/services.h"
#include "settings/options.h"

#include <QGuiApplication>

namespace {

// Runs the settings dialog as a program of its own. The command line is checked first; then the
// application object, the platform services and the archive busy hook are set up before the form
// is built. The form receives the arguments without the program name and picks its first page from
// them.
constexpr const char kUsageText[] =
    "Usage: quorset [/SETTINGS | /SCREENSAVER | /QWPSUPPORT]\n"
    "Quorvel Extensions, the settings of the Quorvel wallpaper changer and screen\n"
    "saver. The first argument chooses the page shown first:\n"
    "\n"
    "  /SETTINGS     Wallpaper (also without an argument)\n"
    "  /SCREENSAVER  Screen Saver\n"
    "  /QWPSUPPORT   QWP support\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "See quorset(1).\n";
const quorvel::ProgramUsage kUsage{"quorset", kUsageText};

} // namespace

int main(int argc, char** argv)
{
    // Zero or more is a finished exit code and ends the program before the application object is
    // made; a negative one lets the start go on.
    if (const int code = quorvel::CheckProgramStart(kUsage, argc, argv); code >= 0)
        return code;
    quorvel::FixFormatSettings();
    quorvel::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorset"));
    quorvel::TApplication::SetTitle(QLatin1String(quorvel::kOptionsTitle));
    // Declared before the form, which takes it by reference, so it is destroyed after the form.
    quorvel::PlatformServices platform = quorvel::MakeLinuxPlatform();
    // Qt stacks override cursors, so each call with true needs one with false, or the wait cursor
    // stays.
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
