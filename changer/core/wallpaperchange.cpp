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
#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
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

enum class WriteFailureKind
{
    ReadOnly,
    Full,
    Other,
};

// The text comes from strerror in this process, so it is compared as such.
bool MentionsError(const QString& reason, int code)
{
    return reason.contains(QString::fromLocal8Bit(std::strerror(code)));
}

WriteFailureKind ClassifyWriteFailure(const QString& folder, const QString& reason)
{
    if (!WritableForUser(folder))
        return WriteFailureKind::ReadOnly;
    struct statvfs fs;
    if (MentionsError(reason, ENOSPC) || MentionsError(reason, EDQUOT) ||
        (::statvfs(EncodeFileName(folder).constData(), &fs) == 0 && fs.f_bavail == 0))
        return WriteFailureKind::Full;
    return WriteFailureKind::Other;
}

QString FolderWriteError(const QString& folder, WriteFailureKind kind, const QString& reason)
{
    switch (kind) {
    case WriteFailureKind::ReadOnly:
        return QStringLiteral("The folder %1 is not writable! Quorvel keeps its wallpaper "
                              "bitmaps and its list of shown pictures there.\n%2")
            .arg(folder, reason);
    case WriteFailureKind::Full:
        return QStringLiteral("The disk of the folder %1 is full! Quorvel cannot write its "
                              "wallpaper bitmaps there until some room is made.\n%2")
            .arg(folder, reason);
    case WriteFailureKind::Other:
        break;
    }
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
    if (Busy()) {
        m_changeFailure = QStringLiteral("another step of quorvel is under way");
        return;
    }

    // Give way to a running screen saver and to the off switch.
    bool saverRunning = false;
    if (!m_disabled) {
        saverRunning = !m_services.saverLock->tryAcquire();
        if (!saverRunning)
            m_services.saverLock->release();
    }
    if (m_disabled || saverRunning) {
        m_secondsLeft = 60;
        m_changeFailure = m_disabled ? QStringLiteral("quorvel is paused")
                                     : QStringLiteral("the screen saver is running; the change "
                                                      "is made a minute later");
        return;
    }

    m_changing = true;
    m_changeFailure.clear();
    m_statusFailure.clear();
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
    if (m_retrySoon && m_exitAfterChange && m_changeFailure.isEmpty())
        changeOnce();

    loadPreviewFromNext();
    m_view.ProcessMessages();

    // A first change with nothing prepared has no wallpaper to hand over yet;
    // any other refusal is the user's to see, or the desktop keeps the old
    // picture while the status line claims a new one.
    const QList<MonitorInfo> monitors = currentMonitors();
    if (!applyCurrent(monitors) && QFileInfo::exists(current)) {
        m_services.beeper->beep();
        const QString refused =
            QStringLiteral("The desktop did not take the new wallpaper %1 (%2).")
                .arg(current, m_services.wallpaper->backendName());
        showError(refused);
        if (m_changeFailure.isEmpty())
            changeFailed(refused);
    }
    removeStaleCrops(monitors);

    setButtons(true);
    m_secondsLeft = m_retrySoon ? 1 : m_changeInterval;
    setTimer(1000);
    m_changing = false;

    if (m_changeFailure.isEmpty() && m_statusFailure.isEmpty())
        m_reportedWriteKinds.clear(); // a later failure is news again
    m_view.ShowStatus(m_statusFailure.isEmpty()
                          ? QStringLiteral("Here's your next wallpaper. Have a nice day!")
                          : m_statusFailure);
    if (m_exitAfterChange) {
        m_view.CloseAfterMessages();
    } else {
        m_view.ProcessMessages();
        m_view.HideToTray();
    }
}

void TChanger::changeFailed(const QString& reason)
{
    if (m_changeFailure.isEmpty())
        m_changeFailure = reason;
    if (m_statusFailure.isEmpty())
        m_statusFailure = QStringLiteral("Wallpaper not changed: ") + reason;
}

void TChanger::reportWriteFailure(const QString& reason)
{
    if (m_statusFailure.isEmpty())
        m_statusFailure = QStringLiteral("Cannot write: ") + reason.section(QLatin1Char('\n'), -1);
    const WriteFailureKind kind = ClassifyWriteFailure(m_pictureFolder, reason);
    if (m_reportedWriteKinds.contains(int(kind)))
        return;
    m_reportedWriteKinds.insert(int(kind));
    showError(FolderWriteError(m_pictureFolder, kind, reason));
}

// Lists the pictures, then picks, swaps, renders and records: the part of a
// change that the first change of all runs twice.
void TChanger::changeOnce()
{
    m_retrySoon = false;
    m_view.ShowStatus(QStringLiteral("Selecting new wallpaper..."));
    m_view.ProcessMessages();
    const QStringList candidates = ListPictureCandidates(m_pictureFolder);
    if (candidates.isEmpty()) {
        m_services.beeper->beep();
        const QString text = QStringLiteral("No .JPG files found! Please, check folder ") +
                             m_pictureFolder + QStringLiteral("!");
        showError(text);
        changeFailed(text);
        return;
    }
    try {
        pickAndRender(candidates);
    } catch (const std::exception& e) {
        m_services.beeper->beep();
        changeFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        m_services.beeper->beep();
        changeFailed(QStringLiteral("unknown failure"));
    }
}

