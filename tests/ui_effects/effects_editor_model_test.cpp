// The effects editor's model: row counts, adding and removing effects with their targets,
// gradient stop edits and how keys and buttons settle the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/effects/effects_editor_model.h"

namespace quoril {
namespace {

TEST(EffectsEditorModel, RowCountAndAddRemoveKeepTargets) {
  LayerEffects fx;
  fx.drop_shadows.resize(2);
  fx.strokes.resize(1);
  fx.bevel = EffectBevelWire{};
  EXPECT_EQ(editable_row_count(fx), 5u);

  LayerEffectsEditorState s = make_effects_editor_state(7, "Ink", fx);
  ASSERT_TRUE(add_default_effect(s, "drop_shadow"));
  EXPECT_FALSE(add_default_effect(s, "bevel"));  // one bevel at most
  EXPECT_TRUE(remove_effect(s, "drop_shadow", 0));
  const auto& shadows = *std::ranges::find(s.targets, std::string("drop_shadow"), &EffectTarget::kind_key);
  EXPECT_EQ(shadows.previous, (std::vector<std::optional<std::uint32_t>>{1u, std::nullopt}));
  EXPECT_EQ(s.stack.drop_shadows.size(), 2u);
  // A stale request changes nothing, so the window previews nothing for it.
  const LayerEffectsEditorState before = s;
  EXPECT_FALSE(remove_effect(s, "drop_shadow", 2));
  EXPECT_FALSE(remove_effect(s, "outer_glow", 0));
  EXPECT_FALSE(remove_effect(s, "no_such_kind", 0));
  EXPECT_EQ(s.stack, before.stack);
  EXPECT_EQ(s.targets, before.targets);
  EXPECT_TRUE(remove_effect(s, "bevel", 0));
  EXPECT_FALSE(s.stack.bevel);
  EXPECT_FALSE(remove_effect(s, "bevel", 0));
  for (int i = 0; i < 20; ++i) add_default_effect(s, "stroke");
  EXPECT_EQ(s.stack.strokes.size(), 10u);
  // Every default the Add Effect menu makes passes the stack's limits.
  LayerEffectsEditorState all = make_effects_editor_state(1, "A", LayerEffects{});
  for (std::string_view key : kEffectKindKeys) ASSERT_TRUE(add_default_effect(all, key)) << key;
  EXPECT_TRUE(layer_effects_within_limits(all.stack));
}

TEST(EffectsEditorModel, TheSummaryCountsEditableEffectsAndNewOnesStartAsListed) {
  set_ui_language("en-US");
  LayerEffects fx;
  EXPECT_EQ(effects_summary_text(editable_row_count(fx)), "No effects yet");
  fx.drop_shadows.resize(1);
  EXPECT_EQ(effects_summary_text(editable_row_count(fx)), "1 editable effect. Changes preview live on the canvas.");
  LayerEffects bevel_only;
  bevel_only.bevel = EffectBevelWire{};
  EXPECT_EQ(effects_summary_text(editable_row_count(bevel_only)),
            "2 editable effects. Changes preview live on the canvas.")
      << "a bevel's highlight and shadow count apart";

  LayerEffectsEditorState s = make_effects_editor_state(1, "A", LayerEffects{});
  for (std::string_view key : {"drop_shadow", "outer_glow", "inner_glow"}) ASSERT_TRUE(add_default_effect(s, key));
  const EffectShadow& shadow = s.stack.drop_shadows.at(0);
  EXPECT_EQ(shadow.opacity, 0.75f);
  EXPECT_EQ(shadow.angle, 120.0f);
  EXPECT_EQ(shadow.distance, 5.0f);
  EXPECT_EQ(shadow.size, 5.0f);
  EXPECT_EQ(shadow.blend_mode, BlendMode::Multiply);
  ASSERT_TRUE(s.stack.outer_glow);
  EXPECT_EQ(s.stack.outer_glow->values, (std::array<float, 3>{0.75f, 0, 5}));
  EXPECT_EQ(s.stack.inner_glows.at(0).size, 5.0f);
  // A new gradient overlay runs upwards, linear, over the layer's own bounds.
  ASSERT_TRUE(add_default_effect(s, "gradient_overlay"));
  const EffectGradientOverlayWire& ramp = s.stack.gradient_overlays.at(0);
  EXPECT_EQ(ramp.angle, 90.0f);
  EXPECT_EQ(ramp.scale, 1.0f);
  EXPECT_EQ(ramp.shape, 0);
  EXPECT_FALSE(ramp.reverse);
  EXPECT_TRUE(ramp.align);
  ASSERT_TRUE(add_default_effect(s, "inner_glow"));
  // The effect added last is the one whose section opens.
  ASSERT_TRUE(s.just_added);
  EXPECT_EQ(s.just_added->kind_key, "inner_glow");
  ASSERT_TRUE(add_default_effect(s, "drop_shadow"));
  EXPECT_EQ(s.just_added->kind_key, "drop_shadow");
  EXPECT_EQ(s.just_added->index, 1u) << "the second drop shadow";
  ASSERT_TRUE(add_default_effect(s, "bevel"));
  EXPECT_EQ(s.just_added->index, 0u);
  // Every section opens by default below four effects (a bevel counts twice).
  LayerEffects three;
  three.drop_shadows.resize(3);
  EXPECT_TRUE(make_effects_editor_state(1, "A", three).expand_all);
  three.bevel = EffectBevelWire{};
  EXPECT_FALSE(make_effects_editor_state(1, "A", three).expand_all);
}

// The Add Effect menu lists eight kinds in a fixed order, never a pattern overlay, and greys a
// kind out once the layer carries as many of it as it can.
TEST(EffectsEditorModel, TheListIsAsTallAsTheScreenLeavesWithinItsBounds) {
  struct HeightCase {
    float screen, list;
  };
  for (const HeightCase c : {HeightCase{300, 220}, HeightCase{700, 480}, HeightCase{2000, 620},
                             HeightCase{std::numeric_limits<float>::quiet_NaN(), 220}})
    EXPECT_FLOAT_EQ(effects_list_max_height(c.screen), c.list) << c.screen;
}

TEST(EffectsEditorModel, AddEffectMenuEntriesAndLimits) {
  LayerEffects fx;
  const std::vector<std::string_view> order{"drop_shadow", "outer_glow",       "inner_shadow", "color_overlay",
                                            "stroke",      "inner_glow",       "gradient_overlay", "bevel"};
  const auto entries = add_effect_entries(fx);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind_key, order[i]);
    EXPECT_TRUE(entries[i].enabled) << order[i];
  }
  fx.drop_shadows.resize(9);
  fx.inner_shadows.resize(10);
  fx.outer_glow = EffectGlowWire{};
  fx.pattern_overlays.resize(10);
  const auto at_limits = add_effect_entries(fx);
  EXPECT_TRUE(at_limits[0].enabled);   // nine drop shadows: one more fits
  EXPECT_FALSE(at_limits[1].enabled);  // one outer glow at most
  EXPECT_FALSE(at_limits[2].enabled);  // ten inner shadows
  EXPECT_TRUE(at_limits[7].enabled);   // no bevel yet
}

