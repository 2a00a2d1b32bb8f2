// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/changer.h"
#include "common/mathstr.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/usedfolders.h"
#include "picture/picture.h"

#include <algorithm>
#include <climits>

namespace quorvel {

QString TChanger::IdleText(int secondsLeft)
{
    return QStringLiteral("Idle... ") + IntToStrWidth(secondsLeft / 60, 0) +
           QStringLiteral(" min ") + IntToStrWidth(secondsLeft % 60, 0) +
           QStringLiteral(" sec until next wallpaper change.");
}

void TChanger::TimerTimer()
{
    --m_timerTag;
    if (m_timerTag == 179 && m_exitAfterChange)
        m_view.SetControlEnabled(ChangerControl::Button4, true);
    if (!m_options.autostarted && !m_changedInStartPhase && m_timerTag > kStartPhaseEnd &&
        m_timerTag < 180)
        m_view.ShowStatus(IdleText(m_timerTag - kStartPhaseEnd));
    if (m_timerTag == kStartPhaseEnd) {
        m_view.HideToTray();
        setButtons(true);
        m_timerTag = -1;
        // A change already made in the phase keeps its countdown. Otherwise
        // a login waits three minutes for the session to settle; a start by
        // hand changes now.
        if (!m_changedInStartPhase) {
            m_secondsLeft = kStartPhaseEnd;
            if (m_exitAfterChange || !m_options.autostarted)
                ChangeWallpaper();
        }
    }
    if (m_timerTag == 178) {
        setTimer(0);
        // The upkeep restarts the timer on every path, also when it throws.
        struct Restart
        {
            TChanger* self;
            ~Restart() { self->setTimer(1000); }
        } restart{this};
        CheckLegacyFiles();
        ConvertNewBitmaps();
    }
    if (m_timerTag == -2) {
        m_timerTag = -1;
        --m_secondsLeft;
        if (m_secondsLeft == 0)
            ChangeWallpaper();
        // A failed change stays in view until a change goes through.
        m_view.ShowStatus(m_disabled ? QStringLiteral("Disabled...")
                          : m_statusFailure.isEmpty()
                              ? IdleText(m_secondsLeft)
                              : m_statusFailure + QStringLiteral("  ") + IdleText(m_secondsLeft));
        m_view.ProcessMessages();
    }
}

void TChanger::LoadSettings()
{
    // A store that cannot be read is not an empty one: the user's choices
    // are in it. Run on the defaults and write nothing to it; say so once.
    const QString problem = RegistryReadProblem();
    m_storeUnreadable = !problem.isEmpty();
    if (m_storeUnreadable) {
        m_changeInterval = 3600;
        m_exitAfterChange = false;
        m_saverSeconds = 30;
        m_pictureFolder = WallpaperFolderFromSetting(QString());
        if (!m_storeProblemShown) {
            m_storeProblemShown = true;
            showError(problem +
                      QStringLiteral("\n\nQuorvel runs on its default settings and writes "
                                     "nothing to that file until it can be read again."));
        }
        return;
    }
    WriteNewAccountStretchDefaults();
    TRegistry reg;
    QString folderValue;
    try {
        reg.OpenKey(QLatin1String(kSettingsKey), true);
    } catch (...) {
    }
    try {
        // A hand-edited Interval of 0 or less counts as one minute; a huge
        // one is kept within the seconds' range.
        const qint64 minutes =
            std::clamp<qint64>(reg.ReadInteger(QStringLiteral("Interval")), 1, INT_MAX / 60);
        m_changeInterval = int(minutes * 60);
    } catch (...) {
        m_changeInterval = 3600;
    }
    try {
        m_exitAfterChange = reg.ReadString(QStringLiteral("ExitOnChange")) == QLatin1String("Yes");
    } catch (...) {
        m_exitAfterChange = false;
    }
    try {
        m_saverSeconds = reg.ReadInteger(QStringLiteral("ScreenSaverInterval"));
    } catch (...) {
        m_saverSeconds = 30;
    }
    try {
        folderValue = reg.ReadString(QStringLiteral("WallpaperFolder"));
    } catch (...) {
        folderValue.clear();
    }
    reg.CloseKey();
    const bool useDefault = IsBlank(folderValue);
    m_pictureFolder = WallpaperFolderFromSetting(useDefault ? QString() : folderValue);
    if (useDefault)
        SaveDefaultSettings();
    // The store keeps only the current folder; uninstalling clears every
    // folder the changer has written into.
    RememberUsedFolder(m_pictureFolder);
}

void TChanger::SaveDefaultSettings()
{
    try {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteInteger(QStringLiteral("Interval"), m_changeInterval / 60);
        reg.WriteInteger(QStringLiteral("ScreenSaverInterval"), m_saverSeconds);
        reg.WriteString(QStringLiteral("WallpaperFolder"), m_pictureFolder);
        reg.CloseKey();
    } catch (...) {
        // Defaults that cannot be written are simply read again next time.
    }
}

} // namespace quorvel
