// The effect stack's range checks, output slots, editor rows and live-effect membership.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "effects/effects_model.h"
#include "document/layers.h"

namespace quoril {
namespace {

// This drop shadow is within every limit, and the tests below start from it. A limits case changes
// one thing about it, so if these values left the accepted range, the cases expected to pass would
// fail too.
EffectShadow shadow() { return EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 5, 0, 5}; }

// Two stops at 0 and 1 make an accepted ramp. The limits cases then cut, lengthen or reorder the
// stops, or change the scale, and the fields not set here keep defaults that must pass as well.
EffectGradientOverlayWire gradient() {
  EffectGradientOverlayWire g;
  g.stops = {{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}};
  return g;
}

// Several limits are tested from both sides: ten shadows pass and eleven fail, scale 1.5 passes
// and 1.6 fails, altitude 90 passes and 91 fails. Moving a limit means changing both of its rows.
TEST(EffectsModel, LimitsTable) {
  struct Case {
    const char* what;
    // Edits the prepared stack in place, so a row states only how it differs from a stack with one
    // valid shadow.
    std::function<void(LayerEffects&)> change;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"one drop shadow", [](LayerEffects&) {}, true},
      {"ten drop shadows", [](LayerEffects& f) { f.drop_shadows.resize(10, shadow()); }, true},
      {"eleven drop shadows", [](LayerEffects& f) { f.drop_shadows.resize(11, shadow()); }, false},
      {"no effect at all", [](LayerEffects& f) { f.drop_shadows.clear(); }, false},
      {"angle -360", [](LayerEffects& f) { f.drop_shadows[0].angle = -360; }, true},
      {"angle 360.5", [](LayerEffects& f) { f.drop_shadows[0].angle = 360.5f; }, false},
      {"NaN size", [](LayerEffects& f) { f.drop_shadows[0].size = NAN; }, false},
      {"pass through", [](LayerEffects& f) { f.drop_shadows[0].blend_mode = BlendMode::PassThrough; }, false},
      {"gradient one stop", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].stops.resize(1); }, false},
      {"gradient seventeen stops", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].stops.resize(17); }, false},
      {"gradient stops going back", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].stops[0].position = 0.6f; f.gradient_overlays[0].stops[1].position = 0.5f; }, false},
      {"gradient equal positions", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].stops[1].position = 0; }, true},
      {"gradient scale 1.5", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].scale = 1.5f; }, true},
      {"gradient scale 1.6", [](LayerEffects& f) { f.gradient_overlays = {gradient()}; f.gradient_overlays[0].scale = 1.6f; }, false},
      {"bevel depth 0.01", [](LayerEffects& f) { f.bevel = EffectBevelWire{0, 0.01f, 5, 0, 120, 30, true, {}, {}}; }, true},
      {"bevel depth 0", [](LayerEffects& f) { f.bevel = EffectBevelWire{0, 0, 5, 0, 120, 30, true, {}, {}}; }, false},
      {"bevel altitude 90", [](LayerEffects& f) { f.bevel = EffectBevelWire{0, 1, 5, 0, 120, 90, true, {}, {}}; }, true},
      {"bevel altitude 91", [](LayerEffects& f) { f.bevel = EffectBevelWire{0, 1, 5, 0, 120, 91, true, {}, {}}; }, false},
      {"names an effect it cannot draw", [](LayerEffects& f) { f.unsupported_effects = {"Satin"}; }, false},
      {"outer glow size 250", [](LayerEffects& f) { f.outer_glow = EffectGlowWire{{255, 255, 0}, 0, {1, 0, 250}}; }, true},
      {"pattern 8193 wide", [](LayerEffects& f) {
         EffectPatternOverlayWire p;
         // The buffer holds the full 8193 x 1 x 4 = 32772 bytes, so a length that disagrees with
         // the size cannot be what gets this pattern refused.
         p.pattern.width = 8193, p.pattern.height = 1, p.pattern.pixels.resize(8193 * 4);
         f.pattern_overlays = {p};
       }, false},
  };
  for (const Case& c : cases) {
    // A new stack for each row keeps one row's edit from reaching the next.
    LayerEffects fx;
    // A stack without effects is refused, so the starting shadow is needed for a row to fail on
    // its own edit alone.
    fx.drop_shadows = {shadow()};
    c.change(fx);
    EXPECT_EQ(layer_effects_within_limits(fx), c.ok) << c.what;
  }
}

