// Comic panels written into a finished picture: fills under the artwork, paper outside, borders.
#include "canvas/cpu/panel_burn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

struct Image {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Image(std::uint32_t w_, std::uint32_t h_, Rgba fill = {0, 0, 0, 0}) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4) {
    for (std::size_t i = 0; i < px.size(); i += 4) std::copy(fill.begin(), fill.end(), px.begin() + std::ptrdiff_t(i));
  }
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void set(std::uint32_t x, std::uint32_t y, Rgba c) { std::copy(c.begin(), c.end(), px.begin() + std::ptrdiff_t((std::size_t{y} * w + x) * 4)); }
};

Panel panel(float x0, float y0, float x1, float y1) {
  Panel p;
  p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
  return p;
}

TEST(PanelBurn, CornersAndPixelBounds) {
  // Corners in outline order, either corner order of the rectangle.
  const auto c = panel_corners(panel(10, 8, 2, 4));
  EXPECT_EQ(c[0], (PanelPoint{2, 4}));
  EXPECT_EQ(c[2], (PanelPoint{10, 8}));
  Panel turned = panel(0, 0, 4, 2);
  turned.rotation = 3.14159265f / 2;  // a quarter turn about (2, 1)
  const auto t = panel_corners(turned);
  EXPECT_NEAR(t[0][0], 3, 1e-5);
  EXPECT_NEAR(t[0][1], -1, 1e-5);
  // Bounds: scaled, widened, floored / ceiled and cut to the image.
  EXPECT_EQ(panel_pixel_bounds(panel(2.5f, 3.5f, 6.2f, 7.1f), 1, 1, 100, 100), (PanelPixelBox{1, 2, 7, 7}));
  EXPECT_EQ(panel_pixel_bounds(panel(2, 2, 6, 6), 2, 0, 10, 10), (PanelPixelBox{4, 4, 6, 6}));
  EXPECT_FALSE(panel_pixel_bounds(panel(20, 20, 30, 30), 1, 0, 10, 10));
  EXPECT_FALSE(panel_pixel_bounds(panel(0, 0, NAN, 3), 1, 0, 10, 10));
}

TEST(PanelBurn, PaperOutsideFillUnderArtworkBorderOnTop) {
  Image img(40, 40);
  img.set(10, 10, {0, 0, 255, 255});  // opaque artwork inside the panel
  img.set(30, 30, {0, 0, 255, 255});  // artwork outside every panel
  Panel p = panel(5, 5, 25, 25);
  p.fill_rgba = Rgba{255, 0, 0, 255};
  p.border_width = 2;
  p.border_rgba = {0, 255, 0, 255};
  burn_panels_into_image(img.px, img.w, img.h, std::span(&p, 1), 1.0f, 0.0f, kWhitePaper);
  EXPECT_EQ(img.at(10, 10), (Rgba{0, 0, 255, 255}));   // artwork stays over the fill
  EXPECT_EQ(img.at(15, 15), (Rgba{255, 0, 0, 255}));   // fill where the artwork is clear
  EXPECT_EQ(img.at(30, 30), (Rgba{255, 255, 255, 255}));  // paper covers what lies outside
  EXPECT_EQ(img.at(0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(img.at(5, 15), (Rgba{0, 255, 0, 255}));    // the border line, centred on the edge
  EXPECT_EQ(img.at(24, 15), (Rgba{0, 255, 0, 255}));
}

TEST(PanelBurn, LaterFillReplacesEarlierUnderTheSameArtwork) {
  Image img(30, 30);
  img.set(12, 12, {0, 0, 0, 128});  // half-covering artwork in the overlap
  Panel a = panel(0, 0, 20, 20), b = panel(10, 10, 30, 30);
  a.fill_rgba = Rgba{255, 0, 0, 255};
  b.fill_rgba = Rgba{0, 0, 255, 255};
  const Panel both[] = {a, b};
  burn_panels_into_image(img.px, img.w, img.h, both, 1.0f, 0.0f, kWhitePaper);
  EXPECT_EQ(img.at(15, 15), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(img.at(5, 5), (Rgba{255, 0, 0, 255}));
  // The half-black artwork over blue, mixed in linear light: no red from the first fill.
  const Rgba mixed = img.at(12, 12);
  EXPECT_EQ(mixed[0], 0);
  EXPECT_EQ(mixed[3], 255);
  EXPECT_NEAR(mixed[2], 188, 2);
}

TEST(PanelBurn, ThumbnailScaleMinimumBorderAndRefusedInputs) {
  // At a tenth of the size a 2-pixel border would be 0.2: the minimum width of 1 keeps it seen.
  Image small(20, 20);
  Panel p = panel(20, 20, 180, 180);
  p.border_width = 2;
  p.border_rgba = {0, 0, 0, 255};
  burn_panels_into_image(small.px, small.w, small.h, std::span(&p, 1), 0.1f, 1.0f, 0x00FFFF);  // yellow paper
  EXPECT_EQ(small.at(0, 0), (Rgba{255, 255, 0, 255}));
  EXPECT_LT(small.at(2, 10)[0], 64);
  EXPECT_EQ(small.at(10, 10)[3], 0);  // inside: clear, no fill
  // A buffer shorter than the image, or an empty size, changes nothing.
  Image img(8, 8);
  std::vector<std::uint8_t> shorter(img.px.begin(), img.px.end() - 1);
  const auto before = shorter;
  burn_panels_into_image(shorter, 8, 8, std::span(&p, 1), 1.0f, 0.0f, kWhitePaper);
  EXPECT_EQ(shorter, before);
  burn_panels_into_image(img.px, 0, 8, std::span(&p, 1), 1.0f, 0.0f, kWhitePaper);
  EXPECT_EQ(img.at(0, 0)[3], 0);
}

}  // namespace
}  // namespace quoril
