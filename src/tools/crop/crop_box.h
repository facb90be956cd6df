// The Crop tool's box: its state, the pointer rules that draw, move and resize it, the canvas
// resize that applying it asks for, and the geometry of its on-canvas drawing (edges, thirds
// guides, handles, and where the Apply / Cancel toolbar goes). Pure functions of their
// arguments; positions in canvas pixels unless a name says otherwise.
#pragma once

#include "brush/curve_pieces.h"  // Vec2

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

// The box's state: no box, a box at rest, or the kind of drag in progress.
inline constexpr std::uint8_t kCropNoBox = 254, kCropIdle = 255;
inline constexpr std::uint8_t kCropNew = 0, kCropMove = 1, kCropResize = 2;
// A dragged edge never comes closer than this to the opposite one (canvas pixels).
inline constexpr float kCropMinGap = 8.0f;
// A press this close to a handle on screen (window pixels) grabs it.
inline constexpr float kCropHandleReach = 14.0f;
// A new box dragged less than this on screen in either direction (window pixels) was a click:
// the box before the press stays.
inline constexpr float kCropClickSlop = 4.0f;
// An applied edge is at least this long and at most the largest canvas edge.
inline constexpr std::uint32_t kCropMinEdge = 16, kCropMaxEdge = 16384;

struct CropBox {
  std::uint8_t state = kCropNoBox;
  Vec2 a, b;  // opposite corners, in either order
  // The drag in progress: where it started, the box then, and for a resize the handle's
  // directions (-1, 0 or 1 per axis).
  Vec2 anchor, start_a, start_b;
  std::int8_t dx = 0, dy = 0;
  // A press that starts a new box keeps the box it replaces (start_a, start_b) until the
  // release: a click without a drag gives it back. The view's zoom at the press measures the
  // drag on screen.
  bool replaces_box = false;
  float press_scale = 1.0f;
};

// A box over the whole canvas (none without a live document).
void reset_crop_box(CropBox& box, bool document_live, std::uint32_t width, std::uint32_t height);
// True when the Crop tool is active, a box exists and one of its edges lies more than half a
// pixel off the canvas's.
bool crop_box_changed(const CropBox& box, bool crop_tool_active, std::uint32_t width, std::uint32_t height);

// The canvas resize of an applied box: the new size, and where the old content's top-left
// corner lands (the box's rounded top-left corner, negated).
struct CropResize {
  std::uint32_t width = 0, height = 0;
  std::int64_t offset_x = 0, offset_y = 0;
  bool operator==(const CropResize&) const = default;
};
// Rounds half away from zero; NaN gives 0, out-of-range values saturate.
std::int64_t crop_round(float v);
// An applied edge: the rounded length, clamped to 16..16384, then made even (rounded down).
std::uint32_t crop_edge_length(float lo, float hi);
// None when there is no box, or it covers the canvas exactly (within half a pixel).
std::optional<CropResize> crop_resize_of(const CropBox& box, std::uint32_t width, std::uint32_t height);

// Pointer phases; `p` is already clamped to the canvas, `window_per_canvas` is the view's
// zoom (the handles are grabbed by their distance on screen).
void crop_press(CropBox& box, Vec2 p, float window_per_canvas);
// True when the box changed.
bool crop_move(CropBox& box, Vec2 p);
// A new box smaller than a click's slop gives back the box it replaced.
void crop_release(CropBox& box);

// The box's corners in order around it: top-left, top-right, bottom-right, bottom-left.
using CropQuad = std::array<Vec2, 4>;
CropQuad crop_corners(const CropBox& box);
// The four rule-of-thirds segments of a quad (works for any quad, rotated or skewed).
std::array<std::array<Vec2, 2>, 4> crop_thirds(const CropQuad& q);
// The eight handles: the corners p0..p3, then the midpoints of p0-p1, p1-p2, p2-p3, p3-p0.
std::array<Vec2, 8> crop_handles(const CropQuad& q);
// The top centre of the Apply / Cancel toolbar, in points: 14 points below the middle of the
// bottom edge (p2, p3 in points), kept 40 points inside the screen's left, right and top edges
// and 24 above its bottom. A screen too small for the margins centres the toolbar on that axis.
Vec2 crop_toolbar_position(Vec2 p2, Vec2 p3, Vec2 screen_min, Vec2 screen_max);

}  // namespace quoril
