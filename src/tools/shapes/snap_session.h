// Smart Shape after the recogniser: the hold that turns a painting stroke into a shape, and
// the pending shape the user then adjusts with its handles (points, box corners, a rotation
// knob) before it is committed or dropped. Pure geometry in canvas pixels; the App maps
// points between the view and the canvas and does the painting.
#pragma once

#include "tools/shapes/shape_fit.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quoril {

// The polyline that is drawn and committed.
struct SnapOutline {
  std::vector<ShapePoint> points;
  bool closed = false;
};

SnapOutline snap_shape_outline(const SnapShape& shape);
// The draggable handles, in a fixed order per kind (box corners run around the box from its
// top-left corner).
std::vector<ShapePoint> snap_shape_control_points(const SnapShape& shape);
// Shift at the moment the shape shows: a line's angle on the nearest 15 degrees, an ellipse
// a circle, a rectangle a square (on its smaller side, from its top-left corner).
SnapShape constrain_snap_shape(SnapShape shape);
// The box around the outline in the frame turned by `box_rotation`, grown by half the width;
// the first two corners span its top edge. None for an empty or non-finite outline.
std::optional<std::array<ShapePoint, 4>> snap_shape_box(const SnapShape& shape, float width, float box_rotation);
// The canvas pixels a commit may touch: the shape's extent grown by the width and 2 pixels,
// clipped at 0 (x0, y0, x1, y1, whole pixels).
std::array<std::uint32_t, 4> snap_shape_extent(const SnapShape& shape, float width);
// `p` turned about `anchor` onto the nearest multiple of 15 degrees, keeping its distance.
ShapePoint snap_to_15_degrees(ShapePoint anchor, ShapePoint p);

namespace snapdrag {
struct Idle {};
struct LineEnd {
  int end = 0;
};
struct BoxCorner {
  ShapePoint fixed;
};
struct RotatedCorner {
  ShapePoint fixed;
  float angle = 0;
};
struct Point {
  std::size_t index = 0;
};
struct Rotate {
  SnapShape start;
  ShapePoint pivot;
  float start_angle = 0, start_box_rotation = 0;
};
}  // namespace snapdrag

using SnapDrag =
    std::variant<snapdrag::Idle, snapdrag::LineEnd, snapdrag::BoxCorner, snapdrag::RotatedCorner, snapdrag::Point,
                 snapdrag::Rotate>;

// 0 the active layer's pixels, 1 its mask, 2 the selection (Quick Mask).
enum class SnapTarget : std::uint8_t { Layer, Mask, Selection };

struct SnapShapeSession {
  SnapShape shape;
  SnapDrag drag;
  float width = 1;         // canvas pixels, at least 1
  float box_rotation = 0;  // radians; the frame the box is drawn in
  SnapTarget target = SnapTarget::Layer;
  bool needs_render = true;
};

SnapShapeSession make_snap_session(SnapShape shape, SnapTarget target, float width);

// The pending shape a Line or Curve tool drag from `s` to `e` leaves: a line (with Shift its
// end on the nearest 15 degrees), or a straight curve through s, the thirds and e whose inner
// points the user then drags to bend it. None for a drag shorter than 3 canvas pixels.
std::optional<SnapShape> line_tool_shape(bool curve, ShapePoint s, ShapePoint e, bool shift);

// Canvas point to view (window) pixels.
using SnapToView = std::function<ShapePoint(ShapePoint)>;

// The rotation knob in view pixels: 28 pixels beyond the middle of the box's top edge, away
// from the box's centre.
std::optional<ShapePoint> snap_rotate_handle(const SnapShapeSession& s, const SnapToView& to_view);

enum class SnapPress : std::uint8_t { Rotate, Handle, Outside };
// A press: on the knob starts turning, on a handle (the nearest within `hit_radius` view
// pixels) starts dragging it; elsewhere the caller commits the shape.
SnapPress snap_session_press(SnapShapeSession& s, ShapePoint press_view, ShapePoint press_canvas,
                             const SnapToView& to_view, float hit_radius);
// A move of the dragged handle to `p` (canvas, clamped by the caller); Shift constrains.
void snap_session_move(SnapShapeSession& s, ShapePoint p, bool shift);
void snap_session_release(SnapShapeSession& s);

// The hold that ends a stroke as a shape: the stroke's points (at least 2 canvas pixels
// apart, at most 4,096) and the moment the pen last moved more than 6 view pixels.
struct HoldRecorder {
  using Clock = std::chrono::steady_clock;
  std::vector<ShapePoint> points;
  float pressure_sum = 0;
  std::uint32_t pressure_count = 0;
  ShapePoint anchor;
  std::optional<Clock::time_point> anchor_time;  // none: not armed
};

inline constexpr std::size_t kHoldMaxPoints = 4096;
inline constexpr auto kHoldStill = std::chrono::milliseconds(800);

void arm_hold(HoldRecorder& h, ShapePoint press, HoldRecorder::Clock::time_point now);
// One stroke sample; `view_scale` is view pixels per canvas pixel.
void track_hold_point(HoldRecorder& h, ShapePoint p, float pressure, float view_scale,
                      HoldRecorder::Clock::time_point now);
// The fitted shape once the pen has been still for 0.8 s over a stroke at least 48 view
// pixels across; otherwise none, and a finished wait starts the next one (a stroke held still
// is looked at again every 0.8 s).
std::optional<SnapShape> held_stroke_shape(HoldRecorder& h, float view_scale, HoldRecorder::Clock::time_point now);

}  // namespace quoril
