// Free Transform and Mesh Warp move only what the selection holds: the rest of the layer stays
// where it is, partly selected pixels split between the two, and a selection over transparent
// pixels starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/commands/app_commands.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/retained_transform_host.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "tiles/tile.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "edit/selection_mask.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"
#include "tools/tool_id.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSquaresW = 80, kSquaresH = 40;

// Square A (red, 10..19) and square B (blue, 60..69 across, touching the right part of the
// canvas) on one layer; A alone is selected.
struct TwoSquares {
  test::TempFolder config{"quoril-transform-selection"};
  test::FakeApp f;
  App& app = f.app;
  TwoSquares() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    (void)app_tool_settings(app);
    app.live = test::make_document(app, kSquaresW, kSquaresH, std::nullopt, false);
    DocumentLayers& doc = app.live->content.layers_state;
    add_raster_layer(doc, doc.active_layer);
    doc.active_layer = doc.layers.size() - 1;
    TilePixels paint(kTileBytes, 0);
    for (std::uint32_t y = 10; y < 20; ++y)
      for (std::uint32_t x = 0; x < 10; ++x) {
        std::uint8_t* a = paint.data() + (std::size_t{y} * kTileSize + 10 + x) * 4;
        std::uint8_t* b = paint.data() + (std::size_t{y} * kTileSize + 60 + x) * 4;
        a[0] = a[3] = 255;
        b[2] = b[3] = 255;
      }
    doc.layers[doc.active_layer].tiles[0] = tile_from_pixels(app.store, paint);
    select(5, 5, 25, 25);
  }
  void select(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t value = 255) {
    std::vector<std::uint8_t> plane(std::size_t{kSquaresW} * kSquaresH, 0);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) plane[std::size_t{y} * kSquaresW + x] = value;
    replace_selection_mask(live_host(app)->session.mask, plane);
  }
  std::vector<std::uint8_t> pixels() {
    const Layer& layer = app.live->content.layers_state.layers.back();
    return read_grid_pixels(app.store, layer.tiles, kSquaresW, kSquaresH).value();
  }
  // Opens a Free Transform (or, for kMesh, a Mesh Warp) of the selection, moved 20 px right.
  void move_right(ToolId kind) {
    begin_transform_session(app, tool::kBrush);
    ASSERT_TRUE(open_transform_session(app));
    TransformLive& t = *raster_tools_state(app).transform;
    if (kind == tool::kMesh) {
      t.tool = tool::kMesh;
      for (Vec2& p : t.mesh_points) p.x += 20.0f;
    } else {
      t.geo.params.translation = {20.0f, 0.0f};
    }
    t.rerender = true;
  }
  std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> out{};
    std::copy_n(p.data() + (std::size_t{y} * kSquaresW + x) * 4, 4, out.begin());
    return out;
  }
};

constexpr std::array<std::uint8_t, 4> kOpaqueRed{255, 0, 0, 255}, kOpaqueBlue{0, 0, 255, 255}, kClear{};

// Moved 20 px right, by the transform's numbers or by every mesh point: A moves, B stays
// whole where it was, and Cancel gives back the layer as it was.
TEST(TransformSelection, OnlyTheSelectedSquareMovesAndCancelRestoresBoth) {
  for (const ToolId kind : {tool::kTransform, tool::kMesh}) {
    for (const bool cancel : {false, true}) {
      TwoSquares s;
      const auto before = s.pixels();
      s.move_right(kind);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      if (cancel)
        ASSERT_TRUE(cancel_raster_tool_session(s.app));
      else
        settle_raster_tools(s.app);
      ASSERT_FALSE(open_transform_session(s.app));
      const auto after = s.pixels();
      if (cancel) {
        EXPECT_EQ(after, before) << int(kind);
        continue;
      }
      EXPECT_EQ(s.at(after, 12, 15), kClear) << "A left its place " << int(kind);
      EXPECT_EQ(s.at(after, 35, 15), kOpaqueRed) << int(kind);
      for (std::uint32_t x = 60; x < 70; ++x) EXPECT_EQ(s.at(after, x, 15), kOpaqueBlue) << "B stays " << x << " " << int(kind);
      EXPECT_EQ(s.at(after, 75, 15), kClear) << "B did not move " << int(kind);
    }
  }
}

