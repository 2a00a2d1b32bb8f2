// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/usedfolders.h"
#include "picture/desktop.h"
#include "picture/picture.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quorvel {

// Carries out what the window, the tray menu and the settings program's hand-over ask of the
// changer. Apart from "Change now", these commands leave the wallpaper change to the timer: they
// set the countdown to 1, and the next tick does the work. Hand-over requests arrive as text
// values in the store; they must pass the plain-name check here before they are joined to the
// folder, are rendered as the next wallpaper, and are then blanked. The remembered picture names
// describe the two bitmaps, so they are forgotten when the bitmaps are deleted or the folder
// changes.
bool IsPlainFileName(const QString& name)
{
    // Anything else is a legal file name in the folder ("beach..jpg",
    // "a\\b.jpg"); only these could leave it or name no file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

bool TChanger::OpenHelp(int context)
{
    if (m_services.desktop->openHelp(context))
        return true;
    showError(QStringLiteral("Cannot open the help. Please, open %1 in your web browser.")
                  .arg(m_services.desktop->helpUrl(context).toString()));
    return false;
}

bool TChanger::OpenUrl(const QUrl& url)
{
    if (m_services.desktop->openUrl(url))
        return true;
    const QString what = url.isLocalFile() ? url.toLocalFile() : url.toString();
    showError(QStringLiteral("Cannot open %1. No program to open it was found.").arg(what));
    return false;
}

void TChanger::TaskIconClick()
{
    if (m_settingsRunning)
        return;
    // Undoes what hiding did: Button3Click clears this flag and empties the preview, so both are
    // restored here.
    m_previewWanted = true;
    m_view.RestoreWindow();
    loadPreviewFromNext();
}

void TChanger::Button3Click()
{
    m_previewWanted = false;
    m_view.ShowPreview(QImage());
    m_view.HideToTray();
}

void TChanger::ChangeNow1Click()
{
    TaskIconClick();
    ChangeWallpaper();
}

void TChanger::Options1Click()
{
    // The window is shown first; Button4Click puts it back into the tray when it is done, but
    // leaves it open when it returns early because the changer is busy.
    TaskIconClick();
    Button4Click();
}

void TChanger::Button4Click()
{
    // Busy also covers a settings run, so a second settings program is not started while one is
    // open.
    if (Busy())
        return;
    // Copied before LoadSettings, which may replace m_pictureFolder; the comparison below needs
    // the old value.
    const QString oldFolder = m_pictureFolder;
    RunSettingsProgram(QStringLiteral("SETTINGS"));
    LoadSettings();
    // Comes after LoadSettings so that it works on the folder just chosen, not the previous one.
    ConvertNewBitmaps();
    // The remembered names belong to the old folder, and a countdown of 1 brings a picture from
    // the new one at the next tick.
    if (m_pictureFolder != oldFolder) {
        m_secondsLeft = 1;
        forgetPictureNames();
    }

    TRegistry reg;
    reg.OpenKey(QLatin1String(kSettingsKey), true);
    // Handled before the two hand-over values: done later, it would delete the NEXTPIC.BMP they
    // had just rendered and forget its name.
    if (reg.ReadString(QStringLiteral("ForceReload")) == QLatin1String("Yes")) {
        m_secondsLeft = 1;
        QFile::remove(FolderFile(QLatin1String(kNextBitmap)));
        QFile::remove(FolderFile(QLatin1String(kCurrentBitmap)));
        forgetPictureNames();
        reg.WriteString(QStringLiteral("ForceReload"), QString());
    }
    const QString changeTo = reg.ReadString(QStringLiteral("ChangeTo"));
    const QString setAsNext = reg.ReadString(QStringLiteral("SetAsNext"));
    // Runs before ChangeTo, so when both values are set the ChangeTo picture is rendered last and
    // is the one the next change shows.
    if (!IsBlank(setAsNext)) {
        if (IsPlainFileName(setAsNext))
            SetAsNext(setAsNext);
        // Blanked for a refused name too: "sub/a.jpg" is skipped once and not met again after the
        // next settings run.
        reg.WriteString(QStringLiteral("SetAsNext"), QString());
    }
    if (!IsBlank(changeTo)) {
        if (IsPlainFileName(changeTo)) {
            // Asked for before the render, so a picture that fails to render
            // still brings the change.
            m_secondsLeft = 1;
            ChangeTo(changeTo);
        }
        reg.WriteString(QStringLiteral("ChangeTo"), QString());
    }
    reg.CloseKey();
    m_view.HideToTray();
}

void TChanger::renderHandOver(const QString& name)
{
    // A name with a line break would split the lists it is recorded in, and
    // the suite's own files are no pictures: refused as any non-picture.
    if (!IsListableName(name) || IsOwnFile(name))
        throw EFileError(QStringLiteral("%1 is not a picture in %2")
                             .arg(DisplayFileName(name), m_pictureFolder));
    const QString source = FolderFile(name);
    renderChosenAsNext(name);
    // Reached only when the render did not throw, so a failure keeps the previous name. It is
    // taken from the resolved path, which gives the spelling the folder uses rather than the
    // caller's.
    m_nextName = QFileInfo(source).fileName();
}

void TChanger::SetAsNext(const QString& name)
{
    renderHandOver(name);
}

void TChanger::ChangeTo(const QString& name)
{
    renderHandOver(name);
    m_secondsLeft = 1;
}

void TChanger::forgetPictureNames()
{
    m_currentName.clear();
    m_nextName.clear();
}

QString TChanger::realName(const QString& name) const
{
    return name.isEmpty() ? QString() : QFileInfo(FolderFile(name)).fileName();
}

void TChanger::recallPictureNames()
{
    try {
        const MonitorPictures recorded =
            ReadMonitorPictures(FolderFile(QLatin1String(kMonitorList)));
        const QList<MonitorInfo> monitors = currentMonitors();
        // The main monitor's picture names the wallpaper, as a change does;
        // a record of another layout gives its first entry.
        QString primary;
        try {
            const DesktopLayout layout = MakeDesktopLayout(monitors);
            primary = layout.monitors.at(layout.primaryIndex()).name;
        } catch (const EPicture&) {
            // No monitor with an area: the first entry.
        }
        // With DP-1=a.jpg and HDMI-1=b.jpg recorded, a primary HDMI-1 gives b.jpg; an unknown or
        // unrecorded primary gives a.jpg, and an empty record gives an empty name.
        const auto pictureOf = [&](const QList<QPair<QString, QString>>& pairs) {
            for (const auto& [monitor, picture] : pairs)
                if (!primary.isEmpty() && monitor == primary)
                    return picture;
            return pairs.isEmpty() ? QString() : pairs.first().second;
        };
        // Only a bitmap that is there shows a picture.
        if (QFileInfo::exists(FolderFile(QLatin1String(kCurrentBitmap))))
            m_currentName = realName(pictureOf(recorded.current));
        if (QFileInfo::exists(FolderFile(QLatin1String(kNextBitmap))))
            m_nextName = realName(pictureOf(recorded.next));
    } catch (...) {
        // Unknown until the next change.
    }
}

void TChanger::FrequentlyAskedQuestions1Click()
{
    OpenHelp(kHelpFaq);
}

void TChanger::Startscreensaver1Click()
{
    m_services.processes->startDetached(m_options.programFolder + QStringLiteral("/quorvsrv"),
                                        {QStringLiteral("/S")});
}

void TChanger::Openwallpapersfolder1Click()
{
    // fromLocalFile escapes characters such as '#' and '%', which would otherwise change the
    // meaning of the address.
    OpenUrl(QUrl::fromLocalFile(m_pictureFolder));
}

bool TChanger::ConfirmInternet()
{
    m_services.beeper->beep();
    return m_view.ShowMessage(
        MessageKind::Question, QStringLiteral("Internet connection required"),
        QStringLiteral("This option requires a connection to the Internet. Would you like to "
                       "continue?"));
}

void TChanger::Visitwallpapergallery1Click()
{
    if (ConfirmInternet())
        OpenHelp(kHelpWallpaperOfTheWeek);
}

void TChanger::WallpaperArchive1Click()
{
    if (ConfirmInternet())
        OpenHelp(kHelpWallpaperArchive);
}

void TChanger::DisableQuorvelClick()
{
    // This is a toggle, so a caller that wants a definite state must test m_disabled first, as the
    // two commands below and the bus's Pause and Resume do.
    m_disabled = !m_disabled;
    m_view.SetDisableChecked(m_disabled);
    {
        // The store's ScreenSaveActive is the screen-saver switch.
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), true))
            reg.WriteString(QStringLiteral("ScreenSaveActive"),
                            m_disabled ? QStringLiteral("0") : QStringLiteral("1"));
    }
    // Exit, Hide and More are left out, so the window can still be hidden or closed while
    // disabled.
    for (ChangerControl control :
         {ChangerControl::Button2, ChangerControl::Button4, ChangerControl::ChangeNow1,
          ChangerControl::Options1, ChangerControl::Startscreensaver1})
        m_view.SetControlEnabled(control, !m_disabled);
}

