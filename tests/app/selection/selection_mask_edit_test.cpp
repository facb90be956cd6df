// Copy, Cut and Delete while the layer mask is the edit target (they read and erase the mask,
// never the layer's pixels, each erase is one undo step, only changed cells get tiles), and Cut
// on a layer that rebuilds its pixels from editable content.
#include <gtest/gtest.h>

#include <mutex>

#include "app/layers_panel_state.h"
#include "app/commands/app_commands.h"
#include "app/panels/layers_panel_host.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/app_fixture.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "edit/selection_mask.h"
#include "edit/undo_history.h"
#include "vector/vector_mask.h"

namespace quoril {
namespace {

using T = ActionTag;
constexpr std::uint32_t kMaskW = 300, kMaskH = 40;  // two cells across

struct MaskEditApp {
  test::FakeApp f;
  App& app = f.app;
  MaskEditApp() {
    app.live = test::make_document(app, kMaskW, kMaskH, std::nullopt, false);
    // Some paint on the layer, so a copy of the pixels would differ from a copy of the mask.
    DocumentLayers& doc = app.live->content.layers_state;
    TilePixels green(kTileBytes);
    for (std::size_t i = 0; i < green.size(); i += 4) {
      green[i + 1] = 200;
      green[i + 3] = 255;
    }
    doc.layers[doc.active_layer].tiles[0] = tile_from_pixels(app.store, green);
    run_app_action(app, make_action<T::AddLayerMask>());
  }
  Layer& layer() { return active_layer(app.live->content.layers_state); }
  SelectionHost& host() { return *live_host(app); }
  // Selects the rectangle [x0, x1) x [y0, y1) at the coverage.
  void select(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t coverage) {
    std::vector<std::uint8_t> plane(std::size_t{kMaskW} * kMaskH, 0);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) plane[std::size_t{y} * kMaskW + x] = coverage;
    replace_selection_mask(host().session.mask, plane);
  }
  std::uint8_t mask_at(std::uint32_t x, std::uint32_t y) {
    const TileRef& t = layer().mask->tiles[x / kTileSize];
    if (!t) return 255;
    std::lock_guard lock(t->mutex);
    return unpack_tile_blob(t->state.packed)[((y % kTileSize) * kTileSize + x % kTileSize) * 4];
  }
  std::size_t undo_steps() { return app.live->content.undo_history->undo.size(); }
};

TEST(SelectionMaskEdit, CopyTakesTheMaskAsGreyAndADisabledMaskGivesThePixels) {
  MaskEditApp m;
  ASSERT_TRUE(painting_on_layer_mask(m.app));
  m.select(10, 5, 20, 15, 200);
  run_app_action(m.app, make_action<T::Copy>());
  ASSERT_TRUE(m.host().clipboard);
  const PixelClipboard& clip = *m.host().clipboard;
  EXPECT_EQ(clip.width, 10u);
  EXPECT_EQ(clip.height, 10u);
  EXPECT_EQ(clip.x, 10u);
  EXPECT_EQ(clip.y, 5u);
  const std::array<std::uint8_t, 4> grey{255, 255, 255, 200};  // an empty mask reveals: 255
  EXPECT_TRUE(std::equal(grey.begin(), grey.end(), clip.pixels.begin())) << "mask value as grey, coverage as alpha";

  run_app_action(m.app, make_action<T::ToggleLayerMaskEnabled>());
  ASSERT_FALSE(painting_on_layer_mask(m.app));
  run_app_action(m.app, make_action<T::Copy>());
  EXPECT_EQ(m.host().clipboard->pixels[1], 200) << "the layer's green channel, not the mask";
}

TEST(SelectionMaskEdit, CutAndDeleteEraseTheMaskAsOneStepEach) {
  struct Case {
    const char* what;
    ActionTag command;
    std::uint8_t coverage;
    std::uint8_t inside, outside;  // the mask values after the command
    bool copies;
  };
  const Case cases[] = {
      {"cut", T::Cut, 255, 0, 255, true},
      {"delete inside", T::DeleteInside, 255, 0, 255, false},
      {"delete inside, half coverage", T::DeleteInside, 128, 127, 255, false},
      {"delete outside", T::DeleteOutside, 255, 255, 0, false},
  };
  for (const Case& c : cases) {
    MaskEditApp m;
    const TileGrid pixels = m.layer().tiles;
    // A vector mask's drawing edited directly keeps the edit: the points give way, undo brings them back.
    const auto vector_mask = std::make_shared<const VectorMask>();
    m.layer().vector_mask = vector_mask;
    m.select(10, 5, 20, 15, c.coverage);
    const std::size_t steps = m.undo_steps();
    run_app_action(m.app, AppAction{c.command, std::monostate{}});
    EXPECT_EQ(m.mask_at(12, 7), c.inside) << c.what;
    EXPECT_EQ(m.mask_at(270, 30), c.outside) << c.what;
    EXPECT_EQ(m.layer().tiles, pixels) << c.what << ": the pixels stay";
    EXPECT_EQ(m.undo_steps(), steps + 1) << c.what;
    EXPECT_EQ(m.host().clipboard.has_value(), c.copies) << c.what;
    EXPECT_FALSE(m.layer().vector_mask) << c.what;
    if (c.command == T::DeleteInside) {
      EXPECT_FALSE(m.layer().mask->tiles[1]) << c.what << ": an unchanged cell gets no tile";
    }

    run_app_action(m.app, make_action<T::Undo>());
    EXPECT_EQ(m.mask_at(12, 7), 255) << c.what << ": undone";
    EXPECT_EQ(m.mask_at(270, 30), 255) << c.what << ": undone";
    EXPECT_EQ(m.layer().vector_mask, vector_mask) << c.what << ": the points are back";
  }
}

// Cut on a layer that rebuilds its pixels from editable content copies and keeps the
// pixels, says why and records nothing; on a plain layer it erases them as one step.
TEST(SelectionMaskEdit, CutKeepsTheLayerThatRebuildsItsPixels) {
  for (const bool plain : {true, false}) {
    test::FakeApp f;
    App& app = f.app;
    app.live = test::make_document(app, kMaskW, kMaskH, std::nullopt, false);
    run_app_action(app, make_action<T::NewLayer>());
    DocumentLayers& doc = app.live->content.layers_state;
    doc.layers[doc.active_layer].tiles[0] = tile_from_pixels(app.store, TilePixels(kTileBytes, 200));
    if (!plain) {
      // A clone of the painted layer: its pixels follow that layer after every command.
      const std::uint64_t source = doc.layers[doc.active_layer].id;
      const TileRef painted = doc.layers[doc.active_layer].tiles[0];
      run_app_action(app, make_action<T::NewLayer>());
      doc.layers[doc.active_layer].clone_source = CloneLink{source, 0, 0};
      doc.layers[doc.active_layer].tiles[0] = painted;
      run_app_action(app, make_action<T::ZoomIn>());
    }
    const auto pixels = read_grid_pixels(app.store, doc.layers[doc.active_layer].tiles, kMaskW, kMaskH);
    ASSERT_TRUE(pixels && (*pixels)[(7 * kMaskW + 12) * 4] == 200) << plain;
    std::vector<std::uint8_t> plane(std::size_t{kMaskW} * kMaskH, 0);
    for (std::uint32_t y = 5; y < 15; ++y)
      for (std::uint32_t x = 10; x < 20; ++x) plane[std::size_t{y} * kMaskW + x] = 255;
    replace_selection_mask(live_host(app)->session.mask, plane);
    const std::size_t steps = app.live->content.undo_history->undo.size();
    app.status.reset();
    run_app_action(app, make_action<T::Cut>());
    const Layer& after = active_layer(app.live->content.layers_state);
    EXPECT_TRUE(live_host(app)->clipboard.has_value()) << plain;
    EXPECT_EQ(read_grid_pixels(app.store, after.tiles, kMaskW, kMaskH) == pixels, !plain) << plain;
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + (plain ? 1 : 0)) << plain;
    if (!plain) {
      ASSERT_TRUE(app.status);
      EXPECT_EQ(app.status->title, "Copied; rasterize before cutting");
    }
  }
}

