/*
 * Cuts cubic sub-paths and joins a drawn run into them. Cutting inside a segment subdivides the
 * curve, so the pieces keep the original shape; cutting at an anchor duplicates it. Splicing is
 * built on the segment cut: two cuts isolate the stretch to discard, and the run's interior
 * anchors take its place. Its indices rely on the anchor order the cut returns, so the two must
 * change together.
 */
#include "vector/geometry/subpath_split.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

VectorPoint plerp(VectorPoint a, VectorPoint b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

Anchor cut_anchor(VectorPoint pos, VectorPoint in, VectorPoint out) {
  return Anchor{pos, in, out, AnchorKind::Corner, 0.0f, CornerStyle::Round};
}

// NaN is the one value that differs from itself; it becomes 0 here because clamp would pass it
// through.
float clamp01(float t) { return t != t ? 0.0f : std::clamp(t, 0.0f, 1.0f); }

}  // namespace

std::vector<SubPath> split_subpath_at(const SubPath& subpath, std::size_t i, float t) {
  const std::size_t n = subpath.anchors.size();
  const std::size_t segments = subpath.closed ? n : (n == 0 ? 0 : n - 1);
  if (n < 2 || i >= segments) return {subpath};
  t = clamp01(t);
  const std::size_t next = (i + 1) % n;
  const auto& src = subpath.anchors;
  const VectorPoint p0 = src[i].pos, p1 = src[i].out_handle, p2 = src[next].in_handle, p3 = src[next].pos;
  // Repeated interpolation between the control points gives both halves. For controls 0, 3, 6, 9
  // on a line and t = 0.5, a1 = 1.5, b = 4.5 and c1 = 7.5, then a2 = 3 and b2 = 6, and the cut m =
  // 4.5.
  const VectorPoint a1 = plerp(p0, p1, t), b = plerp(p1, p2, t), c1 = plerp(p2, p3, t);
  const VectorPoint a2 = plerp(a1, b, t), b2 = plerp(b, c1, t), m = plerp(a2, b2, t);

  if (subpath.closed) {
    SubPath piece;
    piece.anchors.reserve(n + 2);
    // The opened piece runs cut, next, and so on round to anchor i, then the cut again: n + 2
    // anchors and n + 1 segments. Segment 0 is the part after the cut and segment n the part
    // before it.
    piece.anchors.push_back(cut_anchor(m, m, b2));
    for (std::size_t k = 0; k < n; ++k) {
      Anchor a = src[(next + k) % n];
      if (k == 0) a.in_handle = c1;
      if (k == n - 1) a.out_handle = a1;
      piece.anchors.push_back(a);
    }
    piece.anchors.push_back(cut_anchor(m, a2, m));
    return {std::move(piece)};
  }
  SubPath head, tail;
  head.anchors.assign(src.begin(), src.begin() + std::ptrdiff_t(i) + 1);
  head.anchors.back().out_handle = a1;
  head.anchors.push_back(cut_anchor(m, a2, m));
  tail.anchors.push_back(cut_anchor(m, m, b2));
  tail.anchors.insert(tail.anchors.end(), src.begin() + std::ptrdiff_t(next), src.end());
  // Index 0 is the cut itself, so index 1 is the old segment's end anchor, whose incoming handle
  // must shrink to the shortened curve.
  tail.anchors[1].in_handle = c1;
  return {std::move(head), std::move(tail)};
}

std::vector<SubPath> split_subpath_at_anchor(const SubPath& subpath, std::size_t a) {
  const std::size_t n = subpath.anchors.size();
  if (a >= n || n < 2) return {subpath};
  const auto& src = subpath.anchors;
  if (subpath.closed) {
    SubPath piece;
    Anchor first = src[a];
    // Only the handle facing the gap is retracted; the other still shapes the adjoining segment.
    first.in_handle = first.pos, first.kind = AnchorKind::Corner;
    piece.anchors.push_back(first);
    for (std::size_t k = 1; k < n; ++k) piece.anchors.push_back(src[(a + k) % n]);
    Anchor last = src[a];
    last.out_handle = last.pos, last.kind = AnchorKind::Corner;
    piece.anchors.push_back(last);
    return {std::move(piece)};
  }
  // An open path's end anchors have nothing on one side to split off.
  if (a == 0 || a == n - 1) return {subpath};
  SubPath head, tail;
  head.anchors.assign(src.begin(), src.begin() + std::ptrdiff_t(a) + 1);
  head.anchors.back().out_handle = head.anchors.back().pos;
  head.anchors.back().kind = AnchorKind::Corner;
  tail.anchors.assign(src.begin() + std::ptrdiff_t(a), src.end());
  tail.anchors.front().in_handle = tail.anchors.front().pos;
  tail.anchors.front().kind = AnchorKind::Corner;
  return {std::move(head), std::move(tail)};
}

