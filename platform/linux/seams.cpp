// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/seams.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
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

// Reaches the D-Bus buses, other programs and /proc for the Linux back-ends. Method calls on a bus
// and programs run to their end block the caller within the time limits below, and a failure comes
// back as nullopt or false. Reply values are unpacked into plain Qt types before they are handed
// out. Processes are matched through /proc by name, user and session: the marks of a process come
// from its environ and cgroup files and are compared with our own, which Commands takes once when
// it is made.
constexpr int kDBusTimeoutMs = 5000;
constexpr int kStartTimeoutMs = 5000;
constexpr int kRunTimeoutMs = 15000;

// Recurses, since an a{sv} may hold further variants and maps: a variant around an a{sv} ends as a
// QVariantMap with unpacked values. Other types that Qt leaves as a QDBusArgument, such as an
// array of structures, are returned as they are.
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

// Empty when the process is gone or the file may not be read; callers cannot tell this from an
// empty file.
QByteArray ReadProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zombie still has its /proc entry but runs no more.
bool IsZombie(qint64 pid)
{
    const QByteArray stat = ReadProcFile(pid, "stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so only the last
    // ')' ends it. In "42 (a) b) Z 1" that is index 8, and the state letter follows the space, at
    // index 10.
    const qsizetype close = stat.lastIndexOf(')');
    // An unreadable stat counts as a zombie, so a process that has just vanished is not taken for
    // a running one.
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

bool RunsAs(qint64 pid, const QString& name)
{
    // The kernel keeps at most 15 characters of the name.
    return QString::fromLocal8Bit(ReadProcFile(pid, "comm")).trimmed() == name.left(15) &&
           !IsZombie(pid);
}

QString WithoutScreen(const QString& display)
{
    // ":0.0" and ":0" name the same display.
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = display.lastIndexOf(QLatin1Char('.'));
    // A dot before the colon belongs to the host name: "my.host:0" stays whole, "my.host:0.1"
    // becomes "my.host:0".
    return colon >= 0 && dot > colon ? display.left(dot) : display;
}

// Empty when no line ends in a session scope; SameSession() never matches on an empty id.
QString LogindSession(const QByteArray& cgroup)
{
    // ".../session-3.scope" (cgroup v1 and v2 alike).
    for (const QByteArray& line : cgroup.split('\n')) {
        const qsizetype at = line.lastIndexOf("/session-");
        if (at < 0 || !line.endsWith(".scope"))
            continue;
        // 9 is the length of "/session-" and 6 that of ".scope": for "/a/session-3.scope", at is 2
        // and the size 18, so one character is taken from index 11, "3".
        return QString::fromLatin1(line.mid(at + 9, line.size() - at - 9 - 6));
    }
    return {};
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
        // An error reply gives the default value, false.
        return bus.interface()->isServiceRegistered(service).value();
    }

    std::optional<qint64> ownerPid(const QString& service) override
    {
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return std::nullopt;
        const QDBusReply<uint> pid = bus.interface()->servicePid(service);
        if (!pid.isValid() || pid.value() == 0)
            return std::nullopt;
        return qint64(pid.value());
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
        // Blocks this thread without running an event loop. Errors and time-outs also arrive as a
        // message, hence the test of its type.
        const QDBusMessage reply = bus.call(msg, QDBus::Block, kDBusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        QVariantList out;
        for (const QVariant& v : reply.arguments())
            out << Unmarshal(v);
        return out;
    }

private:
    // Qt shares one connection per bus within the process, so several of these objects do not open
    // several connections.
    QDBusConnection connection() const
    {
        return m_type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                    : QDBusConnection::sessionBus();
    }

    QDBusConnection::BusType m_type;
};

class Commands : public ICommands
{
    const SessionMarks m_ours = OwnSessionMarks();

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
        // A child that reads its standard input sees the end of it at once instead of waiting for
        // data until the time-out.
        p.closeWriteChannel();
        if (!p.waitForFinished(kRunTimeoutMs)) {
            p.kill();
            // Gives the killed child a moment to be reaped before p is destroyed. The three waits
            // add up to 21 seconds: 5 to start, 15 to finish, 1 here.
            p.waitForFinished(1000);
            return std::nullopt;
        }
        // Filled before the exit status is checked, so a crashed child leaves its output although
        // the result is nullopt. After a failed start or a time-out it is untouched.
        if (output)
            *output = p.readAllStandardOutput();
        if (p.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return p.exitCode();
    }

    // The started process is detached and its end is not reported to us; runs() has to look the id
    // up in /proc.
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
            // A process that ended since the listing fails stat() and is skipped. The owner is
            // compared before the files of the process are read.
            if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 ||
                st.st_uid != uid || !RunsAs(pid, name) || !inThisSession(pid))
                continue;
            if (argument.isEmpty())
                return true;
            const QList<QByteArray> args = ReadProcFile(pid, "cmdline").split('\0');
            // Entry 0 is the program's own name. An argument must match whole, and the empty entry
            // after the final NUL cannot match, as argument is not empty here.
            for (qsizetype i = 1; i < args.size(); ++i) {
                if (QString::fromLocal8Bit(args[i]) == argument)
                    return true;
            }
        }
        return false;
    }

    bool inThisSession(qint64 pid) override
    {
        struct stat st
        {
        };
        if (pid <= 0 ||
            ::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0 ||
            st.st_uid != ::getuid() || IsZombie(pid))
            return false;
        // If environ cannot be read, the display marks are empty and only the logind session can
        // still match.
        return SameSession(
            SessionMarksOf(ReadProcFile(pid, "environ"), ReadProcFile(pid, "cgroup")), m_ours);
    }

    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    void terminate(qint64 pid) override
    {
        // kill() takes 0 and negative ids as process groups, so a missing id would otherwise
        // signal many processes, ours among them.
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
};

} // namespace

SessionMarks OwnSessionMarks()
{
    // DISPLAY loses its screen number here just as in SessionMarksOf(); otherwise ":0" and ":0.0"
    // would compare as different sessions.
    return {WithoutScreen(QString::fromLocal8Bit(qgetenv("DISPLAY"))),
            QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")),
            LogindSession(ReadProcFile(::getpid(), "cgroup"))};
}

SessionMarks SessionMarksOf(const QByteArray& environ, const QByteArray& cgroup)
{
    SessionMarks marks;
    for (const QByteArray& entry : environ.split('\0')) {
        // The prefixes include the '=', so the value starts at 8 or 16. If a variable occurs
        // twice, the later entry wins.
        if (entry.startsWith("DISPLAY="))
            marks.display = WithoutScreen(QString::fromLocal8Bit(entry.mid(8)));
        else if (entry.startsWith("WAYLAND_DISPLAY="))
            marks.waylandDisplay = QString::fromLocal8Bit(entry.mid(16));
    }
    marks.logindSession = LogindSession(cgroup);
    return marks;
}

bool SameSession(const SessionMarks& process, const SessionMarks& ours)
{
    // Two empty marks prove nothing: processes without any display would otherwise all seem to
    // share a session. One equal mark is enough, so display ":0" on both sides matches even if one
    // has no logind id.
    const auto same = [](const QString& a, const QString& b) { return !a.isEmpty() && a == b; };
    return same(process.display, ours.display) ||
           same(process.waylandDisplay, ours.waylandDisplay) ||
           same(process.logindSession, ours.logindSession);
}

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
