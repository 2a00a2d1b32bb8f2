// SPDX-License-Identifier: GPL-3.0-or-later
// The desktops that keep their background in GSettings: GNOME (with Unity
// and Budgie), Cinnamon and MATE.
#include "platform/linux/desktops/backend.h"

namespace quorvel::linux_platform {
namespace {

class GSettingsBackend : public IDesktopBackend
{
public:
    // `key` takes a file URI when `uri`, else a plain path; `darkKey` is
    // written too where the schema has it.
    GSettingsBackend(BackendSeams& seams, QString schema, QString key, bool uri,
                     QString darkKey = {})
        : m_seams(seams), m_schema(std::move(schema)), m_key(std::move(key)), m_uri(uri),
          m_darkKey(std::move(darkKey))
    {
    }

    Takes takes() const override { return Takes::Copy; }
    bool keepsWallpaper() const override { return true; }

    Outcome set(const QString& fresh, bool spanned) override
    {
        const QString value = m_uri ? FileUri(fresh) : fresh;
        // One picture over all monitors: the bitmap covers the whole desktop.
        const bool spanOk =
            !spanned || setChecked(QStringLiteral("picture-options"), QStringLiteral("spanned"));
        QList<bool> writes;
        for (const QString& key : keys())
            writes << setChecked(key, value);
        Outcome outcome = Fold(writes);
        outcome.confirmed = outcome.confirmed && spanOk;
        return outcome;
    }

    bool clear() override
    {
        bool ok = true;
        for (const QString& key : keys())
            ok = setChecked(key, QString()) && ok;
        return ok;
    }

private:
    QStringList keys() const
    {
        QStringList keys{m_key};
        // GNOME 42 and later show picture-uri-dark in the dark style.
        if (!m_darkKey.isEmpty() && m_seams.gsettings.hasKey(m_schema, m_darkKey))
            keys << m_darkKey;
        return keys;
    }

    bool setChecked(const QString& key, const QString& value)
    {
        // A write that GIO accepted may still be lost (no dconf to take it):
        // the key must read back.
        return m_seams.gsettings.setString(m_schema, key, value) &&
               m_seams.gsettings.getString(m_schema, key) == value;
    }

    BackendSeams& m_seams;
    QString m_schema;
    QString m_key;
    bool m_uri;
    QString m_darkKey;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeGnomeBackend(BackendSeams& seams)
{
    return std::make_unique<GSettingsBackend>(seams, QStringLiteral("org.gnome.desktop.background"),
                                              QStringLiteral("picture-uri"), true,
                                              QStringLiteral("picture-uri-dark"));
}

std::unique_ptr<IDesktopBackend> MakeCinnamonBackend(BackendSeams& seams)
{
    return std::make_unique<GSettingsBackend>(seams,
                                              QStringLiteral("org.cinnamon.desktop.background"),
                                              QStringLiteral("picture-uri"), true);
}

std::unique_ptr<IDesktopBackend> MakeMateBackend(BackendSeams& seams)
{
    return std::make_unique<GSettingsBackend>(seams, QStringLiteral("org.mate.background"),
                                              QStringLiteral("picture-filename"), false);
}

} // namespace quorvel::linux_platform
