// Error messages, the report's text and the end sequence.
//
// The report names its calling place as a segment:offset pair, the way a DOS
// program's report did: the segment (first group) is one fixed value for the
// whole run, the offset (second group) is derived from the source position of the
// call that failed, so every calling place has its own and keeps it from run to run.

#include "console/errors_and_end.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace quendravil::console {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr std::array kMessages{
    Message{2, "Syntax error"},
    Message{3, "RETURN without GOSUB"},
    Message{4, "Out of DATA"},
    Message{5, "Illegal function call"},
    Message{6, "Overflow"},
    Message{7, "Out of memory"},
    Message{9, "Subscript out of range"},
    Message{10, "Duplicate definition"},
    Message{11, "Division by zero"},
    Message{13, "Type mismatch"},
    Message{14, "Out of string space"},
    Message{16, "String formula too complex"},
    Message{19, "No RESUME"},
    Message{20, "RESUME without error"},
    Message{24, "Device timeout"},
    Message{25, "Device fault"},
    Message{27, "Out of paper"},
    Message{39, "CASE ELSE expected"},
    Message{40, "Variable required"},
    Message{50, "FIELD overflow"},
    Message{51, "Internal error"},
    Message{52, "Bad file name or number"},
    Message{53, "File not found"},
    Message{54, "Bad file mode"},
    Message{55, "File already open"},
    Message{56, "FIELD statement active"},
    Message{57, "Device I/O error"},
    Message{58, "File already exists"},
    Message{59, "Bad record length"},
    Message{61, "Disk full"},
    Message{62, "Input past end of file"},
    Message{63, "Bad record number"},
    Message{64, "Bad file name"},
    Message{67, "Too many files"},
    Message{68, "Device unavailable"},
    Message{69, "Communication-buffer overflow"},
    Message{70, "Permission denied"},
    Message{71, "Disk not ready"},
    Message{72, "Disk-media error"},
    Message{73, "Advanced feature unavailable"},
    Message{74, "Rename across disks"},
    Message{75, "Path/File access error"},
    Message{76, "Path not found"},
};

constexpr std::string_view kUnprintable = "Unprintable error";
constexpr std::string_view kModuleName = "QUENDRA ";
constexpr std::uint16_t kCodeSegment = 0x1F6B;

// The pause of the key request before waiting keys are discarded: a count of
// 200 x 1000 empty steps on the PC, about a quarter of a second there.
constexpr std::chrono::milliseconds kKeyRequestPause{250};

std::uint16_t OffsetOf(const Where& where) {
  // FNV-1a over the file's own name, the line and the column: stable across builds
  // in other folders, different for every call site in practice.
  std::string_view file = where.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::uint32_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (const char c : file) mix(static_cast<unsigned char>(c));
  for (std::uint32_t value : {where.line(), where.column()}) {
    for (int shift = 0; shift < 32; shift += 8) mix((value >> shift) & 0xFF);
  }
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

std::string_view MessageFor(int number) {
  for (const auto& message : kMessages) {
    if (message.number == number) return message.text;
  }
  return kUnprintable;
}

std::string ReportAddress(const Where& where) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", kCodeSegment, OffsetOf(where));
  return text;
}

std::string ReportLine(const RunTimeError& error) {
  std::string line(MessageFor(error.Number()));
  line += " in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += ReportAddress(error.CalledFrom());
  return line;
}

void WriteErrorReport(Console& console, const RunTimeError& error) {
  console.screen.WriteConsoleText("\r\n" + ReportLine(error) + "\r\n");
}

void WriteBreak(Console& console) {
  console.keyboard.DiscardWaiting();
  console.screen.WriteConsoleText("*Break*");
}

std::string StartUpReport(std::string_view message) {
  std::string report = "\r\n";
  report += message;
  report += "\r\n";
  return report;
}

int RunEndSequence(Console& console, EndCause cause) {
  console.files.CloseAll();
  console.printer.Close();
  console.tones.Stop();

  // The key-label row goes at the end however the key request ends: a request
  // from outside to end at once cuts it short.
  struct ClearKeyLabels {
    TextScreen& screen;
    ~ClearKeyLabels() {
      if (screen.KeyLabelsShown()) screen.ShowKeyLabels(false);
    }
  } clear_key_labels{console.screen};

  const bool console_in_and_out = console.keyboard.IsConsole() && console.OutputIsConsole();
  if (cause != EndCause::Orderly && console_in_and_out) {
    console.screen.WriteConsoleText("\r\nHit any key to return to system");
    console.Hold(kKeyRequestPause);
    console.keyboard.DiscardWaiting();
    console.keyboard.WaitForAnyKeystroke();
    console.screen.WriteConsoleText("\r\n");
  }
  return 0;
}

}  // namespace quendravil::console
