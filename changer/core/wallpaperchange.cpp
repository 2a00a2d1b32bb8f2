#include "changer/core/changer.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/registry.h"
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

// Thrown inside the change when the pick or the shown list fails; both are
// reported with the same box.
struct NoPicture
{
};

} // namespace

// NEXTPIC.BMP is only ever replaced whole (written beside and renamed over),
// never changed in place, so QUORVEL.BMP may share its data: a hard link
// renamed into place swaps in an instant and atomically, with no copy of a
// screen-sized bitmap. A copy stands in where links are not possible.
bool SwapInNext(const QString& next, const QString& current)
{
    const QByteArray temp = QFile::encodeName(current + QStringLiteral(".link-tmp"));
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
    m_retrySoon = false;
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

    try {
        m_view.ShowStatus(QStringLiteral("Selecting new wallpaper..."));
        m_view.ProcessMessages();

        QStringList candidates;
        ListFiles(m_pictureFolder + QStringLiteral("/*.JPG"), candidates);
        QStringList shown;
        try {
            shown = ReadNameList(FolderFile(QLatin1String(kShownList)));
        } catch (...) {
            shown.clear();
        }
        const qsizetype pictures = candidates.size();
        if (pictures <= shown.size())
            shown.clear();
        RemoveShownNames(candidates, shown);
        if (!pickAndRender(candidates, shown, pictures))
            throw NoPicture{};
    } catch (...) {
        m_services.beeper->beep();
        showError(QStringLiteral("No .JPG files found! Please, check folder ") + m_pictureFolder +
                  QStringLiteral("!"));
    }

    loadPreviewFromNext();
    m_view.ProcessMessages();

    m_services.wallpaper->apply(current);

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

// Picks one of `candidates`, swaps the bitmaps, renders the pick and records
// it in the shown list. False when there is nothing to pick; throws when the
// shown list cannot be written. `pictures` is the folder's count: a list
// already holding that many names starts a new cycle.
bool TChanger::pickAndRender(const QStringList& candidates, QStringList& shown, qsizetype pictures)
{
    if (candidates.isEmpty())
        return false;
    const quint32 seed = quint32(m_clock.now().time().msecsSinceStartOfDay()) + m_options.seed;
    QRandomGenerator generator(seed);
    const QString picked = candidates.at(int(generator.bounded(quint32(candidates.size()))));

    try {
        m_view.ShowStatus(QStringLiteral("Converting picture ") + LowerCaseAscii(picked) +
                          QStringLiteral("..."));
        m_view.ProcessMessages();
        const QString next = FolderFile(QLatin1String(kNextBitmap));
        const QString current = FolderFile(QLatin1String(kCurrentBitmap));
        if (QFileInfo::exists(next)) {
            if (!SwapInNext(next, current))
                throw EFileError(QStringLiteral("Cannot copy ") + next);
            m_currentName = m_nextName;
        }
        FitPictureToScreen(ResolveName(m_pictureFolder, picked), next, *m_services.screen);
        m_nextName = picked;
        if (!QFileInfo::exists(current))
            m_retrySoon = true;
    } catch (...) {
        m_services.beeper->beep();
    }

    // Recorded against the list as it is now, not as read before the render:
    // another changer on the folder may have added its picks meanwhile.
    shown = UpdateNameList(FolderFile(QLatin1String(kShownList)), [&](QStringList& names) {
        if (pictures <= names.size())
            names.clear();
        names.append(picked);
    });
    return true;
}

void TChanger::loadPreviewFromNext()
{
    QImage preview;
    if (m_previewWanted) {
        try {
            preview = LoadPreview(FolderFile(QLatin1String(kNextBitmap)), m_view.PreviewSize());
        } catch (...) {
            preview = QImage();
        }
    }
    m_view.ShowPreview(preview);
}

} // namespace quorvel
