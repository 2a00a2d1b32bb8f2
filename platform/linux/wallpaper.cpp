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

const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.background");
const QString kCinnamonSchema = QStringLiteral("org.cinnamon.desktop.background");
const QString kMateSchema = QStringLiteral("org.mate.background");
const QString kXfconf = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kXfdesktop = QStringLiteral("org.xfce.xfdesktop");
const QString kXfceChannel = QStringLiteral("xfce4-desktop");

// The names of XDG_CURRENT_DESKTOP, in the order they are tried.
constexpr std::array<std::pair<const char*, Desktop>, 11> kDesktopNames{{
    {"kde", Desktop::Kde},
    {"budgie", Desktop::Gnome},
    {"gnome", Desktop::Gnome},
    {"unity", Desktop::Gnome},
    {"x-cinnamon", Desktop::Cinnamon},
    {"mate", Desktop::Mate},
    {"xfce", Desktop::Xfce},
    {"lxqt", Desktop::Lxqt},
    {"lxde", Desktop::Lxde},
    {"sway", Desktop::Sway},
    {"hyprland", Desktop::Hyprland},
}};

// DESKTOP_SESSION names vary more ("plasmawayland", "gnome-xorg",
// "budgie-desktop", "ubuntu"): match on their start.
constexpr std::array<std::pair<const char*, Desktop>, 13> kSessionPrefixes{{
    {"plasma", Desktop::Kde},
    {"kde", Desktop::Kde},
    {"budgie", Desktop::Gnome},
    {"gnome", Desktop::Gnome},
    {"ubuntu", Desktop::Gnome},
    {"unity", Desktop::Gnome},
    {"cinnamon", Desktop::Cinnamon},
    {"mate", Desktop::Mate},
    {"xfce", Desktop::Xfce},
    {"lxqt", Desktop::Lxqt},
    {"lxde", Desktop::Lxde},
    {"sway", Desktop::Sway},
    {"hyprland", Desktop::Hyprland},
}};

