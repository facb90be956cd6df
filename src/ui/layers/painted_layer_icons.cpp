/*
 * Paints small icons as vector shapes straight into a toolkit draw list and shows them on buttons.
 * Each painter first gets a grid fitted to its rectangle, carrying the draw list and one faded
 * colour, then places its shapes in grid units so that they scale with the rectangle. The button
 * helper submits an ordinary button first and paints over it afterwards, because the painting
 * reads the last item's rectangle.
 */
#include "ui/layers/painted_layer_icons.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "ui/gui/icon_grid.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// The shared grid with the rounding these painters take from it.
struct LayerIconGrid : IconGrid {
  // Corner radii become whole numbers: 1.6 units at a scale of 0.8 give 1.28, rounded to 1, and
  // anything below 0.5 gives a square corner.
  float rounding(float k) const { return std::round(k * u); }
};

LayerIconGrid icon_grid(const UiPalette& theme, ImDrawList& list, const LayerIconRect& r, bool selected, float opacity) {
  const Rgba8 c = selected ? theme.on_accent_color : theme.icon_color;
  // Opacity scales the colour's own alpha, and the clamp keeps values outside 0..1 from wrapping
  // in the narrowing cast. Half of 255 is 127.5, stored as 128.
  const auto a = static_cast<std::uint8_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * c.a));
  return LayerIconGrid{icon_grid_in(list, r.x, r.y, r.width, r.height, IM_COL32(c.r, c.g, c.b, a))};
}

}  // namespace

void layer_mask_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity) {
  const LayerIconGrid g = icon_grid(theme, list, rect, selected, opacity);
  // The negated test also stops on a NaN scale, which `g.u <= 0` would let through.
  if (!(g.u > 0)) return;
  g.dl.AddRect(g.at(2.8f, 4.6f), g.at(17.2f, 15.4f), g.c, g.rounding(1.6f), 0, g.width(1.5f, 1.2f));
  g.dl.AddCircleFilled(g.at(10, 10), std::max(3.1f * g.u, 0.8f), g.c);
}

void merge_down_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity) {
  const LayerIconGrid g = icon_grid(theme, list, rect, selected, opacity);
  if (!(g.u > 0)) return;
  const float w = g.width(1.4f, 1);
  g.dl.AddRect(g.at(4.6f, 2.8f), g.at(15.4f, 6.4f), g.c, g.rounding(1), 0, w);
  g.line(10, 7.8f, 10, 11.6f, w);
  g.polyline({{7.7f, 9.5f}, {10, 11.8f}, {12.3f, 9.5f}}, false, w);
  g.dl.AddRectFilled(g.at(2.8f, 13.4f), g.at(17.2f, 17.4f), g.at_opacity(90), g.rounding(1));
}

void new_layer_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity) {
  const LayerIconGrid g = icon_grid(theme, list, rect, selected, opacity);
  if (!(g.u > 0)) return;
  const float w = g.width(1.5f, 1.2f);
  g.polyline({{3.4f, 12.4f}, {3.4f, 4.6f}, {3.6f, 3.9f}, {4.6f, 3.4f}, {11.6f, 3.4f}, {15.2f, 7}, {15.2f, 12.4f},
              {15, 13.1f}, {14, 13.6f}, {4.6f, 13.6f}, {3.6f, 13.1f}, {3.4f, 12.4f}},
             true, w);
  // The folded flap: it closes the triangle cut off by the outline's diagonal from (11.6, 3.4) to
  // (15.2, 7).
  g.polyline({{11.6f, 3.4f}, {11.6f, 7}, {15.2f, 7}}, false, w);
  g.line(9.3f, 7.4f, 9.3f, 10.6f, w);
  g.line(7.7f, 9, 10.9f, 9, w);
}

void lock_transparency_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected,
                            float opacity) {
  const LayerIconGrid g = icon_grid(theme, list, rect, selected, opacity);
  if (!(g.u > 0)) return;
  // The body: a checkerboard of 4 by 2 cells, every other one filled.
  constexpr float kCell = 3.2f, kLeft = 3, kTop = 9;
  // Row 0 fills columns 0 and 2, row 1 columns 1 and 3.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col)
      if ((row + col) % 2 == 0)
        g.dl.AddRectFilled(g.at(kLeft + kCell * static_cast<float>(col), kTop + kCell * static_cast<float>(row)),
                           g.at(kLeft + kCell * static_cast<float>(col + 1), kTop + kCell * static_cast<float>(row + 1)),
                           g.at_opacity(85));
  g.dl.AddRect(g.at(kLeft, kTop), g.at(kLeft + 4 * kCell, kTop + 2 * kCell), g.c, g.rounding(1.2f), 0, g.width(1.4f, 1));
  // The shackle: up, over a half circle, and down.
  g.dl.PathLineTo(g.at(7.2f, 9));
  g.dl.PathLineTo(g.at(7.2f, 6.6f));
  // With y growing downwards, pi to 2 pi runs over the top from (7.2, 6.6) to (12.8, 6.6), meeting
  // both legs.
  g.dl.PathArcTo(g.at(10, 6.6f), 2.8f * g.u, std::numbers::pi_v<float>, 2 * std::numbers::pi_v<float>);
  g.dl.PathLineTo(g.at(12.8f, 9));
  // Stroking also empties the draw list's path, so the next path starts fresh.
  g.dl.PathStroke(g.c, ImDrawFlags_None, 1.5f * g.u);
}

void paint_icon_on_last_item(UiContext& ui, LayerIconPainter painter, bool selected) {
  if (painter == nullptr) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
  const LayerIconRect square{centre.x - 8, centre.y - 8, 16, 16};
  // Colours sent straight to the draw list bypass the style's alpha, which a disabled block
  // lowers, so it is passed on as the opacity.
  painter(ui_palette(ui), *ImGui::GetWindowDrawList(), square, selected, ImGui::GetStyle().Alpha);
}

bool painted_icon_button(UiContext& ui, const char* id, LayerIconPainter painter, bool selected, const char* hover,
                         float size) {
  const bool clicked = ImGui::Button(id, ImVec2(size, size));
  if (hover != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
  paint_icon_on_last_item(ui, painter, selected);
  return clicked;
}

}  // namespace quoril
