// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the dialog from the settings store and saving it back on OK.
#include "settings/formparts.h"
#include "settings/options.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/password.h"
#include "common/paths.h"
#include "common/registry.h"
#include "picture/picture.h"
#include "platform/services.h"
#include "settings/gets.h"
#include "settings/optionsrules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

namespace quorvel {
using namespace formparts;

// Moves the dialog's settings between its controls and the settings store. LoadOptions fills the
// controls in groups, each with its own fallback, and remembers what SaveOptions needs later: a
// store problem, the stored password and the idle delay as shown. SaveOptions writes the controls
// back in groups and returns the failures, which Button5Click reports. LoadOptions must run first,
// because SaveOptions decides from those remembered values what it may write and what it must
// leave alone.
void TOptionsForm::LoadOptions()
{
    // Set when the stored folder has to be replaced by the default one; the settings are then
    // saved once at the end of loading.
    bool saveDue = false;
    m_storeProblem = RegistryReadProblem();
    if (!m_storeProblem.isEmpty())
        Message(QMessageBox::Critical, QLatin1String(kOptionsTitle),
                m_storeProblem +
                    QStringLiteral("\n\nThe dialog shows the default settings and cannot save "
                                   "them until that file can be read again."));
    // Comes before the reads below, so that they see whatever it stored. It is skipped while the
    // store cannot be read, since nothing may be written then.
    if (m_storeProblem.isEmpty())
        WriteNewAccountStretchDefaults();
    TRegistry reg;
    try {
        reg.OpenKey(QLatin1String(kSettingsKey), true);
    } catch (...) {
    }
    // Short forms for reading from the key opened above. They are used inside try blocks, so a
    // read that throws costs only the rest of its own group.
    const auto text = [&reg](const char* name) { return reg.ReadString(QLatin1String(name)); };
    const auto number = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)); };

    try {
        // Checked first as the fallback: it stays when the stored text matches none of the names
        // below, "FitToScreen" among them, or when the read throws.
        WMFit->setChecked(true);
        const QString stretch = text("StretchWallpaper");
        if (stretch == QLatin1String("Original"))
            WMOrg->setChecked(true);
        if (stretch == QLatin1String("Resize"))
            WMRes->setChecked(true);
        if (stretch == QLatin1String("Zoom"))
            WMZoom->setChecked(true);
        if (stretch == QLatin1String("Scale"))
            WMScale->setChecked(true);
        WMWidth->SetValue(number("StretchWallpaperWidth"));
        WMHeight->SetValue(number("StretchWallpaperHeight"));
        const int position = number("StretchWallpaperPosition");
        // An index the list does not have becomes -1, which leaves the combo box without a
        // selection. SaveOptions writes the current index back, so -1 survives a save and a
        // reload.
        WMPosition->setCurrentIndex(position >= 0 && position < WMPosition->count() ? position
                                                                                    : -1);
    } catch (...) {
    }
    try {
        EachMonitor->setChecked(text("EachMonitor") == QLatin1String("Yes"));
    } catch (...) {
        EachMonitor->setChecked(false);
    }
    try {
        ExitOnChange->setChecked(false);
        if (text("ExitOnChange") == QLatin1String("Yes"))
            ExitOnChange->setChecked(true);
    } catch (...) {
    }
    try {
        SSFit->setChecked(true);
        const QString saver = text("StretchScreenSaver");
        if (saver == QLatin1String("Original"))
            SSOrg->setChecked(true);
        if (saver == QLatin1String("Zoom"))
            SSZoom->setChecked(true);
        if (saver == QLatin1String("Scale"))
            SSScale->setChecked(true);
    } catch (...) {
    }
    try {
        // The stored value has the opposite sense of the check box: only "Yes" unchecks it, and a
        // failing read leaves it checked.
        OtherSS->setChecked(text("DisableScreenSaver") != QLatin1String("Yes"));
    } catch (...) {
        OtherSS->setChecked(true);
    }
    {
        // Positions set from code do not run the change handlers; the first
        // showing updates the labels.
        const QSignalBlocker quiet(IdleTimeTrackBar);
        try {
            // A number outside the range moves to the nearest end, so 0 shows as 1 and 500 as 300.
            // The default of 60 is used only when the read throws.
            IdleTimeTrackBar->setValue(std::clamp(number("Interval"), kIntervalMin, kIntervalMax));
        } catch (...) {
            IdleTimeTrackBar->setValue(kIntervalDefault);
        }
    }
    {
        const QSignalBlocker quiet(ScreenSaverTrackBar);
        try {
            ScreenSaverTrackBar->setValue(
                std::clamp(number("ScreenSaverInterval"), kSaverIntervalMin, kSaverIntervalMax));
        } catch (...) {
            ScreenSaverTrackBar->setValue(kSaverIntervalDefault);
        }
    }
    QString folder;
    try {
        const QString stored = text("WallpaperFolder");
        // The root is kept as it is, because its only character is the separator that would be
        // removed.
        folder = stored == QLatin1String("/") ? stored : RemoveTrailingBackslash(stored);
        // A folder that no longer exists, or a path that is no folder, is treated like a blank
        // setting and replaced below.
        if (!IsBlank(folder) && !QFileInfo(folder).isDir())
            folder.clear();
    } catch (...) {
        folder.clear();
    }
    if (IsBlank(folder)) {
        folder = WallpaperFolderFromSetting(QString());
        saveDue = true;
    }
    // Must happen before the save at the end, which writes m_folder to the store.
    SetFolderDirectory(folder);
    try {
        const qint32 key = number("AccessKey");
        // Zero means that the access key is off; the stored password and count are then not read
        // at all.
        if (key == 0) {
            UseAccessKey->setChecked(false);
        } else {
            UseAccessKey->setChecked(true);
            // The list index is the stored code less 65, so 67 selects index 2; SaveOptions adds
            // the 65 again. A code outside 65 to 90 selects nothing.
            AKCode->setCurrentIndex(key >= 65 && key <= 90 ? key - 65 : -1);
            const qint32 shift = number("AccessShift");
            // Stored values count from 1 and list indexes from 0, so 1 to 3 become 0 to 2.
            AKShift->setCurrentIndex(shift >= 1 && shift <= 3 ? shift - 1 : -1);
            m_storedPassword = text("AccessPassword");
            // A value no password can be checked against counts as none.
            m_unusablePassword = !IsUsableStoredPassword(m_storedPassword);
            // Clearing the value keeps m_passwordStored false below, so SaveOptions cannot keep
            // the unusable password and demands a newly typed one.
            if (m_unusablePassword)
                m_storedPassword.clear();
            AKPassword->clear();
            AKPassword2->clear();
            // The password fields stay empty even when a password is stored. This flag lets
            // SaveOptions read two empty fields as "keep the stored one" instead of as a password
            // that is too short.
            m_passwordStored = !m_storedPassword.isEmpty();
            AKTimes->SetValue(number("AccessTimes"));
        }
    } catch (...) {
        // A failing read anywhere in the group turns the access key off in the dialog, so a
        // half-read set is not shown as active.
        UseAccessKey->setChecked(false);
    }
    reg.CloseKey();
    try {
        // The idle time lives with the desktop's values, where the changer
        // reads it; a key not there yet shows the changer's default.
        TRegistry desktop;
        QString stored;
        // The key is not created just for reading. If it cannot be opened, the text stays empty
        // and the field shows 300 seconds as 5 minutes.
        if (desktop.OpenKey(QLatin1String(kDesktopKey), false))
            stored = desktop.ReadString(QStringLiteral("ScreenSaveTimeOut"));
        desktop.CloseKey();
        SaverDelay->setValue(SaverDelayMinutes(stored));
    } catch (...) {
        SaverDelay->setValue(SaverDelayMinutes(QString()));
    }
    // Taken from the field, not from the stored text, so rounding does not look like a change: a
    // stored 90 seconds shows 2 minutes, and 90 stays in the store until the user picks another
    // number.
    m_loadedSaverDelay = SaverDelay->value();
    try {
        TRegistry run;
        // The text "*" marks automatic start as switched off; SaveOptions writes the same mark.
        // Other text checks the box.
        if (run.OpenKey(QLatin1String(kRunKey), true))
            AutoLoad->setChecked(run.ReadString(QLatin1String(kRunValueName)) !=
                                 QLatin1String("*"));
        run.CloseKey();
    } catch (...) {
        AutoLoad->setChecked(false);
    }
    if (!UseAccessKey->isChecked()) {
        // The casts give the braced list a single element type, without which the loop could not
        // deduce it.
        for (QWidget* w : {static_cast<QWidget*>(AKCode), static_cast<QWidget*>(AKShift),
                           static_cast<QWidget*>(AKPassword), static_cast<QWidget*>(AKPassword2),
                           static_cast<QWidget*>(AKTimes)})
            w->setEnabled(false);
    }
    // The defaults found missing are written back quietly; OK reports.
    if (saveDue && m_storeProblem.isEmpty())
        SaveOptions();
}

