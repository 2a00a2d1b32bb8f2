#include "changer/core/changer.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/registry.h"

#include <QFile>
#include <QFileInfo>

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
    loadPreviewFromNext();
    restoreRecordedWallpaper();
    applyStartupWrites();
    setTimer(1000);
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
    if (!IsBlank(recorded) && QFileInfo(recorded).isFile())
        m_services.wallpaper->apply(recorded);
}

void TChanger::applyStartupWrites()
{
    {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kRunKey), true)) {
            QString run = reg.ReadString(QLatin1String(kRunValueName));
            if (run != QLatin1String("*")) {
                run = m_options.programPath;
                reg.WriteString(QLatin1String(kRunValueName), run);
            }
            reg.CloseKey();
            m_services.autostart->apply(run);
        }
    }
    {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), true)) {
            reg.WriteString(QStringLiteral("ScreenSaveActive"), QStringLiteral("1"));
            if (IsBlank(reg.ReadString(QStringLiteral("ScreenSaveTimeOut"))))
                reg.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("300"));
            reg.CloseKey();
        }
    }
    // An old copy of the saver in the system folder goes at every start.
    QFile::remove(ConfigDir() + QStringLiteral("/QUORVSRV.SCR"));
    {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        if (reg.ReadString(QStringLiteral("DisableScreenSaver")) != QLatin1String("Yes")) {
            TIniFile ini(SystemIniPath());
            ini.WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                            m_options.programFolder + QStringLiteral("/quorvsrv"));
            // The screen-saver switch is the ScreenSaveActive value, "1" above.
        }
        reg.CloseKey();
    }
}

} // namespace quorvel
