#pragma once
// The PC speaker on the sound card. The tick reports each tick's divisor; the
// speaker renders that tick's samples at once (host/square_wave.h) and puts them in
// a small ring, and a writer thread of its own hands them to ALSA's "default"
// device. So a tick never waits for a device, and opening one (on the writer thread,
// with the first samples) never delays the program. The tick clock runs the ticks
// within a tone up to 440 ms ahead of their time, so the writer is given them in
// bursts.
//
// The device's buffer holds about 100 ms, more than the 85 ms of samples the writer
// hands it ahead of their time; the ring holds what is rendered beyond that while the
// device takes nothing: what is heard follows the ticks by the device's latency. A
// device that takes samples faster than it plays them (ALSA's file and null devices)
// is given them on the same schedule. Without a device, samples are discarded (once
// the device is found missing, as they are rendered, without waking the writer): the
// tick clock keeps the time either way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/tones.h"
#include "host/sound/alsa_pcm.h"
#include "host/sound/square_wave.h"

namespace quendravil::host {

class Speaker final : public console::Speaker {
 public:
  explicit Speaker(std::string device_name = "default");
  ~Speaker() override;
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  void Tick(std::uint16_t divisor) override;
  void Off() override;
  void Cut() override;
  // False once the device is found missing or gone. A device not tried yet is tried
  // now, on the writer thread; the answer is waited for up to a second (past that,
  // with no answer, the speaker counts as heard).
  bool Heard() override;

  // Waits until every sample rendered so far has gone to the device (or been
  // discarded). For tests and benchmarks; false when the time ran out.
  bool WaitUntilWritten(std::chrono::milliseconds timeout);

  enum class Device { NotTried, Open, Unavailable };
  Device DeviceState() const;

 private:
  using Clock = std::chrono::steady_clock;

  void WriterLoop();
  // The index (counted as samples_in_) of the sample due at `time`.
  std::int64_t SampleDueAt(Clock::time_point time) const;
  Clock::time_point DueTime(std::uint64_t sample) const;
  std::uint64_t FirstInRing() const { return samples_in_ - ring_count_; }
  std::size_t WritableNow(Clock::time_point now) const;
  void DropOverdue(Clock::time_point now);
  void PutInRing(const std::vector<std::int16_t>& samples);
  void TakeChunk(std::vector<std::int16_t>& chunk, Clock::time_point now);
  void DropBacklogBeyond(std::size_t samples);
  void DropAll();
  void SetDevice(Device device);

  const std::string device_name_;
  SquareWave wave_;                     // Tick's alone (the player calls it one at a time)
  std::vector<std::int16_t> rendered_;  // Tick's scratch

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer: samples, a cut, the end
  std::condition_variable settled_;  // WaitUntilWritten, Heard
  std::vector<std::int16_t> ring_;
  std::size_t ring_first_ = 0;
  std::size_t ring_count_ = 0;
  std::uint64_t samples_in_ = 0;   // rendered since the start
  std::uint64_t samples_out_ = 0;  // written or discarded since the start
  bool flush_ = false;
  bool cut_ = false;
  bool quit_ = false;
  bool try_device_ = false;      // Heard wants the device tried without samples
  bool writer_starved_ = false;  // the writer waits for samples, not for their time
  // When the sample numbered anchor_sample_ is due: set by the first tick of a run.
  bool anchored_ = false;
  Clock::time_point anchor_time_;
  std::uint64_t anchor_sample_ = 0;
  Device device_ = Device::NotTried;
  std::atomic<bool> unavailable_{false};  // device_ is kUnavailable, for Tick's first look

  AlsaPcm pcm_;  // the writer thread's alone
  std::thread writer_;
};

}  // namespace quendravil::host
