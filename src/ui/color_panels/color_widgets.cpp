/*
 * Builds small colour controls from ImGui items, each painting itself and reporting what the user
 * did in a WidgetResponse. A button submits its invisible ImGui item first, reads hover, clicks
 * and rectangle through item_response while that item is still the last one, then paints over the
 * rectangle. The gradient swatch paints through gradient_preview_strip, which needs just a Painter
 * and a rectangle, so other widgets can call it too. color_alpha_button hosts alpha_slider in its
 * popup, and both edit the caller's colour in place. Between frames the code keeps no state of its
 * own; ImGui remembers which popup is open.
 */
#include "ui/gui/widgets.h"
#include "ui/color_panels/color_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "color/paint/gradient.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Call this directly after submitting the item, because the ImGui queries refer to the last item.
// `clicked` is the button's own result, given on release, while `secondary_clicked` comes on the
// right button's press. `changed` stays false for the caller to fill.
WidgetResponse item_response(bool pressed) {
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  r.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.rect = UiRect::from_min_max(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                ImGui::GetItemRectMax().y);
  return r;
}

}  // namespace

WidgetResponse color_chip(const UiContext& context, Rgba8Bytes color) {
  WidgetResponse r = item_response(ImGui::InvisibleButton("##chip", ImVec2(22, 22)));
  // A chip scrolled out of view still takes its layout space and gives a response; just the
  // painting is skipped.
  if (ImGui::IsItemVisible()) {
    const UiPalette pal = ui_palette(context);
    DrawListPainter painter(ImGui::GetWindowDrawList(), context);
    painter.rect_filled(r.rect, 3, opaque(color[0], color[1], color[2]));
    painter.rect_stroke_inside(r.rect, 3, r.hovered ? Stroke{1.5f, pal.accent_color} : Stroke{1.0f, pal.border_color});
  }
  return r;
}

void gradient_preview_strip(Painter& painter, UiRect rect, std::span<const ToolGradientStop> stops, Rgb8 main) {
  // The negated comparisons also turn away NaN sizes, which `<= 0` would let through.
  if (!(rect.width() > 0) || !(rect.height() > 0)) return;
  constexpr float kCell = 5;
  int row = 0;
  for (float y = rect.min.y; y < rect.max.y; y += kCell, ++row) {
    int col = 0;
    for (float x = rect.min.x; x < rect.max.x; x += kCell, ++col) {
      const std::uint8_t g = (row + col) % 2 == 0 ? 150 : 104;
      // Cells are cut at the far edges, so a strip 14 points high gets rows of 5, 5 and 4.
      painter.rect_filled(UiRect::from_min_max(x, y, std::min(x + kCell, rect.max.x), std::min(y + kCell, rect.max.y)),
                          0, opaque(g, g, g));
    }
  }
  for (int i = 0; i < 64; ++i) {
    const Rgba8Bytes c = sample_gradient(stops, main, (static_cast<float>(i) + 0.5f) / 64);
    if (c[3] == 0) continue;
    // Both edges come from the index instead of a running sum, so strip i ends exactly where strip
    // i + 1 begins. At 56 points wide each strip is 0.875 points.
    const float x0 = rect.min.x + rect.width() * static_cast<float>(i) / 64;
    const float x1 = rect.min.x + rect.width() * static_cast<float>(i + 1) / 64;
    painter.rect_filled(UiRect::from_min_max(x0, rect.min.y, x1, rect.max.y), 0, premultiply(c[0], c[1], c[2], c[3]));
  }
}

