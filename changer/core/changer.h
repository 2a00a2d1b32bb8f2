// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/core/changerview.h"
#include "common/clock.h"
#include "platform/services.h"

#include <QDateTime>
#include <QPair>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// The changer's logic: the wallpaper change, the one-second scheduler, the
// folder upkeep, the start-up writes and the commands of the window and the
// tray menu. It owns no widget; what it shows goes through IChangerView.
namespace quorvel {

// File names in the wallpaper folder.
inline constexpr const char* kCurrentBitmap = "QUORVEL.BMP";
inline constexpr const char* kNextBitmap = "NEXTPIC.BMP";
inline constexpr const char* kShownList = "QUORVEL.QSL";
// Which picture each monitor shows in QUORVEL.BMP and in NEXTPIC.BMP.
inline constexpr const char* kMonitorList = "QUORVEL.MON";

// Help topics of the changer's window.
inline constexpr int kHelpChangeNow = 1001;
inline constexpr int kHelpSettings = 1002;
inline constexpr int kHelpMore = 1003;
inline constexpr int kHelpHide = 1004;
inline constexpr int kHelpExit = 1005;
inline constexpr int kHelpPreview = 12;
inline constexpr int kHelpFaq = 9999;
// The project's own pages behind the two "wallpaper" menu items.
inline constexpr int kHelpWallpaperOfTheWeek = 9001;
inline constexpr int kHelpWallpaperArchive = 9002;

struct ChangerOptions
{
    // Full path of the changer's program file (the Run value).
    QString programPath;
    // Folder holding quorset and quorvsrv, without trailing '/'.
    QString programFolder;
    // Added to the clock's milliseconds of the day when the pick re-seeds.
    quint32 seed = 0;
    // Started by the session's autostart entry: the slow start of a login
    // (first change after three minutes). Started by hand, the first change
    // comes at the fifth tick and the buttons work at once.
    bool autostarted = false;
    // Temporaries older than this are leftovers of killed writes.
    QDateTime startedAt;
};

class TChanger
{
public:
    TChanger(PlatformServices& services, const IClock& clock, IChangerView& view,
             ChangerOptions options);

    // Start-up of the window: settings, the start-up writes, the timer.
    // The timer starts whatever the writes did; the first failed write then
    // propagates (the application's error box shows it once).
    void FormCreate();

    // One wallpaper change; reports its own failures.
    void ChangeWallpaper();
    // Why the last change showed nothing new (no picture rendered, a write
    // failed, the desktop refused it, the screen saver runs); empty when it
    // went through.
    const QString& LastChangeFailure() const { return m_changeFailure; }
    // The monitors were added, removed or resized: renders QUORVEL.BMP and
    // NEXTPIC.BMP again for the new layout from the pictures they showed,
    // and applies the current one. Picks nothing. False when a change or
    // another long step runs; the caller then tries again later.
    bool MonitorsChanged();
    // Whether QUORVEL.BMP was drawn for the monitors there are now (true
    // when there is none, or no record to draw it again from).
    bool BitmapsFitMonitors() const;
    // One tick of the one-second timer.
    void TimerTimer();
    void LoadSettings();
    void SaveDefaultSettings();

    void CheckLegacyFiles();
    void ConvertNewBitmaps();
    void RunSettingsProgram(const QString& command);

    // Commands of the window and the tray menu.
    void TaskIconClick();
    bool TaskIconRightClickAllowed() const { return !m_settingsRunning; }
    void Button3Click(); // "&Hide"
    void Button4Click(); // "&Settings..." and the hand-over
    void ChangeNow1Click();
    void Options1Click();
    void FrequentlyAskedQuestions1Click();
    void Startscreensaver1Click();
    void Openwallpapersfolder1Click();
    void Visitwallpapergallery1Click();
    void WallpaperArchive1Click();
    bool ConfirmInternet();
    void DisableQuorvelClick();
    void DisableQuorvelandExit1Click();
    void Uninstall1Click();
    // "&Exit": closing the window ends the program.
    void Button1Click() { m_view.CloseWindow(); }

