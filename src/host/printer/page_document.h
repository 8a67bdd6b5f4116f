#pragma once
// A printer's document made from the printer stream, whatever the printer takes: the
// bytes as they are, UTF-8 text, a PDF or a PWG raster of the pages as a line printer
// prints them. Each is fed the stream as it comes and hands its own bytes, in order,
// to a sink (a file, a job's request) as soon as it has them: a rendered document a
// page at a time, text at once.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quendravil::host {

class PageDocument {
 public:
  // Takes every byte of the document in order; returns false when it could not.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  virtual ~PageDocument() = default;

  virtual void Feed(std::span<const std::uint8_t> bytes) = 0;
  // The rest of the document to the sink. Later feeds are ignored.
  virtual void Finish() = 0;
  // True once the sink has refused bytes; the document is then incomplete.
  virtual bool Failed() const = 0;
  // Whether the document has something to print yet: a glyph that shows, for one of
  // pages or text; any byte at all for the bytes as they are.
  virtual bool HasSomethingToPrint() const = 0;

  // The document's title and a bookmark to what is printed from here on, at the first
  // page it reaches (none for an empty name), where the document holds them: a PDF
  // does, bytes, text and raster do not. Code page 437 bytes.
  virtual void Describe(const std::string& /*title*/, const std::string& /*entry_name*/) {}
};

}  // namespace quendravil::host
