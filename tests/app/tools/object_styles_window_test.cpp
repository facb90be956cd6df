// Appearance styles and symbols as a user reaches them in the real window, on a private
// virtual display with synthetic input (xdotool): with nothing selected, Save Appearance Style
// from the command palette writes the look new objects get through the GTK save panel; Apply
// Appearance Style gives it to both selected rectangles (their colours go), Ctrl+Z brings them
// back, and Create Symbol turns them into one instance that the saved file keeps. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "app/documents/document_open.h"
#include "app/tools/object_window_fixture.h"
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

struct ObjectStylesWindow : test::ObjectWindow {
  ObjectStylesWindow() : ObjectWindow("quoril-object-styles-window") {}
  std::filesystem::path path = folder.path / "styles.quoril";
  std::filesystem::path style = folder.path / "plain.quoril-style";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // An orange and a teal rectangle apart.
    test::write_paper_and_artwork(path,
                                  {make_vector_node(test::filled_rectangle(1, 30, 40, 120, 160, {240, 140, 20, 255})),
                                   make_vector_node(test::filled_rectangle(2, 170, 40, 260, 160, {20, 160, 150, 255}))},
                                  3);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(ObjectStylesWindow, SaveAndApplyAStyleThenMakeASymbolFromThePalette) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(240, 140, 20) > 500 && screen.count(20, 160, 150) > 500; }))
      << "both rectangles show";
  switch_to_vector_mode();

  palette("deselect");
  palette("save appearance style");
  ASSERT_TRUE(answer_file_panel("Save Appearance Style", style)) << "no save panel";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(style); })) << "the style was not written";
  focus_main_window();
  settle();
  shot("object_styles_saved");

  palette("select all");
  palette("apply appearance style");
  ASSERT_TRUE(answer_file_panel("Apply Appearance Style", style)) << "no open panel";
  // The defaults' white fill on white paper: neither colour is left.
  EXPECT_TRUE(eventually([&] { return screen.count(240, 140, 20) < 20 && screen.count(20, 160, 150) < 20; }))
      << "the style changed nothing";
  focus_main_window();
  shot("object_styles_applied");

  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return screen.count(240, 140, 20) > 500 && screen.count(20, 160, 150) > 500; }))
      << "undo did not bring the colours back";
  shot("object_styles_undone");

  palette("create symbol");
  settle();
  shot("object_styles_symbol");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(program->terminate(), 0);
  program.reset();

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.symbols.size(), 1u) << "the symbol was not made or not saved";
  ASSERT_EQ(layers.layers.size(), 2u);
  const VectorNodeList& nodes = layers.layers[1].graphic->nodes;
  ASSERT_EQ(nodes.size(), 1u) << "both rectangles went into the instance";
  const VectorGroup* instance = nodes[0]->group();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->symbol, layers.symbols[0]->id);
  ASSERT_EQ(instance->children.size(), 2u);
  const VectorObject* orange = instance->children[0]->object();
  ASSERT_TRUE(orange);
  EXPECT_EQ(std::get<SolidPaint>(orange->appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{240, 140, 20, 255}))
      << "the undone style stays undone";
}

