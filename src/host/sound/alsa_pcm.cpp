// The ALSA calls of the speaker and what their results mean here.
//
//   writei result          what it means here
//   n >= 0                 n samples taken
//   -EAGAIN                the buffer is full: try again once there is room
//   -EPIPE, -ESTRPIPE,     an underrun, a suspend, a signal: snd_pcm_recover makes
//   -EINTR                 the stream ready again and the write is repeated
//   anything else          the device is gone (unplugged, an unwritable file):
//                          closed, and nothing more is tried
//
// ALSA prints its own lines to stderr when a device is missing; a no-op error
// handler keeps them off the program's screen. The handler is ALSA's one global,
// set before the first open.

#include "host/sound/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace quendravil::host {
namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AlsaPcm::~AlsaPcm() { Close(); }

bool AlsaPcm::Open(const std::string& name, int rate_hz, int latency_us) {
  Close();
  snd_lib_error_set_handler(IgnoreAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return false;
  }
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, static_cast<unsigned>(rate_hz),
                         1, static_cast<unsigned>(latency_us)) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  return true;
}

std::size_t AlsaPcm::Write(const std::int16_t* samples, std::size_t count) {
  if (pcm_ == nullptr) return count;
  for (;;) {
    const snd_pcm_sframes_t taken = snd_pcm_writei(pcm_, samples, count);
    if (taken >= 0) return static_cast<std::size_t>(taken);
    if (taken == -EAGAIN) return 0;
    if (taken == -EBADFD) {
      // Dropped and not yet prepared again.
      if (snd_pcm_prepare(pcm_) == 0) continue;
    } else if (snd_pcm_recover(pcm_, static_cast<int>(taken), 1) == 0) {
      continue;
    }
    Close();
    return count;
  }
}

void AlsaPcm::WaitForRoom(int timeout_ms) {
  if (pcm_ != nullptr) snd_pcm_wait(pcm_, timeout_ms);
}

void AlsaPcm::Flush() {
  if (pcm_ != nullptr && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

void AlsaPcm::Drop() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
}

void AlsaPcm::Close() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

}  // namespace quendravil::host
