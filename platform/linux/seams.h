// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

// The narrow seams through which the Linux back-ends reach the session: the
// session bus, other programs and GSettings. Tests replace them with doubles
// that record the exact calls.
namespace quorvel::linux_platform {

class IDBus
{
public:
    virtual ~IDBus() = default;
    // Whether a session bus is reachable at all.
    virtual bool connected() = 0;
    virtual bool hasOwner(const QString& service) = 0;
    // The process id of the name's owner; nullopt when it has none or the
    // bus does not tell.
    virtual std::optional<qint64> ownerPid(const QString& service) = 0;
    // A blocking method call. The reply's arguments, or nullopt on any error
    // (no bus, no service, error reply, time-out). An a{sv} in the reply
    // comes back as a QVariantMap; pass a QVariantMap to send one.
    virtual std::optional<QVariantList> call(const QString& service, const QString& path,
                                             const QString& interface, const QString& method,
                                             const QVariantList& args) = 0;
};

class ICommands
{
public:
    virtual ~ICommands() = default;
    // Whether `program` is found on PATH.
    virtual bool exists(const QString& program) = 0;
    // Runs `program` with `args` (never a shell) and waits a bounded time.
    // The exit code, or nullopt when it could not run or did not end.
    virtual std::optional<int> run(const QString& program, const QStringList& args,
                                   QByteArray* output = nullptr) = 0;
    // Starts a long-lived child that outlives us; its process id.
    virtual std::optional<qint64> spawn(const QString& program, const QStringList& args) = 0;
    // Whether `pid` runs the program named `name` (checked before a kill, so
    // a recycled id is never hit).
    virtual bool runs(qint64 pid, const QString& name) = 0;
    virtual void terminate(qint64 pid) = 0;
    // Whether a live process of this user and of this session named `name`
    // runs, with `argument` among its arguments when that is not empty.
    virtual bool processRuns(const QString& name, const QString& argument) = 0;
    // Whether `pid` is a live process of this user and of this session (see
    // SameSession): one user may have several sessions, on one bus.
    virtual bool inThisSession(qint64 pid) = 0;
    // Blocks for `ms` milliseconds (a grace period for a child to fail).
    virtual void pause(int ms) = 0;
};

class IGSettings
{
public:
    virtual ~IGSettings() = default;
    // Whether the installed schema `schema` exists and has `key`.
    virtual bool hasKey(const QString& schema, const QString& key) = 0;
    // Writes a string key and waits until it is stored. False when the
    // schema or key is missing or the write was refused.
    virtual bool setString(const QString& schema, const QString& key, const QString& value) = 0;
    // The stored value as the settings back-end reads it now; nullopt when
    // the schema or key is missing or not a string.
    virtual std::optional<QString> getString(const QString& schema, const QString& key) = 0;
};

// What tells one session of a user from another.
struct SessionMarks
{
    QString display;        // DISPLAY, without a screen number
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString logindSession;  // the logind session's id, from the process's cgroup
};
// Of this process.
SessionMarks OwnSessionMarks();
// Of another process: its environment as it started, and its cgroup.
SessionMarks SessionMarksOf(const QByteArray& environ, const QByteArray& cgroup);
// A process belongs to our session when it shows the same display (X11 or
// Wayland) or runs in the same logind session.
bool SameSession(const SessionMarks& process, const SessionMarks& ours);

std::unique_ptr<IDBus> MakeSessionBus();
std::unique_ptr<IDBus> MakeSystemBus();
std::unique_ptr<ICommands> MakeCommands();
std::unique_ptr<IGSettings> MakeGSettings();

} // namespace quorvel::linux_platform
