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
    bool hasOwner(const QString& service) override
    {
        return isConnected && owners.contains(service);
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
        return nextPid++;
    }
    bool runs(qint64 pid, const QString&) override { return running.contains(pid); }
    void terminate(qint64 pid) override
    {
        calls << QStringLiteral("terminate %1").arg(pid);
        running.remove(pid);
    }
};

class FakeGSettings : public IGSettings
{
public:
    // "schema key" -> value; only listed keys exist.
    QMap<QString, QString> values;
    QStringList calls;
    bool refuse = false;

    bool hasKey(const QString& schema, const QString& key) override
    {
        return values.contains(schema + QLatin1Char(' ') + key);
    }
    bool setString(const QString& schema, const QString& key, const QString& value) override
    {
        calls << QStringLiteral("set %1 %2 %3").arg(schema, key, value);
        if (refuse || !hasKey(schema, key))
            return false;
        values[schema + QLatin1Char(' ') + key] = value;
        return true;
    }
};

} // namespace quorvel::linux_platform
