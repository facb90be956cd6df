// A Photoshop file named on the command line opens in the program as a user sees it: the
// canvas shows its layers as composed, with a layer mask cutting a hole in the top layer, a
// hidden layer left out, and the layers inside their group.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/app_fixture.h"
#include "app/program_harness.h"
#include "io/psd/psd_writer.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::Display_;
using test::HomeProgram;

using test::close_to;

// Where the canvas shows: the box of the window's pixels in the document's two visible
// colours, left of the right-hand dock (whose layer thumbnails wear the same colours).
struct CanvasBox {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool found() const { return right >= left; }
};
CanvasBox canvas_box(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  CanvasBox box{a.width, a.height, -1, -1};
  for (int y = 0; y < a.height; y += 4)
    for (int x = 0; x < a.width - 320; x += 4) {
      const unsigned long p = test::pixel_at(d, w, x, y);
      if (!close_to(p, 220, 30, 30) && !close_to(p, 30, 30, 220)) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  return box;
}

PsdWriterLayer solid(const char* name, std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) {
  PsdWriterLayer layer;
  layer.name = name;
  layer.bottom = h;
  layer.right = w;
  layer.rgba.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < layer.rgba.size(); i += 4) {
    layer.rgba[i] = r;
    layer.rgba[i + 1] = g;
    layer.rgba[i + 2] = b;
    layer.rgba[i + 3] = 255;
  }
  return layer;
}

TEST(PsdOpenProgram, ShowsTheLayersOfAPsdNamedOnTheCommandLine) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-psd-program");
  const std::uint32_t w = 300, h = 200;
  PsdWriterLayer paper = solid("Paper", w, h, 220, 30, 30);
  PsdWriterLayer hidden = solid("Hidden", w, h, 30, 220, 30);
  hidden.visible = false;
  PsdWriterLayer top = solid("Top", w, h, 30, 30, 220);
  // The mask hides the top layer in the middle third.
  top.mask.assign(std::size_t{w} * h, 255);
  for (std::uint32_t y = h / 3; y < 2 * h / 3; ++y)
    for (std::uint32_t x0 = w / 3; x0 < 2 * w / 3; ++x0) top.mask[std::size_t{y} * w + x0] = 0;
  const std::vector<PsdSectionRecord> records{paper, PsdDivider{}, hidden, top,
                                              PsdWriterFolder{"Group", 0, 1.0f, true, false, {}, false}};
  auto file = write_psd_document(w, h, 72.0f, {}, records, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0));
  ASSERT_TRUE(file) << file.error();
  const auto path = folder.path / "layers.psd";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));

  HomeProgram program({path.string()});
  const Window win = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(win, 0u);
  // The layout settles over the first frames: wait for the same box twice.
  CanvasBox box, last;
  for (int i = 0; i < 100 && !(box.found() && box.left == last.left && box.top == last.top &&
                               box.right == last.right && box.bottom == last.bottom);
       ++i) {
    std::this_thread::sleep_for(300ms);
    last = box;
    box = canvas_box(x.display, win);
  }
  ASSERT_TRUE(box.found()) << "the document never showed";
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const unsigned long centre = test::pixel_at(x.display, win, cx, cy);
  EXPECT_TRUE(close_to(centre, 220, 30, 30)) << "the paper through the mask's hole, " << std::hex << centre;
  // Off the hole, inside the canvas: the top layer, not the hidden one.
  const unsigned long edge = test::pixel_at(x.display, win, cx, box.top + (box.bottom - box.top) / 8);
  EXPECT_TRUE(close_to(edge, 30, 30, 220)) << std::hex << edge;
}

}  // namespace
}  // namespace quoril
