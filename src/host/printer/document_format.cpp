// The document kinds' MIME types and makers, and a driverless printer's choice.

#include "host/printer/document_format.h"

#include <cstdlib>
#include <limits>

#include "host/printer/pdf_document.h"
#include "host/printer/text_document.h"

namespace quendravil::host {
namespace {

constexpr const char* kPdf = "application/pdf";
constexpr const char* kPwgRaster = "image/pwg-raster";
constexpr const char* kText = "text/plain";
// The resolution a page of text is sharp at; the printer's nearest is taken.
constexpr int kWantedDpi = 300;

// IPP_TAG_ZERO finds the attribute whatever its value type, so this serves MIME type and charset
// lists alike. An attribute the printer left out counts as not listing the value.
bool Lists(ipp_t* attributes, const char* name, const char* value) {
  ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_ZERO);
  return attribute != nullptr && ippContainsString(attribute, value) != 0;
}

// The raster the printer takes that a page of text is best sent in; none when it
// lists no resolution or none of the colour spaces drawn here.
std::optional<RasterFormat> RasterFor(ipp_t* attributes) {
  RasterFormat format;
  ipp_attribute_t* types = ippFindAttribute(attributes, "pwg-raster-document-type-supported", IPP_TAG_KEYWORD);
  bool found_type = false;
  // The order is the preference: the first of these the printer names wins, so one that takes both
  // srgb_8 and sgray_8 gets sgray_8.
  for (const char* type : {"sgray_8", "black_1", "srgb_8"}) {
    if (types != nullptr && ippContainsString(types, type)) {
      format.type = type;
      found_type = true;
      break;
    }
  }
  ipp_attribute_t* resolutions =
      ippFindAttribute(attributes, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION);
  int best = std::numeric_limits<int>::max();
  for (int i = 0; resolutions != nullptr && i < ippGetCount(resolutions); ++i) {
    int y_dpi = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x_dpi = ippGetResolution(resolutions, i, &y_dpi, &units);
    if (units == IPP_RES_PER_CM) {
      // The distance below is measured in dots per inch. Adding 0.5 before the cast rounds to
      // nearest: 118 per cm is 299.72 and becomes 300, where plain truncation would give 299.
      x_dpi = static_cast<int>(x_dpi * 2.54 + 0.5);
      y_dpi = static_cast<int>(y_dpi * 2.54 + 0.5);
    }
    if (x_dpi <= 0 || y_dpi <= 0) continue;
    // Both axes count: 600 x 600 is 600 away, 203 x 203 only 194, so the latter wins. The strict
    // comparison keeps the earlier listed of two equally near, such as 200 x 200 ahead of 400 x
    // 400.
    const int distance = std::abs(x_dpi - kWantedDpi) + std::abs(y_dpi - kWantedDpi);
    if (distance < best) {
      best = distance;
      format.x_dpi = x_dpi;
      format.y_dpi = y_dpi;
    }
  }
  // A best still at its starting maximum means no entry had two positive axes. Returning none lets
  // the caller go on to text.
  if (!found_type || best == std::numeric_limits<int>::max()) return std::nullopt;
  // The sheet-back value is optional: without it the raster is still usable and sheet_back keeps
  // its default.
  if (ipp_attribute_t* back = ippFindAttribute(attributes, "pwg-raster-document-sheet-back", IPP_TAG_KEYWORD)) {
    if (const char* value = ippGetString(back, 0, nullptr)) format.sheet_back = value;
  }
  return format;
}

// Used only in the refusals, where it follows "it takes", so a missing or empty list must still
// yield words.
std::string FormatsOf(ipp_t* attributes) {
  std::string formats;
  if (ipp_attribute_t* supported = ippFindAttribute(attributes, "document-format-supported", IPP_TAG_MIMETYPE)) {
    for (int i = 0; i < ippGetCount(supported); ++i) {
      if (i > 0) formats += ", ";
      formats += ippGetString(supported, i, nullptr);
    }
  }
  return formats.empty() ? std::string("no format it names") : formats;
}

}  // namespace

