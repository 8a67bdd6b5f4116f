#pragma once
// The host's keys as PC keystrokes. libtermkey names a key by its kind (a Unicode
// character, a key symbol or a numbered function key) and its Shift, Alt and Ctrl
// modifiers; this table gives the character code or scan code that the PC keyboard
// reports for the same key. A host key that the PC has no keystroke for gives none
// and is dropped. The README shows the same table for the user.

#include <termkey.h>

#include <cstdint>
#include <optional>

#include "console/keystroke.h"

namespace quendravil::host {

// The PC keystroke for a key that libtermkey decoded, or nullopt when there is none
// or the key's fields are out of their ranges (a kind, symbol or modifier that does
// not exist, a code point past Unicode's).
std::optional<console::Keystroke> PcKeystroke(const TermKeyKey& key);

}  // namespace quendravil::host
