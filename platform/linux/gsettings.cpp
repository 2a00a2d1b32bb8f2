// GIO first: its headers use the word "signals", which Qt defines as a macro.
#include <gio/gio.h>

#include "platform/linux/seams.h"

namespace quorvel::linux_platform {
namespace {

struct SchemaRef
{
    GSettingsSchema* p = nullptr;
    ~SchemaRef()
    {
        if (p)
            g_settings_schema_unref(p);
    }
};

struct ObjectRef
{
    GSettings* p = nullptr;
    ~ObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
};

// Looks the schema up first: g_settings_new() aborts the process on a
// missing schema, a lookup only answers null.
GSettingsSchema* LookupSchema(const QString& schema)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return g_settings_schema_source_lookup(source, schema.toUtf8().constData(), TRUE);
}

class GioSettings : public IGSettings
{
public:
    bool hasKey(const QString& schema, const QString& key) override
    {
        SchemaRef s{LookupSchema(schema)};
        return s.p && g_settings_schema_has_key(s.p, key.toUtf8().constData());
    }

    bool setString(const QString& schema, const QString& key, const QString& value) override
    {
        SchemaRef s{LookupSchema(schema)};
        const QByteArray k = key.toUtf8();
        if (!s.p || !g_settings_schema_has_key(s.p, k.constData()))
            return false;
        {
            GSettingsSchemaKey* sk = g_settings_schema_get_key(s.p, k.constData());
            const bool isString = g_variant_type_equal(g_settings_schema_key_get_value_type(sk),
                                                       G_VARIANT_TYPE_STRING);
            g_settings_schema_key_unref(sk);
            if (!isString)
                return false;
        }
        ObjectRef settings{g_settings_new_full(s.p, nullptr, nullptr)};
        if (!settings.p)
            return false;
        const bool ok =
            g_settings_set_string(settings.p, k.constData(), value.toUtf8().constData());
        // The changer may end right after a change: wait until it is stored.
        g_settings_sync();
        return ok;
    }
};

} // namespace

std::unique_ptr<IGSettings> MakeGSettings()
{
    return std::make_unique<GioSettings>();
}

} // namespace quorvel::linux_platform
