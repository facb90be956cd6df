// Zoomed in, graphic layers are drawn at the screen's resolution, in the real window on a
// private virtual display with synthetic input (xdotool): white paper under a graphic layer
// holding a black 1-unit line, nearly upright, and a black 10-unit square. Two steps of Zoom In
// make about 9 screen pixels of each canvas pixel (the square's width says how many), and the
// line's edges, where the paper turns black along a screen row, take a pixel or two instead of
// the magnified pixel's width. A raster layer shown over the artwork keeps the magnified pixels
// (a picture of the artwork alone would lay it over that layer), and undoing that layer brings
// the sharp drawing back. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tools/object_window_fixture.h"
#include "ui/real_display.h"
#include "vector/vector_node.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

VectorNodeRef black_path(std::uint64_t id, std::initializer_list<VectorPoint> pts, bool closed) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : pts) sp.anchors.push_back({p, p, p});
  sp.closed = closed;
  o.subpaths = {sp};
  AppearanceItem row;
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  if (!closed) {
    row.kind = AppearanceRowKind::Stroke;
    row.width = 1;
  }
  o.appearance.rows = {row};
  return make_vector_node(std::move(o));
}

// The window's canvas room at its default size, clear of docks and bars.
constexpr std::array<int, 4> kRoom{380, 120, 560, 560};

// What a look at the room finds: the square's width in screen pixels, and along the rows
// that cross the line the widest run of pixels between paper and black at one of its edges.
struct Look {
  int square = 0;
  int widest_edge = 0;
  int rows = 0;
};

std::optional<Look> look(Display* d, const std::string& window) {
  XImage* image = XGetImage(d, std::stoul(window), kRoom[0], kRoom[1], kRoom[2], kRoom[3], AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  auto grey = [&](int x, int y) {
    const unsigned long p = XGetPixel(image, x, y);
    return (int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF)) / 3;
  };
  Look out;
  for (int y = 0; y < kRoom[3]; y += 5) {
    // Runs of dark pixels along the row: the square's (the widest) and the line's.
    int x = 0;
    std::vector<std::pair<int, int>> runs;
    while (x < kRoom[2]) {
      if (grey(x, y) >= 128) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < kRoom[2] && grey(x, y) < 128) ++x;
      runs.emplace_back(from, x);
    }
    for (auto [a, b] : runs) out.square = std::max(out.square, b - a);
    if (runs.size() != 1 || runs[0].second - runs[0].first > 30) continue;  // the line alone
    const auto [a, b] = runs[0];
    if (a < 20 || b > kRoom[2] - 20) continue;
    int left = 0, right = 0;
    for (int k = a - 1; k > 0 && grey(k, y) < 245; --k) ++left;
    for (int k = b; k < kRoom[2] && grey(k, y) < 245; ++k) ++right;
    out.widest_edge = std::max({out.widest_edge, left, right});
    ++out.rows;
  }
  XDestroyImage(image);
  return out;
}

struct SharpZoomWindow : test::ObjectWindow {
  SharpZoomWindow() : ObjectWindow("quoril-sharp-zoom-window") {}
  std::filesystem::path path = folder.path / "line.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // A 260 x 170 canvas, which the window fits at about 225 %. The line from (131.4, 25) to
    // (128.6, 145) passes the canvas centre, where Zoom In holds the view; the square stands
    // left of it, away from the line's rows.
    test::write_paper_and_artwork(path,
                                  {black_path(1, {{131.4f, 25}, {128.6f, 145}}, false),
                                   black_path(2, {{100, 95}, {110, 95}, {110, 105}, {100, 105}}, true)},
                                  3, 260, 170);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(SharpZoomWindow, ZoomedInALineIsDrawnAtTheScreensResolution) {
  start_with(path);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  key("ctrl+equal");
  key("ctrl+equal");
  std::optional<Look> first = look(screen.display, window);
  ASSERT_TRUE(first.has_value());
  shot("sharp_zoom_first");
  // The square of 10 canvas pixels: 8 to 9 screen pixels each.
  EXPECT_GE(first->square, 80);
  EXPECT_LE(first->square, 95);
  std::optional<Look> now;
  const bool sharp = eventually([&] {
    now = look(screen.display, window);
    return now && now->rows > 20 && now->widest_edge <= 2;
  });
  shot("sharp_zoom_settled");
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(sharp) << "the line's edge takes " << now->widest_edge << " screen pixels over " << now->rows
                     << " rows (first look: " << first->widest_edge << ")";
  // A new raster layer over the artwork: the magnified pixels come back and stay.
  palette("New Layer");
  std::this_thread::sleep_for(1500ms);
  now = look(screen.display, window);
  shot("sharp_zoom_raster_above");
  ASSERT_TRUE(now.has_value());
  EXPECT_FALSE(now->rows > 20 && now->widest_edge <= 2) << "a sharp picture laid over a raster layer";
  // Undone, the artwork is on top again and sharp once more.
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] {
    now = look(screen.display, window);
    return now && now->rows > 20 && now->widest_edge <= 2;
  })) << "not sharp again after the undo";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
