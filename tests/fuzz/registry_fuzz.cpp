// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the settings store: any bytes as registry.reg are read
// without a crash, and a write after the read changes only the values it
// writes: every other probed value reads the same afterwards, and the
// written ones read back exactly.
#include "fuzzsupport.h"

#include "common/errors.h"
#include "common/registry.h"

#include <QStringList>

using namespace quorvel;

namespace {

const char* const kKeys[] = {kSettingsKey, kRunKey, kDesktopKey, "Software\\Dravenik"};
const char* const kNames[] = {"Interval",
                              "WallpaperFolder",
                              "StretchWallpaper",
                              "AccessPassword",
                              "QuorvelWM&SS",
                              "WallPaper",
                              "A",
                              "",
                              "ForceReload"};
const QString kText = QStringLiteral("C:\\\"quoted\" \u010D;=[x]");

// What every probed value reads as, key by key, in one fresh pass.
QStringList Probe()
{
    QStringList seen;
    for (const char* key : kKeys) {
        TRegistry reg;
        const bool open = reg.OpenKey(QLatin1String(key), false);
        seen << QStringLiteral("%1:%2").arg(QLatin1String(key)).arg(open);
        if (!open)
            continue;
        for (const char* name : kNames) {
            const QString n = QString::fromLatin1(name);
            try {
                seen << QStringLiteral("s:") + reg.ReadString(n);
            } catch (const ERegistry&) {
                seen << QStringLiteral("s!");
            }
            try {
                seen << QStringLiteral("i:%1").arg(reg.ReadInteger(n));
            } catch (const ERegistry&) {
                seen << QStringLiteral("i!");
            }
        }
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QUORVEL_CONFIG_DIR", fuzzsupport::Scratch().toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Put(QStringLiteral("registry.reg"), data, size);
    const QStringList before = Probe();
    try {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
            return 0; // the store could not take the key: nothing was written
        reg.WriteString(QStringLiteral("FuzzText"), kText);
        reg.WriteInteger(QStringLiteral("FuzzNumber"), -2);
    } catch (const ERegistry&) {
        return 0; // refused writes are fine; the file must stay as it was
    }
    // Creating a missing key makes keys "exist" that a probe found missing
    // before; with the key there already, nothing else may change.
    if (before.first().endsWith(QLatin1String(":1")) && Probe() != before)
        fuzzsupport::Fail("a write changed another value");
    TRegistry check;
    if (!check.OpenKey(QLatin1String(kSettingsKey), false))
        fuzzsupport::Fail("the key written to is gone");
    try {
        if (check.ReadString(QStringLiteral("FuzzText")) != kText ||
            check.ReadInteger(QStringLiteral("FuzzNumber")) != -2)
            fuzzsupport::Fail("a written value reads back differently");
    } catch (const ERegistry&) {
        fuzzsupport::Fail("a written value cannot be read back");
    }
    return 0;
}
