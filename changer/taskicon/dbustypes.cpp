// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/dbustypes.h"

#include <QDBusMetaType>

namespace quorvel {

// Turns the tray and menu structures into D-Bus arguments and back, one pair of stream operators
// per type. The order of the fields in each pair is the wire format, so writer and reader must
// change together and stay in step with the signatures in the header. Lists of these types use the
// element's operators. RegisterTrayDBusTypes() makes the operators known to QtDBus and has to run
// before a value of these types is sent or received.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& value)
{
    arg.beginStructure();
    arg << value.width << value.height << value.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& value)
{
    arg.beginStructure();
    arg >> value.width >> value.height >> value.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& value)
{
    arg.beginStructure();
    // The pictures sit between the icon name and the title as an array, each element written by
    // the SniPixmap operator.
    arg << value.iconName << value.pixmaps << value.title << value.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& value)
{
    arg.beginStructure();
    arg >> value.iconName >> value.pixmaps >> value.title >> value.text;
    arg.endStructure();
    return arg;
}

// Writes an item and, through the variants, its whole subtree. A D-Bus signature cannot refer to
// itself, so children travel as variants instead of as nested structures of the same type.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& value)
{
    arg.beginStructure();
    arg << value.id << value.properties;
    // The element type is given up front, so an item without children still yields a valid empty
    // array of variants.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : value.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

// Reads recursively: each child goes through this same operator until an item with an empty array
// is reached.
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& value)
{
    arg.beginStructure();
    arg >> value.id >> value.properties;
    // The target may hold children from earlier use, and the loop only appends.
    value.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        DBusMenuLayoutItem child;
        // QtDBus leaves a structure inside a variant undecoded as a QDBusArgument, so it has to be
        // streamed out by hand.
        wrapped.variant().value<QDBusArgument>() >> child;
        value.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& value)
{
    arg.beginStructure();
    arg << value.id << value.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& value)
{
    arg.beginStructure();
    arg >> value.id >> value.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& value)
{
    arg.beginStructure();
    arg << value.id << value.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& value)
{
    arg.beginStructure();
    arg >> value.id >> value.names;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& value)
{
    arg.beginStructure();
    // The payload is written as a variant, since its type depends on the event.
    arg << value.id << value.eventId << value.data << value.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& value)
{
    arg.beginStructure();
    arg >> value.id >> value.eventId >> value.data >> value.timestamp;
    arg.endStructure();
    return arg;
}

void RegisterTrayDBusTypes()
{
    // The initialiser of a function-local static runs once, so later calls cost nothing. Children
    // of a layout item travel as variants, which is why no list of DBusMenuLayoutItem is
    // registered.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    (void)registered;
}

} // namespace quorvel
