// Gap closing for the contiguous fill: a morphological opening restricted to the click's side
// of the line art. The plain region is shrunk to the pixels farther than half the gap from any
// line, the part connected to the click is kept and grown back, and pixels near lines come back
// where no gap lies across them. A click inside a channel too narrow for that bridges line tips
// directly. All working buffers cover only the plain region's box plus a margin.
#include "tools/fill/fill_region.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace quoril {

namespace {

constexpr double kEps = 0.000001;

struct Pt {
  std::int64_t x, y;
};

// The work box and its per-pixel flags, with local indices (x - x0) + (y - y0) * w.
// Sixteen bytes processed as one: the row loops below work in these, since the compiler keeps
// loops of bytes whose trip count it cannot know scalar.
typedef std::uint8_t GapLanes __attribute__((vector_size(16)));
constexpr std::int64_t kGapLaneCount = 16;

GapLanes load_gap_lanes(const std::uint8_t* p) {
  GapLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store_gap_lanes(std::uint8_t* p, GapLanes v) { std::memcpy(p, &v, sizeof v); }

// 0xff where the lane is nonzero, 0 elsewhere.
GapLanes gap_lanes_set(GapLanes v) { return reinterpret_cast<GapLanes>(v != 0); }

constexpr Pt kDirs[8] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

class GapBox {
 public:
  GapBox(FillMatchCache& cache, std::span<std::uint8_t> region, std::uint32_t cw, std::uint32_t ch,
         const RegionBounds& box, const FillRegionOptions& o)
      : cw_(cw), ch_(ch), x0_(box.x0), y0_(box.y0), w_(box.x1 - box.x0 + 1), h_(box.y1 - box.y0 + 1),
        g_(o.close_gap), r_(g_ - g_ / 2), t_(std::min<std::uint32_t>(3 * r_, 65534)), edge_(o.wall_canvas_edge),
        straight_steps_(steps_within(g_, 1.0)), diagonal_steps_(steps_within(g_, std::sqrt(2.0))) {
    const std::size_t n = static_cast<std::size_t>(w_ * h_);
    const std::span<const std::uint8_t> answers = cache.cache;
    // A box over the whole canvas has the canvas's indices: the line-art flags take over the
    // match cache's pages (each answer replaced by its flag in place) and the plain region is
    // read where the plain fill wrote it, sparing two fresh canvas-sized planes.
    const bool whole = x0_ == 0 && y0_ == 0 && w_ == cw_ && h_ == ch_ && cache.complete &&
                       !cache.owned.empty() && answers.data() == cache.owned.data();
    if (whole) {
      open_ = std::move(cache.owned);
      cache.cache = {};
      plain_ = region;
    } else {
      open_.resize(n);
      plain_store_.resize(n);
      plain_ = plain_store_;
    }
    wall_.resize(n);
    const auto fill_rows = [&](std::uint32_t from, std::uint32_t to, auto&& matches) {
      for (std::uint32_t y = from; y < to; ++y) {
        for (std::uint32_t x = 0; x < w_; ++x) {
          const std::uint64_t gi = std::uint64_t{y0_ + y} * cw_ + x0_ + x;
          const std::size_t li = std::size_t{y} * w_ + x;
          open_[li] = matches(gi) ? 1 : 0;
          if (!whole) plain_store_[li] = region[gi];
          const bool on_edge = x0_ + x == 0 || y0_ + y == 0 || x0_ + x + 1 == cw_ || y0_ + y + 1 == ch_;
          wall_[li] = (!open_[li] || (edge_ && on_edge)) ? 1 : 0;
        }
      }
    };
    if (cache.complete) {
      // Every answer is in the cache already: a plain read, so rows can run on the pool, each
      // sixteen pixels at a time with the canvas's border pixels set after.
      tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, static_cast<std::uint32_t>(h_), 64),
                        [&](const tbb::blocked_range<std::uint32_t>& rows) {
                          for (std::uint32_t y = rows.begin(); y < rows.end(); ++y) {
                            const std::uint64_t gi = std::uint64_t{y0_ + y} * cw_ + x0_;
                            const std::size_t li = std::size_t{y} * static_cast<std::size_t>(w_);
                            const std::uint8_t* in = answers.data() + gi;
                            std::uint8_t* open = open_.data() + li;
                            std::uint8_t* wall = wall_.data() + li;
                            const auto w = static_cast<std::size_t>(w_);
                            const GapLanes match = GapLanes{} + 2, one = GapLanes{} + 1;
                            std::size_t x = 0;
                            for (; x + kGapLaneCount <= w; x += kGapLaneCount) {
                              const GapLanes o = reinterpret_cast<GapLanes>(load_gap_lanes(in + x) == match) & one;
                              store_gap_lanes(open + x, o);
                              store_gap_lanes(wall + x, o ^ one);
                            }
                            for (; x < w; ++x) {
                              open[x] = in[x] == 2 ? 1 : 0;
                              wall[x] = open[x] ^ 1;
                            }
                            if (!whole) std::memcpy(plain_store_.data() + li, region.data() + gi, w);
                            if (!edge_) continue;
                            if (y0_ + y == 0 || y0_ + y + 1 == ch_) std::fill_n(wall, w, std::uint8_t{1});
                            if (x0_ == 0) wall[0] = 1;
                            if (x0_ + w_ == cw_) wall[w - 1] = 1;
                          }
                        });
    } else {
      fill_rows(0, static_cast<std::uint32_t>(h_), [&](std::uint64_t gi) { return cached_fill_match(cache, gi); });
    }
  }

  bool all_open() const { return std::all_of(open_.begin(), open_.end(), [](std::uint8_t v) { return v != 0; }); }

