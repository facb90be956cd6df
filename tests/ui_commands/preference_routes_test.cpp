/*
 * Checks how the preference routes limit incoming values, store them in the settings and tell the
 * host. Each test sends actions through run, then reads the settings and the counters of the fake
 * host. The fixture is built anew for every test, so settings and counters start fresh, but the
 * interface language outlives a test and has to be put back.
 */
#include "ui/commands/preference_routes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// Keeps real settings and only counts the side effects. The two kinds of save have separate
// counters, so a test can tell which one a route chose.
struct FakePreferences : PreferenceHost {
  AppSettings s;
  int saves = 0, quiet_saves = 0, redraws = 0, choosers = 0, language_refreshes = 0;
  // Starts at 0, a value outside the accepted range of 0.6 to 2.0, so a later 1.0 can only come
  // from a call.
  float applied_scale = 0;
  AppSettings& settings() override { return s; }
  void save_settings_or_notify() override { ++saves; }
  void save_settings_quietly() override { ++quiet_saves; }
  void request_redraw() override { ++redraws; }
  void request_watermark_image_chooser() override { ++choosers; }
  void apply_interface_scale(float scale) override { applied_scale = scale; }
  void refresh_language_dependent_ui() override { ++language_refreshes; }
};

struct PreferenceRoutesTest : ::testing::Test {
  FakePreferences host;
  ActionRoutes routes;
  void SetUp() override { register_preference_routes(routes, host); }
  void TearDown() override { set_ui_language("en-US"); }
  void run(AppAction a) { routes.route(a.tag)(std::move(a)); }
};

TEST_F(PreferenceRoutesTest, InterfaceScaleNeverStoresANonFiniteValue) {
  // A NaN passes through ordinary range comparisons, since each of them is false, so it needs its
  // own handling: it becomes 1.0 in the settings and in the applied scale alike.
  run(make_action<ActionTag::SetInterfaceScale>(std::nanf("")));
  EXPECT_EQ(host.s.ui_scale, 1.0f);
  EXPECT_EQ(host.applied_scale, 1.0f);
  // Finite values are clamped instead: 0.3 rises to 0.6, and 5.0 below drops to 2.0.
  run(make_action<ActionTag::SetInterfaceScale>(0.3f));
  EXPECT_EQ(host.s.ui_scale, 0.6f);
  run(make_action<ActionTag::SetInterfaceScale>(5.0f));
  EXPECT_EQ(host.s.ui_scale, 2.0f);
  // Every request saved once, including those whose value was replaced.
  EXPECT_EQ(host.saves, 3);
}

TEST_F(PreferenceRoutesTest, FirstWatermarkEditStartsFromTheDefaults) {
  // The watermark is an optional that this edit fills. The scale of 0 is raised to 1, while
  // opacity, margin and corner take their defaults.
  run(make_action<ActionTag::SetWatermarkScale>(0.0f));
  ASSERT_TRUE(host.s.watermark.has_value());
  EXPECT_EQ(host.s.watermark->scale_pct, 1.0f);
  EXPECT_EQ(host.s.watermark->opacity, 1.0f);
  EXPECT_EQ(host.s.watermark->margin_px, 24u);
  EXPECT_EQ(host.s.watermark->corner, WatermarkCorner::BottomRight);
  run(make_action<ActionTag::SetWatermarkScale>(80.0f));
  EXPECT_EQ(host.s.watermark->scale_pct, 50.0f);
  run(make_action<ActionTag::SetWatermarkMargin>(std::uint32_t{1000}));
  EXPECT_EQ(host.s.watermark->margin_px, 512u);
  run(make_action<ActionTag::SetWatermarkOpacity>(std::nanf("")));
  EXPECT_EQ(host.s.watermark->opacity, 1.0f);
  // Switching on without an image asks for the image chooser.
  run(make_action<ActionTag::SetWatermarkEnabled>(std::uint8_t{1}));
  EXPECT_EQ(host.choosers, 1);  // no image yet
  // The five edits above add up to a single quiet save.
  EXPECT_EQ(host.quiet_saves, 1);
}

// The PNG level the export dialog picks is kept as a preference, never past the encoder's
// largest level.
TEST_F(PreferenceRoutesTest, PngCompressionLevelIsStoredWithinItsRange) {
  EXPECT_EQ(host.s.png_compression_level, std::nullopt);
  run(make_action<ActionTag::SetPngCompressionLevel>(std::uint32_t{9}));
  EXPECT_EQ(host.s.png_compression_level, 9u);
  run(make_action<ActionTag::SetPngCompressionLevel>(std::uint32_t{40}));
  EXPECT_EQ(host.s.png_compression_level, kMaxPngCompressionLevel);
  // Level 0 is a real choice and must stay distinct from nullopt, which means that no level was
  // stored.
  run(make_action<ActionTag::SetPngCompressionLevel>(std::uint32_t{0}));
  EXPECT_EQ(host.s.png_compression_level, 0u);
  EXPECT_EQ(host.quiet_saves, 3);
}

TEST_F(PreferenceRoutesTest, LanguageStoresTheCodeAndSwitches) {
  run(make_action<ActionTag::Language>(payload::OptText{"ja"}));
  EXPECT_EQ(host.s.locale, "ja");
  EXPECT_EQ(current_ui_language(), "ja");
  EXPECT_EQ(tr("menu.language"), "言語");
  EXPECT_EQ(host.language_refreshes, 1);
  // An empty payload clears both the stored locale and the explicit language, rather than storing
  // an empty code.
  run(make_action<ActionTag::Language>(payload::OptText{}));
  EXPECT_EQ(host.s.locale, std::nullopt);
  EXPECT_EQ(explicit_ui_language(), std::nullopt);
}

}  // namespace
}  // namespace quoril
