#pragma once
// Which document a printer gets, and the document made for it:
//
//   bytes        the stream as it is (application/vnd.cups-raw): a raw CUPS queue
//   PDF          the pages as a line printer prints them (application/pdf): a CUPS
//                queue with a driver, a driverless printer that takes PDF
//   PWG raster   the same pages as an image (image/pwg-raster): a driverless printer
//                that takes raster and no PDF
//   UTF-8 text   the stream transcoded (text/plain): a driverless printer that takes
//                only text, or a queue told to get text
//
// A driverless printer's choice is made from what it says it takes
// (document-format-supported and the raster's own attributes), in that order: PDF,
// else raster, else text, else none, and then its formats are named.

#include <cups/cups.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/printer/page_document.h"
#include "host/printer/page_renderer.h"
#include "host/printer/raster_document.h"

namespace quendravil::host {

enum class DocumentKind { Bytes, Pdf, PwgRaster, Utf8Text };

struct DocumentFormat {
  DocumentKind kind = DocumentKind::Bytes;
  PaperSize paper;      // for the pages: the printer's default paper, else the system's
  RasterFormat raster;  // for PWG raster
  // For text: the printer lists utf-8 among its charsets, so the job says it.
  bool names_charset = false;

  // The MIME type the document goes as.
  const char* MimeType() const;
  bool operator==(const DocumentFormat&) const = default;
};

// A document of the format, writing to `sink`; a job's document ends with its last
// sheet that shows a glyph.
std::unique_ptr<PageDocument> MakeDocument(const DocumentFormat& format, PageDocument::Sink sink);

// The paper a PWG media name stands for ("iso_a4_210x297mm", "na_letter_8.5x11in");
// none for a name that gives no size.
std::optional<PaperSize> PaperFromPwgName(std::string_view name);

struct DriverlessChoice {
  std::optional<DocumentFormat> format;
  std::string refusal;  // when there is none: what the printer takes instead
};

// The document for a driverless printer, from its Get-Printer-Attributes answer; its
// media-default gives the paper, else `paper`.
DriverlessChoice ChooseDriverlessFormat(ipp_t* attributes, const PaperSize& paper);

// The attributes the choice reads, for the request that asks for them.
inline constexpr const char* kDriverlessFormatAttributes[] = {
    "document-format-supported",          "pwg-raster-document-resolution-supported",
    "pwg-raster-document-type-supported", "pwg-raster-document-sheet-back",
    "document-charset-supported",         "media-default"};

}  // namespace quendravil::host
