/*
 * Works out which stretches of each vector line a swept disc removes, and rebuilds what is left as
 * lines. erase_lines_along rejects far lines by box, asks touched_line_intervals for the reached
 * parameter intervals, may widen them through intervals_up_to_crossings, and then cuts the
 * geometry. Intervals are in stroke parameters, while margins and gaps are lengths, so the
 * crossing code converts back and forth through an arc table. All lines of one call draw on the
 * same crossing budget, so the order of the lines decides which of them still get a crossing
 * search.
 */
#include "tools/strokes/line_eraser.h"

#include <algorithm>
#include <cmath>

#include "tools/strokes/line_edit.h"

namespace quoril {

namespace {

// Distance from p to the segment a-b: p is projected on it and the position clamped to the ends. A
// pointer that did not move gives a zero-length segment; t then stays 0 and the result is the
// distance to a.
float distance_to_eraser(Vec2 p, Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  float t = 0;
  if (len2 > 1e-12f) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool finite_vec(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Farthest a scattered stamp is taken to sit from the centre line, the diagonal of an offset on
// both axes: scatter 0.5 at size 20 gives about 14.14.
float scatter_reach(const VectorStroke& line) {
  const BrushPreset& brush = stroke_brush(line);
  return brush.scatter > 0.0f ? brush.scatter * brush.size * 1.4142135f : 0.0f;
}

bool boxes_meet(const StrokeBounds& a, const StrokeBounds& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// A piece of a cut line as a stored line: the cut line's brush, colour and size, never closed;
// an end stays the line's own end only while the piece still reaches it.
VStrokeData piece_line(const VStrokeData& cut, std::span<const StrokePoint> points) {
  return line_from_piece(cut, line_run_samples(cut, points));
}

StrokeBox unite_dirty(std::optional<StrokeBox> a, const StrokeBox& b) {
  if (!a) return b;
  return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

// How far an end moves past its crossing: its margin, never into more than 45 % of the
// erased gap beside it, and a shortening takes at most 45 % of the piece.
double limited_margin(float margin, double gap, double len) {
  // With a gap of 8, a margin of 10 becomes 3.6. The ends on both sides of a gap can then take 90
  // % of it at most, so neighbouring pieces never meet; two shortened ends likewise leave 10 % of
  // the piece.
  return margin >= 0 ? std::min<double>(margin, 0.45 * gap) : std::max<double>(margin, -0.45 * len);
}

// A loop cut back to its crossings: the arcs between crossings that a touched stretch reaches
// go, the runs of untouched arcs stay (one run may pass the seam), each end reaching its
// crossing's margin. Positions past the seam count on from the line's length.
std::vector<ParamInterval> loop_intervals_up_to_crossings(const VectorStroke& line, std::vector<StrokeCrossing> found,
                                                          std::span<const ParamInterval> touched) {
  const float n = stroke_end_param(line);
  // The result for "erase everything", used when the crossings leave no arc that could survive.
  const std::vector<ParamInterval> whole{{0, n}};
  const StrokeArcTable table = build_stroke_arc_table(line);
  const double total = arc_length_at_param(table, n);
  // Both conversions accept positions outside one turn, negative ones too: with n = 4, t = 5 is
  // one pass plus parameter 1, so its length is the total plus the length at 1.
  const auto arc_at = [&](double t) {
    const double passes = std::floor(t / n);
    return arc_length_at_param(table, float(t - passes * n)) + passes * total;
  };
  const auto param_at = [&](double length) {
    const double passes = total > 0 ? std::floor(length / total) : 0.0;
    return double(param_at_arc_length(table, length - passes * total)) + passes * n;
  };
  std::vector<StrokeCrossing> crossings;
  for (StrokeCrossing c : found) {
    // A value that is not a number would break the ordering std::sort relies on.
    if (!std::isfinite(c.param) || !std::isfinite(c.cover)) continue;
    // Brings each parameter into one turn: -0.5 on a loop of n = 4 becomes 3.5.
    c.param = std::fmod(c.param, n);
    if (c.param < 0) c.param += n;
    crossings.push_back(c);
  }
  std::sort(crossings.begin(), crossings.end(), [](const StrokeCrossing& a, const StrokeCrossing& b) { return a.param < b.param; });
  std::vector<StrokeCrossing> merged;
  for (const StrokeCrossing& c : crossings) {
    // Nearness is measured in length from the crossing that was kept, not from the last one folded
    // in: lengths 0, 0.006 and 0.012 leave two crossings, 0 and 0.012. The larger cover wins.
    if (!merged.empty() && arc_at(c.param) - arc_at(merged.back().param) < 0.01) {
      merged.back().cover = std::max(merged.back().cover, c.cover);
      continue;
    }
    merged.push_back(c);
  }
  if (merged.size() < 2) return whole;
  // The same merge across the seam, which the sorted walk can't see: with a total of 100,
  // crossings at 99.995 and 0.003 are 0.008 apart and become one at parameter 0.
  if (std::abs(total + arc_at(merged.front().param) - arc_at(merged.back().param)) < 0.01) {
    merged.front() = StrokeCrossing{0, std::max(merged.front().cover, merged.back().cover)};
    merged.pop_back();
    if (merged.size() < 2) return whole;
  }
  // Arc k runs from crossing k to crossing k + 1, the last one round to the first + n.
  const std::size_t count = merged.size();
  const auto arc_from = [&](std::size_t k) { return double(merged[k % count].param) + (k >= count ? n : 0.0); };
  const auto arc_to = [&](std::size_t k) { return k + 1 < count ? double(merged[k + 1].param) : double(merged[0].param) + n; };
  std::vector<bool> hit(count);
  for (std::size_t k = 0; k < count; ++k)
    hit[k] = std::any_of(touched.begin(), touched.end(), [&](const ParamInterval& i) {
      // The last arc runs past n, so each touch is also tried one turn later: with n = 10 and
      // crossings at 2 and 8, the last arc is 8 to 12 and a touch at 0.5 to 1 hits it as 10.5 to
      // 11.
      return (i.start < arc_to(k) && i.end > arc_from(k)) || (i.start + n < arc_to(k) && i.end + n > arc_from(k));
    });
  const auto first_hit = std::find(hit.begin(), hit.end(), true);
  if (first_hit == hit.end()) return {};
  if (std::all_of(hit.begin(), hit.end(), [](bool b) { return b; })) return whole;
  // Going round once from the arc after the first touched one.
  struct Run {
    double s, e;
    float ms, me;
  };
  std::vector<Run> runs;
  // Starting behind a touched arc means no untouched run is split by the place where the walk
  // begins.
  const std::size_t start = std::size_t(first_hit - hit.begin()) + 1;
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t k = (start + step) % count;
    if (hit[k]) continue;
    // Parameters past the seam carry + n, so a run stays rising.
    const double lift = (start + step) >= count ? n : 0.0;
    const double s = double(merged[k].param) + lift, e = arc_to(k) + lift;
    const float me = merged[(k + 1) % count].cover;
    // An arc that starts where the last run ended extends it, and the end margin moves on to the
    // new far crossing.
    if (!runs.empty() && std::abs(s - runs.back().e) <= 0.001) {
      runs.back().e = e;
      runs.back().me = me;
    } else {
      runs.push_back({s, e, merged[k].cover, me});
    }
  }
  std::vector<ParamInterval> kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    const double a = arc_at(r.s), b = arc_at(r.e), len = std::max(b - a, 0.0);
    // The erased gap reaches back to the previous run; the first run looks at the last one a turn
    // earlier. A single run from 60 to 130 on a loop of 100 sees 30 before it, and so a gap of 30.
    const double before = i > 0 ? arc_at(runs[i - 1].e) : arc_at(runs.back().e) - total;
    const double after = i + 1 < runs.size() ? arc_at(runs[i + 1].s) : arc_at(runs.front().s) + total;
    double s = param_at(a - limited_margin(r.ms, a - before, len));
    double e = param_at(b + limited_margin(r.me, after - b, len));
    if (e - s <= 1e-4) continue;
    // Moves the run so that it starts within the first turn; if it then still passes n, it is
    // stored as two intervals, one on each side of the seam.
    const double shift = std::floor(s / n) * n;
    s -= shift, e -= shift;
    if (e <= n + 1e-4) {
      kept.push_back({float(s), float(std::min<double>(e, n))});
    } else {
      kept.push_back({float(s), n});
      kept.push_back({0, float(e - n)});
    }
  }
  // The runs so far are what stays, while callers expect what goes. A run split at the seam can
  // leave the list out of order, hence the sort before the complement.
  return complement_param_intervals(sort_and_merge_intervals_owned(std::move(kept)), n);
}

}  // namespace

// Walks the flattened centre line and opens an interval at the first reached sample, closing it at
// the first miss. Its ends are reached samples, so a single hit gives an interval of zero length,
// which still counts as a touch.
std::vector<ParamInterval> touched_line_intervals(const VectorStroke& line, Vec2 from, Vec2 to, float r) {
  std::vector<ParamInterval> out;
  if (line.points.empty()) return out;
  const float scatter = scatter_reach(line);
  if (line.points.size() == 1) {
    const Vec2 p{line.points[0].x, line.points[0].y};
    if (distance_to_eraser(p, from, to) <= stroke_width_at(line, 0) + scatter + r) out.push_back({0, 0});
    return out;
  }
  const float seg_x0 = std::min(from.x, to.x), seg_x1 = std::max(from.x, to.x);
  const float seg_y0 = std::min(from.y, to.y), seg_y1 = std::max(from.y, to.y);
  const float widest = 0.5f * stroke_brush(line).size * 2.0f;  // a bound for the coarse test
  std::optional<float> run_start;
  float run_end = 0;
  const auto close_run = [&] {
    if (run_start) out.push_back({*run_start, run_end});
    run_start.reset();
  };
  for (const CenterlinePiece& piece : flatten_stroke_centerline(line)) {
    const float len = std::hypot(piece.to.x - piece.from.x, piece.to.y - piece.from.y);
    // The run must end here, or it would bridge a piece that was never tested; an infinite length
    // must not reach the integer cast below either.
    if (!finite_vec(piece.from) || !finite_vec(piece.to) || !std::isfinite(len)) {
      close_run();
      continue;
    }
    const float bound = scatter + std::max(widest, 0.5f) + r + 0.25f;
    // Coarse test of the piece's box, grown by the reach, against the box of the eraser segment. A
    // skipped piece counts as a miss and closes the run.
    if (std::min(piece.from.x, piece.to.x) - bound > seg_x1 || std::max(piece.from.x, piece.to.x) + bound < seg_x0 ||
        std::min(piece.from.y, piece.to.y) - bound > seg_y1 || std::max(piece.from.y, piece.to.y) + bound < seg_y0) {
      close_run();
      continue;
    }
    // A piece of 10 px gets 7 steps of about 1.43 px. At least one step keeps the division below
    // valid for a piece of no length.
    const int k = std::clamp(static_cast<int>(std::ceil(len / 1.5f)), 1, 65536);
    for (int j = 0; j <= k; ++j) {
      const float f = static_cast<float>(j) / static_cast<float>(k);
      const float t = piece.t0 + f * (piece.t1 - piece.t0);
      const Vec2 p{piece.from.x + f * (piece.to.x - piece.from.x), piece.from.y + f * (piece.to.y - piece.from.y)};
      if (distance_to_eraser(p, from, to) <= scatter + stroke_width_at(line, t) + r) {
        if (!run_start) run_start = t;
        run_end = t;
      } else {
        close_run();
      }
    }
  }
  close_run();
  return sort_and_merge_intervals_owned(std::move(out));
}

// Collects the crossings of line `self` with itself and with each line whose bounds meet its own.
// If a search gives up, the partial list is dropped, since a missing crossing would make the
// erased stretch too long. An open line is then split into sections at the crossings, and touched
// sections go.
std::optional<std::vector<ParamInterval>> intervals_up_to_crossings(std::span<const VectorStroke> layer,
                                                                    std::size_t self,
                                                                    std::span<const ParamInterval> touched,
                                                                    CrossingBudget& budget) {
  const VectorStroke& line = layer[self];
  std::vector<StrokeCrossing> found;
  auto own = find_stroke_crossings(line, line, CrossingMode::Self, budget);
  if (!own) return std::nullopt;
  found = std::move(*own);
  for (std::size_t i = 0; i < layer.size(); ++i) {
    if (i == self || !boxes_meet(layer[i].bounds, line.bounds)) continue;
    auto more = find_stroke_crossings(line, layer[i], CrossingMode::Other, budget);
    if (!more) return std::nullopt;
    found.insert(found.end(), more->begin(), more->end());
  }
  if (stroke_wraps(line)) return loop_intervals_up_to_crossings(line, std::move(found), touched);
  const float end = stroke_end_param(line);
  // Crossings at the line's own ends go, as the ends are added as breaks below. The negated test
  // also removes a parameter that is not a number.
  std::erase_if(found, [&](const StrokeCrossing& c) { return !(c.param > 1e-4f && c.param < end - 1e-4f); });
  std::sort(found.begin(), found.end(), [](const StrokeCrossing& a, const StrokeCrossing& b) { return a.param < b.param; });
  std::vector<StrokeCrossing> breaks{{0, 0}};
  for (const StrokeCrossing& c : found) {
    // The size check keeps a crossing close to the start from being folded into the start itself,
    // which has no margin.
    if (breaks.size() > 1 && c.param - breaks.back().param < 0.001f) {
      breaks.back().cover = std::max(breaks.back().cover, c.cover);
      continue;
    }
    breaks.push_back(c);
  }
  if (breaks.size() == 1) return std::vector<ParamInterval>{{0, end}};
  breaks.push_back({end, 0});
  // Sections between breakpoints; the untouched ones in a row make the runs that are kept.
  const auto section_touched = [&](std::size_t k) {
    return std::any_of(touched.begin(), touched.end(), [&](const ParamInterval& i) {
      return i.start < breaks[k + 1].param && i.end > breaks[k].param;
    });
  };
  struct Run {
    StrokeCrossing from, to;
  };
  std::vector<Run> runs;
  for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
    if (section_touched(k)) continue;
    // With breaks at 0, 2, 5 and 9 and a touch from 3 to 4, only the middle section goes and the
    // runs 0 to 2 and 5 to 9 stay.
    if (!runs.empty() && std::abs(breaks[k].param - runs.back().to.param) <= 0.001f) runs.back().to = breaks[k + 1];
    else runs.push_back({breaks[k], breaks[k + 1]});
  }
  const StrokeArcTable table = build_stroke_arc_table(line);
  const double total = arc_length_at_param(table, end);
  std::vector<ParamInterval> kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const double a = arc_length_at_param(table, runs[i].from.param), b = arc_length_at_param(table, runs[i].to.param);
    const double len = std::max(b - a, 0.0);
    float s = runs[i].from.param, e = runs[i].to.param;
    const auto limited = [&](float margin, double gap) { return limited_margin(margin, gap, len); };
    // The line's own ends stay put; only an end made by a cut moves. A run starting at length 50
    // after one ending at 20 has a gap of 30, so a cover of 20 is limited to 13.5 and the run
    // starts at 36.5.
    if (s > 1e-4f) {
      const double gap = a - (i == 0 ? 0.0 : arc_length_at_param(table, runs[i - 1].to.param));
      s = param_at_arc_length(table, a - limited(runs[i].from.cover, gap));
    }
    if (e < end - 1e-4f) {
      const double gap = (i + 1 < runs.size() ? arc_length_at_param(table, runs[i + 1].from.param) : total) - b;
      e = param_at_arc_length(table, b + limited(runs[i].to.cover, gap));
    }
    if (e - s > 1e-4f) kept.push_back({s, e});
  }
  return complement_param_intervals(kept, end);
}

// Goes through the lines in order and copies untouched ones unchanged, so the pieces of a cut line
// take its place in the list. A line whose erased intervals leave no run simply disappears.
LineEraseOutcome erase_lines_along(std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes, Vec2 from,
                                   Vec2 to, float r, LineEraseMode mode) {
  r = std::max(r, 0.5f);
  LineEraseOutcome out;
  const StrokeBox eraser{std::min(from.x, to.x) - r, std::min(from.y, to.y) - r, std::max(from.x, to.x) + r,
                         std::max(from.y, to.y) + r};
  CrossingBudget budget = kEraserCrossingBudget;
  std::vector<VectorStroke> layer;  // every line's geometry, once a crossing search needs it
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const VStrokeData& line = lines[i];
    const StrokeBox bounds = recorded_line_bounds(line, brushes);
    if (line.points.empty() || bounds.x0 > eraser.x1 || bounds.x1 < eraser.x0 || bounds.y0 > eraser.y1 ||
        bounds.y1 < eraser.y0) {
      out.lines.push_back(line);
      continue;
    }
    const VectorStroke geometry = line_geometry(line, brushes, i);
    const std::vector<ParamInterval> touched = touched_line_intervals(geometry, from, to, r);
    if (touched.empty()) {
      out.lines.push_back(line);
      continue;
    }
    // The bounds from before the cut are added whole, even when only a short stretch goes.
    out.dirty = unite_dirty(out.dirty, bounds);
    // A dot the eraser reaches goes whole, as does every line under "Erase whole line".
    if (mode == LineEraseMode::WholeLine || line.points.size() == 1) continue;
    std::vector<ParamInterval> erased = touched;
    // Once the budget has run out, later lines skip the search and keep their touched intervals.
    if (mode == LineEraseMode::UpToIntersection && !out.fell_back) {
      // Built on first need from the input lines, so crossings are also found with lines that were
      // already cut in this call. Its indexes match `lines`, which lets i name the line itself.
      if (layer.empty())
        for (std::size_t j = 0; j < lines.size(); ++j) layer.push_back(line_geometry(lines[j], brushes, j));
      if (auto up_to = intervals_up_to_crossings(layer, i, touched, budget)) erased = std::move(*up_to);
      else out.fell_back = true;
    }
    for (const std::vector<StrokePoint>& run : erase_stroke_intervals(geometry, erased).runs)
      out.lines.push_back(piece_line(line, run));
  }
  return out;
}

}  // namespace quoril
