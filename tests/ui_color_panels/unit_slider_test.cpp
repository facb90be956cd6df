/*
 * Checks the unit slider, the zoom controls and the tint and timelapse rows, first as plain
 * arithmetic and then, for the slider and zoom controls, through real toolkit frames. A slider
 * spec points at the caller's number, and the type of that number decides how a result is rounded
 * and limited when stored. Track position, keys and typed text all work in double and are brought
 * into the spec's range. The view tests feed pointer and key events into a UiContext and then run
 * one frame at a time, since a press, drag or focus carries over from frame to frame.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "ui/color_panels/tint_timelapse_rows.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/color_panels/zoom_controls.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace param_rows;
using namespace gui_input;

// Going from name to id and back shows that the name is known, so a misspelt parameter fails here
// and not in a later comparison.
ParamId param_named(std::string_view name) {
  const ParamId id = param_by_name(name);
  EXPECT_EQ(param_name(id), name);
  return id;
}

TEST(UnitSlider, StepsFollowTheUnit) {
  struct Case {
    UnitKind kind;
    std::uint8_t decimals;
    double min, max, step;
  };
  // The step grows with the range: 10 for pixels up to 4000, but 1 up to 100. It is given in
  // stored units, so a fraction shown as a percentage moves by 0.01, one shown percent.
  const Case cases[] = {
      {UnitKind::Pixels, 0, 0, 4000, 10},  {UnitKind::Pixels, 0, 0, 100, 1},   {UnitKind::Decimal, 2, 0, 1, 0.01},
      {UnitKind::FractionPercent, 0, 0, 1, 0.01}, {UnitKind::Millimetres, 0, 0, 50, 0.1}, {UnitKind::Degrees, 0, -180, 180, 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(param_step({c.kind, c.decimals}, c.min, c.max), c.step) << int(c.kind) << " " << c.max;
}

TEST(UnitSlider, TrackMapsLinearlyOrLogarithmically) {
  float value = 0;
  param_rows::ParamSliderSpec s;
  s.value = &value;
  s.min = 2;
  s.max = 6400;
  s.logarithmic = true;
  EXPECT_NEAR(param_track_value(s, 0.5), std::sqrt(2.0 * 6400.0), 1e-9);
  EXPECT_NEAR(param_track_position(s, 80), (std::log(80.0) - std::log(2.0)) / (std::log(6400.0) - std::log(2.0)), 1e-12);
  EXPECT_DOUBLE_EQ(param_track_position(s, 1), 0.0);  // below the range sits at the left end
  s.min = 0;  // a log track needs both ends above zero
  // With a minimum of 0 the track falls back to linear, so the middle is 6400 / 2 = 3200.
  EXPECT_DOUBLE_EQ(param_track_value(s, 0.5), 3200.0);
  s.min = s.max = 5;  // an empty range: the left end, every position gives min
  EXPECT_DOUBLE_EQ(param_track_position(s, 5), 0.0);
  EXPECT_DOUBLE_EQ(param_track_value(s, 0.9), 5.0);
}

TEST(UnitSlider, KeysCancelRepeatOnceAndHomeWins) {
  float value = 0;
  param_rows::ParamSliderSpec s;
  s.value = &value;
  s.param = param_named("BrushSize");  // pixels
  s.min = 0;
  s.max = 4000;
  EXPECT_DOUBLE_EQ(param_key_value(s, 100, {.left = true, .right = true}), 100);
  // Left and down are separate keys and add up: two steps of 10 take 100 to 80, while left and
  // right above cancel out.
  EXPECT_DOUBLE_EQ(param_key_value(s, 100, {.left = true, .down = true}), 80);
  // 3995 + 10 passes the maximum and is held at 4000.
  EXPECT_DOUBLE_EQ(param_key_value(s, 3995, {.up = true}), 4000);
  EXPECT_DOUBLE_EQ(param_key_value(s, 100, {.home = true, .end = true}), 0);
  EXPECT_DOUBLE_EQ(param_key_value(s, 100, {.end = true}), 4000);
  // A whole-number target makes the keys work in whole numbers. With the maximum at 100 the step
  // is 1, so 10.6 becomes 11 and then 12.
  std::int32_t whole = 0;
  s.value = &whole;
  s.max = 100;
  EXPECT_DOUBLE_EQ(param_key_value(s, 10.6, {.right = true}), 12);  // rounded, stepped, rounded
}

TEST(UnitSlider, StoresSaturateAndTypedTextParses) {
  std::int16_t i16 = 0;
  // The pointer's type selects the limits, so the same call saturates at 32767 here and at 0 for
  // the unsigned number below.
  store_param(&i16, 1e9);
  EXPECT_EQ(i16, 32767);
  store_param(&i16, -2.5);
  EXPECT_EQ(i16, -3);  // halves away from zero
  std::uint32_t u32 = 7;
  store_param(&u32, -40);
  EXPECT_EQ(u32, 0u);
  // NaN has no place in the range and is stored as 0.
  store_param(&u32, std::nan(""));
  EXPECT_EQ(u32, 0u);
  float f = 0;
  store_param(&f, 0.25);
  EXPECT_FLOAT_EQ(f, 0.25f);

  param_rows::ParamSliderSpec s;
  s.value = &f;
  s.param = param_named("BrushSize");
  s.max = 4000;
  EXPECT_EQ(param_typed_value(s, "12 px"), std::optional<double>(12));
  EXPECT_EQ(param_typed_value(s, "px"), std::nullopt);
  // Typed values are held to the range too, so 99999 ends at the maximum.
  EXPECT_EQ(param_typed_value(s, "99999"), std::optional<double>(4000));
  s.param = param_named("BrushOpacity");  // a fraction shown as a percentage
  s.max = 1;
  EXPECT_EQ(param_typed_value(s, "50%"), std::optional<double>(0.5));
}

TEST(UnitSlider, LabelsAndFittedTracks) {
  const ParamLabels opacity = param_labels(param_named("BrushOpacity"));
  // The short form is taken when the word's 80 does not fit into 40. With 30, or with no width to
  // fit, the full word stays.
  EXPECT_EQ(param_cell_label(opacity, 80, 40.0f), "Opac");
  EXPECT_EQ(param_cell_label(opacity, 30, 40.0f), opacity.word);
  EXPECT_EQ(param_cell_label(opacity, 80, std::nullopt), opacity.word);
  const ParamLabels size = param_labels(param_named("BrushSize"));
  ASSERT_FALSE(size.abbrev);
  // Without a short form the full word is used even where it is too wide.
  EXPECT_EQ(param_cell_label(size, 80, 40.0f), size.word);
  EXPECT_FLOAT_EQ(fitted_slider_width(150, 100, 30), 24);
  // The first argument is an upper limit: a slider asked to be 20 wide stays at 20, and one with
  // plenty of room stops at 150.
  EXPECT_FLOAT_EQ(fitted_slider_width(20, 100, 30), 20);
  EXPECT_FLOAT_EQ(fitted_slider_width(150, 1000, 30), 150);
  // The text rows' recipe: 64 beside the label, never under 32 points.
  EXPECT_FLOAT_EQ(fitted_slider_width(150, 100, 30, kScopedSliderFit), 32);
  // 200 less 30 for the label and 64 beside it leaves 106. With 100 the same sum gives 6, which is
  // raised to 32.
  EXPECT_FLOAT_EQ(fitted_slider_width(150, 200, 30, kScopedSliderFit), 106);
  EXPECT_FLOAT_EQ(fitted_slider_width(150, 1000, 30, kScopedSliderFit), 150);
  EXPECT_EQ(reference_label_lookup({{7, "sky"}}, 7), std::optional<std::string>("sky"));
  EXPECT_EQ(reference_label_lookup({}, 7), std::nullopt);
}

// Runs a widget in real frames. The window sits at 0, 0 without decoration and items are 200 wide,
// so pointer positions can be worked out by hand. Press and focus last between frames, so a test
// keeps one object for its whole sequence, and the fonts are installed before the first frame.
struct SliderFrames {
  UiContext context;
  SliderFrames() { context.install_fonts(FontDefinitions{}, false); }
  void run(const std::function<void()>& body) {
    context.begin_frame({600, 400}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PushItemWidth(200);
    body();
    ImGui::PopItemWidth();
    ImGui::End();
    context.end_frame();
  }
};

TEST(UnitSliderView, APressSetsTheValueAndKeysStepAFocusedTrack) {
  SliderFrames f;
  std::int32_t value = 50;
  ParamSliderResult last;
  int changes = 0;
  auto body = [&] {
    param_rows::ParamSliderSpec s;
    s.value = &value;
    s.param = param_named("ChannelRed");
    s.max = 255;
    s.show_label = false;
    last = param_slider(f.context, s);
    // Adds one for a frame that reports a change, so the total covers all frames so far.
    changes += last.changed;
  };
  f.run(body);
  f.run(body);
  EXPECT_EQ(changes, 0);  // an untouched slider never rewrites its value
  // The track starts at the window padding and is 200 wide. The handle travels 200 - 2 * 5.5 = 189
  // points, so 94.5 past its leftmost place is the middle.
  const float x0 = ImGui::GetStyle().WindowPadding.x, y = ImGui::GetStyle().WindowPadding.y + 8;
  // The handle runs from 5.5 points inside the track's left edge to 5.5 inside its right.
  f.context.input().push(PointerMove{x0 + 5.5f + 94.5f, y});
  f.run(body);
  // The pointer has already rested on the track for a frame when the button goes down.
  f.context.input().push(Button{0, true});
  f.run(body);
  EXPECT_NEAR(value, 128, 1);  // the middle of 0..255
  f.context.input().push(PointerMove{x0 + 400.0f, y});  // a drag past the end holds the maximum
  f.run(body);
  EXPECT_EQ(value, 255);
  f.context.input().push(Button{0, false});
  f.run(body);
  // The press has left the track focused, so the arrow key acts on it without a further click; one
  // press takes 255 to 254.
  f.context.input().push(Key{ImGuiKey_LeftArrow, true});
  f.run(body);
  f.context.input().push(Key{ImGuiKey_LeftArrow, false});
  f.run(body);
  EXPECT_EQ(value, 254);
}

TEST(ZoomControls, ShownValuesRoundAndWrap) {
  EXPECT_EQ(zoom_shown_percent(0.125f), 13);  // 12.5 away from zero
  EXPECT_EQ(zoom_shown_percent(0.0249f), 2);
  // 3.316 radians are about 190 degrees, which wraps to 190 - 360 = -170. A half turn keeps its
  // sign in the two lines below.
  EXPECT_EQ(rotation_shown_degrees(3.316f), -170);
  EXPECT_EQ(rotation_shown_degrees(3.14159265f), 180);
  EXPECT_EQ(rotation_shown_degrees(-3.14159265f), -180);
  // 730 - 2 * 360 = 10.
  EXPECT_EQ(rotation_shown_degrees(730.0f / 57.29578f), 10);  // whole turns come off
}

TEST(ZoomControlsView, AnUntouchedFrameQueuesNothingAndOptionsHideButtons) {
  SliderFrames f;
  std::vector<AppAction> actions;
  ZoomControlsOptions o;
  o.rotation = false;  // the step and reset buttons go with the group
  float width_without = 0, width_with = 0;
  // The lambda reads the options by reference, so setting o.rotation between frames changes what
  // the next one draws. The group turns the controls into one item whose width can be measured,
  // stored under the state it was drawn in.
  auto body = [&] {
    ImGui::BeginGroup();
    zoom_controls(f.context, {0.5f, 0.3f, "F", "A"}, o, &actions);
    ImGui::EndGroup();
    (o.rotation ? width_with : width_without) = ImGui::GetItemRectSize().x;
  };
  f.run(body);
  f.run(body);
  o.rotation = true;
  f.run(body);
  EXPECT_TRUE(actions.empty());
  EXPECT_GT(width_with, width_without + 56);
}

TEST(TintAndTimelapseRows, BytesRoundAndSizesCapTheLongerEdge) {
  // Each channel is rounded with halves going up and then held to 0..255: 127.5 gives 128, -3
  // gives 0 and 300 gives 255. NaN becomes 0.
  EXPECT_EQ(tint_bytes({127.5, -3, 300}), (std::array<std::uint8_t, 3>{128, 0, 255}));
  EXPECT_EQ(tint_bytes({std::nan(""), 0.49, 254.5}), (std::array<std::uint8_t, 3>{0, 0, 255}));
  const std::pair<TimelapseResolution, std::uint32_t> sizes[] = {
      {TimelapseResolution::Max4K, 3840}, {TimelapseResolution::P1080, 1920}, {TimelapseResolution::P720, 1280}};
  for (auto [r, edge] : sizes) EXPECT_EQ(timelapse_longest_edge(r), edge);
  EXPECT_EQ(timelapse_resolution_text(TimelapseResolution::P720), "720p");
  // A value outside the enum falls back to the 4K text.
  EXPECT_EQ(timelapse_resolution_text(static_cast<TimelapseResolution>(9)), "4K (max)");
}

}  // namespace
}  // namespace quoril
