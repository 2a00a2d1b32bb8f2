#include "platform/linux/wallpaper.h"

#include "platform/linux/x11.h"

#include "common/regularfile.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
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

Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus)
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
    if (bus.connected()) {
        if (bus.hasOwner(QStringLiteral("org.kde.plasmashell")))
            return Desktop::Kde;
        if (bus.hasOwner(kXfconf))
            return Desktop::Xfce;
    }
    return wayland ? Desktop::Wlroots : Desktop::X11;
}

QString CacheFolder()
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/quorvel");
}

FreshCopies::FreshCopies(QString folder) : m_folder(std::move(folder)) {}

QString FreshCopies::name(int which) const
{
    return m_folder +
           (which == 0 ? QStringLiteral("/wallpaper-a.bmp") : QStringLiteral("/wallpaper-b.bmp"));
}

QString FreshCopies::prepare(const QString& source)
{
    if (!QDir().mkpath(m_folder))
        return {};
    const QString target = QFileInfo::exists(name(0)) ? name(1) : name(0);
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
}

void FreshCopies::discard(const QString& fresh)
{
    QFile::remove(fresh);
}

void FreshCopies::removeAll()
{
    QFile::remove(name(0));
    QFile::remove(name(1));
}

RootPixmapOps RealRootPixmapOps()
{
    return {[](const QString& path) { return x11::SetRootPixmap(path); },
            [] { return x11::ClearRootPixmap(); }};
}

LinuxWallpaper::LinuxWallpaper(Desktop desktop, QString cacheFolder, std::unique_ptr<IDBus> bus,
                               std::unique_ptr<ICommands> commands,
                               std::unique_ptr<IGSettings> gsettings,
                               std::function<QStringList()> outputs, RootPixmapOps rootPixmap)
    : m_desktop(desktop), m_fresh(cacheFolder), m_cacheFolder(std::move(cacheFolder)),
      m_bus(std::move(bus)), m_commands(std::move(commands)), m_gsettings(std::move(gsettings)),
      m_outputs(std::move(outputs)), m_root(std::move(rootPixmap))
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

bool LinuxWallpaper::apply(const QString& path)
{
    if (m_desktop == Desktop::None)
        return true;
    if (path.isEmpty())
        return clear();
    if (!QFileInfo(path).isFile())
        return false;
    if (m_desktop == Desktop::X11)
        return m_root.set && m_root.set(path);

    const QString fresh = m_fresh.prepare(path);
    if (fresh.isEmpty())
        return false;
    if (!show(fresh)) {
        m_fresh.discard(fresh);
        return false;
    }
    m_fresh.commit(fresh);
    return true;
}

bool LinuxWallpaper::show(const QString& fresh)
{
    switch (m_desktop) {
    case Desktop::Gnome:
        return setGnome(FileUri(fresh));
    case Desktop::Cinnamon:
        return m_gsettings->setString(kCinnamonSchema, QStringLiteral("picture-uri"),
                                      FileUri(fresh));
    case Desktop::Mate:
        return m_gsettings->setString(kMateSchema, QStringLiteral("picture-filename"), fresh);
    case Desktop::Kde:
        return setKde(QStringLiteral("d.wallpaperPlugin = \"org.kde.image\";\n"
                                     "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", "
                                     "\"General\"];\n"
                                     "d.writeConfig(\"Image\", %1);\n")
                          .arg(JsString(FileUri(fresh))));
    case Desktop::Xfce:
        return setXfce(fresh);
    case Desktop::Lxqt:
        return m_commands->run(QStringLiteral("pcmanfm-qt"),
                               {QStringLiteral("--set-wallpaper=") + fresh}) == 0;
    case Desktop::Lxde:
        return m_commands->run(QStringLiteral("pcmanfm"),
                               {QStringLiteral("--set-wallpaper=") + fresh}) == 0;
    case Desktop::Sway:
        return m_commands->run(QStringLiteral("swaymsg"),
                               {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"),
                                fresh, QStringLiteral("fill")}) == 0;
    case Desktop::Hyprland:
        return setHyprland(fresh) || startSwaybg(fresh);
    case Desktop::Wlroots:
        return startSwaybg(fresh);
    case Desktop::None:
    case Desktop::X11:
        break;
    }
    return false;
}

