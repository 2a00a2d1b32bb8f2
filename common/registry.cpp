// Placeholder until the foundation lands; replaced wholesale.
#include "common/registry.h"
