// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/errors.h"

#include <QString>
#include <functional>

// The QWP container: a 4-byte signature followed by an LZH stream.
namespace quorvel {

class EArchive : public EQuorvel
{
public:
    using EQuorvel::EQuorvel;
};

// Expands `sourcePath` into `destPath`. Throws EArchive with
// "Not a compressed file." or "Can not write to output file.".
void DecompressFile(const QString& sourcePath, const QString& destPath);

// Called with true before and false after a decompression (the settings
// program shows its busy cursor). The library itself shows nothing.
void SetArchiveBusyHook(std::function<void(bool busy)> hook);

} // namespace quorvel