  bool inside(Pt p) const { return p.x >= 0 && p.y >= 0 && p.x < w_ && p.y < h_; }
  std::size_t at(Pt p) const { return static_cast<std::size_t>(p.y) * w_ + static_cast<std::size_t>(p.x); }
  Pt pt(std::size_t li) const { return {static_cast<std::int64_t>(li % w_), static_cast<std::int64_t>(li / w_)}; }
  bool open(Pt p) const { return inside(p) && open_[at(p)] != 0; }
  bool line(Pt p) const { return inside(p) && open_[at(p)] == 0; }
  bool wall(Pt p) const { return inside(p) && wall_[at(p)] != 0; }
  bool open_border(Pt p) const { return inside(p) && wall_[at(p)] != 0 && open_[at(p)] != 0; }
  bool plain(Pt p) const { return inside(p) && plain_[at(p)] != 0; }

  // Line pixels from p + dir onward, at most `limit`, plus one when the run goes on.
  int line_run(Pt p, Pt dir, int limit) const {
    int n = 0;
    while (n < limit && line({p.x + dir.x * (n + 1), p.y + dir.y * (n + 1)})) ++n;
    if (n == limit && line({p.x + dir.x * (n + 1), p.y + dir.y * (n + 1)})) ++n;
    return n;
  }

