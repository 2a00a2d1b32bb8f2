#include "platform/linux/seams.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <csignal>
#include <sys/types.h>

namespace quorvel::linux_platform {
namespace {

constexpr int kDBusTimeoutMs = 5000;
constexpr int kStartTimeoutMs = 5000;
constexpr int kRunTimeoutMs = 15000;

QVariant Unmarshal(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return Unmarshal(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() == QLatin1String("a{sv}")) {
        QVariantMap map = qdbus_cast<QVariantMap>(arg);
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = Unmarshal(it.value());
        return map;
    }
    return value;
}

class SessionBus : public IDBus
{
public:
    bool connected() override { return QDBusConnection::sessionBus().isConnected(); }

    bool hasOwner(const QString& service) override
    {
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        return bus.interface()->isServiceRegistered(service).value();
    }

    std::optional<QVariantList> call(const QString& service, const QString& path,
                                     const QString& interface, const QString& method,
                                     const QVariantList& args) override
    {
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return std::nullopt;
        auto msg = QDBusMessage::createMethodCall(service, path, interface, method);
        msg.setArguments(args);
        const QDBusMessage reply = bus.call(msg, QDBus::Block, kDBusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        QVariantList out;
        for (const QVariant& v : reply.arguments())
            out << Unmarshal(v);
        return out;
    }
};

class Commands : public ICommands
{
public:
    bool exists(const QString& program) override
    {
        if (QFileInfo(program).isAbsolute())
            return QFileInfo(program).isExecutable();
        return !QStandardPaths::findExecutable(program).isEmpty();
    }

    std::optional<int> run(const QString& program, const QStringList& args,
                           QByteArray* output) override
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, args);
        if (!p.waitForStarted(kStartTimeoutMs))
            return std::nullopt;
        p.closeWriteChannel();
        if (!p.waitForFinished(kRunTimeoutMs)) {
            p.kill();
            p.waitForFinished(1000);
            return std::nullopt;
        }
        if (output)
            *output = p.readAllStandardOutput();
        if (p.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return p.exitCode();
    }

    std::optional<qint64> spawn(const QString& program, const QStringList& args) override
    {
        qint64 pid = 0;
        if (!QProcess::startDetached(program, args, QString(), &pid))
            return std::nullopt;
        return pid;
    }

    bool runs(qint64 pid, const QString& name) override
    {
        if (pid <= 0)
            return false;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            return false;
        // The kernel keeps at most 15 characters of the name.
        return QString::fromLocal8Bit(comm.readAll()).trimmed() == name.left(15);
    }

    void terminate(qint64 pid) override
    {
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
};

} // namespace

std::unique_ptr<IDBus> MakeSessionBus()
{
    return std::make_unique<SessionBus>();
}
std::unique_ptr<ICommands> MakeCommands()
{
    return std::make_unique<Commands>();
}

} // namespace quorvel::linux_platform
