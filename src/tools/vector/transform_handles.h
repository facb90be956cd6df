// The Selection tool's handles round the selection's box: four corners that scale, four edge
// midpoints that scale one axis, and one rotation handle off the box; where they sit, which
// one a press meets, and the transform a drag from one of them makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vector/geometry/cubic_runs.h"
#include "vector/vector_node.h"

namespace quoril {

enum class HandleKind : std::uint8_t { Corner = 1, Edge = 2, Rotate = 3 };

// Corners 0..3: (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY). Edges 0..3: top,
// right, bottom, left. The rotation handle has index 0.
struct TransformHandle {
  HandleKind kind = HandleKind::Corner;
  std::uint8_t index = 0;
  friend bool operator==(const TransformHandle&, const TransformHandle&) = default;
};

struct HandleLayout {
  std::array<VectorPoint, 4> corners{}, edges{};
  VectorPoint rotate{};
};

// The handles of `bounds` (canvas units) at `zoom` window pixels per unit: the rotation
// handle 26 window pixels off the first side that keeps it 14 pixels inside the canvas.
HandleLayout transform_handle_layout(const BoundsRect& bounds, float zoom, float canvas_w, float canvas_h);

// The first handle within `radius` window pixels of `pointer_window`, in the order rotation,
// corners, edges (not the nearest).
std::optional<TransformHandle> transform_handle_hit(const HandleLayout& layout, const VectorTransform& to_window,
                                                    VectorPoint pointer_window, float radius);

struct HandleModifiers {
  bool shift = false;  // corners: one factor; edges: both axes; rotation: 45-degree steps
  bool alt = false;    // scale about the centre
};

// The drag from `start` to `current` on a handle of the box `bounds` as one transform in
// canvas units. Factors are held within -100..100 (0.01..100 for one corner factor).
VectorTransform handle_drag_transform(TransformHandle handle, const BoundsRect& bounds, VectorPoint start,
                                      VectorPoint current, HandleModifiers modifiers);

}  // namespace quoril
