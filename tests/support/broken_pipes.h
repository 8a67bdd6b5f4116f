#pragma once
// The program ignores SIGPIPE from its start (host/process/process_signals.h), so a
// printer whose reader has gone sees EPIPE. A test program that drives printers
// alone does the same before its first test, whichever test runs:
//
//   const auto* const kBrokenPipes = ::testing::AddGlobalTestEnvironment(new testing::BrokenPipesIgnored);

#include <gtest/gtest.h>

#include "host/process/process_signals.h"

namespace quendravil::testing {

class BrokenPipesIgnored final : public ::testing::Environment {
 public:
  void SetUp() override { host::IgnoreBrokenPipes(); }
};

}  // namespace quendravil::testing
