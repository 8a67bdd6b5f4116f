#pragma once
// One ALSA playback stream, opened non-blocking: 48000 Hz, mono, signed 16-bit.
// It never reports a failure to the program: a stream that cannot be opened, or
// that fails for good, is closed and from then on takes and discards everything,
// since a machine without sound still runs every tone's time.

#include <cstddef>
#include <cstdint>
#include <string>

// ALSA's own name for its handle, declared as asoundlib.h does so that this header need
// not include it.
typedef struct _snd_pcm snd_pcm_t;  // NOLINT(readability-identifier-naming)

namespace quendravil::host {

class AlsaPcm {
 public:
  AlsaPcm() = default;
  ~AlsaPcm();
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  // Opens the named PCM with about `latency_us` of buffer. ALSA's own complaints
  // are silenced. False when there is no such device.
  bool Open(const std::string& name, int rate_hz, int latency_us);
  bool IsOpen() const { return pcm_ != nullptr; }

  // Hands over what the device takes now and returns how many samples that was; 0
  // when its buffer is full. Recovers from an underrun; closes the stream when it
  // fails otherwise (then everything counts as taken).
  std::size_t Write(const std::int16_t* samples, std::size_t count);

  // Waits up to `timeout_ms` for room in the buffer.
  void WaitForRoom(int timeout_ms);

  // Everything has been handed over: a stream still waiting for its buffer to fill
  // before it plays starts now, so that a short sound is heard too.
  void Flush();

  // Drops what the device holds, so the sound stops at once; the stream stays ready.
  void Drop();

  void Close();

 private:
  snd_pcm_t* pcm_ = nullptr;
};

}  // namespace quendravil::host
