#pragma once
// The last screen: the completion line and the three-tone signal until a key,
// then the farewell. It ends the program.

#include "console/console.h"

namespace quendravil::batch {

[[noreturn]] void ShowCompletionScreen(console::Console& console);

}  // namespace quendravil::batch
