// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"
#include "common/registry.h"
#include "picture/desktop.h"
#include "picture/picture.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <unistd.h>

namespace quorvel {
namespace {

QString LowerCaseAscii(const QString& text)
{
    QString result = text;
    for (QChar& ch : result) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    return result;
}

// Thrown inside the change when there is nothing to pick.
struct NoPicture
{
};

QString FolderWriteError(const QString& folder, const QString& reason)
{
    const bool writable = WritableForUser(folder);
    if (!writable)
        return QStringLiteral("The folder %1 is not writable! Quorvel keeps its wallpaper "
                              "bitmaps and its list of shown pictures there.\n%2")
            .arg(folder, reason);
    return QStringLiteral("Cannot write into the folder %1!\n%2").arg(folder, reason);
}

} // namespace

// NEXTPIC.BMP is only ever replaced whole (written beside and renamed over),
// never changed in place, so QUORVEL.BMP may share its data: a hard link
// renamed into place swaps in an instant and atomically, with no copy of a
// screen-sized bitmap. A copy stands in where links are not possible.
bool SwapInNext(const QString& next, const QString& current)
{
    // Hidden, as every temporary name of ours in the folder.
    const QFileInfo target(current);
    const QByteArray temp = QFile::encodeName(target.path() + QStringLiteral("/.") +
                                              target.fileName() + QStringLiteral(".link-tmp"));
    ::unlink(temp.constData());
    if (::link(QFile::encodeName(next).constData(), temp.constData()) == 0) {
        if (::rename(temp.constData(), QFile::encodeName(current).constData()) == 0) {
            // Renaming a link onto a name of the same file leaves both.
            ::unlink(temp.constData());
            return true;
        }
        ::unlink(temp.constData());
    }
    return CopyFileTo(next, current);
}

void RemoveShownNames(QStringList& candidates, const QStringList& shown)
{
    QHash<QString, int> pending;
    pending.reserve(shown.size());
    for (const QString& name : shown)
        ++pending[UpperCaseAscii(name)];
    QStringList kept;
    kept.reserve(candidates.size());
    for (const QString& name : std::as_const(candidates)) {
        auto it = pending.find(UpperCaseAscii(name));
        if (it != pending.end() && it.value() > 0)
            --it.value();
        else
            kept.append(name);
    }
    candidates.swap(kept);
}

void TChanger::ChangeWallpaper()
{
    // A change asked for while one runs (the tray menu stays usable while
    // the change lets messages run) or while the folder is tidied is dropped.
    if (Busy())
        return;

    // Give way to a running screen saver and to the off switch.
    bool saverRunning = false;
    if (!m_disabled) {
        saverRunning = !m_services.saverLock->tryAcquire();
        if (!saverRunning)
            m_services.saverLock->release();
    }
    if (m_disabled || saverRunning) {
        m_secondsLeft = 60;
        return;
    }

    m_changing = true;
    if (m_timerTag > kStartPhaseEnd)
        m_changedInStartPhase = true;
    setButtons(false);
    setTimer(0);
    m_view.ShowStatus(QStringLiteral("Selecting new wallpaper..."));
    m_view.ProcessMessages();

    const QString current = FolderFile(QLatin1String(kCurrentBitmap));
    try {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), false))
            reg.WriteString(QStringLiteral("WallPaper"), current);
    } catch (...) {
        // The record is a convenience; the change goes on without it.
    }

    changeOnce();
    // A change with nothing prepared only rendered its pick. A run that ends
    // after this change would leave no wallpaper: take the second step now.
    if (m_retrySoon && m_exitAfterChange)
        changeOnce();

    loadPreviewFromNext();
    m_view.ProcessMessages();

    // A first change with nothing prepared has no wallpaper to hand over yet;
    // any other refusal is the user's to see, or the desktop keeps the old
    // picture while the status line claims a new one.
    if (!applyCurrent(currentMonitors()) && QFileInfo::exists(current)) {
        m_services.beeper->beep();
        showError(QStringLiteral("The desktop did not take the new wallpaper %1 (%2).")
                      .arg(current, m_services.wallpaper->backendName()));
    }

    setButtons(true);
    m_secondsLeft = m_retrySoon ? 1 : m_changeInterval;
    setTimer(1000);
    m_changing = false;

    m_view.ShowStatus(QStringLiteral("Here's your next wallpaper. Have a nice day!"));
    if (m_exitAfterChange) {
        m_view.CloseWindow();
    } else {
        m_view.ProcessMessages();
        m_view.HideToTray();
    }
}

