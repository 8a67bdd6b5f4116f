#pragma once
// A wake for whatever sleeps in poll(): an eventfd that Post makes readable and Take
// empties again. Posted by the signal watcher for the program's waits, by the key
// source to end its watching thread, by the tick clock to its thread. Posts that come
// before a Take merge into one.

namespace quendravil::host {

class Wake {
 public:
  // Throws std::system_error naming `what` when no eventfd can be made.
  explicit Wake(const char* what = "eventfd");
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  // Readable from the first Post until the Take after it; poll it beside the rest.
  int Fd() const { return fd_; }
  // Async-signal-safe, any thread.
  void Post() const noexcept;
  void Take() const noexcept;

 private:
  int fd_ = -1;
};

// Empties a counting descriptor (an eventfd, a timerfd) opened non-blocking, so that
// poll() sleeps on it again; one with nothing to read leaves nothing to do.
void DrainCounter(int fd) noexcept;

}  // namespace quendravil::host
