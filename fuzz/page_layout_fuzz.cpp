// The page layout with any stream, fed in two pieces the input splits, with a file's
// start between them or not: every glyph lies on its form (inside the 8 in line,
// above the form's end), each form has a length, the pitch is one the printer has,
// and the same stream fed whole lays out the same sheets.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "host/printer/page_layout.h"

namespace {

using quendravil::host::kUnitsPerInch;
using quendravil::host::PageLayout;
using quendravil::host::PrintedPage;

void Fail(const char* what) {
  std::fprintf(stderr, "page layout: %s\n", what);
  std::abort();
}

bool IsAPitch(int width) {
  // 10, 12, 15, 17.14 and 20 cpi, and each doubled.
  for (const int cpi_width :
       {kUnitsPerInch / 10, kUnitsPerInch / 12, kUnitsPerInch / 15, kUnitsPerInch * 7 / 120, kUnitsPerInch / 20}) {
    if (width == cpi_width || width == 2 * cpi_width) return true;
  }
  return false;
}

std::vector<PrintedPage> Lay(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, bool new_file) {
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  layout.Feed(first);
  if (new_file) layout.StartFile();
  layout.Feed(second);
  layout.Finish();
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool new_file = (data[0] & 0x80) != 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const std::size_t split = stream.empty() ? 0 : (data[0] & 0x7F) % (stream.size() + 1);
  const auto pages = Lay(stream.first(split), stream.subspan(split), new_file);
  for (const PrintedPage& page : pages) {
    if (page.height <= 0) Fail("a form of no length");
    for (const auto& glyph : page.glyphs) {
      if (glyph.left < 0 || glyph.left + glyph.width > PageLayout::kLineWidth) Fail("a glyph off the line");
      if (glyph.top < 0 || glyph.top >= page.height) Fail("a glyph off its form");
      if (!IsAPitch(glyph.width)) Fail("a glyph at no pitch of the printer");
      if (glyph.code < 0x20) Fail("a control byte drawn");
    }
  }
  if (!new_file && Lay(stream, {}, false) != pages) Fail("the stream in two pieces laid out differently");
  return 0;
}
