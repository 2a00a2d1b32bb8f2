// SPDX-License-Identifier: GPL-3.0-or-later
// XFCE: xfdesktop draws the backdrop named by xfconf's xfce4-desktop
// channel, one property per monitor and workspace.
#include "platform/linux/desktops/backend.h"

#include <QDBusVariant>
#include <QRegularExpression>
#include <QVariantMap>

namespace quorvel::linux_platform {
namespace {

const QString kXfconf = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kChannel = QStringLiteral("xfce4-desktop");

QString LastImage(const QString& monitor)
{
    return QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image").arg(monitor);
}

class XfceBackend : public IDesktopBackend
{
public:
    explicit XfceBackend(BackendSeams& seams) : m_seams(seams) {}

    Takes takes() const override { return Takes::MonitorCopies; }
    bool keepsWallpaper() const override { return true; }

    Outcome set(const QString& fresh, bool) override
    {
        QStringList properties = lastImages();
        if (properties.isEmpty()) {
            // A fresh session has no backdrop yet: one per connected output.
            QStringList outputs = m_seams.outputs ? m_seams.outputs() : QStringList();
            if (outputs.isEmpty())
                outputs << QStringLiteral("0");
            for (const QString& output : outputs)
                properties << LastImage(output);
        }
        return writeAll(properties, fresh);
    }

    std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies) override
    {
        // Every workspace of each monitor takes that monitor's own picture.
        const QStringList existing = lastImages();
        QList<QStringList> perMonitor;
        bool known = false;
        for (const MonitorCopy& copy : copies) {
            const QRegularExpression own(
                QStringLiteral("^/backdrop/screen\\d+/monitor%1/workspace\\d+/last-image$")
                    .arg(QRegularExpression::escape(copy.monitor.name)));
            perMonitor << existing.filter(own);
            known = known || !perMonitor.last().isEmpty();
        }
        // xfdesktop writes the properties of the monitors it draws as it
        // starts. Where it has some but none of these names (monitors laid
        // over one output), it would never read a property written for
        // them: the whole desktop's picture goes where it reads.
        if (!existing.isEmpty() && !known)
            return std::nullopt;
        QList<Outcome> outcomes;
        for (qsizetype i = 0; i < copies.size(); ++i) {
            QStringList properties = perMonitor[i];
            if (properties.isEmpty())
                properties << LastImage(copies[i].monitor.name);
            outcomes << writeAll(properties, copies[i].fresh);
        }
        return outcomes;
    }

    bool clear() override { return set(QString(), false).confirmed; }

private:
    QStringList lastImages()
    {
        const auto all =
            m_seams.bus.call(kXfconf, kXfconfPath, kXfconf, QStringLiteral("GetAllProperties"),
                             {kChannel, QStringLiteral("/backdrop")});
        QStringList properties;
        if (all && !all->isEmpty()) {
            const QVariantMap map = all->first().toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.key().endsWith(QLatin1String("/last-image")))
                    properties << it.key();
            }
        }
        return properties;
    }

    Outcome writeAll(const QStringList& properties, const QString& value)
    {
        QList<bool> writes;
        for (const QString& property : properties)
            writes << write(property, value);
        return Fold(writes);
    }

    bool write(const QString& property, const QString& value)
    {
        if (!m_seams.bus.call(
                kXfconf, kXfconfPath, kXfconf, QStringLiteral("SetProperty"),
                {kChannel, property, QVariant::fromValue(QDBusVariant(QVariant(value)))}))
            return false;
        const auto back = m_seams.bus.call(kXfconf, kXfconfPath, kXfconf,
                                           QStringLiteral("GetProperty"), {kChannel, property});
        return back && !back->isEmpty() && back->first().toString() == value;
    }

    BackendSeams& m_seams;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeXfceBackend(BackendSeams& seams)
{
    return std::make_unique<XfceBackend>(seams);
}

} // namespace quorvel::linux_platform