  // The 3-4 chamfer distance to the nearest wall pixel, capped at t + 1: nothing compares it
  // with more. A distance up to t runs through pixels at most t / 3 rows away, so bands of
  // rows, each measured with that margin, run on the pool.
  void build_wall_distance() {
    const std::size_t w = static_cast<std::size_t>(w_);
    dist_.resize(w * static_cast<std::size_t>(h_));
    const std::int64_t margin = t_ / 3 + 2;
    const auto cap = static_cast<std::uint16_t>(t_ + 1);
    // Each thread measures its bands in one window plane, kept from band to band.
    tbb::enumerable_thread_specific<std::vector<std::uint16_t>> windows;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, h_, 64), [&](const tbb::blocked_range<std::int64_t>& rows) {
      const std::int64_t from = std::max<std::int64_t>(0, rows.begin() - margin);
      const std::int64_t to = std::min<std::int64_t>(h_, rows.end() + margin);
      std::vector<std::uint16_t>& window = windows.local();
      window.resize(static_cast<std::size_t>(to - from) * w);
      chamfer_distance_into(
          std::span<const std::uint8_t>(wall_).subspan(static_cast<std::size_t>(from) * w, static_cast<std::size_t>(to - from) * w),
          static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(to - from), window);
      for (std::int64_t y = rows.begin(); y < rows.end(); ++y) {
        const std::uint16_t* in = window.data() + static_cast<std::size_t>(y - from) * w;
        std::uint16_t* out = dist_.data() + static_cast<std::size_t>(y) * w;
        std::size_t x = 0;
        typedef std::uint16_t WallDistanceLanes __attribute__((vector_size(16)));
        const WallDistanceLanes caps = WallDistanceLanes{} + cap;
        for (; x + 8 <= w; x += 8) {
          WallDistanceLanes v;
          std::memcpy(&v, in + x, sizeof v);
          v = v < caps ? v : caps;
          std::memcpy(out + x, &v, sizeof v);
        }
        for (; x < w; ++x) out[x] = std::min(in[x], cap);
      }
    });
  }

  // The nearest wall pixel of every pixel, along the 3-4 chamfer distance.
  void build_nearest_walls() {
    const std::size_t n = static_cast<std::size_t>(w_ * h_), w = static_cast<std::size_t>(w_);
    DistancePlane full(n);
    near_.resize(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::size_t{1} << 16), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i < r.end(); ++i) {
        full[i] = wall_[i] ? 0 : 65535;
        near_[i] = wall_[i] ? static_cast<std::int32_t>(i) : -1;
      }
    });
    std::uint16_t* dist = full.data();
    std::int32_t* near = near_.data();
    // A neighbour's distance plus the step replaces a larger one; the first of equal offers
    // wins, so the neighbours are offered in a fixed order.
    const auto relax = [&](std::size_t i, std::size_t j, std::uint32_t step) {
      const std::uint32_t c = std::min<std::uint32_t>(std::uint32_t{dist[j]} + step, 65535);
      if (c < dist[i]) {
        dist[i] = static_cast<std::uint16_t>(c);
        near[i] = near[j];
      }
    };
    for (std::size_t y = 0; y < static_cast<std::size_t>(h_); ++y) {
      for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
        if (dist[i] == 0) continue;  // a wall pixel: nothing is nearer
        if (x > 0) relax(i, i - 1, 3);
        if (y > 0) {
          relax(i, i - w, 3);
          if (x > 0) relax(i, i - w - 1, 4);
          if (x + 1 < w) relax(i, i - w + 1, 4);
        }
      }
    }
    for (std::size_t y = static_cast<std::size_t>(h_); y-- > 0;) {
      for (std::size_t x = w, i = y * w + w; x-- > 0;) {
        --i;
        if (dist[i] == 0) continue;
        if (x + 1 < w) relax(i, i + 1, 3);
        if (y + 1 < static_cast<std::size_t>(h_)) {
          relax(i, i + w, 3);
          if (x + 1 < w) relax(i, i + w + 1, 4);
          if (x > 0) relax(i, i + w - 1, 4);
        }
      }
    }
  }

  // Openings between a line end and the canvas border: the open pixels from the border to a
  // line that meets the border end-on, at most g deep.
  void find_border_bridges() {
    if (!edge_) return;
    struct Side {
      bool on_border;
      Pt start, along, in;
      std::int64_t count;
    };
    const std::int64_t w = w_, h = h_;
    const Side sides[4] = {{y0_ == 0, {0, 0}, {1, 0}, {0, 1}, w},
                           {y0_ + h_ == ch_, {0, h - 1}, {1, 0}, {0, -1}, w},
                           {x0_ == 0, {0, 0}, {0, 1}, {1, 0}, h},
                           {x0_ + w_ == cw_, {w - 1, 0}, {0, 1}, {-1, 0}, h}};
    const int g = static_cast<int>(g_);
    for (const Side& s : sides) {
      if (!s.on_border) continue;
      for (std::int64_t i = 0; i < s.count; ++i) {
        const Pt e{s.start.x + s.along.x * i, s.start.y + s.along.y * i};
        if (!open(e)) continue;
        for (int k = 1; k <= g; ++k) {
          const Pt p{e.x + s.in.x * k, e.y + s.in.y * k};
          if (!inside(p)) break;
          if (open(p)) continue;
          const int a = line_run(p, s.along, g), b = line_run(p, {-s.along.x, -s.along.y}, g);
          const int c = line_run(p, s.in, g);
          const Pt past_a{p.x + s.along.x * (a + 1), p.y + s.along.y * (a + 1)};
          const Pt past_b{p.x - s.along.x * (b + 1), p.y - s.along.y * (b + 1)};
          if (open(past_a) && open(past_b) && c >= a + b) {
            for (int t = 0; t < k; ++t) bridges_[at({e.x + s.in.x * t, e.y + s.in.y * t})] = at(p);
          }
          break;
        }
      }
    }
  }

  // The directions in which line pixel l ends as a tip, bit d for kDirs[d]: the neighbour that
  // way is open, the line runs across l no farther to either side than it runs behind it, and
  // of those directions the ones with the longest run behind. `run(l, dir)` is
  // line_run(l, dir, 2g).
  template <typename Run>
  std::uint8_t tip_directions(Pt l, Run&& run) const {
    int best = -1;
    int ns[8];
    for (int d = 0; d < 8; ++d) {
      ns[d] = -1;
      const Pt dir = kDirs[d];
      if (!open({l.x + dir.x, l.y + dir.y})) continue;
      const Pt p1{-dir.y, dir.x}, p2{dir.y, -dir.x};
      const int r1 = run(l, p1);
      if (!open({l.x + p1.x * (r1 + 1), l.y + p1.y * (r1 + 1)})) continue;
      const int r2 = run(l, p2);
      if (!open({l.x + p2.x * (r2 + 1), l.y + p2.y * (r2 + 1)})) continue;
      const int n = run(l, {-dir.x, -dir.y});
      if (n < r1 + r2) continue;
      ns[d] = n;
      best = std::max(best, n);
    }
    return longest_tip_bits(ns, best);
  }

  // Bit d for each direction whose run behind is the longest, `best` (none when it is -1).
  static std::uint8_t longest_tip_bits(const int (&ns)[8], int best) {
    std::uint8_t bits = 0;
    if (best >= 0)
      for (int d = 0; d < 8; ++d)
        if (ns[d] == best) bits = static_cast<std::uint8_t>(bits | (1u << d));
    return bits;
  }

  // The run table's index of a direction.
  static std::size_t run_code(Pt dir) { return static_cast<std::size_t>((dir.x + 1) + 3 * (dir.y + 1)); }

  // tip_directions for a line pixel l (local index li) at least 2g + 2 pixels from every side
  // of the box: every pixel it looks at lies inside, so the planes are read without bounds
  // checks. `runs[c]` is l's row in the run table of direction c, `x` l's column.
  std::uint8_t inner_tip_directions(std::size_t li, std::size_t x, const std::array<const std::uint8_t*, 9>& runs) const {
    const std::uint8_t* o = open_.data() + li;
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(w_);
    int best = -1;
    int ns[8];
    for (int d = 0; d < 8; ++d) {
      ns[d] = -1;
      const Pt dir = kDirs[d];
      if (!o[dir.x + dir.y * w]) continue;
      const Pt p1{-dir.y, dir.x}, p2{dir.y, -dir.x};
      const int r1 = runs[run_code(p1)][x];
      if (!o[(r1 + 1) * (p1.x + p1.y * w)]) continue;
      const int r2 = runs[run_code(p2)][x];
      if (!o[(r2 + 1) * (p2.x + p2.y * w)]) continue;
      const int n = runs[run_code({-dir.x, -dir.y})][x];
      if (n < r1 + r2) continue;
      ns[d] = n;
      best = std::max(best, n);
    }
    return longest_tip_bits(ns, best);
  }

  // The longest bridge along a direction, in steps: j steps of its length stay within the gap.
  std::int64_t bridge_steps_max(Pt dir) const { return dir.x != 0 && dir.y != 0 ? diagonal_steps_ : straight_steps_; }

  static std::int64_t steps_within(std::uint32_t g, double len) {
    std::int64_t j = 0;
    while (static_cast<double>(j + 1) * len <= g + kEps) ++j;
    return j;
  }

  // The bridge from tip l along kDirs[d]: the open pixels up to the first wall, when that wall
  // lies within the gap; bridged pixels of the plain region go to `out`.
  template <typename Out>
  void bridge_from(Pt l, int d, Out&& out) const {
    const Pt dir = kDirs[d];
    const std::int64_t jmax = bridge_steps_max(dir);
    // Steps from l that stay inside the box, and the index stride of one step. A wall past
    // jmax + 1 steps would make a bridge longer than the gap: the walk stops there.
    std::int64_t steps = std::min<std::int64_t>(g_ + 1, jmax + 1);
    if (dir.x != 0) steps = std::min(steps, dir.x > 0 ? w_ - 1 - l.x : l.x);
    if (dir.y != 0) steps = std::min(steps, dir.y > 0 ? h_ - 1 - l.y : l.y);
    const std::ptrdiff_t stride = dir.x + dir.y * static_cast<std::ptrdiff_t>(w_);
    const std::size_t from = at(l);
    for (std::int64_t k = 1; k <= steps; ++k) {
      const std::size_t q = from + static_cast<std::size_t>(stride * k);
      if (!wall_[q]) continue;
      const std::int64_t j = open_[q] == 0 ? k - 1 : k;
      if (j >= 1 && j <= jmax) {
        for (std::int64_t t = 1; t <= j; ++t) {
          const std::size_t bi = from + static_cast<std::size_t>(stride * t);
          if (plain_[bi]) out(bi);
        }
      }
      break;
    }
  }

  // Tips of the line art and the pixels they would bridge to the next wall, for the line
  // pixels inside [lo, hi] (inclusive, local); bridged pixels of the plain region go to `out`.
  template <typename Run, typename Out>
  void tip_bridges(Pt lo, Pt hi, Run&& run, Out&& out) const {
    for (std::int64_t y = std::max<std::int64_t>(lo.y, 0); y <= std::min<std::int64_t>(hi.y, h_ - 1); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(lo.x, 0); x <= std::min<std::int64_t>(hi.x, w_ - 1); ++x) {
        const Pt l{x, y};
        if (!line(l)) continue;
        const std::uint8_t bits = tip_directions(l, run);
        for (int d = 0; d < 8; ++d)
          if (bits >> d & 1) bridge_from(l, d, out);
      }
    }
  }

  // The tips inside [lo, hi], each run walked pixel by pixel: for a small window.
  template <typename Out>
  void tip_bridges(Pt lo, Pt hi, Out&& out) const {
    const int limit = static_cast<int>(2 * g_);
    tip_bridges(lo, hi, [&](Pt l, Pt dir) { return line_run(l, dir, limit); }, out);
  }

  // Capped line runs from each pixel of rows [y0, y1) in each of the eight directions.
  struct BandRuns {
    std::int64_t y0 = 0, w = 0;
    std::array<std::vector<std::uint8_t>, 9> runs;  // by (dx + 1) + 3 (dy + 1); 4 unused
    int at(Pt p, Pt dir) const { return runs[run_code(dir)][static_cast<std::size_t>((p.y - y0) * w + p.x)]; }
  };

  // One thread's working rows for the tips of a band, kept from band to band: fresh ones would
  // cost their page faults every band.
  struct TipRows {
    BandRuns runs;
    std::vector<std::uint8_t> dirs, walking, length;
  };

  // The tips of the whole box, in bands of rows on the pool, into `bridge`. Each band first
  // tabulates its runs, each from the neighbouring pixel's, since walking every run pixel by
  // pixel costs 2g steps a direction along a long straight line. A band's bridges reach at most
  // g rows past it, so with bands over 2g rows high, every other band runs at once (two waves)
  // and no two threads write the same bytes.
  void all_tip_bridges(std::span<std::uint8_t> bridge) const {
    const int cap = static_cast<int>(2 * g_ + 1);
    if (cap > 255) {
      tip_bridges({0, 0}, {w_ - 1, h_ - 1}, [&](std::size_t i) { bridge[i] = 1; });
      return;
    }
    const std::int64_t band = std::max<std::int64_t>(64, 2 * std::int64_t{g_} + 2);
    const std::int64_t bands = (h_ + band - 1) / band;
    tbb::enumerable_thread_specific<TipRows> scratch;
    for (std::int64_t wave = 0; wave < 2; ++wave) {
      tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, (bands - wave + 1) / 2, 1),
                        [&](const tbb::blocked_range<std::int64_t>& r) {
                          TipRows& rows = scratch.local();
                          for (std::int64_t i = r.begin(); i < r.end(); ++i) {
                            const std::int64_t y0 = (2 * i + wave) * band, y1 = std::min(h_, y0 + band);
                            band_runs(y0, y1, cap, rows.runs);
                            band_tip_bridges(y0, y1, rows, bridge);
                          }
                        });
    }
  }

  // The bridges of the tips in rows [y0, y1). A direction taken by many tips of a row is walked
  // for the whole row at once, a step at a time over every pixel (loops the compiler turns into
  // vector code); a direction taken by a few tips is walked tip by tip.
  void band_tip_bridges(std::int64_t y0, std::int64_t y1, TipRows& rows, std::span<std::uint8_t> bridge) const {
    const std::size_t w = static_cast<std::size_t>(w_);
    rows.dirs.resize(w);
    rows.walking.resize(w);
    rows.length.resize(w);
    const auto run = [&](Pt l, Pt dir) { return rows.runs.at(l, dir); };
    const auto mark = [&](std::size_t i) { bridge[i] = 1; };
    // Pixels this far from every side of the box look only inside it.
    const auto margin = static_cast<std::int64_t>(2 * g_ + 2);
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* open_row = open_.data() + static_cast<std::size_t>(y) * w;
      std::array<std::size_t, 8> taken{};
      std::uint8_t any = 0;
      const bool inner_row = y >= margin && y + margin < h_;
      std::array<const std::uint8_t*, 9> run_rows{};
      for (std::size_t c = 0; c < 9; ++c)
        if (c != 4) run_rows[c] = rows.runs.runs[c].data() + static_cast<std::size_t>(y - y0) * w;
      for (std::size_t x = 0; x < w; ++x) {
        const bool inner = inner_row && std::int64_t(x) >= margin && std::int64_t(x) + margin < w_;
        const std::uint8_t bits = open_row[x]  ? 0
                                  : inner      ? inner_tip_directions(static_cast<std::size_t>(y) * w + x, x, run_rows)
                                               : tip_directions({static_cast<std::int64_t>(x), y}, run);
        rows.dirs[x] = bits;
        if (!bits) continue;
        any |= bits;
        for (int d = 0; d < 8; ++d) taken[d] += bits >> d & 1;
      }
      if (!any) continue;
      for (int d = 0; d < 8; ++d) {
        if (!taken[d]) continue;
        if (taken[d] * 16 < w) {
          for (std::size_t x = 0; x < w; ++x)
            if (rows.dirs[x] >> d & 1) bridge_from({static_cast<std::int64_t>(x), y}, d, mark);
          continue;
        }
        row_bridges(y, d, rows, bridge);
      }
    }
  }

  // The bridges along kDirs[d] of every tip of row y that takes that direction, as bridge_from
  // gives them: `walking` holds the tips still looking for their wall, `length` the bridge each
  // found (0: none).
  void row_bridges(std::int64_t y, int d, TipRows& rows, std::span<std::uint8_t> bridge) const {
    const Pt dir = kDirs[d];
    const std::int64_t w = w_;
    const std::int64_t jmax = bridge_steps_max(dir);
    std::int64_t kmax = std::min<std::int64_t>(g_ + 1, jmax + 1);
    if (dir.y != 0) kmax = std::min(kmax, dir.y > 0 ? h_ - 1 - y : y);
    std::uint8_t* walking = rows.walking.data();
    std::uint8_t* length = rows.length.data();
    const std::uint8_t* dirs = rows.dirs.data();
    {
      // Named first: under -fsanitize=shift GCC 12 no longer sees the checked shift's cast as
      // a byte and refuses to spread it over the lanes.
      const std::uint8_t bit_value = static_cast<std::uint8_t>(1u << d);
      const GapLanes bit = GapLanes{} + bit_value;
      std::int64_t x = 0;
      for (; x + kGapLaneCount <= w; x += kGapLaneCount) {
        store_gap_lanes(walking + x, gap_lanes_set(load_gap_lanes(dirs + x) & bit) & (GapLanes{} + 1));
        store_gap_lanes(length + x, GapLanes{});
      }
      for (; x < w; ++x) {
        walking[x] = dirs[x] >> d & 1;
        length[x] = 0;
      }
    }
    // A step leaves the box for x outside [lo, hi): those walks end there, with no bridge.
    const auto span_at = [&](std::int64_t k) {
      return std::pair<std::int64_t, std::int64_t>{dir.x < 0 ? k : 0, dir.x > 0 ? w - k : w};
    };
    std::int64_t longest = 0;
    for (std::int64_t k = 1; k <= kmax; ++k) {
      const auto [lo, hi] = span_at(k);
      if (lo >= hi) break;
      const std::size_t row = static_cast<std::size_t>((y + k * dir.y) * w);
      const std::uint8_t* wall = wall_.data() + row;
      const std::uint8_t* open = open_.data() + row;
      const std::int64_t dx = k * dir.x;
      const auto step = static_cast<std::uint8_t>(k);
      // A wall that is line art ends the bridge a step short of it; an open border pixel
      // is bridged itself.
      const auto short_step = static_cast<std::uint8_t>(k - 1);
      std::uint8_t hits = 0;
      std::int64_t x = lo;
      GapLanes lane_hits{};
      const GapLanes steps = GapLanes{} + step, short_steps = GapLanes{} + short_step;
      for (; x + kGapLaneCount <= hi; x += kGapLaneCount) {
        const GapLanes hit = gap_lanes_set(load_gap_lanes(walking + x)) & gap_lanes_set(load_gap_lanes(wall + x + dx));
        const GapLanes on_line = ~gap_lanes_set(load_gap_lanes(open + x + dx));
        const GapLanes j = (on_line & short_steps) | (~on_line & steps);
        store_gap_lanes(length + x, (hit & j) | (~hit & load_gap_lanes(length + x)));
        store_gap_lanes(walking + x, load_gap_lanes(walking + x) & ~hit);
        lane_hits |= hit;
      }
      for (int i = 0; i < kGapLaneCount; ++i) hits |= lane_hits[i];
      for (; x < hi; ++x) {
        const std::uint8_t hit = walking[x] & static_cast<std::uint8_t>(wall[x + dx] != 0);
        const std::uint8_t j = open[x + dx] == 0 ? short_step : step;
        length[x] = hit ? j : length[x];
        walking[x] = static_cast<std::uint8_t>(walking[x] & ~hit);
        hits |= hit;
      }
      if (hits) longest = k;
    }
    // Bridges longer than the gap are none.
    const auto jcap = static_cast<std::uint8_t>(jmax);
    {
      const GapLanes caps = GapLanes{} + jcap;
      std::int64_t x = 0;
      for (; x + kGapLaneCount <= w; x += kGapLaneCount) {
        const GapLanes v = load_gap_lanes(length + x);
        store_gap_lanes(length + x, v & ~reinterpret_cast<GapLanes>(v > caps));
      }
      for (; x < w; ++x) length[x] = length[x] > jcap ? 0 : length[x];
    }
    for (std::int64_t t = 1; t <= std::min(longest, jmax); ++t) {
      const auto [lo, hi] = span_at(t);
      if (lo >= hi) break;
      const std::size_t row = static_cast<std::size_t>((y + t * dir.y) * w);
      std::uint8_t* out = bridge.data() + row;
      const std::uint8_t* plain = plain_.data() + row;
      const std::int64_t dx = t * dir.x;
      const auto tt = static_cast<std::uint8_t>(t);
      const GapLanes ones = GapLanes{} + 1, reach = GapLanes{} + tt;
      std::int64_t x = lo;
      for (; x + kGapLaneCount <= hi; x += kGapLaneCount) {
        const GapLanes bridged = reinterpret_cast<GapLanes>(load_gap_lanes(length + x) >= reach) &
                                 gap_lanes_set(load_gap_lanes(plain + x + dx)) & ones;
        store_gap_lanes(out + x + dx, load_gap_lanes(out + x + dx) | bridged);
      }
      for (; x < hi; ++x) {
        const auto bridged = static_cast<std::uint8_t>(length[x] >= tt) & static_cast<std::uint8_t>(plain[x + dx] != 0);
        out[x + dx] = static_cast<std::uint8_t>(out[x + dx] | bridged);
      }
    }
  }

  // run(p) = 0 when p + dir is no line pixel, else min(cap, 1 + run(p + dir)): each row from
  // the row it looks into, the band's first row in that direction walked directly.
  void band_runs(std::int64_t y0, std::int64_t y1, int cap, BandRuns& out) const {
    out.y0 = y0;
    out.w = w_;
    const std::size_t rows = static_cast<std::size_t>(y1 - y0), w = static_cast<std::size_t>(w_);
    const auto below_cap = static_cast<std::uint8_t>(cap - 1);
    // 1 + min(v, cap - 1): the next run, capped, without leaving the byte.
    const auto longer = [below_cap](std::uint8_t v) { return static_cast<std::uint8_t>((v < below_cap ? v : below_cap) + 1); };
    for (const Pt dir : kDirs) {
      std::vector<std::uint8_t>& run = out.runs[static_cast<std::size_t>((dir.x + 1) + 3 * (dir.y + 1))];
      run.resize(rows * w);
      if (dir.y == 0) {
        for (std::int64_t y = y0; y < y1; ++y) {
          std::uint8_t* row = run.data() + static_cast<std::size_t>(y - y0) * w;
          const std::uint8_t* open_row = open_.data() + static_cast<std::size_t>(y) * w;
          if (dir.x > 0) {
            row[w - 1] = 0;
            for (std::size_t x = w - 1; x-- > 0;) row[x] = open_row[x + 1] ? 0 : longer(row[x + 1]);
          } else {
            row[0] = 0;
            for (std::size_t x = 1; x < w; ++x) row[x] = open_row[x - 1] ? 0 : longer(row[x - 1]);
          }
        }
        continue;
      }
      const std::int64_t first = dir.y > 0 ? y1 - 1 : y0;
      std::uint8_t* first_row = run.data() + static_cast<std::size_t>(first - y0) * w;
      for (std::int64_t x = 0; x < w_; ++x) first_row[x] = static_cast<std::uint8_t>(line_run({x, first}, dir, cap - 1));
      // Pixels whose neighbour that way lies past the box's side have no run; the rest read
      // the row they look into, shifted by the direction's x step.
      const std::size_t lo = dir.x < 0 ? 1 : 0, hi = dir.x > 0 ? w - 1 : w;
      for (std::int64_t i = 1; i < y1 - y0; ++i) {
        const std::int64_t y = first - dir.y * i;
        std::uint8_t* row = run.data() + static_cast<std::size_t>(y - y0) * w;
        const std::uint8_t* from = run.data() + static_cast<std::size_t>(y + dir.y - y0) * w;
        const std::uint8_t* open_next = open_.data() + static_cast<std::size_t>(y + dir.y) * w;
        if (lo == 1) row[0] = 0;
        if (hi == w - 1) row[w - 1] = 0;
        const GapLanes cap_less = GapLanes{} + below_cap, ones = GapLanes{} + 1;
        std::size_t x = lo;
        for (; x + kGapLaneCount <= hi; x += kGapLaneCount) {
          const GapLanes f = load_gap_lanes(from + x + dir.x);
          const GapLanes capped = (f < cap_less ? f : cap_less) + ones;
          store_gap_lanes(row + x, ~gap_lanes_set(load_gap_lanes(open_next + x + dir.x)) & capped);
        }
        for (; x < hi; ++x) row[x] = open_next[x + dir.x] ? 0 : longer(from[x + dir.x]);
      }
    }
  }

  // A 4-connected fill over local pixels that pass `ok`, from `start`: every pixel is tested
  // on the pool, then the scanline fill walks the answers a machine word at a time. `out`, when
  // it holds a plane of the box's size that is no longer needed, is written over.
  template <typename Ok>
  BytePlane fill_from(std::size_t start, Ok&& ok, BytePlane out = {}) const {
    const std::size_t w = static_cast<std::size_t>(w_), h = static_cast<std::size_t>(h_);
    if (out.size() != w * h) out = BytePlane(w * h);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h, 16), [&](const tbb::blocked_range<std::size_t>& rows) {
      for (std::size_t i = rows.begin() * w; i < rows.end() * w; ++i) out[i] = ok(i) ? 2 : 1;  // match, no match
    });
    FillMatchCache answers;
    answers.cache = out;
    answers.complete = true;
    answers.width = static_cast<std::uint32_t>(w);
    answers.height = static_cast<std::uint32_t>(h);
    scanline_flood_fill(out, answers, answers.width, answers.height, static_cast<std::uint32_t>(start % w),
                        static_cast<std::uint32_t>(start / w));
    return out;
  }

  // Whether a near-wall pixel of the plain region lies outside every gap, by marching away
  // from its nearest wall and looking for another wall within the gap size.
  bool safe(std::size_t li) const {
    if (bridges_.contains(li)) return false;
    const Pt p = pt(li);
    const double g = g_;
    if (wall_[li]) {
      // An open pixel of the canvas border is its own nearest wall.
      const std::int64_t gx = x0_ + p.x, gy = y0_ + p.y;
      const Pt ins[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
      const bool on[4] = {gy == 0, gy + 1 == ch_, gx == 0, gx + 1 == cw_};
      for (int e = 0; e < 4; ++e) {
        if (!on[e]) continue;
        for (std::uint32_t k = 1; k <= g_; ++k)
          if (!open({p.x + ins[e].x * k, p.y + ins[e].y * k})) return false;
      }
      return true;
    }
    if (near_[li] < 0) return true;
    const Pt w = pt(static_cast<std::size_t>(near_[li]));
    const double vx = static_cast<double>(p.x - w.x), vy = static_cast<double>(p.y - w.y);
    const double d = std::hypot(vx, vy);
    const double ux = vx / d, uy = vy / d;
    const double s = 1.0 / std::max(std::abs(ux), std::abs(uy)) + g - d;
    if (s < 1.0) return true;
    const bool w_border = open_border(w);
    Pt prev{p.x, p.y};
    const int steps = static_cast<int>(std::floor(2.0 * s));
    for (int k = 1; k <= steps; ++k) {
      const Pt q{static_cast<std::int64_t>(std::floor(p.x + ux * k / 2.0 + 0.5)),
                 static_cast<std::int64_t>(std::floor(p.y + uy * k / 2.0 + 0.5))};
      if (q.x == prev.x && q.y == prev.y) continue;
      prev = q;
      if (!inside(q)) return true;
      if (!wall(q)) {
        const bool horizontal = std::abs(ux) > std::abs(uy);
        const Pt across[2] = {horizontal ? Pt{q.x, q.y - 1} : Pt{q.x - 1, q.y},
                              horizontal ? Pt{q.x, q.y + 1} : Pt{q.x + 1, q.y}};
        for (const Pt nb : across) {
          if (!wall(nb)) continue;
          if (open_border(nb) && w_border) continue;
          if (std::hypot(static_cast<double>(nb.x - w.x), static_cast<double>(nb.y - w.y)) <= g + kEps) return false;
        }
        continue;
      }
      const double ex = static_cast<double>(q.x - w.x), ey = static_cast<double>(q.y - w.y);
      const double e = std::hypot(ex, ey);
      if (e <= kEps) return false;
      const bool q_border = open_border(q);
      if (q_border && w_border) return true;
      const double limit =
          (q_border || w_border) ? g + kEps : 1.0 / std::max(std::abs(ex / e), std::abs(ey / e)) + g + kEps;
      return e > limit;
    }
    return true;
  }

  std::uint32_t cw_, ch_, x0_, y0_;
  std::int64_t w_, h_;
  std::uint32_t g_, r_, t_;
  bool edge_;
  std::int64_t straight_steps_, diagonal_steps_;
  BytePlane open_, wall_, plain_store_;
  std::span<const std::uint8_t> plain_;  // the plain region, in plain_store_ or the canvas's own
  DistancePlane dist_;
  std::vector<std::int32_t, UninitializedAllocator<std::int32_t>> near_;
  std::unordered_map<std::size_t, std::size_t> bridges_;
};

