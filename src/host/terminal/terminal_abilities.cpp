// The entry is read with unibilium, the terminfo reader libtermkey already loads it
// with: a plain value, no library-wide current terminal as ncurses' setupterm keeps.
// `Ss`, `RGB` and `Tc` are extended capabilities (user-defined names that tic -x
// stores after the standard ones), so they are found by name among those.

#include "host/terminal/terminal_abilities.h"

// unibilium's header declares its functions without C linkage for C++.
extern "C" {
#include <unibilium.h>
}

#include <cstring>
#include <memory>

namespace quendravil::host {
namespace {

struct EntryDeleter {
  void operator()(unibi_term* entry) const { unibi_destroy(entry); }
};
using Entry = std::unique_ptr<unibi_term, EntryDeleter>;

bool Named(const char* name, const char* wanted) { return name != nullptr && std::strcmp(name, wanted) == 0; }

// A flag counts when it is set, a number when it is positive, a string when it is
// there at all (a cancelled capability reads as absent or as -1 / NULL).
bool HasExtended(const unibi_term* entry, const char* name) {
  for (std::size_t i = 0; i < unibi_count_ext_bool(entry); ++i) {
    if (Named(unibi_get_ext_bool_name(entry, i), name) && unibi_get_ext_bool(entry, i) > 0) return true;
  }
  for (std::size_t i = 0; i < unibi_count_ext_num(entry); ++i) {
    if (Named(unibi_get_ext_num_name(entry, i), name) && unibi_get_ext_num(entry, i) > 0) return true;
  }
  for (std::size_t i = 0; i < unibi_count_ext_str(entry); ++i) {
    if (Named(unibi_get_ext_str_name(entry, i), name) && unibi_get_ext_str(entry, i) != nullptr) return true;
  }
  return false;
}

}  // namespace

TerminalAbilities LookUpTerminalAbilities(std::string_view term) {
  if (term.empty()) return {};
  const Entry entry(unibi_from_term(std::string(term).c_str()));
  if (!entry) return {};
  return {
      .cursor_shape = HasExtended(entry.get(), "Ss"),
      .direct_colour = HasExtended(entry.get(), "RGB") || HasExtended(entry.get(), "Tc"),
  };
}

}  // namespace quendravil::host