void TChanger::DisableQuorvelandExit1Click()
{
    if (!m_disabled)
        DisableQuorvelClick();
    m_view.CloseWindow();
}

QString UninstallFarewell(const QString& folder, bool defaultFolder, const QStringList& ownLeft)
{
    QStringList lines{QStringLiteral("Quorvel is uninstalled."),
                      QStringLiteral("You may reinstall Quorvel at any time by running quorvel.")};
    if (defaultFolder) {
        // The suite's own folder may go as a whole once the pictures are saved.
        lines << QStringLiteral("No files have been deleted, so you can copy & save your pictures "
                                "to some other folder and then delete the folder ") +
                     folder + QStringLiteral(".");
    } else {
        // A folder of the user's own: nothing suggests deleting it.
        lines << QStringLiteral("Your pictures in ") + folder +
                     QStringLiteral(" were not touched.");
        // The list is worded for direct display: a single QUORVEL.QSL ends the line as "which you
        // may delete: QUORVEL.QSL."
        if (ownLeft.isEmpty())
            lines << QStringLiteral("No file of Quorvel's is left there.");
        else
            lines << QStringLiteral("Quorvel's files left there, which you may delete: ") +
                         ownLeft.join(QStringLiteral(", ")) + QStringLiteral(".");
    }
    return lines.join(QLatin1Char('\n'));
}

