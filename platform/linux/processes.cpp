// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/processes.h"

#include <QEventLoop>
#include <QProcess>

namespace quorvel::linux_platform {

// Starts programs through QProcess, either detached or with a wait that runs a local event loop
// until the child ends; both ways refuse an empty program name.
bool QtProcessStarter::startDetached(const QString& program, const QStringList& args)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, args);
}

bool QtProcessStarter::runAndWait(const QString& program, const QStringList& args)
{
    if (program.isEmpty())
        return false;
    QProcess child;
    // The child's output goes where ours goes.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            loop.quit();
    });
    child.start(program, args);
    if (!child.waitForStarted(-1))
        return false;
    // A short-lived child may have ended during waitForStarted(). Its quit() then came before
    // exec() and is lost, so entering the loop would hang.
    if (child.state() != QProcess::NotRunning)
        loop.exec();
    return true;
}

} // namespace quorvel::linux_platform
