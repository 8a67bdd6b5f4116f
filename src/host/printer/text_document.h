#pragma once
// The two documents that are the stream itself rather than its pages:
//
// BytesDocument: the bytes as they are, for a printer that takes the PC's own text
// (a raw CUPS queue).
//
// TextDocument: the stream as UTF-8 text, for a printer that takes plain text but
// reads it as Unicode: each code page 437 code from 20h up as its character (box
// drawing, accented letters, the pictograph of 7Fh; 255 as a space), CR, LF, FF, TAB
// and BS kept for the head's moves, the dot-matrix printer's own codes consumed by
// the table the pages read them by (escp_codes.h; a bit image leaves its width in
// blanks) and every other control byte dropped, since a text printer's filter has no
// use for them. The
// document ends with the form feed after its last glyph: the line end that follows
// the form-feed line would start another sheet on a printer that starts a sheet at
// any byte (measured with CUPS's text filter: a blank sheet after each file).

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "host/printer/escp_reader.h"
#include "host/printer/page_document.h"

namespace quendravil::host {

class BytesDocument final : public PageDocument {
 public:
  explicit BytesDocument(Sink sink) : sink_(std::move(sink)) {}

  void Feed(std::span<const std::uint8_t> bytes) override;
  void Finish() override {}
  bool Failed() const override { return failed_; }
  // A raw printer gets every byte, also a form feed alone.
  bool HasSomethingToPrint() const override { return true; }

 private:
  Sink sink_;
  bool failed_ = false;
};

class TextDocument final : public PageDocument {
 public:
  explicit TextDocument(Sink sink) : sink_(std::move(sink)) {}

  void Feed(std::span<const std::uint8_t> bytes) override;
  void Finish() override;
  bool Failed() const override { return failed_; }
  bool HasSomethingToPrint() const override { return showed_a_glyph_; }

 private:
  void Send(const std::string& text);

  Sink sink_;
  EscpReader reader_;
  bool failed_ = false;
  bool finished_ = false;
  bool showed_a_glyph_ = false;
  // What followed the last glyph that shows: blanks and the head's moves, sent once
  // another glyph comes, and at the end only up to the first form feed.
  std::string held_;
  std::string text_;  // the UTF-8 of the bytes fed, one buffer for every line
};

}  // namespace quendravil::host
