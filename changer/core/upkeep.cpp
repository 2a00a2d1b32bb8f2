// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"
#include "common/paths.h"
#include "picture/picture.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace quorvel {
namespace {

// The name with everything after its last dot replaced by `extension`.
QString ChangeExtension(const QString& name, const QString& extension)
{
    // The last dot alone counts: "SUN.SET.BMP" with ".JPG" gives "SUN.SET.JPG". A name without a
    // dot is kept whole and the extension is appended. The extension brings its own dot and may
    // put text before it, as "~1.BM_" does.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + extension;
}

// Rethrows the exception being handled to learn its type, so that a single catch (...) can put any
// failure into words. Call it from inside a catch block: a bare throw with no exception in flight
// ends the process through std::terminate().
QString DescribeCurrent()
{
    try {
        throw;
    } catch (const EQuorvel& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

void TChanger::CheckLegacyFiles()
{
    QStringList legacy;
    ListFiles(m_pictureFolder + QStringLiteral("/*.QWP"), legacy);
    if (!legacy.isEmpty())
        RunSettingsProgram(QStringLiteral("QWPSUPPORT"));
}

void TChanger::RunSettingsProgram(const QString& command)
{
    m_view.SetWindowEnabled(false);
    m_settingsRunning = true;
    m_view.ShowStatus(QStringLiteral("Running Quorvel Extensions..."));
    setTimer(0);
    // The window and the timer come back on every path.
    struct Restore
    {
        TChanger* self;
        ~Restore()
        {
            // The flag falls before the timer and the window come back, so code that reacts to the
            // window being enabled already finds the run over. The timer is set to 1000 ms
            // whatever it was before.
            self->m_settingsRunning = false;
            self->setTimer(1000);
            self->m_view.SetWindowEnabled(true);
        }
    } restore{this};
    const QString program = m_options.programFolder + QStringLiteral("/quorset");
    // The command reaches the program as a switch, "/QWPSUPPORT" for the legacy files. A false
    // result is answered with a beep alone; callers learn nothing of it.
    if (!m_services.processes->runAndWait(program, {QLatin1Char('/') + command}))
        m_services.beeper->beep();
}

void TChanger::ConvertNewBitmaps()
{
    // The timer is stopped and the flag raised before the first ProcessMessages(), because that
    // call lets clicks and other events run in the middle of this method.
    setTimer(0);
    m_converting = true;
    struct Restart
    {
        TChanger* self;
        ~Restart()
        {
            self->m_converting = false;
            self->setTimer(1000);
        }
    } restart{this};
    m_view.ProcessMessages();

    QStringList bitmaps;
    ListFiles(m_pictureFolder + QStringLiteral("/*.BMP"), bitmaps);
    bool converted = false;
    QStringList failures;
    for (const QString& name : std::as_const(bitmaps)) {
        // The wallpaper bitmaps and the monitors' crops are ours, not new
        // pictures of the user's.
        if (IsOwnFile(name))
            continue;
        m_view.ShowStatus(QStringLiteral("Converting picture ") + DisplayFileName(name) +
                          QStringLiteral("..."));
        m_view.ProcessMessages();
        // Names are handled as the folder holds them, valid UTF-8 or not.
        try {
            const QString source = ResolveName(m_pictureFolder, name);
            // A folder named like a bitmap ends up here. The exception goes no further than the
            // catch below, so one bad entry is listed and the loop goes on with the next.
            if (!IsRegularFile(source))
                throw EFileError(QStringLiteral("not a file"));
            // An existing picture of that name in another case is replaced,
            // never doubled by a second spelling.
            const QString jpeg =
                ResolveName(m_pictureFolder, ChangeExtension(name, QStringLiteral(".JPG")));
            // The JPEG is written before the original is renamed: if the conversion throws, the
            // source still has its .BMP name and is found again by the next call.
            BitmapToJpeg(source, jpeg);
            converted = true;
            // The kept original never overwrites an earlier one.
            QString kept =
                ResolveName(m_pictureFolder, ChangeExtension(name, QStringLiteral(".BM_")));
            // With SUN.BM_ taken, SUN~1.BM_ is tried, then SUN~2.BM_. The new name is built from
            // `name` at each turn, so the suffixes do not pile up.
            for (int n = 1; FileExists(kept); ++n) {
                kept = ResolveName(m_pictureFolder,
                                   ChangeExtension(name, QStringLiteral("~%1.BM_").arg(n)));
            }
            if (!RenameNoReplace(source, kept))
                throw EFileError(QStringLiteral("converted, but cannot be renamed to %1 (%2)")
                                     .arg(DisplayFileName(QFileInfo(kept).fileName()),
                                          QString::fromLocal8Bit(std::strerror(errno))));
        } catch (...) {
            failures << DisplayFileName(name) + QStringLiteral(": ") + DescribeCurrent();
        }
    }
    // Successes and failures are gathered over the whole loop and told once each, not in a box per
    // file. Both boxes can follow from one call.
    if (converted) {
        m_view.ShowMessage(
            MessageKind::Information, QStringLiteral("Quorvel Conversion"),
            QStringLiteral("Your BMP files have been converted to JPEG files for faster "
                           "manipulation and to use less disk space. Your original BMP files "
                           "have been renamed to BM_. If you don't need them, you should delete "
                           "them, otherwise save them to some other folder!"));
    }
    if (!failures.isEmpty()) {
        showError(QStringLiteral("These bitmaps could not be converted:\n") +
                  failures.join(QLatin1Char('\n')));
    }
    if (converted) {
        m_view.ShowStatus(QStringLiteral("New wallpapers converted..."));
        m_view.ProcessMessages();
    }
}

} // namespace quorvel
