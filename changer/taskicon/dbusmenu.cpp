// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/dbusmenu.h"

#include <QAction>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace quorvel {
namespace {

// "&Open Quorvel" -> "_Open Quorvel": dbusmenu marks the access key with an
// underscore, so a literal one is doubled and "&&" is a plain "&".
QString LabelOf(const QString& text)
{
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            // The look-ahead is bounded, so a trailing "&" falls through to the lone-ampersand
            // case. "R&D_1" becomes "R_D__1", and "A && B" becomes "A & B" because the second "&"
            // is skipped.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else {
                label += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// Cuts a property map down to the names a host asked for. An empty list means no restriction, and
// names that the map lacks are ignored. The map is taken by value, so erasing from it leaves the
// caller's copy alone.
QVariantMap Filtered(QVariantMap properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    // erase() already yields the next position, so the iterator is advanced by hand only for
    // entries that stay.
    for (auto it = properties.begin(); it != properties.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = properties.erase(it);
    }
    return properties;
}

} // namespace

// A null menu is accepted: the exporter then offers a root without children. The menu is held by
// QPointer, so its deletion leads to the same state, and each use has to test it.
DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QMenu* menu, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_path(std::move(path)), m_menu(menu)
{
    // The adaptor's methods carry custom structures, which QtDBus can marshal only once they are
    // registered.
    RegisterTrayDBusTypes();
    // The adaptor becomes a child of the exporter. That ties its lifetime to this object and lets
    // registerObject() with ExportAdaptors find it.
    new DBusMenuAdaptor(this);
    // A burst of changes (a switch enabling five controls) is one update.
    m_coalesce.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so changes made in one go
    // raise the revision by one, for example from 1 to 2.
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, [this] {
        ++m_revision;
        emit layoutUpdated(m_revision, 0);
    });
    if (m_menu) {
        // The menu reports actions coming and going, and its parent window reports being enabled
        // or disabled. Both arrive in eventFilter().
        m_menu->installEventFilter(this);
        if (QWidget* window = m_menu->parentWidget())
            window->installEventFilter(this);
        watchActions();
    }
}

DBusMenuExporter::~DBusMenuExporter()
{
    // The path is released only if this object took it; after a refused publish() it may belong to
    // another object.
    if (m_published)
        m_bus.unregisterObject(m_path);
}

bool DBusMenuExporter::publish()
{
    if (!m_published)
        m_published = m_bus.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
    return m_published;
}

// Runs again after each added or removed action. UniqueConnection keeps actions that are already
// connected from being connected twice; it needs a member function as the slot, so a lambda would
// not do here.
void DBusMenuExporter::watchActions()
{
    if (!m_menu)
        return;
    for (QAction* action : m_menu->actions())
        connect(action, &QAction::changed, this, &DBusMenuExporter::changed, Qt::UniqueConnection);
}

void DBusMenuExporter::changed()
{
    m_coalesce.start();
}

// Only observes: the base class returns false, so the event still reaches the menu or window.
bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    // Ids are positions, so adding or removing an action can renumber those behind it. Hosts have
    // to read the layout again before their ids are right.
    case QEvent::ActionRemoved:
        if (watched == m_menu) {
            watchActions();
            changed();
        }
        break;
    // The window's state is part of each item's "enabled" property, so hosts must read it anew
    // although no action has changed.
    case QEvent::EnabledChange:
        if (m_menu && watched == m_menu->parentWidget())
            changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Maps an id to its action. With three actions, id 3 gives actions.at(2), while 0, 4 and negative
// ids give null. The root has no action, which is why knows() tests 0 separately.
QAction* DBusMenuExporter::actionOf(int id) const
{
    if (!m_menu || id < 1)
        return nullptr;
    const QList<QAction*> actions = m_menu->actions();
    return id <= actions.size() ? actions.at(id - 1) : nullptr;
}

bool DBusMenuExporter::knows(int id) const
{
    return id == 0 || actionOf(id) != nullptr;
}

