// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs one function of the current test program again as a throw-away
// non-root user: root ignores file permissions, so cases where they matter
// (another user's folder, a store nobody may read) need a real user.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace quorvel::testing {

// Set in the environment of the second run: the function then does the
// user's part instead of setting up.
inline constexpr char kAsUserVariable[] = "QUORVEL_TEST_AS_USER";

inline bool RunningAsCreatedUser()
{
    return ::getuid() != 0 && qEnvironmentVariableIsSet(kAsUserVariable);
}

class CreatedUser
{
public:
    // Makes the user (no home folder) unless it is left from an earlier
    // run. skipReason() says why not when it cannot.
    explicit CreatedUser(QString name) : m_name(std::move(name))
    {
        if (::getuid() != 0) {
            m_skip = QStringLiteral("needs root to make a user");
            return;
        }
        for (const char* tool : {"runuser", "useradd", "userdel"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_skip = QStringLiteral("needs runuser, useradd and userdel");
                return;
            }
        }
        if (!::getpwnam(m_name.toUtf8().constData())) {
            if (QProcess::execute(QStringLiteral("useradd"),
                                  {QStringLiteral("-M"), QStringLiteral("-s"),
                                   QStringLiteral("/bin/sh"), m_name}) != 0) {
                m_skip = QStringLiteral("cannot make the user ") + m_name;
                return;
            }
            m_made = true;
        }
        const passwd* pw = ::getpwnam(m_name.toUtf8().constData());
        if (!pw) {
            m_skip = QStringLiteral("the user ") + m_name + QStringLiteral(" has gone");
            return;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // The program must be within the user's reach (a checkout under
        // /root is not).
        if (QProcess::execute(QStringLiteral("runuser"),
                              {QStringLiteral("-u"), m_name, QStringLiteral("--"),
                               QStringLiteral("test"), QStringLiteral("-x"),
                               QCoreApplication::applicationFilePath()}) != 0)
            m_skip = QStringLiteral("the test program is out of reach of another user");
    }
    ~CreatedUser()
    {
        if (m_made)
            QProcess::execute(QStringLiteral("userdel"), {m_name});
    }
    CreatedUser(const CreatedUser&) = delete;
    CreatedUser& operator=(const CreatedUser&) = delete;

    QString skipReason() const { return m_skip; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs `function` of this test program as the user, with `env` entries
    // ("NAME=value") added and the names in `unset` removed. The exit code;
    // the output goes to `output`.
    int runFunction(const QString& function, const QStringList& env, const QStringList& unset,
                    QByteArray* output) const
    {
        QStringList args{QStringLiteral("-u"), m_name, QStringLiteral("--"), QStringLiteral("env")};
        for (const QString& name : unset)
            args << QStringLiteral("-u") << name;
        args << QString::fromLatin1(kAsUserVariable) + QStringLiteral("=1") << env
             << QCoreApplication::applicationFilePath() << function;
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("runuser"), args);
        if (!run.waitForFinished(120000)) {
            run.kill();
            run.waitForFinished();
        }
        if (output)
            *output = run.readAll();
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

private:
    QString m_name;
    QString m_skip;
    bool m_made = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace quorvel::testing
