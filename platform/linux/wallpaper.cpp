// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wallpaper.h"

#include "platform/linux/x11.h"

#include "common/regularfile.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorvel::linux_platform {
namespace {

// Puts pictures on the desktop and takes them off through a back-end chosen from a table by
// desktop. Unless the back-end takes the bitmap itself, the picture is copied into the cache
// folder under one of two alternating names, the copy's path is handed over, and the back-end's
// answer decides which copies stay on disk. This prepare, hand over, settle sequence runs for the
// whole desktop or for each monitor, which then has its own pair of names. On an X11 session the
// root window's picture is published and withdrawn alongside.
bool CopyBytes(int in, int out)
{
    bool fallback = false;
    for (;;) {
        // With null offsets the kernel advances both files' own positions, so after a short copy
        // the loop just asks again; 0 means the end of the input.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors mean that this pair of files cannot be copied inside the kernel. The
        // positions already reached stay, so the read and write loop below carries on from there
        // and does not start over.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            fallback = true;
            break;
        }
        return false;
    }
    if (!fallback)
        return true;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take less than asked: with n = 65536 and w = 4096 the next turn starts at
        // offset 4096. A result of 0 counts as failure, since retrying it could loop forever.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

struct Fd
{
    // A negative value owns nothing; any other is closed when the scope ends, early returns
    // included.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Works in three passes, one for each later reader, in reverse order of reading: wordexp reads
// last, so its quoting is added first and the later passes protect it. The path a"b becomes 'a"b'
// in the first pass and "'a"'"b'"'" in the last.
QString SwayPathArgument(const QString& path)
{
    // wordexp(3) sees one single-quoted word: nothing in it expands. Two
    // blanks in a row are kept apart, since sway escapes such pairs itself
    // before wordexp.
    QString word = QStringLiteral("'");
    // A quote in the path ends the word, adds an escaped quote and starts again: it's gives
    // 'it'\''s'. Between two blanks an empty pair of quotes is slipped in, so a, two blanks, b
    // gives 'a '' b', which still reads as one word.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('\''))
            word += QStringLiteral("'\\''");
        else if (c == QLatin1Char(' ') && i > 0 && path[i - 1] == QLatin1Char(' '))
            word += QStringLiteral("'' ");
        else
            word += c;
    }
    word += QLatin1Char('\'');

    // sway's variable pass turns $$ into $ and leaves a $ after a single
    // backslash alone.
    QString vars;
    for (qsizetype i = 0; i < word.size(); ++i) {
        // Only the two characters before the $ are looked at: \$ stays as it is, while in \\$ the
        // backslashes pair up and the $ is doubled.
        const bool afterBackslash = i > 0 && word[i - 1] == QLatin1Char('\\') &&
                                    !(i > 1 && word[i - 2] == QLatin1Char('\\'));
        if (word[i] == QLatin1Char('$') && !afterBackslash)
            vars += QStringLiteral("$$");
        else
            vars += word[i];
    }

    // sway's own quotes: inside "..." only " and \ act, inside '...' only '
    // and \. A backslash is kept and makes the next quote literal.
    enum class Quote
    {
        Double,
        Single
    };
    Quote quote = Quote::Double;
    bool escaped = false;
    QString out = QStringLiteral("\"");
    for (const QChar c : std::as_const(vars)) {
        // A quote that would end the current section closes it first and opens one of the other
        // kind, where the same character is plain text.
        if (!escaped && c == QLatin1Char('"') && quote == Quote::Double) {
            out += QStringLiteral("\"'");
            quote = Quote::Single;
        } else if (!escaped && c == QLatin1Char('\'') && quote == Quote::Single) {
            out += QStringLiteral("'\"");
            quote = Quote::Double;
        }
        out += c;
        // The flag flips on a backslash, so two in a row cancel out and a quote after them acts
        // again; any other character resets it.
        escaped = c == QLatin1Char('\\') ? !escaped : false;
    }
    out += quote == Quote::Double ? QLatin1Char('"') : QLatin1Char('\'');
    return out;
}

QString CacheFolder()
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    // A relative value is treated as unset, as the XDG rules ask; otherwise the folder would move
    // with the working directory.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/quorvel");
}

FreshCopies::FreshCopies(QString folder, QString base)
    : m_folder(std::move(folder)), m_base(std::move(base))
{
}

QString FreshCopies::name(int which) const
{
    return m_folder + QLatin1Char('/') + m_base +
           (which == 0 ? QStringLiteral("-a.bmp") : QStringLiteral("-b.bmp"));
}