TEST(EffectsEditorModel, UndrawableEffectsGiveAReadOnlyNote) {
  set_ui_language("en-US");
  LayerEffects fx;
  fx.drop_shadows.resize(1);
  EXPECT_EQ(unsupported_effects_note(fx), std::nullopt);
  EXPECT_FALSE(effects_read_only(fx));
  fx.unsupported_effects = {"Satin"};
  EXPECT_EQ(unsupported_effects_note(fx), "Quoril does not render or edit: Satin.");
  fx.unsupported_effects.push_back("Contour");
  EXPECT_EQ(unsupported_effects_note(fx), "Quoril does not render or edit: Satin and Contour.");
  EXPECT_TRUE(effects_read_only(fx));
  // The reader's names, in the interface's language and joined as it joins a list.
  fx.unsupported_effects = {"a gradient stroke", "a pattern stroke", "satin"};
  EXPECT_EQ(unsupported_effects_note(fx), "Quoril does not render or edit: a gradient stroke, a pattern stroke and satin.");
  set_ui_language("de");
  EXPECT_EQ(unsupported_effects_note(fx), "Quoril kann nicht darstellen oder bearbeiten: eine Kontur mit Verlauf, eine "
                                          "Kontur mit Muster und einen Satinglanz.");
  set_ui_language("ja");
  EXPECT_EQ(unsupported_effects_note(fx), "Quoril で描画・編集できない効果: グラデーションの境界線、パターンの境界線とサテン。");
  set_ui_language("en-US");
  fx.unsupported_effects = {"Satin", "Contour"};
  EXPECT_EQ(tr("layer_effects.read_only_title"), "Read-only from Photoshop");
  // The editor's draft keeps the names.
  EXPECT_EQ(make_effects_editor_state(3, "Ink", fx).stack.unsupported_effects, fx.unsupported_effects);
}

