#pragma once
// The lines the printer benchmarks send: line i holds 56 to 64 printable bytes.

#include <string>

inline void MakeLine(long i, std::string& line) {
  line.assign("line ");
  line += std::to_string(i);
  line += ": The quick brown fox jumps over the lazy dog ";
  line.append(static_cast<std::size_t>(i % 9), '.');
}