// Delete or Backspace alone clears what is selected, one undo step; without a selection, or
// with a modifier held, the key is left to others.
TEST(SelectionMaskEdit, TheDeleteKeyClearsTheSelection) {
  const auto key = [](std::string_view code) {
    KeyInput k;
    k.physical.code = code;
    return k;
  };
  MaskEditApp m;
  const std::size_t steps = m.undo_steps();
  EXPECT_FALSE(dispatch_app_key(m.app, key("Delete"), 0)) << "nothing selected";
  m.select(10, 5, 20, 15, 255);
  EXPECT_FALSE(dispatch_app_key(m.app, key("Backspace"), kModAlt));
  EXPECT_EQ(m.undo_steps(), steps);
  EXPECT_TRUE(dispatch_app_key(m.app, key("Delete"), 0));
  EXPECT_EQ(m.mask_at(12, 7), 0);
  EXPECT_EQ(m.mask_at(270, 30), 255);
  EXPECT_EQ(m.undo_steps(), steps + 1);
  run_app_action(m.app, make_action<T::Undo>());
  m.select(0, 0, 5, 5, 255);
  EXPECT_TRUE(dispatch_app_key(m.app, key("Backspace"), 0));
  EXPECT_EQ(m.mask_at(2, 2), 0);
}

TEST(SelectionMaskEdit, ALockedLayerOrAnUnchangedMaskRecordsNothing) {
  MaskEditApp m;
  m.select(10, 5, 20, 15, 255);
  run_app_action(m.app, make_action<T::DeleteOutside>());
  const std::size_t steps = m.undo_steps();
  run_app_action(m.app, make_action<T::DeleteOutside>());
  EXPECT_EQ(m.undo_steps(), steps) << "a second erase of the same area changes nothing";
  m.layer().locked = true;
  run_app_action(m.app, make_action<T::DeleteInside>());
  EXPECT_EQ(m.mask_at(12, 7), 255);
  EXPECT_EQ(m.undo_steps(), steps);
}

