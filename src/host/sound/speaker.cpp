// The speaker's two sides: Tick renders on the thread that runs the tick and fills the
// ring; the writer thread empties it into the device. A full device buffer makes the
// writer wait for room (the samples stay in the ring); while it waits, a backlog
// of samples overdue by more than one buffer's worth is dropped, oldest first, so a
// slow start or a device clock slower than ours never makes the sound lag further
// behind the ticks. Each sample's time is known from its run's first tick, so the
// writer hands the device only what is due soon, however far ahead the ticks came.

#include "host/sound/speaker.h"

#include <algorithm>

namespace quendravil::host {
namespace {

// The device's buffer: more than the writer hands it ahead (kWriteAhead). A sound card
// starts playing once its buffer is full (the start threshold snd_pcm_set_params
// sets) and then plays about that far behind the ticks, so it still holds sound at
// each tick that ends a PlayTone wait, when the samples after it are only being made.
// The writer then waits for room, once an ALSA period (a quarter of the buffer).
constexpr int kLatencyUs = 100'000;
constexpr auto kLatency = std::chrono::microseconds(kLatencyUs);
// Only a writer thread kept from running for a second fills the ring.
constexpr std::size_t kRingSamples = SquareWave::kSampleRateHz;
// What the writer hands over in one call, and how much it is woken for.
constexpr std::size_t kChunkSamples = 4096;
constexpr std::size_t kWakeSamples = 1024;  // 21 ms, well inside the device's buffer
// The device is given the samples due within the next 85 ms and no more, in one batch
// once the first of them is due: a sound card holds a buffer's worth more than that
// (it starts playing once its buffer is full), and a cut leaves little unheard in a
// device that takes samples faster than it plays them (a file): the ticks up to
// 85 ms after it. Most tones of the completion signal take two of the writer's wakes.
constexpr auto kWriteAhead = std::chrono::milliseconds(85);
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
  std::unique_lock lock(mutex_, std::defer_lock);
  if (unavailable_.load(std::memory_order_relaxed)) {
    // Without a device the writer only discards: the samples are counted as gone
    // here, unmade, and the writer sleeps on (once what it held before the device
    // went is gone).
    lock.lock();
    if (ring_count_ == 0) {
      const std::uint64_t count = wave_.SkipTick();
      samples_in_ += count;
      samples_out_ += count;
      return;
    }
    lock.unlock();
  }
  rendered_.clear();
  wave_.RenderTick(divisor, rendered_);
  bool chunk_ready = false;
  {
    lock.lock();
    // A run's first tick comes at its time (the later ones may come ahead of theirs):
    // its first sample is due now, and each one after it 1/48000 s later.
    if (!anchored_) {
      anchored_ = true;
      anchor_time_ = Clock::now();
      anchor_sample_ = samples_in_;
    }
    const std::size_t held = ring_count_;
    PutInRing(rendered_);
    // The writer is woken for 1024 samples at a time, not for each tick's 82: the
    // clock runs a tone's ticks in bursts, and what is left at the run's end goes
    // with Off.
    chunk_ready = writer_starved_ && held < kWakeSamples && ring_count_ >= kWakeSamples;
    lock.unlock();
  }
  if (chunk_ready) wake_.notify_one();
}

void Speaker::Off() {
  {
    std::lock_guard lock(mutex_);
    flush_ = true;
    anchored_ = false;
  }
  wake_.notify_one();
}

void Speaker::Cut() {
  {
    std::lock_guard lock(mutex_);
    DropAll();
    cut_ = true;
    anchored_ = false;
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
  if (device_ == Device::NotTried) {
    try_device_ = true;
    wake_.notify_one();
    settled_.wait_for(lock, kVerdictWait, [this] { return device_ != Device::NotTried; });
  }
  return device_ != Device::Unavailable;
}

Speaker::Device Speaker::DeviceState() const {
  std::lock_guard lock(mutex_);
  return device_;
}

std::int64_t Speaker::SampleDueAt(Clock::time_point time) const {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time - anchor_time_).count();
  const std::int64_t whole_seconds = since / 1'000'000'000;
  const std::int64_t rest_ns = since % 1'000'000'000;
  return static_cast<std::int64_t>(anchor_sample_) + whole_seconds * SquareWave::kSampleRateHz +
         rest_ns * SquareWave::kSampleRateHz / 1'000'000'000;
}

Speaker::Clock::time_point Speaker::DueTime(std::uint64_t sample) const {
  const auto offset = static_cast<std::int64_t>(sample) - static_cast<std::int64_t>(anchor_sample_);
  return anchor_time_ + std::chrono::nanoseconds(offset * 1'000'000'000 / SquareWave::kSampleRateHz);
}

std::size_t Speaker::WritableNow(Clock::time_point now) const {
  // The end does not wait, without a device nothing is heard, and the first samples
  // are what opens the device.
  if (quit_ || device_ != Device::Open) return ring_count_;
  const std::int64_t reach = SampleDueAt(now + kWriteAhead) - static_cast<std::int64_t>(FirstInRing());
  return static_cast<std::size_t>(std::clamp<std::int64_t>(reach, 0, static_cast<std::int64_t>(ring_count_)));
}

void Speaker::DropOverdue(Clock::time_point now) {
  const std::int64_t late = SampleDueAt(now - kLatency) - static_cast<std::int64_t>(FirstInRing());
  if (late > 0) DropBacklogBeyond(ring_count_ - std::min(ring_count_, static_cast<std::size_t>(late)));
}

// The ring is copied in at most two pieces, its end and its start: a tick's samples and
// a chunk are each one copy of contiguous memory, not a division per sample.
void Speaker::PutInRing(const std::vector<std::int16_t>& samples) {
  const std::size_t size = ring_.size();
  // A writer kept from running long enough to fill the ring loses the oldest samples.
  const std::size_t count = std::min(samples.size(), size);
  const std::size_t skipped = samples.size() - count;
  if (ring_count_ + count > size) DropBacklogBeyond(size - count);
  samples_out_ += skipped;
  std::size_t at = (ring_first_ + ring_count_) % size;
  auto from = samples.begin() + static_cast<std::ptrdiff_t>(skipped);
  const std::size_t to_end = std::min(count, size - at);
  std::copy_n(from, to_end, ring_.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(from + static_cast<std::ptrdiff_t>(to_end), count - to_end, ring_.begin());
  ring_count_ += count;
  samples_in_ += samples.size();
}

void Speaker::TakeChunk(std::vector<std::int16_t>& chunk, Clock::time_point now) {
  const std::size_t count = std::min(WritableNow(now), kChunkSamples);
  const std::size_t to_end = std::min(count, ring_.size() - ring_first_);
  const auto first = ring_.begin() + static_cast<std::ptrdiff_t>(ring_first_);
  chunk.insert(chunk.end(), first, first + static_cast<std::ptrdiff_t>(to_end));
  chunk.insert(chunk.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(count - to_end));
  ring_first_ = (ring_first_ + count) % ring_.size();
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

void Speaker::SetDevice(Device device) {
  device_ = device;
  unavailable_.store(device == Device::Unavailable, std::memory_order_relaxed);
}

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
      TakeChunk(chunk, Clock::now());
    }
    if (chunk.empty() && ring_count_ > 0) {
      // Samples not due yet (the device is open: WritableNow): asleep until the first
      // of them is, when it and the kWriteAhead after it go as one batch.
      wake_.wait_until(lock, DueTime(FirstInRing()), [this] { return quit_ || cut_; });
      continue;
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
      if (try_device_ && device_ == Device::NotTried) {
        lock.unlock();
        const bool opened = pcm_.Open(device_name_, SquareWave::kSampleRateHz, kLatencyUs);
        lock.lock();
        SetDevice(opened ? Device::Open : Device::Unavailable);
        settled_.notify_all();
        continue;
      }
      writer_starved_ = true;
      wake_.wait(lock, [this] {
        return quit_ || cut_ || flush_ || ring_count_ > 0 || (try_device_ && device_ == Device::NotTried);
      });
      writer_starved_ = false;
      continue;
    }

    const bool quitting = quit_;
    const bool first_samples = device_ == Device::NotTried;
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
      SetDevice(opened ? Device::Open : Device::Unavailable);
      settled_.notify_all();
    }
    if (device_ == Device::Open && !open) SetDevice(Device::Unavailable);
    done += taken;
    samples_out_ += taken;
    if (device_full && !quitting) DropOverdue(Clock::now());
  }
  lock.unlock();
  pcm_.Close();
}

}  // namespace quendravil::host
