// The object commands as a user reaches them in the real window, on a private virtual display
// with synthetic input (xdotool): in the Vector mode the command palette's Select All and
// Unite turn two overlapping rectangles into one path, Ctrl+C and Ctrl+V paste a copy 16 units
// away through the system clipboard, and Ctrl+S saves; the saved file reopens with the united
// path and its copy; an image another program copied is what Ctrl+V pastes when nothing of
// ours was copied. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/documents/document_open.h"
#include "app/tools/object_window_fixture.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/real_display.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

struct ObjectCommandsWindow : test::ObjectWindow {
  ObjectCommandsWindow() : ObjectWindow("quoril-object-commands-window") {}
  std::filesystem::path path = folder.path / "shapes.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // An orange and an overlapping teal rectangle.
    test::write_paper_and_artwork(path,
                                  {make_vector_node(test::filled_rectangle(1, 40, 40, 120, 120, {240, 140, 20, 255})),
                                   make_vector_node(test::filled_rectangle(2, 80, 60, 160, 140, {20, 160, 150, 255}))},
                                  3);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(ObjectCommandsWindow, UniteCopyAndPasteFromThePaletteAndKeysAreSavedAsObjects) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(240, 140, 20) > 500; })) << "the orange rectangle shows";
  switch_to_vector_mode();
  palette("select all");
  palette("unite");
  // United, the path takes the front rectangle's teal: no orange is left.
  EXPECT_TRUE(eventually([&] { return screen.count(240, 140, 20) < 20; })) << "Unite changed nothing";
  shot("object_commands_united");
  const int teal = screen.count(20, 160, 150);
  key("ctrl+c");
  key("ctrl+v");
  EXPECT_TRUE(eventually([&] { return screen.count(20, 160, 150) > teal + 200; })) << "the paste shows nothing";
  shot("object_commands_pasted");
  // The Object menu offers what the selection allows, the rest greyed with its reason.
  click(135, 14);
  std::this_thread::sleep_for(400ms);
  shot("object_commands_object_menu");
  key("Escape");
  // The canvas context menu offers the same commands and the graphic layers to move to.
  run(display.name, "xdotool mousemove --window " + window + " 700 600 click 3");
  settle();
  shot("object_commands_context_menu");
  key("Escape");
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 2u);
  ASSERT_TRUE(layers.layers[1].graphic);
  const VectorNodeList& nodes = layers.layers[1].graphic->nodes;
  ASSERT_EQ(nodes.size(), 2u) << "the united path and its pasted copy";
  const VectorObject* united = nodes[0]->object();
  const VectorObject* pasted = nodes[1]->object();
  ASSERT_TRUE(united && pasted);
  EXPECT_EQ(united->name, "Path 3");
  EXPECT_NE(pasted->id, united->id);
  EXPECT_EQ(pasted->transform[4] - united->transform[4], 16.0f);
  EXPECT_EQ(pasted->transform[5] - united->transform[5], 16.0f);
}

// An image another program put on the clipboard is what Paste takes in the Vector mode when
// nothing of ours was copied: Ctrl+V shows it on the canvas.
TEST_F(ObjectCommandsWindow, PasteTakesAnImageAnotherProgramCopied) {
  if (!test::have_program("xclip") || !test::have_program("convert")) GTEST_SKIP() << "needs xclip and ImageMagick";
  const std::filesystem::path image = folder.path / "magenta.png";
  ASSERT_EQ(std::system(("convert -size 60x60 xc:'#ff00ff' '" + image.string() + "'").c_str()), 0);
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(240, 140, 20) > 500; })) << "the orange rectangle shows";
  switch_to_vector_mode();
  EXPECT_LT(screen.count(255, 0, 255), 20);
  // xclip keeps serving the clipboard from the background until the display goes.
  run(display.name, "xclip -selection clipboard -t image/png -i '" + image.string() + "' >/dev/null &");
  // Pasted once xclip holds the clipboard (on a loaded machine it may take a while to start)
  // and the program has seen the offer: until its next look at the clipboard, Paste is not yet
  // offered and the key does nothing, so the key is pressed again each second until it pastes.
  ASSERT_TRUE(eventually([&] {
    return run(display.name, "xclip -selection clipboard -t TARGETS -o").find("image/png") != std::string::npos;
  })) << "xclip never took the clipboard";
  auto pressed = std::chrono::steady_clock::time_point{};
  EXPECT_TRUE(eventually([&] {
    if (screen.count(255, 0, 255) > 1000) return true;
    if (std::chrono::steady_clock::now() - pressed > 1s) key("ctrl+v"), pressed = std::chrono::steady_clock::now();
    return false;
  })) << "the other program's image was not pasted";
  shot("object_commands_pasted_image");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