// Leaves m_current alone, so the caller must report the outcome through commit, keep or discard;
// without that the names do not alternate.
QString FreshCopies::prepare(const QString& source)
{
    if (!QDir().mkpath(m_folder))
        return {};
    QString target;
    // If -a was handed over last, -b is written now, and the other way round.
    if (m_current == name(0) || m_current == name(1)) {
        target = m_current == name(0) ? name(1) : name(0);
    } else {
        // Not known from this run: the newer file is the one likelier shown.
        const QFileInfo a(name(0));
        // A name without a file is taken first, since replacing it disturbs nothing. If both files
        // have the same time, -a is overwritten.
        const QFileInfo b(name(1));
        if (!a.exists())
            target = name(0);
        else if (!b.exists())
            target = name(1);
        else
            target = a.lastModified() <= b.lastModified() ? name(0) : name(1);
    }
    const QString temp = target + QStringLiteral(".part");

    // Only a regular file: a FIFO in the picture folder would block for good.
    Fd in{OpenRegularFile(source).release()};
    if (in.fd < 0)
        return {};
    struct stat st
    {
    };
    // Tested on the open descriptor and not on the path, so the file checked is the one copied
    // even if the name is replaced meanwhile.
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // An interrupted run may have left this file, and O_EXCL below refuses a name that exists.
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    bool ok = false;
    {
        // The inner scope closes the output before the rename.
        Fd out{::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (out.fd < 0)
            return {};
        ok = CopyBytes(in.fd, out.fd);
    }
    // Renamed into place whole: the desktop never reads a half copy.
    if (!ok || ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(tempName.constData());
        return {};
    }
    return target;
}

// Goes by name and not by m_current, so the first commit of a run also removes what an earlier run
// left under the other name.
void FreshCopies::commit(const QString& fresh)
{
    for (int i = 0; i < 2; ++i) {
        if (name(i) != fresh)
            QFile::remove(name(i));
    }
    m_current = fresh;
}

// Only the mark moves, so the next prepare writes to the other name.
void FreshCopies::keep(const QString& fresh)
{
    m_current = fresh;
}

// The test protects the copy in use if its own path is passed in.
void FreshCopies::discard(const QString& fresh)
{
    if (fresh != m_current)
        QFile::remove(fresh);
}

void FreshCopies::removeAll()
{
    QFile::remove(name(0));
    QFile::remove(name(1));
    m_current.clear();
}

RootPixmapOps RealRootPixmapOps()
{
    return {[](const QString& path) { return x11::SetRootPixmap(path); },
            [] { return x11::ClearRootPixmap(); },
            [](const QString& path) { return x11::SetRootPixmap(path, true); },
            [] { return x11::ClearRootPixmap(true); }};
}

// Members are initialized in the order the class declares them, so m_bus, m_commands and
// m_gsettings are filled before m_seams dereferences them; none of the three may be null.
// cacheFolder is copied twice before its final move. m_backend is declared last and thus destroyed
// first, while the seams it was made from still exist.
LinuxWallpaper::LinuxWallpaper(Desktop desktop, QString cacheFolder, std::unique_ptr<IDBus> bus,
                               std::unique_ptr<ICommands> commands,
                               std::unique_ptr<IGSettings> gsettings,
                               std::function<QStringList()> outputs, RootPixmapOps rootPixmap,
                               bool x11Session)
    : m_desktop(desktop), m_x11Session(x11Session), m_fresh(cacheFolder),
      m_cacheFolder(cacheFolder), m_bus(std::move(bus)), m_commands(std::move(commands)),
      m_gsettings(std::move(gsettings)),
      m_root(std::move(rootPixmap)), m_seams{*m_bus,       *m_commands,
                                             *m_gsettings, std::move(outputs),
                                             m_root,       std::move(cacheFolder)}
{
    // Without a row or a maker m_backend stays null. applySet then reports success without doing
    // anything.
    if (const DesktopRow* row = FindDesktopRow(desktop); row && row->make)
        m_backend = row->make(m_seams);
}

LinuxWallpaper::~LinuxWallpaper() = default;

bool LinuxWallpaper::keepsWallpaper() const
{
    return !m_backend || m_backend->keepsWallpaper();
}

bool LinuxWallpaper::wantsMonitorBitmaps() const
{
    return m_backend && m_backend->takes() == IDesktopBackend::Takes::MonitorCopies;
}

bool LinuxWallpaper::apply(const QString& path)
{
    // With no monitors listed, applySet cannot take the per-monitor way.
    return applySet(WallpaperSet{path, {}});
}

// An empty desktop path means clear, while a path that is not a file fails before the back-end is
// asked.
bool LinuxWallpaper::applySet(const WallpaperSet& set)
{
    if (!m_backend)
        return true;
    const QString& path = set.desktopPath;
    if (path.isEmpty())
        return clear();
    if (!QFileInfo(path).isFile())
        return false;
    // Such a back-end gets the source path itself: no copy is made, and the root pixmap step below
    // is skipped.
    if (m_backend->takes() == IDesktopBackend::Takes::Bitmap)
        return m_backend->set(path, false).confirmed;

    const bool several = set.monitors.size() > 1;
    // Two monitors with a back-end that takes monitor copies go to showPerMonitor; two with
    // another back-end get one picture, marked as spanned; a single monitor gets it unspanned.
    const bool ok =
        several && wantsMonitorBitmaps() ? showPerMonitor(set) : showWhole(path, several);
    // Also the root window's own picture: hidden where the desktop draws its
    // background, the one that shows where it does not (a wrong guess).
    if (m_x11Session && m_root.publish)
        m_root.publish(path);
    return ok;
}

namespace {

// Confirmed is tested first because it alone allows the old copy to be deleted. A path that was
// named but not confirmed may be showing somewhere, so both files stay.
void Settle(FreshCopies& copies, const QString& fresh, Outcome outcome)
{
    if (outcome.confirmed)
        copies.commit(fresh);
    else if (outcome.named)
        copies.keep(fresh);
    else
        copies.discard(fresh);
}

// A monitor's name as part of a file name.
QString FileStem(const QString& name)
{
    // Slashes are replaced too, so the result cannot lead out of the folder: HDMI/A 1 gives
    // HDMI_A_1. Different names can end up equal, which showPerMonitor has to sort out.
    QString stem;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        stem += plain ? c : QLatin1Char('_');
    }
    return stem.isEmpty() ? QStringLiteral("_") : stem;
}

} // namespace

