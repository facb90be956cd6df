#include "ui/commands/handler_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/commands/ruler_theme_routes.h"

namespace quoril {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(HandlerRules, ClampTable) {
  EXPECT_EQ(interface_scale_from(kNaN), 1.0f);
  EXPECT_EQ(interface_scale_from(kInf), 1.0f);
  EXPECT_EQ(interface_scale_from(0.3f), 0.6f);
  EXPECT_EQ(interface_scale_from(5.0f), 2.0f);
  EXPECT_EQ(watermark_scale_from(0, 15), 1.0f);
  EXPECT_EQ(watermark_scale_from(80, 15), 50.0f);
  EXPECT_EQ(watermark_scale_from(kNaN, 15), 15.0f);
  EXPECT_EQ(watermark_opacity_from(kNaN, 0.5f), 0.5f);
  EXPECT_EQ(watermark_margin_from(1000), 512u);
  const WatermarkFields fresh;
  EXPECT_EQ(fresh.scale_pct, 15.0f);
  EXPECT_EQ(fresh.margin_px, 24u);
  EXPECT_EQ(mesh_warp_density_from(4), 5u);
  EXPECT_EQ(mesh_warp_density_from(2), 3u);
  EXPECT_EQ(mesh_warp_density_from(12), 9u);
  EXPECT_EQ(eyedropper_sample_from(4), 3);
  EXPECT_EQ(eyedropper_sample_from(0), 1);
  EXPECT_EQ(eyedropper_sample_from(9), 5);
  EXPECT_EQ(fill_expand_mode_from(7), 2);
  EXPECT_EQ(fill_expand_mode_from(1), 1);
  EXPECT_EQ(fill_expand_from(-50), -20);
  EXPECT_EQ(smudge_sample_share_from(kNaN), 0.15f);
  EXPECT_EQ(smudge_sample_share_from(0.01f), 0.05f);
  EXPECT_EQ(fill_tolerance_from(200), 100);
  EXPECT_EQ(eyedropper_radius_from(1000), 300);
  EXPECT_EQ(fill_close_gap_from(40), 16);
  EXPECT_EQ(fill_anti_alias_from(9), 3);
  EXPECT_EQ(liquefy_size_from(2, 100), 12.0f);
  EXPECT_EQ(liquefy_size_from(kNaN, 100), 100.0f);
  EXPECT_EQ(timelapse_target_length_from(0, 60), 1.0f);
  EXPECT_EQ(timelapse_target_length_from(900, 60), 600.0f);
  EXPECT_EQ(timelapse_speed_from(50, 1), 10.0f);
  EXPECT_EQ(timelapse_end_card_from(-1, 2), 0.0f);
  EXPECT_EQ(timelapse_export_rate_from(0.001f, 30), 0.05f);
  EXPECT_EQ(timelapse_interval_from(0, 2), 2.0f);
  EXPECT_EQ(timelapse_interval_from(kNaN, 2), 2.0f);
  EXPECT_EQ(timelapse_interval_from(0.5f, 2), 0.5f);
  EXPECT_EQ(grid_spacing_from(2), 4u);
  EXPECT_EQ(grid_spacing_from(1000), 512u);
  EXPECT_EQ(brush_size_from(0, 10), 1.0f);
  EXPECT_EQ(brush_size_from(900, 10), 512.0f);
  EXPECT_EQ(zoom_factor_from(0), std::nullopt);
  EXPECT_EQ(zoom_factor_from(std::nan("")), std::nullopt);
  EXPECT_EQ(zoom_factor_from(1.5), 1.5);
}

TEST(HandlerRules, TimelapseClockAddsOncePerRun) {
  TimelapseClock clock;
  const auto t0 = TimelapseClock::Clock::time_point{} + std::chrono::seconds(100);
  resume_timelapse_clock(clock, t0);
  pause_timelapse_clock(clock, t0 + std::chrono::seconds(5));
  pause_timelapse_clock(clock, t0 + std::chrono::seconds(9));
  EXPECT_EQ(clock.accumulated, std::chrono::seconds(5));
  clock.accumulated = std::chrono::nanoseconds::max() - std::chrono::nanoseconds(1);
  resume_timelapse_clock(clock, t0);
  pause_timelapse_clock(clock, t0 + std::chrono::seconds(1));
  EXPECT_EQ(clock.accumulated, std::chrono::nanoseconds::max());
}

TEST(HandlerRules, ViewTurnActions) {
  constexpr float kDeg = 0.017453292f;
  ViewRotation v;
  for (int i = 0; i < 4; ++i) rotate_view_by(v, kViewRotationStep);
  EXPECT_NEAR(v.view_rotation / kDeg, 60.0f, 1e-3f);
  EXPECT_FALSE(v.view_rotation_snapped);
  // Mirroring negates the turn so the view keeps its apparent turn; twice restores it.
  mirror_view(v, true);
  EXPECT_NEAR(v.view_rotation / kDeg, -60.0f, 1e-3f);
  EXPECT_TRUE(v.view_mirrored_h);
  EXPECT_FALSE(v.view_mirrored_v);
  mirror_view(v, true);
  EXPECT_FALSE(v.view_mirrored_h);
  EXPECT_NEAR(v.view_rotation / kDeg, 60.0f, 1e-3f);
  reset_view_rotation(v);
  EXPECT_EQ(v.view_rotation, 0.0f);
  EXPECT_TRUE(v.view_rotation_snapped);

  // Right then Left from upright is exactly 0 again and snapped; a full turn is not wrapped.
  rotate_view_by(v, kViewRotationStep);
  rotate_view_by(v, -kViewRotationStep);
  EXPECT_EQ(v.view_rotation, 0.0f);
  EXPECT_TRUE(v.view_rotation_snapped);
  for (int i = 0; i < 24; ++i) rotate_view_by(v, kViewRotationStep);
  EXPECT_NEAR(v.view_rotation, 6.2832f, 1e-3f);
  EXPECT_FALSE(v.view_rotation_snapped);

  set_view_rotation(v, 30.0f * kDeg);
  EXPECT_FALSE(v.view_rotation_snapped);
  set_view_rotation(v, kNaN);
  EXPECT_NEAR(v.view_rotation, 30.0f * kDeg, 1e-6f);
  set_view_rotation(v, 0.0f);
  EXPECT_TRUE(v.view_rotation_snapped);
}

TEST(HandlerRules, ViewTurnGestureSnapsNearUpright) {
  struct Case {
    float start;
    bool snapped;
    float gesture;
    float rotation;
    bool snapped_after;
  };
  const Case cases[] = {
      {0.5f, false, -0.47f, 0.0f, true},   // within 0.04 of upright: held at 0
      {0.5f, false, -0.40f, 0.1f, false},  // not close enough
      {0.0f, true, 0.10f, 0.0f, true},     // gathered, not yet 0.12
      {0.0f, true, -0.13f, -0.13f, false}, // leaves the snap with the gathered turn
  };
  for (const Case& c : cases) {
    ViewRotation v;
    v.view_rotation = c.start;
    v.view_rotation_snapped = c.snapped;
    turn_view_by_gesture(v, c.gesture);
    EXPECT_NEAR(v.view_rotation, c.rotation, 1e-6f) << c.start << " + " << c.gesture;
    EXPECT_EQ(v.view_rotation_snapped, c.snapped_after) << c.start << " + " << c.gesture;
  }
  // Small turns gather while snapped until together they leave it.
  ViewRotation v;
  turn_view_by_gesture(v, 0.07f);
  turn_view_by_gesture(v, 0.07f);
  EXPECT_FALSE(v.view_rotation_snapped);
  EXPECT_NEAR(v.view_rotation, 0.14f, 1e-6f);
  EXPECT_EQ(v.rotation_snap_accumulator, 0.0f);
}

TEST(HandlerRules, LayerDrop) {
  EXPECT_EQ(plan_layer_drop(2, 2, false), DropPlan::Nothing);
  EXPECT_EQ(plan_layer_drop(2, 0, false), DropPlan::Nothing);
  EXPECT_EQ(plan_layer_drop(std::nullopt, 1, false), DropPlan::Nothing);
  EXPECT_EQ(plan_layer_drop(2, 1, true), DropPlan::MoveIntoFolder);
  EXPECT_EQ(plan_layer_drop(2, 1, false), DropPlan::GroupWithTarget);
}

struct FakeRulerHost : RulerThemeHost {
  RulerOptions rulers;
  std::optional<CustomTheme> installed, stored;
  RulerOptions snapshot;
  int saves = 0, undo_entries = 0;
  RulerOptions& ruler_options() override { return rulers; }
  void apply_custom_theme(const std::optional<CustomTheme>& t) override { installed = t; }
  std::optional<CustomTheme> stored_custom_theme() const override { return stored; }
  void save_settings_or_notify() override { ++saves; stored = installed; }
  void commit_pending_selection_state() override {}
  void snapshot_selection_state() override { snapshot = rulers; }
  void commit_selection_state_undo() override { undo_entries += !(snapshot == rulers); }
};

struct RulerRoutesTest : ::testing::Test {
  FakeRulerHost host;
  ActionRoutes routes;
  void SetUp() override { register_ruler_theme_routes(routes, host); }
  void run(AppAction a) { routes.route(a.tag)(std::move(a)); }
};

TEST_F(RulerRoutesTest, PerspectiveKindsArmTheFirstUnplacedPoint) {
  host.rulers.vanishing_points[0] = RulerOptions::Point{1, 2};
  run(make_action<ActionTag::SetPerspectiveKind>(std::uint8_t{2}));
  EXPECT_EQ(host.rulers.armed_point, 1u);
  run(make_action<ActionTag::SetPerspectiveKind>(std::uint8_t{1}));
  EXPECT_EQ(host.rulers.armed_point, std::nullopt);
  run(make_action<ActionTag::SetPerspectiveKind>(std::uint8_t{9}));  // out of range: ignored
  EXPECT_EQ(host.rulers.perspective_kind, 1);
  run(make_action<ActionTag::SetPerspectiveKind>(std::uint8_t{2}));
  run(make_action<ActionTag::ArmVanishingPoint>(std::uint64_t{2}));
  EXPECT_EQ(host.rulers.armed_point, 1u);
  run(make_action<ActionTag::ArmVanishingPoint>(std::uint64_t{0}));
  EXPECT_EQ(host.rulers.armed_point, 0u);
  run(make_action<ActionTag::SetSymmetryMode>(std::uint8_t{7}));
  EXPECT_EQ(host.rulers.symmetry_mode, 0);
  run(make_action<ActionTag::ToggleSnapToPerspective>());
  run(make_action<ActionTag::ToggleSnapToPerspective>());
  EXPECT_TRUE(host.rulers.snap_to_perspective);
}

TEST_F(RulerRoutesTest, ClearingPushesOneUndoEntryOnlyWhenSomethingChanged) {
  run(make_action<ActionTag::ClearVanishingPoints>());
  EXPECT_EQ(host.undo_entries, 0);
  run(make_action<ActionTag::SetPerspectiveKind>(std::uint8_t{3}));
  host.rulers.vanishing_points = {RulerOptions::Point{1, 1}, RulerOptions::Point{2, 2},
                                  RulerOptions::Point{3, 3}};
  host.rulers.armed_point.reset();
  run(make_action<ActionTag::ClearVanishingPoints>());
  EXPECT_EQ(host.undo_entries, 1);
  EXPECT_EQ(host.rulers.armed_point, 0u);
  EXPECT_FALSE(host.rulers.vanishing_points[2].has_value());
}

TEST_F(RulerRoutesTest, ThemePreviewKeepAndCancel) {
  const CustomTheme kept{{10, 10, 10}, {200, 0, 0}, std::nullopt, std::nullopt};
  const CustomTheme preview{{240, 240, 240}, {0, 0, 200}, std::nullopt, std::nullopt};
  run(make_action<ActionTag::SetCustomTheme>(RecordPayload::of(CustomThemePayload{kept})));
  EXPECT_EQ(host.saves, 1);
  run(make_action<ActionTag::PreviewCustomTheme>(RecordPayload::of(CustomThemePayload{preview})));
  EXPECT_EQ(host.installed, preview);
  EXPECT_EQ(host.saves, 1);
  run(make_action<ActionTag::RevertCustomTheme>());
  EXPECT_EQ(host.installed, kept);
  run(make_action<ActionTag::SetCustomTheme>(RecordPayload::of(CustomThemePayload{})));
  EXPECT_EQ(host.installed, std::nullopt);
  EXPECT_EQ(host.saves, 2);
}

}  // namespace
}  // namespace quoril
