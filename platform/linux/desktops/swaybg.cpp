// SPDX-License-Identifier: GPL-3.0-or-later
// Any other Wayland compositor with the layer-shell: a swaybg child of ours
// draws the background.
#include "platform/linux/desktops/swaybg.h"

#include <QFile>

namespace quorvel::linux_platform {
namespace {

QString PidFile(const BackendSeams& seams)
{
    return seams.cacheFolder + QStringLiteral("/swaybg.pid");
}

class SwaybgBackend : public IDesktopBackend
{
public:
    explicit SwaybgBackend(BackendSeams& seams) : m_seams(seams) {}

    Takes takes() const override { return Takes::MonitorCopies; }
    // The child ends with the session.
    bool keepsWallpaper() const override { return false; }
    Outcome set(const QString& fresh, bool) override
    {
        return StartSwaybg(m_seams, {MonitorCopy{{}, fresh}});
    }
    std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies) override
    {
        return QList<Outcome>(copies.size(), StartSwaybg(m_seams, copies));
    }
    bool clear() override
    {
        StopSwaybg(m_seams);
        return true;
    }

private:
    BackendSeams& m_seams;
};

} // namespace

Outcome StartSwaybg(BackendSeams& seams, const QList<MonitorCopy>& copies)
{
    QStringList args;
    for (const MonitorCopy& copy : copies)
        args << QStringLiteral("-o")
             << (copy.monitor.name.isEmpty() ? QStringLiteral("*") : copy.monitor.name)
             << QStringLiteral("-i") << copy.fresh << QStringLiteral("-m")
             << QStringLiteral("fill");
    const auto pid = seams.commands.spawn(QStringLiteral("swaybg"), args);
    if (!pid)
        return {};
    // A started swaybg may still fail (no layer-shell, an unreadable
    // picture): the one that draws now stays until the new one has lasted.
    constexpr int kStepMs = 50;
    for (int waited = 0; waited < kSwaybgGraceMs; waited += kStepMs) {
        seams.commands.pause(kStepMs);
        if (!seams.commands.runs(*pid, QStringLiteral("swaybg")))
            return {};
    }
    StopSwaybg(seams);
    QFile file(PidFile(seams));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(*pid));
    return {true, true};
}

void StopSwaybg(BackendSeams& seams)
{
    QFile file(PidFile(seams));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    file.close();
    file.remove();
    if (seams.commands.runs(pid, QStringLiteral("swaybg")))
        seams.commands.terminate(pid);
}

std::unique_ptr<IDesktopBackend> MakeSwaybgBackend(BackendSeams& seams)
{
    return std::make_unique<SwaybgBackend>(seams);
}

} // namespace quorvel::linux_platform
