// Drawing the laid-out sheets with cairo, and the file they go to.
//
// Fonts: fontconfig ranks the installed fonts for "DejaVu Sans Mono"; each of the 256
// glyphs is looked up in that order and drawn from the first font that has it, so a
// machine without DejaVu still gets every glyph that some font has. The size is the one
// at which the first font's advance is one column (7.2 pt), and every glyph is placed
// at its own cell, so a fallback font of another width cannot shift the columns.

#include "host/printer/pdf_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <paper.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/cp437.h"
#include "host/base/descriptors.h"
#include "host/printer/device_printer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>

namespace quendravil::host {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kColumnPitchPt = kPointsPerInch / 10.0;  // 10 characters per inch
constexpr double kLinePitchPt = kPointsPerInch / 6.0;     // 6 lines per inch
constexpr double kFormWidthPt = PdfLayout::kColumns * kColumnPitchPt;
constexpr double kFormHeightPt = PdfLayout::kLines * kLinePitchPt;
constexpr const char* kFontFamily = "DejaVu Sans Mono";

const PaperSize kA4{"a4", 595.2756, 841.8898};

// A code whose glyph leaves the paper untouched: nothing is drawn for it.
bool IsBlank(std::uint8_t code) { return Cp437Glyph(code) == U' ' || Cp437Glyph(code) == U'\u00A0'; }

const std::string kNoFamily;

// A PDF cannot be appended to: an existing file is replaced. A FIFO or a device is
// written as it is.
void CutToNothing(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
  if (::ftruncate(fd, 0) != 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               "cannot replace " + path + ": " + std::strerror(errno)};
  }
}

}  // namespace

PaperSize SystemPaperSize() {
  PaperSize size = kA4;
  paperinit();
  if (char* name = systempapername()) {
    if (const paper* info = paperinfo(name)) {
      size = {papername(info), paperpswidth(info), paperpsheight(info)};
    }
    std::free(name);
  }
  paperdone();
  return size;
}

PdfDocument::PdfDocument(Sink sink, const PaperSize& paper)
    : sink_(std::move(sink)), layout_([this](const PrintedPage& page) { DrawPage(page); }) {
  left_pt_ = (paper.width_pt - kFormWidthPt) / 2;
  top_pt_ = (paper.height_pt - kFormHeightPt) / 2;
  surface_ = cairo_pdf_surface_create_for_stream(&PdfDocument::WriteToSink, this, paper.width_pt, paper.height_pt);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "QUENDRAVIL");
  cairo_ = cairo_create(surface_);
  LoadFonts();
}

PdfDocument::~PdfDocument() {
  Finish();
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
  for (cairo_font_face_t* face : faces_) cairo_font_face_destroy(face);
}

cairo_status_t PdfDocument::WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfDocument*>(closure);
  if (self->sink_failed_) return CAIRO_STATUS_WRITE_ERROR;
  if (!self->sink_({data, length})) {
    self->sink_failed_ = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void PdfDocument::LoadFonts() {
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
  FcConfigSubstitute(config, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcFontSet* ranked = FcFontSort(config, wanted, FcFalse, nullptr, &result);
  std::vector<int> face_of_font(ranked ? static_cast<std::size_t>(ranked->nfont) : 0, -1);

  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    if (IsBlank(byte) || ranked == nullptr) continue;
    for (int i = 0; i < ranked->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(ranked->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, Cp437Glyph(byte))) {
        continue;
      }
      if (face_of_font[i] < 0) {
        FcPattern* font = FcFontRenderPrepare(config, wanted, ranked->fonts[i]);
        faces_.push_back(cairo_ft_font_face_create_for_pattern(font));
        FcChar8* family = nullptr;
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        families_.emplace_back(family ? reinterpret_cast<const char*>(family) : "");
        FcPatternDestroy(font);
        face_of_font[i] = static_cast<int>(faces_.size()) - 1;
      }
      glyphs_[byte].face = face_of_font[i];
      break;
    }
  }
  if (ranked) FcFontSetDestroy(ranked);
  FcPatternDestroy(wanted);

  // The glyph indices, and the size at which the first font's advance is one column.
  font_size_pt_ = 12.0;
  for (std::size_t face = 0; face < faces_.size(); ++face) {
    cairo_set_font_face(cairo_, faces_[face]);
    cairo_set_font_size(cairo_, 1.0);
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cairo_);
    if (face == 0) {
      cairo_text_extents_t zero{};
      cairo_scaled_font_text_extents(scaled, "0", &zero);
      if (zero.x_advance > 0) font_size_pt_ = kColumnPitchPt / zero.x_advance;
      cairo_font_extents_t extents{};
      cairo_scaled_font_extents(scaled, &extents);
      const double ascent = extents.ascent * font_size_pt_;
      const double descent = extents.descent * font_size_pt_;
      baseline_pt_ = (kLinePitchPt - ascent - descent) / 2 + ascent;
    }
    for (int code = 0; code < 256; ++code) {
      GlyphSource& source = glyphs_[static_cast<std::size_t>(code)];
      if (source.face != static_cast<int>(face)) continue;
      const std::string_view utf8 = Cp437Utf8(static_cast<std::uint8_t>(code));
      cairo_glyph_t* found = nullptr;
      int count = 0;
      if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &found, &count,
                                           nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
          count == 1) {
        source.index = found[0].index;
      } else {
        source.face = -1;
      }
      cairo_glyph_free(found);
    }
  }
}

