// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/seams.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QSet>
#include <functional>

// Doubles of the session seams: every call is written down as one line of
// text, so a test compares the exact calls and arguments at a glance.
namespace quorvel::linux_platform {

inline QString ArgText(const QVariant& v)
{
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return QStringLiteral("<%1>").arg(ArgText(v.value<QDBusVariant>().variant()));
    if (v.userType() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QLatin1Char('=') + ArgText(it.value());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (v.userType() == QMetaType::UInt)
        return QString::number(v.toUInt()) + QLatin1Char('u');
    return v.toString();
}

class FakeDBus : public IDBus
{
public:
    bool isConnected = true;
    QSet<QString> owners;
    QStringList calls; // "service path interface.method(arg|arg)"
    // Answers by "interface.method"; a missing entry answers an error.
    QMap<QString, std::function<std::optional<QVariantList>(const QVariantList&)>> replies;

    bool connected() override { return isConnected; }
    // Owners' process ids by name; an owner not listed here is 1000.
    QMap<QString, qint64> ownerPids;
    bool hasOwner(const QString& service) override
    {
        return isConnected && owners.contains(service);
    }
    std::optional<qint64> ownerPid(const QString& service) override
    {
        if (!hasOwner(service))
            return std::nullopt;
        return ownerPids.value(service, 1000);
    }
    std::optional<QVariantList> call(const QString& service, const QString& path,
                                     const QString& interface, const QString& method,
                                     const QVariantList& args) override
    {
        QStringList text;
        for (const QVariant& a : args)
            text << ArgText(a);
        calls << QStringLiteral("%1 %2 %3.%4(%5)")
                     .arg(service, path, interface, method, text.join(QLatin1Char('|')));
        const auto it = replies.find(interface + QLatin1Char('.') + method);
        if (!isConnected || it == replies.end())
            return std::nullopt;
        return it.value()(args);
    }
};

class FakeCommands : public ICommands
{
public:
    QSet<QString> installed;
    QStringList calls; // "run prog arg arg", "spawn ...", "terminate pid"
    int exitCode = 0;
    QByteArray output;
    qint64 nextPid = 4242;
    QSet<qint64> running;
    // "name" or "name argument" of the processes of this session that run.
    QSet<QString> processes;
    // The process ids of this session.
    QSet<qint64> sessionPids{1000};
    // A spawned child dies after this many pauses (-1: never).
    int spawnLivesFor = -1;
    int paused = 0;

    bool exists(const QString& program) override { return installed.contains(program); }
    std::optional<int> run(const QString& program, const QStringList& args,
                           QByteArray* out) override
    {
        calls << QStringLiteral("run ") + (QStringList{program} + args).join(QLatin1Char(' '));
        if (!installed.contains(program))
            return std::nullopt;
        if (out)
            *out = output;
        return exitCode;
    }
    std::optional<qint64> spawn(const QString& program, const QStringList& args) override
    {
        calls << QStringLiteral("spawn ") + (QStringList{program} + args).join(QLatin1Char(' '));
        if (!installed.contains(program))
            return std::nullopt;
        running.insert(nextPid);
        m_lives.insert(nextPid, spawnLivesFor);
        return nextPid++;
    }
    bool runs(qint64 pid, const QString&) override { return running.contains(pid); }
    bool processRuns(const QString& name, const QString& argument) override
    {
        return processes.contains(argument.isEmpty() ? name : name + QLatin1Char(' ') + argument);
    }
    bool inThisSession(qint64 pid) override { return sessionPids.contains(pid); }
    void pause(int ms) override
    {
        paused += ms;
        for (auto it = m_lives.begin(); it != m_lives.end(); ++it) {
            if (it.value() > 0 && --it.value() == 0)
                running.remove(it.key());
        }
    }
    void terminate(qint64 pid) override
    {
        calls << QStringLiteral("terminate %1").arg(pid);
        running.remove(pid);
    }

private:
    QMap<qint64, int> m_lives;
};

class FakeGSettings : public IGSettings
{
public:
    // "schema key" -> value; only listed keys exist.
    QMap<QString, QString> values;
    QStringList calls;
    bool refuse = false;
    // Keys whose writes are accepted but never stored (no dconf behind GIO).
    QSet<QString> lost;
    // Keys whose writes are refused.
    QSet<QString> refused;

    bool hasKey(const QString& schema, const QString& key) override
    {
        return values.contains(schema + QLatin1Char(' ') + key);
    }
    bool setString(const QString& schema, const QString& key, const QString& value) override
    {
        calls << QStringLiteral("set %1 %2 %3").arg(schema, key, value);
        const QString name = schema + QLatin1Char(' ') + key;
        if (refuse || refused.contains(name) || !hasKey(schema, key))
            return false;
        if (!lost.contains(name))
            values[name] = value;
        return true;
    }
    std::optional<QString> getString(const QString& schema, const QString& key) override
    {
        if (!hasKey(schema, key))
            return std::nullopt;
        return values.value(schema + QLatin1Char(' ') + key);
    }
};

} // namespace quorvel::linux_platform