// The usual path: the core far from the lines, grown back, plus the near-line pixels outside
// every gap that connect to it.
BytePlane open_space_fill(const GapBox& b, std::size_t start) {
  const std::size_t n = b.plain_.size();
  const GapFillPixels open_pixels{b.open_, b.dist_, b.t_};
  const auto core = b.fill_from(start, [&](std::size_t i) { return fill_region_label(i, open_pixels, {}, {}, {}) != 0; });
  const DistancePlane cd =
      chamfer_distance_map(core, static_cast<std::uint32_t>(b.w_), static_cast<std::uint32_t>(b.h_));
  BytePlane result(n, 0);
  const std::uint32_t band = b.r_ + 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!b.plain_[i]) continue;
    std::uint32_t thr = b.t_;
    if (b.edge_) {
      const Pt p = b.pt(i);
      const std::uint32_t gx = b.x0_ + static_cast<std::uint32_t>(p.x), gy = b.y0_ + static_cast<std::uint32_t>(p.y);
      const std::uint32_t from_y = std::min(gy, b.ch_ - 1 - gy), from_x = std::min(gx, b.cw_ - 1 - gx);
      const std::uint32_t a = from_y < band ? band - from_y : 0, c = from_x < band ? band - from_x : 0;
      thr = std::max(thr, 3 * std::max(a, c) + std::min(a, c));
    }
    if (cd[i] <= thr) result[i] = 1;
  }
  // Each near-wall pixel's march is independent of the others: rows run on the pool.
  BytePlane safe(n, 0);
  tbb::parallel_for(std::int64_t{0}, b.h_, [&](std::int64_t y) {
    for (std::size_t i = static_cast<std::size_t>(y * b.w_), end = i + static_cast<std::size_t>(b.w_); i < end; ++i)
      if (b.plain_[i] && b.dist_[i] <= b.t_ && b.safe(i)) safe[i] = 1;
  });
  const bool any_safe = std::find(safe.begin(), safe.end(), std::uint8_t{1}) != safe.end();
  if (any_safe) {
    const GapFillPixels plain_pixels{b.plain_, b.dist_, b.t_};
    const auto ext =
        b.fill_from(start, [&](std::size_t i) { return fill_region_label(i, plain_pixels, {}, safe, {}) != 0; });
    for (std::size_t i = 0; i < n; ++i) result[i] |= ext[i];
  }
  return result;
}

