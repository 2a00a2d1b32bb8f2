// Placeholder until this command lands.
#include "tools/commands.h"

namespace quortool {
int CmdFit(const QStringList&) { return Fail(QStringLiteral("not built yet")); }
int CmdBmp2Jpg(const QStringList&) { return Fail(QStringLiteral("not built yet")); }
} // namespace quortool
