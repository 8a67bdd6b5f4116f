// The file's objects, its index and its trailer.

#include "host/printer/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace quendravil::host {
namespace {

// The index's entries are 20 bytes each: 10 digits of offset, 5 of generation.
void AppendXrefEntry(std::string& out, std::uint64_t offset, bool in_use) {
  char entry[32];
  // The space before the newline is what brings the entry to 20 bytes: offset 15 in use gives
  // "0000000015 00000 n \n". A free entry carries generation 65535.
  std::snprintf(entry, sizeof entry, "%010llu %05d %c \n", static_cast<unsigned long long>(offset), in_use ? 0 : 65535,
                in_use ? 'n' : 'f');
  out += entry;
}

std::string Reference(int number) { return std::to_string(number) + " 0 R"; }

// UTF-8 to code points; a byte that starts no sequence stands for itself.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0x80 matches no case and gives 0.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text is also taken byte by byte, so the loop below
    // never reads past it.
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
      points += static_cast<char32_t>(lead);
      ++i;
      continue;
    }
    // The mask strips the length bits, leaving 0x1F, 0x0F or 0x07 for two, three or four bytes. C3
    // A9 becomes (3 << 6) | 0x29, which is 0xE9.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    points += point;
    i += static_cast<std::size_t>(length);
  }
  return points;
}

}  // namespace

std::string PdfTextString(std::string_view utf8) {
  std::string out = "<FEFF";
  for (char32_t point : CodePoints(utf8)) {
    // UTF-16 needs a surrogate pair here: U+1F600 less 0x10000 is 0xF600, whose top ten bits give
    // D83D and low ten DE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      AppendHex4(out, 0xD800 + (point >> 10));
      AppendHex4(out, 0xDC00 + (point & 0x3FF));
    } else {
      AppendHex4(out, point);
    }
  }
  return out + ">";
}

