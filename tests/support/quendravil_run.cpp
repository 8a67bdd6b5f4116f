#include "support/quendravil_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "host/palette.h"

namespace quendravil::testing {

QuendravilRun::QuendravilRun(QuendravilOptions options) : options_(std::move(options)) {}

std::string QuendravilRun::PrinterBytes() const {
  return std::filesystem::exists(PrinterFile()) ? ReadAll(PrinterFile()) : std::string();
}

void QuendravilRun::Start() {
  Launch();
  ASSERT_TRUE(process_->WaitForText(11, "? ")) << process_->Dump();
}

void QuendravilRun::SelectControlFile(const std::string& name) {
  auto& screen = *process_;
  screen.Type(name + "\r");
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.RowText(15).find("Correct (y/n)?") != std::string::npos ||
                                                           s.RowText(16).find("Correct (y/n)?") != std::string::npos; }))
      << screen.Dump();
  screen.Type("y");
  ASSERT_TRUE(screen.WaitForText(18, "Ready printer .... then press any key when ready.")) << screen.Dump();
  screen.Type(" ");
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

termios NewPtySettings() { return PtyPair().Settings(); }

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
    if (foreground >= 0 && cell.foreground != host::PcColourRgb(foreground)) {
      return where + "foreground " + hex(cell.foreground) + ", wanted " + hex(host::PcColourRgb(foreground));
    }
    if (background >= 0 && cell.background != host::PcColourRgb(background)) {
      return where + "background " + hex(cell.background) + ", wanted " + hex(host::PcColourRgb(background));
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

std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& screen, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    screen.Type("z");
    if (auto status = screen.WaitForExit(std::chrono::milliseconds(100))) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace quendravil::testing
