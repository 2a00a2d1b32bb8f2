// Placeholder until the foundation lands; replaced wholesale.
#include "common/password.h"