struct IsolationWindow : test::ObjectWindow {
  IsolationWindow() : ObjectWindow("quoril-isolation-window") {}
  std::filesystem::path path = folder.path / "isolated.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // An orange and a teal rectangle in one group, a purple one beside it.
    VectorGroup pair;
    pair.id = 3;
    pair.children = {make_vector_node(test::filled_rectangle(1, 30, 40, 100, 160, {240, 140, 20, 255})),
                     make_vector_node(test::filled_rectangle(2, 110, 40, 180, 160, {20, 160, 150, 255}))};
    test::write_paper_and_artwork(
        path, {make_vector_node(std::move(pair)), make_vector_node(test::filled_rectangle(4, 200, 40, 270, 160, {120, 40, 200, 255}))},
        5);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(IsolationWindow, InsideAnIsolatedGroupSelectAllAndHideReachOnlyItsContents) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto shows = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return screen.count(r, g, b) > 300; };
  ASSERT_TRUE(eventually([&] { return shows(240, 140, 20) && shows(20, 160, 150) && shows(120, 40, 200); }));
  switch_to_vector_mode();
  palette("select groups");
  palette("edit group in isolation");
  palette("select all");
  palette("hide selected objects");
  EXPECT_TRUE(eventually([&] { return !shows(240, 140, 20) && !shows(20, 160, 150); })) << "the group's contents stay";
  EXPECT_TRUE(shows(120, 40, 200)) << "the rectangle outside the isolated group was hidden too";
  shot("isolation_hidden");
  palette("exit isolation");
  palette("show all objects in scope");
  EXPECT_TRUE(eventually([&] { return shows(240, 140, 20) && shows(20, 160, 150) && shows(120, 40, 200); }))
      << "Show All after leaving the group brings nothing back";
  shot("isolation_shown");
  EXPECT_EQ(program->terminate(), 0);
}

// A copy pasted while a moved group is isolated joins that group and shows offset from its
// original on the canvas, as a paste anywhere else does.
TEST_F(IsolationWindow, APasteInsideAnIsolatedGroupJoinsTheGroupWhereItShows) {
  VectorGroup moved;
  moved.id = 3;
  moved.transform = {1, 0, 0, 1, 60, 100};
  moved.children = {make_vector_node(test::filled_rectangle(1, 30, 40, 100, 160, {240, 140, 20, 255}))};
  test::write_paper_and_artwork(
      path, {make_vector_node(std::move(moved)), make_vector_node(test::filled_rectangle(4, 400, 40, 470, 160, {120, 40, 200, 255}))},
      5);
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(240, 140, 20) > 300; }));
  switch_to_vector_mode();
  palette("select groups");
  palette("edit group in isolation");
  palette("select all");
  const int orange = screen.count(240, 140, 20);
  key("ctrl+c");
  key("ctrl+v");
  EXPECT_TRUE(eventually([&] { return screen.count(240, 140, 20) > orange + 100; })) << "the paste shows nothing";
  shot("isolation_pasted");
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const VectorNodeList& nodes = fake.app.live->content.layers_state.layers.at(1).graphic->nodes;
  ASSERT_EQ(nodes.size(), 2u) << "nothing was pasted outside the group";
  const VectorGroup* group = nodes[0]->group();
  ASSERT_TRUE(group);
  ASSERT_EQ(group->children.size(), 2u);
  EXPECT_EQ(group->children[1]->object()->transform, (VectorTransform{1, 0, 0, 1, 16, 16}))
      << "16 pixels from the original, in the group's own space";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

struct AdvancedObjectsWindow : test::ObjectWindow {
  AdvancedObjectsWindow() : ObjectWindow("quoril-advanced-objects-window") {}
  std::filesystem::path path = folder.path / "blend.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // An orange and a teal square far apart: a blend fills the gap with the colours between.
    test::write_paper_and_artwork(path,
                                  {make_vector_node(test::filled_rectangle(1, 20, 60, 80, 140, {240, 140, 20, 255})),
                                   make_vector_node(test::filled_rectangle(2, 220, 60, 280, 140, {20, 160, 150, 255}))},
                                  3);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(AdvancedObjectsWindow, MakeBlendFromThePaletteDrawsItsStepsReleasesAndIsSaved) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(20, 160, 150) > 200; })) << "the teal square shows";
  const auto between = [&] { return screen.count(138, 149, 80); };  // the steps halfway along
  const int before = between();
  switch_to_vector_mode();
  palette("select all");
  palette("make blend");
  EXPECT_TRUE(eventually([&] { return between() > before + 100; })) << "no blend steps drawn";
  shot("advanced_blend_made");
  palette("release advanced");
  EXPECT_TRUE(eventually([&] { return between() < before + 20; })) << "Release left the steps";
  shot("advanced_blend_released");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return between() > before + 100; })) << "undo did not bring the blend back";
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const VectorNodeList& nodes = fake.app.live->content.layers_state.layers.at(1).graphic->nodes;
  ASSERT_EQ(nodes.size(), 1u) << "the end square went into the blend";
  const VectorObject* blend = nodes[0]->object();
  ASSERT_TRUE(blend && blend->live);
  EXPECT_EQ(blend->name, "Blend");
  const auto* advanced = std::get_if<AdvancedBox>(&*blend->live);
  ASSERT_TRUE(advanced) << "the blend reopens as a blend";
  EXPECT_EQ(std::get<AdvBlend>((*advanced)->parameters).steps, 12);
  EXPECT_FALSE((*advanced)->pieces.empty()) << "its steps are generated again on reading";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

