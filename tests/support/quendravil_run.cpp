#include "support/quendravil_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>


namespace quendravil::testing {

QuendravilRun::QuendravilRun(QuendravilOptions options) : options_(std::move(options)) {}

std::string QuendravilRun::PrinterBytes() const {
  return std::filesystem::exists(PrinterFile()) ? ReadAll(PrinterFile()) : std::string();
}

void QuendravilRun::Start() {
  Launch();
  ASSERT_TRUE(process_->WaitForText(11, "? ")) << process_->Dump();
}

void QuendravilRun::SelectControlFile(const std::string& name, const std::string& ready_keys) {
  auto& screen = *process_;
  screen.Type(name + "\r");
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.RowText(15).find("Correct (y/n)?") != std::string::npos ||
                                                           s.RowText(16).find("Correct (y/n)?") != std::string::npos; }))
      << screen.Dump();
  screen.Type("y");
  ASSERT_TRUE(screen.WaitForText(18, "Ready printer .... then press any key when ready.")) << screen.Dump();
  screen.Type(ready_keys);
}

ExitStatus QuendravilRun::AnswerKeyRequest(std::chrono::milliseconds timeout) {
  const auto status = testing::AnswerKeyRequest(*process_, timeout);
  EXPECT_TRUE(status.has_value()) << "the key request did not end the program\n" << process_->Dump();
  return status.value_or(ExitStatus{});
}

ExitStatus QuendravilRun::WaitForExit(std::chrono::milliseconds timeout) {
  const auto status = process_->WaitForExit(timeout);
  EXPECT_TRUE(status.has_value()) << "the program did not end\n" << process_->Dump();
  return status.value_or(ExitStatus{});
}

void QuendravilRun::Launch() {
  ProgramRun run;
  if (options_.shell_command.empty()) {
    run.argv = {QUENDRAVIL_BINARY};
  } else {
    run.argv = {"/bin/sh", "-c", options_.shell_command};
    run.environment.push_back(std::string("Q=") + QUENDRAVIL_BINARY);
  }
  run.working_directory = dir_.Path();
  run.environment.push_back("QUENDRAVIL_LPT1=" + (options_.lpt1.empty() ? PrinterFile().string() : options_.lpt1));
  // No sound card is needed, and none is heard from a test run.
  run.environment.push_back("ALSA_CONFIG_PATH=" + dir_.Write(".asound.conf", "pcm.!default { type null }\n").string());
  for (const auto& entry : options_.environment) run.environment.push_back(entry);
  process_ = std::make_unique<PtyProcess>(run);
}

bool IsReportLine(const std::string& row_text, const std::string& message) {
  static const std::regex kLocation(" in module QUENDRA  at address [0-9A-F]{4}:[0-9A-F]{4} *");
  return row_text.starts_with(message) && std::regex_match(row_text.substr(message.size()), kLocation);
}

std::string TextDifference(const VtScreen& screen, int row, int column, std::string_view text, int foreground,
                           int background) {
  auto hex = [](const host::Rgb& rgb) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
    return std::string(shown);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const ScreenCell cell = screen.Cell(row, at);
    const std::string where = "row " + std::to_string(row) + " column " + std::to_string(at) + ": ";
    if (cell.cp437 != static_cast<std::uint8_t>(text[i])) {
      return where + "wanted \"" + std::string(text) + "\" from column " + std::to_string(column) + ", row reads \"" +
             screen.RowText(row) + "\"";
    }
    if (foreground >= 0 && cell.foreground != PcRgb(foreground)) {
      return where + "foreground " + hex(cell.foreground) + ", wanted " + hex(PcRgb(foreground));
    }
    if (background >= 0 && cell.background != PcRgb(background)) {
      return where + "background " + hex(cell.background) + ", wanted " + hex(PcRgb(background));
    }
    if (cell.blink) return where + "carries the terminal's blink attribute";
  }
  return {};
}

