// SPDX-License-Identifier: GPL-3.0-or-later
// Several monitors: the pictures picked per change, the record of which
// picture each monitor shows, the per-monitor bitmaps, and rendering again
// when the monitors change.
#include "changer/core/changer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"
#include "common/registry.h"
#include "picture/desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace quorvel {
namespace {

const QLatin1String kCurrentSection("[QUORVEL.BMP]");
const QLatin1String kNextSection("[NEXTPIC.BMP]");

} // namespace

MonitorPictures ReadMonitorPictures(const QString& path)
{
    MonitorPictures pictures;
    QList<QPair<QString, QString>>* section = nullptr;
    for (const QString& line : ReadNameList(path)) {
        if (line == kCurrentSection) {
            section = &pictures.current;
        } else if (line == kNextSection) {
            section = &pictures.next;
        } else if (section) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && eq + 1 < line.size())
                section->append({line.left(eq), line.mid(eq + 1)});
        }
    }
    return pictures;
}

void WriteMonitorPictures(const QString& path, const MonitorPictures& pictures)
{
    QStringList lines;
    lines << kCurrentSection;
    for (const auto& [monitor, picture] : pictures.current)
        lines << monitor + QLatin1Char('=') + picture;
    lines << kNextSection;
    for (const auto& [monitor, picture] : pictures.next)
        lines << monitor + QLatin1Char('=') + picture;
    WriteNameList(path, lines);
}

QList<QPair<QString, QString>> PairMonitors(const QList<MonitorInfo>& monitors,
                                            const QStringList& names)
{
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < monitors.size() && i < names.size(); ++i)
        pairs.append({monitors.at(i).name, names.at(i)});
    return pairs;
}

QStringList PicturesForLayout(const QList<QPair<QString, QString>>& recorded,
                              const QList<MonitorInfo>& monitors)
{
    if (recorded.isEmpty())
        return {};
    QStringList names;
    QSet<QString> inUse;
    QList<int> unknown;
    for (int i = 0; i < monitors.size(); ++i) {
        QString name;
        for (const auto& [monitor, picture] : recorded) {
            if (monitor == monitors.at(i).name) {
                name = picture;
                break;
            }
        }
        if (name.isEmpty())
            unknown << i;
        else
            inUse.insert(name);
        names << name;
    }
    // New monitors take pictures that were on screen but are not any more.
    for (int i : unknown) {
        QString name = recorded.first().second;
        for (const auto& pair : recorded) {
            if (!inUse.contains(pair.second)) {
                name = pair.second;
                break;
            }
        }
        inUse.insert(name);
        names[i] = name;
    }
    return names;
}

QStringList MonitorBitmapNames(const QList<MonitorInfo>& monitors)
{
    QStringList files;
    QSet<QString> taken;
    for (int i = 0; i < monitors.size(); ++i) {
        QString name = monitors.at(i).name;
        for (QChar& ch : name) {
            if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20 ||
                ch.unicode() == 0x7F)
                ch = QLatin1Char('_');
        }
        if (name.startsWith(QLatin1Char('.')))
            name[0] = QLatin1Char('_');
        if (name.isEmpty())
            name = QStringLiteral("monitor%1").arg(i + 1);
        QString file = QStringLiteral("QUORVEL-%1.BMP").arg(name);
        for (int n = 2; taken.contains(file.toUpper()); ++n)
            file = QStringLiteral("QUORVEL-%1-%2.BMP").arg(name).arg(n);
        taken.insert(file.toUpper());
        files << file;
    }
    return files;
}

QStringList PickFromCycle(const QStringList& folder, QStringList& shown, int count,
                          QRandomGenerator& generator, const QStringList& onScreen)
{
    QStringList picks;
    if (folder.isEmpty())
        return picks;
    for (int k = 0; k < count; ++k) {
        if (folder.size() <= shown.size())
            shown.clear(); // the cycle is complete: a new one starts
        QStringList candidates = folder;
        RemoveShownNames(candidates, shown);
        // Picks of the old cycle may come round again in the new one, but
        // not on another monitor at the same time while there is a choice.
        QStringList fresh = candidates;
        RemoveShownNames(fresh, onScreen + picks);
        if (!fresh.isEmpty())
            candidates.swap(fresh);
        const QString pick = candidates.at(int(generator.bounded(quint32(candidates.size()))));
        picks << pick;
        shown << pick;
    }
    return picks;
}