TEST(SelectionMaskEdit, MaskToSelectionLoadsTheMaskHardInTheCombineMode) {
  MaskEditApp m;
  const auto selected = [&](std::uint32_t x, std::uint32_t y) {
    return m.host().session.mask.selection_plane[std::size_t{y} * kMaskW + x];
  };
  // A mask without tiles reveals everything, so everything is selected.
  run_app_action(m.app, make_action<T::MaskToSelection>());
  ASSERT_TRUE(m.host().session.mask.non_empty);
  EXPECT_EQ(selected(0, 0), 255);
  EXPECT_EQ(selected(kMaskW - 1, kMaskH - 1), 255);

  // A black left cell: replacing selects only the right one; a black mask selects nothing, and
  // the emptied selection is still one undo step.
  m.layer().mask->tiles[0] = tile_from_pixels(m.app.store, TilePixels(kTileBytes, 0));
  run_app_action(m.app, make_action<T::MaskToSelection>());
  EXPECT_EQ(selected(kTileSize - 1, 3), 0);
  EXPECT_EQ(selected(kTileSize, 3), 255);
  m.layer().mask->tiles[1] = tile_from_pixels(m.app.store, TilePixels(kTileBytes, 0));
  const std::size_t before = m.undo_steps();
  run_app_action(m.app, make_action<T::MaskToSelection>());
  EXPECT_FALSE(m.host().session.mask.non_empty);
  ASSERT_TRUE(m.app.status);
  EXPECT_EQ(m.app.status->title, "Nothing in this mask to select");
  EXPECT_EQ(m.undo_steps(), before + 1);

  // Shift adds the mask to the selection, and a feather setting does not soften it.
  m.layer().mask->tiles[1] = TileRef{};
  m.select(10, 5, 20, 15, 255);
  m.host().session.mask.feather = 8.0f;
  m.app.shift = true;
  run_app_action(m.app, make_action<T::MaskToSelection>());
  m.app.shift = false;
  EXPECT_EQ(selected(12, 7), 255) << "the earlier selection stays";
  EXPECT_EQ(selected(kTileSize - 1, 7), 0);
  EXPECT_EQ(selected(kTileSize, 7), 255) << "a hard edge";
  EXPECT_EQ(m.host().session.mask.feather, 8.0f) << "the feather setting is kept";
  run_app_action(m.app, make_action<T::Undo>());
  EXPECT_EQ(selected(kTileSize, 7), 0) << "undo gives back the selection before the load";
}

// A closed rectangle of corner anchors.
SubPath rectangle_path(float x0, float y0, float x1, float y1) {
  SubPath path;
  path.closed = true;
  for (const VectorPoint p : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x1, y1}, VectorPoint{x0, y1}})
    path.anchors.push_back(Anchor{p, p, p});
  return path;
}

TEST(SelectionMaskEdit, PathToSelectionSelectsTheVectorMasksOutlineAndLeavesItsHoleOut) {
  MaskEditApp m;
  const auto selected = [&](std::uint32_t x, std::uint32_t y) {
    return m.host().session.mask.selection_plane[std::size_t{y} * kMaskW + x];
  };
  // No vector mask: nothing happens (the raster mask plays no part).
  const std::size_t steps = m.undo_steps();
  run_app_action(m.app, make_action<T::PathToSelection>());
  EXPECT_FALSE(m.host().session.mask.non_empty);
  EXPECT_EQ(m.undo_steps(), steps);

  auto mask = std::make_shared<VectorMask>();
  mask->path.subpaths = {rectangle_path(20, 4, 120, 36), rectangle_path(50, 10, 80, 30)};
  mask->roles = {1, 2};
  m.layer().vector_mask = mask;
  m.host().session.mask.feather = 6.0f;
  run_app_action(m.app, make_action<T::PathToSelection>());
  ASSERT_TRUE(m.host().session.mask.non_empty);
  EXPECT_EQ(selected(30, 20), 255) << "inside the outline";
  EXPECT_EQ(selected(65, 20), 0) << "inside the hole";
  EXPECT_EQ(selected(10, 20), 0) << "outside";
  EXPECT_EQ(selected(119, 20), 255) << "a hard edge, whatever the feather setting";
  EXPECT_EQ(m.undo_steps(), steps + 1);

  // A path around nothing empties the selection and says so; the step still counts.
  mask->path.subpaths = {rectangle_path(40, 10, 40, 30)};
  run_app_action(m.app, make_action<T::PathToSelection>());
  EXPECT_FALSE(m.host().session.mask.non_empty);
  ASSERT_TRUE(m.app.status);
  EXPECT_EQ(m.app.status->title, "Nothing in this path to select");
  EXPECT_EQ(m.undo_steps(), steps + 2);
  run_app_action(m.app, make_action<T::Undo>());
  EXPECT_EQ(selected(30, 20), 255) << "undo gives the path's selection back";
}

