// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

class QScreen;

namespace quorvel {

// The Qt screen of the main monitor (MainMonitorIndex) among `screens`'
// monitors, with the pointer where it is now. Falls back to Qt's primary
// screen when there is no monitor list or no Qt screen matches it. Needs a
// QGuiApplication.
QScreen* MainScreen(const IScreenInfo* screens);

} // namespace quorvel