// The narrow-space path: bridge the line tips near the click and fill the enclosed side.
BytePlane tip_bridge_fill(GapBox& b, std::size_t seed) {
  const std::size_t n = b.plain_.size();
  // Nothing on this path reads the wall distances again: their pages (two bytes a pixel) hold
  // the bridge flags, cleared on the pool, in place of a fresh plane.
  const std::span<std::uint8_t> bridge(reinterpret_cast<std::uint8_t*>(b.dist_.data()), n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::size_t{1} << 20), [&](const tbb::blocked_range<std::size_t>& r) {
    std::memset(bridge.data() + r.begin(), 0, r.size());
  });
  b.all_tip_bridges(bridge);
  std::size_t start = seed;
  if (bridge[seed]) {
    BytePlane seen(n, 0);
    std::deque<std::size_t> queue{seed};
    seen[seed] = 1;
    while (!queue.empty()) {
      const std::size_t i = queue.front();
      queue.pop_front();
      if (!bridge[i]) {
        start = i;
        break;
      }
      const Pt p = b.pt(i);
      const Pt next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
      for (const Pt q : next) {
        if (!b.plain(q) || seen[b.at(q)]) continue;
        seen[b.at(q)] = 1;
        queue.push_back(b.at(q));
      }
    }
  }
  // The line-art walls are done with once the tips are bridged: the fill reuses their pages.
  auto result = b.fill_from(start, [&](std::size_t i) { return b.plain_[i] && !bridge[i]; }, std::move(b.wall_));
  // Bridge pixels touching the enclosed fill join it, through other bridge pixels.
  std::vector<std::size_t> stack;
  if (bridge[start]) {
    result[start] = 1;
    stack.push_back(start);
  }
  // The fill holds no bridge pixel, so which bridge pixels touch it does not depend on the
  // order they join in: rows look for them on the pool, and they join after.
  tbb::enumerable_thread_specific<std::vector<std::size_t>> touching;
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, b.h_, 16), [&](const tbb::blocked_range<std::int64_t>& rows) {
    std::vector<std::size_t>& found = touching.local();
    for (std::size_t i = static_cast<std::size_t>(rows.begin() * b.w_), end = static_cast<std::size_t>(rows.end() * b.w_);
         i < end; ++i) {
      if (!result[i] || bridge[i]) continue;
      const Pt p = b.pt(i);
      const Pt next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
      for (const Pt q : next)
        if (b.inside(q) && bridge[b.at(q)] && !result[b.at(q)]) found.push_back(b.at(q));
    }
  });
  for (const std::vector<std::size_t>& found : touching) {
    for (const std::size_t q : found) {
      if (result[q]) continue;
      result[q] = 1;
      stack.push_back(q);
    }
  }
  while (!stack.empty()) {
    const Pt p = b.pt(stack.back());
    stack.pop_back();
    const Pt next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const Pt q : next) {
      if (b.inside(q) && bridge[b.at(q)] && !result[b.at(q)]) {
        result[b.at(q)] = 1;
        stack.push_back(b.at(q));
      }
    }
  }
  return result;
}

}  // namespace

