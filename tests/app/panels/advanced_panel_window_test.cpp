// The Advanced Authoring panel in the real window: a document with a red and a blue rectangle
// opens in the Vector mode and the panel comes from the command palette. With both selected,
// Blend makes a blend whose steps show purple between them; undo takes it away. With the red
// one alone (picked on the canvas), Mesh Gradient makes a mesh whose Rows field, dragged,
// grows the grid in one undo step, as the saved document shows. The blue one takes a wave that
// ripples its edges until Release Source. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/selection_edits.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::run;

constexpr std::array<int, 2> kAdvancedVectorMode{1120, 14};
constexpr std::array<int, 2> kAdvancedSwitchThisDocument{605, 486};
constexpr std::array<int, 2> kAdvancedBlendButton{995, 153};
constexpr std::array<int, 2> kAdvancedMeshButton{1060, 153};
constexpr std::array<int, 2> kAdvancedRedRectangle{266, 418};
constexpr std::array<int, 2> kAdvancedEmptyPaper{508, 591};
constexpr std::array<int, 2> kAdvancedRowsField{1043, 282};
constexpr std::array<int, 2> kAdvancedBlueRectangle{750, 418};
constexpr std::array<int, 2> kAdvancedWaveButton{1015, 181};
constexpr std::array<int, 2> kAdvancedReleaseButton{1020, 420};
// A strip above the blue rectangle's top edge, where a wave's crests reach.
constexpr std::array<int, 4> kAdvancedBlueRim{620, 272, 250, 22};
// The canvas between the two rectangles, where a blend's steps show.
constexpr std::array<int, 4> kAdvancedGap{450, 330, 100, 150};

struct AdvancedPanelWindow : test::ProgramWindow {
  AdvancedPanelWindow() : ProgramWindow("quoril-advanced-window") {}

  bool write_document(const std::filesystem::path& path) {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                               {make_vector_node(test::filled_rectangle(1, 40, 60, 190, 200, {220, 0, 0, 255})),
                                make_vector_node(test::filled_rectangle(2, 320, 60, 470, 200, {0, 0, 220, 255}))},
                               app.store, doc.width, doc.height))
      return false;
    test::save_in_place(app);
    return true;
  }
};

TEST_F(AdvancedPanelWindow, BlendAndMeshAreMadeAndEditedFromThePanel) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "advanced.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  click(kAdvancedVectorMode[0], kAdvancedVectorMode[1]);
  click(kAdvancedSwitchThisDocument[0], kAdvancedSwitchThisDocument[1]);
  key("ctrl+a");
  key("ctrl+k");
  run(display.name, "xdotool type --delay 40 'Advanced Authoring'");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("Return");
  shot("advanced-two-selected");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto purple = [&] {
    return test::count_window_points(screen.display, window, kAdvancedGap,
                                     [](int r, int g, int b) { return r > 60 && b > 60 && g < 40; });
  };
  ASSERT_EQ(purple(), 0) << "the paper between the rectangles is plain";
  click(kAdvancedBlendButton[0], kAdvancedBlendButton[1]);
  shot("advanced-blend");
  EXPECT_TRUE(eventually([&] { return purple() > 100; })) << "the blend's steps show between the rectangles";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return purple() == 0; })) << "undo takes the blend away";

  click(kAdvancedEmptyPaper[0], kAdvancedEmptyPaper[1]);  // nothing selected
  click(kAdvancedRedRectangle[0], kAdvancedRedRectangle[1]);
  shot("advanced-one-selected");
  click(kAdvancedMeshButton[0], kAdvancedMeshButton[1]);
  shot("advanced-mesh");
  // One drag of the Rows field, over many frames, grows the grid; one undo takes it all back.
  drag(kAdvancedRowsField[0], kAdvancedRowsField[1], kAdvancedRowsField[0] + 60, kAdvancedRowsField[1]);
  shot("advanced-mesh-rows");
  const auto saved_mesh = [&]() -> std::optional<AdvMesh> {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    if (!eventually([&] { return std::filesystem::last_write_time(path) != written; })) return std::nullopt;
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || fake.app.live->content.layers_state.layers.size() != 2) return std::nullopt;
    const VectorObject* red = fake.app.live->content.layers_state.layers[1].graphic->nodes[0]->object();
    const auto* box = red && red->live ? std::get_if<AdvancedBox>(&*red->live) : nullptr;
    const auto* mesh = box ? std::get_if<AdvMesh>(&(*box)->parameters) : nullptr;
    if (!mesh) return std::nullopt;
    return *mesh;
  };
  const auto grown = saved_mesh();
  ASSERT_TRUE(grown) << "the saved red rectangle is a mesh gradient";
  EXPECT_GT(grown->rows, 3u) << "the dragged Rows field grew the grid";
  EXPECT_EQ(grown->points.size(), std::size_t(grown->rows) * grown->columns) << "the nodes follow the grid";
  key("ctrl+z");
  const auto undone = saved_mesh();
  ASSERT_TRUE(undone) << "one undo keeps the mesh";
  EXPECT_EQ(undone->rows, 3u) << "one undo takes the whole drag back";
  EXPECT_EQ(undone->points.size(), 9u);

  // The blue rectangle with a wave: its edges ripple past where they were; Release Source
  // brings the plain rectangle back.
  const auto blue_outside = [&] {
    return test::count_window_points(screen.display, window, kAdvancedBlueRim,
                                     [](int r, int g, int b) { return b > 150 && r < 60 && g < 60; });
  };
  click(kAdvancedEmptyPaper[0], kAdvancedEmptyPaper[1]);
  click(kAdvancedBlueRectangle[0], kAdvancedBlueRectangle[1]);
  const int rim_before = blue_outside();
  click(kAdvancedWaveButton[0], kAdvancedWaveButton[1]);
  shot("advanced-wave");
  EXPECT_TRUE(eventually([&] { return blue_outside() > rim_before + 50; })) << "the wave ripples the edges";
  click(kAdvancedReleaseButton[0], kAdvancedReleaseButton[1]);
  shot("advanced-released");
  EXPECT_TRUE(eventually([&] { return blue_outside() <= rim_before + 5; })) << "Release Source restores the source";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