    // The settings program's hand-over of one picture of the folder
    // (`name` as the hand-over value holds it): SetAsNext renders it as the
    // next wallpaper, ChangeTo also asks for a change at the next tick. A
    // failed render throws and asks for nothing.
    void SetAsNext(const QString& name);
    void ChangeTo(const QString& name);

    // Help and web items; false (after an error box naming what was to be
    // opened) when nothing could open it.
    bool OpenHelp(int context);
    bool OpenUrl(const QUrl& url);

    // State, for the window and for tests.
    int SecondsLeft() const { return m_secondsLeft; }
    void SetSecondsLeft(int seconds) { m_secondsLeft = seconds; }
    int ChangeInterval() const { return m_changeInterval; }
    int SaverSeconds() const { return m_saverSeconds; }
    bool ExitAfterChange() const { return m_exitAfterChange; }
    // Started by the autostart entry: the first change waits for the end of
    // the three-minute countdown; otherwise it comes at the fifth tick.
    bool Autostarted() const { return m_options.autostarted; }
    const QString& PictureFolder() const { return m_pictureFolder; }
    bool RetrySoon() const { return m_retrySoon; }
    bool PreviewWanted() const { return m_previewWanted; }
    bool SettingsRunning() const { return m_settingsRunning; }
    bool Disabled() const { return m_disabled; }
    int TimerTag() const { return m_timerTag; }
    bool ChangedInStartPhase() const { return m_changedInStartPhase; }
    int TimerInterval() const { return m_timerInterval; }
    bool Busy() const { return m_changing || m_converting || m_settingsRunning; }
    bool Changing() const { return m_changing; }
    bool Converting() const { return m_converting; }
    // Names of the pictures in QUORVEL.BMP and NEXTPIC.BMP as the folder
    // holds them: made by this run, or after a start as QUORVEL.MON records
    // them for the primary monitor; empty when not known.
    const QString& CurrentPicture() const { return m_currentName; }
    const QString& NextPicture() const { return m_nextName; }

    QString FolderFile(const QString& name) const;
    static QString IdleText(int secondsLeft);

private:
    void setTimer(int ms);
    void setButtons(bool enabled);
    void loadPreviewFromNext();
    void showError(const QString& text);
    void pickAndRender(const QStringList& candidates);
    // Draws `count` picks from the cycle and records them in the shown list,
    // both under the list's lock, from the list as it is at that moment
    // (several changers on one folder then never pick alike). Avoids the
    // names of `avoid` while others are left. A list that cannot be written
    // leaves its reason in `recordError`; the picks are made all the same.
    QStringList pickAndRecord(const QStringList& folder, int count, const QStringList& avoid,
                              QString& recordError);
    void changeOnce();
    void changeFailed(const QString& reason);
    // A write into the folder failed: said in the status line, and in a box
    // once per kind (read-only, full, other) until a change goes through.
    void reportWriteFailure(const QString& reason);
    // The crops of monitors there are no longer, left by an earlier layout.
    void removeStaleCrops(const QList<MonitorInfo>& monitors);
    void applyStartupWrites();
    void restoreRecordedWallpaper();
    void renderHandOver(const QString& name);
    void forgetPictureNames();
    void recallPictureNames();
    // `name` as the folder holds it (the listing folds letter case).
    QString realName(const QString& name) const;
    QList<MonitorInfo> currentMonitors() const;
    bool monitorBitmapsWanted(const QList<MonitorInfo>& monitors) const;
    // Renders one picture name per monitor into `target` (NEXTPIC.BMP or
    // QUORVEL.BMP); throws on failure, leaving the file as it was.
    void renderForMonitors(const QList<MonitorInfo>& monitors, const QStringList& names,
                           const QString& target);
    // Shows QUORVEL.BMP: the per-monitor bitmaps cut first where the
    // back-end sets each monitor.
    // Hands QUORVEL.BMP (and each monitor's bitmap) to the desktop; false
    // when the desktop did not confirm it.
    bool applyCurrent(const QList<MonitorInfo>& monitors);
    // Renders the hand-over `name` into NEXTPIC.BMP: on every monitor, or
    // with EachMonitor on the primary one, the others picking their own.
    void renderChosenAsNext(const QString& name);

    PlatformServices& m_services;
    const IClock& m_clock;
    IChangerView& m_view;
    ChangerOptions m_options;