// Undo or Redo during a Transform or Mesh Warp cancels the session: the layer is as it was
// before it and the history is not stepped (the next Undo takes back what came before).
TEST(TransformSelection, UndoOrRedoDuringASessionCancelsItAndLeavesTheHistory) {
  for (const ToolId kind : {tool::kTransform, tool::kMesh}) {
    for (const bool redo : {false, true}) {
      TwoSquares s;
      const auto before = s.pixels();
      const std::size_t steps = s.app.live->content.undo_history->undo.size();
      s.move_right(kind);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      if (redo)
        run_app_action(s.app, make_action<ActionTag::Redo>());
      else
        run_app_action(s.app, make_action<ActionTag::Undo>());
      EXPECT_FALSE(open_transform_session(s.app)) << int(kind) << redo;
      EXPECT_EQ(s.pixels(), before) << "the move thrown away " << int(kind) << redo;
      EXPECT_EQ(s.app.live->content.undo_history->undo.size(), steps) << int(kind) << redo;
      EXPECT_TRUE(s.app.live->content.undo_history->redo.empty()) << "nothing to redo " << int(kind) << redo;
    }
  }
}

// The selection goes with the pixels it lifted, so its outline shows where they are now; one
// Undo takes back both the move and the selection's. A Mesh Warp leaves the selection alone.
TEST(TransformSelection, ACommittedFreeTransformCarriesTheSelectionAlong) {
  const auto selected = [](TwoSquares& s, std::uint32_t x, std::uint32_t y) {
    return int(live_host(s.app)->session.mask.selection_plane[std::size_t{y} * kSquaresW + x]);
  };
  for (const ToolId kind : {tool::kTransform, tool::kMesh}) {
    TwoSquares s;
    s.move_right(kind);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    settle_raster_tools(s.app);
    ASSERT_FALSE(open_transform_session(s.app));
    if (kind == tool::kMesh) {
      EXPECT_EQ(selected(s, 10, 15), 255) << "the warp's selection stays";
      EXPECT_EQ(selected(s, 40, 15), 0);
      continue;
    }
    for (const std::uint32_t x : {26u, 35u, 44u}) EXPECT_EQ(selected(s, x, 15), 255) << "selected where A went " << x;
    for (const std::uint32_t x : {6u, 15u, 23u}) EXPECT_EQ(selected(s, x, 15), 0) << "its old place let go " << x;
    ASSERT_TRUE(live_host(s.app)->session.mask.selection_box);
    EXPECT_EQ(live_host(s.app)->session.mask.selection_box->x0, 25u);
    run_app_action(s.app, make_action<ActionTag::Undo>());
    EXPECT_EQ(selected(s, 15, 15), 255) << "Undo puts the selection back";
    EXPECT_EQ(selected(s, 40, 15), 0);
    EXPECT_EQ(s.at(s.pixels(), 15, 15), kOpaqueRed) << "and the square";
  }
}

TEST(TransformSelection, ASelectionOverTransparentPixelsStartsNothing) {
  TwoSquares s;
  s.select(30, 25, 50, 35);
  begin_transform_session(s.app, tool::kBrush);
  EXPECT_FALSE(open_transform_session(s.app));
  ASSERT_TRUE(s.app.status.has_value());
  EXPECT_EQ(s.app.status->title, "Transform: nothing to transform here");
}

