/*
 * Turns sub-paths into window-space polylines, anchor dots and handle lines gathered in one
 * PathOverlay, and separately lists the extra control points of live envelope, perspective and
 * mesh objects. Appending adds to whatever the overlay already holds, so a caller that wants a
 * fresh picture clears it first. `runs` and `closed` must grow in step, one entry each per
 * polyline; a run ends where the next one starts, or at the end of `points`.
 */
#include "tools/vector/path_overlay.h"

#include <cmath>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/on_canvas.h"

namespace quoril {

// Clearing a vector keeps its capacity, so refilling the same overlay need not allocate again.
void PathOverlay::clear() {
  points.clear();
  runs.clear();
  closed.clear();
  anchors.clear();
  handles.clear();
}

void append_path_overlay(std::span<const SubPath> subpaths, const VectorTransform& to_window, OverlayAnchors anchors,
                         PathOverlay& out, const std::function<bool(std::size_t, std::size_t)>& handles_of,
                         float min_handle) {
  for (std::size_t si = 0; si < subpaths.size(); ++si) {
    const SubPath& sp = subpaths[si];
    if (anchors == OverlayAnchors::Yes) {
      for (std::size_t ai = 0; ai < sp.anchors.size(); ++ai) {
        const Anchor& a = sp.anchors[ai];
        const VectorPoint at = apply_transform(to_window, a.pos);
        out.anchors.push_back(at);
        // The anchor is already appended, so one that `handles_of` turns down still shows, only
        // without handles.
        if (handles_of && !handles_of(si, ai)) continue;
        for (VectorPoint h : {a.in_handle, a.out_handle}) {
          const VectorPoint w = apply_transform(to_window, h);
          // Length is measured after the transform: at zoom 2 a handle 3 units long reaches the
          // default 6 and shows. The comparison with `a.pos` drops an unpulled handle even when
          // `min_handle` is 0.
          if (h != a.pos && std::hypot(w[0] - at[0], w[1] - at[1]) >= min_handle) out.handles.push_back({at, w});
        }
      }
    }
    const auto run = subpath_to_cubics(sp);
    if (!run) continue;
    // Taken before the start point is appended, so the entry indexes that point.
    out.runs.push_back(static_cast<std::uint32_t>(out.points.size()));
    out.closed.push_back(sp.closed);
    VectorPoint last = apply_transform(to_window, run->start);
    out.points.push_back(last);
    for (const CubicSegment& c : run->segments) {
      const VectorPoint c1 = apply_transform(to_window, c.c1), c2 = apply_transform(to_window, c.c2);
      const VectorPoint to = apply_transform(to_window, c.to);
      // Already in window points: flattened at zoom 1.
      flatten_cubic(last, c1, c2, to, out.points, 1.0f);
      last = to;
    }
  }
}

std::vector<VectorPoint> object_control_points(const VectorObject& object) {
  std::vector<VectorPoint> out;
  const AdvancedBox* box = object.live ? std::get_if<AdvancedBox>(&*object.live) : nullptr;
  if (!box) return out;
  const AdvParameters& parameters = (*box)->parameters;
  if (const auto* envelope = std::get_if<AdvEnvelope>(&parameters)) {
    out.assign(envelope->points.begin(), envelope->points.end());
  } else if (const auto* perspective = std::get_if<AdvPerspective>(&parameters)) {
    // Corners are stored as flat x, y pairs: corner 2 is entries 4 and 5.
    for (std::size_t i = 0; i < 4; ++i) out.push_back({perspective->corners[2 * i], perspective->corners[2 * i + 1]});
  } else if (const auto* mesh = std::get_if<AdvMesh>(&parameters)) {
    for (const MeshPoint& m : mesh->points) out.push_back(m.position);
  }
  return out;
}

}  // namespace quoril
