// A large colour layer as a user meets it: its colours are solved from the hints over the
// line layer on a worker, so the window keeps drawing while the solve runs and the colours
// appear once it lands. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::shows;

// An 8192 x 8192 white paper, an empty line layer and a colour layer over it whose one green
// hint floods the whole canvas: a solve of many seconds, needed as soon as the document opens.
void write_colour_layer_painting(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(8192, 8192);
  const std::uint64_t cells = 32 * 32;
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(cells, test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  for (std::uint64_t id : {1, 2}) {
    LayerData layer;
    layer.id = id;
    layer.name = id == 1 ? "Lines" : "Colours";
    layer.tiles.resize(cells);
    doc.layers.push_back(std::move(layer));
  }
  ColorizeLayerData colours;
  colours.layer_id = 2;
  colours.source_id = 1;
  colours.mode = 1;
  colours.hints = {ColorizeHintData{Rgba8Bytes{40, 160, 90, 255}, 16, {{400, 400}, {900, 500}}}};
  doc.colorize_layers.push_back(colours);
  doc.active_layer = 2;
  test::write_doc_file(path, std::move(doc));
}

struct ColorizeWindow : test::ProgramWindow {
  ColorizeWindow() : ProgramWindow("quoril-colorize-window") {}
  std::filesystem::path painting;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    painting = folder.path / "colours.quoril";
    write_colour_layer_painting(painting);
    start_with(painting);
  }
};

TEST_F(ColorizeWindow, ALargeColourLayerIsSolvedWhileTheWindowDraws) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The solve starts with the document's first frame and outlasts the program's start: the
  // window answers the pointer meanwhile, and the colours appear once it lands.
  shot("colorize_opened");
  const auto frames = test::frames_while_pointer_sweeps(display.name, screen.display, window, 1200ms, 8);
  const auto green = [&] { return screen.count(40, 160, 90) > 15000; };
  // The solve takes over a minute on two loaded cores: the wait lasts while the program works.
  EXPECT_TRUE(shows(green, "the solved colours")) << "the colours never showed";
  // Held to the frames the same window draws once the solve has landed.
  test::expect_steady_frames(frames, 8, "the colours were solved",
                             test::quiet_frame_gap(display.name, screen.display, window));
  shot("colorize_solved");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
