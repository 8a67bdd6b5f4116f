#pragma once
// Small helpers for tests of the machine's devices.

#include <cstdint>
#include <span>
#include <string>

#include "console/run_time_error.h"

namespace quendravil::testing {

inline std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The error number that `action` throws as a DeviceError, or 0.
template <class Action>
int NumberThrownBy(Action&& action) {
  try {
    action();
  } catch (const console::DeviceError& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace quendravil::testing
