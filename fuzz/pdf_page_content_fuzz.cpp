// The PDF content of any stream's sheets: each content stream is a sequence of whole
// PDF tokens (numbers, names, operators, arrays, literal strings closed where they
// end), every glyph that shows on the sheet is in its strings once (two bytes a
// glyph), and a sheet made again, its lines now from the cache, is the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "host/printer/page_layout.h"
#include "host/printer/page_renderer.h"
#include "host/printer/pdf_fonts.h"
#include "host/printer/pdf_page_content.h"

namespace {

using quendravil::host::PageRenderer;
using quendravil::host::PaperSize;
using quendravil::host::PdfFonts;
using quendravil::host::PdfPageContent;
using quendravil::host::PrintedPage;

void Fail(const char* what, const std::string& content) {
  std::fprintf(stderr, "pdf page content: %s\n%s\n", what, content.c_str());
  std::abort();
}

bool IsDelimiter(char c) { return std::string_view("()<>[]{}/% \n\r\t").find(c) != std::string_view::npos; }

// The glyph bytes in the content's strings, after their escapes; fails on a token no
// content stream may hold.
std::size_t GlyphBytes(const std::string& content) {
  std::size_t bytes = 0;
  int depth = 0;  // arrays open
  for (std::size_t i = 0; i < content.size();) {
    const char c = content[i];
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '[') {
      ++depth;
      ++i;
    } else if (c == ']') {
      if (--depth < 0) Fail("an array closed that was not open", content);
      ++i;
    } else if (c == '(') {
      for (++i;; ++i) {
        if (i >= content.size()) Fail("a string left open", content);
        if (content[i] == ')') break;
        if (content[i] == '(' || content[i] == '\r' || content[i] == '\n') Fail("an unescaped byte", content);
        if (content[i] == '\\') {
          if (++i >= content.size()) Fail("an escape at the end", content);
          if (std::string_view("()\\rn").find(content[i]) == std::string_view::npos) Fail("an unknown escape", content);
        }
        ++bytes;
      }
      ++i;
    } else if (c == '/' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z')) {
      for (++i; i < content.size() && !IsDelimiter(content[i]); ++i) {}
    } else {
      Fail("a byte outside any token", content);
    }
  }
  if (depth != 0) Fail("an array left open", content);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PageRenderer kRenderer(PaperSize{"a4", 595.2756, 841.8898});
  static PdfFonts fonts(kRenderer);
  if (!fonts.Embeddable()) return 0;
  static PdfPageContent content(kRenderer, fonts);
  const std::vector<PrintedPage> pages = quendravil::host::LayOutPages(std::span<const std::uint8_t>(data, size));
  for (const PrintedPage& page : pages) {
    std::size_t drawn = 0;
    for (const auto& glyph : page.glyphs) {
      if (kRenderer.Glyph(PageRenderer::StyleOf(glyph.bold, glyph.italic), glyph.code).face >= 0) ++drawn;
    }
    const std::string first = content.Make(page);
    if (GlyphBytes(first) != 2 * drawn) Fail("a glyph drawn more or less than once", first);
    if (content.Make(page) != first) Fail("a sheet made again came out otherwise", first);
  }
  return 0;
}
