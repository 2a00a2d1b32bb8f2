// SPDX-License-Identifier: GPL-3.0-or-later
// Commands to the running changer over the session bus.
#include "tools/commands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <QThread>

namespace quortool {
namespace {

const QString kService = QStringLiteral("com.dravenik.Quorvel");
const QString kPath = QStringLiteral("/com/dravenik/Quorvel");
const QString kInterface = QStringLiteral("com.dravenik.Quorvel.Changer");
// A change renders a whole screen; its answer comes when it is on screen.
constexpr int kCallTimeoutMs = 120000;

// The session bus. A custom type is registered before the first connection:
// global objects are destroyed in reverse order at exit, so the type
// registry then outlives the bus's thread, which may still be reading a late
// message (it would warn about invalid types otherwise).
QDBusConnection SessionBus()
{
    qMetaTypeId<QDBusVariant>();
    return QDBusConnection::sessionBus();
}

bool NotRunning(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// Calls `method` on the changer. On failure prints why and returns 2.
int Call(const QString& method, const QVariantList& args, QDBusMessage* answer = nullptr)
{
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return Fail(QStringLiteral("quorvel is not running (no session bus)"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(args);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (NotRunning(reply))
            return Fail(QStringLiteral("quorvel is not running"));
        return Fail(reply.errorMessage());
    }
    if (answer)
        *answer = reply;
    return 0;
}

int NoArguments(const QString& command, const QStringList& args)
{
    if (!args.isEmpty())
        return Fail(QStringLiteral("%1 takes no arguments").arg(command));
    return Call(command, {});
}

// A name goes as it is; a path is made absolute here, since the changer's
// working folder is not ours. Nothing is cleaned: the changer resolves
// symlinks and ".." itself.
QString PictureArgument(const QString& arg)
{
    if (!arg.contains(QLatin1Char('/')) || arg.startsWith(QLatin1Char('/')))
        return arg;
    return QDir::currentPath() + QLatin1Char('/') + arg;
}

int Picture(const QString& method, const QString& command, const QStringList& args)
{
    if (args.size() != 1 || args.first().isEmpty())
        return Fail(QStringLiteral("usage: quortool %1 NAME|PATH").arg(command));
    return Call(method, {PictureArgument(args.first())});
}

QString JsonString(const QString& text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

int CmdNext(const QStringList& args)
{
    return NoArguments(QStringLiteral("Next"), args);
}

int CmdPause(const QStringList& args)
{
    return NoArguments(QStringLiteral("Pause"), args);
}

int CmdResume(const QStringList& args)
{
    return NoArguments(QStringLiteral("Resume"), args);
}

int CmdShow(const QStringList& args)
{
    return NoArguments(QStringLiteral("Show"), args);
}

int CmdChangeTo(const QStringList& args)
{
    return Picture(QStringLiteral("ChangeTo"), QStringLiteral("change-to"), args);
}

int CmdSetNext(const QStringList& args)
{
    return Picture(QStringLiteral("SetAsNext"), QStringLiteral("set-next"), args);
}

int CmdQuit(const QStringList& args)
{
    if (!args.isEmpty())
        return Fail(QStringLiteral("quit takes no arguments"));
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return Fail(QStringLiteral("quorvel is not running (no session bus)"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Quit"));
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (NotRunning(reply))
            return Fail(QStringLiteral("quorvel is not running"));
        // A changer that ends before its answer is out is what was asked for.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            return Fail(reply.errorMessage());
    }
    // Back when it has gone.
    QDeadlineTimer deadline(10000);
    while (bus.interface()->isServiceRegistered(kService)) {
        if (deadline.hasExpired())
            return Fail(QStringLiteral("quorvel did not end"));
        QThread::msleep(10);
    }
    return 0;
}

int CmdStatus(const QStringList& args)
{
    const bool json = args == QStringList{QStringLiteral("--json")};
    if (!args.isEmpty() && !json)
        return Fail(QStringLiteral("usage: quortool status [--json]"));
    QDBusMessage reply;
    if (const int status = Call(QStringLiteral("Status"), {}, &reply))
        return status;
    const QVariantList values = reply.arguments();
    if (values.size() != 5)
        return Fail(QStringLiteral("quorvel answered the status in an unknown form"));
    const QString keys[] = {QStringLiteral("state"), QStringLiteral("seconds_left"),
                            QStringLiteral("folder"), QStringLiteral("current"),
                            QStringLiteral("next")};
    QTextStream out(stdout);
    if (json) {
        out << '{';
        for (int i = 0; i < 5; ++i) {
            out << (i ? "," : "") << JsonString(keys[i]) << ':';
            if (i == 1)
                out << values[i].toInt();
            else
                out << JsonString(values[i].toString());
        }
        out << "}\n";
    } else {
        for (int i = 0; i < 5; ++i)
            out << keys[i] << ": " << values[i].toString() << '\n';
    }
    return 0;
}

} // namespace quortool