// Lists, picks, swaps, renders and records: the part of a change that the
// first change of all runs twice.
void TChanger::changeOnce()
{
    m_retrySoon = false;
    try {
        m_view.ShowStatus(QStringLiteral("Selecting new wallpaper..."));
        m_view.ProcessMessages();

        const QStringList candidates = ListPictureCandidates(m_pictureFolder);
        QStringList shown;
        try {
            shown = ReadNameList(FolderFile(QLatin1String(kShownList)));
        } catch (...) {
            shown.clear();
        }
        // The cycle rule runs per pick (several monitors pick in one change).
        if (!pickAndRender(candidates, shown))
            throw NoPicture{};
    } catch (const EQuorvel& e) {
        // The pick was made but could not be recorded: the folder refuses
        // writes. Say so rather than claim there are no pictures.
        m_services.beeper->beep();
        showError(FolderWriteError(m_pictureFolder, e.message()));
    } catch (...) {
        m_services.beeper->beep();
        showError(QStringLiteral("No .JPG files found! Please, check folder ") + m_pictureFolder +
                  QStringLiteral("!"));
    }
}

// Picks from the cycle over the folder's pictures (one, or one per monitor
// with EachMonitor on), swaps the bitmaps, renders the picks and records
// them in the shown list. False when there is nothing to pick; throws when
// the shown list cannot be written.
bool TChanger::pickAndRender(const QStringList& folder, QStringList& shown)
{
    if (folder.isEmpty())
        return false;
    const QList<MonitorInfo> monitors = currentMonitors();
    const bool each = monitors.size() > 1 && ReadEachMonitor();
    const quint32 seed = quint32(m_clock.now().time().msecsSinceStartOfDay()) + m_options.seed;
    QRandomGenerator generator(seed);
    const QStringList picks =
        PickFromCycle(folder, shown, each ? int(monitors.size()) : 1, generator);
    QStringList names;
    for (int i = 0; i < monitors.size(); ++i)
        names << (each ? picks.at(i) : picks.first());

    const QString record = FolderFile(QLatin1String(kMonitorList));
    MonitorPictures pictures = ReadMonitorPictures(record);
    bool recordDue = false;
    try {
        m_view.ShowStatus(QStringLiteral("Converting picture ") +
                          LowerCaseAscii(picks.join(QStringLiteral(", "))) + QStringLiteral("..."));
        m_view.ProcessMessages();
        const QString next = FolderFile(QLatin1String(kNextBitmap));
        const QString current = FolderFile(QLatin1String(kCurrentBitmap));
        if (QFileInfo::exists(next)) {
            if (!SwapInNext(next, current))
                throw EFileError(QStringLiteral("Cannot copy ") + next);
            pictures.current = pictures.next;
            recordDue = true;
            m_currentName = m_nextName;
        }
        renderForMonitors(monitors, names, next);
        pictures.next = PairMonitors(monitors, names);
        recordDue = true;
        // The primary monitor's picture names the next wallpaper.
        m_nextName = names.at(MakeDesktopLayout(monitors).primaryIndex());
        if (!QFileInfo::exists(current))
            m_retrySoon = true;
    } catch (...) {
        m_services.beeper->beep();
    }
    if (recordDue) {
        try {
            WriteMonitorPictures(record, pictures);
        } catch (...) {
            // Only a later change of monitors needs the record; the change
            // itself is complete without it.
        }
    }

    // Recorded against the list as it is now, not as read before the render:
    // another changer on the folder may have added its picks meanwhile. The
    // cycle rule of PickFromCycle applies to each pick again.
    shown = UpdateNameList(FolderFile(QLatin1String(kShownList)), [&](QStringList& names) {
        for (const QString& pick : picks) {
            if (folder.size() <= names.size())
                names.clear();
            names.append(pick);
        }
    });
    return true;
}

void TChanger::loadPreviewFromNext()
{
    QImage preview;
    if (m_previewWanted) {
        try {
            // With several monitors the preview shows the primary one's part.
            const QString next = FolderFile(QLatin1String(kNextBitmap));
            const QList<MonitorInfo> monitors = currentMonitors();
            if (monitors.size() > 1) {
                const DesktopLayout layout = MakeDesktopLayout(monitors);
                try {
                    preview = LoadPreviewPart(next, layout.localRect(layout.primaryIndex()),
                                              m_view.PreviewSize());
                } catch (const EPicture&) {
                    preview = LoadPreview(next, m_view.PreviewSize()); // another layout's
                }
            } else {
                preview = LoadPreview(next, m_view.PreviewSize());
            }
        } catch (...) {
            preview = QImage();
        }
    }
    m_view.ShowPreview(preview);
}

} // namespace quorvel
