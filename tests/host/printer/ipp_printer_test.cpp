// The network printer's faults, against a printer of the test's own on the loopback:
// a small IPP responder that answers each request with the state it is given, or
// one that takes the connection and never answers, or one that resets it while a
// document streams; and a port where nothing listens.

#include "host/printer/ipp_printer.h"

#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/run_time_error.h"
#include "host/printer/lpt1.h"
#include "support/broken_pipes.h"
#include "support/device_errors.h"
#include "support/ipp_everywhere.h"
#include "support/loopback_ports.h"

namespace quendravil::host {
namespace {

// The program ignores SIGPIPE; so does this test program (support/broken_pipes.h).
[[maybe_unused]] const auto* const kBrokenPipes = ::testing::AddGlobalTestEnvironment(new testing::BrokenPipesIgnored);

using quendravil::testing::BoundLoopbackSocket;
using quendravil::testing::Bytes;
using quendravil::testing::LoopbackSocket;
using quendravil::testing::RefusingPort;

enum class Behaviour {
  Answers,     // every request answered with the printer's state
  Silent,      // takes the connection, reads, never answers
  ResetsAJob,  // answers, but resets a job's connection once its document flows
  Busy,        // takes Create-Job, answering "busy" to the first `busy_answers`
  WebPage,     // a web server at the address: every request answered with a page
};

struct PrinterState {
  int printer_state = IPP_PSTATE_IDLE;
  bool accepting = true;
  std::vector<std::string> reasons = {"none"};
  std::vector<std::string> formats = {"text/plain", "application/pdf"};
  int busy_answers = 0;  // -1: busy for ever
};

// An IPP printer of a few lines: each connection served on a thread of its own.
class FakePrinter {
 public:
  FakePrinter(Behaviour behaviour, PrinterState state) : behaviour_(behaviour), state_(std::move(state)) {
    const LoopbackSocket bound = BoundLoopbackSocket();
    listener_ = bound.fd;
    port_ = bound.port;
    ::listen(listener_, 8);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FakePrinter() {
    stop_ = true;
    acceptor_.join();
    for (auto& each : served_) each.join();
    ::close(listener_);
  }

  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  int CreateJobsAsked() const { return create_jobs_asked_; }
  int JobStatesAsked() const { return job_states_asked_; }
  // A busy printer has finished its last job: it takes the next one, and says the
  // last one is completed.
  void TurnIdle() { idle_ = true; }
  // The printer processes the last job it took: it answers "busy" to the next, and
  // says that job is processing to the first `processing_answers` asks for its
  // state; at the next one it has ended, and the printer is idle.
  void TurnBusy(int processing_answers) {
    busy_states_left_ = processing_answers;
    idle_ = false;
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd wanted{.fd = listener_, .events = POLLIN, .revents = 0};
      if (::poll(&wanted, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) served_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Bytes from the connection until `more` is false; false once it has closed.
  bool Read(int fd, std::string& into) {
    for (;;) {
      pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
      if (stop_) return false;
      if (::poll(&wanted, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
  }

  void Serve(int fd) {
    std::string in;
    while (!stop_) {
      auto end = in.find("\r\n\r\n");
      while (end == std::string::npos) {
        if (!Read(fd, in)) return Close(fd);
        end = in.find("\r\n\r\n");
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      if (behaviour_ == Behaviour::Silent) {
        while (Read(fd, in)) {}
        return Close(fd);
      }
      if (behaviour_ == Behaviour::WebPage) {
        const std::string page = "<html><body>Printer settings</body></html>\n";
        Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\n\r\n" + page);
        while (Read(fd, in)) {}
        return Close(fd);
      }
      if (head.find("100-continue") != std::string::npos) Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      const bool chunked = head.find("chunked") != std::string::npos;
      if (chunked) {
        // A job: its document flows until the last chunk.
        if (behaviour_ == Behaviour::ResetsAJob) {
          while (in.size() < 200 && Read(fd, in)) {}
          const linger now{.l_onoff = 1, .l_linger = 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
          return Close(fd);
        }
        while (in.find("\r\n0\r\n\r\n") == std::string::npos) {
          if (!Read(fd, in)) return Close(fd);
        }
        Answer(fd, in, true);
        in.clear();
        continue;
      }
      std::size_t length = 0;
      if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(head.substr(at + 16));
      }
      while (in.size() < length) {
        if (!Read(fd, in)) return Close(fd);
      }
      Answer(fd, in.substr(0, length), false);
      in.erase(0, length);
    }
    Close(fd);
  }

  void Answer(int fd, const std::string& request, bool job) {
    int id = 1;
    const int operation = request.size() >= 4
                              ? (static_cast<unsigned char>(request[2]) << 8) | static_cast<unsigned char>(request[3])
                              : 0;
    ipp_status_t status = IPP_STATUS_OK;
    if (operation == IPP_OP_CREATE_JOB) {
      job = true;
      const int asked = ++create_jobs_asked_;
      if (!idle_ && (state_.busy_answers < 0 || asked <= state_.busy_answers)) status = IPP_STATUS_ERROR_BUSY;
    }
    const bool job_state = operation == IPP_OP_GET_JOB_ATTRIBUTES && behaviour_ == Behaviour::Busy;
    if (job_state) {
      ++job_states_asked_;
      if (!idle_ && busy_states_left_-- <= 0) idle_ = true;
    }
    if (request.size() >= 8) {
      id = (static_cast<unsigned char>(request[4]) << 24) | (static_cast<unsigned char>(request[5]) << 16) |
           (static_cast<unsigned char>(request[6]) << 8) | static_cast<unsigned char>(request[7]);
    }
    ipp_t* response = ippNew();
    ippSetVersion(response, 2, 0);
    ippSetStatusCode(response, status);
    ippSetRequestId(response, id);
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    if (job) {
      if (status == IPP_STATUS_OK) ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 1);
    } else if (job_state) {
      ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state",
                    idle_ ? IPP_JSTATE_COMPLETED : IPP_JSTATE_PROCESSING);
    } else {
      ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", state_.printer_state);
      ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", state_.accepting ? 1 : 0);
      std::vector<const char*> reasons;
      for (const auto& each : state_.reasons) reasons.push_back(each.c_str());
      ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons",
                    static_cast<int>(reasons.size()), nullptr, reasons.data());
      std::vector<const char*> formats;
      for (const auto& each : state_.formats) formats.push_back(each.c_str());
      ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported",
                    static_cast<int>(formats.size()), nullptr, formats.data());
      const int operations[] = {IPP_OP_PRINT_JOB, IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_JOB,
                                IPP_OP_SEND_DOCUMENT};
      ippAddIntegers(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "operations-supported",
                     behaviour_ == Behaviour::Busy ? 4 : 2, operations);
    }
    std::string body;
    ippWriteIO(
        &body,
        [](void* into, ipp_uchar_t* bytes, size_t size) -> ssize_t {
          static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(bytes), size);
          return static_cast<ssize_t>(size);
        },
        1, nullptr, response);
    ippDelete(response);
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
  }

  static void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  static void Close(int fd) { ::close(fd); }

  Behaviour behaviour_;
  PrinterState state_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> create_jobs_asked_{0};
  std::atomic<bool> idle_{false};
  std::atomic<int> job_states_asked_{0};
  std::atomic<int> busy_states_left_{0};
  std::thread acceptor_;
  std::vector<std::thread> served_;
};

IppPrinter::Options QuickOptions() {
  IppPrinter::Options options;
  options.answer_timeout = std::chrono::milliseconds(500);
  options.check_interval = std::chrono::milliseconds(100);
  options.paper = [] { return PaperSize{"a4", 595.2756, 841.8898}; };
  return options;
}

struct RefusalCase {
  const char* name;
  Behaviour behaviour;
  PrinterState state;
  int number;
  std::string words;  // in the cause
};

void PrintTo(const RefusalCase& test, std::ostream* out) { *out << test.name; }

// The error number that opening the port, then printing up to a hundred lines,
// throws; the cause is kept.
int NumberOfTheRun(console::PrinterPort& port, std::string& cause) {
  try {
    port.Open();
    for (int line = 0; line < 100; ++line) {
      port.Write(Bytes("A line of the batch, as printed\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } catch (const console::DeviceError& failure) {
    cause = failure.cause;
    return failure.number;
  }
  return 0;
}

class IppRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IppRefusal, GivesTheNumberAndSaysWhy) {
  const RefusalCase& test = GetParam();
  FakePrinter printer(test.behaviour, test.state);
  IppPrinter port(printer.Uri(), QuickOptions());
  std::string cause;
  EXPECT_EQ(NumberOfTheRun(port, cause), test.number) << cause;
  port.Close();
  if (test.number == 0) return;
  EXPECT_NE(cause.find(printer.Uri()), std::string::npos) << cause;
  EXPECT_NE(cause.find(test.words), std::string::npos) << cause;
}

INSTANTIATE_TEST_SUITE_P(
    Printer, IppRefusal,
    ::testing::Values(
        RefusalCase{"Taking", Behaviour::Answers, {}, 0, ""},
        RefusalCase{"Stopped",
                    Behaviour::Answers,
                    {IPP_PSTATE_STOPPED, true, {"paused"}, {"text/plain"}},
                    console::error::kDeviceTimeout,
                    "stopped (paused)"},
        RefusalCase{"NotAccepting",
                    Behaviour::Answers,
                    {IPP_PSTATE_IDLE, false, {"none"}, {"text/plain"}},
                    console::error::kDeviceTimeout,
                    "not accepting jobs"},
        RefusalCase{"OutOfPaper",
                    Behaviour::Answers,
                    {IPP_PSTATE_PROCESSING, true, {"media-empty-error"}, {"text/plain"}},
                    console::error::kOutOfPaper,
                    "media-empty-error"},
        RefusalCase{"Jammed",
                    Behaviour::Answers,
                    {IPP_PSTATE_PROCESSING, true, {"media-jam-error"}, {"text/plain"}},
                    console::error::kDeviceFault,
                    "media-jam-error"},
        RefusalCase{"TakesNeitherTextNorPdf",
                    Behaviour::Answers,
                    {IPP_PSTATE_IDLE, true, {"none"}, {"image/pwg-raster", "image/urf"}},
                    console::error::kDeviceUnavailable,
                    "image/pwg-raster, image/urf"},
        RefusalCase{"NeverAnswers", Behaviour::Silent, {}, console::error::kDeviceTimeout, "no answer within"},
        RefusalCase{"ResetsTheJob", Behaviour::ResetsAJob, {}, console::error::kDeviceFault, "connection"},
        RefusalCase{"AnswersWithAWebPage",
                    Behaviour::WebPage,
                    {},
                    console::error::kDeviceUnavailable,
                    "asking for the printer's state: the answer is not IPP (it is text/html)"}),
    [](const auto& test) { return std::string(test.param.name); });

// Counts the waits it is told of; from `end_after` steps on, ends the program as a
// terminating signal does. `on_step` runs after each step.
class CountingWaits final : public console::WaitPoint {
 public:
  struct Terminated {};
  explicit CountingWaits(int end_after = -1) : end_after_(end_after) {}
  void BeforeWait() override { ++before; }
  void WhileWaiting() override {
    ++steps;
    if (on_step) on_step(steps);
    if (end_after_ >= 0 && steps >= end_after_) throw Terminated{};
  }
  int before = 0;
  int steps = 0;
  std::function<void(int)> on_step;

 private:
  int end_after_;
};

// A printer that prints one job at a time answers "busy" to the next: the program
// is held, as by a busy printer, the waits told, and the job goes once it is taken.
// The job is asked for at the first line that prints something, not at the open.
TEST(IppBusyPrinter, HoldsTheProgramUntilItTakesTheJob) {
  PrinterState state;
  state.busy_answers = 2;
  FakePrinter printer(Behaviour::Busy, state);
  CountingWaits waits;
  IppPrinter::Options options = QuickOptions();
  options.waits = &waits;
  IppPrinter port(printer.Uri(), options);
  EXPECT_NO_THROW(port.Open());
  EXPECT_EQ(printer.CreateJobsAsked(), 0);
  EXPECT_NO_THROW(port.Write(Bytes("The first line, once the printer took the job\r\n")));
  EXPECT_EQ(printer.CreateJobsAsked(), 3);
  EXPECT_EQ(waits.before, 1) << "one wait, told once";
  EXPECT_GT(waits.steps, 0);
  port.Close();
}

// A printer that is busy for a moment is asked again soon: once it turns idle, the
// job goes within a few wait steps (each at most 10 ms), not after a fixed half
// second; while it stays busy, it is asked less and less often.
TEST(IppBusyPrinter, GetsTheJobWithinAFewStepsOfTurningIdle) {
  for (const int busy_steps : {2, 6, 40}) {
    SCOPED_TRACE("idle after " + std::to_string(busy_steps) + " wait steps");
    PrinterState state;
    state.busy_answers = -1;
    FakePrinter printer(Behaviour::Busy, state);
    CountingWaits waits;
    int asked_while_busy = 0;
    int taken_by_step = 0;  // the first step that began after the job was taken
    waits.on_step = [&](int step) {
      if (step == busy_steps) {
        asked_while_busy = printer.CreateJobsAsked();
        printer.TurnIdle();
      } else if (step > busy_steps && taken_by_step == 0 && printer.CreateJobsAsked() > asked_while_busy) {
        taken_by_step = step;
      }
    };
    IppPrinter::Options options = QuickOptions();
    options.waits = &waits;
    IppPrinter port(printer.Uri(), options);
    ASSERT_NO_THROW(port.Open());
    // The job is created at its first line.
    ASSERT_NO_THROW(port.Write(Bytes("The first line, once the printer took the job\r\n")));
    if (taken_by_step == 0) taken_by_step = waits.steps + 1;  // no step waited after it
    // Each wait is twice the one before: the job waits at most about as long again
    // as the printer was busy, and a step or two after a short busy spell; on a slow
    // machine (a sanitizer's build) the ask itself waits a few steps for its answer.
    // A fixed half-second wait would take 50 steps.
    constexpr int kAnswerSteps = 4;
    EXPECT_LE(taken_by_step - 1 - busy_steps, std::max(2, busy_steps + 1) + kAnswerSteps);
    EXPECT_EQ(printer.CreateJobsAsked(), asked_while_busy + 1) << "asked once more, and taken";
    // 10, 20, 40, 80... ms: a few asks, however long the printer is busy.
    EXPECT_LE(asked_while_busy, 2 + static_cast<int>(std::log2(busy_steps)) + 1);
    port.Close();
  }
}

// After a job of the program's own, the printer is asked for that job's state
// while it answers "busy", not for the next job again and again: the next job is
// created at once when the last has ended.
TEST(IppBusyPrinter, CreatesTheNextJobOnceTheLastHasEnded) {
  PrinterState state;
  state.busy_answers = -1;
  FakePrinter printer(Behaviour::Busy, state);
  printer.TurnIdle();
  CountingWaits waits;
  IppPrinter::Options options = QuickOptions();
  options.waits = &waits;
  IppPrinter port(printer.Uri(), options);
  ASSERT_NO_THROW(port.Open());
  ASSERT_NO_THROW(port.Write(Bytes("The first file's line\r\n")));
  printer.TurnBusy(3);
  ASSERT_NO_THROW(port.Write(Bytes("\f\r\n")));
  const int asked_before = printer.CreateJobsAsked();
  ASSERT_NO_THROW(port.Write(Bytes("The second file's line\r\n")));
  EXPECT_EQ(printer.JobStatesAsked(), 4) << "asked until it said the last job had ended";
  EXPECT_EQ(printer.CreateJobsAsked(), asked_before + 2) << "one busy answer, then the job at once";
  port.Close();
}

TEST(IppBusyPrinter, LetsATerminationThrough) {
  PrinterState state;
  state.busy_answers = -1;
  FakePrinter printer(Behaviour::Busy, state);
  CountingWaits waits(50);
  IppPrinter::Options options = QuickOptions();
  options.waits = &waits;
  IppPrinter port(printer.Uri(), options);
  EXPECT_NO_THROW(port.Open());
  EXPECT_THROW(port.Write(Bytes("A line\r\n")), CountingWaits::Terminated);
  port.Close();
}

// The value as the user sets it: nothing listening is "Device unavailable", as for
// a CUPS server that is not there, and so is a name that does not resolve.
TEST(IppLpt1, NothingThereIsDeviceUnavailable) {
  const RefusingPort refusing;
  for (const std::string& uri : {"ipp://127.0.0.1:" + std::to_string(refusing.Port()) + "/ipp/print",
                                 std::string("ipp://quendravil-no-such-printer.invalid/ipp/print")}) {
    const auto port = MakeLpt1(uri.c_str(), {});
    std::string cause;
    EXPECT_EQ(NumberOfTheRun(*port, cause), console::error::kDeviceUnavailable) << uri << ": " << cause;
    port->Close();
    EXPECT_NE(cause.find(uri), std::string::npos) << cause;
  }
}

TEST(IppUri, TakesHostPortAndPath) {
  EXPECT_EQ(ParseIppUri("ipp://printer.local/ipp/print"), (IppAddress{false, "printer.local", 631, "/ipp/print"}));
  EXPECT_EQ(ParseIppUri("ipps://10.0.0.5:8631/printers/desk"), (IppAddress{true, "10.0.0.5", 8631, "/printers/desk"}));
  EXPECT_EQ(ParseIppUri("socket://10.0.0.5:9100"), std::nullopt);
  EXPECT_EQ(ParseIppUri("ipp:///ipp/print"), std::nullopt);
}

}  // namespace
}  // namespace quendravil::host
