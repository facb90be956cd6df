// Edits that preview a layer draw its live effects again from the previewed pixels: a
// Transform, Mesh Warp, Edit Transform or Liquefy stroke does not start on a layer whose
// effects cannot be drawn safely, and says so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/canvas/canvas_pointer.h"
#include "app/tools/liquefy_host.h"
#include "app/effects/live_effects_check.h"
#include "app/live_document.h"
#include "app/tools/raster_tools_state.h"
#include "effects/effects_model.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "app/app_fixture.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// Wider than one 256-pixel cell and lower than one, so the layer covers 2 x 1 cells.
constexpr std::uint32_t kCheckWidth = 300, kCheckHeight = 200;

// `app` is bound to `f.app` while the members are initialised, so `f` has to stay declared before
// it. `owner` and `output` hold layer ids, not positions, and turn into positions through
// `layer_index_of` when needed.
struct LiveEffectsCheck : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  std::uint64_t owner = 0, output = 0;

  // An opaque layer above the paper base with an outer stroke drawn on a generated layer.
  void SetUp() override {
    app.live = test::make_document(app, kCheckWidth, kCheckHeight, std::nullopt, false);
    DocumentLayers& layers = app.live->content.layers_state;
    const std::uint64_t at = add_raster_layer(layers, layers.active_layer);
    owner = layers.layers[at].id;
    output = layers.layers[add_raster_layer(layers, at)].id;
    // `active_layer` is an index, so the id is looked up after both layers have been added.
    // `active()` relies on this, so it has to come before the pixels and effects are set below.
    layers.active_layer = *layer_index_of(layers, owner);
    layers.selected_layers.clear();
    std::vector<std::uint8_t> rgba(std::size_t{kCheckWidth} * kCheckHeight * 4, 0);
    // Sets bytes 2 and 3 of each four-byte pixel, giving 0, 0, 255, 255: opaque blue over the
    // whole canvas.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 2] = rgba[i + 3] = 255;
    active().tiles = grid_from_rgba(app.store, rgba, kCheckWidth, kCheckHeight);
    auto fx = std::make_shared<LayerEffects>();
    fx->strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 4, 0}};
    // Ties the effects to the generated layer by id; `break_output` later spoils that same layer.
    fx->outputs = {output};
    active().live_effects = fx;
  }
  Layer& active() {
    DocumentLayers& layers = app.live->content.layers_state;
    return layers.layers[layers.active_layer];
  }
  // The generated layer stops being a plain raster layer: its effects cannot be redrawn.
  void break_output() {
    DocumentLayers& layers = app.live->content.layers_state;
    // The lookup result is dereferenced unchecked, so the output layer must exist, as it does
    // after `SetUp`.
    layers.layers[*layer_index_of(layers, output)].mask = LayerMask{};
  }
};

// The drawable case runs first because `break_output` is not undone within the test.
TEST_F(LiveEffectsCheck, EachPreviewingEditIsRefusedByName) {
  const std::uint64_t ids[] = {owner};
  for (const char* operation : {"Transform", "Mesh Warp", "Edit Transform", "Liquefy"}) {
    app.notice.reset();
    EXPECT_TRUE(check_live_effects_preview(app, ids, std::string(operation) != "Transform", operation));
    EXPECT_FALSE(app.notice) << "drawable effects start the edit silently";
  }
  break_output();
  for (const char* operation : {"Transform", "Mesh Warp", "Edit Transform", "Liquefy"}) {
    // Cleared each round, so a notice left by the previous operation cannot satisfy the checks for
    // this one.
    app.notice.reset();
    EXPECT_FALSE(check_live_effects_preview(app, ids, false, operation));
    ASSERT_TRUE(app.notice);
    EXPECT_EQ(app.notice->title, std::string(operation) + " cannot start");
    EXPECT_NE(app.notice->body.find(std::string("before using ") + operation), std::string::npos) << app.notice->body;
  }
}

TEST_F(LiveEffectsCheck, TheRefusalNamesTheEditInTheInterfaceLanguage) {
  break_output();
  const std::uint64_t ids[] = {owner};
  set_ui_language("de");
  EXPECT_FALSE(check_live_effects_preview(app, ids, false, "Text editing"));
  // Switched back before the first ASSERT, which would leave the test early and keep German for
  // tests that follow in the same process. The German title checked afterwards shows that the
  // notice keeps the text made at the refusal.
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Textbearbeitung kann nicht beginnen");
  EXPECT_TRUE(app.notice->body.starts_with("Eine der Zielebenen hat Live-Effekte")) << app.notice->body;
  EXPECT_TRUE(app.notice->body.ends_with("bevor Sie Textbearbeitung verwenden.")) << app.notice->body;
  EXPECT_NE(app.notice->body.find("eine erzeugte Effektebene ist keine eigenständige Rasterebene"), std::string::npos)
      << app.notice->body;
}

TEST_F(LiveEffectsCheck, ALiquefyStrokeDoesNotStartOnALayerWhoseEffectsCannotBeDrawn) {
  break_output();
  // Read after `break_output`, which touches only the generated layer, so a difference at the end
  // could come only from the press.
  const std::vector<std::uint8_t> before = *read_grid_pixels(app.store, active().tiles, kCheckWidth, kCheckHeight);
  CanvasPointerEvent press;
  press.phase = kPointerDown;
  // Inside the 300 x 200 canvas, on a layer that is opaque everywhere, so the press does land on
  // pixels.
  press.x = 100, press.y = 80, press.pressure = 1;
  liquefy_tool_event(app, press);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Liquefy cannot start");
  EXPECT_FALSE(raster_tools_state(app).liquefy) << "no stroke opened";
  EXPECT_EQ(*read_grid_pixels(app.store, active().tiles, kCheckWidth, kCheckHeight), before);
}

}  // namespace
}  // namespace quoril
