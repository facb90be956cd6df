#include "effects/layer_effect_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

EffectShadowWire shadow(std::array<float, 5> v, std::uint32_t blend = 0) { return {{1, 2, 3}, blend, v}; }

TEST(LayerEffectEntries, ShadowRangesDecideTheWholeList) {
  const EffectShadowWire edge = shadow({1, -360, 1000, 0, 1000});
  struct Case {
    std::array<float, 5> values;
    bool passes;
  };
  for (const Case& c : {Case{{1, -360, 1000, 0, 1000}, true}, Case{{-0.0f, 360, 0, 1, 0}, true},
                        Case{{1, 360.5f, 0, 0, 0}, false}, Case{{1, 0, -1, 0, 0}, false},
                        Case{{1, 0, 0, 0, 1000.5f}, false}, Case{{kNan, 0, 0, 0, 0}, false},
                        Case{{kInf, 0, 0, 0, 0}, false}}) {
    auto list = convert_stored_shadows({edge, shadow(c.values)});
    EXPECT_EQ(list.has_value(), c.passes) << c.values[0] << " " << c.values[1];
    if (list) {
      EXPECT_EQ(list->size(), 2u);
    }
  }
  EXPECT_EQ(convert_stored_shadows({}), std::vector<EffectShadow>{});
}

TEST(LayerEffectEntries, BlendCodesSkipPassThroughAndRoundTrip) {
  struct Case {
    std::uint32_t code;
    std::optional<BlendMode> mode;
  };
  for (const Case& c : {Case{25, BlendMode::LighterColor}, Case{26, BlendMode::Dissolve},
                        Case{29, BlendMode::HardMixSoft}, Case{30, BlendMode::SoftLightPhotoshop},
                        Case{31, std::nullopt}}) {
    EXPECT_EQ(effect_blend_mode(c.code), c.mode);
    auto list = convert_stored_color_overlays({EffectOverlayWire{{0, 0, 0}, c.code, 1}});
    EXPECT_EQ(list.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(effect_blend_code(*c.mode), c.code);
    }
  }
}

TEST(LayerEffectEntries, StrokePositionsAndOutputCounts) {
  EXPECT_TRUE(convert_stored_strokes({EffectStrokeWire{{}, 0, 1, 1000, 2}}));
  EXPECT_FALSE(convert_stored_strokes({EffectStrokeWire{{}, 0, 1, 10, 3}}));

  LayerEffectEntry row{5, {6, 7, 8}, {}};
  row.effects.drop_shadows = {shadow({1, 0, 0, 0, 0}), shadow({1, 0, 0, 0, 0})};
  ExtendedEffectsEntry extended{5, {}, {}, {}, EffectBevelWire{}};
  auto fx = layer_effects_from_stored(row, &extended);
  ASSERT_TRUE(fx);
  EXPECT_EQ(layer_effect_output_count(*fx), 4u);  // two shadows, a bevel counts two
  EXPECT_EQ(layer_effects_to_stored(5, *fx), row);
  EXPECT_EQ(extended_effects_to_stored(5, *fx), extended);

  row.effects.drop_shadows.assign(11, shadow({1, 0, 0, 0, 0}));
  EXPECT_FALSE(layer_effects_from_stored(row, nullptr));
}

}  // namespace
}  // namespace quoril
