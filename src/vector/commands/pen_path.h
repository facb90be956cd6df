// A path drawn point by point: each press adds a point or picks one up to drag, a double
// click on a point turns it between smooth and corner, a press on the first point closes the
// path, and finishing turns the points into one sub-path whose smooth points take handles
// from their neighbours. The caller makes the object and commits it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "vector/geometry/pen_points.h"
#include "vector/vector_node.h"

namespace quoril {

enum class PenPathState : std::uint8_t { None, Idle, Dragging };

struct PendingPenPath {
  PenPathState state = PenPathState::None;
  std::uint32_t drag_index = 0;
  std::vector<PenPoint> points;
  VectorPoint last_pointer{};  // where the rubber band ends
};

// The last press, in window pixels, for telling double clicks.
struct PenClick {
  std::chrono::steady_clock::time_point at;
  std::array<double, 2> window{};
};

// 8 screen points (times a positive, finite backing scale, else 8) in canvas units: the larger
// of `units_per_pixel` (the view's own conversion) and 1 / zoom (zoom floored at 0.01).
float pen_hit_radius(float backing_scale, float zoom, float units_per_pixel);

// A press within 0.35 s of the recorded one (or when the clock went back) and closer than
// 8 pixels times the backing scale is a double click and clears the record; any other press
// is recorded.
bool pen_double_click(std::optional<PenClick>& last, std::chrono::steady_clock::time_point now,
                      std::array<double, 2> window, float backing_scale);

enum class PenPressResult : std::uint8_t { Redraw, FinishClosed, FinishOpen };

// A press at `p` (already snapped). The caller finishes the path when told to.
PenPressResult pen_path_press(PendingPenPath& path, VectorPoint p, float radius, bool double_click);
// The point being dragged follows `p`.
void pen_path_drag(PendingPenPath& path, VectorPoint p);
void pen_path_release(PendingPenPath& path);

// Takes the points out of `path` (leaving none) and gives their sub-path; none under two
// points. Closed only when asked and with more than two points.
std::optional<SubPath> finish_pen_path(PendingPenPath& path, bool close);
void cancel_pen_path(PendingPenPath& path);

}  // namespace quoril
