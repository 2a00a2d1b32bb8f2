// SPDX-License-Identifier: GPL-3.0-or-later
// LXDE: pcmanfm draws the desktop.
#include "platform/linux/desktops/pcmanfm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace quorvel::linux_platform {
namespace {

QString ConfigHome()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config;
}

class LxdeBackend : public PcmanfmBackend
{
public:
    explicit LxdeBackend(BackendSeams& seams) : PcmanfmBackend(seams, QStringLiteral("pcmanfm")) {}

    Outcome set(const QString& fresh, bool spanned) override
    {
        Outcome outcome = PcmanfmBackend::set(fresh, spanned);
        // Where pcmanfm draws one monitor over the whole X screen, "screen"
        // lays the picture over all the server's monitors. Where it draws
        // several, a new picture reaches its first monitor only, and the
        // others stay as they were: that is no success.
        if (spanned && outcome.confirmed && drawsSeveralMonitors())
            outcome.confirmed = false;
        return outcome;
    }

protected:
    QString mode(bool spanned) const override
    {
        // "screen" spreads one picture over all monitors.
        return spanned ? QStringLiteral("screen") : PcmanfmBackend::mode(false);
    }

private:
    // pcmanfm keeps one settings file per monitor it draws in its profile
    // folder, the one it just saved the first monitor's settings in.
    static bool drawsSeveralMonitors()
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
        return !newest.isEmpty() &&
               QFileInfo(newest + QStringLiteral("/desktop-items-1.conf")).isFile();
    }
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeLxdeBackend(BackendSeams& seams)
{
    return std::make_unique<LxdeBackend>(seams);
}

} // namespace quorvel::linux_platform
