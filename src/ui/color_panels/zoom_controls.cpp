/*
 * Draws the view controls as one row and reports each use as an action; the view itself is not
 * touched here. Both sliders work on a rounded local copy of the input, and an action is queued
 * when the slider reports a change and the copy has left the value shown. The new zoom or angle
 * therefore appears once the caller passes it back in a later frame.
 */
#include "ui/color_panels/zoom_controls.h"

#include <imgui.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kGlyphZoomOut = 0xE30E, kGlyphZoomIn = 0xE310, kGlyphClockwise = 0xE036, kGlyphReset = 0xE038;  // the counter-clockwise arrow of the icon font in use
// The least difference from the shown value that counts as an edit.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

}  // namespace

float zoom_shown_percent(float zoom) { return std::round(zoom * 100.0f); }

float rotation_shown_degrees(float radians) {
  float d = radians * 57.29578f;
  // Tested before fmod, which would turn an infinity into NaN.
  if (!std::isfinite(d)) return 0;
  // Leaves less than one turn, so either loop below runs at most once. 4 radians give 229.18, then
  // -130.82, shown as -131; exactly 180 stays 180.
  d = std::fmod(d, 360.0f);
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return std::round(d);
}

void zoom_controls(UiContext& context, const ZoomControlsInput& in, const ZoomControlsOptions& o,
                   std::vector<AppAction>* actions) {
  auto queue = [actions](AppAction a) {
    if (actions) actions->push_back(std::move(a));
  };
  // Leaves the line open for the next control. While measuring, the button keeps its size but
  // shows no hover text.
  auto button = [&](const std::string& text, const std::string& hover, AppAction action) {
    if (ImGui::Button(text.c_str())) queue(std::move(action));
    if (actions && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    ImGui::SameLine();
  };
  ImGui::PushID("zoom_controls");
  button(icon_utf8(kGlyphZoomOut), std::string(tr("zoomctl.zoom_out")), make_action<T::ZoomOut>());

  // Stays in force for the rotation slider too, so the pop comes after that group.
  ImGui::PushItemWidth(o.slider_width);
  param_rows::ParamSliderSpec zoom;
  zoom.min = 2;
  zoom.max = 6400;
  zoom.logarithmic = true;
  zoom.param = param_rows::param_by_name("Zoom");
  const float shown_zoom = zoom_shown_percent(in.zoom);
  float zoom_value = shown_zoom;
  zoom.value = &zoom_value;
  // Comparing with the rounded value protects the finer one: a zoom of 1.334 shows 133 and is not
  // snapped to 1.33 unless the user moves the slider. The action carries the factor as the bit
  // pattern of a double, so 50 percent travels as the bits of 0.5.
  if (param_rows::param_slider(context, zoom).changed && std::abs(zoom_value - shown_zoom) > kEpsilon && in.zoom > 0)
    queue(make_action<T::SetZoom>(std::bit_cast<std::uint64_t>(static_cast<double>(zoom_value) / 100.0)));
  ImGui::SameLine();

  button(icon_utf8(kGlyphZoomIn), std::string(tr("zoomctl.zoom_in")), make_action<T::ZoomIn>());
  if (o.fit) button(std::string(tr("zoomctl.fit")), tr_args("zoomctl.fit_hover", {{"chord", in.fit_chord}}), make_action<T::FitView>());
  if (o.actual)
    button("100%", tr_args("zoomctl.actual_hover", {{"chord", in.actual_chord}}),
           make_action<T::ActualPixels>());
  if (o.rotation) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(1, h));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h),
                                        straight_color(ui_palette(context).border_color), 1.0f);
    ImGui::SameLine();
    param_rows::ParamSliderSpec turn;
    turn.min = -180;
    turn.max = 180;
    turn.param = param_rows::param_by_name("Rotation");
    const float shown_degrees = rotation_shown_degrees(in.rotation);
    float degrees = shown_degrees;
    turn.value = &degrees;
    // The angle goes back to radians: 90 degrees become about 1.5708.
    if (param_rows::param_slider(context, turn).changed && std::abs(degrees - shown_degrees) > kEpsilon)
      queue(make_action<T::SetViewRotation>(degrees * 0.017453292f));
    ImGui::SameLine();
    if (o.rotate_step) button(icon_utf8(kGlyphClockwise), std::string(tr("zoomctl.rotate_cw")), make_action<T::RotateCw>());
    if (o.rotate_reset) button(icon_utf8(kGlyphReset), std::string(tr("zoomctl.rotate_reset")), make_action<T::RotateReset>());
  }
  ImGui::PopItemWidth();
  ImGui::NewLine();
  ImGui::PopID();
}

}  // namespace quoril
