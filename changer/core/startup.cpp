// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/registry.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

namespace quorvel {

TChanger::TChanger(PlatformServices& services, const IClock& clock, IChangerView& view,
                   ChangerOptions options)
    : m_services(services), m_clock(clock), m_view(view), m_options(std::move(options))
{
}

QString TChanger::FolderFile(const QString& name) const
{
    return ResolveName(m_pictureFolder, name);
}

void TChanger::setTimer(int ms)
{
    m_timerInterval = ms;
    m_view.SetTimerInterval(ms);
}

void TChanger::setButtons(bool enabled)
{
    for (ChangerControl control :
         {ChangerControl::Button1, ChangerControl::Button2, ChangerControl::Button4,
          ChangerControl::Button3, ChangerControl::Button5})
        m_view.SetControlEnabled(control, enabled);
}

void TChanger::showError(const QString& text)
{
    m_view.ShowMessage(MessageKind::Error, QStringLiteral("Error"), text);
}

void TChanger::FormCreate()
{
    m_settingsRunning = false;
    m_previewWanted = true;
    LoadSettings();
    m_secondsLeft = m_changeInterval;
    // Leftovers of writes killed in an earlier run; ours of this run are
    // younger than the process.
    RemoveStaleTemporaries(m_pictureFolder, m_options.startedAt.isValid() ? m_options.startedAt
                                                                          : ProcessStartTime());
    loadPreviewFromNext();
    // The monitors may have changed while no changer ran (a laptop docked
    // before logging in): the bitmaps are drawn again for the monitors there
    // are now, which also hands the new one to the desktop.
    bool redrawn = false;
    try {
        redrawn = !BitmapsFitMonitors() && MonitorsChanged();
    } catch (...) {
        // Drawn again at the next change; the start goes on.
    }
    if (!redrawn)
        restoreRecordedWallpaper();
    recallPictureNames();
    if (!m_options.autostarted) {
        // Started by hand: the user is here, the window works at once and
        // counts down to a first change at the fifth tick.
        setButtons(true);
        m_view.ShowStatus(IdleText(kHandStartTicks));
    }
    // A store that cannot be written must not leave the changer without its
    // timer: start it, then let the first failure be shown.
    // With a store that cannot be read they are skipped: the user's
    // DisableScreenSaver and Run choices are unknown.
    std::exception_ptr failure;
    try {
        if (!m_storeUnreadable)
            applyStartupWrites();
    } catch (...) {
        failure = std::current_exception();
    }
    setTimer(1000);
    if (failure)
        std::rethrow_exception(failure);
}

// Desktops that forget the wallpaper at logout get the recorded one again.
void TChanger::restoreRecordedWallpaper()
{
    if (m_services.wallpaper->keepsWallpaper())
        return;
    QString recorded;
    try {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), false))
            recorded = reg.ReadString(QStringLiteral("WallPaper"));
    } catch (...) {
        return;
    }
    if (IsBlank(recorded) || !QFileInfo(recorded).isFile())
        return;
    // Our own bitmap goes as each change hands it over: with several
    // monitors each one takes its own part, not the whole desktop squeezed.
    if (QFileInfo(recorded) == QFileInfo(FolderFile(QLatin1String(kCurrentBitmap)))) {
        try {
            applyCurrent(currentMonitors());
            return;
        } catch (...) {
            // No layout to cut it for: handed over whole below.
        }
    }
    m_services.wallpaper->apply(recorded);
}

namespace {

// A value the start-up writes itself: one of another type reads as empty, so
// the write below replaces it with a value of the right type.
QString ReadOwnString(TRegistry& reg, const QString& name)
{
    try {
        return reg.ReadString(name);
    } catch (const ERegistry&) {
        return QString();
    }
}

} // namespace

void TChanger::applyStartupWrites()
{
    // Each group on its own: a failing one does not skip the others. The
    // first failure is raised at the end.
    std::exception_ptr failure;
    auto group = [&failure](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    group([this] {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kRunKey), true)) {
            QString run = ReadOwnString(reg, QLatin1String(kRunValueName));
            if (run != QLatin1String("*")) {
                run = m_options.programPath;
                reg.WriteString(QLatin1String(kRunValueName), run);
            }
            reg.CloseKey();
            m_services.autostart->apply(run);
        }
    });
    group([] {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), true)) {
            reg.WriteString(QStringLiteral("ScreenSaveActive"), QStringLiteral("1"));
            if (IsBlank(ReadOwnString(reg, QStringLiteral("ScreenSaveTimeOut"))))
                reg.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("300"));
            reg.CloseKey();
        }
    });
    // An old copy of the saver in the system folder goes at every start.
    QFile::remove(ConfigDir() + QStringLiteral("/QUORVSRV.SCR"));
    group([this] {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        // The user's switch, never written here: a value of another type
        // counts as not "Yes", as a missing one does.
        QString disable;
        try {
            disable = reg.ReadString(QStringLiteral("DisableScreenSaver"));
        } catch (const ERegistry&) {
            disable.clear();
        }
        if (disable != QLatin1String("Yes")) {
            TIniFile ini(SystemIniPath());
            ini.WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                            m_options.programFolder + QStringLiteral("/quorvsrv"));
            // The screen-saver switch is the ScreenSaveActive value, "1" above.
        }
        reg.CloseKey();
    });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quorvel
