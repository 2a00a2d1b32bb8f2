// Placeholder until this command lands.
#include "tools/commands.h"

namespace quortool {
int CmdQwp2Bmp(const QStringList&) { return Fail(QStringLiteral("not built yet")); }
} // namespace quortool