    QString m_pictureFolder;
    int m_changeInterval = 3600;
    int m_saverSeconds = 30;
    bool m_exitAfterChange = false;
    int m_secondsLeft = 0;
    bool m_retrySoon = false;
    bool m_previewWanted = true;
    bool m_settingsRunning = false;
    bool m_disabled = false;
    bool m_changing = false;
    bool m_converting = false;
    int m_timerTag = 180;
    // A change ran before the start phase ended (by hand, the tray menu or
    // the bus): the phase's own first change is not made on top of it.
    bool m_changedInStartPhase = false;
    // The store could not be read at the last LoadSettings, and whether the
    // user was told (once a run).
    bool m_storeUnreadable = false;
    bool m_storeProblemShown = false;
    int m_timerInterval = 0;
    QString m_currentName;
    QString m_nextName;
    QString m_changeFailure;
    // What the status line says after a change that failed or could not
    // write; the idle line keeps saying it until a change goes through.
    QString m_statusFailure;
    // Kinds of write failure already shown in a box since the last good change.
    QSet<int> m_reportedWriteKinds;
};

// The message that ends Uninstall: the suite's default folder may be deleted
// once the pictures are saved; a folder of the user's own is only told
// untouched, with the suite's files `ownLeft` there named.
QString UninstallFarewell(const QString& folder, bool defaultFolder, const QStringList& ownLeft);

// Drops the names of `shown` from `candidates`: each shown name removes at
// most one candidate equal to it with ASCII letters folded. Linear time.
void RemoveShownNames(QStringList& candidates, const QStringList& shown);

// Makes QUORVEL.BMP hold what NEXTPIC.BMP holds: a hard link renamed into
// place, or a copy where links are not possible. False on failure.
bool SwapInNext(const QString& next, const QString& current);

// The pictures of QUORVEL.BMP (`current`) and NEXTPIC.BMP (`next`), one
// pair of monitor name and picture name per monitor, in monitor order.
struct MonitorPictures
{
    QList<QPair<QString, QString>> current;
    QList<QPair<QString, QString>> next;
};
// QUORVEL.MON: CR LF text, a "[QUORVEL.BMP]" and a "[NEXTPIC.BMP]" section,
// each with one "monitor=picture" line per monitor. Missing or unreadable
// reads as empty.
MonitorPictures ReadMonitorPictures(const QString& path);
void WriteMonitorPictures(const QString& path, const MonitorPictures& pictures);
QList<QPair<QString, QString>> PairMonitors(const QList<MonitorInfo>& monitors,
                                            const QStringList& names);

// The pictures for `monitors` from a record made for another layout: a
// monitor keeps its own; a new one gets a recorded picture no other monitor
// shows, else the first recorded. Empty when nothing is recorded.
QStringList PicturesForLayout(const QList<QPair<QString, QString>>& recorded,
                              const QList<MonitorInfo>& monitors);

// "QUORVEL-<name>.BMP" for each monitor: '/', '\\' and control characters
// become '_', a leading dot becomes '_', and equal names get "-2", "-3".
QStringList MonitorBitmapNames(const QList<MonitorInfo>& monitors);

// Draws `count` pictures from the no-repeat cycle over `folder` and appends
// them to `shown`. A pick that finds the cycle complete (at least as many
// shown names as pictures) starts a new one, also in the middle; a pick
// never repeats an earlier pick of the same call while another picture is
// left, nor one of `onScreen`. Empty when the folder is empty.
QStringList PickFromCycle(const QStringList& folder, QStringList& shown, int count,
                          QRandomGenerator& generator, const QStringList& onScreen = {});

// The EachMonitor setting ("Yes": a picture of its own on each monitor).
bool ReadEachMonitor();

// Whether a hand-over value names a file in the folder and nothing else:
// not empty, not "." or "..", and no '/'.
bool IsPlainFileName(const QString& name);

// The countdown shown during a hand start's first ticks: seconds to the
// change at the fifth tick.
inline constexpr int kHandStartTicks = 5;
// The timer tag at which the start phase hands over to the countdown.
inline constexpr int kStartPhaseEnd = 175;

} // namespace quorvel
