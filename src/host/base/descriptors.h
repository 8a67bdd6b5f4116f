#pragma once
// What every subsystem does with a descriptor it writes to or shares: a write that
// goes on until every byte is taken, and the file's O_NONBLOCK set or cleared.

#include <cstddef>
#include <string_view>

namespace quendravil::host {

// Writes all of `bytes`, over EINTR and over EAGAIN (waiting for the fd to take
// more). False on any other failure. Async-signal-safe.
bool WriteFully(int fd, const char* bytes, std::size_t count);
inline bool WriteFully(int fd, std::string_view text) { return WriteFully(fd, text.data(), text.size()); }

// Sets or clears O_NONBLOCK on the open file `fd` refers to, keeping its other
// status flags (every descriptor that shares the open file sees it).
void SetNonBlocking(int fd, bool non_blocking);

}  // namespace quendravil::host
