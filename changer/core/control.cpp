// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/control.h"
#include "common/files.h"
#include "common/ownfiles.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <memory>

namespace quorvel {
namespace {

// The path with every symlink and ".." resolved; empty when it does not exist.
QString RealPath(const QString& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    return resolved ? QFile::decodeName(resolved.get()) : QString();
}

} // namespace

void TChangerControl::refuseWhileBusy() const
{
    if (m_changer.SettingsRunning())
        throw EControlRefused(ControlRefusal::Busy,
                              QStringLiteral("the settings dialog is open; try again when it "
                                             "has closed"));
    if (m_changer.Changing())
        throw EControlRefused(ControlRefusal::Busy,
                              QStringLiteral("a wallpaper change is under way; try again when it "
                                             "has finished"));
    if (m_changer.Converting())
        throw EControlRefused(ControlRefusal::Busy,
                              QStringLiteral("new bitmaps of the folder are being converted; try "
                                             "again when that has finished"));
}

void TChangerControl::refuseWhileStarting() const
{
    // Started with the session, the window's buttons come on when the start
    // phase ends: the session settles first. Started by hand they work at
    // once, and so do these commands.
    const int tag = m_changer.TimerTag();
    if (m_changer.Autostarted() && tag > kStartPhaseEnd)
        throw EControlRefused(ControlRefusal::Busy,
                              QStringLiteral("quorvel is starting; try again in %1 seconds")
                                  .arg(tag - kStartPhaseEnd));
}

void TChangerControl::refuseWhilePaused(const char* what) const
{
    if (m_changer.Disabled())
        throw EControlRefused(
            ControlRefusal::Paused,
            QStringLiteral("quorvel is paused; resume it to %1").arg(QLatin1String(what)));
}

void TChangerControl::Next()
{
    refuseWhileBusy();
    refuseWhileStarting();
    refuseWhilePaused("change the wallpaper");
    m_changer.ChangeWallpaper();
    // The caller learns that nothing new reached the screen, and why.
    if (!m_changer.LastChangeFailure().isEmpty())
        throw EControlRefused(ControlRefusal::Failed, m_changer.LastChangeFailure());
}

void TChangerControl::Pause()
{
    refuseWhileBusy();
    if (!m_changer.Disabled())
        m_changer.DisableQuorvelClick();
}

void TChangerControl::Resume()
{
    refuseWhileBusy();
    if (m_changer.Disabled())
        m_changer.DisableQuorvelClick();
}

void TChangerControl::ChangeTo(const QString& nameOrPath)
{
    refuseWhileBusy();
    refuseWhileStarting();
    refuseWhilePaused("change the wallpaper");
    const QString name = ResolvePicture(nameOrPath);
    try {
        m_changer.ChangeTo(name);
    } catch (const EQuorvel& e) {
        throw EControlRefused(ControlRefusal::Failed, e.message());
    }
}

void TChangerControl::SetAsNext(const QString& nameOrPath)
{
    refuseWhileBusy();
    refuseWhileStarting();
    const QString name = ResolvePicture(nameOrPath);
    try {
        m_changer.SetAsNext(name);
    } catch (const EQuorvel& e) {
        throw EControlRefused(ControlRefusal::Failed, e.message());
    }
}

void TChangerControl::Show()
{
    // The tray icon's click is ignored while the settings dialog runs.
    if (m_changer.SettingsRunning())
        refuseWhileBusy();
    m_changer.TaskIconClick();
}

void TChangerControl::CheckQuit() const
{
    // "&Exit" is disabled during a change, and the window during the
    // settings run.
    refuseWhileBusy();
}

void TChangerControl::Quit()
{
    CheckQuit();
    m_changer.Button1Click();
}

ChangerStatus TChangerControl::Status() const
{
    ChangerStatus status;
    if (m_changer.SettingsRunning())
        status.state = QStringLiteral("settings");
    else if (m_changer.Changing() || m_changer.Converting())
        status.state = QStringLiteral("changing");
    else if (m_changer.Disabled())
        status.state = QStringLiteral("paused");
    else
        status.state = QStringLiteral("idle");
    // In the start phase the countdown has not begun: the first change comes
    // when the phase ends (a start by hand, or one that exits after it), or
    // the countdown's full length after that. After a change made in the
    // phase, its countdown begins when the phase ends.
    const int tag = m_changer.TimerTag();
    const bool changeAtPhaseEnd = m_changer.ExitAfterChange() || !m_changer.Autostarted();
    if (tag > kStartPhaseEnd && m_changer.ChangedInStartPhase())
        status.secondsLeft = tag - kStartPhaseEnd + m_changer.SecondsLeft();
    else if (tag > kStartPhaseEnd)
        status.secondsLeft = tag - (changeAtPhaseEnd ? kStartPhaseEnd : 0);
    else
        status.secondsLeft = m_changer.SecondsLeft();
    status.folder = m_changer.PictureFolder();
    status.current = m_changer.CurrentPicture();
    status.next = m_changer.NextPicture();
    return status;
}

QString TChangerControl::ResolvePicture(const QString& nameOrPath) const
{
    const QString folder = m_changer.PictureFolder();
    const auto refuse = [&]() -> QString {
        throw EControlRefused(ControlRefusal::NotAPicture,
                              QStringLiteral("%1 is not a picture in %2").arg(nameOrPath, folder));
    };
    // A line break would split the lists the name is recorded in.
    if (nameOrPath.isEmpty() || nameOrPath.contains(QChar(0)) || !IsListableName(nameOrPath) ||
        folder.isEmpty())
        return refuse();

    QString name = nameOrPath;
    const qsizetype slash = nameOrPath.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // The caller's working folder is not ours: only absolute paths.
        if (!nameOrPath.startsWith(QLatin1Char('/')))
            return refuse();
        const QString folderPart = slash == 0 ? QStringLiteral("/") : nameOrPath.left(slash);
        const QString realFolder = RealPath(folder);
        if (realFolder.isEmpty() || RealPath(folderPart) != realFolder)
            return refuse();
        name = nameOrPath.mid(slash + 1);
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse();

    // Found as the hand-over finds it; a symlinked file is followed.
    const QFileInfo entry(ResolveName(folder, name));
    if (!IsPictureName(entry.fileName()) || !entry.isFile() || IsOwnFile(entry.fileName()))
        return refuse();
    return entry.fileName();
}

} // namespace quorvel