// A half-selected square: half of it moves, half of it stays, each in linear light.
TEST(TransformSelection, PartlySelectedPixelsSplitBetweenTheMoveAndTheLayer) {
  TwoSquares s;
  s.select(0, 0, kSquaresW, kSquaresH, 128);
  begin_transform_session(s.app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(s.app));
  raster_tools_state(s.app).transform->geo.params.translation = {0.0f, 20.0f};
  raster_tools_state(s.app).transform->rerender = true;
  settle_raster_tools(s.app);
  const auto after = s.pixels();
  for (const auto& [x, y] : {std::pair{15u, 15u}, {15u, 35u}, {65u, 15u}, {65u, 35u}}) {
    const auto p = s.at(after, x, y);
    EXPECT_NEAR(p[3], 128, 1) << x << "," << y;
    EXPECT_NEAR(std::max(p[0], p[2]), 187, 1) << "half of full strength in linear light " << x << "," << y;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Edit Transform re-opens the moved square over what stayed on the layer: moving it again
// leaves the unselected square where it was.
TEST(TransformSelection, EditTransformKeepsWhatStayedBehind) {
  TwoSquares s;
  begin_transform_session(s.app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(s.app));
  raster_tools_state(s.app).transform->geo.params.translation = {20.0f, 0.0f};
  raster_tools_state(s.app).transform->rerender = true;
  settle_raster_tools(s.app);
  ASSERT_TRUE(edit_transform_available(s.app));
  run_app_action(s.app, AppAction{ActionTag::EditTransform, {}});
  ASSERT_EQ(open_transform_session(s.app), tool::kTransform);
  raster_tools_state(s.app).transform->geo.params.translation = {5.0f, 0.0f};
  raster_tools_state(s.app).transform->rerender = true;
  settle_raster_tools(s.app);
  const auto after = s.pixels();
  EXPECT_EQ(s.at(after, 17, 15), kOpaqueRed) << "the square from where it was lifted, moved 5";
  EXPECT_EQ(s.at(after, 35, 15), kClear) << "not where the first move put it";
  for (std::uint32_t x = 60; x < 70; ++x) EXPECT_EQ(s.at(after, x, 15), kOpaqueBlue) << "B stays " << x;
}

// A committed Mesh Warp keeps a record that still fits, so Edit Transform reopens the warp.
TEST(TransformSelection, EditTransformReopensACommittedMeshWarp) {
  TwoSquares s;
  begin_transform_session(s.app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(s.app));
  TransformLive& t = *raster_tools_state(s.app).transform;
  t.tool = tool::kMesh;
  t.mesh_points[12].x += 4.0f;
  t.rerender = true;
  settle_raster_tools(s.app);  // commits: `t` is gone from here on
  const Layer& layer = s.app.live->content.layers_state.layers.back();
  ASSERT_TRUE(layer.retained_transform);
  EXPECT_TRUE(std::holds_alternative<RetainedWarp>(layer.retained_transform->data.params));
  ASSERT_TRUE(edit_transform_available(s.app));
  run_app_action(s.app, AppAction{ActionTag::EditTransform, {}});
  EXPECT_EQ(open_transform_session(s.app), tool::kMesh);
  const TransformLive& reopened = *raster_tools_state(s.app).transform;
  ASSERT_EQ(reopened.mesh_points.size(), reopened.mesh.points.size());
  EXPECT_EQ(reopened.mesh_points[12].x, reopened.mesh.points[12].x + 4.0f) << "the moved point comes back moved";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Reset puts a moved box back where the session opened, and the square comes back with it.
TEST(TransformSelection, ResetPutsTheBoxBackWhereTheSessionOpened) {
  TwoSquares s;
  const auto before = s.pixels();
  begin_transform_session(s.app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(s.app));
  TransformLive& t = *raster_tools_state(s.app).transform;
  const TransformParams opened = t.geo.params;
  t.geo.params.translation = {20.0f, 5.0f};
  t.geo.params.rotation = 0.5f;
  run_app_action(s.app, AppAction{ActionTag::ResetTransform, {}});
  EXPECT_EQ(t.geo.params.translation, opened.translation);
  EXPECT_EQ(t.geo.params.rotation, opened.rotation);
  settle_raster_tools(s.app);
  EXPECT_EQ(s.pixels(), before) << "the committed reset changes no pixel";
}

// The density action rebuilds an open Mesh Warp's grid at 3 to 9 points a side, odd; without a
// Mesh Warp it changes nothing.
TEST(TransformSelection, MeshWarpDensityIsOddFromThreeToNineAndNeedsAMeshSession) {
  for (const auto& [asked, grid] : {std::pair<std::uint64_t, std::uint64_t>{4, 5}, {2, 3}, {12, 9}, {7, 7}, {0, 3}})
    EXPECT_EQ(mesh_warp_density(asked), grid) << asked;

  TwoSquares s;
  const std::uint64_t kept = app_tool_settings(s.app).mesh_grid_size;
  run_app_action(s.app, make_action<ActionTag::SetMeshWarpDensity>(std::uint64_t{7}));
  EXPECT_EQ(app_tool_settings(s.app).mesh_grid_size, kept) << "no session: nothing changes";

  begin_transform_session(s.app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(s.app));
  TransformLive& t = *raster_tools_state(s.app).transform;
  run_app_action(s.app, make_action<ActionTag::SetMeshWarpDensity>(std::uint64_t{7}));
  EXPECT_EQ(t.mesh.columns, 5u) << "a Free Transform has no grid to change";
  t.tool = tool::kMesh;
  const float x0 = t.mesh.x0, y1 = t.mesh.y1;
  t.mesh_points[0].x += 3.0f;
  run_app_action(s.app, make_action<ActionTag::SetMeshWarpDensity>(std::uint64_t{8}));
  EXPECT_EQ(t.mesh.columns, 9u);
  EXPECT_EQ(t.mesh.rows, 9u);
  EXPECT_EQ(t.mesh_points.size(), 81u);
  EXPECT_EQ(t.mesh_points, t.mesh.points) << "the new grid starts at rest";
  EXPECT_EQ(t.mesh.x0, x0);
  EXPECT_EQ(t.mesh.y1, y1);
  EXPECT_EQ(app_tool_settings(s.app).mesh_grid_size, 9u);
}

}  // namespace
}  // namespace quoril
