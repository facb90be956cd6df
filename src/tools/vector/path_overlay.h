// The outlines, anchors and handles the vector tools draw over the canvas, already in window
// space: each sub-path's cubics are mapped through the canvas-to-window transform and then
// flattened at a fraction of a screen pixel, so the work follows what the screen shows.
// Runs every frame while a tool shows a path: it reuses the caller's buffers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct PathOverlay {
  std::vector<VectorPoint> points;       // every polyline, one after another
  std::vector<std::uint32_t> runs;       // the start of each polyline in `points`
  std::vector<bool> closed;              // per polyline
  std::vector<VectorPoint> anchors;      // window positions
  std::vector<std::array<VectorPoint, 2>> handles;  // (anchor, handle) pairs with a pulled handle
  void clear();
};

enum class OverlayAnchors : std::uint8_t { No, Yes };

// Appends the sub-paths' outlines (and with `anchors`, their anchors and pulled handles);
// `to_window` maps the sub-paths' space into window points. A handle shorter on screen than
// kMinOverlayHandle is left out (it would only cover its anchor); with `handles_of`, so are
// the handles of anchors (sub-path, anchor) it turns down. `min_handle` replaces that length
// where a tool takes shorter handles (a vector mask's points take 4 pixels).
inline constexpr float kMinOverlayHandle = 6.0f;
void append_path_overlay(std::span<const SubPath> subpaths, const VectorTransform& to_window, OverlayAnchors anchors,
                         PathOverlay& out,
                         const std::function<bool(std::size_t, std::size_t)>& handles_of = {},
                         float min_handle = kMinOverlayHandle);

// The control points an object's geometry carries beyond its anchors, in their stored order
// and the object's own space: an envelope's grid, a perspective's four corners, a mesh's
// points. The overlay numbers them; none for any other object.
std::vector<VectorPoint> object_control_points(const VectorObject& object);

}  // namespace quoril
