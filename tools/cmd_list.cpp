// Placeholder until this command lands.
#include "tools/commands.h"

namespace quortool {
int CmdList(const QStringList&) { return Fail(QStringLiteral("not built yet")); }
} // namespace quortool