TEST(EffectsEditorModel, GradientStops) {
  EffectGradientOverlayWire g;
  g.stops = {{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}};
  add_gradient_stop(g);
  ASSERT_EQ(g.stops.size(), 3u);
  EXPECT_FLOAT_EQ(g.stops[1].position, 0.5f);
  EXPECT_EQ(g.stops[1].color, (Rgb8{127, 127, 127}));
  add_gradient_stop(g);  // equal gaps: the later pair
  EXPECT_FLOAT_EQ(g.stops[2].position, 0.75f);
  g.stops.resize(2);
  EXPECT_FALSE(remove_gradient_stop(g, 0));
  g.stops = {{0.5f, {1, 1, 1}, 1}};
  add_gradient_stop(g);
  EXPECT_EQ(g.stops.back().color, (Rgb8{255, 255, 255}));
  g.stops = {{0.7f, {1, 0, 0}, 1}, {0.2f, {2, 0, 0}, 1}, {NAN, {3, 0, 0}, 1}, {0.2f, {4, 0, 0}, 1}};
  sort_gradient_stops(g);
  EXPECT_EQ(g.stops[0].color[0], 2);
  EXPECT_EQ(g.stops[1].color[0], 4);
  EXPECT_EQ(g.stops[2].color[0], 1);
  EXPECT_EQ(g.stops[3].color[0], 3);
}

TEST(EffectsEditorModel, VerdictFromKeysAndButtons) {
  using V = EditorVerdict;
  EXPECT_EQ(settle_editor_verdict({V::None, false}), V::Cancel);  // the close button cancels
  EXPECT_EQ(settle_editor_verdict({V::None, true, false, false, true, true}), V::None);  // typing a number
  EXPECT_EQ(settle_editor_verdict({V::None, true, false, false, true, false}), V::Apply);
  EXPECT_EQ(settle_editor_verdict({V::None, true, true, true, true, false}), V::None);  // a notice takes the keys
  EXPECT_EQ(settle_editor_verdict({V::None, true, false, true, false, false}), V::Cancel);
  EXPECT_EQ(settle_editor_verdict({V::Apply, true, false, true, false, false}), V::Apply);
}

// The effect rows' value fields drag by the step of each parameter's own unit: 0.01 for
// fractions, a 400th of the range (at least 1) for pixels, 1 for degrees and percent.
TEST(EffectsEditorModel, ValueFieldsDragAtTheirUnitsSpeed) {
  struct Case {
    const char* param;
    double lo, hi, speed;
  };
  for (const Case& c : {Case{"EffectOpacity", 0, 1, 0.01}, Case{"EffectSpread", 0, 1, 0.01},
                        Case{"EffectChoke", 0, 1, 0.01}, Case{"EffectDepth", 0.01, 10, 0.01},
                        Case{"EffectScale", 0.1, 1.5, 0.01}, Case{"EffectSize", 0, 1000, 2.5},
                        Case{"EffectDistance", 0, 1000, 2.5}, Case{"EffectSoften", 0, 16, 1},
                        Case{"EffectAngle", -360, 360, 1}, Case{"EffectAltitude", 0, 90, 1},
                        Case{"PatternScale", 1, 1000, 1}}) {
    const ParamId id = param_rows::param_by_name(c.param);
    ASSERT_NE(id, 0) << c.param;
    EXPECT_DOUBLE_EQ(param_rows::param_step(param_labels(id).unit, c.lo, c.hi), c.speed) << c.param;
  }
}

}  // namespace
}  // namespace quoril
