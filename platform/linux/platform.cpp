// Placeholder until the Linux platform lands; replaced wholesale.
#include "platform/services.h"

namespace quorvel {
void SetIdlePriority() {}
PlatformServices MakeLinuxPlatform() { return {}; }
} // namespace quorvel
