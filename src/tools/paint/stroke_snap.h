// Stroke snapping: a painting stroke's points pulled onto the active ruler, a guide or the grid.
// The constraint is chosen once per stroke (at its start, or for grid railing once the stroke
// has moved far enough to show its direction) and every later point is projected onto it,
// blended with the raw point by the magnetism. Distances are canvas pixels; the view zoom turns
// the fixed view-pixel reaches into canvas pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quoril {

struct SnapPoint {
  double x = 0, y = 0;
  bool operator==(const SnapPoint&) const = default;
};

// Ruler kinds: 1 linear, 2 parallel, 3 radial, 4 concentric (0: no ruler).
struct SnapRuler {
  std::uint8_t kind = 0;
  SnapPoint a, b;
};

struct SnapGuide {
  bool vertical = true;  // a vertical guide sits at x = position
  double position = 0;
  bool visible = true;
};

struct SnapLine {
  SnapPoint through;
  SnapPoint direction;  // unit length
};
struct SnapCircle {
  SnapPoint centre;
  double radius = 0;
};
using SnapConstraint = std::variant<std::monostate, SnapLine, SnapCircle>;

// What the stroke may snap to this stroke.
struct SnapAids {
  bool ruler_snapping = false;    // snapping to the ruler and guides is on
  std::optional<SnapRuler> ruler;  // the usable ruler (present, visible, non-zero kind)
  std::span<const SnapGuide> guides;
  bool grid_railing = false;
  double grid_spacing = 1;
  double magnetism = 1;  // 0..1
  double zoom = 1;       // view pixels per canvas pixel
};

struct StrokeSnapState {
  bool active = false;
  SnapPoint start;
  std::optional<SnapConstraint> constraint;  // none: undecided
};

// The constraint the ruler (or, failing that, the nearest visible guide within 6 view pixels)
// gives at P; empty when snapping to the ruler and guides is off or nothing applies.
SnapConstraint ruler_constraint_at(const SnapAids& aids, SnapPoint p);

// One raw stroke point through the snapping: phase 0 start, 1 move, 2 end.
SnapPoint snap_stroke_point(StrokeSnapState& state, const SnapAids& aids, std::uint8_t phase, SnapPoint p);

// Snapping to perspective: once a stroke has moved 6 view pixels from its press, it follows
// the line from its start toward the vanishing point best lined up with that movement; before
// that it stays at its start.
struct PerspectiveSnapState {
  std::uint8_t state = 2;  // 0 undecided, 1 following `direction`, 2 not snapping
  SnapPoint start;
  SnapPoint direction;  // unit length
};
// `vanishing_points` holds the placed points in use; `on` is the guide shown with its snap switch on.
SnapPoint snap_point_to_perspective(PerspectiveSnapState& state, std::span<const SnapPoint> vanishing_points, bool on,
                                    double zoom, std::uint8_t phase, SnapPoint p);

}  // namespace quoril
