#pragma once
// The first screen: the title line and the notice block, held for a moment.

#include "console/console.h"

namespace quendravil::batch {

void ShowTitleScreen(console::Console& console);

}  // namespace quendravil::batch
