// A wait on a device sleeps in one poll() on the device and the wait point's wake:
// a pipe that takes nothing costs no step until its reader takes, and a wake (a
// request to end) cuts the sleep short. Real pipes and a real eventfd.

#include "host/base/device_wait.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/printer/printer_io.h"

namespace quendravil::host {
namespace {

using namespace std::chrono_literals;

struct Termination {};

// Sleeps on its eventfd with nothing due; counts the steps, and ends the wait by
// throwing once the eventfd has been written.
class WakeableWaitPoint final : public console::WaitPoint {
 public:
  WakeableWaitPoint() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~WakeableWaitPoint() override { close(wake_); }
  void BeforeWait() override {}
  void WhileWaiting() override {
    ++steps;
    std::uint64_t count = 0;
    if (read(wake_, &count, sizeof count) == sizeof count) throw Termination{};
  }
  DeviceSleep ForDevice() override { return {wake_, console::kUntilWoken}; }
  void Wake() const {
    const std::uint64_t one = 1;
    ASSERT_EQ(write(wake_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  std::atomic<int> steps{0};

 private:
  int wake_;
};

// A pipe whose write end takes nothing more.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::vector<char> block(65536, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {}
  }
  ~FullPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Drain() const {
    std::vector<char> buffer(65536);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (read(fds[0], buffer.data(), buffer.size()) > 0) {}
  }
  int fds[2] = {-1, -1};
};

const std::vector<std::uint8_t> kLine = {'l', 'i', 'n', 'e', '\r', '\n'};

// Does `what` on another thread once `delay` has passed.
template <class What>
std::future<void> After(std::chrono::milliseconds delay, What what) {
  return std::async(std::launch::async, [delay, what] {
    std::this_thread::sleep_for(delay);
    what();
  });
}

TEST(DeviceWait, PipeThatTakesNothingSleepsUntilItsReaderTakes) {
  FullPipe pipe;
  WakeableWaitPoint waits;
  auto reader = After(200ms, [&pipe] { pipe.Drain(); });
  EXPECT_EQ(WriteAll(pipe.fds[1], kLine, &waits), 0);
  reader.get();
  // In 10 ms steps the 200 ms would have been 20 of them.
  EXPECT_LE(waits.steps, 2);
}

TEST(DeviceWait, WakeEndsTheSleepOfAPipeThatNobodyReads) {
  FullPipe pipe;
  WakeableWaitPoint waits;
  auto waker = After(50ms, [&waits] { waits.Wake(); });
  EXPECT_THROW(WriteAll(pipe.fds[1], kLine, &waits), Termination);
  waker.get();
  EXPECT_EQ(waits.steps, 1);
}

// A device alone (no wait point) keeps its short steps and only sees the device.
TEST(DeviceWait, DeviceAloneSeesOnlyItsDescriptor) {
  FullPipe pipe;
  pollfd readable{pipe.fds[0], POLLIN, 0};
  EXPECT_EQ(PollDeviceStep(std::span(&readable, 1), nullptr), 1);
  EXPECT_NE(readable.revents & POLLIN, 0);
  pollfd writable{pipe.fds[1], POLLOUT, 0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollDeviceStep(std::span(&writable, 1), nullptr), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(console::kWaitStepMs));
  EXPECT_EQ(writable.revents, 0);
}

}  // namespace
}  // namespace quendravil::host
