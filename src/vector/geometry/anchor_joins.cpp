/*
 * Removes anchors and joins open runs of anchors while disturbing the drawn curve as little as
 * possible. Deletion replaces the two segments around an anchor by one fitted cubic. Joining first
 * turns the runs so that the end of a faces the start of b, then lets meet either merge the two
 * facing anchors or link them by a straight segment. The functions that edit a whole object also
 * drop its live data when they change it, because the anchors no longer follow from it.
 */
#include "vector/geometry/anchor_joins.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vector/geometry/anchor_rules.h"

namespace quoril {

namespace {

float joins_dist(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

VectorPoint lerp_pt(VectorPoint a, VectorPoint b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

// Evaluates the segment between two anchors by repeated interpolation; it uses the out handle of
// the first and the in handle of the second.
VectorPoint cubic_at(const Anchor& a, const Anchor& b, float t) {
  const VectorPoint p = lerp_pt(a.pos, a.out_handle, t), q = lerp_pt(a.out_handle, b.in_handle, t),
                    r = lerp_pt(b.in_handle, b.pos, t);
  return lerp_pt(lerp_pt(p, q, t), lerp_pt(q, r, t), t);
}

// Refits the two segments A→P→B as one cubic A→B by least squares over 15 samples.
void refit_across(Anchor& a, const Anchor& p, Anchor& b) {
  float s11 = 0, s12 = 0, s22 = 0;
  VectorPoint x1{0, 0}, x2{0, 0};
  for (int j = 1; j <= 15; ++j) {
    const float t = float(j) / 16.0f, mt = 1 - t;
    // The first half of t runs along A→P and the second along P→B, each at double speed, so sample
    // 8 (t = 0.5) is P itself.
    const VectorPoint q = t < 0.5f ? cubic_at(a, p, 2 * t) : cubic_at(p, b, 2 * t - 1);
    const float b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
    // The end points are fixed, so their share is taken out of each sample and only the two inner
    // controls remain to be solved for.
    const VectorPoint r{q[0] - b0 * a.pos[0] - b3 * b.pos[0], q[1] - b0 * a.pos[1] - b3 * b.pos[1]};
    s11 += b1 * b1, s12 += b1 * b2, s22 += b2 * b2;
    x1 = {x1[0] + b1 * r[0], x1[1] + b1 * r[1]};
    x2 = {x2[0] + b2 * r[0], x2[1] + b2 * r[1]};
  }
  const float det = s11 * s22 - s12 * s12;
  VectorPoint c1, c2;
  if (std::fabs(det) >= 1e-6f) {
    // Solves the 2x2 normal equations by Cramer's rule; x and y share one matrix because the
    // weights depend on t alone.
    c1 = {(s22 * x1[0] - s12 * x2[0]) / det, (s22 * x1[1] - s12 * x2[1]) / det};
    c2 = {(s11 * x2[0] - s12 * x1[0]) / det, (s11 * x2[1] - s12 * x1[1]) / det};
  } else {
    c1 = lerp_pt(a.pos, b.pos, 1.0f / 3);
    c2 = lerp_pt(a.pos, b.pos, 2.0f / 3);
  }
  // The handles on the far sides of A and B stay as they are, so the neighbouring segments keep
  // their shape.
  a.out_handle = c1;
  b.in_handle = c2;
}

}  // namespace

void delete_anchors_keeping_shape(VectorObject& object, std::span<const std::pair<std::size_t, std::size_t>> selection) {
  for (std::size_t k = 0; k < object.subpaths.size(); ++k) {
    std::vector<std::size_t> doomed;
    for (auto [s, a] : selection) {
      if (s == k) doomed.push_back(a);
    }
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    SubPath& sp = object.subpaths[k];
    // Erasing from the highest index down keeps the lower indices valid. For neighbours 2 and 3,
    // anchor 3 goes first and 2→4 is refitted; removing 2 then refits across that new curve, so
    // errors of successive fits can add up.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
      const std::size_t o = *it, n = sp.anchors.size();
      if (o >= n) continue;
      const bool inner = sp.closed || (o > 0 && o + 1 < n);
      // An end anchor of an open path has no segment beyond it and is simply dropped. The size
      // check matters for a closed pair, where both neighbours would be the same anchor.
      if (n > 2 && inner) {
        // Neighbours wrap around on a closed path: of 4 anchors, removing 0 refits from 3 to 1.
        const std::size_t a = o == 0 ? n - 1 : o - 1, b = (o + 1) % n;
        refit_across(sp.anchors[a], sp.anchors[o], sp.anchors[b]);
      }
      sp.anchors.erase(sp.anchors.begin() + std::ptrdiff_t(o));
    }
  }
  // This must wait until the loop ends, because the selection refers to sub-paths by their
  // original index.
  std::erase_if(object.subpaths, [](const SubPath& s) { return s.anchors.size() < 2; });
  for (SubPath& s : object.subpaths) {
    for (std::size_t i = 0; i < s.anchors.size(); ++i) {
      // Auto anchors take their handles from their neighbours, which replaces what the refit gave
      // them.
      if (s.anchors[i].kind == AnchorKind::Auto) update_auto_handles(s, i);
    }
  }
  object.live.reset();
}

std::vector<Anchor> reversed_anchors(std::span<const Anchor> anchors) {
  std::vector<Anchor> out(anchors.rbegin(), anchors.rend());
  for (Anchor& a : out) std::swap(a.in_handle, a.out_handle);
  return out;
}

namespace {

// Links the end of a to the start of b into one open sub-path. A merged anchor keeps the position
// and in handle of a's last anchor and takes the out handle of b's first. A negative merge_within
// rules out merging, since a distance is at least 0.
SubPath meet(std::vector<Anchor> a, std::vector<Anchor> b, float merge_within, bool merged_becomes_corner) {
  if (b.empty()) return SubPath{std::move(a), false};
  if (a.empty()) return SubPath{std::move(b), false};
  Anchor& last = a.back();
  if (joins_dist(last.pos, b.front().pos) <= merge_within) {
    last.out_handle = b.front().out_handle;
    if (merged_becomes_corner) last.kind = AnchorKind::Corner;
    b.erase(b.begin());
  } else {
    // Both facing handles are pulled in so that the new linking segment is straight.
    last.out_handle = last.pos;
    b.front().in_handle = b.front().pos;
  }
  a.insert(a.end(), b.begin(), b.end());
  return SubPath{std::move(a), false};
}

}  // namespace

SubPath join_nearest_ends(std::vector<Anchor> a, std::vector<Anchor> b, const VectorTransform& t) {
  // Brings b into the coordinates of a before any distance is measured.
  for (Anchor& x : b) {
    x.pos = apply_transform(t, x.pos);
    x.in_handle = apply_transform(t, x.in_handle);
    x.out_handle = apply_transform(t, x.out_handle);
  }
  if (b.empty()) return SubPath{std::move(a), false};
  // Too few anchors to choose ends between: b is appended in its given order, with no merging and
  // no handle changes.
  if (a.size() < 2 || b.size() == 1) {
    a.insert(a.end(), b.begin(), b.end());
    return SubPath{std::move(a), false};
  }
  // Measures all four end pairings, then reverses whichever runs are needed to make the nearest
  // pair a's back and b's front. If a runs from x = 0 to 10 and b from 30 to 12, tt = 2 is
  // smallest, so b is reversed and 10 links to 12. On a tie with the existing direction nothing is
  // reversed.
  const float o = joins_dist(a.back().pos, b.front().pos), tt = joins_dist(a.back().pos, b.back().pos);
  const float u = joins_dist(a.front().pos, b.front().pos), v = joins_dist(a.front().pos, b.back().pos);
  const float m = std::min(o, tt);
  if (v < std::min(u, m)) {
    a = reversed_anchors(a);
    b = reversed_anchors(b);
  } else if (u < m) {
    a = reversed_anchors(a);
  } else if (o > tt) {
    b = reversed_anchors(b);
  }
  // Within 1 unit the end anchors merge: a near miss meant to be one point.
  const float within = 1.0f;
  if (joins_dist(a.back().pos, b.front().pos) <= within) return meet(std::move(a), std::move(b), within, true);
  return meet(std::move(a), std::move(b), -1.0f, true);
}

// Does one step per call: three open sub-paths take two calls to become one and a third to close
// it. Open sub-paths with fewer than two anchors are passed over.
void join_step(VectorObject& object) {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < object.subpaths.size(); ++i) {
    if (!object.subpaths[i].closed && object.subpaths[i].anchors.size() >= 2) open.push_back(i);
  }
  if (open.empty()) return;
  if (open.size() == 1) {
    object.subpaths[open[0]].closed = true;
    object.live.reset();
    return;
  }
  float best = std::numeric_limits<float>::infinity();
  std::size_t bi = open[0], bj = open[1];
  for (std::size_t x = 0; x < open.size(); ++x) {
    for (std::size_t y = x + 1; y < open.size(); ++y) {
      const auto& a = object.subpaths[open[x]].anchors;
      const auto& b = object.subpaths[open[y]].anchors;
      const float d = std::min({joins_dist(a.back().pos, b.front().pos), joins_dist(a.back().pos, b.back().pos),
                                joins_dist(a.front().pos, b.front().pos), joins_dist(a.front().pos, b.back().pos)});
      if (d < best) best = d, bi = open[x], bj = open[y];
    }
  }
  object.subpaths[bi] = join_nearest_ends(object.subpaths[bi].anchors, object.subpaths[bj].anchors, kIdentityTransform);
  // bj is greater than bi because open holds ascending indices, so erasing it does not shift the
  // joined sub-path.
  object.subpaths.erase(object.subpaths.begin() + std::ptrdiff_t(bj));
  object.live.reset();
}

SubPath join_chosen_ends(std::vector<Anchor> a, KeepOrder keep_a, std::vector<Anchor> b, Reverse reverse_b) {
  if (keep_a == KeepOrder::No) a = reversed_anchors(a);
  if (reverse_b == Reverse::Yes) b = reversed_anchors(b);
  if (!a.empty() && !b.empty() && joins_dist(a.back().pos, b.front().pos) < 0.0001f) {
    return meet(std::move(a), std::move(b), 0.0001f, false);
  }
  return meet(std::move(a), std::move(b), -1.0f, false);
}

}  // namespace quoril
