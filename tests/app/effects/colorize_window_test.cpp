// A large colour layer as a user meets it: its colours are solved from the hints over the
// line layer on a worker, so the window keeps answering while the solve runs and the colours
// appear once it lands. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

using test::shows;

// A 2048 x 2048 white paper, an empty line layer and a colour layer over it whose one green
// hint floods the whole canvas: a solve needed as soon as the document opens. The test holds
// the solve, so it need not be long; beside a load its lowered-priority worker takes minutes
// over a larger canvas once let go.
void write_colour_layer_painting(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(2048, 2048);
  const std::uint64_t cells = 8 * 8;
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
  std::filesystem::path hold = folder.path / "hold";
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    painting = folder.path / "colours.quoril";
    write_colour_layer_painting(painting);
    // The solve starts with the document's first frame and waits while `hold` exists.
    std::ofstream(hold).put('1');
    start_with(painting, {{"QUORIL_HOLD_COLOUR_SOLVE", hold.string()}});
  }
};

// The solve is held before its work while a file the test owns exists, so "the solve still
// runs" is a state however fast the machine solves: meanwhile the window answers the pointer
// (the menu titles light up under it in turn), and the colours appear once it is released.
TEST_F(ColorizeWindow, ALargeColourLayerIsSolvedWhileTheWindowAnswers) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(shows([&] { return screen.count(255, 255, 255) > 15000; }, "the paper")) << "the painting never showed";
  shot("colorize_opened");
  const auto green = [&] { return screen.count(40, 160, 90) > 15000; };
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(display.name, window,
                                                           test::menu_hover_steps(screen.display, window),
                                                           [&] { return !green(); }, "the colours were solved"));
  std::filesystem::remove(hold);
  // The wait lasts while the program works.
  EXPECT_TRUE(shows(green, "the solved colours")) << "the colours never showed";
  shot("colorize_solved");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
