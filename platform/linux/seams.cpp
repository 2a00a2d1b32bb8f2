// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/seams.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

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

QByteArray ReadProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zombie still has its /proc entry but runs no more.
bool IsZombie(qint64 pid)
{
    const QByteArray stat = ReadProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

bool RunsAs(qint64 pid, const QString& name)
{
    // The kernel keeps at most 15 characters of the name.
    return QString::fromLocal8Bit(ReadProcFile(pid, "comm")).trimmed() == name.left(15) &&
           !IsZombie(pid);
}

class SessionBus : public IDBus
{
public:
    explicit SessionBus(QDBusConnection::BusType type = QDBusConnection::SessionBus) : m_type(type)
    {
    }

    bool connected() override { return connection().isConnected(); }

    bool hasOwner(const QString& service) override
    {
        auto bus = connection();
        if (!bus.isConnected() || !bus.interface())
            return false;
        return bus.interface()->isServiceRegistered(service).value();
    }

    std::optional<QVariantList> call(const QString& service, const QString& path,
                                     const QString& interface, const QString& method,
                                     const QVariantList& args) override
    {
        auto bus = connection();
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

private:
    QDBusConnection connection() const
    {
        return m_type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                    : QDBusConnection::sessionBus();
    }

    QDBusConnection::BusType m_type;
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

    bool runs(qint64 pid, const QString& name) override { return pid > 0 && RunsAs(pid, name); }

    bool processRuns(const QString& name, const QString& argument) override
    {
        const uid_t uid = ::getuid();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric || pid <= 0)
                continue;
            struct stat st
            {
            };
            if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 ||
                st.st_uid != uid || !RunsAs(pid, name))
                continue;
            if (argument.isEmpty())
                return true;
            const QList<QByteArray> args = ReadProcFile(pid, "cmdline").split('\0');
            for (qsizetype i = 1; i < args.size(); ++i) {
                if (QString::fromLocal8Bit(args[i]) == argument)
                    return true;
            }
        }
        return false;
    }

    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
std::unique_ptr<IDBus> MakeSystemBus()
{
    return std::make_unique<SessionBus>(QDBusConnection::SystemBus);
}
std::unique_ptr<ICommands> MakeCommands()
{
    return std::make_unique<Commands>();
}

} // namespace quorvel::linux_platform
