// The speaker's two sides: Tick renders on the tick thread and fills the ring; the
// writer thread empties it into the device. A full device buffer makes the writer
// wait for room (the samples stay in the ring); while it waits, a backlog beyond one
// buffer's worth is dropped, oldest first, so a slow start or a device clock slower
// than ours never makes the sound lag further behind the ticks.

#include "host/speaker.h"

#include <algorithm>

namespace quendravil::host {
namespace {

constexpr int kLatencyUs = 50'000;
constexpr std::size_t kLatencySamples = SquareWave::kSampleRateHz / 20;  // 50 ms
// Only a writer thread kept from running for a second fills the ring.
constexpr std::size_t kRingSamples = SquareWave::kSampleRateHz;
constexpr std::size_t kChunkSamples = 1024;
constexpr int kRoomWaitMs = 10;
// Opening takes a few milliseconds (measured 0.4-2.2 ms with no sound card); a second
// covers a writer thread that a busy machine keeps waiting.
constexpr std::chrono::seconds kVerdictWait{1};

}  // namespace

Speaker::Speaker(std::string device_name)
    : device_name_(std::move(device_name)), ring_(kRingSamples), writer_([this] { WriterLoop(); }) {}

Speaker::~Speaker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void Speaker::Tick(std::uint16_t divisor) {
  rendered_.clear();
  wave_.RenderTick(divisor, rendered_);
  {
    std::lock_guard lock(mutex_);
    // Without a device the writer only discards: the samples are counted as gone here,
    // and the writer sleeps on (once what it held before the device went is gone).
    if (device_ == Device::kUnavailable && ring_count_ == 0) {
      samples_in_ += rendered_.size();
      samples_out_ += rendered_.size();
      return;
    }
    for (const std::int16_t sample : rendered_) {
      if (ring_count_ == ring_.size()) {
        ring_first_ = (ring_first_ + 1) % ring_.size();
        --ring_count_;
        ++samples_out_;
      }
      ring_[(ring_first_ + ring_count_) % ring_.size()] = sample;
      ++ring_count_;
    }
    samples_in_ += rendered_.size();
  }
  wake_.notify_one();
}

void Speaker::Off() {
  {
    std::lock_guard lock(mutex_);
    flush_ = true;
  }
  wake_.notify_one();
}

void Speaker::Cut() {
  {
    std::lock_guard lock(mutex_);
    DropAll();
    cut_ = true;
  }
  wake_.notify_one();
  settled_.notify_all();
}

bool Speaker::WaitUntilWritten(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, timeout, [this] { return samples_out_ == samples_in_; });
}

bool Speaker::Heard() {
  std::unique_lock lock(mutex_);
  if (device_ == Device::kNotTried) {
    try_device_ = true;
    wake_.notify_one();
    settled_.wait_for(lock, kVerdictWait, [this] { return device_ != Device::kNotTried; });
  }
  return device_ != Device::kUnavailable;
}

Speaker::Device Speaker::DeviceState() const {
  std::lock_guard lock(mutex_);
  return device_;
}

void Speaker::TakeChunk(std::vector<std::int16_t>& chunk) {
  const std::size_t count = std::min(ring_count_, kChunkSamples);
  for (std::size_t i = 0; i < count; ++i) {
    chunk.push_back(ring_[ring_first_]);
    ring_first_ = (ring_first_ + 1) % ring_.size();
  }
  ring_count_ -= count;
}

void Speaker::DropBacklogBeyond(std::size_t samples) {
  if (ring_count_ <= samples) return;
  const std::size_t dropped = ring_count_ - samples;
  ring_first_ = (ring_first_ + dropped) % ring_.size();
  ring_count_ = samples;
  samples_out_ += dropped;
}

void Speaker::DropAll() { DropBacklogBeyond(0); }

void Speaker::WriterLoop() {
  std::vector<std::int16_t> chunk;
  std::size_t done = 0;  // samples of chunk handed over
  std::unique_lock lock(mutex_);
  for (;;) {
    if (cut_) {
      cut_ = false;
      samples_out_ += chunk.size() - done;
      chunk.clear();
      done = 0;
      lock.unlock();
      pcm_.Drop();
      lock.lock();
      settled_.notify_all();
      continue;
    }
    if (done == chunk.size()) {
      chunk.clear();
      done = 0;
      TakeChunk(chunk);
    }
    if (chunk.empty()) {
      settled_.notify_all();
      if (quit_) break;
      if (flush_) {
        flush_ = false;
        lock.unlock();
        pcm_.Flush();
        lock.lock();
        continue;
      }
      if (try_device_ && device_ == Device::kNotTried) {
        lock.unlock();
        const bool opened = pcm_.Open(device_name_, SquareWave::kSampleRateHz, kLatencyUs);
        lock.lock();
        device_ = opened ? Device::kOpen : Device::kUnavailable;
        settled_.notify_all();
        continue;
      }
      wake_.wait(lock, [this] {
        return quit_ || cut_ || flush_ || ring_count_ > 0 || (try_device_ && device_ == Device::kNotTried);
      });
      continue;
    }

    const bool quitting = quit_;
    const bool first_samples = device_ == Device::kNotTried;
    lock.unlock();
    bool opened = false;
    if (first_samples) {
      opened = pcm_.Open(device_name_, SquareWave::kSampleRateHz, kLatencyUs);
    }
    std::size_t taken = pcm_.Write(chunk.data() + done, chunk.size() - done);
    const bool device_full = done + taken < chunk.size();
    if (device_full && quitting) {
      taken = chunk.size() - done;  // the end does not wait for a device
    } else if (device_full) {
      pcm_.WaitForRoom(kRoomWaitMs);
    }
    const bool open = pcm_.IsOpen();
    lock.lock();

    if (first_samples) {
      device_ = opened ? Device::kOpen : Device::kUnavailable;
      settled_.notify_all();
    }
    if (device_ == Device::kOpen && !open) device_ = Device::kUnavailable;
    done += taken;
    samples_out_ += taken;
    if (device_full && !quitting) DropBacklogBeyond(kLatencySamples);
  }
  lock.unlock();
  pcm_.Close();
}

}  // namespace quendravil::host
