// SPDX-License-Identifier: GPL-3.0-or-later
// LXDE: pcmanfm draws the desktop.
#include "platform/linux/desktops/pcmanfm.h"

#include "common/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::linux_platform {
namespace {

constexpr int kRestartWaitMs = 5000;
constexpr int kStepMs = 100;

QString ConfigHome()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config;
}

// The group "[*]" of a desktop-items file with `keys` set, every other line
// kept.
QByteArray WithKeys(const QByteArray& old, const QList<QPair<QByteArray, QByteArray>>& keys)
{
    QList<QByteArray> lines = old.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype group = lines.indexOf("[*]");
    if (group < 0) {
        lines.prepend("[*]");
        group = 0;
    }
    qsizetype end = group + 1;
    while (end < lines.size() && !lines[end].startsWith('['))
        ++end;
    for (const auto& [key, value] : keys) {
        bool found = false;
        for (qsizetype i = group + 1; i < end; ++i) {
            if (lines[i].startsWith(key + '=')) {
                lines[i] = key + '=' + value;
                found = true;
            }
        }
        if (found)
            continue;
        // After the group's last line, before the blank lines ending it.
        qsizetype at = end;
        while (at > group + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, key + '=' + value);
        ++end;
    }
    return lines.join('\n') + '\n';
}

class LxdeBackend : public PcmanfmBackend
{
public:
    explicit LxdeBackend(BackendSeams& seams) : PcmanfmBackend(seams, QStringLiteral("pcmanfm")) {}

    Outcome set(const QString& fresh, bool spanned) override
    {
        Outcome outcome = PcmanfmBackend::set(fresh, spanned);
        const int lit = m_seams.litOutputs ? m_seams.litOutputs() : 1;
        // One monitor for pcmanfm (one output, however many monitors were
        // laid over it): "screen" spreads the picture over all of them.
        if (!spanned || !outcome.confirmed || lit <= 1)
            return outcome;
        // pcmanfm gives a new picture to its first monitor only; each other
        // monitor reads its own settings file when the desktop starts.
        outcome.confirmed = fillOtherMonitors(fresh, lit);
        return outcome;
    }

protected:
    QString mode(bool spanned) const override
    {
        // "screen" spreads one picture over all monitors.
        return spanned ? QStringLiteral("screen") : PcmanfmBackend::mode(false);
    }

private:
    // The profile folder pcmanfm just saved the first monitor's settings in.
    QString profileFolder() const
    {
        const QDir root(ConfigHome() + QStringLiteral("/pcmanfm"));
        QString newest;
        QDateTime newestTime;
        for (const QString& profile : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QFileInfo first(root.filePath(profile) + QStringLiteral("/desktop-items-0.conf"));
            if (first.isFile() && (newest.isEmpty() || first.lastModified() > newestTime)) {
                newest = root.filePath(profile);
                newestTime = first.lastModified();
            }
        }
        return newest;
    }

    bool fillOtherMonitors(const QString& fresh, int monitors)
    {
        const QString folder = profileFolder();
        if (folder.isEmpty())
            return false;
        const QList<QPair<QByteArray, QByteArray>> keys{{"wallpaper_mode", "screen"},
                                                        {"wallpaper_common", "1"},
                                                        {"wallpaper", QFile::encodeName(fresh)}};
        for (int n = 1; n < monitors; ++n) {
            const QString path = folder + QStringLiteral("/desktop-items-%1.conf").arg(n);
            QFile file(path);
            const QByteArray old = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            file.close();
            const QByteArray updated = WithKeys(old, keys);
            if (updated == old)
                continue;
            try {
                WriteFileAtomically(path, updated);
            } catch (...) {
                return false;
            }
        }
        return restartDesktop(QFileInfo(folder).fileName());
    }

    // The monitors' files are read at the desktop's start only.
    bool restartDesktop(const QString& profile)
    {
        ICommands& commands = m_seams.commands;
        if (commands.run(m_program, {QStringLiteral("--desktop-off")}) != 0)
            return false;
        // Its last window gone, the old pcmanfm ends.
        for (int waited = 0; waited < kRestartWaitMs && desktopRuns(); waited += kStepMs)
            commands.pause(kStepMs);
        if (!commands.spawn(m_program,
                            {QStringLiteral("--desktop"), QStringLiteral("--profile"), profile}))
            return false;
        for (int waited = 0; waited < kRestartWaitMs; waited += kStepMs) {
            if (desktopRuns())
                return true;
            commands.pause(kStepMs);
        }
        return false;
    }
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeLxdeBackend(BackendSeams& seams)
{
    return std::make_unique<LxdeBackend>(seams);
}

} // namespace quorvel::linux_platform