void AppendHex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Highest digit first, leading zeros kept; bits above the low 16 are dropped.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendPdfNumber(std::string& out, double value, int decimals) {
  // Every page's every line goes through here: integers, not the library's general
  // conversion (measured: std::to_chars was the largest part of the line's cost).
  static constexpr long long kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  // Keeps the index inside kPowers.
  decimals = std::clamp(decimals, 0, 6);
  const double scaled = value * static_cast<double>(kPowers[decimals]);
  // PDF has no notation for infinity or NaN, so either is written as 0.
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // The bound keeps llround within long long. The buffer below has room for the largest double,
  // which has 309 digits.
  if (!(std::abs(scaled) < 1e15)) {
    // Far beyond any page: whole points are exact enough.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, std::round(value), std::chars_format::fixed, 0);
    out.append(digits, result.ptr);
    return;
  }
  long long units = std::llround(scaled);
  char digits[32];
  char* end = digits + sizeof digits;
  char* at = end;
  // The sign comes from the rounded units, so -0.0001 at three decimals is written 0, not -0.
  const bool negative = units < 0;
  if (negative) units = -units;
  long long whole = units / kPowers[decimals];
  long long fraction = units % kPowers[decimals];
  int places = decimals;
  // 12.5 at three decimals is 12500 units: whole 12, fraction 500, cut to 5 with one place left.
  while (places > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --places;
  }
  if (places > 0) {
    // Counting places rather than stopping at fraction 0 keeps the zeros after the point: 0.05 has
    // fraction 5 and two places, giving "05".
    for (int i = 0; i < places; ++i) {
      *--at = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    *--at = '.';
  }
  // Runs at least once, so a value below one still gets its 0 before the point.
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  if (negative && units != 0) *--at = '-';
  out.append(at, end);
}

PdfWriter::PdfWriter(Sink sink, std::string_view version) : sink_(std::move(sink)) {
  Append("%PDF-");
  Append(version);
  // The binary comment tells a reader that the file is not plain text.
  Append("\n%\xE2\xE3\xCF\xD3\n");
  // Reserved first, as objects 1 and 2, because each page refers to both before either is written.
  page_tree_ = Reserve();
  resources_ = Reserve();
}

int PdfWriter::Reserve() {
  // The 0 stands until Start replaces it; a written object's offset is never 0, since the header
  // comes before it.
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

void PdfWriter::Start(int number) {
  // Taken before anything of the object is appended: bytes already flushed plus those waiting give
  // its position in the file.
  offsets_[static_cast<std::size_t>(number - 1)] = flushed_ + out_.size();
  Append(std::to_string(number));
  Append(" 0 obj\n");
}

void PdfWriter::Object(int number, std::string_view body) {
  Start(number);
  Append(body);
  Append("\nendobj\n");
}

void PdfWriter::Stream(int number, std::string_view dictionary, std::string_view data, bool deflate) {
  std::string_view bytes = data;
  if (deflate) {
    uLongf packed_size = compressBound(static_cast<uLong>(data.size()));
    packed_.resize(packed_size);
    if (compress2(packed_.data(), &packed_size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_SPEED) == Z_OK) {
      // From here the bytes are a view into packed_, cut to the size compress2 reported, so
      // /Length counts what is actually written. If packing fails, the plain data goes out without
      // a /Filter.
      bytes = {reinterpret_cast<const char*>(packed_.data()), packed_size};
    } else {
      deflate = false;
    }
  }
  Start(number);
  Append("<<");
  Append(dictionary);
  Append(deflate ? " /Filter /FlateDecode /Length " : " /Length ");
  Append(std::to_string(bytes.size()));
  Append(" >>\nstream\n");
  Append(bytes);
  Append("\nendstream\nendobj\n");
}

void PdfWriter::Page(std::string_view content, double width_pt, double height_pt) {
  const int contents = Reserve();
  const int page = Reserve();
  Stream(contents, "", content, true);
  std::string body = "<< /Type /Page /Parent " + Reference(page_tree_) + " /MediaBox [0 0 ";
  AppendPdfNumber(body, width_pt);
  body += ' ';
  AppendPdfNumber(body, height_pt);
  body += "] /Resources " + Reference(resources_) + " /Contents " + Reference(contents) + " >>";
  Object(page, body);
  // The order of this list is the page order, for the page tree and for bookmarks alike.
  pages_.push_back(page);
}

// Must be the last call that makes objects, after the caller has written Resources(), because the
// index records only the offsets known by then.
void PdfWriter::Finish(const std::string& title, const std::vector<Bookmark>& bookmarks) {
  std::string kids;
  for (int page : pages_) kids += Reference(page) + " ";
  Object(page_tree_, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) + " >>");

  int outline = 0;
  if (!bookmarks.empty() && !pages_.empty()) {
    outline = Reserve();
    std::vector<int> entries;
    // All entries are reserved before any is written, since each names the next one's number.
    for (std::size_t i = 0; i < bookmarks.size(); ++i) entries.push_back(Reserve());
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
      // With three pages, a bookmark to page 5 goes to the third and one to page 0 to the first.
      // The clamp relies on there being at least one page, as tested above.
      const int page = pages_[static_cast<std::size_t>(std::clamp(bookmarks[i].page, 1, PageCount()) - 1)];
      std::string entry = "<< /Title " + PdfTextString(bookmarks[i].name) + " /Parent " + Reference(outline);
      if (i > 0) entry += " /Prev " + Reference(entries[i - 1]);
      if (i + 1 < entries.size()) entry += " /Next " + Reference(entries[i + 1]);
      entry += " /Dest [" + Reference(page) + " /XYZ null null null] >>";
      Object(entries[i], entry);
    }
    Object(outline, "<< /Type /Outlines /First " + Reference(entries.front()) + " /Last " + Reference(entries.back()) +
                        " /Count " + std::to_string(entries.size()) + " >>");
  }

  const int info = Reserve();
  std::string information = "<< /Creator " + PdfTextString("QUENDRAVIL") + " /Producer " + PdfTextString("QUENDRAVIL");
  if (!title.empty()) information += " /Title " + PdfTextString(title);
  Object(info, information + " >>");

  const int catalog = Reserve();
  std::string root = "<< /Type /Catalog /Pages " + Reference(page_tree_);
  if (outline != 0) root += " /Outlines " + Reference(outline) + " /PageMode /UseOutlines";
  Object(catalog, root + " >>");

  // The index's own position, which startxref reports, so it is taken before the index is
  // appended.
  const std::uint64_t xref = flushed_ + out_.size();
  // One more than the objects, for entry 0, which is always free.
  std::string index = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n";
  AppendXrefEntry(index, 0, false);
  for (std::uint64_t offset : offsets_) AppendXrefEntry(index, offset, offset != 0);
  index += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + Reference(catalog) + " /Info " +
           Reference(info) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  Append(index);
  Flush();
}

void PdfWriter::Flush() {
  // A failure is final: once the sink has returned false it is not called again.
  if (out_.empty() || failed_) return;
  failed_ = !sink_(out_);
  // Moves on by what the buffer held before it is cleared, so later offsets still count from the
  // start of the file.
  flushed_ += out_.size();
  out_.clear();
}

}  // namespace quendravil::host
