// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The structured D-Bus types of the StatusNotifierItem and
// com.canonical.dbusmenu interfaces, with their marshalling.
namespace quorvel {

// One picture of an icon: ARGB32 pixels in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmapList = QList<SniPixmap>;

// (sa(iiay)ss): icon name, pictures, title, text.
struct SniToolTip
{
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString text;
};

// (ia{sv}av): one menu item with its children, each wrapped in a variant.
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// (ia{sv}): one item's properties.
struct DBusMenuItem
{
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// (ias): property names of one item.
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// (isvu): one event of EventGroup.
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& value);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& value);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& value);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& value);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& value);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& value);

// Registers every type above with QtDBus; safe to call more than once.
void RegisterTrayDBusTypes();

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::SniPixmap)
Q_DECLARE_METATYPE(quorvel::SniToolTip)
Q_DECLARE_METATYPE(quorvel::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(quorvel::DBusMenuItem)
Q_DECLARE_METATYPE(quorvel::DBusMenuItemKeys)
Q_DECLARE_METATYPE(quorvel::DBusMenuEvent)