QStringList TChanger::pickAndRecord(const QStringList& folder, int count, const QStringList& avoid,
                                    QString& recordError)
{
    const quint32 seed = quint32(m_clock.now().time().msecsSinceStartOfDay()) + m_options.seed;
    const QString list = FolderFile(QLatin1String(kShownList));
    QStringList picks;
    try {
        UpdateNameList(list, [&](QStringList& names) {
            QRandomGenerator generator(seed);
            picks = PickFromCycle(folder, names, count, generator, avoid);
        });
    } catch (const EQuorvel& e) {
        recordError = e.message();
        if (picks.isEmpty()) {
            // Not even locked: picked from the list as far as it can be read.
            QStringList shown;
            try {
                shown = ReadNameList(list);
            } catch (const EQuorvel&) {
                shown.clear();
            }
            QRandomGenerator generator(seed);
            picks = PickFromCycle(folder, shown, count, generator, avoid);
        }
    }
    return picks;
}

// Picks from the cycle over the folder's pictures (one, or one per monitor
// with EachMonitor on), swaps the bitmaps, renders the picks and records
// them in the shown list. A pick that does not render stays recorded (its
// cycle still ends) and another is tried at once; the change fails only
// when none renders, or when the folder refuses the bitmap.
void TChanger::pickAndRender(const QStringList& folder)
{
    const QList<MonitorInfo> monitors = currentMonitors();
    const bool each = monitors.size() > 1 && ReadEachMonitor();
    const int count = each ? int(monitors.size()) : 1;
    const QString next = FolderFile(QLatin1String(kNextBitmap));
    const QString current = FolderFile(QLatin1String(kCurrentBitmap));
    const QString record = FolderFile(QLatin1String(kMonitorList));
    MonitorPictures pictures = ReadMonitorPictures(record);
    bool recordDue = false;
    bool swapped = false;
    bool rendered = false;
    bool stopped = false; // a failure no other picture can mend
    bool listReported = false;
    QStringList tried;
    QString renderFailure;

    // Each round tries at least one picture not tried before, so the loop
    // ends; the folder's names are distinct.
    while (!stopped && !rendered && tried.size() < folder.size()) {
        QString recordError;
        const QStringList picks = pickAndRecord(folder, count, tried, recordError);
        if (!recordError.isEmpty() && !listReported) {
            listReported = true;
            m_services.beeper->beep();
            reportWriteFailure(recordError);
        }
        bool fresh = false;
        for (const QString& pick : picks) {
            if (!tried.contains(pick)) {
                fresh = true;
                tried << pick;
            }
        }
        if (!fresh)
            break; // every picture has been tried
        QStringList names;
        for (int i = 0; i < monitors.size(); ++i)
            names << (each ? picks.at(i) : picks.first());

        m_view.ShowStatus(QStringLiteral("Converting picture ") +
                          LowerCaseAscii(picks.join(QStringLiteral(", "))) + QStringLiteral("..."));
        m_view.ProcessMessages();
        if (!swapped && QFileInfo::exists(next)) {
            if (!SwapInNext(next, current)) {
                // The pick stays recorded but is not rendered: NEXTPIC.BMP
                // keeps what the old wallpaper would have become.
                m_services.beeper->beep();
                const QString reason = QStringLiteral("Cannot copy %1 to %2").arg(next, current);
                reportWriteFailure(reason);
                changeFailed(reason);
                stopped = true;
                break;
            }
            swapped = true;
            pictures.current = pictures.next;
            recordDue = true;
            m_currentName = m_nextName;
        }
        try {
            renderForMonitors(monitors, names, next);
            pictures.next = PairMonitors(monitors, names);
            recordDue = true;
            // The primary monitor's picture names the next wallpaper.
            m_nextName = realName(names.at(MakeDesktopLayout(monitors).primaryIndex()));
            if (!QFileInfo::exists(current))
                m_retrySoon = true;
            rendered = true;
        } catch (const EPictureWrite& e) {
            m_services.beeper->beep();
            reportWriteFailure(e.message());
            changeFailed(e.message());
            stopped = true;
        } catch (const EPicture& e) {
            renderFailure = e.message(); // another picture may do
        }
    }
    if (!rendered && !stopped && m_changeFailure.isEmpty()) {
        m_services.beeper->beep();
        changeFailed(QStringLiteral("none of the pictures could be shown (%1)").arg(renderFailure));
    }
    if (recordDue) {
        try {
            WriteMonitorPictures(record, pictures);
        } catch (...) {
            // Only a later change of monitors needs the record; the change
            // itself is complete without it.
        }
    }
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
