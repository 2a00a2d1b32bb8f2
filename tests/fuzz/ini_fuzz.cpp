// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of SYSTEM.INI: any bytes are read without a crash, and a write
// after the read changes only its own key: every other probed key reads the
// same afterwards, and the written one reads back exactly.
#include "fuzzsupport.h"

#include "common/errors.h"
#include "common/registry.h"

#include <QStringList>

using namespace quorvel;

namespace {

const char* const kProbes[][2] = {{"boot", "shell"},
                                  {"boot", "SCRNSAVE.EXE "},
                                  {"Boot", "drivers"},
                                  {"386Enh", "woafont"},
                                  {"", "x"},
                                  {"boot.description", "display.drv"},
                                  {"boot", "system.drv"}};

QStringList Probe(TIniFile& ini)
{
    QStringList seen;
    for (const auto& probe : kProbes)
        seen << ini.ReadString(QLatin1String(probe[0]), QLatin1String(probe[1]),
                               QStringLiteral("<none>"));
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzsupport::Put(QStringLiteral("SYSTEM.INI"), data, size);
    TIniFile ini(path);
    QStringList before = Probe(ini);
    const QString written = QStringLiteral("/usr/lib/quorvel/QUORVSRV.SCR");
    try {
        ini.WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), written);
    } catch (const EFileError&) {
        return 0;
    }
    // The probe of the key written itself is expected to change.
    before[1] = written;
    if (Probe(ini) != before)
        fuzzsupport::Fail("a write changed another key");
    if (ini.ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), {}) != written)
        fuzzsupport::Fail("the written key reads back differently");
    return 0;
}