WidgetResponse gradient_swatch(const UiContext& context, std::span<const ToolGradientStop> stops, Rgb8 main) {
  WidgetResponse r = item_response(ImGui::InvisibleButton("##gradient_swatch", ImVec2(56, 14)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The last argument intersects this clip with the current one, so a half-scrolled swatch cannot
  // paint outside its panel.
  dl->PushClipRect({r.rect.min.x, r.rect.min.y}, {r.rect.max.x, r.rect.max.y}, true);
  DrawListPainter painter(dl, context);
  gradient_preview_strip(painter, r.rect, stops, main);
  const UiPalette pal = ui_palette(context);
  painter.rect_stroke_inside(r.rect, 4, r.hovered ? Stroke{1.2f, pal.accent_color} : Stroke{1.0f, pal.border_color});
  dl->PopClipRect();
  return r;
}

bool alpha_slider(Rgba8Bytes& color) {
  ImGui::PushItemWidth(256);
  float rgb[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  bool edited = false;
  if (ImGui::ColorEdit3("##rgb", rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs)) {
    // Adding 0.5 before the cast rounds to the nearest byte, so channels the user left alone
    // return to the same value: 100 becomes 0.392 and then 100 again.
    for (int i = 0; i < 3; ++i) color[i] = static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    edited = true;
  }
  int alpha = color[3];
  // ImGui takes the ID from the part after ###, so the slider keeps its identity when the
  // translated label changes.
  if (value_slider_int((std::string(tr("color_widgets.alpha")) + "###alpha").c_str(), &alpha, 0, 255, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    // Clamping before the narrowing cast matters: 300 would otherwise wrap to 44.
    color[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
    edited = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("color_widgets.alpha.hover")).c_str());
  ImGui::PopItemWidth();
  return edited;
}

WidgetResponse color_alpha_button(const char* id, Rgba8Bytes& color) {
  const Rgba8Bytes before = color;
  ImGui::PushID(id);
  const ImVec2 size(ImGui::GetFrameHeight(), ImGui::GetFrameHeight());
  const bool pressed = ImGui::InvisibleButton("##button", size);
  WidgetResponse r = item_response(pressed);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(r.rect.min.x + 1, r.rect.min.y + 1), b(r.rect.max.x - 1, r.rect.max.y - 1);
  if (color[3] == 255) {
    dl->AddRectFilled(a, b, IM_COL32(color[0], color[1], color[2], 255));
  } else {
    // Two rows of square cells fill the height: an inner area 20 points high gets cells of 10.
    const float cell = (b.y - a.y) / 2;
    for (int j = 0; j < 2; ++j)
      for (float x = a.x, k = 0; x < b.x; x += cell, ++k) {
        const bool light = (static_cast<int>(k) + j) % 2 == 0;
        dl->AddRectFilled({x, a.y + cell * j}, {std::min(x + cell, b.x), a.y + cell * (j + 1)},
                          light ? IM_COL32(150, 150, 150, 255) : IM_COL32(104, 104, 104, 255));
      }
    // The left half blends the colour over the checkerboard and the right half shows the same RGB
    // opaque. At alpha 0 the left half stays bare checkerboard.
    const float mid = (a.x + b.x) / 2;
    if (color[3] > 0) dl->AddRectFilled(a, {mid, b.y}, IM_COL32(color[0], color[1], color[2], color[3]));
    dl->AddRectFilled({mid, a.y}, b, IM_COL32(color[0], color[1], color[2], 255));
  }
  const ImGuiCol frame = ImGui::IsItemActive() ? ImGuiCol_FrameBgActive
                         : r.hovered          ? ImGuiCol_FrameBgHovered
                                              : ImGuiCol_Border;
  dl->AddRect({r.rect.min.x + 0.5f, r.rect.min.y + 0.5f}, {r.rect.max.x - 0.5f, r.rect.max.y - 0.5f},
              ImGui::GetColorU32(frame), std::min(ImGui::GetStyle().FrameRounding, 2.0f), 0, 1.0f);
  if (r.hovered) ImGui::SetTooltip("%s", std::string(tr("color_widgets.edit.hover")).c_str());
  open_popup_on_click(pressed, "##color_alpha_popup");
  bool edited = false;
  // The popup's name is hashed under the pushed id, so buttons with different ids open separate
  // popups. Keep this before PopID.
  if (ImGui::BeginPopup("##color_alpha_popup")) {
    edited = alpha_slider(color);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  r.changed = edited || color != before;
  return r;
}

}  // namespace quoril
