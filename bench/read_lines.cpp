// Reads a file line by line through TextFiles into one reused string, as the print
// run does, and shows that memory stays flat whatever the file's size: the peak
// resident set while a 1 MB and a 1 GB file are read, and the read rate beside
// `cat FILE > /dev/null` of the same file (with the page cache warm for both). The
// files hold lines of 60 bytes and CR LF, read by the DOS rule; then the same as
// files made on Linux, with LF, read by the Linux rule: ASCII (decided by a scan of
// the whole file at its open, then read again) and UTF-8 with five characters
// beyond ASCII a line, transcoded to code page 437. They are written to /tmp at the
// start and removed at the end.
//
//   bench_read_lines [SIZE_MB ...]      default: 1 1024

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/text_file.h"
#include "host/drives/dos_drives.h"
#include "host/drives/iconv_code_page.h"

namespace {

using Clock = std::chrono::steady_clock;
using quendravil::console::TextFiles;

// A file of CR LF lines of 60 bytes in /tmp, removed with the object.
class LinesFile {
 public:
  LinesFile(const std::string& host_name, std::size_t bytes, const char* line_format) : path_("/tmp/" + host_name) {
    const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) std::perror(path_.c_str()), std::exit(1);
    std::string block;
    for (std::size_t line = 0; size_ < bytes; ++line) {
      char text[80];
      std::snprintf(text, sizeof text, line_format, line);
      block += text;
      if (block.size() >= 64 * 1024 || size_ + block.size() >= bytes) {
        if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
          std::perror("write"), std::exit(1);
        }
        size_ += block.size();
        block.clear();
      }
    }
    ::close(descriptor);
  }
  ~LinesFile() { std::remove(path_.c_str()); }

  const std::string& Path() const { return path_; }
  std::size_t Size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
};

// The peak resident set since the last reset, in KiB.
long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Lets the peak resident set start again from the current one.
bool ResetPeakResident() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return clear_refs.good();
}

double SecondsOf(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double CatSeconds(const std::string& path) {
  const std::string command = "cat '" + path + "' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  return SecondsOf(Clock::now() - start);
}

// One way of reading: the lines' form and the rule they are read by.
struct Kind {
  const char* label;
  const char* line_format;
  quendravil::console::TextRule rule;
};

constexpr Kind kKinds[] = {
    {"DOS, CR LF", "%010zu the quick brown fox jumps over the lazy dog 01234\r\n",
     quendravil::console::kDosListedFile},
    {"Linux, LF, ASCII", "%010zu the quick brown fox jumps over the lazy dog 012345\n",
     quendravil::console::kLinuxTextFile},
    {"Linux, LF, UTF-8", "%010zu the quick brown fox \xE2\x80\x94 caf\xC3\xA9 \xC3\xBC \xE2\x94\x80 \xE2\x82\xAC 0\n",
     quendravil::console::kLinuxTextFile},
};

void Measure(std::size_t megabytes, const Kind& kind) {
  // The host name in lower case, as Linux files are named; the DOS rule types it in
  // upper case and finds it without regard to case.
  const std::string number = std::to_string(::getpid() % 100000);
  const std::string host_name = "qrl" + number + ".txt";
  const std::string name = kind.rule.host_name ? host_name : "QRL" + number + ".TXT";
  const LinesFile file(host_name, megabytes * 1024 * 1024, kind.line_format);
  const double cat_before = CatSeconds(file.Path());  // also brings the file into the page cache

  quendravil::host::DosDrives drives("/", "/tmp");
  quendravil::host::IconvCodePage code_page;
  TextFiles files(drives, &code_page);
  const bool reset = ResetPeakResident();
  const long resident_before = PeakResidentKib();
  const auto start = Clock::now();
  files.OpenForInput(name, 2, kind.rule);
  std::size_t lines = 0;
  std::size_t line_bytes = 0;
  std::string line;
  while (!files.AtEnd(2)) {
    files.ReadLine(2, line);
    line_bytes += line.size();
    ++lines;
  }
  files.CloseFile(2);
  const double read_seconds = SecondsOf(Clock::now() - start);
  const long peak = PeakResidentKib();
  const double cat_seconds = std::min(cat_before, CatSeconds(file.Path()));

  const double mib = static_cast<double>(file.Size()) / (1024.0 * 1024.0);
  std::printf("%-17s %8.1f MiB  %10zu lines (%zu bytes in lines)\n", kind.label, mib, lines, line_bytes);
  std::printf("           peak RSS while reading %ld KiB (%ld KiB when it began%s)\n", peak, resident_before,
              reset ? "" : "; peak not reset, figure is for the whole run");
  std::printf("           TextFiles %7.3f s  %8.1f MiB/s  %6.1f M lines/s\n", read_seconds, mib / read_seconds,
              static_cast<double>(lines) / read_seconds / 1e6);
  std::printf("           cat       %7.3f s  %8.1f MiB/s\n", cat_seconds, mib / cat_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes_mb;
  for (int i = 1; i < argc; ++i) sizes_mb.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes_mb.empty()) sizes_mb = {1, 1024};
  std::printf("read block %zu bytes, longest line %zu bytes\n", TextFiles::kDiskBlockBytes, TextFiles::kMaxLineBytes);
  for (const std::size_t megabytes : sizes_mb) {
    for (const Kind& kind : kKinds) Measure(megabytes, kind);
  }
  return 0;
}