bool LinuxWallpaper::showWhole(const QString& path, bool spanned)
{
    const QString fresh = m_fresh.prepare(path);
    if (fresh.isEmpty())
        return false;
    const Outcome outcome = m_backend->set(fresh, spanned);
    Settle(m_fresh, fresh, outcome);
    return outcome.confirmed;
}

// try_emplace builds a new pair only for an unknown stem; a known one keeps its record of the name
// handed over last, which the alternation depends on. References into a std::map stay valid when
// others are added.
FreshCopies& LinuxWallpaper::monitorCopies(const QString& stem)
{
    return m_monitorFresh
        .try_emplace(stem, m_cacheFolder, QStringLiteral("wallpaper-monitor-") + stem)
        .first->second;
}

bool LinuxWallpaper::showPerMonitor(const WallpaperSet& set)
{
    QList<MonitorCopy> copies;
    QStringList stems;
    bool ok = true;
    for (const MonitorBitmap& monitor : set.monitors) {
        QString stem = FileStem(monitor.name);
        // Monitors A/1 and A 1 both give A_1; the second becomes A_1-1, so they do not overwrite
        // each other's copy.
        if (stems.contains(stem))
            stem += QStringLiteral("-%1").arg(stems.size());
        stems << stem;
        const QString fresh = QFileInfo(monitor.path).isFile()
                                  ? monitorCopies(stem).prepare(monitor.path)
                                  : QString();
        // All or nothing: one picture that is missing or cannot be copied ends the attempt before
        // the back-end hears of any.
        if (fresh.isEmpty()) {
            ok = false;
            break;
        }
        copies << MonitorCopy{monitor, fresh};
    }
    if (!ok) {
        // stems may be one longer than copies here, as the failing monitor added its stem but no
        // copy. Up to copies.size() the indexes match.
        for (qsizetype i = 0; i < copies.size(); ++i)
            monitorCopies(stems[i]).discard(copies[i].fresh);
        return false;
    }
    const auto outcomes = m_backend->setMonitors(copies);
    if (!outcomes) {
        for (qsizetype i = 0; i < copies.size(); ++i)
            monitorCopies(stems[i]).discard(copies[i].fresh);
        qWarning("quorvel: the %s desktop's screens are not the %d monitors: it gets the whole "
                 "desktop's picture",
                 qPrintable(DesktopName(m_desktop)), int(set.monitors.size()));
        return showWhole(set.desktopPath, true);
    }
    for (qsizetype i = 0; i < copies.size(); ++i) {
        // A monitor for which the back-end gave no answer is settled with a blank Outcome.
        const Outcome outcome = outcomes && i < outcomes->size() ? outcomes->at(i) : Outcome{};
        Settle(monitorCopies(stems[i]), copies[i].fresh, outcome);
        ok = ok && outcome.confirmed;
    }
    return ok;
}

// Needs a back-end; applySet, which calls this, has checked for one.
bool LinuxWallpaper::clear()
{
    m_fresh.removeAll();
    m_monitorFresh.clear();
    // Searching the folder also finds copies of monitors this run never used, which m_monitorFresh
    // does not know.
    const QDir cache(m_cacheFolder);
    for (const QString& name :
         cache.entryList({QStringLiteral("wallpaper-monitor-*.bmp")}, QDir::Files))
        QFile::remove(cache.filePath(name));
    // The root pixmap published beside the desktop's own goes too.
    if (m_x11Session && m_backend->takes() != IDesktopBackend::Takes::Bitmap && m_root.withdraw)
        m_root.withdraw();
    return m_backend->clear();
}

} // namespace quorvel::linux_platform
