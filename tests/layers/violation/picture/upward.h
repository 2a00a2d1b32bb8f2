// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file that reaches up into the changer: the layer check must refuse it.
#include "changer/core/changer.h"
