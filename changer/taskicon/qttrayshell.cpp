// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/qttrayshell.h"

#include "changer/taskicon/dbusmenu.h"
#include "changer/taskicon/statusnotifier.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>

namespace quorvel {
namespace {

// Shows each tray record either as a StatusNotifierItem on the session bus or as a
// QSystemTrayIcon, and moves it between the two as watchers and hosts come. Add() stores an entry
// once show() has found a place for it, and watcherChanged() runs show() again for the stored
// entries. Clicks from both kinds end in the notify callback with the record's id; those from the
// bus pass through deliver(), which also keeps the host's position for CursorPos(). The menu has
// to be set before icons are added, because an item takes its menu path when it is made.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kMenuPath = QStringLiteral("/MenuBar");

} // namespace

QtTrayShell::QtTrayShell(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Without a bus there is nothing to watch; watcherReady() then stays false and icons go to
    // QSystemTrayIcon.
    if (!m_bus.isConnected())
        return;
    m_watcher =
        new QDBusServiceWatcher(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // Registered anew, or handed to a new owner: a new watcher that knows
    // none of our items.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means that the watcher has gone. Entries are left as they are
                // until another one takes the name.
                if (!newOwner.isEmpty())
                    watcherChanged();
            });
    // A host that starts after its watcher (a watcher of its own process
    // registers both at once, a separate one does not).
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                  this, SLOT(watcherChanged()));
}

QtTrayShell::~QtTrayShell() = default;

// Asks afresh on each call. The query blocks for up to five seconds, and an error or a timeout
// counts as not ready.
bool QtTrayShell::watcherReady() const
{
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(kWatcher))
        return false;
    // A watcher without a host shows nothing.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // The question must not itself launch a watcher through bus activation.
    get.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its answer in a variant, so it has to be unpacked before it can be read
    // as a bool.
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool QtTrayShell::TrayAvailable() const
{
    return watcherReady() || QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayShell::setMenu(QMenu* menu)
{
    m_menu = menu;
    // The old exporter must release the path first: the new one registers at the same path and
    // would be refused while it is taken.
    m_menuExport.reset();
    if (menu && m_bus.isConnected()) {
        m_menuExport = std::make_unique<DBusMenuExporter>(m_bus, kMenuPath, menu);
        // If the bus refuses, no exporter is kept, and items made later are given no menu path.
        if (!m_menuExport->publish())
            m_menuExport.reset();
    }
}

// The entry can exist without an item while it is shown as a QSystemTrayIcon, so both are tested.
QString QtTrayShell::itemService(quint32 id) const
{
    const auto it = m_icons.find(id);
    return it != m_icons.end() && it->second.item ? it->second.item->serviceName() : QString();
}

void QtTrayShell::deliver(quint32 id, TrayMouse message, std::optional<QPoint> position)
{
    // After the host's call has its answer: the event may open a dialog.
    QMetaObject::invokeMethod(
        this,
        [this, id, message, position] {
            // The position is valid just while notify runs, so that CursorPos() called from it
            // returns the host's point. Afterwards it is cleared, or a later click on a
            // QSystemTrayIcon would read an old one.
            m_clickPosition = position;
            if (notify)
                notify(id, message);
            m_clickPosition.reset();
        },
        Qt::QueuedConnection);
}

std::unique_ptr<QSystemTrayIcon> QtTrayShell::makeIcon(const TrayIconRecord& record)
{
    auto icon = std::make_unique<QSystemTrayIcon>();
    icon->setIcon(record.icon);
    icon->setToolTip(record.tip);
    // The handler keeps the id and not the record, which Modify() may replace while the icon
    // lives.
    const quint32 id = record.id;
    connect(icon.get(), &QSystemTrayIcon::activated, this,
            [this, id](QSystemTrayIcon::ActivationReason reason) {
                TrayMouse message = TrayMouse::Other;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    message = TrayMouse::LeftButtonUp;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    message = TrayMouse::LeftDoubleClick;
                    break;
                case QSystemTrayIcon::Context:
                    message = TrayMouse::RightButtonUp;
                    break;
                default:
                    break;
                }
                // Called directly, with no stored position, so CursorPos() falls back to the real
                // pointer.
                if (notify)
                    notify(id, message);
            });
    icon->show();
    return icon;
}

