// Placeholder until the codec lands; replaced wholesale.
#include "codec/archive.h"

namespace quorvel {
void DecompressFile(const QString&, const QString&)
{
    throw EArchive(QStringLiteral("Not a compressed file."));
}
void SetArchiveBusyHook(std::function<void(bool)>) {}
} // namespace quorvel