::testing::AssertionResult Eventually(const PtyScreen& screen,
                                      const std::function<std::string(const VtScreen&)>& check,
                                      std::chrono::milliseconds timeout) {
  std::string problem;
  if (screen.WaitFor([&](const VtScreen& s) { return (problem = check(s)).empty(); }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << problem << "\n" << screen.Dump();
}

std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& program, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    program.Type("z");
    if (auto status = program.WaitForExit(std::chrono::milliseconds(100))) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace quendravil::testing

// --- For the print run's tests -----------------------------------------------------

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

namespace quendravil::testing {

termios UntouchedTerminalSettings() {
  int master = -1, slave = -1;
  termios settings{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(master);
    close(slave);
  }
  return settings;
}

bool WaitUntilTypedKeysArrive(const PtyProcess& program, int count, std::chrono::milliseconds timeout) {
  // The program's terminal, opened a second time only to look at its input queue.
  const std::string terminal = std::filesystem::read_symlink("/proc/" + std::to_string(program.Pid()) + "/fd/0");
  const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool arrived = false;
  for (;;) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) == 0 && queued >= count) arrived = true;
    if (arrived || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);  // held open, it would keep the pty's end from being seen
  return arrived;
}

host::Rgb PcRgb(int colour) {
  static constexpr host::Rgb kPalette[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  return kPalette[colour & 15];
}

std::string Difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto hex = [at](std::string_view bytes) {
    const std::size_t from = at < 16 ? 0 : at - 16;
    std::string shown;
    char text[4];
    for (std::size_t i = from; i < bytes.size() && i < at + 32; ++i) {
      std::snprintf(text, sizeof text, i == at ? "[%02x" : " %02x", static_cast<unsigned char>(bytes[i]));
      shown += text;
    }
    return shown;
  };
  return "the bytes part at offset " + std::to_string(at) + " (expected " + std::to_string(expected.size()) +
         " bytes, got " + std::to_string(actual.size()) + ")\n  expected:" + hex(expected) + "\n  got:     " +
         hex(actual);
}

std::string RowProblems(const VtScreen& screen, int first_row, const std::vector<std::string>& rows) {
  std::string problems;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = first_row + static_cast<int>(i);
    std::string wanted = rows[i];
    wanted.resize(80, ' ');
    const std::string shown = screen.RowText(row);
    if (shown != wanted) {
      problems += "row " + std::to_string(row) + " reads \"" + shown + "\", not \"" + wanted + "\"\n";
    }
  }
  return problems;
}

std::string StatusAreaProblems(const VtScreen& screen, std::string_view status_line) {
  const std::string hint = "   Commands:      To stop printing, press 'S'. To pause print, press 'P'.";
  std::string problems = RowProblems(screen, 21, {std::string(status_line), hint}) + RowProblems(screen, 24, {""});
  const std::string notice = screen.RowText(23);
  if (notice.find_first_not_of(' ') == std::string::npos || notice.back() != ' ') {
    problems += "row 23 holds no notice of fewer than 80 characters: \"" + notice + "\"\n";
  }
  for (int row = 21; row <= 24; ++row) {
    const host::Rgb ink = PcRgb(row == 23 ? 5 : 0);
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = screen.Cell(row, column);
      if (cell.background != PcRgb(3) || (cell.code_point != U' ' && cell.foreground != ink)) {
        problems += "row " + std::to_string(row) + " column " + std::to_string(column) + " has the wrong colours\n";
        break;
      }
    }
  }
  return problems;
}

HeldPrinter::HeldPrinter(std::filesystem::path fifo) : path_(std::move(fifo)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open fifo");
  const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
  const int size = fcntl(fd_, F_SETPIPE_SZ, page);
  capacity_ = static_cast<std::size_t>(size > 0 ? size : fcntl(fd_, F_GETPIPE_SZ));
}

HeldPrinter::~HeldPrinter() { HangUp(); }

void HeldPrinter::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool HeldPrinter::ReadSome(std::size_t most, int timeout_ms, bool* ended) {
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  const ssize_t got = read(fd_, buffer, std::min(most, sizeof buffer));
  if (got > 0) {
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // No data: a writer was there and has gone (poll tells a hang-up only after one came).
  if (got == 0 && (ready.revents & POLLHUP)) *ended = true;
  return false;
}

std::size_t HeldPrinter::HoldNext(std::size_t line_bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto in_pipe = [this] {
    int waiting = 0;
    return ioctl(fd_, FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting) : std::size_t{0};
  };
  bool ended = false;
  if (held_) {
    const std::size_t until = received_.size() + in_pipe();
    while (received_.size() < until && !ended && std::chrono::steady_clock::now() < deadline) {
      ReadSome(until - received_.size(), 10, &ended);
    }
  }
  held_ = false;
  while (capacity_ - std::min(capacity_, in_pipe()) >= line_bytes) {
    if (ended || std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held_ = true;
  return received_.size() + in_pipe();
}

std::string HeldPrinter::ReadUntil(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (received_.size() < count && !ended && std::chrono::steady_clock::now() < deadline) {
    ReadSome(count - received_.size(), 10, &ended);
  }
  return received_;
}

std::string HeldPrinter::ReadToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) ReadSome(SIZE_MAX, 10, &ended);
  EXPECT_TRUE(ended) << "the program did not close LPT1";
  return received_;
}

void FinishAtTheCompletionScreen(QuendravilRun& run) {
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed ... press any key to exit.")) << screen.Dump();
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(SameSettings(screen.Settings(), UntouchedTerminalSettings()))
      << SettingsText(screen.Settings()) << " / " << SettingsText(UntouchedTerminalSettings());
}

}  // namespace quendravil::testing
