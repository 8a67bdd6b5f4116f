#pragma once
// A RunTimeError is the program's one way of failing: an error number from 1 to 255
// and the place in the program from which the failing operation was called. It is
// thrown where the failure arises and caught only by main, which writes the report
// and runs the end sequence.
//
// Devices of the machine underneath report their failures as a DeviceError that
// carries the number and, in the host's own words, what was refused and why; the
// console operation that called the device adds its caller's place (OnDevice
// below), so that the report names the program's call. The screen's report shows
// only the number's message; the cause is for the line written after the end.

#include <exception>
#include <source_location>
#include <string>
#include <utility>

namespace quendravil::console {

using Where = std::source_location;

class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(int number, Where where = Where::current(), std::string cause = {})
      : number_(number), where_(where), cause_(std::move(cause)) {}

  int Number() const noexcept { return number_; }
  const Where& CalledFrom() const noexcept { return where_; }
  // What the host refused and why ("C:\\LIST.TXT (/home/ann/list.txt): No such file or
  // directory"); empty where the program itself raised the error.
  const std::string& Cause() const noexcept { return cause_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
  Where where_;
  std::string cause_;
};

// A device's refusal, as one of the program's error numbers, with the host's cause.
struct DeviceError {
  int number;
  std::string cause = {};
};

// Runs a device action for an operation called from `where`, turning the device's
// refusal into that caller's RunTimeError.
template <class Action>
decltype(auto) OnDevice(const Where& where, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (const DeviceError& failure) {
    throw RunTimeError(failure.number, where, failure.cause);
  }
}

// The error numbers that the console raises, by name.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

}  // namespace quendravil::console