// The item is filled before show() registers it, so a host finds picture, tip and menu path in
// place at its first look.
std::unique_ptr<StatusNotifierItem> QtTrayShell::makeItem(const TrayIconRecord& record)
{
    auto item = std::make_unique<StatusNotifierItem>(m_bus, record.id);
    item->setIcon(record.icon);
    item->setToolTip(record.tip);
    if (m_menuExport)
        item->setMenuPath(m_menuExport->path());
    const quint32 id = record.id;
    connect(item.get(), &StatusNotifierItem::requested, this,
            [this, id](StatusNotifierItem::Request request, QPoint position) {
                deliver(id,
                        request == StatusNotifierItem::Request::Activate ? TrayMouse::LeftButtonUp
                                                                         : TrayMouse::RightButtonUp,
                        position);
            });
    return item;
}

// Puts the entry where a tray shows it now: a StatusNotifierItem while a
// watcher with a host runs, else an XEmbed icon where there is a tray.
bool QtTrayShell::show(Entry& entry)
{
    if (watcherReady()) {
        // An existing item is kept and registered again, since a new watcher does not know it.
        if (!entry.item)
            entry.item = makeItem(entry.record);
        // The old icon goes only after the watcher has accepted the item, so a failed registration
        // does not leave the entry without a place.
        if (entry.item->registerWithWatcher()) {
            if (entry.icon) {
                entry.icon->hide();
                entry.icon.reset();
            }
            return true;
        }
        // Destroying the item takes its name and object off the bus before the fallback is tried.
        entry.item.reset();
    }
    if (entry.icon)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    entry.icon = makeIcon(entry.record);
    return true;
}

// Refuses an id that is already present. When no tray takes the entry it is not stored, so
// watcherChanged() will not bring it up later; the caller has to add it again.
bool QtTrayShell::Add(const TrayIconRecord& record)
{
    if (m_icons.count(record.id) != 0)
        return false;
    Entry entry{record, nullptr, nullptr};
    if (!show(entry))
        return false;
    // Moving the entry is fine because the click handlers look at the id and not at the entry's
    // address.
    m_icons.emplace(record.id, std::move(entry));
    return true;
}

bool QtTrayShell::Modify(const TrayIconRecord& record)
{
    auto it = m_icons.find(record.id);
    if (it == m_icons.end())
        return false;
    Entry& entry = it->second;
    entry.record = record;
    // Both can be set at once: if a new watcher has no host yet, show() may add an icon while the
    // earlier item is kept. Each is therefore updated on its own.
    if (entry.icon) {
        entry.icon->setIcon(record.icon);
        entry.icon->setToolTip(record.tip);
    }
    if (entry.item) {
        entry.item->setIcon(record.icon);
        entry.item->setToolTip(record.tip);
    }
    return true;
}

bool QtTrayShell::Delete(const TrayIconRecord& record)
{
    auto it = m_icons.find(record.id);
    if (it == m_icons.end())
        return false;
    if (it->second.icon)
        it->second.icon->hide();
    // Erasing destroys the item too, and its destructor gives up the bus name.
    m_icons.erase(it);
    return true;
}

QPoint QtTrayShell::CursorPos() const
{
    // A host's click carries its own position; a Wayland client cannot ask
    // for the pointer.
    if (m_clickPosition)
        return *m_clickPosition;
    return QCursor::pos();
}

void QtTrayShell::watcherChanged()
{
    // The callback comes after the loop, so it may add or delete icons without disturbing the
    // iteration. An entry that finds no place now stays stored for the next change.
    for (auto& [id, entry] : m_icons)
        show(entry);
    if (trayAppeared)
        trayAppeared();
}

} // namespace quorvel
