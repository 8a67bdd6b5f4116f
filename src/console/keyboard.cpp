// The keyboard: the type-ahead buffer in front of the machine's KeySource, the poll
// that never waits, the waits that idle instead of spinning, and the line editor's
// supply of keystrokes. A redirected standard input stands in for the keyboard
// byte by byte: a poll then reads (and may wait for) the next byte, and the end of
// the stream ends the program.

#include "console/keyboard.h"

#include <array>

#include "console/line_editor.h"
#include "console/program_end.h"
#include "console/scan_codes.h"

namespace quendravil::console {
namespace {

using namespace scan_code;

constexpr std::uint8_t kCharacterNotReported = 253;

struct ScanCodeRange {
  std::uint8_t first;
  std::uint8_t last;
};

// The scan codes the PC reports as two-byte KeyStrings.
constexpr std::array kReportedScanCodes = {
    ScanCodeRange{kCtrl2, kCtrl2},        ScanCodeRange{kShiftTab, kShiftTab},
    ScanCodeRange{kAltQ, kAltP},          ScanCodeRange{kAltA, kAltL},
    ScanCodeRange{kAltZ, kAltM},          ScanCodeRange{kF1, kF10},
    ScanCodeRange{kHome, kPgUp},          ScanCodeRange{kLeft, kLeft},
    ScanCodeRange{kRight, kRight},        ScanCodeRange{kEnd, kDel},  // End, Down, PgDn, Ins, Del
    ScanCodeRange{kShiftF1, kAltF10},                                 // Shift, Ctrl and Alt with F1 to F10
    ScanCodeRange{kCtrlPrtSc, kCtrlHome},                             // Ctrl with PrtSc, Left, Right, End, PgDn, Home
    ScanCodeRange{kAlt1, kAltEquals},     ScanCodeRange{kCtrlPgUp, kCtrlPgUp},
    ScanCodeRange{kF11, kAltF12},  // F11, F12 and their Shift, Ctrl and Alt forms
};

}  // namespace

bool IsReportedScanCode(std::uint8_t scan_code) {
  for (const ScanCodeRange& range : kReportedScanCodes) {
    if (scan_code >= range.first && scan_code <= range.last) return true;
  }
  return false;
}

bool IsNeverSeen(const Keystroke& keystroke) {
  switch (keystroke.kind) {
    case Keystroke::Kind::Character:
      return keystroke.code == kCharacterNotReported || keystroke.code == 0;
    case Keystroke::Kind::Extended:
      return !IsReportedScanCode(keystroke.code);
    case Keystroke::Kind::CtrlBreak:
      return false;
  }
  return true;
}

// The line editor's keystrokes: from the type-ahead buffer, waiting in idle steps,
// or from the redirected stream, which has no look-ahead.
class Keyboard::EntryFeed final : public EntryKeys {
 public:
  explicit EntryFeed(Keyboard& keyboard) : keyboard_(keyboard) {}

  std::optional<Keystroke> Waiting() override {
    if (!keyboard_.IsConsole()) return std::nullopt;
    keyboard_.FillBuffer();
    if (keyboard_.buffer_.empty()) return std::nullopt;
    return keyboard_.buffer_.front();
  }

  std::optional<Keystroke> Next() override {
    if (!keyboard_.IsConsole()) return keyboard_.source_.ReadStreamByte();
    return keyboard_.AwaitKeystroke();
  }

 private:
  Keyboard& keyboard_;
};

Keyboard::Keyboard(KeySource& source, TextScreen& screen, WaitPoint& waits)
    : source_(source), screen_(screen), waits_(waits) {}

bool Keyboard::IsConsole() const { return source_.IsConsole(); }

void Keyboard::FillBuffer() {
  while (std::optional<Keystroke> key = source_.TakeKeystroke()) buffer_.push_back(*key);
}

KeyString Keyboard::PollKey() {
  if (!IsConsole()) {
    const std::optional<Keystroke> byte = source_.ReadStreamByte();
    if (!byte) EndProgram();
    // A break requested from outside has no effect at a poll.
    if (byte->kind == Keystroke::Kind::CtrlBreak) return {};
    return KeyString(1, static_cast<char>(byte->code));
  }
  FillBuffer();
  while (!buffer_.empty()) {
    const Keystroke key = buffer_.front();
    buffer_.pop_front();
    if (key.kind == Keystroke::Kind::CtrlBreak || IsNeverSeen(key)) continue;
    if (key.kind == Keystroke::Kind::Extended) return KeyString{'\0', static_cast<char>(key.code)};
    return KeyString(1, static_cast<char>(key.code));
  }
  return {};
}

void Keyboard::AwaitInput() {
  waits_.BeforeWait();
  if (IsConsole()) {
    FillBuffer();
    if (!buffer_.empty()) return;
  }
  source_.AwaitInput(waits_.ForDevice().longest);  // a key ends it at once
  waits_.WhileWaiting();
}

std::string Keyboard::EnterLine(std::string_view prompt, bool show_question_mark, bool line_end, Where where) {
  EntryFeed feed(*this);
  LineEditor editor(screen_, feed);
  return editor.EnterLine(prompt, show_question_mark, line_end, where);
}

void Keyboard::DiscardWaiting() {
  if (!IsConsole()) return;
  FillBuffer();
  buffer_.clear();
}

void Keyboard::WaitForAnyKeystroke() {
  if (!IsConsole()) {
    source_.ReadStreamByte();
    return;
  }
  AwaitKeystroke();
}

Keystroke Keyboard::AwaitKeystroke() {
  FillBuffer();
  while (buffer_.empty()) {
    AwaitInput();
    FillBuffer();
  }
  const Keystroke key = buffer_.front();
  buffer_.pop_front();
  return key;
}

std::string Join(std::string_view first, std::string_view second, Where where) {
  if (first.size() + second.size() > kMaxStringLength) throw RunTimeError(error::kIllegalFunctionCall, where);
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  return joined;
}

}  // namespace quendravil::console