bool ReadEachMonitor()
{
    try {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
            return false;
        return reg.ReadString(QStringLiteral("EachMonitor")) == QLatin1String("Yes");
    } catch (...) {
        return false; // a setting that cannot be read is its default
    }
}

QList<MonitorInfo> TChanger::currentMonitors() const
{
    QList<MonitorInfo> monitors;
    for (const MonitorInfo& monitor : m_services.screen->monitors()) {
        if (!monitor.geometry.isEmpty())
            monitors << monitor;
    }
    if (monitors.isEmpty())
        monitors << MonitorInfo{QStringLiteral("primary"),
                                QRect(QPoint(0, 0), m_services.screen->primaryScreenSize()), true};
    return monitors;
}

bool TChanger::monitorBitmapsWanted(const QList<MonitorInfo>& monitors) const
{
    return monitors.size() > 1 && m_services.wallpaper->wantsMonitorBitmaps();
}

void TChanger::renderForMonitors(const QList<MonitorInfo>& monitors, const QStringList& names,
                                 const QString& target)
{
    QStringList sources;
    for (const QString& name : names)
        sources << ResolveName(m_pictureFolder, name);
    FitPicturesToDesktop(sources, MakeDesktopLayout(monitors), ReadStretchSettings(), target);
}

bool TChanger::applyCurrent(const QList<MonitorInfo>& monitors)
{
    const QString current = FolderFile(QLatin1String(kCurrentBitmap));
    if (monitors.size() <= 1)
        return m_services.wallpaper->apply(current);
    // Every monitor is named, so a spanning back-end knows there are
    // several; a path only where its own bitmap was written.
    WallpaperSet set;
    set.desktopPath = current;
    for (const MonitorInfo& monitor : monitors)
        set.monitors.append(MonitorBitmap{monitor.name, monitor.geometry, QString()});
    if (monitorBitmapsWanted(monitors)) {
        QStringList paths;
        for (const QString& file : MonitorBitmapNames(monitors))
            paths << FolderFile(file);
        const DesktopLayout layout = MakeDesktopLayout(monitors);
        bool cut = false;
        try {
            CropDesktopBitmap(current, layout, paths);
            cut = true;
        } catch (...) {
            // QUORVEL.BMP was drawn for another layout (the monitors changed
            // just before the change): drawn again for this one first.
            try {
                const QStringList names = PicturesForLayout(
                    ReadMonitorPictures(FolderFile(QLatin1String(kMonitorList))).current, monitors);
                if (!names.isEmpty()) {
                    renderForMonitors(monitors, names, current);
                    CropDesktopBitmap(current, layout, paths);
                    cut = true;
                }
            } catch (...) {
                cut = false; // the back-end gets no monitor bitmaps and keeps what it shows
            }
        }
        if (cut) {
            for (int i = 0; i < monitors.size(); ++i)
                set.monitors[i].path = paths.at(i);
        }
    }
    return m_services.wallpaper->applySet(set);
}

