// Live effects while a transform shows its pixels before they are committed: the effects
// follow the moved pixels and come back with Cancel, a layer whose effects cannot be drawn
// again does not start a transform, and an edit (a transform, a filter preview) whose effects
// stop being drawable meanwhile is cancelled with the layers as before it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/live_document.h"
#include "app/tools/raster_tools_host.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "effects/layer_effect_entries.h"
#include "tools/tool_id.h"
#include "app/app_fixture.h"

namespace quoril {
namespace {

constexpr std::uint32_t kPreviewWidth = 600, kPreviewHeight = 300;  // 3 x 2 cells

// An opaque 60-pixel square at (40, 40) with a red outside stroke 4 pixels wide drawn on a
// generated layer.
struct LiveEffectsPreview : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  std::uint64_t owner = 0, output = 0;

  void SetUp() override {
    app.live = test::make_document(app, kPreviewWidth, kPreviewHeight, std::nullopt, false);
    DocumentLayers& layers = app.live->content.layers_state;
    std::vector<std::uint8_t> rgba(std::size_t{kPreviewWidth} * kPreviewHeight * 4, 0);
    for (std::uint32_t y = 40; y < 100; ++y)
      for (std::uint32_t x = 40; x < 100; ++x) {
        std::uint8_t* p = &rgba[(std::size_t{y} * kPreviewWidth + x) * 4];
        p[2] = p[3] = 255;
      }
    owner_layer().tiles = grid_from_rgba(app.store, rgba, kPreviewWidth, kPreviewHeight);
    owner = owner_layer().id;
    output = layers.layers[add_raster_layer(layers, layers.active_layer)].id;
    layers.active_layer = *layer_index_of(layers, owner);
    auto fx = std::make_shared<LayerEffects>();
    fx->strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 4, 0}};
    fx->outputs = {output};
    owner_layer().live_effects = fx;
    refresh_layer_effects(app);  // meets the document
    mark_app_layer_effects_dirty(app, owner, 1);
    refresh_layer_effects(app);
  }
  Layer& owner_layer() {
    DocumentLayers& layers = app.live->content.layers_state;
    return layers.layers[*layer_index_of(layers, owner)];
  }
  Layer& output_layer() {
    DocumentLayers& layers = app.live->content.layers_state;
    return layers.layers[*layer_index_of(layers, output)];
  }
  // The stroke's alpha 2 pixels left of the square's left edge, for a square moved by dx.
  std::uint8_t stroke_left_of_square(std::uint32_t dx) {
    refresh_layer_effects(app);
    auto px = read_grid_pixels(app.store, output_layer().tiles, kPreviewWidth, kPreviewHeight);
    EXPECT_TRUE(px);
    return px ? (*px)[(70 * std::size_t{kPreviewWidth} + 38 + dx) * 4 + 3] : 0;
  }
  std::vector<std::uint8_t> output_pixels() {
    auto px = read_grid_pixels(app.store, output_layer().tiles, kPreviewWidth, kPreviewHeight);
    EXPECT_TRUE(px);
    return px ? *px : std::vector<std::uint8_t>{};
  }
  // Frames until the transform preview has landed in the layer.
  void land_preview() {
    update_raster_tools(app);  // starts the render the new numbers ask for
    for (int i = 0; i < 2000 && raster_tools_working(app); ++i) {
      update_raster_tools(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    update_raster_tools(app);
  }
};

TEST_F(LiveEffectsPreview, TheStrokeFollowsATransformAndComesBackOnCancel) {
  ASSERT_GT(stroke_left_of_square(0), 200);
  const TileGrid before = owner_layer().tiles;
  const auto effects_before = output_pixels();

  begin_transform_session(app, tool::kBrush);
  ASSERT_TRUE(open_transform_session(app));
  ASSERT_TRUE(set_transform_session_number(app, 3, 300.0f));  // 300 pixels right, into another cell
  land_preview();
  EXPECT_GT(stroke_left_of_square(300), 200) << "the stroke follows the previewed square";
  EXPECT_EQ(stroke_left_of_square(0), 0) << "and leaves the square's old place";

  ASSERT_TRUE(cancel_raster_tool_session(app));
  EXPECT_GT(stroke_left_of_square(0), 200);
  EXPECT_EQ(stroke_left_of_square(300), 0);
  EXPECT_EQ(owner_layer().tiles, before);
  EXPECT_EQ(output_pixels(), effects_before) << "the effects are drawn again from the pixels as before";
  EXPECT_TRUE(app.live->content.undo_history->undo.empty());
}

TEST_F(LiveEffectsPreview, ACommittedTransformKeepsTheMovedStroke) {
  begin_transform_session(app, tool::kBrush);
  ASSERT_TRUE(set_transform_session_number(app, 3, 300.0f));
  land_preview();
  settle_raster_tools(app);  // commits
  ASSERT_FALSE(open_transform_session(app));
  EXPECT_GT(stroke_left_of_square(300), 200);
  EXPECT_EQ(stroke_left_of_square(0), 0);
}

TEST_F(LiveEffectsPreview, EffectsThatCannotBeDrawnAgainKeepTheTransformFromStarting) {
  output_layer().mask = LayerMask{};  // no plain raster layer any more
  begin_transform_session(app, tool::kBrush);
  EXPECT_FALSE(open_transform_session(app));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Transform cannot start");
  EXPECT_NE(app.notice->body.find("live effects that cannot be previewed safely"), std::string::npos);
}

TEST_F(LiveEffectsPreview, EffectsBrokenDuringAnEditCancelItWithTheLayersAsBefore) {
  const TileGrid before = owner_layer().tiles;
  const TileGrid effects_before = output_layer().tiles;
  begin_transform_session(app, tool::kBrush);
  ASSERT_TRUE(set_transform_session_number(app, 3, 300.0f));
  land_preview();
  ASSERT_GT(stroke_left_of_square(300), 200);  // the previewed effects are drawn

  // The generated layer stops being a plain raster layer; the next preview cannot draw them.
  ASSERT_TRUE(set_transform_session_number(app, 4, 20.0f));
  output_layer().mask = LayerMask{};
  land_preview();
  refresh_layer_effects(app);
  EXPECT_FALSE(open_transform_session(app));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Live effects preview stopped");
  EXPECT_EQ(owner_layer().tiles, before);
  EXPECT_EQ(output_layer().tiles, effects_before) << "the effects from before the edit come back";
  EXPECT_TRUE(app.live->content.undo_history->undo.empty());
}

TEST_F(LiveEffectsPreview, AFilterPreviewWhoseEffectsBreakIsCancelledAndItsDialogClosed) {
  const TileGrid before = owner_layer().tiles;
  const TileGrid effects_before = output_layer().tiles;
  constexpr std::uint8_t kInvert = 11;  // the menus' number
  open_filter_dialog(app, FilterOpenRequest{kInvert});
  ASSERT_TRUE(filter_dialog_open(app));
  settle_filter_preview(app);  // the preview is shown and asks for the effects of its pixels
  output_layer().mask = LayerMask{};
  refresh_layer_effects(app);
  EXPECT_FALSE(filter_dialog_open(app));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Live effects preview stopped");
  EXPECT_EQ(owner_layer().tiles, before);
  EXPECT_EQ(output_layer().tiles, effects_before);
}

}  // namespace
}  // namespace quoril
