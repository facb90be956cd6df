/*
 * Draws and edits three graphs in Dear ImGui: tone curves, levels and the stops of a gradient map.
 * Each graph claims its area through `graph_input`, reads its grabbed item back from the window's
 * storage, lets a step function change the caller's data, stores the grabbed item again and draws
 * from the changed data. Nothing is kept here between frames except what lies in that storage,
 * under keys made from the graph's id. The returned flag is the step function's own answer on
 * whether the data changed.
 */
#include "app/effects/filter_graphs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "color/adjustments/tone_tables.h"
#include "color/panels/tone_graphs.h"

namespace quoril {

namespace {

// Replaces the alpha of the theme's text colour. `GetColorU32` still multiplies the style's global
// alpha in, so these marks fade with a dimmed window, while `opaque_col` ignores that alpha.
ImU32 text_color(int alpha) {
  ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  c.w = static_cast<float>(alpha) / 255.0f;
  return ImGui::GetColorU32(c);
}
ImU32 accent() { return ImGui::GetColorU32(ImGuiCol_CheckMark); }
ImU32 field_color() { return ImGui::GetColorU32(ImGuiCol_FrameBg); }
ImU32 opaque_col(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

// Claims a w x h area at the cursor and turns this frame's pointer into the models' input. A
// drag begins once the press has moved past the toolkit's threshold (its first frame sees the
// press position); a click is a release that began no drag and was not the second click of a
// double click.
GraphInput graph_input(const char* id, float w, float h, ImVec2& origin) {
  origin = ImGui::GetCursorScreenPos();
  // ImGui asserts on a zero-sized button, hence the minimum of 1. The button is submitted even for
  // an empty graph, so the caller's later item queries refer to it.
  ImGui::InvisibleButton(id, ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
  GraphInput in;
  if (!(w > 0) || !(h > 0)) return in;
  // Each flag has its own xor constant, as has the grabbed item in `remember`, so the three values
  // of one graph do not overwrite each other in the shared storage.
  const ImGuiID key = ImGui::GetID(id);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  bool* drag_begun = memory->GetBoolRef(key ^ 0x5a17u, false);
  bool* second_click = memory->GetBoolRef(key ^ 0x5a18u, false);
  const ImGuiIO& io = ImGui::GetIO();
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  if (ImGui::IsMousePosValid()) in.pointer = GraphPoint{io.MousePos.x - origin.x, io.MousePos.y - origin.y};
  // `drag_begun` outlives the frame, so `drag_started` is reported once per press while `dragging`
  // stays true until the release.
  if (active && !*drag_begun && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    *drag_begun = true;
    in.drag_started = true;
    // The pointer has already left the press by the drag threshold here. With a threshold of 6
    // pixels, a hit test at the current position could miss the small handle that was pressed.
    in.pointer = GraphPoint{io.MouseClickedPos[0].x - origin.x, io.MouseClickedPos[0].y - origin.y};
  }
  in.dragging = active && *drag_begun;
  // The double click is seen on the second press, but its release comes in a later frame. The
  // stored flag keeps that release from counting as a click as well.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    in.double_clicked = true;
    *second_click = true;
  }
  // Both flags are cleared only here, after they have decided what the release means. A release
  // outside the area ends a drag but is no click.
  if (ImGui::IsItemDeactivated()) {
    if (*drag_begun) {
      in.drag_ended = true;
    } else if (hovered && !*second_click) {
      in.clicked = true;
    }
    *drag_begun = false;
    *second_click = false;
  }
  in.secondary_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  // Without a pointer position the whole input is dropped, so a step function that sees any flag
  // set can rely on `pointer` having a value.
  if (!in.pointer) in = GraphInput{};
  return in;
}

// The graph's grabbed item, kept in the toolkit's memory under the graph's id (-1: none).
template <class Index>
std::optional<Index> remembered(ImGuiID key) {
  // The storage holds plain ints, so an index has to be non-negative and fit in one.
  const int v = ImGui::GetStateStorage()->GetInt(key ^ 0x6b21u, -1);
  return v < 0 ? std::nullopt : std::optional<Index>(static_cast<Index>(v));
}
template <class Index>
void remember(ImGuiID key, const std::optional<Index>& v) {
  ImGui::GetStateStorage()->SetInt(key ^ 0x6b21u, v ? static_cast<int>(*v) : -1);
}

constexpr std::array<std::array<std::uint8_t, 3>, 4> kChannelColors = {
    {{220, 220, 220}, {235, 96, 96}, {96, 210, 110}, {118, 148, 240}}};

// Samples 97 points, with the tangents worked out once for all of them. Screen y grows downwards,
// so the value is flipped: with s = 256, x = 0.5 and y = 0.75 land 128 right of and 64 below the
// origin.
void draw_curve(ImDrawList* list, const AdjCurve& curve, ImVec2 o, float s, ImU32 color, float thickness) {
  if (curve.count < 2) return;
  const CurveTangents tangents = curve_tangents(curve);
  constexpr int kSteps = 96;
  ImVec2 points[kSteps + 1];
  for (int i = 0; i <= kSteps; ++i) {
    const float x = static_cast<float>(i) / kSteps;
    const float y = std::clamp(eval_curve(curve, tangents, x), 0.0f, 1.0f);
    points[i] = ImVec2(o.x + x * s, o.y + s - y * s);
  }
  list->AddPolyline(points, kSteps + 1, color, 0, thickness);
}

void triangle(ImDrawList* list, ImVec2 apex, ImVec2 left, ImVec2 right, ImU32 fill, ImU32 outline, float width) {
  list->AddTriangleFilled(apex, left, right, fill);
  list->AddTriangle(apex, left, right, outline, width);
}

}  // namespace

bool curves_graph(CurvesData& curves, const LayerHistogram* histogram) {
  const float s = std::clamp(ImGui::GetContentRegionAvail().x, 0.0f, 256.0f);
  ImVec2 o;
  const ImGuiID key = ImGui::GetID("##curves_graph");
  const GraphInput in = graph_input("##curves_graph", s, s, o);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(o, ImVec2(o.x + s, o.y + s), true);
  list->AddRectFilled(o, ImVec2(o.x + s, o.y + s), field_color(), 2.0f);
  // A channel outside 0 to 3 falls back to 0, which keeps the histogram and colour lookups in
  // range.
  const std::size_t shown = curves.channel < 4 ? curves.channel : 0;
  if (histogram) {
    const auto& bins = (*histogram)[shown];
    const std::uint32_t m = *std::max_element(bins.begin(), bins.end());
    // Bars are logarithmic: with a peak of 1000, a bin of 10 reaches a third of the height. The
    // floor avoids dividing by zero when the peak is 1, and empty bins are skipped because log(0)
    // is minus infinity.
    const float L = std::max(std::log(static_cast<float>(std::max<std::uint32_t>(m, 1))), 0.000001f);
    for (int j = 0; j < 256; ++j) {
      if (bins[j] == 0) continue;
      const float hgt = std::log(static_cast<float>(bins[j])) / L * s;
      list->AddRectFilled(ImVec2(o.x + j * s / 256, o.y + s - hgt), ImVec2(o.x + (j + 1) * s / 256, o.y + s),
                          text_color(34));
    }
  }
  for (int k = 1; k <= 3; ++k) {
    const float d = s * k / 4;
    list->AddLine(ImVec2(o.x + d, o.y), ImVec2(o.x + d, o.y + s), text_color(26));
    list->AddLine(ImVec2(o.x, o.y + d), ImVec2(o.x + s, o.y + d), text_color(26));
  }
  // The diagonal is where output equals input, a reference for the curve drawn over it.
  list->AddLine(ImVec2(o.x, o.y + s), ImVec2(o.x + s, o.y), text_color(55));
  list->AddRect(o, ImVec2(o.x + s, o.y + s), text_color(50), 2.0f);

  std::optional<std::size_t> dragged = remembered<std::size_t>(key);
  std::optional<std::size_t> hover;
  // Still asks about the button from `graph_input`, since draw list calls submit no items. A
  // widget added in between would take over this query.
  if (ImGui::IsItemHovered() && ImGui::IsMousePosValid()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    hover = curve_point_near(shown_curve(curves), s, GraphPoint{m.x - o.x, m.y - o.y});
  }
  const bool changed = curves_graph_step(curves, s, in, dragged);
  remember(key, dragged);

  // The other channels appear faintly, and only if they alter something. They come before the
  // shown curve so that it stays on top.
  for (std::size_t c = 0; c < 4; ++c) {
    if (c == shown || curve_is_identity(curves.curves[c])) continue;
    const auto& rgb = kChannelColors[c];
    draw_curve(list, curves.curves[c], o, s, IM_COL32(rgb[0], rgb[1], rgb[2], 70), 1.0f);
  }
  const auto& rgb = kChannelColors[shown];
  const AdjCurve& curve = shown_curve(curves);
  draw_curve(list, curve, o, s, opaque_col(rgb[0], rgb[1], rgb[2]), 1.7f);
  for (std::size_t i = 0; i < std::min<std::size_t>(curve.count, kMaxCurvePoints); ++i) {
    const ImVec2 p(o.x + curve.points[i].x * s, o.y + s - curve.points[i].y * s);
    // An empty `dragged` or `hover` compares unequal to every index, so no point lights up without
    // one.
    const bool lit = (in.dragging && dragged == i) || hover == i;
    list->AddCircleFilled(p, lit ? 5.0f : 3.5f, lit ? accent() : opaque_col(rgb[0], rgb[1], rgb[2]));
    list->AddCircle(p, lit ? 5.0f : 3.5f, text_color(200), 0, 1.0f);
  }
  list->PopClipRect();
  return changed;
}

bool levels_graph(LevelsData& levels, const std::array<std::uint32_t, 256>* histogram, bool log_scale) {
  const float w = std::clamp(ImGui::GetContentRegionAvail().x, 0.0f, 300.0f);
  ImVec2 o;
  const ImGuiID key = ImGui::GetID("##levels_graph");
  const GraphInput in = graph_input("##levels_graph", w, kLevelsHeight, o);
  std::optional<int> grabbed = remembered<int>(key);
  // The step runs before any drawing, so the transfer curve and handles below already show this
  // frame's edit.
  const bool changed = levels_graph_step(levels, w, in, grabbed);
  remember(key, grabbed);

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(o, ImVec2(o.x + w, o.y + kLevelsHeight), true);
  const float hh = kLevelsHistogramHeight;
  list->AddRectFilled(o, ImVec2(o.x + w, o.y + hh), field_color(), 2.0f);
  if (histogram) {
    const std::uint32_t m = std::max<std::uint32_t>(*std::max_element(histogram->begin(), histogram->end()), 1);
    const float L = std::log(static_cast<float>(m));
    for (int j = 0; j < 256; ++j) {
      const std::uint32_t c = (*histogram)[j];
      if (c == 0) continue;
      // With a peak of 1000, a bin of 10 is 0.01 high on the linear scale and 0.33 on the
      // logarithmic one. A peak of 1 makes L zero, and the linear branch then draws its bins at
      // full height.
      const float f = log_scale && L > 0 ? std::log(static_cast<float>(c)) / L : static_cast<float>(c) / m;
      list->AddRectFilled(ImVec2(o.x + j * w / 256, o.y + hh - f * hh), ImVec2(o.x + (j + 1) * w / 256, o.y + hh),
                          text_color(70));
    }
  }
  ImVec2 curve[65];
  for (int i = 0; i <= 64; ++i) {
    const float x = static_cast<float>(i) / 64;
    curve[i] = ImVec2(o.x + x * w, o.y + hh - levels_graph_transfer(levels, x) * hh);
  }
  list->AddPolyline(curve, 65, text_color(230), 0, 1.3f);
  for (int i = 1; i <= 48; ++i) {
    // Each of the 48 bands takes the grey of its left edge, so the last is 47/48 * 255, cut to
    // 249, not pure white.
    const auto v = static_cast<std::uint8_t>(static_cast<float>(i - 1) / 48 * 255);
    list->AddRectFilled(ImVec2(o.x + (i - 1) * w / 48, o.y + kLevelsRampTop), ImVec2(o.x + i * w / 48, o.y + kLevelsRampBottom),
                        opaque_col(v, v, v));
  }
  const auto centres = levels_handle_centres(levels, w);
  // Fills, centres and `grabbed` share one index, so a change to the order of the handles must
  // reach all three.
  const std::uint8_t fills[5] = {0, 255, 128, 0, 255};
  for (int i = 0; i < 5; ++i) {
    const ImVec2 c(o.x + centres[i].x, o.y + centres[i].y);
    const bool lit = in.dragging && grabbed == i;
    triangle(list, ImVec2(c.x, c.y - 5), ImVec2(c.x - 5, c.y + 5), ImVec2(c.x + 5, c.y + 5),
             opaque_col(fills[i], fills[i], fills[i]), lit ? accent() : text_color(180), lit ? 1.6f : 1.0f);
  }
  list->PopClipRect();
  return changed;
}

bool gradient_map_bar(GradientMapData& map) {
  const float w = std::clamp(ImGui::GetContentRegionAvail().x, 0.0f, 300.0f);
  ImVec2 o;
  const ImGuiID key = ImGui::GetID("##gradient_map_bar");
  const GraphInput in = graph_input("##gradient_map_bar", w, kGradientBarHeight, o);
  std::optional<std::size_t> dragged = remembered<std::size_t>(key);
  const bool changed = gradient_bar_step(map, w, in, dragged);
  remember(key, dragged);

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(o, ImVec2(o.x + w, o.y + kGradientBarHeight), true);
  for (int i = 1; i <= 96; ++i) {
    // Each band shows the colour at its left edge, from 0 to 95/96 of the map.
    const Rgb8 c = sample_gradient_map(map, static_cast<float>(i - 1) / 96);
    list->AddRectFilled(ImVec2(o.x + (i - 1) * w / 96, o.y), ImVec2(o.x + std::min(i * w / 96, w), o.y + kGradientStripHeight),
                        opaque_col(c[0], c[1], c[2]));
  }
  list->AddRect(o, ImVec2(o.x + w, o.y + kGradientStripHeight), ImGui::GetColorU32(ImGuiCol_Border), 4.0f);
  for (std::size_t i = 0; i < std::min<std::size_t>(map.stop_count, kMaxGradientMapStops); ++i) {
    // The clamp only keeps the marker on the bar; the stored position is left alone.
    const float x = o.x + w * std::clamp(map.stops[i].position, 0.0f, 1.0f);
    const Rgb8 c = map.stops[i].color;
    // The highlight follows the map's selected stop and not the drag, so it stays after the
    // release.
    const bool selected = i == map.selected_stop;
    triangle(list, ImVec2(x, o.y + 24), ImVec2(x - 5, o.y + 33), ImVec2(x + 5, o.y + 33), opaque_col(c[0], c[1], c[2]),
             selected ? accent() : text_color(255), selected ? 1.6f : 1.0f);
  }
  list->PopClipRect();
  return changed;
}

}  // namespace quoril
