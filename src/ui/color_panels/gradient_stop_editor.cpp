/*
 * Lets the user click, drag and add gradient stops on a bar, with pure helpers for the geometry
 * and the stop rules. gradient_stop_editor turns the mouse's x into a position through
 * bar_position, finds the marker under a press with stop_at, and edits through insert_stop_at and
 * move_stop_to. Input comes before painting, so the bar shows this frame's edits. The selected and
 * dragged indices live in the context's memory between frames, and the stops are expected in order
 * of position.
 */
#include "ui/color_panels/gradient_stop_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "color/paint/gradient.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/gui/painter.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

// The 7 points at the left leave room for a marker's half width of 5 plus its outline. With the
// editor's inset of 7, a width of 320 gives a bar 306 points long.
GradientBar gradient_bar(UiRect a, float right_inset) {
  return GradientBar{a.min.x + 7, a.max.x - right_inset, a.min.y, a.min.y + 22};
}

float stop_marker_x(const GradientBar& bar, float pos) {
  return bar.left + (bar.right - bar.left) * std::clamp(pos, 0.0f, 1.0f);
}

float bar_position(const GradientBar& bar, float x) {
  // The divisor is at least 1, so a bar with no width cannot divide by zero.
  return std::clamp((x - bar.left) / std::max(bar.right - bar.left, 1.0f), 0.0f, 1.0f);
}

std::optional<std::size_t> stop_at(const std::vector<ToolGradientStop>& stops, const GradientBar& bar, float x) {
  std::optional<std::size_t> best;
  float best_d = 7.0f;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const float d = std::fabs(stop_marker_x(bar, stops[i].pos) - x);
    // Exactly 7 points away still hits. The strict comparison gives ties to the lower index, so of
    // two stops at the same place the first is grabbed.
    if (d <= 7.0f && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::optional<std::size_t> insert_stop_at(std::vector<ToolGradientStop>& stops, float t) {
  if (stops.size() >= kGradientStopsMax) return std::nullopt;
  // Sampled before the insert, so the new stop starts from the existing gradient's colour and
  // alpha at t.
  const Rgba8Bytes c = sample_gradient(stops, Rgb8{255, 255, 255}, t);
  // The binary search needs stops sorted by position. A new stop goes after equal ones: with stops
  // at 0, 0.5 and 1, t = 0.5 gives index 2.
  const auto at = std::upper_bound(stops.begin(), stops.end(), t,
                                   [](float v, const ToolGradientStop& s) { return v < s.pos; });
  const auto index = static_cast<std::size_t>(at - stops.begin());
  stops.insert(at, ToolGradientStop{t, {c[0], c[1], c[2]}, c[3], false});
  return index;
}

bool move_stop_to(std::vector<ToolGradientStop>& stops, std::size_t i, float t) {
  if (i >= stops.size()) return false;
  const float lo = i == 0 ? 0.0f : stops[i - 1].pos;
  const float hi = i + 1 == stops.size() ? 1.0f : stops[i + 1].pos;
  // clamp requires its lower bound not to exceed the upper one; the max keeps that true even if
  // the neighbours are out of order.
  const float pos = std::clamp(t, lo, std::max(lo, hi));
  // Reporting no change lets a held but motionless drag pass without an edit.
  if (pos == stops[i].pos) return false;
  stops[i].pos = pos;
  return true;
}

StopEditorResult gradient_stop_editor(UiContext& context, std::vector<ToolGradientStop>& stops, Rgb8 main) {
  const float w = std::clamp(ImGui::GetContentRegionAvail().x, 40.0f, 320.0f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID("##gradient_stops");
  ImGui::InvisibleButton("##gradient_stops", ImVec2(w, 36));
  const UiRect allocated = UiRect::from_min_size(o.x, o.y, w, 36);
  const GradientBar bar = gradient_bar(allocated, 7);
  // The shift frees the low byte to number the two values kept for this item, so they cannot share
  // a key.
  const std::uint64_t selected_key = (std::uint64_t{id} << 8) | 1, dragged_key = (std::uint64_t{id} << 8) | 2;
  IdMemory& mem = context.memory();
  std::size_t selected = mem.get_or<std::size_t>(selected_key, 0);
  std::optional<std::size_t> dragged = mem.get_or<std::optional<std::size_t>>(dragged_key, std::nullopt);
  bool changed = false;

  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    const float t = bar_position(bar, io.MousePos.x);
    const bool drag_start = ImGui::IsItemActivated();
    const bool clicked = ImGui::IsItemDeactivated() && ImGui::IsItemHovered() &&
                         std::fabs(io.MouseClickedPos[0].x - io.MousePos.x) < io.MouseDragThreshold;
    if (drag_start) {
      const float x = io.MouseClickedPos[0].x;
      if (auto hit = stop_at(stops, bar, x)) {
        selected = *hit;
        dragged = hit;
      } else {
        dragged.reset();
      }
    }
    // A press on a marker has set `dragged`, so its release does not add a stop there. This check
    // must come before the reset on deactivation below.
    if (clicked && !dragged && io.MousePos.x >= bar.left && io.MousePos.x <= bar.right) {
      if (auto added = insert_stop_at(stops, t)) {
        selected = *added;
        changed = true;
      }
    }
    // A press that has not travelled past the drag threshold is a click: it selects only.
    const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The stored index is checked again because the stops may have changed since the press.
    if (dragging && dragged && *dragged < stops.size()) changed |= move_stop_to(stops, *dragged, t);
    if (ImGui::IsItemDeactivated()) dragged.reset();
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(o, ImVec2(o.x + w, o.y + 36), true);
  DrawListPainter painter(dl, context);
  const UiRect bar_rect = UiRect::from_min_max(bar.left, bar.top, bar.right, bar.bottom);
  gradient_preview_strip(painter, bar_rect, stops, main);
  const UiPalette pal = ui_palette(context);
  painter.rect_stroke_inside(bar_rect, 4, Stroke{1.0f, pal.border_color});
  // The caller may have removed stops since the index was stored, so it is brought into range
  // before it is highlighted and returned.
  if (!stops.empty()) selected = std::min(selected, stops.size() - 1);
  else selected = 0;
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const Rgba8 text_color = premultiply(static_cast<std::uint8_t>(text.x * 255), static_cast<std::uint8_t>(text.y * 255),
                                       static_cast<std::uint8_t>(text.z * 255), static_cast<std::uint8_t>(text.w * 255));
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const float x = stop_marker_x(bar, stops[i].pos);
    // The marker points up at the bar and ends 33 points below the top, inside the 36-point clip.
    const UiPoint tri[] = {{x, bar.bottom + 2}, {x + 5, bar.bottom + 11}, {x - 5, bar.bottom + 11}};
    const Rgb8 c = stops[i].use_main ? main : stops[i].color;
    painter.convex_filled(tri, opaque(c[0], c[1], c[2]));
    painter.polyline(tri, true, i == selected ? Stroke{1.6f, pal.accent_color} : Stroke{1.0f, text_color});
  }
  dl->PopClipRect();
  mem.set(selected_key, selected);
  mem.set(dragged_key, dragged);
  return {changed, selected};
}

}  // namespace quoril
