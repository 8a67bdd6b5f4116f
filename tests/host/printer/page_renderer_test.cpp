// A laid-out form drawn on paper: where forms of other lengths go on the sheet, and
// the strokes of an underline, read back from an image of the sheet.

#include "host/printer/page_renderer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

const PaperSize kA4{"a4", 595.2756, 841.8898};

TEST(PageRenderer, AShortFormIsTheTopOfAStandardOneAndALongOneFitsTheMargins) {
  const PageRenderer renderer(kA4);
  const GridPlacement standard = renderer.Placement();
  const GridPlacement shorter = renderer.PlacementFor(2 * kUnitsPerInch);
  EXPECT_DOUBLE_EQ(shorter.scale, standard.scale);
  EXPECT_DOUBLE_EQ(shorter.left_pt, standard.left_pt);
  EXPECT_DOUBLE_EQ(shorter.top_pt, standard.top_pt);
  EXPECT_LT(shorter.height_pt, standard.height_pt / 5);

  // 127 lines at 1/6 in, the longest ESC C makes: 21.2 in on 11.7 in of paper.
  const GridPlacement longer = renderer.PlacementFor(127 * kUnitsPerInch / 6);
  EXPECT_LT(longer.scale, 0.55);
  EXPECT_NEAR(longer.top_pt, PageRenderer::kMarginPt, 0.001);
  EXPECT_NEAR(longer.top_pt + longer.height_pt, kA4.height_pt - PageRenderer::kMarginPt, 0.001);
  EXPECT_NEAR(longer.left_pt, (kA4.width_pt - longer.width_pt) / 2, 0.001);
}

// The coverage of an image of the sheet at 288 dpi, one byte a dot, looked at by
// the point.
constexpr int kDotsPerPoint = 4;

struct Sheet {
  std::vector<unsigned char> ink;
  int stride = 0;
  bool Dark(double x_pt, double y_pt) const {
    const int x = static_cast<int>(x_pt * kDotsPerPoint);
    const int y = static_cast<int>(y_pt * kDotsPerPoint);
    return ink[static_cast<std::size_t>(y * stride + x)] >= 128;
  }
};

Sheet Draw(const PageRenderer& renderer, const PrintedPage& page) {
  const int width = static_cast<int>(kA4.width_pt) * kDotsPerPoint;
  const int height = static_cast<int>(kA4.height_pt) * kDotsPerPoint;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cairo = cairo_create(image);
  cairo_scale(cairo, kDotsPerPoint, kDotsPerPoint);
  renderer.Draw(cairo, page);
  cairo_destroy(cairo);
  cairo_surface_flush(image);
  Sheet sheet;
  sheet.stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  sheet.ink.assign(data, data + static_cast<std::ptrdiff_t>(sheet.stride) * height);
  cairo_surface_destroy(image);
  return sheet;
}

// "a   b" underlined, and the same not underlined beside it: the line runs unbroken
// from a's left edge to b's right edge, under the spaces too, and nowhere else.
TEST(PageRenderer, AnUnderlineRunsUnbrokenUnderTheSpaces) {
  const PageRenderer renderer(kA4);
  PrintedPage page;
  const std::string text = "a   b";
  constexpr int kWidth = kUnitsPerInch / 10;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int left = static_cast<int>(i) * kWidth;
    page.glyphs.push_back({left, 0, kWidth, static_cast<std::uint8_t>(text[i]), false, false, true});
    page.glyphs.push_back({left + 40 * kWidth, 0, kWidth, static_cast<std::uint8_t>(text[i]), false, false, false});
  }
  const Sheet sheet = Draw(renderer, page);
  const GridPlacement& grid = renderer.Placement();
  const double column = grid.scale * 7.2;
  // The underline's row: the darkest one below the baseline, within the line's box.
  double row = -1;
  for (double y = grid.top_pt; y < grid.top_pt + 14; y += 0.25) {
    bool all = true;
    for (double x = grid.left_pt + 0.25; x < grid.left_pt + 5 * column - 0.25; x += 0.25) all = all && sheet.Dark(x, y);
    if (all) row = y;
  }
  ASSERT_GE(row, 0) << "no unbroken underline under the five columns";
  EXPECT_FALSE(sheet.Dark(grid.left_pt + 5 * column + 1.5, row)) << "the line goes past b";
  for (double x = grid.left_pt + 40 * column; x < grid.left_pt + 45 * column; x += 0.25) {
    EXPECT_FALSE(sheet.Dark(x, row) && sheet.Dark(x + column, row) && sheet.Dark(x + 2 * column, row))
        << "an underline where none was asked for, at " << x;
  }
}

}  // namespace
}  // namespace quendravil::host
