#pragma once
// The lines the program writes to standard error after the end, once the terminal
// has been given back: what failed, in the host's words. The screen's own report
// never changes; these lines are where a user learns which file or printer it was
// and why.
//
// When standard error is the terminal the last screen is on, the lines go below that
// screen, which stays as it was: the first starts in column 1 of the row after the
// last row that shows anything (a line feed there scrolls when that row is the
// terminal's last), and each is written in the terminal's default colours on a row
// cleared to its end. Elsewhere (a file, a pipe, another terminal) they are plain
// text, and the cursor stays where the end left it.

#include <optional>
#include <string>
#include <string_view>

namespace quendravil::host {

// Text from files, directories or the network as the program writes it for a user to
// read: a printer address's password as "***", and each control byte as \xNN, never
// sent, so that no name can move the cursor or clear the last screen.
std::string ShownSafely(std::string_view text);

// The last screen on the terminal that standard error also reaches.
struct LastScreen {
  int last_row_shown = 0;  // the last row that shows anything; 0: none does
};

class LinesAfterTheEnd {
 public:
  // `screen`: none when standard error is not the screen's terminal. `fd` is standard
  // error unless a test says otherwise; it stays the caller's.
  explicit LinesAfterTheEnd(std::optional<LastScreen> screen = std::nullopt, int fd = kStandardError)
      : screen_(screen), fd_(fd) {}

  // Writes "quendravil: <what_and_why>" and a line end; control bytes in the text are
  // written as \xNN, a printer address's password as "***". The first line on the
  // screen's terminal is placed below it first.
  void Write(std::string_view what_and_why) noexcept;

 private:
  static constexpr int kStandardError = 2;

  std::optional<LastScreen> screen_;
  int fd_;
  bool placed_ = false;
};

}  // namespace quendravil::host
