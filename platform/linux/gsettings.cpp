// SPDX-License-Identifier: GPL-3.0-or-later
// GIO first: its headers use the word "signals", which Qt defines as a macro.
#include <gio/gio.h>
// The store behind GSettings, to tell a real one from the memory fallback.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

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

// GIO falls back to a memory store (with a warning) when no dconf module is
// installed: a write there is lost with the process and no desktop sees it.
bool StoresNothing()
{
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend)
        return true;
    const QByteArray type = G_OBJECT_TYPE_NAME(backend);
    g_object_unref(backend);
    return type == "GMemorySettingsBackend" || type == "GNullSettingsBackend";
}

bool IsStringKey(GSettingsSchema* schema, const char* key)
{
    if (!schema || !g_settings_schema_has_key(schema, key))
        return false;
    GSettingsSchemaKey* sk = g_settings_schema_get_key(schema, key);
    const bool isString =
        g_variant_type_equal(g_settings_schema_key_get_value_type(sk), G_VARIANT_TYPE_STRING);
    g_settings_schema_key_unref(sk);
    return isString;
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
        if (!IsStringKey(s.p, k.constData()) || StoresNothing())
            return false;
        // An enumerated key (picture-options) is a string key too: check the
        // value against its range instead of letting GIO complain.
        {
            GSettingsSchemaKey* sk = g_settings_schema_get_key(s.p, k.constData());
            GVariant* v = g_variant_ref_sink(g_variant_new_string(value.toUtf8().constData()));
            const bool inRange = g_settings_schema_key_range_check(sk, v);
            g_variant_unref(v);
            g_settings_schema_key_unref(sk);
            if (!inRange)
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

    std::optional<QString> getString(const QString& schema, const QString& key) override
    {
        SchemaRef s{LookupSchema(schema)};
        const QByteArray k = key.toUtf8();
        if (!IsStringKey(s.p, k.constData()))
            return std::nullopt;
        ObjectRef settings{g_settings_new_full(s.p, nullptr, nullptr)};
        if (!settings.p)
            return std::nullopt;
        gchar* text = g_settings_get_string(settings.p, k.constData());
        const QString value = QString::fromUtf8(text);
        g_free(text);
        return value;
    }
};

} // namespace

std::unique_ptr<IGSettings> MakeGSettings()
{
    return std::make_unique<GioSettings>();
}

} // namespace quorvel::linux_platform
