/*
 * Covers the Color panel at two levels. The model tests call plain functions for wheel geometry,
 * slider fractions, swatch hit areas, palettes and gradient stops, and need no window. The view
 * tests run real ImGui frames through the Frames helper, push pointer input and look at the
 * AppAction list or the result that the widgets give back. Click positions are worked out from the
 * window's padding, because the helper pins its window to the origin.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>

#include "ui/color_panels/color_panel.h"
#include "ui/color_panels/color_sliders.h"
#include "ui/color_panels/color_wheel.h"
#include "ui/color_panels/gradient_menus.h"
#include "ui/color_panels/gradient_section.h"
#include "ui/color_panels/gradient_stop_editor.h"
#include "ui/color_panels/palette_section.h"
#include "ui/color_panels/panel_text.h"
#include "ui/color_panels/swatch_pair.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace gui_input;

TEST(ColorWheelModel, GeometryAndWhatAPressGrabs) {
  // A width of 10 is raised to the smallest wheel, 96, and 500 is capped at 188. Size 96 gives an
  // outer radius of 96 / 2 - 1 = 47, of which the ring takes 7.52 and leaves 39.48 inside.
  const WheelGeometry g = wheel_geometry({0, 0}, wheel_size(10));
  EXPECT_EQ(g.size, 96);
  EXPECT_FLOAT_EQ(g.outer, 47);
  EXPECT_NEAR(g.ring, 7.52f, 1e-5);
  EXPECT_NEAR(g.inner, 39.48f, 1e-5);
  EXPECT_EQ(wheel_size(500), 188);
  auto grab = [&](float dx, float dy) { return wheel_press(g, {g.c.x + dx, g.c.y + dy}, 0, HarmonyMode::Off).drag; };
  // The ring is a little easier to hit than it looks: 0.99 inside its inner edge and 2 beyond its
  // outer edge still grab it, 3 beyond does not.
  EXPECT_EQ(grab(g.inner - 0.99f, 0), (WheelDrag{true, WheelTarget::Ring}));
  EXPECT_EQ(grab(0, -(g.outer + 2)), (WheelDrag{true, WheelTarget::Ring}));
  EXPECT_FALSE(grab(g.outer + 3, 0).active);
  EXPECT_EQ(grab(0, 0), (WheelDrag{true, WheelTarget::Square}));
  // Between the ring and the square's corner: nothing.
  const float corner = (g.square.width() / 2 * std::sqrt(2.0f) + g.inner - 1) / 2 / std::sqrt(2.0f);
  // The distance aimed at is halfway between the square's half diagonal and the ring's inner edge
  // less its one point of tolerance. Dividing by the root of two turns that distance into equal
  // offsets on both axes.
  EXPECT_FALSE(grab(corner, corner).active);
}

TEST(ColorWheelModel, DragsClampAndHarmonyMarkersTurnTheHue) {
  const WheelGeometry g = wheel_geometry({0, 0}, 188);
  Hsv hsv{0.1f, 0.5f, 0.5f};
  // Dragging 50 points past the top right corner holds saturation and value at 1 instead of
  // running over.
  wheel_apply(g, WheelTarget::Square, {g.square.max.x + 50, g.square.min.y - 50}, hsv);
  EXPECT_EQ(hsv.s, 1.0f);
  EXPECT_EQ(hsv.v, 1.0f);
  // The ring uses the direction from the centre and not the distance, so a point 10 away, far
  // inside the ring, still sets the hue. The next drag, straight up, gives 0.75 and not -0.25.
  wheel_apply(g, WheelTarget::Ring, {g.c.x, g.c.y + 10}, hsv);  // straight down: a quarter turn
  EXPECT_NEAR(hsv.h, 0.25f, 1e-6);
  wheel_apply(g, WheelTarget::Ring, {g.c.x, g.c.y - 10}, hsv);
  EXPECT_NEAR(hsv.h, 0.75f, 1e-6);
  // A triadic marker a third of a turn forward.
  const float h = 1.0f / 3;
  const UiPoint marker{g.c.x + g.middle * std::cos(2 * 3.14159265f * h), g.c.y + g.middle * std::sin(2 * 3.14159265f * h)};
  // With a base hue of 0, one triadic marker lies at 1/3 on the ring's middle radius. Pressing it
  // hands back that hue and starts no drag, although the point is on the ring as well.
  const WheelPress press = wheel_press(g, marker, 0, HarmonyMode::Triadic);
  ASSERT_TRUE(press.marker_hue);
  EXPECT_NEAR(*press.marker_hue, h, 1e-6);
  EXPECT_FALSE(press.drag.active);
  EXPECT_TRUE(harmony_offsets(HarmonyMode::Off).empty());
  EXPECT_EQ(harmony_offsets(HarmonyMode::Analogous).size(), 2u);
}

TEST(ColorSliderModel, MemosKeepHueThroughGreyUntilTheColourChangesElsewhere) {
  const Rgb8 grey{128, 128, 128};
  // Without a memo grey carries no hue or saturation, so both read 0.
  const auto fresh = channel_fractions(ColorSliderModel::Hsv, grey, nullptr, nullptr);
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[1], 0);
  // The user set hue 200 and saturation 0: the colour is grey, the memo keeps the hue.
  const std::array<float, 4> set{200.0f / 360, 0, 128.0f / 255, 0};
  const Rgb8 produced = channel_fractions_to_rgb(ColorSliderModel::Hsv, set, nullptr);
  EXPECT_EQ(produced, grey);
  // The memo pairs the slider positions with the colour they produced. It counts just while the
  // current colour equals that one, so a different grey, {10, 10, 10}, reads hue 0 again.
  const ChannelMemo memo{produced, set};
  EXPECT_EQ(channel_fractions(ColorSliderModel::Hsv, grey, &memo, nullptr), set);
  EXPECT_EQ(channel_fractions(ColorSliderModel::Hsv, Rgb8{10, 10, 10}, &memo, nullptr)[0], 0);
  // For black the other three inks would come out as 0 divided by 0; they are defined as 0, with
  // the black ink at 1.
  const auto black = channel_fractions(ColorSliderModel::Cmyk, {0, 0, 0}, nullptr, nullptr);
  EXPECT_EQ(black, (std::array<float, 4>{0, 0, 0, 1}));
  // A byte outside the known models falls back to CMYK.
  EXPECT_EQ(slider_model_from_byte(9), ColorSliderModel::Cmyk);
  // Halves round up, 199.5 to 200 and below 12.5 to 13. The escaped bytes are the degree sign in
  // UTF-8.
  EXPECT_EQ(channel_value_text(model_channels(ColorSliderModel::Hsv)[0], 199.5f), "200\xC2\xB0");
  EXPECT_EQ(channel_value_text(model_channels(ColorSliderModel::Cmyk)[3], 12.5f), "13%");
  EXPECT_EQ(channel_value_text(model_channels(ColorSliderModel::Rgb)[0], 7), "7");
  // Numbers are right-aligned in five columns, and the hex digits are zero-padded: 5 becomes 05,
  // 200 becomes C8 and 64 becomes 40.
  EXPECT_EQ(color_readout({5, 200, 64}), "RGB    5  200   64\nHEX  #05C840");
}

TEST(SwatchPairModel, TheFrontSwatchWinsWhereTheyOverlap) {
  EXPECT_EQ(swatch_part_at({20, 20}), SwatchPart::Foreground);
  EXPECT_EQ(swatch_part_at({30, 30}), SwatchPart::Background);
  EXPECT_EQ(swatch_part_at({45, 5}), SwatchPart::Swap);
  EXPECT_EQ(swatch_part_at({4, 32}), SwatchPart::Reset);
  EXPECT_EQ(swatch_part_at({45, 30}), SwatchPart::None);
  // The background swatch and the swap arrow share one action, while the foreground swatch gives
  // an empty result.
  EXPECT_EQ(swatch_click_action(SwatchPart::Background)->tag, ActionTag::SwapColors);
  EXPECT_EQ(swatch_click_action(SwatchPart::Swap)->tag, ActionTag::SwapColors);
  EXPECT_EQ(swatch_click_action(SwatchPart::Reset)->tag, ActionTag::ResetColors);
  EXPECT_FALSE(swatch_click_action(SwatchPart::Foreground));
}

TEST(ColorPanelModel, PickedColourActionsAndPaletteSlots) {
  // No vector state means painting on a raster layer, so the pick sets the foreground colour.
  const AppAction raster = picked_color_action({1, 2, 3}, std::nullopt);
  EXPECT_EQ(raster.tag, ActionTag::SetForegroundColor);
  EXPECT_EQ(*raster.get<payload::U8x3>(), (payload::U8x3{1, 2, 3}));
  VectorPaintState v;
  v.fill = {9, 9, 9, 40};
  v.stroke = {7, 7, 7, 10};
  v.target_stroke = true;
  const AppAction stroke = picked_color_action({1, 2, 3}, v);
  EXPECT_EQ(stroke.tag, ActionTag::SetStrokeColor);
  using Rgba = std::array<std::uint8_t, 4>;
  // The picked colour is opaque: the stroke's earlier alpha of 10 is not carried over.
  EXPECT_EQ(*stroke.get<RecordPayload>()->get<Rgba>(), (Rgba{1, 2, 3, 255}));
  ColorPanelInput in;
  in.main = {4, 4, 4};
  EXPECT_EQ(panel_current_color(in), (Rgb8{4, 4, 4}));
  in.vector = v;
  EXPECT_EQ(panel_current_color(in), (Rgb8{7, 7, 7}));
  EXPECT_EQ(clamped_palette_index(9, 3), 2u);
  // An empty palette list also gives 0, which is no valid index there, so a caller has to check
  // for an empty list itself.
  EXPECT_EQ(clamped_palette_index(9, 0), 0u);
  // A swatch stays armed while its palette is the one shown and its index is below the swatch
  // count. Index 5 of 5 and a swatch of palette 0 both lose the state.
  EXPECT_EQ(armed_swatch_for(ArmedSwatch{1, 4}, 1, 5), (ArmedSwatch{1, 4}));
  EXPECT_FALSE(armed_swatch_for(ArmedSwatch{1, 5}, 1, 5));
  EXPECT_FALSE(armed_swatch_for(ArmedSwatch{0, 0}, 1, 5));
  const UiRect badge = removal_badge_rect(UiRect::from_min_size(10, 10, 22, 22));
  // The swatch's top right corner is at (32, 10); the badge is centred 2 points in from it on both
  // axes.
  EXPECT_EQ(badge.center(), (UiPoint{30, 12}));
  EXPECT_EQ(badge.width(), 15);
}

TEST(GradientStopEditorModel, SelectAddAndMove) {
  const GradientBar bar = gradient_bar(UiRect::from_min_size(0, 0, 207, 36), 7);  // 193 wide
  EXPECT_EQ(bar.left, 7);
  EXPECT_EQ(bar.right, 200);
  std::vector<ToolGradientStop> stops = {{0, {0, 0, 0}, 255, true}, {1, {0, 0, 0}, 255, true}};
  // The markers stand at 7 and 200. A press at 13 is 6 points off and still hits the first; at 15
  // it is 8 off and misses.
  EXPECT_EQ(stop_at(stops, bar, 13), std::optional<std::size_t>(0));
  EXPECT_FALSE(stop_at(stops, bar, 15));
  // Two markers 10 points apart: a press between them takes the lower index.
  std::vector<ToolGradientStop> close = {{0.5f, {}, 255, false}, {0.5f + 10.0f / 193, {}, 255, false}};
  EXPECT_EQ(stop_at(close, bar, stop_marker_x(bar, 0.5f) + 5), std::optional<std::size_t>(0));
  // A new stop between main-colour stops takes white for the main colour and drops the flag.
  const auto added = insert_stop_at(stops, 0.5f);
  ASSERT_EQ(added, std::optional<std::size_t>(1));
  EXPECT_EQ(stops[1].color, (Rgb8{255, 255, 255}));
  EXPECT_FALSE(stops[1].use_main);
  // Dragging past a neighbour stops at it; the ends stop at 0 and 1.
  EXPECT_TRUE(move_stop_to(stops, 1, 2.0f));
  EXPECT_EQ(stops[1].pos, 1.0f);
  // The stop is already at 0, so the clamped move changes nothing and the result is false.
  EXPECT_FALSE(move_stop_to(stops, 0, -1.0f));
  EXPECT_EQ(stops[0].pos, 0.0f);
  // Sixteen stops are the limit, and a full gradient refuses another.
  stops.resize(16);
  EXPECT_FALSE(insert_stop_at(stops, 0.3f));
}

TEST(GradientSectionModel, OpacityAndStopDeletion) {
  EXPECT_EQ(stop_opacity_byte(50), 128);  // 127.5 rounds up
  EXPECT_EQ(stop_opacity_byte(0), 0);
  EXPECT_EQ(stop_opacity_byte(100), 255);
  std::vector<ToolGradientStop> stops(2);
  EXPECT_FALSE(delete_stop(stops, 0));  // a gradient keeps two stops
  stops.resize(3);
  EXPECT_EQ(delete_stop(stops, 2), std::optional<std::size_t>(1));  // the new last stop
  EXPECT_EQ(stops.size(), 2u);
}

// Frames of one window at the origin, as the panel's dock child would give it.
struct Frames {
  UiContext context;
  // ImGui needs its fonts before the first frame, so they are installed on construction.
  Frames() { context.install_fonts(FontDefinitions{}, false); }
  void run(const std::function<void()>& body) {
    context.begin_frame({600, 900}, 0, InputBlocking::Open);
    // The fixed place and size let a test find a widget from the window padding alone.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(260, 900));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    context.end_frame();
  }
  // Moving, pressing and releasing take a frame apiece, because ImGui works out hovering and
  // clicks from the input state of successive frames. The body therefore runs three times per
  // click.
  void click(float x, float y, const std::function<void()>& body) {
    context.input().push(PointerMove{x, y});
    run(body);
    context.input().push(Button{0, true});
    run(body);
    context.input().push(Button{0, false});
    run(body);
  }
};

TEST(ColorPanelView, SwatchClicksBecomeActions) {
  Frames f;
  std::vector<AppAction> actions;
  HarmonyMode harmony = HarmonyMode::Off;
  auto body = [&] { swatch_pair_row(f.context, SwatchPairInput{nullptr, {1, 2, 3}, {4, 5, 6}, false}, actions, harmony); };
  // ImGui looks up the hovered window among those of earlier frames, so an idle frame comes before
  // the first click.
  f.run(body);
  const float x0 = ImGui::GetStyle().WindowPadding.x, y0 = ImGui::GetStyle().WindowPadding.y;
  f.click(x0 + 30, y0 + 30, body);  // the background swatch swaps
  // Exactly one action after three frames: the click is reported once and not for as long as the
  // button is held.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::SwapColors);
  actions.clear();
  f.click(x0 + 15, y0 + 15, body);  // the foreground swatch does nothing
  EXPECT_TRUE(actions.empty());
  f.click(x0 + 4, y0 + 31, body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::ResetColors);
}

TEST(ColorPanelView, AClickInTheWheelsSquarePicksItsColour) {
  Frames f;
  ColorWheelResult result;
  Rgb8 colour{255, 0, 0};
  // The picked colour is fed back in, as the panel's owner would do, so the next frame starts from
  // it. The result is overwritten on each run and holds the last frame's values.
  auto body = [&] {
    result = color_wheel(f.context, colour, HarmonyMode::Triadic);
    if (result.changed) colour = result.rgb;
  };
  f.run(body);
  EXPECT_EQ(result.harmony_colors.size(), 2u);
  const float x0 = ImGui::GetStyle().WindowPadding.x, y0 = ImGui::GetStyle().WindowPadding.y;
  const WheelGeometry g = wheel_geometry({x0, y0}, 188);
  // The toolkit floors pointer positions, so clicks land up to a point off: compare loosely.
  auto near = [](Rgb8 a, Rgb8 b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 4) return false;
    return true;
  };
  // The square's top-right corner is the pure hue; its bottom edge is black.
  f.click(g.square.max.x - 1, g.square.min.y + 1, body);
  EXPECT_TRUE(near(colour, {255, 0, 0}));
  f.click(g.square.center().x, g.square.max.y - 0.5f, body);
  EXPECT_TRUE(near(colour, {0, 0, 0}));
  // Black came from the wheel: its hue survives, so the top edge brings red back, half saturated.
  f.click(g.square.center().x, g.square.min.y + 1, body);
  // Hue 0 at half saturation and full value: green and blue are 255 * (1 - 0.5), about 128.
  EXPECT_TRUE(near(colour, {255, 128, 128}));
}

TEST(ColorPanelView, TheWholePanelDrawsWithPalettesAndHistory) {
  Frames f;
  std::vector<AppAction> actions;
  ColorPanelInput in;
  std::vector<Rgb8> history = {{1, 1, 1}, {2, 2, 2}};
  std::vector<SwatchPalette> palettes = {{"Basics", {{0, 0, 0}, {255, 255, 255}}}};
  in.history = &history;
  in.palettes = &palettes;
  in.active_palette = 7;  // past the end: the last palette
  // The input holds pointers to the two lists, which have to outlive these frames. An active
  // palette of 7 with one palette in the list must not read past its end.
  for (int i = 0; i < 3; ++i) f.run([&] { color_panel(f.context, in, actions); });
  EXPECT_TRUE(actions.empty());  // nothing touched, nothing sent
}

TEST(GradientMenus, AChoiceQueuesItsActionAndNothingElseDoes) {
  Frames f;
  std::vector<AppAction> actions;
  auto preset = [&] { gradient_preset_menu(actions, 3); };
  // Two frames without input show that drawing the menu queues nothing by itself.
  f.run(preset);
  f.run(preset);
  EXPECT_TRUE(actions.empty());
  const float x0 = ImGui::GetStyle().WindowPadding.x, y0 = ImGui::GetStyle().WindowPadding.y;
  f.click(x0 + 8, y0 + 6, preset);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::RemoveGradientPreset);
  // The action carries the id the menu was opened for, not a position in a list.
  EXPECT_EQ(*actions[0].get<std::uint64_t>(), 3u);
  actions.clear();
  auto shared = [&] { shared_gradient_menu({"Sunrise", 77}, actions); };
  f.run(shared);
  f.click(x0 + 8, y0 + ImGui::GetTextLineHeightWithSpacing() + 6, shared);  // the button under the name
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::DeleteSharedGradient);
  EXPECT_EQ(*actions[0].get<std::uint64_t>(), 77u);
}

}  // namespace
}  // namespace quoril
