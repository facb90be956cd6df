/*
 * Checks the whole selection first, then folds each further path into the first, in the order
 * given, by joining the closest pair of open contours. The destination grows as it goes, so a
 * later path may attach to a contour that an earlier one brought along. A lone path is handed to
 * join_step instead.
 */
#include "tools/vector/join_paths.h"

#include <cmath>
#include <optional>

#include "tools/vector/points.h"
#include "vector/geometry/anchor_joins.h"

namespace quoril {

namespace {

bool is_open_contour(const SubPath& s) { return !s.closed && s.anchors.size() >= 2; }

float end_distance(const SubPath& a, const SubPath& b) {
  // Starting from NaN makes the negated comparison accept the first usable distance; the result
  // stays NaN when no pair of ends gives one.
  float best = NAN;
  for (VectorPoint p : {a.anchors.front().pos, a.anchors.back().pos})
    for (VectorPoint q : {b.anchors.front().pos, b.anchors.back().pos}) {
      const float d = point_distance(p, q);
      if (!std::isnan(d) && !(d >= best)) best = d;
    }
  return best;
}

}  // namespace

std::expected<std::vector<SubPath>, std::string> join_world_paths(std::vector<std::vector<SubPath>> paths) {
  if (paths.empty() || paths.size() > kMaxJoinPaths) return std::unexpected("Select between one and 256 editable paths to join.");
  // The total runs across all paths. A non-finite coordinate lifts it just past the limit, so the
  // one check below refuses both bad geometry and excess anchors.
  std::size_t anchors = 0;
  for (const auto& subpaths : paths) {
    bool open = false;
    for (const SubPath& s : subpaths) {
      anchors += s.anchors.size();
      for (const Anchor& a : s.anchors)
        for (VectorPoint p : {a.pos, a.in_handle, a.out_handle})
          if (!std::isfinite(p[0]) || !std::isfinite(p[1])) anchors = kMaxJoinAnchors + 1;
      open = open || is_open_contour(s);
    }
    if (anchors > kMaxJoinAnchors)
      return std::unexpected("The selection has invalid geometry or too many anchors. Work in smaller selections.");
    if (!open) return std::unexpected("Every selected path needs an open contour. Use Break at Selected Anchors first.");
  }
  std::vector<SubPath> dest = std::move(paths.front());
  if (paths.size() == 1) {
    // join_step edits an object, so the contours are lent to a temporary one and its sub-paths are
    // taken back.
    VectorObject object;
    object.subpaths = std::move(dest);
    join_step(object);
    return std::move(object.subpaths);
  }
  for (std::size_t r = 1; r < paths.size(); ++r) {
    std::vector<SubPath>& record = paths[r];
    std::optional<std::pair<std::size_t, std::size_t>> best;
    float best_d = 0;
    for (std::size_t d = 0; d < dest.size(); ++d) {
      if (!is_open_contour(dest[d])) continue;
      for (std::size_t c = 0; c < record.size(); ++c) {
        if (!is_open_contour(record[c])) continue;
        const float dist = end_distance(dest[d], record[c]);
        if (std::isnan(dist)) continue;
        // The strict comparison keeps the earliest pair when distances tie, so the result depends
        // on the order of paths and contours.
        if (!best || dist < best_d) {
          best = std::pair{d, c};
          best_d = dist;
        }
      }
    }
    if (!best) return std::unexpected("No compatible open endpoints remain.");
    // The joined contour takes the old one's place, keeping the other indices in `dest` steady.
    // Both sides are already in world space, hence the identity transform.
    dest[best->first] = join_nearest_ends(dest[best->first].anchors, record[best->second].anchors, kIdentityTransform);
    for (std::size_t c = 0; c < record.size(); ++c)
      if (c != best->second) dest.push_back(std::move(record[c]));
  }
  return dest;
}

}  // namespace quoril
