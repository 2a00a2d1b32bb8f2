// SPDX-License-Identifier: GPL-3.0-or-later
// Hyprland: hyprpaper through hyprctl where it runs, else a swaybg child.
#include "platform/linux/desktops/swaybg.h"

namespace quorvel::linux_platform {
namespace {

const QString kHyprctl = QStringLiteral("hyprctl");

class HyprlandBackend : public IDesktopBackend
{
public:
    explicit HyprlandBackend(BackendSeams& seams) : m_seams(seams) {}

    Takes takes() const override { return Takes::MonitorCopies; }
    bool keepsWallpaper() const override { return false; }
    // The copy carries a default monitor, whose empty name makes setHyprpaper send ",<path>";
    // hyprpaper takes that as every monitor.
    Outcome set(const QString& fresh, bool) override
    {
        const QList<MonitorCopy> whole{MonitorCopy{{}, fresh}};
        const Outcome hyprpaper = setHyprpaper(whole);
        return hyprpaper.named ? hyprpaper : StartSwaybg(m_seams, whole);
    }
    std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies) override
    {
        // `named` alone decides on the fallback: once hyprpaper has taken one picture, swaybg is
        // not started beside it, even if another monitor's write was refused. All copies share the
        // one outcome, so a single refusal leaves each of them unconfirmed.
        Outcome outcome = setHyprpaper(copies);
        if (!outcome.named)
            outcome = StartSwaybg(m_seams, copies);
        return QList<Outcome>(copies.size(), outcome);
    }
    bool clear() override
    {
        // Either program may have drawn the last picture, so both are told to drop it; the answers
        // do not change the result.
        if (m_seams.commands.exists(kHyprctl))
            m_seams.commands.run(kHyprctl, {QStringLiteral("hyprpaper"), QStringLiteral("unload"),
                                            QStringLiteral("all")});
        StopSwaybg(m_seams);
        return true;
    }

private:
    Outcome setHyprpaper(const QList<MonitorCopy>& copies)
    {
        if (!m_seams.commands.exists(kHyprctl))
            return {};
        // hyprctl answers "ok" only when hyprpaper runs.
        const auto ask = [&](const QStringList& args) {
            QByteArray out;
            return m_seams.commands.run(kHyprctl, args, &out) == 0 && out.trimmed() == "ok";
        };
        // hyprpaper shows only what it has preloaded. All copies are loaded before the first is
        // shown, so a refusal here returns with no monitor changed and the caller turns to swaybg.
        for (const MonitorCopy& copy : copies) {
            if (!ask({QStringLiteral("hyprpaper"), QStringLiteral("preload"), copy.fresh}))
                return {};
        }
        QList<bool> writes;
        for (const MonitorCopy& copy : copies)
            writes << ask({QStringLiteral("hyprpaper"), QStringLiteral("wallpaper"),
                           copy.monitor.name + QLatin1Char(',') + copy.fresh});
        const Outcome outcome = Fold(writes);
        // Frees the pictures replaced just now. It has to follow the wallpaper calls, because
        // until then the new copies are themselves unused.
        if (outcome.named)
            m_seams.commands.run(kHyprctl, {QStringLiteral("hyprpaper"), QStringLiteral("unload"),
                                            QStringLiteral("unused")});
        return outcome;
    }

    BackendSeams& m_seams;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeHyprlandBackend(BackendSeams& seams)
{
    return std::make_unique<HyprlandBackend>(seams);
}

} // namespace quorvel::linux_platform