// The effects are set in the reverse of the expected order, which shows that slots follow the kind
// and not the order of assignment.
TEST(EffectsModel, SlotsFollowTheKindOrderAndTheBevelTakesTwo) {
  LayerEffects fx;
  fx.bevel = EffectBevelWire{};
  fx.outer_glow = EffectGlowWire{};
  fx.drop_shadows = {shadow()};
  const std::vector<EffectSlotKey> want = {{0, EffectSlotKind::DropShadow},
                                           {0, EffectSlotKind::OuterGlow},
                                           {0, EffectSlotKind::BevelShadows},
                                           {0, EffectSlotKind::BevelHighlights}};
  EXPECT_EQ(effect_slot_keys(fx), want);
  // Three effects give four outputs: one for the shadow, one for the glow and two for the bevel.
  EXPECT_EQ(layer_effect_output_count(fx), 4u);
  EXPECT_TRUE(layer_effects_has(fx, "outer_glow"));
  // The lookup wants the exact kind key, so "shadow" finds nothing although a drop shadow is
  // present.
  EXPECT_FALSE(layer_effects_has(fx, "shadow"));
}

// Copies carry every field, names of undrawable effects included; equality compares them
// in order, and only the settings comparison ignores the generated-layer ids.
TEST(EffectsModel, CopiesAndEqualityCarryUndrawableNames) {
  LayerEffects fx;
  fx.drop_shadows = {shadow(), shadow()};
  fx.unsupported_effects = {"Satin", "Bevel Emboss Contour"};
  fx.outputs = {4, 5};
  const LayerEffects copy = fx;
  EXPECT_EQ(copy, fx);
  EXPECT_EQ(copy.unsupported_effects, fx.unsupported_effects);
  const auto boxed = std::make_shared<LayerEffects>(fx);
  EXPECT_EQ(*boxed, fx);

  // Swapping two names leaves the same set in another order, and both comparisons must notice it.
  LayerEffects reordered = fx;
  std::swap(reordered.unsupported_effects[0], reordered.unsupported_effects[1]);
  EXPECT_NE(reordered, fx);
  EXPECT_FALSE(layer_effects_settings_eq(reordered, fx));
  // Only the output ids differ here, so full equality fails while the settings comparison still
  // holds.
  LayerEffects other_ids = fx;
  other_ids.outputs = {9, 8};
  EXPECT_NE(other_ids, fx);
  EXPECT_TRUE(layer_effects_settings_eq(other_ids, fx));
  LayerEffects angled = fx;
  // The two shadows start out identical, and swapping them would change nothing. Angle 30 against
  // 120 makes the swap visible.
  angled.drop_shadows[1].angle = 30;
  LayerEffects swapped = angled;
  std::swap(swapped.drop_shadows[0], swapped.drop_shadows[1]);
  EXPECT_NE(swapped, angled);  // the order of two drop shadows counts
}

TEST(EffectsModel, RowsListEveryKindAndAddedInstances) {
  LayerEffects fx;
  EffectRows rows = layer_effect_rows(fx);
  // A row exists for each kind even when the stack is empty, in the order of kEffectKindKeys. The
  // fixed indices 7 and 8 used below rely on that order.
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind_key, kEffectKindKeys[i]);
    EXPECT_TRUE(rows[i].instances.empty());
  }
  fx.strokes.resize(2);
  fx.bevel = EffectBevelWire{};
  rows = layer_effect_rows(fx);
  // Only the rows are changed, not fx. The added instance has no stored stroke behind it, so it
  // appears as nullopt after indices 0 and 1.
  add_effect_row_instance(rows, "stroke");
  const std::vector<std::optional<std::uint32_t>> strokes = {0u, 1u, std::nullopt};
  EXPECT_EQ(rows[7].instances, strokes);
  EXPECT_EQ(rows[8].instances.size(), 1u);
}

TEST(EffectsModel, GeneratedLayersTakePartInTheLiveEffect) {
  std::vector<Layer> layers(3);
  // Ids run from 1 to 3, one above the vector index, so a mix-up of id and index shows.
  for (std::uint64_t i = 0; i < 3; ++i) layers[i].id = i + 1;
  auto fx = std::make_shared<LayerEffects>();
  fx->drop_shadows = {shadow()};
  // Layer id 1 is the generated output, and the layer with id 2 carries the effect that owns it.
  fx->outputs = {1};
  layers[1].live_effects = fx;
  EXPECT_TRUE(layer_in_live_effect(layers, 2));
  EXPECT_TRUE(layer_in_live_effect(layers, 1));
  EXPECT_FALSE(layer_in_live_effect(layers, 3));
  // An id that no layer has gives false.
  EXPECT_FALSE(layer_in_live_effect(layers, 99));
  // The owner comes back as a layer id, 2, not as its index, 1.
  EXPECT_EQ(generated_layer_owner(layers, 1), std::optional<std::uint64_t>(2));
}

}  // namespace
}  // namespace quoril
