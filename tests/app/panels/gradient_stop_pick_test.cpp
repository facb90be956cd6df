// An armed gradient stop takes the next picked colour instead of the main colour; the pick is
// used up, and changing tool cancels it. The settings folder is a private one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/commands/app_commands.h"
#include "app/panels/color_panel_host.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "ui/commands/app_action.h"

namespace quoril {
namespace {

using T = ActionTag;

struct GradientStopPick : ::testing::Test {
  test::TempFolder config{"quoril-gradient-pick"};
  test::FakeApp fake;
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    (void)app_tool_settings(fake.app);
    run_app_action(fake.app, make_action<T::SelectTool>(tool::kGradient));
    ToolGradient g;
    g.stops = {{0.0f, {0, 0, 0}, 255, false}, {0.5f, {9, 9, 9}, 255, true}, {1.0f, {255, 255, 255}, 255, false}};
    fake.app.settings.tool_gradient = g;
  }
};

TEST_F(GradientStopPick, TheArmedStopTakesThePickOnce) {
  App& app = fake.app;
  const Rgb8 main_before = app.main_color;
  run_app_action(app, make_action<T::ArmGradientStopPick>(std::uint64_t{1}));
  ASSERT_TRUE(gradient_stop_pick_armed(app));
  EXPECT_TRUE(take_gradient_stop_pick(app, {10, 200, 30}));
  const ToolGradient g = app_tool_gradient(app);
  EXPECT_EQ(g.stops[1].color, (Rgb8{10, 200, 30}));
  EXPECT_FALSE(g.stops[1].use_main);
  EXPECT_EQ(app.main_color, main_before);
  // Used up: the next pick is the main colour's again.
  EXPECT_FALSE(gradient_stop_pick_armed(app));
  EXPECT_FALSE(take_gradient_stop_pick(app, {1, 2, 3}));
}

TEST_F(GradientStopPick, OutOfRangeStopsAndToolChangesDisarm) {
  App& app = fake.app;
  run_app_action(app, make_action<T::ArmGradientStopPick>(std::uint64_t{3}));  // beyond the three stops
  EXPECT_FALSE(gradient_stop_pick_armed(app));
  run_app_action(app, make_action<T::ArmGradientStopPick>(std::uint64_t{2}));
  ASSERT_TRUE(gradient_stop_pick_armed(app));
  run_app_action(app, make_action<T::SelectTool>(tool::kBrush));
  EXPECT_FALSE(gradient_stop_pick_armed(app));
  EXPECT_FALSE(take_gradient_stop_pick(app, {1, 2, 3}));
  EXPECT_EQ(app_tool_gradient(app).stops[2].color, (Rgb8{255, 255, 255}));
}

}  // namespace
}  // namespace quoril
