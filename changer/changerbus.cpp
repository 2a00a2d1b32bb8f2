// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/changerbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>

namespace quorvel {

// Offers the changer's commands and state on D-Bus. Each command runs through guarded, which turns
// exceptions into error replies and then calls Refresh. Refresh compares the current status with
// m_announced, the last one recorded, and signals just the differences. The constructor fills
// m_announced from m_control, which must therefore be declared before it in the class.
TChangerBus::TChangerBus(TChanger& changer, QObject* parent)
    : QObject(parent), m_control(changer), m_announced(m_control.Status())
{
}

QString TChangerBus::ErrorName(ControlRefusal kind)
{
    switch (kind) {
    case ControlRefusal::Busy:
        return QStringLiteral("com.dravenik.Quorvel.Error.Busy");
    case ControlRefusal::Paused:
        return QStringLiteral("com.dravenik.Quorvel.Error.Paused");
    case ControlRefusal::NotAPicture:
        return QStringLiteral("com.dravenik.Quorvel.Error.NotAPicture");
    // Leaves the switch for the general name below, which also serves any value without a case.
    case ControlRefusal::Failed:
        break;
    }
    return QStringLiteral("com.dravenik.Quorvel.Error.Failed");
}

// Runs a command; a refusal or any failure goes back to the caller as a
// D-Bus error and never into the event loop.
template <typename F> void TChangerBus::guarded(F&& command)
{
    try {
        command();
    } catch (const EControlRefused& e) {
        // An error reply is possible only while a D-Bus call is being handled; for a direct call
        // from within the program the failure is dropped. C++ takes the first handler that fits,
        // so this one stays on top to keep the refusal's own kind.
        if (calledFromDBus())
            sendErrorReply(ErrorName(e.kind()), e.message());
    } catch (const EQuorvel& e) {
        if (calledFromDBus())
            sendErrorReply(ErrorName(ControlRefusal::Failed), e.message());
    } catch (const std::exception& e) {
        if (calledFromDBus())
            sendErrorReply(ErrorName(ControlRefusal::Failed), QString::fromUtf8(e.what()));
    } catch (...) {
        if (calledFromDBus())
            sendErrorReply(ErrorName(ControlRefusal::Failed), QStringLiteral("unknown failure"));
    }
    // Runs after a failure too, since a command may have changed the state before it threw.
    Refresh();
}

void TChangerBus::Next()
{
    guarded([this] { m_control.Next(); });
}

void TChangerBus::Pause()
{
    guarded([this] { m_control.Pause(); });
}

void TChangerBus::Resume()
{
    guarded([this] { m_control.Resume(); });
}

void TChangerBus::ChangeTo(const QString& name)
{
    // Capturing name by reference is fine because guarded runs the command before it returns.
    guarded([this, &name] { m_control.ChangeTo(name); });
}

void TChangerBus::SetAsNext(const QString& name)
{
    guarded([this, &name] { m_control.SetAsNext(name); });
}

void TChangerBus::Show()
{
    guarded([this] { m_control.Show(); });
}

void TChangerBus::Quit()
{
    guarded([this] {
        // If this throws, the timer below is never set and the caller gets the error instead.
        m_control.CheckQuit();
        // The answer goes out first; the window closes from the event loop.
        QTimer::singleShot(0, this, [this] {
            // The caller already has its answer, so a late refusal has nobody to go to and must
            // not escape into the event loop.
            try {
                m_control.Quit();
            } catch (...) {
                // Something started meanwhile; the changer stays.
            }
        });
    });
}

// Qt sends the return value first and then the reference parameters in order, so reordering them
// changes the reply that clients see.
QString TChangerBus::Status(int& seconds_left, QString& folder, QString& current, QString& next)
{
    const ChangerStatus status = m_control.Status();
    seconds_left = status.secondsLeft;
    folder = status.folder;
    current = status.current;
    next = status.next;
    return status.state;
}

void TChangerBus::Refresh()
{
    // Stops a nested call, should reading the status or sending the signal lead back here.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const ChangerStatus now = m_control.Status();
    QVariantMap changed;
    if (now.state != m_announced.state)
        changed.insert(QStringLiteral("State"), now.state);
    if (now.secondsLeft != m_announced.secondsLeft)
        changed.insert(QStringLiteral("SecondsLeft"), now.secondsLeft);
    if (now.current != m_announced.current)
        changed.insert(QStringLiteral("Current"), now.current);
    if (now.next != m_announced.next)
        changed.insert(QStringLiteral("Next"), now.next);
    // Recorded even without a connection, so changes from that time are not signalled later.
    m_announced = now;
    if (!changed.isEmpty() && m_connection) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(kBusPath), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        // The signal's three arguments: the interface, the changed values and the names of
        // invalidated properties. The last must be present even when empty. If only the seconds
        // went from 60 to 59, the map holds just SecondsLeft = 59.
        signal << QLatin1String(kBusInterface) << changed << QStringList();
        m_connection->send(signal);
    }
    m_refreshing = false;
}

} // namespace quorvel