// Duplicates of a symbol instance are more instances of it: one of three recoloured from the
// Swatches panel, then Redefine Symbol from the palette, and the other two follow on the
// canvas; recoloured again inside an instance's isolation and redefined there, they follow
// again, and the saved file keeps them alike.
TEST_F(ObjectStylesWindow, DuplicatedInstancesFollowARedefinedSymbol) {
  test::write_paper_and_artwork(path, {make_vector_node(test::filled_rectangle(1, 40, 40, 120, 120, {220, 40, 40, 255}))}, 2);
  ASSERT_FALSE(HasFatalFailure());
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(220, 40, 40) > 500; })) << "the red rectangle shows";
  switch_to_vector_mode();
  palette("select all");
  palette("create symbol");
  palette("duplicate");
  palette("duplicate");
  // The last duplicate stays selected; the Swatches tab, then its yellow.
  click(1069, 489);
  click(1196, 629);
  ASSERT_TRUE(eventually([&] { return screen.count(235, 210, 60) > 300; })) << "the swatch recoloured nothing";
  // Besides the red swatch's own chip, the other two instances show red.
  const int red = screen.count(220, 40, 40);
  ASSERT_GT(red, 500) << "the other two instances show no red";
  shot("symbols_one_recoloured");
  palette("redefine symbol");
  EXPECT_TRUE(eventually([&] { return screen.count(220, 40, 40) < red / 10; })) << "the other instances kept their red";
  shot("symbols_redefined");
  // Again from inside one instance's isolation: its rectangle turns green, and so do the others.
  const int yellow = screen.count(235, 210, 60);
  palette("edit group in isolation");
  palette("select all");
  click(1226, 629);
  palette("redefine symbol");
  palette("exit isolation");
  EXPECT_TRUE(eventually([&] { return screen.count(235, 210, 60) < yellow / 10; }))
      << "redefined from inside an instance, the others kept their yellow";
  shot("symbols_redefined_in_isolation");
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.symbols.size(), 1u) << "a duplicate brought a symbol of its own";
  const VectorNodeList& nodes = layers.layers[1].graphic->nodes;
  ASSERT_EQ(nodes.size(), 3u);
  std::set<std::array<std::uint8_t, 4>> colours;
  for (const VectorNodeRef& n : nodes) {
    const VectorGroup* g = n->group();
    ASSERT_TRUE(g && g->symbol == layers.symbols[0]->id && !g->children.empty() && g->children[0]->object());
    colours.insert(std::get<SolidPaint>(g->children[0]->object()->appearance.rows[0].paint).rgba);
  }
  EXPECT_EQ(colours.size(), 1u) << "the saved instances differ";
  EXPECT_NE(colours.begin()->at(0), 220) << "the saved instances are red";
  EXPECT_NE(colours.begin()->at(0), 235) << "the saved instances are yellow";
}

// An instance copied before its symbol is redefined pastes back as the symbol is now: the
// red rectangle copied, recoloured from the Swatches panel and redefined, then Ctrl+V puts a
// yellow instance on the canvas, no red one, and the saved file holds one symbol with two
// alike instances.
TEST_F(ObjectStylesWindow, AnInstanceCopiedBeforeARedefinePastesAsTheSymbolNow) {
  test::write_paper_and_artwork(path, {make_vector_node(test::filled_rectangle(1, 40, 40, 120, 120, {220, 40, 40, 255}))}, 2);
  ASSERT_FALSE(HasFatalFailure());
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(220, 40, 40) > 500; })) << "the red rectangle shows";
  switch_to_vector_mode();
  palette("select all");
  palette("create symbol");
  key("ctrl+c");
  click(1069, 489);
  click(1196, 629);
  ASSERT_TRUE(eventually([&] { return screen.count(235, 210, 60) > 300; })) << "the swatch recoloured nothing";
  palette("redefine symbol");
  const int red = screen.count(220, 40, 40);  // the red swatch's own chip
  key("ctrl+v");
  std::this_thread::sleep_for(500ms);
  settle();
  shot("symbol_pasted_after_redefine");
  EXPECT_LT(screen.count(220, 40, 40), red + 300) << "the paste shows the look from before the redefine";
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.symbols.size(), 1u) << "the paste brought a symbol of its own";
  const VectorNodeList& nodes = layers.layers[1].graphic->nodes;
  ASSERT_EQ(nodes.size(), 2u);
  std::set<std::array<std::uint8_t, 4>> colours;
  for (const VectorNodeRef& n : nodes) {
    const VectorGroup* g = n->group();
    ASSERT_TRUE(g && g->symbol == layers.symbols[0]->id && !g->children.empty() && g->children[0]->object());
    colours.insert(std::get<SolidPaint>(g->children[0]->object()->appearance.rows[0].paint).rgba);
  }
  EXPECT_EQ(colours.size(), 1u) << "the saved instances differ";
  EXPECT_NE(colours.begin()->at(0), 220) << "the saved instances are red";
}

}  // namespace
}  // namespace quoril
