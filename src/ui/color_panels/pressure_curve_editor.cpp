/*
 * Edits a pressure curve, held as a gamma exponent or as a list of points, by dragging, adding and
 * removing points on a small plot. Each frame pressure_curve_editor draws the curve, compares the
 * pointer with the points through CurvePlot, changes `curve` in place and draws the markers from
 * the result. A gamma curve becomes a list when a press takes hold of a point or adds one. The
 * dragged point's index passes between frames in IdMemory and is dropped on release. The Wide form
 * lets the end points move sideways, while the Compact form holds them fixed.
 */
#include "ui/color_panels/pressure_curve_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/gui/id_memory.h"
#include "ui/gui/painter.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Measured on the screen, not in curve units, so the reach is the same in both forms; a distance
// of exactly 9 still counts.
constexpr float kHitRadius = 9.0f;

float distance(UiPoint a, UiPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Bounds that may come reversed from a falling compact curve: the lower bound wins, so the
// point never moves past its lower neighbour.
float clamp_between(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// A gamma curve is sampled at the quarters: exponent 2 gives 0.0625, 0.25 and 0.5625 between the
// ends. Exponent 1 is a straight line and needs only its ends.
std::vector<CurvePoint> pressure_curve_points(const PressureCurve& curve) {
  if (const auto* p = std::get_if<PressurePoints>(&curve)) return p->points;
  const float g = std::get<PressureGamma>(curve).exponent;
  if (g == 1.0f) return {{0, 0}, {1, 1}};
  return {{0, 0}, {0.25f, std::pow(0.25f, g)}, {0.5f, std::pow(0.5f, g)}, {0.75f, std::pow(0.75f, g)}, {1, 1}};
}

// Screen y grows downwards, so curve height 0 lies at the bottom: with an area from y 10 to 110, a
// height of 0.25 lands at 85.
UiPoint CurvePlot::to_screen(CurvePoint p) const {
  return {area.min.x + p.x * area.width(), area.max.y + p.y * (area.min.y - area.max.y)};
}

// The lower limit on the size avoids dividing by zero in an empty area, and the clamp holds a
// pointer outside the plot at its edge.
CurvePoint CurvePlot::from_screen(UiPoint s) const {
  const float x = (s.x - area.min.x) / std::max(area.width(), 1e-6f);
  const float y = (area.max.y - s.y) / std::max(area.height(), 1e-6f);
  return {std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f)};
}

// The inset leaves some room for markers on the plot's edge, since the editor clips its drawing to
// the outer rectangle.
CurvePlot curve_plot(UiRect editor) { return CurvePlot{editor.shrink(3)}; }

std::optional<std::size_t> curve_point_at(const std::vector<CurvePoint>& points, const CurvePlot& plot, UiPoint p,
                                          CurveEditorForm form) {
  std::optional<std::size_t> best;
  float best_d = kHitRadius;
  const std::size_t first = form == CurveEditorForm::Wide ? 0 : 1;
  // Compact leaves out both ends, as they cannot be dragged. The size test keeps the unsigned
  // subtraction from wrapping on an empty list.
  const std::size_t end = form == CurveEditorForm::Wide ? points.size() : (points.size() > 0 ? points.size() - 1 : 0);
  for (std::size_t i = first; i < end; ++i) {
    const float d = distance(plot.to_screen(points[i]), p);
    // At equal distances the earlier point wins.
    if (d <= kHitRadius && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// The points must be sorted by x. Adding needs 2 to 7 points, so the list grows to 8 at most.
// Returns the new point's index, ready to be dragged.
std::optional<std::size_t> add_curve_point(std::vector<CurvePoint>& points, CurvePoint at, CurveEditorForm form) {
  if (points.size() < 2 || points.size() > 7) return std::nullopt;
  // With x below the last point and not below the first, the insertion index has a neighbour on
  // both sides. For points at 0, 0.5 and 1, an x of 0.5 goes in at index 2, after its equal.
  if (at.x < points.front().x || !(at.x < points.back().x)) return std::nullopt;
  const auto it = std::upper_bound(points.begin(), points.end(), at.x,
                                   [](float x, const CurvePoint& p) { return x < p.x; });
  const auto index = static_cast<std::size_t>(it - points.begin());
  // Wide keeps the new height between its neighbours, so adding a point to a rising curve does not
  // make it fall.
  if (form == CurveEditorForm::Wide) at.y = clamp_between(at.y, points[index - 1].y, points[index].y);
  points.insert(it, at);
  return index;
}

// Moves one point without letting it pass its neighbours in Wide, so the stored drag index keeps
// naming the same point. An index outside the list does nothing.
void drag_curve_point(std::vector<CurvePoint>& points, std::size_t i, CurvePoint to, CurveEditorForm form) {
  const std::size_t n = points.size();
  if (n < 2 || i >= n) return;
  const bool wide = form == CurveEditorForm::Wide;
  if (i == 0) {
    if (!wide) return;
    const float s = points[1].x;
    // The gap to the neighbour is 0.01, or a quarter of the room if that is less: a neighbour at
    // 0.5 stops the end at 0.49, one at 0.02 stops it at 0.015. The height stays 0, as it stays 1
    // at the other end.
    points[0] = {clamp_between(to.x, 0.0f, s - std::min(s / 4, 0.01f)), 0.0f};
  } else if (i == n - 1) {
    if (!wide) return;
    const float p = points[n - 2].x;
    points[n - 1] = {clamp_between(to.x, p + std::min((1 - p) / 4, 0.01f), 1.0f), 1.0f};
  } else {
    const CurvePoint a = points[i - 1], b = points[i + 1];
    if (wide) {
      // Neighbours at 0.4 and 0.42 give a margin of 0.005, so the point can still move between
      // 0.405 and 0.415.
      const float m = std::min((b.x - a.x) / 4, 0.01f);
      points[i] = {clamp_between(to.x, a.x + m, b.x - m), clamp_between(to.y, a.y, b.y)};
    } else {
      // Neighbours less than 0.02 apart would reverse these bounds, so the upper one then serves
      // as both: 0.4 and 0.415 put the point at 0.405. The height is not held between the
      // neighbours here.
      const float lo = a.x + 0.01f, hi = b.x - 0.01f;
      points[i] = {clamp_between(to.x, std::min(lo, hi), hi), to.y};
    }
  }
}

// A gamma curve has no stored points to remove, and a list needs three, because both ends stay in
// either form.
bool remove_curve_point(PressureCurve& curve, const CurvePlot& plot, UiPoint p, CurveEditorForm form) {
  auto* list = std::get_if<PressurePoints>(&curve);
  if (list == nullptr || list->points.size() < 3) return false;
  auto& pts = list->points;
  std::optional<std::size_t> best;
  float best_d = kHitRadius;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const float d = distance(plot.to_screen(pts[i]), p);
    if (d <= kHitRadius && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  if (!best) return false;
  pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(*best));
  // With only the ends left, Compact goes back to a gamma curve with exponent 1, the straight
  // line.
  if (form == CurveEditorForm::Compact && pts.size() == 2) curve = PressureGamma{1.0f};
  return true;
}

bool pressure_curve_editor(UiContext& context, std::uint64_t salt, PressureCurve& curve, Rgba8 curve_color,
                           CurveEditorForm form) {
  const bool wide = form == CurveEditorForm::Wide;
  const float width = std::clamp(ImGui::GetContentRegionAvail().x, 120.0f, wide ? 280.0f : 200.0f);
  const float height = wide ? 140.0f : 96.0f;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(salt));
  ImGui::InvisibleButton("##pressure_curve", ImVec2(width, height));
  ImGui::PopID();
  const UiRect rect = UiRect::from_min_size(o.x, o.y, width, height);
  const CurvePlot plot = curve_plot(rect);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(o, ImVec2(o.x + width, o.y + height), true);
  DrawListPainter painter(dl, context);
  const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
  const Rgba8 extreme = premultiply(static_cast<std::uint8_t>(bg.x * 255), static_cast<std::uint8_t>(bg.y * 255),
                                    static_cast<std::uint8_t>(bg.z * 255), 255);
  painter.rect_filled(rect, 3, extreme);
  const Stroke grid{1.0f, premultiply(190, 200, 222, 31)};
  for (float f : {0.25f, 0.5f, 0.75f}) {
    painter.line(plot.to_screen({f, 0}), plot.to_screen({f, 1}), grid);
    painter.line(plot.to_screen({0, f}), plot.to_screen({1, f}), grid);
  }
  std::vector<UiPoint> line;
  // The 65 samples come from the curve's own evaluation, so the line shows its real shape and not
  // straight joins between the points.
  for (int i = 0; i <= 64; ++i) {
    const float x = static_cast<float>(i) / 64;
    line.push_back(plot.to_screen({x, eval_pressure_curve(curve, x)}));
  }
  painter.polyline(line, false, Stroke{1.5f, curve_color});

  // The dragged point lives under an id made from the salt alone.
  const std::uint64_t drag_id = ui_id("pressure_curve.drag") ^ salt;
  IdMemory& mem = context.memory();
  std::optional<std::size_t> dragged = mem.get_or<std::optional<std::size_t>>(drag_id, std::nullopt);
  bool changed = false;
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    const UiPoint p{io.MousePos.x, io.MousePos.y};
    if (ImGui::IsItemActivated()) {
      std::vector<CurvePoint> pts = pressure_curve_points(curve);
      dragged.reset();
      // An existing point is tried first, so a press near one takes hold of it and does not add
      // another beside it.
      if (auto hit = curve_point_at(pts, plot, p, form)) {
        curve = PressurePoints{pts};
        dragged = hit;
      } else if (auto added = add_curve_point(pts, plot.from_screen(p), form)) {
        curve = PressurePoints{pts};
        dragged = added;
        changed = true;
      }
    }
    auto* list = std::get_if<PressurePoints>(&curve);
    // A threshold of 0 lets the point follow at once, without waiting for ImGui's default drag
    // distance.
    if (ImGui::IsItemActive() && dragged && list && list->points.size() >= 2 && ImGui::IsMouseDragging(0, 0.0f)) {
      // The stored index is limited to the list, which may have become shorter since the press.
      const CurvePoint before = list->points[std::min(*dragged, list->points.size() - 1)];
      drag_curve_point(list->points, *dragged, plot.from_screen(p), form);
      changed |= !(before == list->points[std::min(*dragged, list->points.size() - 1)]);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) changed |= remove_curve_point(curve, plot, p, form);
  }
  if (ImGui::IsItemDeactivated()) dragged.reset();
  mem.set(drag_id, dragged);

  // Read again because the input above may have changed the points or the kind of curve.
  const std::vector<CurvePoint> pts = pressure_curve_points(curve);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const UiPoint s = plot.to_screen(pts[i]);
    const bool end = i == 0 || i + 1 == pts.size();
    // Ends that cannot be moved are drawn as small faint dots, without the ring of a draggable
    // point.
    if (!wide && end) {
      painter.circle_filled(s, 2.5f, premultiply(190, 200, 222, 102));
    } else {
      painter.circle_filled(s, 4, extreme);
      painter.circle_stroke(s, 4, Stroke{1.5f, curve_color});
    }
  }
  dl->PopClipRect();
  return changed;
}

}  // namespace quoril