namespace {

// Runs one group of writes; a failure ends the group and is noted with what
// the group holds, so that the user can be told.
template <typename Fn> void WriteGroup(QStringList& failures, const QString& what, Fn&& fn)
{
    // What the group wrote before the failure is not undone, and the caller goes on with its next
    // group. EQuorvel is caught ahead of the general handlers so that its own message reaches the
    // user.
    try {
        fn();
    } catch (const EQuorvel& e) {
        failures << QStringLiteral("%1: %2").arg(what, e.message());
    } catch (const std::exception& e) {
        failures << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
    } catch (...) {
        failures << what;
    }
}

// A function-local static holds the one hasher that all dialogs share. It is set up on first use,
// so it does not depend on the order in which other statics are initialised.
TOptionsForm::PasswordHasher& Hasher()
{
    static TOptionsForm::PasswordHasher hasher = &HashAccessPassword;
    return hasher;
}

} // namespace

void TOptionsForm::SetPasswordHasher(PasswordHasher hasher)
{
    // An empty function restores the standard hasher, which lets a test undo its replacement.
    Hasher() = hasher ? std::move(hasher) : PasswordHasher(&HashAccessPassword);
}

// Writes group by group, so one failing group does not stop the others and several failures can be
// reported together. LoadOptions ignores the returned list; Button5Click shows it.
QStringList TOptionsForm::SaveOptions()
{
    QStringList failures;
    // Nothing at all is written while the store cannot be read: the writes
    // would fail one by one, and those to other files (the saver's
    // registration, the autostart entry) would go on without the user's
    // settings behind them.
    const QString problem = m_storeProblem.isEmpty() ? RegistryReadProblem() : m_storeProblem;
    // A problem noted at loading still counts even if the store has become readable since, because
    // the controls then hold defaults and not the user's values.
    if (!problem.isEmpty())
        return {QStringLiteral("the settings: %1").arg(problem)};
    TRegistry reg;
    const auto put = [&reg](const char* name, const QString& value) {
        reg.WriteString(QLatin1String(name), value);
    };
    const auto putNumber = [&reg](const char* name, qint32 value) {
        reg.WriteInteger(QLatin1String(name), value);
    };
    // Stays false when opening throws or fails. The groups that need this key are then skipped,
    // while the start-up entry at the end is still tried.
    bool open = false;
    WriteGroup(failures, QStringLiteral("the settings"), [&] {
        open = reg.OpenKey(QLatin1String(kSettingsKey), true);
        if (!open)
            throw EFileError(
                QStringLiteral("the settings key cannot be opened in %1").arg(RegistryFilePath()));
    });
    if (open) {
        WriteGroup(failures, QStringLiteral("the wallpaper settings"), [&] {
            put("ExitOnChange",
                ExitOnChange->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
            // These texts must stay the same as those LoadOptions compares. "FitToScreen" is not
            // compared there; it is what remains when no other name matches.
            if (WMFit->isChecked())
                put("StretchWallpaper", QStringLiteral("FitToScreen"));
            else if (WMOrg->isChecked())
                put("StretchWallpaper", QStringLiteral("Original"));
            else if (WMRes->isChecked())
                put("StretchWallpaper", QStringLiteral("Resize"));
            else if (WMZoom->isChecked())
                put("StretchWallpaper", QStringLiteral("Zoom"));
            else if (WMScale->isChecked())
                put("StretchWallpaper", QStringLiteral("Scale"));
            // The fields hold floating values and the store whole numbers, so 1024.7 is written as
            // 1024.
            putNumber("StretchWallpaperWidth", WholePart(WMWidth->Value()));
            putNumber("StretchWallpaperHeight", WholePart(WMHeight->Value()));
            putNumber("StretchWallpaperPosition", WMPosition->currentIndex());
            put("EachMonitor",
                EachMonitor->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
            put("StretchScreenSaver", SSOrg->isChecked()     ? QStringLiteral("Original")
                                      : SSZoom->isChecked()  ? QStringLiteral("Zoom")
                                      : SSScale->isChecked() ? QStringLiteral("Scale")
                                                             : QStringLiteral("FitToScreen"));
        });
        WriteGroup(failures, QStringLiteral("the screen saver installation"), [&] {
            // Checking the box records the choice, registers the saver program in the boot section
            // and turns the desktop's saver switch on. These are three separate writes, and a
            // failure skips those after it.
            if (OtherSS->isChecked()) {
                put("DisableScreenSaver", QStringLiteral("No"));
                TIniFile(SystemIniPath())
                    .WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                                 SiblingProgram(QStringLiteral("quorvsrv")));
                // Switching the system's screen saver on: its stored switch.
                TRegistry desktop;
                desktop.OpenKey(QLatin1String(kDesktopKey), true);
                desktop.WriteString(QStringLiteral("ScreenSaveActive"), QStringLiteral("1"));
                desktop.CloseKey();
            } else {
                // Only the suite's own mark changes here; the registered program and the desktop's
                // switch stay as they are.
                put("DisableScreenSaver", QStringLiteral("Yes"));
            }
        });
        // Only a delay the user changed is written: a stored time that is no
        // whole number of minutes, or outside the field's range, stays as it is.
        if (SaverDelay->value() != m_loadedSaverDelay) {
            WriteGroup(failures, QStringLiteral("the screen saver's start time"), [&] {
                TRegistry desktop;
                if (!desktop.OpenKey(QLatin1String(kDesktopKey), true))
                    throw EFileError(
                        QStringLiteral("its key cannot be opened in %1").arg(RegistryFilePath()));
                desktop.WriteString(QStringLiteral("ScreenSaveTimeOut"),
                                    SaverDelayStored(SaverDelay->value()));
                desktop.CloseKey();
                // Moved on only after the write went through, so a failed write is tried again at
                // the next OK and a successful one is not repeated.
                m_loadedSaverDelay = SaverDelay->value();
            });
        }
        WriteGroup(failures, QStringLiteral("the intervals and the wallpaper folder"), [&] {
            putNumber("Interval", IdleTimeTrackBar->value());
            putNumber("ScreenSaverInterval", ScreenSaverTrackBar->value());
            put("WallpaperFolder", m_folder);
        });
        if (UseAccessKey->isChecked()) {
            // A single character in either field means that a new password is wanted, which then
            // has to pass the full check.
            const bool keepStored =
                m_passwordStored && AKPassword->text().isEmpty() && AKPassword2->text().isEmpty();
            // A refusal is not a failure in the returned list. It tells the user and unchecks the
            // box, so the test below takes the branch that clears the stored access values, and
            // the dialog can still close.
            if (AccessKeySettingsInError(AKTimes->Value(), AKPassword->text(), AKPassword2->text(),
                                         keepStored)) {
                Message(QMessageBox::NoIcon, QLatin1String(kAccessKeyErrorCaption),
                        AccessKeyErrorText());
                UseAccessKey->setChecked(false);
            }
        }
        if (UseAccessKey->isChecked()) {
            // The password's hash is made and written before any access value:
            // protection is never switched on with an old or empty password.
            WriteGroup(failures, QStringLiteral("the access key and password"), [&] {
                const bool keepStored = m_passwordStored && AKPassword->text().isEmpty() &&
                                        AKPassword2->text().isEmpty();
                // A kept password already in hashed form is written back unchanged, since hashing
                // it again would make it unmatchable. One kept in another form is hashed now, as a
                // newly typed one is. If the hasher throws, the group ends before its first write.
                const QString hash =
                    keepStored ? (IsHashedPassword(m_storedPassword) ? m_storedPassword
                                                                     : Hasher()(m_storedPassword))
                               : Hasher()(AKPassword->text());
                put("AccessPassword", hash);
                // Reverses the shifts made in LoadOptions: index 2 becomes 67, and the first shift
                // entry becomes 1.
                putNumber("AccessKey", AKCode->currentIndex() + 65);
                putNumber("AccessShift", AKShift->currentIndex() + 1);
                putNumber("AccessTimes", WholePart(AKTimes->Value()));
            });
        } else {
            // Protection goes off first, the password after it.
            WriteGroup(failures, QStringLiteral("the access key and password"), [&] {
                // LoadOptions takes a zero here as "off". If this write throws, the group ends and
                // the stored password is left in place.
                putNumber("AccessKey", 0);
                putNumber("AccessShift", 0);
                putNumber("AccessTimes", 0);
                put("AccessPassword", QString());
            });
        }
        reg.CloseKey();
    }
    // Stands outside the block for the settings key, because the entry lives under a key of its
    // own.
    WriteGroup(failures, QStringLiteral("the start-up entry"), [&] {
        TRegistry run;
        if (!run.OpenKey(QLatin1String(kRunKey), true))
            throw EFileError(
                QStringLiteral("its key cannot be opened in %1").arg(RegistryFilePath()));
        const QString value =
            AutoLoad->isChecked() ? SiblingProgram(QStringLiteral("quorvel")) : QStringLiteral("*");
        run.WriteString(QLatin1String(kRunValueName), value);
        run.CloseKey();
        // The platform may offer no autostart service, so the pointer is tested. It is called
        // after the stored value is written; if that write throws, the system's entry is left
        // alone.
        if (m_platform.autostart)
            m_platform.autostart->apply(value);
    });
    return failures;
}

void TOptionsForm::Button5Click()
{
    const QStringList failures = SaveOptions();
    if (!failures.isEmpty()) {
        // The dialog stays open with the user's choices, to try again or
        // cancel.
        Message(QMessageBox::Critical, QLatin1String(kOptionsTitle),
                QStringLiteral("The settings could not be saved.\n\nNot written:\n%1")
                    .arg(failures.join(QLatin1Char('\n'))));
        return;
    }
    close();
}

void TOptionsForm::Button3Click()
{
    // Closes without calling SaveOptions. A default folder that LoadOptions already wrote stays
    // stored.
    close();
}

} // namespace quorvel
