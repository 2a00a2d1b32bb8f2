// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/taskicon/dbustypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;
class QMenu;

namespace quorvel {

// A menu of the window offered over com.canonical.dbusmenu, for hosts that
// draw an item's menu themselves. Item ids are the actions' places in the
// menu, from 1; 0 is the root. A click ("clicked") triggers the action as
// choosing it in the menu does; while the menu's window is disabled (the
// settings dialog runs) every item reads disabled and clicks are ignored.
class DBusMenuExporter : public QObject
{
    Q_OBJECT
public:
    DBusMenuExporter(QDBusConnection bus, QString path, QMenu* menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Exports the object at the path; false when the bus refused.
    bool publish();
    QString path() const { return m_path; }
    uint revision() const { return m_revision; }

    DBusMenuLayoutItem layout(int parentId, int depth, const QStringList& names) const;
    QVariantMap properties(int id, const QStringList& names) const;
    bool knows(int id) const;
    // Runs the action of `id` for a "clicked" event; false for unknown ids.
    bool event(int id, const QString& eventId);

signals:
    void layoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* actionOf(int id) const;
    void watchActions();
    void changed();

    QDBusConnection m_bus;
    QString m_path;
    QPointer<QMenu> m_menu;
    uint m_revision = 1;
    QTimer m_coalesce;
    bool m_published = false;
};

// The com.canonical.dbusmenu interface of the exporter.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

    uint Version() const { return 3; }
    QString TextDirection() const;
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   quorvel::DBusMenuLayoutItem& layout);
    quorvel::DBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                 const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const quorvel::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const quorvel::DBusMenuItemList& updated,
                                const quorvel::DBusMenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* m_exporter;
};

} // namespace quorvel