const std::string& PdfDocument::FontFamilyFor(std::uint8_t code) const {
  const int face = glyphs_[code].face;
  return face < 0 ? kNoFamily : families_[static_cast<std::size_t>(face)];
}

void PdfDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (!finished_) layout_.Feed(bytes);
}

void PdfDocument::Finish() {
  if (finished_) return;
  finished_ = true;
  layout_.Finish();
  cairo_surface_finish(surface_);
}

void PdfDocument::DrawPage(const PrintedPage& page) {
  // Runs of glyphs from one font go out in one call, each glyph with its text, so that
  // the PDF maps every glyph back to its character.
  std::string text;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  int run_face = -1;
  const auto flush = [&] {
    if (glyphs.empty()) return;
    cairo_set_font_face(cairo_, faces_[static_cast<std::size_t>(run_face)]);
    cairo_set_font_size(cairo_, font_size_pt_);
    cairo_show_text_glyphs(cairo_, text.data(), static_cast<int>(text.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                           cairo_text_cluster_flags_t{});
    text.clear();
    glyphs.clear();
    clusters.clear();
  };
  for (const PlacedGlyph& placed : page.glyphs) {
    const GlyphSource& source = glyphs_[placed.code];
    if (source.face < 0) continue;
    if (source.face != run_face) {
      flush();
      run_face = source.face;
    }
    const std::string_view utf8 = Cp437Utf8(placed.code);
    text.append(utf8);
    glyphs.push_back({source.index, left_pt_ + (placed.column - 1) * kColumnPitchPt,
                      top_pt_ + (placed.line - 1) * kLinePitchPt + baseline_pt_});
    clusters.push_back({static_cast<int>(utf8.size()), 1});
  }
  flush();
  cairo_show_page(cairo_);
}

PdfPrinter::PdfPrinter(std::string path, PaperSize paper, CloseReport report_at_close, InputGuard* inputs)
    : path_(std::move(path)), paper_(std::move(paper)), report_at_close_(std::move(report_at_close)), inputs_(inputs) {}

PdfPrinter::~PdfPrinter() { Close(); }

void PdfPrinter::Open() {
  if (path_.empty()) {
    throw console::DeviceError{console::error::kDeviceUnavailable, "LPT1 pdf: names no file (pdf:FILE)"};
  }
  // Non-blocking only for the open, so that a FIFO without a reader is refused rather
  // than holding the program where no termination can reach it. The file is cut
  // only once it is known not to be one of the run's inputs.
  bool created = false;
  const int fd = OpenTelling(path_, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, created);
  if (fd < 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               "cannot create " + path_ + ": " + std::strerror(errno)};
  }
  try {
    if (inputs_ != nullptr) inputs_->PrinterOpening(fd, PrinterTargetText(path_, "pdf:"), created);
    CutToNothing(fd, path_);
  } catch (...) {
    ::close(fd);
    if (inputs_ != nullptr) inputs_->PrinterClosed();
    throw;
  }
  SetNonBlocking(fd, false);
  fd_ = fd;
  write_error_ = 0;
  document_ =
      std::make_unique<PdfDocument>([this](std::span<const std::uint8_t> bytes) { return WriteToFile(bytes); }, paper_);
}

bool PdfPrinter::WriteToFile(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      write_error_ = written < 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

void PdfPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (!document_) throw console::DeviceError{console::error::kDeviceUnavailable};
  document_->Feed(bytes);
  if (document_->Failed()) {
    throw console::DeviceError{console::error::kDeviceIoError,
                               "cannot write " + path_ + ": " + std::strerror(write_error_)};
  }
}

void PdfPrinter::Close() noexcept {
  if (fd_ < 0) return;
  // A failure already raised at a line is not told again.
  const bool failed_before = document_->Failed();
  document_->Finish();  // draws the last sheet and completes the file
  const bool failed_now = !failed_before && document_->Failed();
  document_.reset();
  if (inputs_ != nullptr) inputs_->PrinterClosed();
  if (::close(fd_) != 0 && !failed_before && !failed_now && errno != EINTR) {
    write_error_ = errno;
    fd_ = -1;
    TellAtClose(report_at_close_, [this] { return "cannot write " + path_ + ": " + std::strerror(write_error_); });
    return;
  }
  fd_ = -1;
  if (failed_now) {
    TellAtClose(report_at_close_, [this] {
      return "cannot write " + path_ + ": " + std::strerror(write_error_) + "; the PDF is incomplete";
    });
  }
}

}  // namespace quendravil::host

#if defined(__SANITIZE_ADDRESS__)
// Measured with fontconfig 2.14.1: parsing its XML configuration loses 288 bytes once
// a process, inside the library (FcConfigParseAndLoad through expat), whatever the
// caller does. The leak checker is told to pass over that library's own allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
