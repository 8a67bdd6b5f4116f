#include "support/quendravil_run.h"

#include <gtest/gtest.h>

namespace quendravil::testing {

QuendravilRun::QuendravilRun(QuendravilOptions options) : options_(std::move(options)) {}

std::string QuendravilRun::PrinterBytes() const {
  return std::filesystem::exists(PrinterFile()) ? ReadAll(PrinterFile()) : std::string();
}

void QuendravilRun::Start() {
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

}  // namespace quendravil::testing
