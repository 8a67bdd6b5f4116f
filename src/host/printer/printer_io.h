#pragma once
// What the printers share: the write loop that waits for a slow printer, the
// broken-pipe rule, the refused-write table, and the report of a failure at the close.
//
// Broken pipes: the process ignores SIGPIPE from its start (IgnoreBrokenPipes, in
// process/process_signals.h), so a write whose reader has gone (a FIFO, a command, a socket,
// a redirected standard output) fails with EPIPE and is reported, never ending the
// process. A command that LPT1 starts gets the default action back (pipe_printer).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "console/wait_point.h"

namespace quendravil::host {

// What WriteAll returns for a write that took no byte and reported nothing.
inline constexpr int kTookNothing = -1;

// Writes every byte to a descriptor opened O_NONBLOCK, in order, waiting while the
// sink is full, as every wait does (`waits`). `on_stall`, when set, is asked each
// time the sink is found full (it throws a printer condition). Returns 0, or the
// errno of the refused write (or kTookNothing); the bytes before it are written.
int WriteAll(int fd, std::span<const std::uint8_t> bytes, console::WaitPoint* waits,
             const std::function<void()>& on_stall = {});

// The error number for a refused write: EPIPE (the reader has gone) 25, ENODEV and
// ENXIO (the printer has gone) 24, a write that took nothing and said nothing 68,
// any other refusal 57.
int NumberForRefusedWrite(int error);

// The system's reason for an error that WriteAll returned, in words for the user.
std::string ReasonForRefusedWrite(int error);

// Told, in the host's words, of a failure found only at the final close, which
// nothing on the screen can show any more: the line after the end.
using CloseReport = std::function<void(std::string)>;

// Tells `report` what `words()` says. A close has done all it can by then, so
// nothing thrown on the way (memory for the words) leaves it.
template <class Words>
void TellAtClose(const CloseReport& report, Words&& words) noexcept {
  if (!report) return;
  try {
    report(std::forward<Words>(words)());
  } catch (...) {
    // Nowhere left to say it.
  }
}

}  // namespace quendravil::host
