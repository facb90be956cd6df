// Choosing Layer Move in the raster modes transforms the whole active layer and goes back to
// the tool used before; where it cannot start, the selection and the tool are as they were.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "tiles/tile.h"
#include "document/layer_tree.h"
#include "edit/selection_mask.h"
#include "tools/tool_id.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

constexpr std::uint32_t kMoveCanvasW = 64, kMoveCanvasH = 48;

struct LayerMoveApp {
  test::TempFolder config{"quoril-layer-move"};
  test::FakeApp f;
  App& app = f.app;
  LayerMoveApp() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);  // choosing a tool saves the preferences
    (void)app_tool_settings(app);
    app.live = test::make_document(app, kMoveCanvasW, kMoveCanvasH, std::nullopt, false);
    DocumentLayers& doc = app.live->content.layers_state;
    add_raster_layer(doc, doc.active_layer);
    doc.active_layer = doc.layers.size() - 1;  // above the bottom layer, which Layer Move leaves alone
    TilePixels paint(kTileBytes, 0);
    for (std::size_t i = 0; i < paint.size(); i += 4) paint[i] = paint[i + 3] = 255;
    doc.layers[doc.active_layer].tiles[0] = tile_from_pixels(app.store, paint);
    // A small selection the session must not use.
    std::vector<std::uint8_t> plane(std::size_t{kMoveCanvasW} * kMoveCanvasH, 0);
    plane[5 * kMoveCanvasW + 5] = 255;
    replace_selection_mask(live_host(app)->session.mask, plane);
  }
  // What choosing Layer Move in the strip runs, coming from `previous`.
  void choose_layer_move(ToolId previous) {
    app_tool_settings(app).active = tool::kLayerMove;
    start_layer_move(app, previous);
  }
  const SelectionPlane& plane() { return live_host(app)->session.mask.selection_plane; }
  ToolId active_tool() { return app_tool_settings(app).active; }
};

// The whole canvas is selected for the session only: cancelled (Escape) or committed, the
// move ends with the selection the user had, its anchor too.
TEST(LayerMove, TransformsTheWholeLayerAndGoesBackToTheToolAndSelectionBefore) {
  for (const bool cancel : {true, false}) {
    LayerMoveApp m;
    const SelectionPlane before = m.plane();
    const auto anchor_before = live_host(m.app)->session.anchor;
    m.choose_layer_move(tool::kBrush);
    ASSERT_EQ(open_transform_session(m.app), tool::kTransform);
    EXPECT_EQ(m.active_tool(), tool::kTransform);
    EXPECT_EQ(std::count(m.plane().begin(), m.plane().end(), 255), std::ptrdiff_t{kMoveCanvasW} * kMoveCanvasH) << "the whole canvas";
    if (cancel) {
      ASSERT_TRUE(cancel_raster_tool_session(m.app));
    } else {
      settle_raster_tools(m.app);
      ASSERT_FALSE(open_transform_session(m.app));
    }
    EXPECT_EQ(m.active_tool(), tool::kBrush) << cancel;
    EXPECT_EQ(m.plane(), before) << cancel;
    EXPECT_EQ(live_host(m.app)->session.anchor, anchor_before) << cancel;
  }
}

TEST(LayerMove, AnOpenMeshWarpIsAppliedFirst) {
  LayerMoveApp m;
  // A warp session opened from the Eraser (its own start needs the canvas view).
  begin_transform_session(m.app, tool::kEraser);
  ASSERT_TRUE(open_transform_session(m.app));
  raster_tools_state(m.app).transform->tool = tool::kMesh;
  m.choose_layer_move(tool::kMesh);
  EXPECT_EQ(open_transform_session(m.app), tool::kTransform) << "the warp ended and the move began";
  ASSERT_TRUE(cancel_raster_tool_session(m.app));
  EXPECT_EQ(m.active_tool(), tool::kEraser) << "back to the tool before the warp, not into another warp";
}

TEST(LayerMove, ThePaperLayerOrALockedLayerKeepsSelectionAndTool) {
  for (const bool paper : {true, false}) {
    LayerMoveApp m;
    DocumentLayers& doc = m.app.live->content.layers_state;
    if (paper)
      doc.active_layer = 0;
    else
      doc.layers[doc.active_layer].locked = true;
    const SelectionPlane before = m.plane();
    m.choose_layer_move(tool::kBrush);
    EXPECT_FALSE(open_transform_session(m.app)) << paper;
    EXPECT_EQ(m.plane(), before) << paper;
    EXPECT_EQ(m.active_tool(), tool::kBrush) << paper;
  }
}

}  // namespace
}  // namespace quoril