const char* DocumentFormat::MimeType() const {
  switch (kind) {
    case DocumentKind::Bytes:
      return CUPS_FORMAT_RAW;
    case DocumentKind::Pdf:
      return kPdf;
    case DocumentKind::PwgRaster:
      return kPwgRaster;
    case DocumentKind::Utf8Text:
      return kText;
  }
  // Reached only when kind holds no enumerator's value; it then goes as raw bytes, in step with
  // MakeDocument's fallback.
  return CUPS_FORMAT_RAW;
}

// Exactly one branch runs, so the sink is moved once, into the document that is returned.
std::unique_ptr<PageDocument> MakeDocument(const DocumentFormat& format, PageDocument::Sink sink) {
  switch (format.kind) {
    case DocumentKind::Pdf:
      return std::make_unique<PdfDocument>(std::move(sink), format.paper, PageLayout::TrailingBlanks::Dropped);
    case DocumentKind::PwgRaster:
      return std::make_unique<RasterDocument>(std::move(sink), format.paper, format.raster,
                                              PageLayout::TrailingBlanks::Dropped);
    case DocumentKind::Utf8Text:
      return std::make_unique<TextDocument>(std::move(sink));
    case DocumentKind::Bytes:
      break;
  }
  return std::make_unique<BytesDocument>(std::move(sink));
}

std::optional<PaperSize> PaperFromPwgName(std::string_view name) {
  // A string_view need not end in NUL, which the C call requires, hence the copy.
  const std::string text(name);
  pwg_media_t* media = pwgMediaForPWG(text.c_str());
  if (media == nullptr || media->width <= 0 || media->length <= 0) return std::nullopt;
  // libcups gives sizes in hundredths of a millimetre, 2540 to the inch, and the result is in
  // points, 72 to the inch: A4's 21000 x 29700 becomes about 595.3 x 841.9. The PPD name is
  // preferred; the name passed in stands in where there is none.
  return PaperSize{media->ppd ? media->ppd : text, media->width * 72.0 / 2540.0, media->length * 72.0 / 2540.0};
}

DriverlessChoice ChooseDriverlessFormat(ipp_t* attributes, const PaperSize& paper) {
  DocumentFormat format;
  format.paper = paper;
  if (ipp_attribute_t* media = ippFindAttribute(attributes, "media-default", IPP_TAG_ZERO)) {
    if (const char* name = ippGetString(media, 0, nullptr)) {
      // A default name that gives no size leaves the caller's paper in place.
      if (const auto size = PaperFromPwgName(name)) format.paper = *size;
    }
  }
  if (Lists(attributes, "document-format-supported", kPdf)) {
    format.kind = DocumentKind::Pdf;
    return {format, {}};
  }
  if (Lists(attributes, "document-format-supported", kPwgRaster)) {
    // Listing the raster type is not enough: without a usable colour space and resolution the
    // choice falls through to text, and kind is still untouched.
    if (const auto raster = RasterFor(attributes)) {
      format.kind = DocumentKind::PwgRaster;
      format.raster = *raster;
      return {format, {}};
    }
  }
  if (Lists(attributes, "document-format-supported", kText)) {
    format.kind = DocumentKind::Utf8Text;
    format.names_charset = Lists(attributes, "document-charset-supported", "utf-8");
    return {format, {}};
  }
  // Getting here with raster listed means RasterFor found nothing usable, so this refusal gives
  // that reason instead of claiming raster is not taken.
  if (Lists(attributes, "document-format-supported", kPwgRaster)) {
    return {std::nullopt,
            "the printer takes neither application/pdf nor text/plain, and names for image/pwg-raster no "
            "resolution or none of sgray_8, black_1, srgb_8 (it takes " +
                FormatsOf(attributes) + ")"};
  }
  return {std::nullopt, "the printer takes none of application/pdf, image/pwg-raster, text/plain (it takes " +
                            FormatsOf(attributes) + ")"};
}

}  // namespace quendravil::host
