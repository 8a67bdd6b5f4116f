#pragma once
// A PDF file written front to back as its pages come: each object goes to the sink
// as it is made (a page's content stream deflated), its offset kept for the index;
// the page tree, the outline, the document's information, the catalogue, the index
// (xref) and the trailer follow at Finish. Objects are numbered from 1 in the order
// they are reserved; one reserved and never written is a free entry of the index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendravil::host {

class PdfWriter {
 public:
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  struct Bookmark {
    std::string name;  // UTF-8
    int page = 1;      // from 1
  };

  explicit PdfWriter(Sink sink, std::string_view version = "1.5");
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  int Reserve();
  // `body` is the object's value, a dictionary or any other.
  void Object(int number, std::string_view body);
  // A stream: `dictionary` holds its entries but /Length (and /Filter), which are
  // added; `deflate` packs it with zlib at its fastest level.
  void Stream(int number, std::string_view dictionary, std::string_view data, bool deflate);

  // A page of the paper's size: its content and the resources all pages share.
  void Page(std::string_view content, double width_pt, double height_pt);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // The object every page names as its resources, written by the caller at the end.
  int Resources() const { return resources_; }

  // The page tree, the outline (bookmarks to pages that never came point at the
  // last), the title and creator, the index and the trailer.
  void Finish(const std::string& title, const std::vector<Bookmark>& bookmarks);

  // What has been written since the last call, to the sink in one piece.
  void Flush();
  bool Failed() const { return failed_; }

 private:
  void Start(int number);
  void Append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  Sink sink_;
  bool failed_ = false;
  std::vector<std::uint8_t> out_;
  std::uint64_t flushed_ = 0;           // bytes handed to the sink
  std::vector<std::uint64_t> offsets_;  // by number - 1; 0: not written
  std::vector<int> pages_;
  int page_tree_ = 0;
  int resources_ = 0;
  std::vector<std::uint8_t> packed_;  // a stream deflated, kept for the next
};

// A PDF text string: UTF-16BE after its byte-order mark, in hexadecimal.
std::string PdfTextString(std::string_view utf8);

// One UTF-16 unit or glyph index as four hexadecimal digits, as hex strings and
// character maps write them.
void AppendHex4(std::string& out, unsigned value);

// A number as PDF writes it: at most `decimals` places, no trailing zeros, no exponent.
void AppendPdfNumber(std::string& out, double value, int decimals = 3);

}  // namespace quendravil::host
