// SPDX-License-Identifier: GPL-3.0-or-later
// quortool qwp2bmp SRC DST: expands a legacy QWP file.
#include "tools/commands.h"

#include "codec/archive.h"

namespace quortool {

int CmdQwp2Bmp(const QStringList& args)
{
    if (args.size() != 2)
        return Fail(QStringLiteral("usage: quortool qwp2bmp SRC DST"));
    try {
        quorvel::DecompressFile(args.at(0), args.at(1));
    } catch (const quorvel::EArchive& e) {
        return Fail(e.message());
    }
    return 0;
}

} // namespace quortool
