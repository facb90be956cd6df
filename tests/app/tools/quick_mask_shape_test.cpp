// A held-to-snap shape committed under Quick Mask protects its outline in the selection as one
// undo step and leaves the layer (locked or not) alone.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/smart_shape_host.h"
#include "app/app_fixture.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "tools/shapes/snap_session.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(QuickMaskShape, AShapeProtectsItsOutlineAndLeavesTheLayer) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  DocumentLayers& doc = app.live->content.layers_state;
  doc.layers[doc.active_layer].locked = true;  // Quick Mask edits the selection, not the layer
  // Copied by value before any edit, so the comparison near the end is against the layer as it
  // stood before the shape was committed.
  const TileGrid tiles_before = doc.layers[doc.active_layer].tiles;
  run_app_action(app, make_action<T::ToggleQuickMask>());
  ASSERT_TRUE(quick_mask_active(app));
  // Bound by reference: the checks after the commit and after Undo read the plane's current bytes
  // through it. Pixels are indexed as y * 64 + x, 64 being the canvas width.
  const auto& plane = live_host(app)->session.mask.selection_plane;
  ASSERT_EQ(plane[10 * 64 + 10], 255) << "nothing was selected: everything starts unprotected";
  // Counted after Quick Mask is switched on, so the later steps + 1 measures the commit alone.
  const std::size_t steps = app.live->content.undo_history->undo.size();

  // The corners are (10, 10) and (50, 30), so the probes below hit a corner at (10, 10), the
  // interior at (30, 20), and (5, 40), left of and below the rectangle.
  raster_tools_state(app).snapped = make_snap_session(snap::Rectangle{{10, 10}, {50, 30}}, SnapTarget::Selection, 4);
  commit_snapped_shape(app);
  EXPECT_FALSE(smart_shape_pending(app));
  EXPECT_EQ(plane[10 * 64 + 10], 0) << "the outline is protected";
  EXPECT_EQ(plane[20 * 64 + 30], 255) << "inside the outline stays selected";
  EXPECT_EQ(plane[40 * 64 + 5], 255);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1);
  EXPECT_EQ(doc.layers[doc.active_layer].tiles, tiles_before);

  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(plane[10 * 64 + 10], 255);
  run_app_action(app, make_action<T::ToggleQuickMask>());
  EXPECT_TRUE(live_host(app)->session.mask.non_empty) << "painted once: the selection stays";
}

}  // namespace
}  // namespace quoril