struct ArtboardToolWindow : test::ObjectWindow {
  ArtboardToolWindow() : ObjectWindow("quoril-artboard-tool-window") {}
  std::filesystem::path path = folder.path / "pages.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_paper_and_artwork(path, {make_vector_node(test::filled_rectangle(1, 20, 20, 60, 60, {20, 160, 150, 255}))}, 2);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(ArtboardToolWindow, DraggingWithTheArtboardToolAddsAnArtboardThatIsSaved) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(20, 160, 150) > 50; })) << "the teal square shows";
  switch_to_vector_mode();
  key("shift+o");
  // Blue outline pixels over the canvas (the window's canvas area, left of the panels).
  const auto outline = [&] {
    return test::count_window_points(screen.display, window, {80, 80, 900, 700},
                                     [](int r, int g, int b) { return b > 200 && r < 90 && g > 120 && g < 210; });
  };
  const int before = outline();
  click(600, 600);  // a click adds nothing
  drag(300, 250, 700, 550);
  EXPECT_TRUE(eventually([&] { return outline() > before + 100; })) << "no artboard outline drawn";
  shot("artboard_tool_drawn");
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
  const Deliverables& d = fake.app.live->content.carried->record.advanced.deliverables;
  ASSERT_EQ(d.artboards.size(), 1u) << "one artboard: the click added none";
  EXPECT_EQ(d.artboards[0].name, "Artboard 1");
  EXPECT_EQ(d.active, d.artboards[0].id);
  const std::array<float, 4>& r = d.artboards[0].rect;
  EXPECT_GT(r[2] - r[0], 50.0f);
  EXPECT_GT(r[3] - r[1], 50.0f);
  EXPECT_GE(r[0], 0.0f);
  EXPECT_LE(r[2], 300.0f);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

struct VectorEraserWindow : test::ObjectWindow {
  VectorEraserWindow() : ObjectWindow("quoril-vector-eraser-window") {}
  std::filesystem::path path = folder.path / "band.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_paper_and_artwork(path, {make_vector_node(test::filled_rectangle(1, 40, 60, 260, 140, {240, 140, 20, 255}))}, 2);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Orange points in a small box of the window around (x, y).
  int orange_near(Display* d, int x, int y) {
    return test::count_window_points(d, window, {x - 10, y - 5, 20, 10}, [](int r, int g, int b) {
      return std::abs(r - 240) < 30 && std::abs(g - 140) < 30 && std::abs(b - 20) < 30;
    });
  }
};

TEST_F(VectorEraserWindow, WithNothingSelectedShiftErasesAStraightBandFromEveryPath) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return orange_near(screen.display, 480, 400) > 20; })) << "the rectangle shows";
  switch_to_vector_mode();
  key("e");
  // A slightly rising stroke with Shift held: the eraser runs level from where it began.
  run(display.name, "xdotool keydown shift");
  drag(120, 400, 860, 460);
  run(display.name, "xdotool keyup shift");
  EXPECT_TRUE(eventually([&] { return orange_near(screen.display, 480, 400) == 0; })) << "nothing erased";
  EXPECT_GT(orange_near(screen.display, 800, 456), 20) << "the stroke was not held level";
  EXPECT_GT(orange_near(screen.display, 480, 340), 20) << "the rectangle above the band went too";
  shot("vector_eraser_band");
  // While the button is held the eraser's edge follows the pointer.
  run(display.name, "xdotool mousemove --window " + window + " 300 600 mousedown 1 mousemove --window " + window +
                        " 340 600 sleep 0.2");
  settle();
  const int edge = test::count_window_points(screen.display, window, {300, 560, 80, 80},
                                             [](int r, int g, int b) { return b > 200 && r < 90 && g > 120 && g < 210; });
  shot("vector_eraser_pressed");
  run(display.name, "xdotool mouseup 1");
  EXPECT_GT(edge, 10) << "no eraser edge around the pointer";
}

}  // namespace
}  // namespace quoril
