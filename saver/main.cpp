// SPDX-License-Identifier: GPL-3.0-or-later
// quorvsrv: the screen saver. Run ("/S"), configure ("/C" or nothing),
// preview ("/P <window id>") and password change ("/A").
#include "common/clock.h"
#include "common/paths.h"
#include "common/setups.h"
#include "platform/gui/application.h"
#include "platform/gui/startcheck.h"
#include "platform/services.h"
#include "saver/modes.h"
#include "saver/preview.h"
#include "saver/saverform.h"
#include "saver/waylandlock.h"
#include "saver/x11window.h"

#include <QThread>
#include <cstdio>

using namespace quorvel;

namespace {

// Starts the screen saver program and carries it to its exit code. The command line first passes
// the start check, then StartSaverEntry picks the mode, and the program either ends there, waits
// on a preview window or runs the slideshow form in the event loop. Errors thrown on the way meet
// in one handler, which reports them and sets the exit code to 2, after which the single-instance
// lock is released.
constexpr const char kUsageText[] =
    "Usage: quorvsrv [/S | /C | /P WINDOW | /A]\n"
    "The Quorvel screen saver: a full-screen slideshow of the wallpaper folder.\n"
    "\n"
    "  /S         run the slideshow (so does any argument not listed here)\n"
    "  /C         configure: open the settings on the Screen Saver page (also\n"
    "             without an argument)\n"
    "  /P WINDOW  preview: wait while the window of that decimal number is shown\n"
    "  /A         change the password: open the settings, as /C does\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The switches may start with / or - or stand alone (S, C, P, A), in either\n"
    "case; only their first two characters count. See quorvsrv(1).\n";
const ProgramUsage kUsage{"quorvsrv", kUsageText};

int RunPreview(const QStringList& args)
{
    // ParsePreviewWindowId throws when the number is missing or malformed; the handler in main
    // reports it.
    TX11WindowProbe probe(ParsePreviewWindowId(args));
    const PreviewEnd end =
        WaitForPreviewWindow([&probe] { return probe.isVisible(); }, SystemClock(),
                             [](qint64 ms) {
                                 // No event loop runs in preview mode, so pending events are
                                 // handled here before each pause.
                                 QCoreApplication::processEvents();
                                 QThread::msleep(ulong(ms));
                             });
    if (end == PreviewEnd::NeverShown)
        std::fputs("quorvsrv: the preview window never appeared; giving up.\n", stderr);
    // A window that never appeared is reported on stderr but still ends with code 0.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A negative code means go on; 0 or more is the exit code, returned before any application
    // object exists.
    if (const int code = CheckProgramStart(kUsage, argc, argv); code >= 0)
        return code;
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvsrv"));
    TApplication::SetTitle(QStringLiteral("Quorvel Screen Saver"));
    FixFormatSettings();

    const QStringList args = QCoreApplication::arguments().mid(1);
    // Declared outside the try block so that the lock can still be released after an exception.
    PlatformServices platform = MakeLinuxPlatform();
    int status = 0;
    try {
        const EntryDecision entry =
            StartSaverEntry(args, platform, SiblingProgram(QString::fromLatin1(kSettingsProgram)));
        if (!entry.proceed)
            return 0;
        // Without its lock a second saver could run beside this one.
        if (platform.saverLock && !platform.saverLock->isHeld()) {
            std::fprintf(stderr, "quorvsrv: not starting: %s\n",
                         qPrintable(platform.saverLock->problem()));
            return 2;
        }
        if (entry.mode == SaverMode::Preview) {
            status = RunPreview(args);
        } else {
            SaverFormContext context;
            context.platform = &platform;
            context.clock = &SystemClock();
            // The form is declared before the lock that refers to it, so it is destroyed after it.
            TSaverForm form(context);
            // Where the compositor lets a client lock, the protected saver
            // is the session's lock and maps no window of its own.
            TWaylandLock waylandLock(form);
            // The form gets a window of its own just when the Wayland lock did not start.
            if (!waylandLock.Start())
                form.showFullScreen();
            status = app.exec();
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A window that failed half-way may have left the pointer hidden.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        // Written to stderr first, so the message is out before HandleException takes over.
        std::fprintf(stderr, "quorvsrv: %s\n", qPrintable(TApplication::DescribeException(error)));
        TApplication::HandleException(error);
        status = 2;
    }
    if (platform.saverLock)
        platform.saverLock->release();
    return status;
}