// Mask Selection and Mask Outside Selection read the live selection (before, the layer
// commands had no way to see it, and both did nothing).
TEST(SelectionMaskEdit, MaskSelectionHidesOrKeepsTheSelectedArea) {
  for (const std::uint8_t hide : {std::uint8_t{1}, std::uint8_t{0}}) {
    MaskEditApp m;
    m.layer().mask.reset();
    m.select(10, 5, 20, 15, 255);
    run_app_action(m.app, make_action<T::MaskSelection>(hide));
    ASSERT_TRUE(m.layer().mask) << int(hide);
    EXPECT_EQ(m.mask_at(12, 7), hide ? 0 : 255) << int(hide);
    EXPECT_EQ(m.mask_at(40, 30), hide ? 255 : 0) << int(hide);
  }
}

// Vector Mask from Selection: a ring-shaped selection becomes an outer outline and its hole,
// and the raster mask shows through the ring only; one undo step takes both away.
TEST(SelectionMaskEdit, VectorMaskFromSelectionTracesARingIntoAnOutlineAndItsHole) {
  MaskEditApp m;
  m.layer().mask.reset();  // the fixture's blank mask: the command wants a layer without one
  std::vector<std::uint8_t> ring(std::size_t{kMaskW} * kMaskH, 0);
  for (std::uint32_t y = 4; y < 36; ++y)
    for (std::uint32_t x = 20; x < 120; ++x)
      if (!(x >= 50 && x < 80 && y >= 10 && y < 30)) ring[std::size_t{y} * kMaskW + x] = 255;

  // Too soft a selection: nothing at 128 or above, nothing to trace.
  std::vector<std::uint8_t> soft = ring;
  for (auto& v : soft) v = v ? 127 : 0;
  replace_selection_mask(m.host().session.mask, soft);
  const std::size_t steps = m.undo_steps();
  run_app_action(m.app, make_action<T::VectorMaskFromSelection>());
  EXPECT_FALSE(m.layer().vector_mask);
  const auto said = take_dispatch_status(m.app);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->title, "Nothing to trace");
  EXPECT_EQ(m.undo_steps(), steps);

  replace_selection_mask(m.host().session.mask, ring);
  run_app_action(m.app, make_action<T::VectorMaskFromSelection>());
  ASSERT_TRUE(m.layer().vector_mask);
  ASSERT_TRUE(m.layer().mask);
  EXPECT_EQ(m.layer().vector_mask->roles, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(m.layer().vector_mask->path.subpaths.size(), 2u);
  EXPECT_EQ(m.layer().vector_mask->path.name, "Vector Mask");
  EXPECT_EQ(m.mask_at(30, 20), 255) << "the ring shows";
  EXPECT_EQ(m.mask_at(65, 20), 0) << "the hole hides";
  EXPECT_EQ(m.mask_at(150, 20), 0) << "outside hides";
  EXPECT_EQ(m.undo_steps(), steps + 1);

  // A layer with a mask already takes no second one.
  const auto traced = m.layer().vector_mask;
  run_app_action(m.app, make_action<T::VectorMaskFromSelection>());
  EXPECT_EQ(m.layer().vector_mask, traced);
  EXPECT_EQ(m.undo_steps(), steps + 1);

  // The outline and the mask drawn from it go and come back together.
  run_app_action(m.app, make_action<T::Undo>());
  EXPECT_FALSE(m.layer().vector_mask);
  EXPECT_FALSE(m.layer().mask);
  run_app_action(m.app, make_action<T::Redo>());
  EXPECT_TRUE(m.layer().vector_mask);
  ASSERT_TRUE(m.layer().mask);
  EXPECT_EQ(m.mask_at(65, 20), 0);

  // Path to Selection reads the traced outline back: the ring, its hole left out.
  replace_selection_mask(m.host().session.mask, std::vector<std::uint8_t>(ring.size(), 0));
  run_app_action(m.app, make_action<T::PathToSelection>());
  const auto& selected = m.host().session.mask.selection_plane;
  EXPECT_EQ(selected[std::size_t{20} * kMaskW + 30], 255);
  EXPECT_EQ(selected[std::size_t{20} * kMaskW + 65], 0);
}

}  // namespace
}  // namespace quoril
