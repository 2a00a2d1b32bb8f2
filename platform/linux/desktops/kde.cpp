// SPDX-License-Identifier: GPL-3.0-or-later
// KDE Plasma: a script run by plasmashell sets each desktop's picture and
// reads it back.
#include "platform/linux/desktops/backend.h"

namespace quorvel::linux_platform {
namespace {

const QString kPlasmaShell = QStringLiteral("org.kde.plasmashell");

class KdeBackend : public IDesktopBackend
{
public:
    explicit KdeBackend(BackendSeams& seams) : m_seams(seams) {}

    Takes takes() const override { return Takes::MonitorCopies; }
    bool keepsWallpaper() const override { return true; }

    Outcome set(const QString& fresh, bool) override
    {
        // With a single picture the script never compares geometries, so the default monitor does
        // no harm and the "unmatched" answer cannot come up.
        return setPictures({MonitorCopy{{}, fresh}}).value_or(Outcome{});
    }

    std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies) override
    {
        const auto outcome = setPictures(copies);
        // No outcome means that the screens did not match and nothing was written, which asks the
        // caller for the whole desktop's bitmap. A failed call is different: it comes back as an
        // outcome with both flags false.
        if (!outcome)
            return std::nullopt;
        return QList<Outcome>(copies.size(), *outcome);
    }

    // True means only that plasmashell answered the call; the plugin is not read back.
    bool clear() override
    {
        // The plain-colour plugin: a desktop without a picture.
        return evaluate(QStringLiteral("var all = desktops();\n"
                                       "for (var i = 0; i < all.length; i++) {\n"
                                       "all[i].wallpaperPlugin = \"org.kde.color\";\n"
                                       "}\n"))
            .has_value();
    }

private:
    std::optional<QVariantList> evaluate(const QString& script)
    {
        return m_seams.bus.call(kPlasmaShell, QStringLiteral("/PlasmaShell"),
                                QStringLiteral("org.kde.PlasmaShell"),
                                QStringLiteral("evaluateScript"), {script});
    }

    // Nothing when a Plasma screen is none of the monitors (Plasma counts
    // fewer screens than the server has monitors): nothing is written then.
    std::optional<Outcome> setPictures(const QList<MonitorCopy>& copies)
    {
        // Each desktop takes the picture of the monitor with its screen's
        // geometry; one picture goes to every desktop. Then each reads its
        // picture back.
        QStringList pictures;
        for (const MonitorCopy& copy : copies) {
            // The URI goes in with the last arg() call. arg() replaces markers wherever they
            // stand, so an escape such as %2D, put in earlier, could be taken for marker %2.
            const QRect g = copy.monitor.geometry;
            pictures << QStringLiteral("{x: %1, y: %2, w: %3, h: %4, uri: %5}")
                            .arg(g.x())
                            .arg(g.y())
                            .arg(g.width())
                            .arg(g.height())
                            .arg(JsString(FileUri(copy.fresh)));
        }
        // The script first picks a URI for every desktop and writes only if none is null, so a
        // mismatch leaves all of them untouched. With monitors at 0,0 1920x1080 and 1920,0
        // 2560x1440, a desktop whose screen is 1920,0 2560x1440 takes the second picture; one
        // reported as 2048x1152 matches neither and stops the whole write. In the write loop the
        // config group must be set before writeConfig and readConfig, which work on the current
        // group.
        const QString script =
            QStringLiteral("var pictures = [") + pictures.join(QStringLiteral(", ")) +
            QStringLiteral(
                "];\n"
                "function pick(d) {\n"
                "if (pictures.length == 1) return pictures[0].uri;\n"
                "var g = screenGeometry(d.screen);\n"
                "for (var j = 0; g && j < pictures.length; j++) {\n"
                "var p = pictures[j];\n"
                "if (g.x == p.x && g.y == p.y && g.width == p.w && g.height == p.h)\n"
                "return p.uri;\n"
                "}\n"
                "return null;\n"
                "}\n"
                "var all = desktops();\n"
                "var uris = [];\n"
                "for (var i = 0; i < all.length; i++) uris.push(pick(all[i]));\n"
                "if (uris.indexOf(null) >= 0) {\n"
                "print(\"quorvel:unmatched\");\n"
                "} else {\n"
                "var failed = 0;\n"
                "for (var i = 0; i < all.length; i++) {\n"
                "var d = all[i];\n"
                "var uri = uris[i];\n"
                "d.wallpaperPlugin = \"org.kde.image\";\n"
                "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                "d.writeConfig(\"Image\", uri);\n"
                "if (String(d.readConfig(\"Image\")) != uri) failed++;\n"
                "}\n"
                "print(failed == 0 ? \"quorvel:ok\" : \"quorvel:failed\");\n"
                "}\n");
        const auto reply = evaluate(script);
        if (!reply)
            return Outcome{};
        // The script reports through print(), whose text comes back as the first value of the
        // reply. It is searched rather than compared, so a line end or other output around the
        // word does not matter.
        const QString output = reply->isEmpty() ? QString() : reply->first().toString();
        if (output.contains(QLatin1String("quorvel:unmatched")))
            return std::nullopt;
        // Any other answer still counts as named, because some desktops may already have the new
        // picture: with two desktops and one failed read-back the script prints "quorvel:failed",
        // giving named but not confirmed.
        return Outcome{true, output.contains(QLatin1String("quorvel:ok"))};
    }

    BackendSeams& m_seams;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeKdeBackend(BackendSeams& seams)
{
    return std::make_unique<KdeBackend>(seams);
}

} // namespace quorvel::linux_platform
