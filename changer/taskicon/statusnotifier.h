// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/taskicon/dbustypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>

namespace quorvel {

// One StatusNotifierItem of our own on the session bus: the object
// /StatusNotifierItem under a name of its own, which registers with the
// watcher whenever asked to (the watcher appeared, or came back after a
// restart). The toolkit's own item cannot do that: it decides once per
// process whether a host exists.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    // What a host asked for.
    enum class Request
    {
        Activate,          // primary click
        SecondaryActivate, // swaybar and others: the other button
        ContextMenu,       // the item is to show its own menu
    };

    // `number` tells this process's items apart in their bus names.
    StatusNotifierItem(QDBusConnection bus, quint32 number, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the object and takes the name; false when the bus refused.
    bool publish();
    // Registers with the StatusNotifierWatcher; false when it refused or no
    // watcher answers.
    bool registerWithWatcher();
    QString serviceName() const { return m_service; }

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    // The object path of the exported menu; empty: no menu.
    void setMenuPath(const QString& path);

    // Property values as the host reads them.
    const SniPixmapList& pixmaps() const { return m_pixmaps; }
    SniToolTip toolTip() const;
    QDBusObjectPath menuPath() const;

signals:
    void requested(quorvel::StatusNotifierItem::Request request, QPoint position);
    // Relayed by the adaptor to the bus.
    void iconChanged();
    void toolTipChanged();

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_menuPath;
    QString m_tip;
    SniPixmapList m_pixmaps;
    bool m_published = false;
};

// The org.kde.StatusNotifierItem interface of the item.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ IconThemePath)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(quorvel::SniPixmapList IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ OverlayIconName)
    Q_PROPERTY(quorvel::SniPixmapList OverlayIconPixmap READ OverlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ AttentionIconName)
    Q_PROPERTY(quorvel::SniPixmapList AttentionIconPixmap READ AttentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ AttentionMovieName)
    Q_PROPERTY(quorvel::SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return QStringLiteral("quorvel"); }
    QString Title() const { return QStringLiteral("Quorvel"); }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString IconThemePath() const { return {}; }
    QString IconName() const { return {}; }
    SniPixmapList IconPixmap() const { return m_item->pixmaps(); }
    QString OverlayIconName() const { return {}; }
    SniPixmapList OverlayIconPixmap() const { return {}; }
    QString AttentionIconName() const { return {}; }
    SniPixmapList AttentionIconPixmap() const { return {}; }
    QString AttentionMovieName() const { return {}; }
    SniToolTip ToolTip() const { return m_item->toolTip(); }
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const { return m_item->menuPath(); }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
};

} // namespace quorvel
