// The stream passed on, or transcoded to UTF-8; see text_document.h.

#include "host/printer/text_document.h"

#include "host/base/cp437.h"
#include "host/printer/page_layout.h"

namespace quendravil::host {
namespace {

constexpr std::uint8_t kFormFeed = 0x0C;

// The control bytes that move the head, which a text printer obeys too.
bool MovesTheHead(std::uint8_t byte) {
  return byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == kFormFeed || byte == 0x0D;
}

// 21h to 7Eh: code page 437 has the ASCII glyphs there, none of them blank, and no
// ESC/P control byte is among them.
bool IsAsciiGlyph(std::uint8_t byte) { return byte > 0x20 && byte < 0x7F; }

}  // namespace

void BytesDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (!failed_ && !bytes.empty() && !sink_(bytes)) failed_ = true;
}

void TextDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (finished_) return;
  text_.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    // Outside a code, a run of the ASCII glyphs other than the blank, most of a line,
    // is laid out as it stands, shows, and is its own UTF-8: it goes in one append (a
    // byte at a time, the reader and the tables took a third of an IPP print run).
    if (!reader_.InCode()) {
      std::size_t end = at;
      while (end < bytes.size() && IsAsciiGlyph(bytes[end])) ++end;
      if (end > at) {
        showed_a_glyph_ = true;
        text_ += held_;
        held_.clear();
        text_.append(reinterpret_cast<const char*>(bytes.data() + at), end - at);
        at = end;
        continue;
      }
    }
    const EscpEvent event = reader_.Take(bytes[at++]);
    if (event.kind == EscpEvent::Kind::Blank) {
      // A bit image's width as blanks, at the text's 10 characters an inch.
      held_.append(static_cast<std::size_t>((event.dots * 10 + event.dots_per_inch / 2) / event.dots_per_inch), ' ');
      continue;
    }
    if (event.kind != EscpEvent::Kind::Byte) continue;
    const std::uint8_t byte = event.byte;
    if (byte >= 0x20) {
      if (IsBlankGlyph(byte)) {
        held_ += Cp437Utf8(byte);
        continue;
      }
      showed_a_glyph_ = true;
      text_ += held_;
      held_.clear();
      text_ += Cp437Utf8(byte);
    } else if (MovesTheHead(byte)) {
      held_ += static_cast<char>(byte);
    }
  }
  Send(text_);
}

void TextDocument::Finish() {
  if (finished_) return;
  finished_ = true;
  if (const auto form_feed = held_.find(static_cast<char>(kFormFeed)); form_feed != std::string::npos) {
    held_.erase(form_feed + 1);
  }
  Send(held_);
  held_.clear();
}

void TextDocument::Send(const std::string& text) {
  if (failed_ || text.empty()) return;
  if (!sink_({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) failed_ = true;
}

}  // namespace quendravil::host
