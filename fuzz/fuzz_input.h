#pragma once
// Reading a fuzz input as a stream of small decisions: each call takes what it needs
// from the front and gives zeros once the input is used up, so every input is valid.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quendravil::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return next_ >= size_; }
  std::size_t Left() const { return Empty() ? 0 : size_ - next_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[next_++]; }

  // A number from `low` to `high`, both included.
  int Between(int low, int high) {
    const auto span = static_cast<unsigned>(high - low + 1);
    unsigned value = Byte();
    if (span > 256) value = value << 8 | Byte();
    return low + static_cast<int>(value % span);
  }

  bool Flag() { return (Byte() & 1) != 0; }

  // Up to `most` bytes, the count taken first.
  std::string Bytes(std::size_t most) {
    const std::size_t count = static_cast<std::size_t>(Between(0, static_cast<int>(most)));
    std::string bytes;
    for (std::size_t i = 0; i < count && !Empty(); ++i) bytes.push_back(static_cast<char>(Byte()));
    return bytes;
  }

  // Everything that is left.
  std::string Rest() {
    std::string rest;
    while (!Empty()) rest.push_back(static_cast<char>(Byte()));
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

}  // namespace quendravil::fuzz
