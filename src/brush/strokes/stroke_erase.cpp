/*
 * Takes parameter intervals out of a line and returns the surviving stretches as point lists. The
 * requested intervals are sorted and merged, the gaps between them are cut out as runs, and the
 * removed list is then derived from the runs that were kept, not from the request. Separately, an
 * arc table built from the flattened centerline converts between parameters and distances by
 * binary search and linear interpolation, which relies on both of its columns never falling.
 */
#include "brush/strokes/stroke_erase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "brush/strokes/stroke_edits.h"

namespace quoril {

bool total_order_less(float a, float b) {
  const auto key = [](float f) {
    // Flipping all but the sign bit of a negative float reverses the order of its magnitudes, so
    // integer comparison sorts it properly; -0 becomes -1, just below +0. A plain < on floats is
    // no valid sort order once a NaN is present.
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? std::int32_t(bits ^ 0x7fffffff) : bits;
  };
  return key(a) < key(b);
}

StrokeArcTable build_stroke_arc_table(const VectorStroke& stroke) {
  StrokeArcTable table{{0.0f}, {0.0}};
  double length = 0;
  for (const CenterlinePiece& piece : flatten_stroke_centerline(stroke)) {
    // A jump in parameters (a dropped step) adds no length.
    if (piece.t0 > table.params.back()) {
      table.params.push_back(piece.t0);
      table.lengths.push_back(length);
    }
    length += std::hypot(double(piece.to.x) - piece.from.x, double(piece.to.y) - piece.from.y);
    table.params.push_back(piece.t1);
    table.lengths.push_back(length);
  }
  const std::size_t n = stroke.points.size();
  const float end = n == 0 ? 0.0f : float(stroke.closed ? n : n - 1);
  // Steps dropped at the end of the line would leave the table short, so a flat entry carries it
  // on to the last parameter.
  if (end > table.params.back()) {
    table.params.push_back(end);
    table.lengths.push_back(length);
  }
  return table;
}

double arc_length_at_param(const StrokeArcTable& table, float s) {
  const auto& par = table.params;
  const auto& len = table.lengths;
  if (par.size() < 2) return 0;
  if (std::isnan(s)) return len.front();
  s = std::clamp(s, par.front(), par.back());
  // Finds the first entry not below s and interpolates from the one before. With params 0, 1, 3
  // and lengths 0, 10, 20, s = 2 gives d = 2 and 10 + 10 * 1 / 2 = 15.
  const std::size_t d = std::size_t(std::lower_bound(par.begin(), par.end(), s) - par.begin());
  if (d == 0) return len.front();
  if (d >= par.size()) return len.back();
  return len[d - 1] + (len[d] - len[d - 1]) * double(s - par[d - 1]) / std::max(double(par[d] - par[d - 1]), 0.000001);
}

float param_at_arc_length(const StrokeArcTable& table, double length) {
  const auto& par = table.params;
  const auto& len = table.lengths;
  if (par.size() < 2) return 0;
  if (std::isnan(length)) return par.front();
  length = std::clamp(length, 0.0, len.back());
  // Where the length stays flat over several parameters, the lower bound picks the earliest of
  // them.
  const std::size_t d = std::size_t(std::lower_bound(len.begin(), len.end(), length) - len.begin());
  if (d == 0) return par.front();
  if (d >= len.size()) return par.back();
  return float(par[d - 1] + (par[d] - par[d - 1]) * (length - len[d - 1]) / std::max(len[d] - len[d - 1], 1e-12));
}

std::vector<ParamInterval> merge_param_intervals(std::span<const ParamInterval> intervals) {
  std::vector<ParamInterval> kept;
  for (const ParamInterval& i : intervals) {
    // Looks at the last kept interval alone, which is why the input must be sorted by start. {1,
    // 2} and {2.00005, 3} become {1, 3}, while an interval inside the last one changes nothing.
    if (!kept.empty() && i.start <= kept.back().end + kIntervalJoinGap) {
      if (i.end > kept.back().end) kept.back().end = i.end;  // a NaN end leaves it
    } else {
      kept.push_back(i);
    }
  }
  return kept;
}

namespace {
bool start_less(const ParamInterval& a, const ParamInterval& b) { return total_order_less(a.start, b.start); }
}  // namespace

std::vector<ParamInterval> sort_and_merge_intervals(std::span<const ParamInterval> intervals) {
  // Input already in order is merged straight from the span, without the copy that sorting needs.
  if (std::is_sorted(intervals.begin(), intervals.end(), start_less)) return merge_param_intervals(intervals);
  return sort_and_merge_intervals_owned({intervals.begin(), intervals.end()});
}

std::vector<ParamInterval> sort_and_merge_intervals_owned(std::vector<ParamInterval> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(), start_less);
  return merge_param_intervals(intervals);
}

// {1, 2} with end 4 gives {0, 1} and {2, 4}. An empty list gives the whole range, even when end is
// 0.
std::vector<ParamInterval> complement_param_intervals(std::span<const ParamInterval> intervals, float end) {
  if (intervals.empty()) return {{0, end}};
  std::vector<ParamInterval> out;
  float b = 0;
  for (const ParamInterval& i : intervals) {
    if (i.start > b + kIntervalJoinGap) out.push_back({b, i.start});
    b = std::max(b, i.end);
  }
  if (end > b + kIntervalJoinGap) out.push_back({b, end});
  return out;
}

float stroke_erase_end(const VectorStroke& stroke) {
  const std::size_t n = stroke.points.size();
  if (n == 0) return 0;
  return float(stroke.closed && n > 2 ? n : n - 1);
}

StrokeEraseResult erase_stroke_intervals(const VectorStroke& stroke, std::span<const ParamInterval> intervals) {
  const std::vector<ParamInterval> merged = sort_and_merge_intervals(intervals);
  const float m = stroke_erase_end(stroke);
  // The stretches between erased intervals, within 0..m.
  std::vector<ParamInterval> candidates;
  float l = 0;
  for (const ParamInterval& i : merged) {
    const float a = std::min(i.start, m);
    if (l < a) candidates.push_back({l, a});
    // Taking the maximum from a start of 0 keeps stretches from beginning below 0, and an end
    // beyond m leaves no stretch after it.
    l = std::max(l, i.end);
  }
  if (l < m) candidates.push_back({l, m});

  StrokeEraseResult result;
  std::vector<ParamInterval> kept;
  for (const ParamInterval& c : candidates) {
    auto pts = stroke_points_between(stroke, c.start, c.end);
    if (!pts || !stroke_piece_long_enough(*pts)) continue;  // too short to be a line: erased too
    result.runs.push_back(std::move(*pts));
    kept.push_back(c);
  }
  // On a closed line the last and first runs are one stretch across the closing point.
  if (stroke.closed && stroke.points.size() > 2 && result.runs.size() >= 2 && kept.front().start <= kIntervalJoinGap &&
      kept.back().end >= m - kIntervalJoinGap) {
    std::vector<StrokePoint> joined = std::move(result.runs.back());
    result.runs.pop_back();
    const std::vector<StrokePoint>& first = result.runs.front();
    if (std::hypot(joined.back().x - first.front().x, joined.back().y - first.front().y) <= 0.001f) joined.pop_back();
    joined.insert(joined.end(), first.begin(), first.end());
    result.runs.front() = std::move(joined);
  }
  // If 2..3 and 3.1..5 were requested and the stretch between was too short to keep, this reports
  // 2..5 as one interval.
  result.removed = complement_param_intervals(kept, m);
  return result;
}

}  // namespace quoril
