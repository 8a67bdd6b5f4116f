// The line after the end, read back from a pipe put in place of standard error.

#include "host/diagnostic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quendravil::host {
namespace {

// What WriteDiagnostic(text) writes to standard error.
std::string Written(std::string_view text) {
  // The pipe is read after WriteDiagnostic has returned, so the text has to fit into the pipe's
  // buffer; a longer one would block the write for good.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  // Keeps the real standard error, so that it can be put back before any assertion prints.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipe_ends[1], STDERR_FILENO);
  WriteDiagnostic(text);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipe_ends[1]);
  std::string got;
  char buffer[512];
  // The loop ends at end of file, which comes because both copies of the write end are gone:
  // descriptor 2 was set back and pipe_ends[1] closed.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  return got;
}

struct LineCase {
  const char* name;
  // A std::string and not a char pointer, so that a case can hold a NUL.
  std::string text;
  std::string written;
};

void PrintTo(const LineCase& test, std::ostream* out) { *out << test.name; }

class DiagnosticTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DiagnosticTest, WritesOneLineWithNoControlByteOfTheText) {
  EXPECT_EQ(Written(GetParam().text), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Lines, DiagnosticTest,
                         ::testing::Values(LineCase{"Plain", "File not found (error 53): C:\\X.TXT",
                                                    "quendravil: File not found (error 53): C:\\X.TXT\n"},
                                           LineCase{"EscapeSequenceInAName", "\"a\x1B[2Jb\": refused",
                                                    "quendravil: \"a\\x1B[2Jb\": refused\n"},
                                           LineCase{"LineEndsAndTabs", "one\ntwo\rthree\tfour",
                                                    "quendravil: one\\x0Atwo\\x0Dthree\\x09four\n"},
                                           LineCase{"Delete", std::string("x\x7Fy"), "quendravil: x\\x7Fy\n"},
                                           LineCase{"Nul", std::string("x\0y", 3), "quendravil: x\\x00y\n"},
                                           LineCase{"PrinterPassword",
                                                    "LPT1 ipp://ann:s3cret@printer/ipp/print: refused",
                                                    "quendravil: LPT1 ipp://ann:***@printer/ipp/print: refused\n"},
                                           // UTF-8 and code page 437 bytes pass as they are.
                                           LineCase{"HighBytes", "caf\xC3\xA9 \x82", "quendravil: caf\xC3\xA9 \x82\n"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::host