void TChanger::renderChosenAsNext(const QString& name)
{
    const QList<MonitorInfo> monitors = currentMonitors();
    QStringList names;
    for (int i = 0; i < monitors.size(); ++i)
        names << name;
    if (monitors.size() > 1 && ReadEachMonitor()) {
        // The chosen picture on the primary monitor; the others pick from
        // the cycle as a change would, and are recorded as shown.
        const QStringList folder = ListPictureCandidates(m_pictureFolder);
        QString recordError;
        const QStringList picks =
            pickAndRecord(folder, int(monitors.size()) - 1, {name}, recordError);
        if (!recordError.isEmpty())
            throw EFileError(recordError);
        const int primary = MakeDesktopLayout(monitors).primaryIndex();
        for (int i = 0, k = 0; i < monitors.size() && k < picks.size(); ++i) {
            if (i != primary)
                names[i] = picks.at(k++);
        }
    }
    renderForMonitors(monitors, names, FolderFile(QLatin1String(kNextBitmap)));
    const QString record = FolderFile(QLatin1String(kMonitorList));
    MonitorPictures pictures = ReadMonitorPictures(record);
    pictures.next = PairMonitors(monitors, names);
    WriteMonitorPictures(record, pictures);
}

void TChanger::removeStaleCrops(const QList<MonitorInfo>& monitors)
{
    QSet<QString> wanted;
    if (monitorBitmapsWanted(monitors)) {
        for (const QString& file : MonitorBitmapNames(monitors))
            wanted.insert(UpperCaseAscii(QFileInfo(FolderFile(file)).fileName()));
    }
    const QDir folder(m_pictureFolder);
    const QStringList crops =
        folder.entryList({QStringLiteral("QUORVEL-*.BMP")}, QDir::Files | QDir::System);
    for (const QString& crop : crops) {
        if (IsMonitorCropName(crop) && !wanted.contains(UpperCaseAscii(crop)))
            QFile::remove(folder.filePath(crop));
    }
}

bool TChanger::BitmapsFitMonitors() const
{
    const QString current = FolderFile(QLatin1String(kCurrentBitmap));
    // Without a record of its pictures a bitmap cannot be drawn again.
    const QList<QPair<QString, QString>> recorded =
        ReadMonitorPictures(FolderFile(QLatin1String(kMonitorList))).current;
    if (recorded.isEmpty() || !QFileInfo::exists(current))
        return true;
    const QList<MonitorInfo> monitors = currentMonitors();
    QSize wanted;
    try {
        wanted = MakeDesktopLayout(monitors).size();
    } catch (const EPicture&) {
        return true; // no layout a bitmap could be drawn for
    }
    // The header's size, without reading the pixels.
    const QSize drawn = QImageReader(current, "bmp").size();
    if (drawn.isValid() && drawn != wanted)
        return false;
    // The same size may be other monitors (one swapped for another of its
    // size); with a single monitor the bitmap is the same either way.
    if (monitors.size() < 2)
        return true;
    if (recorded.size() != monitors.size())
        return false;
    for (int i = 0; i < monitors.size(); ++i) {
        if (recorded.at(i).first != monitors.at(i).name)
            return false;
    }
    return true;
}

bool TChanger::MonitorsChanged()
{
    if (Busy())
        return false;
    // No change or hand-over runs inside this one (messages run in it).
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_changing);
    const QList<MonitorInfo> monitors = currentMonitors();
    const QString record = FolderFile(QLatin1String(kMonitorList));
    MonitorPictures pictures = ReadMonitorPictures(record);
    bool recorded = false;
    const auto again = [&](QList<QPair<QString, QString>>& entry, const char* file) {
        const QString target = FolderFile(QLatin1String(file));
        const QStringList names = PicturesForLayout(entry, monitors);
        // A bitmap deleted on purpose (a reload, an uninstall) stays away.
        if (names.isEmpty() || !QFileInfo::exists(target))
            return;
        try {
            renderForMonitors(monitors, names, target);
            entry = PairMonitors(monitors, names);
            recorded = true;
        } catch (...) {
            // A picture gone since: the old bitmap stays, and the next
            // change replaces it.
        }
    };
    again(pictures.current, kCurrentBitmap);
    again(pictures.next, kNextBitmap);
    try {
        if (recorded)
            WriteMonitorPictures(record, pictures);
    } catch (...) {
    }
    if (QFileInfo::exists(FolderFile(QLatin1String(kCurrentBitmap))))
        applyCurrent(monitors);
    loadPreviewFromNext();
    return true;
}

} // namespace quorvel
