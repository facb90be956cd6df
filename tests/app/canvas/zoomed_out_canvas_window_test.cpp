// A large document fitted into the real window, on a private virtual display: the zoomed-out
// canvas shows the composite's smaller mip level, so one-pixel stripes read as an even grey
// instead of the bands a view reading every few pixels of the full picture makes. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "tiles/tile_blob.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

struct ZoomedOutCanvasWindow : test::ProgramWindow {
  ZoomedOutCanvasWindow() : ProgramWindow("quoril-zoomed-out-canvas-window") {}
};

// Alternating one-pixel columns of white and black.
void write_striped_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  DocFile doc = test::blank_doc_file(width, height);
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const std::uint8_t v = (i / 4) % 2 == 0 ? 255 : 0;
    pixels[i] = pixels[i + 1] = pixels[i + 2] = v;
    pixels[i + 3] = 255;
  }
  const TileBlob blob = pack_tile(pixels);
  LayerData layer;
  layer.id = 0;
  layer.name = "Stripes";
  layer.tiles.assign(std::uint64_t{(width + 255) / 256} * ((height + 255) / 256),
                     std::vector<std::uint8_t>(blob.begin(), blob.end()));
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  test::write_doc_file(path, std::move(doc));
}

TEST_F(ZoomedOutCanvasWindow, FineStripesReadAsAnEvenGrey) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "stripes.quoril";
  // Fitted into the window's canvas area it shows at about a fifth of its size: the view reads
  // a level of averages, an even grey of half the light of white.
  write_striped_document(path, 3000, 600);
  start_drawing_with(path);
  const auto [cx, cy] = test::canvas_area_centre();
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The red channel along a run of the canvas's middle row.
  const auto row = [&] {
    std::vector<int> reds;
    test::count_window_points(screen.display, window, std::array<int, 4>{cx - 150, cy, 300, 1}, [&](int r, int, int) {
      reds.push_back(r);
      return true;
    });
    return reds;
  };
  std::vector<int> reds;
  const bool even = test::eventually([&] {
    reds = row();
    if (reds.empty()) return false;
    const auto [lo, hi] = std::minmax_element(reds.begin(), reds.end());
    return *hi - *lo <= 12 && std::abs(*lo - 188) <= 12;
  });
  shot("zoomed_out_stripes");
  ASSERT_FALSE(reds.empty());
  const auto [lo, hi] = std::minmax_element(reds.begin(), reds.end());
  EXPECT_TRUE(even) << "the stripes show from " << *lo << " to " << *hi
                    << " in red; half the light of white is about 188";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
