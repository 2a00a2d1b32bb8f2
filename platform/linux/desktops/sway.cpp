// SPDX-License-Identifier: GPL-3.0-or-later
// sway: its own background command, one output at a time.
#include "platform/linux/desktops/backend.h"
#include "platform/linux/wallpaper.h"

namespace quorvel::linux_platform {
namespace {

// Hands pictures to sway by running swaymsg, and judges each change by its exit code alone. A
// picture for the whole desktop and one for each monitor take the same path through setOutput(),
// which differs only in the output it addresses. Nothing is remembered between calls.
class SwayBackend : public IDesktopBackend
{
public:
    explicit SwayBackend(BackendSeams& seams) : m_seams(seams) {}

    Takes takes() const override { return Takes::MonitorCopies; }
    // sway reads its background from its own configuration at the next
    // login, not from us.
    bool keepsWallpaper() const override { return false; }
    Outcome set(const QString& fresh, bool) override
    {
        return setOutput(QStringLiteral("*"), fresh);
    }
    std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies) override
    {
        QList<Outcome> outcomes;
        // One outcome per copy, in the same order. An output that fails doesn't stop the ones
        // after it.
        for (const MonitorCopy& copy : copies)
            outcomes << setOutput(copy.monitor.name, copy.fresh);
        return outcomes;
    }
    bool clear() override
    {
        // The colour stands where a picture's path would, and solid_color where its mode would.
        return m_seams.commands.run(QStringLiteral("swaymsg"),
                                    {QStringLiteral("output"), QStringLiteral("*"),
                                     QStringLiteral("bg"), QStringLiteral("#000000"),
                                     QStringLiteral("solid_color")}) == 0;
    }

private:
    Outcome setOutput(const QString& output, const QString& fresh)
    {
        const bool ok =
            m_seams.commands.run(QStringLiteral("swaymsg"),
                                 {QStringLiteral("output"), output, QStringLiteral("bg"),
                                  SwayPathArgument(fresh), QStringLiteral("fill")}) == 0;
        // The exit code is the only answer, so both fields agree.
        return {ok, ok};
    }

    BackendSeams& m_seams;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeSwayBackend(BackendSeams& seams)
{
    return std::make_unique<SwayBackend>(seams);
}

} // namespace quorvel::linux_platform