// Builds the properties afresh from the action on each call, so no cached copy can go stale. An
// unknown id gives an empty map, the same as an item whose properties were all filtered out;
// callers that must tell them apart ask knows().
QVariantMap DBusMenuExporter::properties(int id, const QStringList& names) const
{
    QVariantMap p;
    if (id == 0) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return Filtered(p, names);
    }
    const QAction* action = actionOf(id);
    if (!action)
        return p;
    p.insert(QStringLiteral("visible"), action->isVisible());
    // A separator ends here: it has no label, enabled state or toggle to report.
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return Filtered(p, names);
    }
    const QWidget* window = m_menu ? m_menu->parentWidget() : nullptr;
    const bool windowEnabled = !window || window->isEnabled();
    p.insert(QStringLiteral("label"), LabelOf(action->text()));
    // The action's own flag stays as it is while the window is disabled, so both have to be
    // combined for the host.
    p.insert(QStringLiteral("enabled"), action->isEnabled() && windowEnabled);
    if (action->isCheckable()) {
        p.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return Filtered(p, names);
}

// The tree is one level deep, so any depth other than 0, including -1, gives the root with all its
// items. Asking for an item's own id gives that item without children.
DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, int depth, const QStringList& names) const
{
    DBusMenuLayoutItem item{parentId, properties(parentId, names), {}};
    // Only the root has children; depth 0 asks for the item alone.
    if (parentId == 0 && depth != 0 && m_menu) {
        const qsizetype count = m_menu->actions().size();
        // The numbering must match actionOf(): id 1 is the action at index 0.
        for (int id = 1; id <= count; ++id)
            item.children.append(DBusMenuLayoutItem{id, properties(id, names), {}});
    }
    return item;
}

// The result tells whether the id exists, not whether something ran: a click on a disabled item
// still returns true. EventGroup() relies on this to collect the unknown ids.
bool DBusMenuExporter::event(int id, const QString& eventId)
{
    QAction* action = actionOf(id);
    if (!action)
        return false;
    if (eventId != QLatin1String("clicked"))
        return true; // hovered, opened, closed: nothing to do
    const QWidget* window = m_menu ? m_menu->parentWidget() : nullptr;
    if (action->isSeparator() || !action->isEnabled() || (window && !window->isEnabled()))
        return true;
    // After the reply: a command may open a dialog and wait in it.
    QPointer<QAction> guarded(action);
    // The queued call runs from the event loop, and the action may be deleted before then. The
    // guarded pointer turns that into a no-op.
    QMetaObject::invokeMethod(
        this,
        [guarded] {
            if (guarded)
                guarded->trigger();
        },
        Qt::QueuedConnection);
    return true;
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter)
    : QDBusAbstractAdaptor(exporter), m_exporter(exporter)
{
    // Passes the exporter's signal on as the D-Bus signal of the adaptor, which is what hosts
    // hear.
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

QString DBusMenuAdaptor::TextDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// QtDBus sends the return value first and the reference parameter after it, so the reply is the
// revision followed by the layout.
uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout)
{
    layout = m_exporter->layout(parentId, recursionDepth, propertyNames);
    return m_exporter->revision();
}

DBusMenuItemList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                     const QStringList& propertyNames)
{
    DBusMenuItemList result;
    for (const int id : ids) {
        // Unknown ids are left out of the reply instead of appearing with an empty map.
        if (m_exporter->knows(id))
            result.append(DBusMenuItem{id, m_exporter->properties(id, propertyNames)});
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name)
{
    return QDBusVariant(m_exporter->properties(id, {name}).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    // The result is dropped because this call has no way to report an unknown id; EventGroup() has
    // one.
    m_exporter->event(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events)
{
    QList<int> errors;
    for (const DBusMenuEvent& e : events) {
        if (!m_exporter->event(e.id, e.eventId))
            errors.append(e.id);
    }
    return errors;
}

bool DBusMenuAdaptor::AboutToShow(int)
{
    return false; // the layout is always current
}

// The reply holds two lists: the ids whose layout needs an update, which stays empty as in
// AboutToShow(), and the ids that do not exist.
QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    idErrors.clear();
    for (const int id : ids) {
        if (!m_exporter->knows(id))
            idErrors.append(id);
    }
    return {};
}

} // namespace quorvel
