// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/statusnotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QtEndian>
#include <unistd.h>

namespace quorvel {
namespace {

// Offers one tray icon as a StatusNotifierItem on the bus. publish() exports the object and takes
// a bus name, and registerWithWatcher() then tells the watcher that name, so hosts can find the
// item and read it. The adaptor carries traffic both ways: changes of icon or tip go out as D-Bus
// signals, and a host's clicks come in and leave as the requested signal, on which the owner acts.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The sizes bars and panels draw, from the icon's own pictures.
SniPixmapList PixmapsOf(const QIcon& icon)
{
    SniPixmapList result;
    if (icon.isNull())
        return result;
    for (const int side : {16, 22, 24, 32, 48}) {
        const QImage image =
            icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The size is read from the image and not from the requested side, because QIcon may
        // return a different one.
        SniPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes per pixel: a 22 by 22 picture takes 1936 bytes. The rows are packed without
        // padding, hence the copy line by line.
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        result.append(pixmap);
    }
    return result;
}

} // namespace

// The process id keeps names of different processes apart and the number those within one.
// Counting starts at 1, so number 0 gives a name ending in "-1".
StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, quint32 number, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(number + 1))
{
    RegisterTrayDBusTypes();
    new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_published)
        return;
    // The watcher drops the item when its name goes.
    m_bus.unregisterObject(kItemPath);
    m_bus.unregisterService(m_service);
}

bool StatusNotifierItem::publish()
{
    if (m_published)
        return true;
    if (!m_bus.isConnected())
        return false;
    // The object is exported before the name is taken, so whoever sees the name finds the object
    // behind it.
    if (!m_bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!m_bus.registerService(m_service)) {
        // Undone so that a later attempt can export the object again.
        m_bus.unregisterObject(kItemPath);
        return false;
    }
    m_published = true;
    return true;
}

// Can be repeated for each new watcher, since publish() returns at once when the item is already
// out. True means the watcher answered without an error within five seconds.
bool StatusNotifierItem::registerWithWatcher()
{
    if (!publish())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    call.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // The pictures are converted here once, not at each read by a host. QIcon has no comparison,
    // so the signal goes out even for an equal icon.
    m_pixmaps = PixmapsOf(icon);
    emit iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_tip)
        return;
    m_tip = text;
    emit toolTipChanged();
}

// Emits no signal, so the path should be set before the item is registered.
void StatusNotifierItem::setMenuPath(const QString& path)
{
    m_menuPath = path;
}

SniToolTip StatusNotifierItem::toolTip() const
{
    // The tip travels as the title; icon name, pictures and body text stay empty.
    return SniToolTip{QString(), {}, m_tip, QString()};
}

QDBusObjectPath StatusNotifierItem::menuPath() const
{
    // "/NO_DBUSMENU" is what hosts understand as "no menu".
    return QDBusObjectPath(m_menuPath.isEmpty() ? QStringLiteral("/NO_DBUSMENU") : m_menuPath);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), m_item(item)
{
    connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::toolTipChanged, this,
            &StatusNotifierItemAdaptor::NewToolTip);
}

// Like the two calls below, this only passes the request on with the host's coordinates. A
// receiver that may block should defer its work, because the host gets its reply once the slot
// returns.
void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    emit m_item->requested(StatusNotifierItem::Request::Activate, QPoint(x, y));
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    emit m_item->requested(StatusNotifierItem::Request::SecondaryActivate, QPoint(x, y));
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    emit m_item->requested(StatusNotifierItem::Request::ContextMenu, QPoint(x, y));
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&)
{
    // The component knows no wheel.
}

} // namespace quorvel
