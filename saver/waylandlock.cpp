// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/waylandlock.h"

#include "saver/saverform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>

namespace quorvel {

TWaylandLock::TWaylandLock(TSaverForm& form) : m_form(form)
{
    // Pictures, the information line and the prompt's countdown change
    // without any input; what did not change is not sent again.
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_lock)
            m_lock->repaint();
    });
}

TWaylandLock::~TWaylandLock()
{
    if (m_locked)
        qApp->removeEventFilter(this);
}

wayland::LockPath TWaylandLock::Path() const
{
    return m_lock ? m_lock->path() : wayland::LockPath::None;
}

bool TWaylandLock::Start(const QByteArray& socket)
{
    if (m_locked || m_form.Access.accessKey == 0)
        return false;
    if (socket.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    std::unique_ptr<wayland::Connection> connection = wayland::Connection::open(socket);
    if (!connection || !wayland::OffersFrom(connection->globals()).canLock())
        return false;

    // The form is laid out and "shown" without a window of its own, as are
    // the other monitors' windows and every window the saver opens from now
    // on (the password dialog, an error box): nothing can be raised above
    // the lock, switched to or closed by the compositor.
    m_form.setAttribute(Qt::WA_DontShowOnScreen);
    for (QWidget* side : std::as_const(m_form.Sides))
        side->setAttribute(Qt::WA_DontShowOnScreen);
    qApp->installEventFilter(this);
    m_locked = true;
    m_form.show();

    m_lock = std::make_unique<wayland::ScreenLock>(
        std::move(connection), [this](int index, QSize size) { return Frame(index, size); });
    connect(m_lock.get(), &wayland::ScreenLock::keyInput, this, &TWaylandLock::Key,
            Qt::QueuedConnection);
    connect(m_lock.get(), &wayland::ScreenLock::pointerMoved, this, &TWaylandLock::Pointer,
            Qt::QueuedConnection);
    connect(m_lock.get(), &wayland::ScreenLock::lockLost, this, &TWaylandLock::Lost,
            Qt::QueuedConnection);
    const wayland::LockPath path = m_lock->start();
    if (path == wayland::LockPath::None) {
        std::fprintf(stderr, "quorvsrv: no Wayland lock: %s\n", qPrintable(m_lock->problem()));
        m_lock.reset();
        qApp->removeEventFilter(this);
        m_locked = false;
        m_form.hide();
        for (QWidget* side : std::as_const(m_form.Sides)) {
            side->hide();
            side->setAttribute(Qt::WA_DontShowOnScreen, false);
        }
        m_form.setAttribute(Qt::WA_DontShowOnScreen, false);
        return false;
    }
    std::fprintf(stderr, "quorvsrv: the session is locked (%s)\n",
                 path == wayland::LockPath::SessionLock ? "ext-session-lock-v1"
                                                        : "wlr layer shell + input inhibitor");
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Focus and activation as if the window were on screen: the prompt's
    // edit gets the keys, and the form's first activation runs.
    QApplication::setActiveWindow(&m_form);
#endif
    m_refresh.start();
    return true;
}

QImage TWaylandLock::Frame(int index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (index == 0) {
        if (m_form.size() != size)
            m_form.resize(size);
        m_form.render(&image);
        // The saver's own dialogs, centred over the slideshow.
        QPainter painter(&image);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == &m_form || !widget->isVisible() ||
                m_form.Sides.contains(static_cast<TSaverSide*>(widget)))
                continue;
            const QPoint at((size.width() - widget->width()) / 2,
                            (size.height() - widget->height()) / 2);
            widget->render(&painter, at);
        }
        return image;
    }
    if (index - 1 < m_form.Sides.size()) {
        TSaverSide* side = m_form.Sides.at(index - 1);
        if (side->size() != size)
            side->resize(size);
        side->render(&image);
        return image;
    }
    // A monitor added while the saver runs: the main picture, stretched.
    const QImage& picture = m_form.Image->picture();
    if (!picture.isNull()) {
        QPainter painter(&image);
        painter.drawImage(QRect(QPoint(0, 0), size), picture);
    }
    return image;
}

bool TWaylandLock::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            widget->setAttribute(Qt::WA_DontShowOnScreen);
    } else if (watched == &m_form && event->type() == QEvent::Hide) {
        End();
    } else if (watched != &m_form && watched->isWidgetType() &&
               (event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
               static_cast<QWidget*>(watched)->isWindow() && m_lock) {
        // A dialog came or went: show it now, not at the next refresh.
        QTimer::singleShot(0, this, [this] {
            if (m_lock)
                m_lock->repaint();
        });
    }
    return QObject::eventFilter(watched, event);
}

void TWaylandLock::Key(const wayland::KeyInput& key)
{
    if (m_ended)
        return;
    QWidget* target = QApplication::focusWidget();
    if (QWidget* modal = QApplication::activeModalWidget())
        target = modal->focusWidget() ? modal->focusWidget() : modal;
    if (!target || !target->isVisible())
        target = m_form.focusWidget() ? m_form.focusWidget() : &m_form;
    QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, key.modifiers,
                    key.nativeScanCode, 0, 0, key.text);
    QCoreApplication::sendEvent(target, &event);
    QTimer::singleShot(0, this, [this] {
        if (m_lock)
            m_lock->repaint();
    });
}

void TWaylandLock::Pointer(int index, QPointF position)
{
    if (m_ended)
        return;
    QPoint at = position.toPoint();
    if (index > 0 && index - 1 < m_form.Sides.size())
        at += m_form.Sides.at(index - 1)->monitor()->geometry().topLeft();
    m_form.ImageMouseMove(at);
}

void TWaylandLock::End()
{
    if (m_ended || !m_lock)
        return;
    m_ended = true;
    m_refresh.stop();
    m_lock->unlock();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TWaylandLock::Lost()
{
    if (m_ended)
        return;
    m_ended = true;
    m_refresh.stop();
    std::fputs("quorvsrv: the compositor ended the lock\n", stderr);
    QCoreApplication::exit(2);
}

} // namespace quorvel
