// Smudge in the real window, on a private virtual display with synthetic input (xdotool): a
// drag from a blue area across its hard edge into a yellow one shows the smear while the button
// is still held, the release leaves the canvas looking as it did under the held pointer, and
// Ctrl+Z brings the yellow back. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "io/records/doc_file.h"
#include "program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::array<int, 3> kBlue{20, 40, 160}, kYellow{240, 200, 40};

// A band of the window as (r, g, b) per pixel, row by row.
struct Band {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::array<int, 3>> px;
  const std::array<int, 3>& at(int i, int j) const { return px[std::size_t(j) * width + i]; }
};

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > tolerance) return false;
  return true;
}

struct RetouchWindow : test::ProgramWindow {
  RetouchWindow() : ProgramWindow("quoril-retouch-window") {}

  // A 512 x 256 canvas: over a white paper, a layer blue on the left tile and yellow on the
  // right one, which is active.
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    DocFile doc = test::blank_doc_file(512, 256);
    LayerData paper;
    paper.name = "Paper";
    paper.tiles = {test::solid_tile_blob(255, 255, 255), test::solid_tile_blob(255, 255, 255)};
    doc.layers.push_back(std::move(paper));
    LayerData layer;
    layer.id = 1;
    layer.name = "Layer 1";
    layer.tiles = {test::solid_tile_blob(std::uint8_t(kBlue[0]), std::uint8_t(kBlue[1]), std::uint8_t(kBlue[2])),
                   test::solid_tile_blob(std::uint8_t(kYellow[0]), std::uint8_t(kYellow[1]), std::uint8_t(kYellow[2]))};
    doc.layers.push_back(std::move(layer));
    doc.active_layer = 1;
    const auto path = folder.path / "two-colours.quoril";
    test::write_doc_file(path, std::move(doc));
    start_with(path);
  }

  Band read_band(int x, int y, int width, int height) {
    Band b{x, y, width, height, {}};
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return b;
    if (XImage* image = XGetImage(d, std::stoul(window), x, y, width, height, AllPlanes, ZPixmap)) {
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          b.px.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return b;
  }

  // The first yellow window column after the blue along row `y` (the view may blend a column
  // or two between them).
  std::optional<int> edge_at(int y) {
    const Band row = read_band(0, y, 1280, 1);
    std::optional<int> blue;
    for (int i = 0; i < row.width && i < int(row.px.size()); ++i) {
      if (near(row.at(i, 0), kBlue, 12)) blue = i;
      if (blue && i - *blue <= 3 && near(row.at(i, 0), kYellow, 12)) return i;
    }
    return std::nullopt;
  }
};

TEST_F(RetouchWindow, SmudgeShowsWhileDraggingAndTheReleaseKeepsWhatWasShown) {
  constexpr int y = 412;
  std::optional<int> edge;
  ASSERT_TRUE(eventually([&] { return (edge = edge_at(y)).has_value(); })) << "the two colours meet on the canvas";
  const Band before = read_band(*edge + 4, y - 3, 24, 6);

  click(21, 299);  // the tool strip's Smudge button
  // Pressed in the blue and dragged over the edge into the yellow, the button still held.
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(*edge - 60) + " " +
                    std::to_string(y) + " mousedown 1";
  // It ends well past the sampled band, so the brush outline stays clear of it.
  for (int i = 1; i <= 32; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(*edge - 60 + i * 5) + " " + std::to_string(y) +
           " sleep 0.03";
  test::run(display.name, cmd);
  // The smear shows over the yellow next to the edge while the stroke is still open: on
  // average its pixels are well off the yellow.
  const auto band = [&] { return read_band(*edge + 4, y - 3, 24, 6); };
  const auto smeared = [&](const Band& b) {
    long off = 0;
    for (const auto& p : b.px)
      for (int k = 0; k < 3; ++k) off += std::abs(p[k] - kYellow[k]);
    return !b.px.empty() && off > 45 * long(b.px.size());
  };
  Band held;
  EXPECT_TRUE(eventually([&] { return smeared(held = band()); })) << "the blue is carried into the yellow while dragging";
  shot("retouch-held");

  test::run(display.name, "xdotool mouseup 1");
  settle();
  shot("retouch-released");
  // The release writes the stroke into the layer: the canvas keeps what it showed.
  const Band released = band();
  EXPECT_TRUE(smeared(released));
  ASSERT_EQ(released.px.size(), held.px.size());
  int moved = 0;
  for (std::size_t i = 0; i < held.px.size(); ++i) moved += near(held.px[i], released.px[i], 3) ? 0 : 1;
  EXPECT_EQ(moved, 0) << "pixels that changed at the release";

  key("ctrl+z");
  EXPECT_TRUE(eventually([&] {
    const Band now = band();
    return std::equal(now.px.begin(), now.px.end(), before.px.begin(), before.px.end(),
                      [](const auto& a, const auto& b) { return near(a, b, 3); });
  })) << "undo brings the yellow back";
  shot("retouch-undone");
}

}  // namespace
}  // namespace quoril
