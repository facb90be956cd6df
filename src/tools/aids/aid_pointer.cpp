/*
 * Turns pointer presses, moves and releases into edits of the rulers, guides, symmetry axis and
 * perspective points in ViewAids. On a press, handle_aid_pointer finds the tool whose handle is in
 * reach, opens a drag and lets that tool's press function choose the held handle; move_held then
 * puts the handle at the pointer. Later events only move what `aids.drag` holds, and the release
 * closes the drag and yields the undo result. The held handle lives in ViewAids between calls, so
 * a move without an open drag does nothing.
 */
#include "tools/aids/aid_pointer.h"

#include <algorithm>
#include <cmath>

#include "document/view_aids.h"

namespace quoril {

namespace {

// Keeps the divisions by zoom finite: a NaN or infinite zoom counts as 1, and 0 or a negative one
// as 0.05, so the reach is at most 12 / 0.05 = 240.
float zoom_floor(float zoom) { return std::max(std::isfinite(zoom) ? zoom : 1.0f, 0.05f); }

float distance(std::array<float, 2> a, std::array<float, 2> b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

std::uint8_t effective_symmetry(const ViewAids& aids) { return aids.symmetry_on ? aids.symmetry_mode : 0; }

bool usable_kind(std::uint8_t kind) { return kind >= 1 && kind <= kMaxRulerKind; }

// Kind 0 is treated as 1, so the result never falls below kRulerLinear.
ToolId ruler_tool(std::uint8_t kind) { return static_cast<ToolId>(tool::kRulerLinear + std::max<std::uint8_t>(kind, 1) - 1); }

float guide_distance(const Guide& g, std::array<float, 2> p) { return std::abs((g.vertical ? p[0] : p[1]) - g.position); }

// The tool whose handle is nearest within reach, in the order rulers, guides, symmetry,
// perspective (on equal distances the earlier wins); none when no handle is in reach.
std::optional<ToolId> handle_tool_at(const ViewAids& aids, ToolId active, std::array<float, 2> p, float reach, float zoom) {
  std::optional<ToolId> best;
  float best_d = 0;
  const auto offer = [&](float d, ToolId tool) {
    // The strict comparison lets the earlier offer keep a tie, so the order of the calls below is
    // the priority.
    if (d <= reach && (!best || d < best_d)) best = tool, best_d = d;
  };
  const LayerEditState& r = aids.live_ruler;
  if (r.present && usable_kind(r.kind)) {
    offer(distance(p, r.point_a), ruler_tool(r.kind));
    // Only kinds 1 and 2 have a second point; the higher kinds are placed by `point_a` alone.
    if (r.kind <= 2) offer(distance(p, r.point_b), ruler_tool(r.kind));
  }
  // Guides have no tool of their own and are dragged with a ruler tool. An active ruler tool
  // stays; otherwise the live ruler's kind picks one, with kinds out of range falling back to the
  // first.
  const ToolId guide_tool = ruler_kind_of_tool(active) != 0 ? active : ruler_tool(r.kind <= kMaxRulerKind ? r.kind : 1);
  for (const Guide& g : aids.guides) offer(guide_distance(g, p), guide_tool);
  if (effective_symmetry(aids) != 0) {
    offer(distance(p, aids.symmetry_centre), tool::kSymmetry);
    offer(distance(p, symmetry_angle_handle(aids, zoom)), tool::kSymmetry);
  }
  if (aids.perspective_points != 0) {
    for (std::size_t i = 0; i < std::min<std::size_t>(aids.perspective_points, 3); ++i) {
      const VanishingPoint& v = aids.vanishing_points[i];
      if (v.present) offer(distance(p, {v.x, v.y}), tool::kPerspective);
    }
    offer(std::abs(p[1] - aids.eye_level), tool::kPerspective);
  }
  return best;
}

void ruler_press(ViewAids& aids, std::array<float, 2> p, float reach) {
  LayerEditState& r = aids.live_ruler;
  if (r.present && usable_kind(r.kind)) {
    const float da = distance(p, r.point_a), db = distance(p, r.point_b);
    // On a tie A is taken, as when both points coincide. With A at 4 and B at 3, both in reach,
    // this test fails and the next one takes B.
    if (da <= reach && (r.kind > 2 || da <= db)) {
      aids.drag = {AidHandle::RulerA, 0};
      return;
    }
    if (r.kind <= 2 && db <= reach) {
      aids.drag = {AidHandle::RulerB, 0};
      return;
    }
  }
  std::optional<std::size_t> guide;
  for (std::size_t i = 0; i < aids.guides.size(); ++i) {
    const float d = guide_distance(aids.guides[i], p);
    if (d <= reach && (!guide || d < guide_distance(aids.guides[*guide], p))) guide = i;
  }
  if (guide) {
    aids.drag = {AidHandle::Guide, *guide};
    return;
  }
  // Nothing was hit, so the press starts a new ruler here, replacing one already present. For
  // two-point kinds both ends start at the pointer and B is held, so the drag draws the ruler out
  // from A.
  if (!usable_kind(r.kind)) return;
  r.present = true;
  r.point_a = p;
  if (r.kind <= 2) {
    r.point_b = p;
    aids.drag = {AidHandle::RulerB, 0};
  } else {
    aids.drag = {AidHandle::RulerA, 0};
  }
}

void symmetry_press(ViewAids& aids, std::array<float, 2> p, float reach, float zoom) {
  // The handles lie 64 / zoom apart and the caller's reach is 12 / zoom, at zoom 2 32 against 6,
  // so both are never in reach and the order of the tests decides nothing.
  if (distance(p, symmetry_angle_handle(aids, zoom)) <= reach) {
    aids.drag = {AidHandle::SymmetryAngle, 0};
  } else if (distance(p, aids.symmetry_centre) <= reach) {
    aids.drag = {AidHandle::SymmetryCentre, 0};
  }
}

void perspective_press(ViewAids& aids, std::array<float, 2> p, float reach) {
  // An armed slot goes before any nearby handle. Its index is copied first because the placing
  // call may change `aids`.
  if (const std::optional<std::uint8_t> armed = aids.perspective_placing; armed && place_armed_vanishing_point(aids, p)) {
    aids.drag = {AidHandle::VanishingPoint, *armed};
    return;
  }
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(aids.perspective_points, 3); ++i) {
    const VanishingPoint& v = aids.vanishing_points[i];
    if (!v.present) continue;
    const float d = distance(p, {v.x, v.y});
    if (d <= reach && (!best || d <= best_d)) best = i, best_d = d;  // the later slot on a tie
  }
  if (best) {
    // A point in reach beats the eye level even when the line is nearer, so points lying on it can
    // still be grabbed.
    aids.drag = {AidHandle::VanishingPoint, *best};
  } else if (aids.perspective_points != 0 && std::abs(p[1] - aids.eye_level) <= reach) {
    aids.drag = {AidHandle::EyeLevel, 0};
  }
}

// The held handle follows the pointer.
void move_held(ViewAids& aids, std::array<float, 2> p) {
  switch (aids.drag.held) {
    case AidHandle::None: return;
    case AidHandle::RulerA: aids.live_ruler.point_a = p; break;
    case AidHandle::RulerB: aids.live_ruler.point_b = p; break;
    case AidHandle::Guide:
      // Returning here, rather than breaking, leaves `changed` unset when nothing moved.
      if (aids.drag.index >= aids.guides.size()) return;
      aids.guides[aids.drag.index].position = aids.guides[aids.drag.index].vertical ? p[0] : p[1];
      break;
    case AidHandle::SymmetryCentre: aids.symmetry_centre = p; break;
    case AidHandle::SymmetryAngle: {
      const float dx = p[0] - aids.symmetry_centre[0], dy = p[1] - aids.symmetry_centre[1];
      // Almost on the centre the direction means nothing, so the old angle stays.
      if (std::hypot(dx, dy) <= 0.001f) return;
      aids.symmetry_angle = std::atan2(dy, dx);
      break;
    }
    case AidHandle::VanishingPoint:
      if (aids.drag.index >= aids.vanishing_points.size()) return;
      aids.vanishing_points[aids.drag.index] = VanishingPoint{true, p[0], p[1]};
      break;
    case AidHandle::EyeLevel: aids.eye_level = p[1]; break;
  }
  aids.changed = true;
}

}  // namespace

bool is_aid_tool(ToolId tool) { return tool >= tool::kRulerLinear && tool <= tool::kPerspective; }

std::uint8_t ruler_kind_of_tool(ToolId tool) {
  // Yields 0 for a tool that is no ruler. The subtraction depends on the numeric tool ids, so
  // renumbering them changes the kinds.
  return tool >= tool::kRulerLinear && tool <= tool::kRulerConcentric ? static_cast<std::uint8_t>(tool - 29) : 0;
}

std::array<float, 2> symmetry_angle_handle(const ViewAids& aids, float zoom) {
  // Dividing by the zoom keeps the handle at a constant distance on screen: 64 units at zoom 1, 32
  // at zoom 2.
  const float length = 64.0f / zoom_floor(zoom);
  return {aids.symmetry_centre[0] + length * std::cos(aids.symmetry_angle),
          aids.symmetry_centre[1] + length * std::sin(aids.symmetry_angle)};
}

AidPointerOutcome handle_aid_pointer(ViewAids& aids, const DocumentLayers& layers, const AidPointer& in) {
  AidPointerOutcome out;
  out.tool = in.tool;
  swap_layer_edit_state(aids, layers);
  // std::clamp would pass a NaN through, so coordinates that are not finite become 0 first; an
  // infinite one therefore lands on 0, not on the far edge.
  const float x = std::isfinite(in.point[0]) ? in.point[0] : 0.0f, y = std::isfinite(in.point[1]) ? in.point[1] : 0.0f;
  const std::array<float, 2> p{std::clamp(x, 0.0f, float(in.width)), std::clamp(y, 0.0f, float(in.height))};
  const float reach = 12.0f / zoom_floor(in.zoom);
  if (in.phase == 0) {
    if (const auto tool = handle_tool_at(aids, in.tool, p, reach, in.zoom)) out.tool = *tool;
    // Opened before the press functions run, since ruler_press and move_held already alter the
    // aids during the press.
    begin_aid_drag(aids, layers);
    if (ruler_kind_of_tool(out.tool) != 0) {
      ruler_press(aids, p, reach);
    } else if (out.tool == tool::kSymmetry) {
      symmetry_press(aids, p, reach, in.zoom);
    } else if (out.tool == tool::kPerspective) {
      perspective_press(aids, p, reach);
    }
    move_held(aids, p);
    return out;
  }
  if (!aids.pending) return out;  // no press of ours opened a drag
  move_held(aids, p);
  // The move comes first, so the release point is part of the finished drag.
  if (in.phase == 2) out.undo = end_aid_drag(aids, layers);
  return out;
}

}  // namespace quoril