namespace {

std::vector<Anchor> reversed_run(std::span<const Anchor> run) {
  std::vector<Anchor> out(run.rbegin(), run.rend());
  // Travelling the other way turns each incoming handle into an outgoing one.
  for (Anchor& a : out) std::swap(a.in_handle, a.out_handle);
  return out;
}

// Carries over the handle's offset, not its position, because a run's end need not lie exactly on
// the cut. An offset of (2, 1) applied at (10, 0) gives (12, 1).
VectorPoint offset_from(VectorPoint pos, VectorPoint handle, VectorPoint handle_pos) {
  return {pos[0] + (handle[0] - handle_pos[0]), pos[1] + (handle[1] - handle_pos[1])};
}

VectorPoint centroid(std::span<const Anchor> anchors) {
  double x = 0, y = 0;
  for (const Anchor& a : anchors) x += a.pos[0], y += a.pos[1];
  const double n = anchors.empty() ? 1.0 : double(anchors.size());
  return {float(x / n), float(y / n)};
}

float split_dist(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// `body`'s last anchor takes run[0]'s outgoing direction, its first anchor the run's last
// incoming one, and the run's interior follows.
SubPath close_with_run(SubPath body, std::span<const Anchor> run) {
  Anchor& last = body.anchors.back();
  last.out_handle = offset_from(last.pos, run.front().out_handle, run.front().pos);
  Anchor& first = body.anchors.front();
  first.in_handle = offset_from(first.pos, run.back().in_handle, run.back().pos);
  // The run's two end anchors are left out since the body's ends stand for them; a run of two
  // anchors adds none. The run needs at least two for this range to be valid.
  body.anchors.insert(body.anchors.end(), run.begin() + 1, run.end() - 1);
  body.closed = true;
  return body;
}

}  // namespace

std::optional<SubPath> splice_run_into_subpath(const SubPath& subpath, std::size_t a, std::size_t b,
                                               std::span<const Anchor> run, float ta, float tb) {
  if (subpath.anchors.size() < 2 || run.size() < 2) return std::nullopt;
  ta = clamp01(ta), tb = clamp01(tb);
  const std::size_t n = subpath.anchors.size();
  if (!subpath.closed) {
    std::vector<Anchor> drawn(run.begin(), run.end());
    std::size_t s1 = a, s2 = b;
    float u1 = ta, u2 = tb;
    // B lies before A along the path, so the run is reversed and the cuts swapped to make the
    // splice go forwards.
    if (b < a || (a == b && ta > tb)) {
      drawn = reversed_run(run);
      s1 = b, s2 = a, u1 = tb, u2 = ta;
    }
    std::vector<SubPath> first = split_subpath_at(subpath, s1, u1);
    if (first.size() < 2) return std::nullopt;
    // When both cuts share a segment, the second parameter is rescaled to what the first cut left:
    // 0.25 and 0.75 give 0.5 / 0.75, about 0.667.
    const float u = s1 == s2 ? clamp01((u2 - u1) / std::max(1.0f - u1, 1e-6f)) : u2;
    std::vector<SubPath> second = split_subpath_at(first[1], s1 == s2 ? 0 : s2 - s1, u);
    if (second.size() < 2) return std::nullopt;
    SubPath result = std::move(first[0]);
    Anchor& cut1 = result.anchors.back();
    cut1.out_handle = offset_from(cut1.pos, drawn.front().out_handle, drawn.front().pos);
    result.anchors.insert(result.anchors.end(), drawn.begin() + 1, drawn.end() - 1);
    SubPath& end = second[1];
    Anchor& cut2 = end.anchors.front();
    cut2.in_handle = offset_from(cut2.pos, drawn.back().in_handle, drawn.back().pos);
    result.anchors.insert(result.anchors.end(), end.anchors.begin(), end.anchors.end());
    result.closed = false;
    return result;
  }
  std::vector<SubPath> opened = split_subpath_at(subpath, a, ta);
  // An out-of-range segment comes back as a copy that is still closed.
  if (opened.size() != 1 || opened[0].closed) return std::nullopt;
  std::size_t seg = 0;
  float u = tb;
  if (a != b) {
    // Segments are renumbered from the first cut: with n = 4, a = 3 and b = 1, the second cut
    // falls in segment 2 of the opened piece.
    seg = ((b + n - a - 1) % n) + 1;
  } else if (ta <= tb) {
    u = (tb - ta) / std::max(1.0f - ta, 1e-6f);
  } else {
    // B comes before A on the same segment, so it lies in the last segment, which covers 0 to ta:
    // ta = 0.8 and tb = 0.2 give u = 0.25.
    seg = n, u = tb / std::max(ta, 1e-6f);
  }
  std::vector<SubPath> halves = split_subpath_at(opened[0], seg, clamp01(u));
  if (halves.size() < 2) return std::nullopt;
  const VectorPoint run_c = centroid(run);
  const float v = split_dist(centroid(halves[0].anchors), run_c);
  const float w = split_dist(centroid(halves[1].anchors), run_c);
  // halves[0] runs from A to B and halves[1] from B back to A. The second ends at A, where the run
  // starts, so it takes the run as drawn; the first ends at B and needs it reversed. On a tie
  // halves[0] is dropped.
  if (v <= w) return close_with_run(std::move(halves[1]), run);
  const std::vector<Anchor> back = reversed_run(run);
  return close_with_run(std::move(halves[0]), back);
}

}  // namespace quoril