bool CopyBytes(int in, int out)
{
    bool fallback = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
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
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString FileUri(const QString& path)
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// A JavaScript string literal for `text`.
QString JsString(const QString& text)
{
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

} // namespace

QString DesktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::None:
        return QStringLiteral("none");
    case Desktop::Gnome:
        return QStringLiteral("gnome");
    case Desktop::Cinnamon:
        return QStringLiteral("cinnamon");
    case Desktop::Mate:
        return QStringLiteral("mate");
    case Desktop::Kde:
        return QStringLiteral("kde");
    case Desktop::Xfce:
        return QStringLiteral("xfce");
    case Desktop::Lxqt:
        return QStringLiteral("lxqt");
    case Desktop::Lxde:
        return QStringLiteral("lxde");
    case Desktop::Sway:
        return QStringLiteral("sway");
    case Desktop::Hyprland:
        return QStringLiteral("hyprland");
    case Desktop::Wlroots:
        return QStringLiteral("wlroots");
    case Desktop::X11:
        return QStringLiteral("x11");
    }
    return QStringLiteral("none");
}

Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus, ICommands& commands)
{
    const bool wayland = !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const bool x11 = !env.value(QStringLiteral("DISPLAY")).isEmpty();
    // Without any display there is no desktop to tell, whatever the
    // inherited variables say.
    if (!wayland && !x11)
        return Desktop::None;

    const QStringList current =
        env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'));
    for (const auto& [name, desktop] : kDesktopNames) {
        if (current.contains(QLatin1String(name)))
            return desktop;
    }
    if (!env.value(QStringLiteral("SWAYSOCK")).isEmpty())
        return Desktop::Sway;
    if (!env.value(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")).isEmpty())
        return Desktop::Hyprland;
    if (!env.value(QStringLiteral("KDE_FULL_SESSION")).isEmpty())
        return Desktop::Kde;
    const QString session = env.value(QStringLiteral("DESKTOP_SESSION")).toLower();
    const QString sessionName = session.section(QLatin1Char('/'), -1);
    for (const auto& [prefix, desktop] : kSessionPrefixes) {
        if (!sessionName.isEmpty() && sessionName.startsWith(QLatin1String(prefix)))
            return desktop;
    }
    // Only what paints the background counts: a settings daemon (xfconfd)
    // outlives its desktop and answers in any session.
    if (bus.connected() && bus.hasOwner(QStringLiteral("org.kde.plasmashell")))
        return Desktop::Kde;
    if ((bus.connected() && bus.hasOwner(kXfdesktop)) ||
        commands.processRuns(QStringLiteral("xfdesktop"), QString()))
        return Desktop::Xfce;
    return wayland ? Desktop::Wlroots : Desktop::X11;
}

QString SwayPathArgument(const QString& path)
{
    // wordexp(3) sees one single-quoted word: nothing in it expands. Two
    // blanks in a row are kept apart, since sway escapes such pairs itself
    // before wordexp.
    QString word = QStringLiteral("'");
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
        if (!escaped && c == QLatin1Char('"') && quote == Quote::Double) {
            out += QStringLiteral("\"'");
            quote = Quote::Single;
        } else if (!escaped && c == QLatin1Char('\'') && quote == Quote::Single) {
            out += QStringLiteral("'\"");
            quote = Quote::Double;
        }
        out += c;
        escaped = c == QLatin1Char('\\') ? !escaped : false;
    }
    out += quote == Quote::Double ? QLatin1Char('"') : QLatin1Char('\'');
    return out;
}

QString CacheFolder()
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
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

QString FreshCopies::prepare(const QString& source)
{
    if (!QDir().mkpath(m_folder))
        return {};
    QString target;
    if (m_current == name(0) || m_current == name(1)) {
        target = m_current == name(0) ? name(1) : name(0);
    } else {
        // Not known from this run: the newer file is the one likelier shown.
        const QFileInfo a(name(0));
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
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    bool ok = false;
    {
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

void FreshCopies::commit(const QString& fresh)
{
    for (int i = 0; i < 2; ++i) {
        if (name(i) != fresh)
            QFile::remove(name(i));
    }
    m_current = fresh;
}

void FreshCopies::keep(const QString& fresh)
{
    m_current = fresh;
}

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

LinuxWallpaper::LinuxWallpaper(Desktop desktop, QString cacheFolder, std::unique_ptr<IDBus> bus,
                               std::unique_ptr<ICommands> commands,
                               std::unique_ptr<IGSettings> gsettings,
                               std::function<QStringList()> outputs, RootPixmapOps rootPixmap,
                               bool x11Session)
    : m_desktop(desktop), m_x11Session(x11Session), m_fresh(cacheFolder),
      m_cacheFolder(std::move(cacheFolder)), m_bus(std::move(bus)), m_commands(std::move(commands)),
      m_gsettings(std::move(gsettings)), m_outputs(std::move(outputs)),
      m_root(std::move(rootPixmap))
{
}

bool LinuxWallpaper::keepsWallpaper() const
{
    switch (m_desktop) {
    case Desktop::Sway:
    case Desktop::Hyprland:
    case Desktop::Wlroots:
    case Desktop::X11:
        return false;
    default:
        return true;
    }
}

bool LinuxWallpaper::wantsMonitorBitmaps() const
{
    switch (m_desktop) {
    case Desktop::Xfce:
    case Desktop::Kde:
    case Desktop::Sway:
    case Desktop::Hyprland:
    case Desktop::Wlroots:
        return true;
    default:
        return false;
    }
}

bool LinuxWallpaper::apply(const QString& path)
{
    return applySet(WallpaperSet{path, {}});
}

bool LinuxWallpaper::applySet(const WallpaperSet& set)
{
    if (m_desktop == Desktop::None)
        return true;
    const QString& path = set.desktopPath;
    if (path.isEmpty())
        return clear();
    if (!QFileInfo(path).isFile())
        return false;
    if (m_desktop == Desktop::X11)
        return m_root.set && m_root.set(path);

    const bool several = set.monitors.size() > 1;
    const bool ok =
        several && wantsMonitorBitmaps() ? showPerMonitor(set.monitors) : showWhole(path, several);
    // Also the root window's own picture: hidden where the desktop draws its
    // background, the one that shows where it does not (a wrong guess).
    if (m_x11Session && m_root.publish)
        m_root.publish(path);
    return ok;
}

namespace {

void Settle(FreshCopies& copies, const QString& fresh, LinuxWallpaper::Outcome outcome)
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
    const Outcome outcome = show(fresh, spanned);
    Settle(m_fresh, fresh, outcome);
    return outcome.confirmed;
}

FreshCopies& LinuxWallpaper::monitorCopies(const QString& stem)
{
    return m_monitorFresh
        .try_emplace(stem, m_cacheFolder, QStringLiteral("wallpaper-monitor-") + stem)
        .first->second;
}

bool LinuxWallpaper::showPerMonitor(const QList<MonitorBitmap>& monitors)
{
    QList<MonitorCopy> copies;
    QStringList stems;
    bool ok = true;
    for (const MonitorBitmap& monitor : monitors) {
        QString stem = FileStem(monitor.name);
        if (stems.contains(stem))
            stem += QStringLiteral("-%1").arg(stems.size());
        stems << stem;
        const QString fresh = QFileInfo(monitor.path).isFile()
                                  ? monitorCopies(stem).prepare(monitor.path)
                                  : QString();
        if (fresh.isEmpty()) {
            ok = false;
            break;
        }
        copies << MonitorCopy{monitor, fresh};
    }
    if (!ok) {
        for (qsizetype i = 0; i < copies.size(); ++i)
            monitorCopies(stems[i]).discard(copies[i].fresh);
        return false;
    }
    const QList<Outcome> outcomes = showMonitors(copies);
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const Outcome outcome = i < outcomes.size() ? outcomes[i] : Outcome{};
        Settle(monitorCopies(stems[i]), copies[i].fresh, outcome);
        ok = ok && outcome.confirmed;
    }
    return ok;
}

LinuxWallpaper::Outcome LinuxWallpaper::show(const QString& fresh, bool spanned)
{
    switch (m_desktop) {
    case Desktop::Gnome: {
        QStringList keys{QStringLiteral("picture-uri")};
        // GNOME 42 and later show picture-uri-dark in the dark style.
        if (m_gsettings->hasKey(kGnomeSchema, QStringLiteral("picture-uri-dark")))
            keys << QStringLiteral("picture-uri-dark");
        return setGsettingsPicture(kGnomeSchema, keys, FileUri(fresh), spanned);
    }
    case Desktop::Cinnamon:
        return setGsettingsPicture(kCinnamonSchema, {QStringLiteral("picture-uri")}, FileUri(fresh),
                                   spanned);
    case Desktop::Mate:
        return setGsettingsPicture(kMateSchema, {QStringLiteral("picture-filename")}, fresh,
                                   spanned);
    case Desktop::Kde:
        return setKde({MonitorCopy{{}, fresh}});
    case Desktop::Xfce:
        return setXfce(fresh);
    case Desktop::Lxqt:
        return setPcmanfm(QStringLiteral("pcmanfm-qt"), fresh, spanned);
    case Desktop::Lxde:
        return setPcmanfm(QStringLiteral("pcmanfm"), fresh, spanned);
    case Desktop::Sway:
        return setSway(QStringLiteral("*"), fresh);
    case Desktop::Hyprland: {
        const Outcome hyprpaper = setHyprland({MonitorCopy{{}, fresh}});
        return hyprpaper.named ? hyprpaper : startSwaybg({MonitorCopy{{}, fresh}});
    }
    case Desktop::Wlroots:
        return startSwaybg({MonitorCopy{{}, fresh}});
    case Desktop::None:
    case Desktop::X11:
        break;
    }
    return {};
}

QList<LinuxWallpaper::Outcome> LinuxWallpaper::showMonitors(const QList<MonitorCopy>& copies)
{
    switch (m_desktop) {
    case Desktop::Xfce:
        return setXfceMonitors(copies);
    case Desktop::Sway: {
        QList<Outcome> outcomes;
        for (const MonitorCopy& copy : copies)
            outcomes << setSway(copy.monitor.name, copy.fresh);
        return outcomes;
    }
    case Desktop::Kde:
        return QList<Outcome>(copies.size(), setKde(copies));
    case Desktop::Hyprland: {
        Outcome outcome = setHyprland(copies);
        if (!outcome.named)
            outcome = startSwaybg(copies);
        return QList<Outcome>(copies.size(), outcome);
    }
    case Desktop::Wlroots:
        return QList<Outcome>(copies.size(), startSwaybg(copies));
    default:
        break;
    }
    return QList<Outcome>(copies.size(), Outcome{});
}

bool LinuxWallpaper::clear()
{
    m_fresh.removeAll();
    m_monitorFresh.clear();
    const QDir cache(m_cacheFolder);
    for (const QString& name :
         cache.entryList({QStringLiteral("wallpaper-monitor-*.bmp")}, QDir::Files))
        QFile::remove(cache.filePath(name));
    // The root pixmap published beside the desktop's own goes too.
    if (m_x11Session && m_desktop != Desktop::X11 && m_root.withdraw)
        m_root.withdraw();

    switch (m_desktop) {
    case Desktop::None:
        return true;
    case Desktop::Gnome: {
        bool ok = setChecked(kGnomeSchema, QStringLiteral("picture-uri"), QString());
        if (m_gsettings->hasKey(kGnomeSchema, QStringLiteral("picture-uri-dark")))
            ok = setChecked(kGnomeSchema, QStringLiteral("picture-uri-dark"), QString()) && ok;
        return ok;
    }
    case Desktop::Cinnamon:
        return setChecked(kCinnamonSchema, QStringLiteral("picture-uri"), QString());
    case Desktop::Mate:
        return setChecked(kMateSchema, QStringLiteral("picture-filename"), QString());
    case Desktop::Kde:
        return clearKde();
    case Desktop::Xfce:
        return setXfce(QString()).confirmed;
    case Desktop::Lxqt:
        return clearPcmanfm(QStringLiteral("pcmanfm-qt"));
    case Desktop::Lxde:
        return clearPcmanfm(QStringLiteral("pcmanfm"));
    case Desktop::Sway:
        return m_commands->run(QStringLiteral("swaymsg"),
                               {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"),
                                QStringLiteral("#000000"), QStringLiteral("solid_color")}) == 0;
    case Desktop::Hyprland:
        if (m_commands->exists(QStringLiteral("hyprctl")))
            m_commands->run(
                QStringLiteral("hyprctl"),
                {QStringLiteral("hyprpaper"), QStringLiteral("unload"), QStringLiteral("all")});
        stopSwaybg();
        return true;
    case Desktop::Wlroots:
        stopSwaybg();
        return true;
    case Desktop::X11:
        return m_root.clear && m_root.clear();
    }
    return false;
}

bool LinuxWallpaper::setChecked(const QString& schema, const QString& key, const QString& value)
{
    // A write that GIO accepted may still be lost (no dconf to take it): the
    // key must read back.
    return m_gsettings->setString(schema, key, value) &&
           m_gsettings->getString(schema, key) == value;
}

LinuxWallpaper::Outcome LinuxWallpaper::setGsettingsPicture(const QString& schema,
                                                            const QStringList& keys,
                                                            const QString& value, bool spanned)
{
    Outcome outcome{false, true};
    // One picture over all monitors: the bitmap covers the whole desktop.
    if (spanned &&
        !setChecked(schema, QStringLiteral("picture-options"), QStringLiteral("spanned")))
        outcome.confirmed = false;
    for (const QString& key : keys) {
        if (setChecked(schema, key, value))
            outcome.named = true;
        else
            outcome.confirmed = false;
    }
    outcome.confirmed = outcome.confirmed && outcome.named;
    return outcome;
}

LinuxWallpaper::Outcome LinuxWallpaper::setKde(const QList<MonitorCopy>& copies)
{
    // Each desktop takes the picture of the monitor with its screen's
    // geometry, else the one at its screen's index, else the first; then
    // reads it back.
    QStringList pictures;
    for (const MonitorCopy& copy : copies) {
        const QRect g = copy.monitor.geometry;
        pictures << QStringLiteral("{x: %1, y: %2, w: %3, h: %4, uri: %5}")
                        .arg(g.x())
                        .arg(g.y())
                        .arg(g.width())
                        .arg(g.height())
                        .arg(JsString(FileUri(copy.fresh)));
    }
    const QString script =
        QStringLiteral("var pictures = [") + pictures.join(QStringLiteral(", ")) +
        QStringLiteral("];\n"
                       "function pick(d) {\n"
                       "if (pictures.length == 1) return pictures[0].uri;\n"
                       "var g = screenGeometry(d.screen);\n"
                       "for (var j = 0; g && j < pictures.length; j++) {\n"
                       "var p = pictures[j];\n"
                       "if (g.x == p.x && g.y == p.y && g.width == p.w && g.height == p.h)\n"
                       "return p.uri;\n"
                       "}\n"
                       "if (d.screen >= 0 && d.screen < pictures.length)\n"
                       "return pictures[d.screen].uri;\n"
                       "return pictures[0].uri;\n"
                       "}\n"
                       "var failed = 0;\n"
                       "var all = desktops();\n"
                       "for (var i = 0; i < all.length; i++) {\n"
                       "var d = all[i];\n"
                       "var uri = pick(d);\n"
                       "d.wallpaperPlugin = \"org.kde.image\";\n"
                       "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                       "d.writeConfig(\"Image\", uri);\n"
                       "if (String(d.readConfig(\"Image\")) != uri) failed++;\n"
                       "}\n"
                       "print(failed == 0 ? \"quorvel:ok\" : \"quorvel:failed\");\n");
    const auto reply = m_bus->call(
        QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
        QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"), {script});
    if (!reply)
        return {};
    const QString output = reply->isEmpty() ? QString() : reply->first().toString();
    return {true, output.contains(QLatin1String("quorvel:ok"))};
}

bool LinuxWallpaper::clearKde()
{
    // The plain-colour plugin: a desktop without a picture.
    const QString script = QStringLiteral("var all = desktops();\n"
                                          "for (var i = 0; i < all.length; i++) {\n"
                                          "all[i].wallpaperPlugin = \"org.kde.color\";\n"
                                          "}\n");
    return m_bus
        ->call(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
               QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"), {script})
        .has_value();
}

QStringList LinuxWallpaper::xfceLastImages()
{
    const auto all = m_bus->call(kXfconf, kXfconfPath, kXfconf, QStringLiteral("GetAllProperties"),
                                 {kXfceChannel, QStringLiteral("/backdrop")});
    QStringList properties;
    if (all && !all->isEmpty()) {
        const QVariantMap map = all->first().toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().endsWith(QLatin1String("/last-image")))
                properties << it.key();
        }
    }
    return properties;
}

bool LinuxWallpaper::xfceSet(const QString& property, const QString& value)
{
    if (!m_bus->call(kXfconf, kXfconfPath, kXfconf, QStringLiteral("SetProperty"),
                     {kXfceChannel, property, QVariant::fromValue(QDBusVariant(QVariant(value)))}))
        return false;
    const auto back = m_bus->call(kXfconf, kXfconfPath, kXfconf, QStringLiteral("GetProperty"),
                                  {kXfceChannel, property});
    return back && !back->isEmpty() && back->first().toString() == value;
}

LinuxWallpaper::Outcome LinuxWallpaper::setXfce(const QString& value)
{
    QStringList properties = xfceLastImages();
    if (properties.isEmpty()) {
        // A fresh session has no backdrop yet: one per connected output.
        QStringList outputs = m_outputs ? m_outputs() : QStringList();
        if (outputs.isEmpty())
            outputs << QStringLiteral("0");
        for (const QString& output : outputs)
            properties
                << QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image").arg(output);
    }
    Outcome outcome{false, true};
    for (const QString& property : properties) {
        if (xfceSet(property, value))
            outcome.named = true;
        else
            outcome.confirmed = false;
    }
    outcome.confirmed = outcome.confirmed && outcome.named;
    return outcome;
}

QList<LinuxWallpaper::Outcome> LinuxWallpaper::setXfceMonitors(const QList<MonitorCopy>& copies)
{
    // Every workspace of each monitor takes that monitor's own picture.
    const QStringList existing = xfceLastImages();
    QList<Outcome> outcomes;
    for (const MonitorCopy& copy : copies) {
        const QRegularExpression own(
            QStringLiteral("^/backdrop/screen\\d+/monitor%1/workspace\\d+/last-image$")
                .arg(QRegularExpression::escape(copy.monitor.name)));
        QStringList properties = existing.filter(own);
        if (properties.isEmpty())
            properties << QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image")
                              .arg(copy.monitor.name);
        Outcome outcome{false, true};
        for (const QString& property : properties) {
            if (xfceSet(property, copy.fresh))
                outcome.named = true;
            else
                outcome.confirmed = false;
        }
        outcome.confirmed = outcome.confirmed && outcome.named;
        outcomes << outcome;
    }
    return outcomes;
}

LinuxWallpaper::Outcome LinuxWallpaper::setPcmanfm(const QString& program, const QString& fresh,
                                                   bool spanned)
{
    // Without its desktop running, pcmanfm answers 0 and stores nothing.
    if (!m_commands->processRuns(program, QStringLiteral("--desktop")))
        return {};
    // The bitmap is already the screen's size: stretch draws it as is. A
    // mode must be sent, or an earlier "color" (the clear) hides it.
    // pcmanfm's "screen" mode spreads one picture over all monitors;
    // pcmanfm-qt has none.
    const QString mode = spanned && program == QLatin1String("pcmanfm") ? QStringLiteral("screen")
                                                                        : QStringLiteral("stretch");
    const bool ok = m_commands->run(program, {QStringLiteral("--set-wallpaper=") + fresh,
                                              QStringLiteral("--wallpaper-mode=") + mode}) == 0;
    return {ok, ok};
}

bool LinuxWallpaper::clearPcmanfm(const QString& program)
{
    // As for a change: without its desktop it stores nothing (and pcmanfm
    // stays until our time-out).
    return m_commands->processRuns(program, QStringLiteral("--desktop")) &&
           m_commands->run(program, {QStringLiteral("--wallpaper-mode=color")}) == 0;
}

LinuxWallpaper::Outcome LinuxWallpaper::setSway(const QString& output, const QString& fresh)
{
    const bool ok = m_commands->run(QStringLiteral("swaymsg"),
                                    {QStringLiteral("output"), output, QStringLiteral("bg"),
                                     SwayPathArgument(fresh), QStringLiteral("fill")}) == 0;
    return {ok, ok};
}

LinuxWallpaper::Outcome LinuxWallpaper::setHyprland(const QList<MonitorCopy>& copies)
{
    const QString hyprctl = QStringLiteral("hyprctl");
    if (!m_commands->exists(hyprctl))
        return {};
    // hyprctl answers "ok" only when hyprpaper runs.
    const auto ask = [&](const QStringList& args) {
        QByteArray out;
        return m_commands->run(hyprctl, args, &out) == 0 && out.trimmed() == "ok";
    };
    for (const MonitorCopy& copy : copies) {
        if (!ask({QStringLiteral("hyprpaper"), QStringLiteral("preload"), copy.fresh}))
            return {};
    }
    Outcome outcome{false, true};
    for (const MonitorCopy& copy : copies) {
        if (ask({QStringLiteral("hyprpaper"), QStringLiteral("wallpaper"),
                 copy.monitor.name + QLatin1Char(',') + copy.fresh}))
            outcome.named = true;
        else
            outcome.confirmed = false;
    }
    outcome.confirmed = outcome.confirmed && outcome.named;
    if (outcome.named)
        m_commands->run(hyprctl, {QStringLiteral("hyprpaper"), QStringLiteral("unload"),
                                  QStringLiteral("unused")});
    return outcome;
}

LinuxWallpaper::Outcome LinuxWallpaper::startSwaybg(const QList<MonitorCopy>& copies)
{
    QStringList args;
    for (const MonitorCopy& copy : copies)
        args << QStringLiteral("-o")
             << (copy.monitor.name.isEmpty() ? QStringLiteral("*") : copy.monitor.name)
             << QStringLiteral("-i") << copy.fresh << QStringLiteral("-m")
             << QStringLiteral("fill");
    const auto pid = m_commands->spawn(QStringLiteral("swaybg"), args);
    if (!pid)
        return {};
    // A started swaybg may still fail (no layer-shell, an unreadable
    // picture): the one that draws now stays until the new one has lasted.
    constexpr int kStepMs = 50;
    for (int waited = 0; waited < kSwaybgGraceMs; waited += kStepMs) {
        m_commands->pause(kStepMs);
        if (!m_commands->runs(*pid, QStringLiteral("swaybg")))
            return {};
    }
    stopSwaybg();
    QFile file(m_cacheFolder + QStringLiteral("/swaybg.pid"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(*pid));
    return {true, true};
}

void LinuxWallpaper::stopSwaybg()
{
    QFile file(m_cacheFolder + QStringLiteral("/swaybg.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    file.close();
    file.remove();
    if (m_commands->runs(pid, QStringLiteral("swaybg")))
        m_commands->terminate(pid);
}

} // namespace quorvel::linux_platform