void TChanger::Uninstall1Click()
{
    if (!m_view.ShowMessage(MessageKind::Question, QStringLiteral("Uninstall"),
                            QStringLiteral("Are you sure you want to uninstall Quorvel?")))
        return;
    if (!m_disabled)
        DisableQuorvelClick();
    {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kRunKey), true);
        reg.WriteString(QLatin1String(kRunValueName), QString());
    }
    m_services.autostart->apply(QString());
    // A store failure here is swallowed so that the desktop, the files and the farewell are still
    // dealt with.
    try {
        TRegistry reg;
        if (reg.OpenKey(QLatin1String(kDesktopKey), false))
            reg.WriteString(QStringLiteral("WallPaper"), QString());
    } catch (...) {
    }
    // Done before the bitmaps are removed, so the desktop is not left pointing at a file that is
    // gone.
    m_services.wallpaper->apply(QString());
    // The suite's files go from every folder it used; the pictures and the
    // shown lists stay.
    QStringList folders = ReadUsedFolders();
    // The present folder may be absent from the record; the test keeps it from being listed twice.
    if (!folders.contains(m_pictureFolder))
        folders << m_pictureFolder;
    for (const QString& folder : folders)
        RemoveOwnFilesKeepingLists(folder);
    forgetPictureNames();
    // OwnFilesIn runs after the removal loop, so the message names only what is still there, such
    // as a kept shown list.
    m_view.ShowMessage(MessageKind::Information, QStringLiteral("Uninstall"),
                       UninstallFarewell(m_pictureFolder, IsDefaultWallpaperFolder(m_pictureFolder),
                                         OwnFilesIn(m_pictureFolder)));
    // The note above does not wait for its OK: the window goes when it does.
    m_view.CloseAfterMessages();
}

} // namespace quorvel
