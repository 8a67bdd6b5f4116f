#pragma once
// LPT1 as a FIFO whose reader is the test, holding one page. The program hands on
// each line's bytes as they come and waits while the printer takes no more, its
// screen painted, so once the pipe has no room for another line the program waits
// inside the line it has just echoed, until the test reads on.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/pty_harness.h"

namespace quendravil::testing {

class HeldPrinter {
 public:
  explicit HeldPrinter(std::filesystem::path fifo);  // makes the FIFO and opens its reader
  ~HeldPrinter();
  HeldPrinter(const HeldPrinter&) = delete;
  HeldPrinter& operator=(const HeldPrinter&) = delete;

  std::string Path() const { return path_.string(); }
  std::size_t Capacity() const { return capacity_; }
  // Empties the pipe if the program was held, and waits until it is held again: the
  // room left is less than `line_bytes`, the most that one line sends. Returns the
  // number of bytes the program has handed on, so the held line is the one that
  // holds byte number HoldNext() (from 0) of the output; 0 if it is not held in time.
  std::size_t HoldNext(std::size_t line_bytes, std::chrono::milliseconds timeout = kScreenTimeout);
  // Reads until `count` bytes in all have come (or the program closed the FIFO);
  // returns every byte read from the start.
  std::string ReadUntil(std::size_t count, std::chrono::milliseconds timeout = kScreenTimeout);
  // Reads until the program closes the FIFO; returns every byte read from the start.
  std::string ReadToEnd(std::chrono::milliseconds timeout = kScreenTimeout);
  // The reader goes away: what the pipe held is lost, and the program's writes fail.
  void HangUp();

 private:
  bool ReadSome(std::size_t most, int timeout_ms, bool* ended);

  std::filesystem::path path_;
  int fd_ = -1;
  std::size_t capacity_ = 0;
  bool held_ = false;
  std::string received_;
};

}  // namespace quendravil::testing
