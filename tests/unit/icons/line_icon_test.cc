// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/line_icon.h"

namespace fenlo {
namespace {

// An icon drawn on a larger transparent canvas, offset so that anything drawn
// outside its square shows; one ARGB32 pixel per entry.
struct Canvas {
  static constexpr int kMargin = 8;
  static constexpr int kSide = kLineIconSize + 2 * kMargin;
  std::vector<uint32_t> pixels;

  Canvas(LineIcon icon, const GdkRGBA& colour) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, kMargin, kMargin);
    draw_line_icon(cr, icon, colour);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < kSide; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      pixels.insert(pixels.end(), row, row + kSide);
    }
    cairo_surface_destroy(s);
  }
  uint32_t at(int x, int y) const { return pixels[y * kSide + x]; }
  static bool inside(int x, int y) {
    return x >= kMargin && y >= kMargin && x < kMargin + kLineIconSize &&
           y < kMargin + kLineIconSize;
  }
};

TEST(LineIcon, EachIconDrawsInItsSquareInTheGivenColourOnly) {
  const GdkRGBA colour{0x19 / 255.0, 0x76 / 255.0, 0xd2 / 255.0, 1.0};  // the buttons' blue
  for (LineIcon icon : {LineIcon::edit, LineIcon::link}) {
    SCOPED_TRACE(static_cast<int>(icon));
    Canvas c(icon, colour);
    int painted = 0;
    int strong = 0;
    for (int y = 0; y < Canvas::kSide; ++y) {
      for (int x = 0; x < Canvas::kSide; ++x) {
        const uint32_t p = c.at(x, y);
        if (p == 0) continue;
        EXPECT_TRUE(Canvas::inside(x, y)) << "drawn outside its square at " << x << "," << y;
        ++painted;
        const unsigned a = p >> 24;
        if (a < 0x80) continue;  // edge pixels: too little colour to judge
        ++strong;
        // Premultiplied: each channel over alpha is the colour itself.
        const unsigned rgb[] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
        const unsigned want[] = {0x19, 0x76, 0xd2};
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(rgb[i] * 255.0 / a, want[i], 3.0)
              << "channel " << i << " at " << x << "," << y;
        }
      }
    }
    // Lines, not a blot and not nothing.
    EXPECT_GT(strong, 20);
    EXPECT_LT(painted, kLineIconSize * kLineIconSize / 2);
  }
}

TEST(LineIcon, EditAndLinkAreDifferentDrawings) {
  const GdkRGBA black{0, 0, 0, 1};
  EXPECT_NE(Canvas(LineIcon::edit, black).pixels, Canvas(LineIcon::link, black).pixels);
}

}  // namespace
}  // namespace fenlo