bool LinuxWallpaper::clear()
{
    m_fresh.removeAll();
    switch (m_desktop) {
    case Desktop::None:
        return true;
    case Desktop::Gnome:
        return setGnome(QString());
    case Desktop::Cinnamon:
        return m_gsettings->setString(kCinnamonSchema, QStringLiteral("picture-uri"), QString());
    case Desktop::Mate:
        return m_gsettings->setString(kMateSchema, QStringLiteral("picture-filename"), QString());
    case Desktop::Kde:
        // The plain-colour plugin: a desktop without a picture.
        return setKde(QStringLiteral("d.wallpaperPlugin = \"org.kde.color\";\n"));
    case Desktop::Xfce:
        return setXfce(QString());
    case Desktop::Lxqt:
        return m_commands->run(QStringLiteral("pcmanfm-qt"),
                               {QStringLiteral("--wallpaper-mode=color")}) == 0;
    case Desktop::Lxde:
        return m_commands->run(QStringLiteral("pcmanfm"),
                               {QStringLiteral("--wallpaper-mode=color")}) == 0;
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

bool LinuxWallpaper::setGnome(const QString& uri)
{
    if (!m_gsettings->setString(kGnomeSchema, QStringLiteral("picture-uri"), uri))
        return false;
    // GNOME 42 and later show picture-uri-dark in the dark style.
    if (m_gsettings->hasKey(kGnomeSchema, QStringLiteral("picture-uri-dark")))
        return m_gsettings->setString(kGnomeSchema, QStringLiteral("picture-uri-dark"), uri);
    return true;
}

bool LinuxWallpaper::setKde(const QString& perDesktop)
{
    const QString script = QStringLiteral("var all = desktops();\n"
                                          "for (var i = 0; i < all.length; i++) {\n"
                                          "var d = all[i];\n") +
                           perDesktop + QStringLiteral("}\n");
    return m_bus
        ->call(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
               QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"), {script})
        .has_value();
}

bool LinuxWallpaper::setXfce(const QString& value)
{
    const QString path = QStringLiteral("/org/xfce/Xfconf");
    const auto all = m_bus->call(kXfconf, path, kXfconf, QStringLiteral("GetAllProperties"),
                                 {kXfceChannel, QStringLiteral("/backdrop")});
    QStringList properties;
    if (all && !all->isEmpty()) {
        const QVariantMap map = all->first().toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().endsWith(QLatin1String("/last-image")))
                properties << it.key();
        }
    }
    if (properties.isEmpty()) {
        // A fresh session has no backdrop yet: one per connected output.
        QStringList outputs = m_outputs ? m_outputs() : QStringList();
        if (outputs.isEmpty())
            outputs << QStringLiteral("0");
        for (const QString& output : outputs)
            properties
                << QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image").arg(output);
    }
    bool ok = true;
    for (const QString& property : properties) {
        ok =
            m_bus
                ->call(kXfconf, path, kXfconf, QStringLiteral("SetProperty"),
                       {kXfceChannel, property, QVariant::fromValue(QDBusVariant(QVariant(value)))})
                .has_value() &&
            ok;
    }
    return ok;
}

bool LinuxWallpaper::setHyprland(const QString& fresh)
{
    const QString hyprctl = QStringLiteral("hyprctl");
    if (!m_commands->exists(hyprctl))
        return false;
    // hyprctl answers "ok" only when hyprpaper runs.
    QByteArray out;
    if (m_commands->run(hyprctl, {QStringLiteral("hyprpaper"), QStringLiteral("preload"), fresh},
                        &out) != 0 ||
        out.trimmed() != "ok")
        return false;
    out.clear();
    if (m_commands->run(
            hyprctl,
            {QStringLiteral("hyprpaper"), QStringLiteral("wallpaper"), QLatin1Char(',') + fresh},
            &out) != 0 ||
        out.trimmed() != "ok")
        return false;
    m_commands->run(
        hyprctl, {QStringLiteral("hyprpaper"), QStringLiteral("unload"), QStringLiteral("unused")});
    return true;
}

bool LinuxWallpaper::startSwaybg(const QString& fresh)
{
    const auto pid = m_commands->spawn(
        QStringLiteral("swaybg"), {QStringLiteral("-o"), QStringLiteral("*"), QStringLiteral("-i"),
                                   fresh, QStringLiteral("-m"), QStringLiteral("fill")});
    if (!pid)
        return false;
    // The new one draws over the old before the old goes.
    stopSwaybg();
    QFile file(m_cacheFolder + QStringLiteral("/swaybg.pid"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(*pid));
    return true;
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
