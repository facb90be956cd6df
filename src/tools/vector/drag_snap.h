// Snapping for the vector tools: a point onto the other objects' anchors, their edges and
// centres, the canvas, the ruler guides and the grid; and a moved selection box onto the
// same lines with the smart guides (the alignment lines drawn while it is held there).
// Everything is in canvas units; tolerances are screen points divided by the zoom.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vector/geometry/cubic_runs.h"
#include "vector/vector_node.h"

namespace quoril {

// The numbers are the hit kinds' bytes; nothing stores them, the HUD names them.
enum class SnapKind : std::uint8_t { Anchor = 0, Guide = 1, Grid = 2, Edge = 3, None = 255 };
// The locale key of the HUD's label for a kind ("anchor", "guide", "grid", "edge"); none for
// None.
const char* snap_kind_label_key(SnapKind kind);

struct DragSnapLine {
  float value = 0;
  SnapKind kind = SnapKind::Edge;  // Guide or Edge
};

// What a point or a box may snap to, in the order ties are decided.
struct SnapTargets {
  std::vector<VectorPoint> points;
  std::vector<DragSnapLine> vertical;    // x = value
  std::vector<DragSnapLine> horizontal;  // y = value
  float grid = 0;                    // 0: no grid
};

struct SnapTargetOptions {
  bool anchors = false, guides = false, grid = false, edges = false;
  friend bool operator==(const SnapTargetOptions&, const SnapTargetOptions&) = default;
};

// The targets of the objects (excluding `excluded`), the canvas W x H, the guides and the grid.
SnapTargets build_snap_targets(std::span<const std::pair<const VectorObject*, VectorTransform>> objects,
                               const std::vector<std::uint64_t>& excluded, const SnapTargetOptions& options,
                               float canvas_w, float canvas_h, std::span<const float> vertical_guides,
                               std::span<const float> horizontal_guides, float grid_spacing);

// What one point snapped to: the point the tool takes, where the HUD draws its marker (the
// same point) and the kind of target.
struct SnapHit {
  VectorPoint point{};
  VectorPoint marker{};
  SnapKind kind = SnapKind::None;
};
// Anchors first (the nearest within `tolerance`), else each axis onto its nearest line, else
// the grid (no distance limit). A tolerance that is not positive and finite snaps nothing.
SnapHit resolve_snap_point(const SnapTargets& targets, VectorPoint p, float tolerance);

// The correction within `tolerance` that puts the nearest of a moving box's low edge, centre
// or high edge onto a line of one axis (vertical: the x lines) or the grid; found is false
// when none is near. A later candidate wins only when strictly nearer.
std::pair<bool, float> snap_box_edges(const SnapTargets& targets, float low, float centre, float high, bool vertical,
                                      float tolerance);

// The screen-point tolerance of 8 at this zoom (the zoom taken as at least 0.05).
float snap_tolerance(float zoom);

// A press turns into a drag only once the pointer has left it by more than this many screen
// points. Until then it is a click, which moves nothing: snapping would otherwise carry the
// pressed object, anchor or width onto the nearest grid line or anchor without any motion.
inline constexpr float kDragThresholdPoints = 2.0f;
// Whether `pointer` lies further than the drag threshold from `press` (canvas units) at this
// zoom (screen points per canvas unit, taken as at least 0.05).
bool past_drag_threshold(VectorPoint press, VectorPoint pointer, float zoom);

// A drag offset held to a multiple of 45 degrees (Shift), projected onto that direction.
VectorPoint constrain_offset_45(VectorPoint d);

struct GuideSegment {
  VectorPoint a{}, b{};
};
struct DragSnapInput {
  BoundsRect start_bounds{};
  std::vector<BoundsRect> others;  // the other visible objects of the layer
  float canvas_w = 0, canvas_h = 0;
  float zoom = 1;
  bool smart_guides = true;
  SnapTargets targets;  // the snap targets with the dragged objects excluded
};
struct DragSnap {
  VectorPoint offset{};
  std::vector<GuideSegment> guides;
};
// The moved box's left, centre and right (top, middle, bottom) aligned onto the nearest
// candidate within the tolerance, and the guide segments to draw. This form weighs every
// candidate on each call: for one-off questions; a drag asks through its index.
DragSnap snap_drag_offset(const DragSnapInput& in, VectorPoint raw);

// One axis's snap lines sorted by value, each distinct value keeping the earliest of its lines
// (the order decides ties), so that a question about one position looks only at the lines
// near it. Lines whose value is not finite are left out: no finite tolerance reaches them.
class SortedSnapLines {
 public:
  struct Line {
    float value = 0, from = 0, to = 0;  // from/to: the extent of what the line comes from
  };
  SortedSnapLines() = default;
  explicit SortedSnapLines(std::span<const Line> lines);  // in their order of precedence

  struct Nearest {
    float correction = 0;  // the line's value minus the position
    std::uint32_t order = 0;
  };
  // The line nearest `at` within `tolerance` (the earliest among equally near ones).
  std::optional<Nearest> nearest(float at, float tolerance) const;
  // The earliest line within `reach` of `at`.
  std::optional<Line> earliest_within(float at, float reach) const;

 private:
  std::vector<float> values_;
  std::vector<std::uint32_t> order_;  // the earliest line's order at each value
  std::vector<float> from_, to_;      // and its extent
  std::vector<std::uint32_t> tree_;   // the position of the least order over ranges of values
};

// A drag's candidates sorted once at the press, so that each move's snapping costs the same
// in a document of five objects or five thousand. Built from the input it is asked with.
struct DragSnapIndex {
  DragSnapIndex() = default;
  explicit DragSnapIndex(const DragSnapInput& in);
  SortedSnapLines guides_x, guides_y;  // the smart guides' candidates (x lines, y lines)
  SortedSnapLines lines_x, lines_y;    // the snap targets' lines
};
// The same answer as `snap_drag_offset(in, raw)`, from the index built from `in`.
DragSnap snap_drag_offset(const DragSnapInput& in, const DragSnapIndex& index, VectorPoint raw);

// A point snap's targets arranged for questions about one point at a time: the anchors in a
// grid of cells over their extent, the lines of each axis sorted by value. A pointer's moves
// then look at the anchors and lines near it, not at all of them. Built from the targets it
// is asked with.
class SnapPointIndex {
 public:
  SnapPointIndex() = default;
  explicit SnapPointIndex(const SnapTargets& targets);
  // The earliest of the nearest anchors within `tolerance` of `p`, by its place in the targets.
  std::optional<std::uint32_t> nearest_point(const SnapTargets& targets, VectorPoint p, float tolerance) const;
  SortedSnapLines vertical, horizontal;

 private:
  double origin_x_ = 0, origin_y_ = 0, cell_w_ = 1, cell_h_ = 1;
  std::int64_t columns_ = 0, rows_ = 0;
  std::vector<std::uint32_t> cell_start_;  // the cells' runs in `cell_points_`, row by row
  std::vector<std::uint32_t> cell_points_;
  // The column (row) of a position: -1 before the first, the count past the last.
  std::int64_t column_of(double x) const;
  std::int64_t row_of(double y) const;
};
// The same answer as `resolve_snap_point(targets, p, tolerance)`, from the index built from
// `targets`.
SnapHit resolve_snap_point(const SnapTargets& targets, const SnapPointIndex& index, VectorPoint p, float tolerance);

}  // namespace quoril