std::optional<RegionBounds> close_gap_flood_fill(std::span<std::uint8_t> region, std::span<const std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                                 std::uint32_t y, std::uint8_t tolerance,
                                                 std::span<const std::uint8_t> restriction, bool premultiplied,
                                                 const FillRegionOptions& options) {
  if (x >= width || y >= height) return std::nullopt;
  const FillSeed seed = build_fill_seed(pixels, std::uint64_t{y} * width + x, tolerance, restriction, premultiplied,
                                        width, height, options.sample);
  FillMatchCache cache = make_fill_match_cache(seed, width, height);
  const auto plain = scanline_flood_fill(region, cache, width, height, x, y);
  if (!plain || options.close_gap == 0) return plain;
  const std::uint32_t g = std::min<std::uint32_t>(options.close_gap, 1u << 16);
  const std::uint32_t r = g - g / 2, m = 2 * r + 2;
  const RegionBounds box{plain->x0 > m ? plain->x0 - m : 0, plain->y0 > m ? plain->y0 - m : 0,
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{plain->x1} + m, width - 1)),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{plain->y1} + m, height - 1))};
  FillRegionOptions o = options;
  o.close_gap = g;
  GapBox b(cache, region, width, height, box, o);
  if (b.all_open()) return plain;
  b.build_wall_distance();
  b.find_border_bridges();

  const std::size_t seed_li = b.at({x - box.x0, y - box.y0});
  std::optional<std::size_t> start;
  if (b.dist_[seed_li] > b.t_) {
    start = seed_li;
  } else {
    // Look for open space near the click that is not across a gap.
    const std::int64_t win = r + g + 3, reach = r + 2;
    const Pt s = b.pt(seed_li);
    std::unordered_set<std::size_t> local;
    b.tip_bridges({s.x - win, s.y - win}, {s.x + win, s.y + win}, [&](std::size_t i) { local.insert(i); });
    // The search stays within `reach` of the click: a plane of that window, not of the box.
    const std::int64_t side = 2 * reach + 1;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(side * side), 0);
    const auto seen_at = [&](Pt q) -> std::uint8_t& {
      return seen[static_cast<std::size_t>((q.y - s.y + reach) * side + (q.x - s.x + reach))];
    };
    std::deque<std::size_t> queue{seed_li};
    seen_at(s) = 1;
    while (!queue.empty()) {
      const std::size_t i = queue.front();
      queue.pop_front();
      if (b.dist_[i] > b.t_) {
        start = i;
        break;
      }
      const Pt p = b.pt(i);
      const Pt next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
      for (const Pt q : next) {
        if (!b.open(q) || std::abs(q.x - s.x) > reach || std::abs(q.y - s.y) > reach) continue;
        const std::size_t j = b.at(q);
        if (seen_at(q) || b.bridges_.contains(j) || local.contains(j)) continue;
        seen_at(q) = 1;
        queue.push_back(j);
      }
    }
  }
  if (start) b.build_nearest_walls();
  const auto result = start ? open_space_fill(b, *start) : tip_bridge_fill(b, seed_li);
  // The region's rows are written on the pool, each band finding the bounds of its own rows.
  using Bounds = std::optional<RegionBounds>;
  const auto merge_bounds = [](Bounds a, const Bounds& c) {
    if (!a) return c;
    if (!c) return a;
    return Bounds(RegionBounds{std::min(a->x0, c->x0), std::min(a->y0, c->y0), std::max(a->x1, c->x1), std::max(a->y1, c->y1)});
  };
  return tbb::parallel_reduce(
      tbb::blocked_range<std::int64_t>(0, b.h_, 64), Bounds{},
      [&](const tbb::blocked_range<std::int64_t>& rows, Bounds bounds) {
        for (std::int64_t ly = rows.begin(); ly < rows.end(); ++ly) {
          const std::uint32_t gy = box.y0 + static_cast<std::uint32_t>(ly);
          std::uint8_t* row = region.data() + std::uint64_t{gy} * width + box.x0;
          const std::uint8_t* in = result.data() + b.at({0, ly});
          const std::uint8_t* plain = b.plain_.data() + b.at({0, ly});
          std::int64_t first = -1, last = -1;
          for (std::int64_t lx = 0; lx < b.w_; ++lx) {
            row[lx] = in[lx] && plain[lx] ? 1 : 0;
            if (row[lx]) {
              if (first < 0) first = lx;
              last = lx;
            }
          }
          if (first >= 0)
            bounds = merge_bounds(bounds, RegionBounds{box.x0 + static_cast<std::uint32_t>(first), gy,
                                                       box.x0 + static_cast<std::uint32_t>(last), gy});
        }
        return bounds;
      },
      merge_bounds);
}

}  // namespace quoril
