// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the shown lists (QUORVEL.QSL, QUORVEL.QSJ): any bytes read
// without a crash into names that hold no line break (a blank line is an
// entry of its own), and writing the names back and reading them again gives
// the same names.
#include "fuzzsupport.h"

#include "common/errors.h"
#include "common/files.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzsupport::Put(QStringLiteral("QUORVEL.QSL"), data, size);
    QStringList names;
    try {
        names = ReadNameList(path);
    } catch (const EQuorvel&) {
        fuzzsupport::Fail("a regular file could not be read as a shown list");
    }
    for (const QString& name : names) {
        if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
            fuzzsupport::Fail("a name holds a line break");
    }
    try {
        WriteNameList(path, names);
    } catch (const EQuorvel&) {
        fuzzsupport::Fail("the names read could not be written back");
    }
    if (ReadNameList(path) != names)
        fuzzsupport::Fail("the names written back read differently");
    return 0;
}
