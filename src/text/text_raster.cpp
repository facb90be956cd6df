#include "text/text_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "common/memory_guard.h"
#include "common/numeric.h"
#include "common/unicode_text.h"
#include "text/face_metrics.h"
#include "text/font_handle.h"

#include FT_OUTLINE_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quoril {

namespace {

constexpr std::size_t kScratchKeep = 8u << 20;
// Where an RGBA pixel's alpha byte lies in it read as a 32-bit word.
constexpr int kAlphaShift = std::endian::native == std::endian::little ? 24 : 0;
// The alpha bytes of two RGBA pixels read as one 64-bit word, in this machine's byte order.
const std::uint64_t kAlphaBytes = [] {
  const std::uint8_t bytes[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return word;
}();
// Resampling goes to the data-parallel pool from this many canvas pixels.
constexpr std::uint64_t kParallelTextPixels = 32768;

std::uint8_t round_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// The bounds of what was drawn: each band of a parallel draw keeps its own, joined after.
struct Touched {
  bool any = false;
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(std::size_t x, std::size_t y) {
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
      return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  void join(const Touched& o) {
    if (!o.any) return;
    add(o.x0, o.y0);
    add(o.x1, o.y1);
  }
};

// The upright image of one block and the bounds of what was drawn into it: RGBA, or its
// alpha alone (one byte a pixel) when the whole block takes one colour, which is then not
// stored per pixel.
struct BlockImage {
  std::vector<std::uint8_t>& px;
  std::size_t cols = 0, rows = 0;
  std::size_t channels = 4;  // 4: RGBA; 1: alpha
  Touched drawn;

  std::uint8_t* at(std::size_t x, std::size_t y) { return px.data() + (y * cols + x) * channels; }
  std::size_t alpha_at() const { return channels - 1; }  // the alpha byte within a pixel
  // The strongest coverage wins where glyphs overlap.
  void cover(std::size_t x, std::size_t y, Rgb8 color, std::uint8_t alpha, Touched& touched) {
    std::uint8_t* p = at(x, y);
    if (alpha == 0 || p[alpha_at()] >= alpha) return;
    if (channels == 4) {
      p[0] = color[0];
      p[1] = color[1];
      p[2] = color[2];
    }
    p[alpha_at()] = alpha;
    touched.add(x, y);
  }
  // Fills [x0, x1) x [y0, y1) (clamped, and to the rows [row0, row1)) opaquely wherever a
  // pixel is not already opaque.
  void fill(double fx0, double fy0, double fx1, double fy1, Rgb8 color, std::size_t row0, std::size_t row1,
            Touched& touched) {
    const auto clamp_col = [&](double v) { return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(cols))); };
    const auto clamp_row = [&](double v) { return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(rows))); };
    const std::size_t ax = clamp_col(std::floor(fx0)), bx = clamp_col(std::ceil(fx1));
    const std::size_t ay = std::max(clamp_row(std::floor(fy0)), row0), by = std::min(clamp_row(std::ceil(fy1)), row1);
    for (std::size_t y = ay; y < by; ++y)
      for (std::size_t x = ax; x < bx; ++x) {
        std::uint8_t* p = at(x, y);
        if (p[alpha_at()] == 255) continue;
        if (channels == 4) {
          p[0] = color[0];
          p[1] = color[1];
          p[2] = color[2];
        }
        p[alpha_at()] = 255;
        touched.add(x, y);
      }
  }
};

// One glyph's coverage drawn once at a quarter-pixel horizontal phase on a whole-pixel
// baseline, then stamped wherever the same glyph lands on that phase: a paragraph repeats a
// few dozen glyphs thousands of times, and rasterising each again was most of the work.
struct GlyphCoverage {
  bool has_outline = false;
  long left = 0, top = 0;  // of the coverage, from the whole-pixel pen position; y down
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> alpha;
  // Per row, the first column with coverage and one past the last (equal: none), so a stamp
  // walks only the covered stretch of each row.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  // The box of all covered pixels: columns [ink_x0, ink_x1), rows [ink_y0, ink_y1); empty
  // when nothing is covered.
  std::size_t ink_x0 = 0, ink_x1 = 0, ink_y0 = 0, ink_y1 = 0;
};

void find_row_spans(GlyphCoverage& g) {
  g.spans.assign(g.height, {0, 0});
  for (std::size_t row = 0; row < g.height; ++row) {
    const std::uint8_t* a = g.alpha.data() + row * g.width;
    std::size_t first = 0, end = g.width;
    while (first < end && a[first] == 0) ++first;
    while (end > first && a[end - 1] == 0) --end;
    g.spans[row] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
    if (first == end) continue;
    if (g.ink_y1 == g.ink_y0) {
      g.ink_x0 = first, g.ink_x1 = end, g.ink_y0 = row;
    } else {
      g.ink_x0 = std::min(g.ink_x0, first), g.ink_x1 = std::max(g.ink_x1, end);
    }
    g.ink_y1 = row + 1;
  }
}

struct CoverageTarget {
  GlyphCoverage* glyph;
};

void coverage_rows(int y, int count, const FT_Span* spans, void* user) {
  GlyphCoverage& g = *static_cast<CoverageTarget*>(user)->glyph;
  const long row = -static_cast<long>(y) - 1 - g.top;  // the raster's y grows upwards
  if (row < 0 || static_cast<std::size_t>(row) >= g.height) return;
  for (int i = 0; i < count; ++i) {
    const long start = std::max<long>(spans[i].x - g.left, 0);
    const long end = std::min<long>(spans[i].x - g.left + spans[i].len, static_cast<long>(g.width));
    for (long x = start; x < end; ++x) {
      std::uint8_t& a = g.alpha[static_cast<std::size_t>(row) * g.width + static_cast<std::size_t>(x)];
      a = std::max(a, spans[i].coverage);
    }
  }
}

// The coverage of a glyph at a phase of `phase_64` (0..63, 26.6 units) right of a whole pixel.
GlyphCoverage rasterise_glyph(const LoadedFont& face, std::uint16_t glyph, double scale, long phase_64) {
  GlyphCoverage out;
  FT_Face f = face.handle->face;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      f->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return out;
  out.has_outline = true;
  FT_Outline& outline = f->glyph->outline;
  if (outline.n_points == 0) return out;
  // Font units to 26.6 pixels, y flipped into the raster's upward axis.
  const double fixed = scale * 64.0 * 65536.0;
  if (fixed > 2e9) return out;
  const FT_Matrix matrix{static_cast<FT_Fixed>(fixed), 0, 0, static_cast<FT_Fixed>(fixed)};
  FT_Outline_Transform(&outline, &matrix);
  FT_Outline_Translate(&outline, phase_64, 0);
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const long x0 = static_cast<long>(std::floor(box.xMin / 64.0)), x1 = static_cast<long>(std::ceil(box.xMax / 64.0));
  const long y0 = static_cast<long>(std::floor(box.yMin / 64.0)), y1 = static_cast<long>(std::ceil(box.yMax / 64.0));
  if (x1 <= x0 || y1 <= y0 || x1 - x0 > static_cast<long>(kMaxTextImageSide) || y1 - y0 > static_cast<long>(kMaxTextImageSide))
    return out;
  out.left = x0;
  out.top = -y1;
  out.width = static_cast<std::size_t>(x1 - x0);
  out.height = static_cast<std::size_t>(y1 - y0);
  out.alpha.assign(out.width * out.height, 0);
  CoverageTarget target{&out};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = coverage_rows;
  params.user = &target;
  params.clip_box = {x0, y0, x1, y1};
  FreeTypeUse ft = use_freetype();
  if (ft.library != nullptr) FT_Outline_Render(ft.library, &outline, &params);
  find_row_spans(out);
  return out;
}

// The coverages of one render, within a byte budget: past it glyphs are drawn uncached.
class GlyphCoverageCache {
 public:
  // A kept coverage stays valid as long as the cache; past the budget `transient` is set and
  // the coverage lasts only until the next call.
  const GlyphCoverage& get(const LoadedFont& face, std::uint16_t glyph, double scale, long phase_64, bool& transient) {
    transient = false;
    const Key key{&face, glyph, scale, phase_64};
    // A paragraph repeats a few dozen glyphs: the last coverage of each glyph and phase is
    // found without hashing.
    Key& seen = recent_keys_[(static_cast<std::size_t>(glyph) * 4 + static_cast<std::size_t>(phase_64 / 16)) % kRecent];
    const GlyphCoverage*& recent = recent_[&seen - recent_keys_.data()];
    if (recent != nullptr && seen == key) return *recent;
    if (auto it = entries_.find(key); it != entries_.end()) {
      seen = key;
      recent = &it->second;
      return it->second;
    }
    GlyphCoverage made = rasterise_glyph(face, glyph, scale, phase_64);
    if (bytes_ + made.alpha.size() > kBudget) {
      spare_ = std::move(made);
      transient = true;
      return spare_;
    }
    bytes_ += made.alpha.size();
    const GlyphCoverage& kept = entries_.emplace(key, std::move(made)).first->second;
    seen = key;
    recent = &kept;
    return kept;
  }

 private:
  static constexpr std::size_t kBudget = 32u << 20;
  static constexpr std::size_t kRecent = 1024;
  struct Key {
    const LoadedFont* face;
    std::uint16_t glyph;
    double scale;
    long phase;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<const void*>{}(k.face);
      h = h * 31 + k.glyph;
      h = h * 31 + std::hash<double>{}(k.scale);
      return h * 31 + static_cast<std::size_t>(k.phase);
    }
  };
  std::unordered_map<Key, GlyphCoverage, KeyHash> entries_;  // nodes: references stay valid
  std::array<Key, kRecent> recent_keys_{};
  std::array<const GlyphCoverage*, kRecent> recent_{};
  GlyphCoverage spare_;
  std::size_t bytes_ = 0;
};

// One glyph's coverage placed in the image (its top-left pixel), or one opaque rectangle.
struct GlyphStamp {
  const GlyphCoverage* coverage;
  long x, y;
  Rgb8 color;
};
struct BoxFill {
  double x0, y0, x1, y1;
  Rgb8 color;
};
using DrawStep = std::variant<GlyphStamp, BoxFill>;

// The image rows a step may change, [top, bottom); every row when its box is not finite.
std::pair<long, long> step_rows(const DrawStep& step) {
  if (const auto* fill = std::get_if<BoxFill>(&step)) {
    if (!std::isfinite(fill->y0) || !std::isfinite(fill->y1) || std::fabs(fill->y0) > 1e15 || std::fabs(fill->y1) > 1e15)
      return {std::numeric_limits<long>::min(), std::numeric_limits<long>::max()};
    return {static_cast<long>(std::floor(fill->y0)), static_cast<long>(std::ceil(fill->y1))};
  }
  const GlyphStamp& st = std::get<GlyphStamp>(step);
  return {st.y, st.y + static_cast<long>(st.coverage->height)};
}

void apply_step(BlockImage& img, const DrawStep& step, std::size_t row0, std::size_t row1, Touched& touched) {
  if (const auto* fill = std::get_if<BoxFill>(&step)) return img.fill(fill->x0, fill->y0, fill->x1, fill->y1, fill->color, row0, row1, touched);
  const GlyphStamp& st = std::get<GlyphStamp>(step);
  const GlyphCoverage& g = *st.coverage;
  const long first_row = std::max<long>(static_cast<long>(row0) - st.y, 0);
  const long end_row = std::min<long>(static_cast<long>(row1) - st.y, static_cast<long>(g.height));
  if (st.x >= 0 && static_cast<std::size_t>(st.x) + g.width <= img.cols) {
    // Wholly inside the image's columns: each row's covered stretch is stamped, and the drawn
    // bounds take its two ends. A covered pixel left alone already holds stronger coverage,
    // so it lies inside the bounds either way.
    const std::uint8_t colour[3] = {st.color[0], st.color[1], st.color[2]};
    // A stamp whose covered rows all lie in this band adds its ink box to the bounds at once.
    const bool whole = static_cast<long>(g.ink_y0) >= first_row && static_cast<long>(g.ink_y1) <= end_row;
    if (whole && g.ink_y1 > g.ink_y0) {
      touched.add(static_cast<std::size_t>(st.x) + g.ink_x0, static_cast<std::size_t>(st.y) + g.ink_y0);
      touched.add(static_cast<std::size_t>(st.x) + g.ink_x1 - 1, static_cast<std::size_t>(st.y) + g.ink_y1 - 1);
    }
    for (long row = first_row; row < end_row; ++row) {
      const auto [first, end] = g.spans[static_cast<std::size_t>(row)];
      if (first == end) continue;
      const auto y = static_cast<std::size_t>(st.y + row);
      const std::uint8_t* a = g.alpha.data() + static_cast<std::size_t>(row) * g.width;
      std::uint8_t* p = img.at(static_cast<std::size_t>(st.x), y);
      if (img.channels == 1) {
        for (std::size_t col = first; col < end; ++col) p[col] = std::max(p[col], a[col]);
      } else {
        for (std::size_t col = first; col < end; ++col) {
          std::uint8_t* q = p + col * 4;
          if (a[col] <= q[3]) continue;
          q[0] = colour[0];
          q[1] = colour[1];
          q[2] = colour[2];
          q[3] = a[col];
        }
      }
      if (!whole) {
        touched.add(static_cast<std::size_t>(st.x) + first, y);
        touched.add(static_cast<std::size_t>(st.x) + end - 1, y);
      }
    }
    return;
  }
  for (std::size_t row = 0; row < g.height; ++row) {
    const long y = st.y + static_cast<long>(row);
    if (y < static_cast<long>(row0) || y >= static_cast<long>(row1)) continue;
    const std::uint8_t* a = g.alpha.data() + row * g.width;
    for (std::size_t col = 0; col < g.width; ++col) {
      const long x = st.x + static_cast<long>(col);
      if (a[col] == 0 || x < 0 || static_cast<std::size_t>(x) >= img.cols) continue;
      img.cover(static_cast<std::size_t>(x), static_cast<std::size_t>(y), st.color, a[col], touched);
    }
  }
}

// The glyphs and boxes of a block, gathered in drawing order and stamped together: the
// coverages are made on this thread (a face serves one thread at a time), the stamping of a
// large image goes to the data-parallel pool in bands of rows, each band applying every
// step over it in order, so the pixels come out as a serial draw gives them.
class BlockPainter {
 public:
  explicit BlockPainter(BlockImage& img) : img_(img) {}

  // One glyph with its origin at (pen_x, baseline); false when the face has no outline for it.
  bool glyph(const LoadedFont& face, std::uint16_t glyph, float size, Rgb8 color, double pen_x, double baseline) {
    if (!face.handle || face.handle->face == nullptr) return false;
    const double scale = face_scale(face, std::isnan(size) ? 1.0f : std::max(size, 1.0f));
    if (!std::isfinite(scale) || scale <= 0.0 || !std::isfinite(pen_x) || !std::isfinite(baseline)) return true;
    if (std::fabs(pen_x) > 1e9 || std::fabs(baseline) > 1e9) return true;
    const double quarters = std::round(pen_x * 4.0);
    const long whole_x = static_cast<long>(std::floor(quarters / 4.0));
    const long phase_64 = static_cast<long>(quarters - whole_x * 4.0) * 16;
    const long whole_y = static_cast<long>(std::lround(baseline));
    bool transient = false;
    const GlyphCoverage& g = cache_.get(face, glyph, scale, phase_64, transient);
    if (!g.has_outline) return false;
    if (g.alpha.empty()) return true;
    steps_.push_back(GlyphStamp{&g, whole_x + g.left, whole_y + g.top, color});
    // A coverage past the cache's budget lasts until the next glyph: drawn now, in order.
    if (transient) flush();
    return true;
  }
  void fill(double x0, double y0, double x1, double y1, Rgb8 color) { steps_.push_back(BoxFill{x0, y0, x1, y1, color}); }
  void missing_box(float size, float advance, Rgb8 color, double pen, double baseline) {
    const double adv = advance > 1.0f ? advance : size / 2.0;
    const double m = 0.1 * adv;
    const double t = std::max(0.045 * size, 1.0);
    const double left = pen + m, right = pen + adv - m, top = baseline - 0.62 * size, bottom = baseline;
    fill(left, top, right, top + t, color);
    fill(left, bottom - t, right, bottom, color);
    fill(left, top, left + t, bottom, color);
    fill(right - t, top, right, bottom, color);
  }
  void glyph_or_box(const GlyphStyle& style, std::uint16_t glyph, float advance, double pen, double baseline) {
    if (!style.font) return;
    const bool outline = this->glyph(*style.font, glyph, style.size, style.color, pen, baseline);
    if (!outline && glyph == 0) missing_box(style.size, advance, style.color, pen, baseline);
  }

  void flush() {
    if (steps_.empty()) return;
    constexpr std::size_t kBandRows = 32;
    if (img_.cols * img_.rows >= kParallelTextPixels && img_.rows > kBandRows &&
        tbb::this_task_arena::max_concurrency() > 1) {
      const std::size_t bands = (img_.rows + kBandRows - 1) / kBandRows;
      // Each band takes the steps that reach its rows, in drawing order (a step elsewhere
      // would change nothing there).
      std::vector<std::vector<const DrawStep*>> reaching(bands);
      for (const DrawStep& step : steps_) {
        const auto [top, bottom] = step_rows(step);
        const std::size_t first = top <= 0 ? 0 : std::min(static_cast<std::size_t>(top) / kBandRows, bands);
        const std::size_t last =
            bottom <= 0 ? 0 : std::min((static_cast<std::size_t>(bottom) + kBandRows - 1) / kBandRows, bands);
        for (std::size_t b = first; b < last; ++b) reaching[b].push_back(&step);
      }
      std::vector<Touched> parts(bands);
      tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t b) {
        const std::size_t row0 = b * kBandRows, row1 = std::min(img_.rows, row0 + kBandRows);
        for (const DrawStep* step : reaching[b]) apply_step(img_, *step, row0, row1, parts[b]);
      });
      for (const Touched& t : parts) img_.drawn.join(t);
    } else {
      for (const DrawStep& step : steps_) apply_step(img_, step, 0, img_.rows, img_.drawn);
    }
    steps_.clear();
  }

 private:
  BlockImage& img_;
  GlyphCoverageCache cache_;
  std::vector<DrawStep> steps_;
};

void draw_outline(BlockImage& img, const TextOutline& outline, float width) {
  const std::size_t grow = static_cast<std::size_t>(std::ceil(width)) + 1;
  const std::size_t rx0 = img.drawn.x0 > grow ? img.drawn.x0 - grow : 0, ry0 = img.drawn.y0 > grow ? img.drawn.y0 - grow : 0;
  const std::size_t rx1 = std::min(img.drawn.x1 + grow, img.cols - 1), ry1 = std::min(img.drawn.y1 + grow, img.rows - 1);
  const std::size_t w = rx1 - rx0 + 1, h = ry1 - ry0 + 1;
  std::vector<float> grid(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t a = img.at(rx0 + x, ry0 + y)[3];
      const double d = 0.5 - a / 255.0;
      grid[y * w + x] = a >= 128 ? 0.0f : (a > 0 ? static_cast<float>(d * d) : 1e12f);
    }
  distance_transform_2d(grid, w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const double c = std::clamp(width + 0.5 - std::sqrt(static_cast<double>(grid[y * w + x])), 0.0, 1.0);
      if (c <= 0.0) continue;
      std::uint8_t* p = img.at(rx0 + x, ry0 + y);
      const double a = p[3] / 255.0;
      const double total = c * (1.0 - a) + a;
      if (total <= 0.0) continue;
      const double t = a / total;
      // Each pixel keeps its own fill colour over the outline, so coloured words stay coloured.
      for (int ch = 0; ch < 3; ++ch) p[ch] = round_byte((1.0 - t) * outline.color[ch] + t * p[ch]);
      p[3] = round_byte(total * 255.0);
      img.drawn.add(rx0 + x, ry0 + y);
    }
}

std::size_t count_spaces(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), ' ')); }

std::vector<std::uint8_t>& scratch_buffer() {
  thread_local std::vector<std::uint8_t> buffer;
  return buffer;
}

}  // namespace

void distance_transform_1d(const float* f, float* d, std::size_t* v, float* z, std::size_t n) {
  if (n == 0) return;
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<float>::infinity();
  z[1] = std::numeric_limits<float>::infinity();
  auto intersection = [&](std::size_t q, std::size_t p) {
    const double qd = static_cast<double>(q), pd = static_cast<double>(p);
    return static_cast<float>(((f[q] + qd * qd) - (f[p] + pd * pd)) / (2.0 * qd - 2.0 * pd));
  };
  for (std::size_t q = 1; q < n; ++q) {
    float s = intersection(q, v[k]);
    while (s <= z[k] && k > 0) {
      --k;
      s = intersection(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<float>::infinity();
  }
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const double dq = static_cast<double>(q) - static_cast<double>(v[k]);
    d[q] = static_cast<float>(dq * dq + f[v[k]]);
  }
}

void distance_transform_2d(std::span<float> grid, std::size_t width, std::size_t height) {
  const std::size_t n = std::max(width, height);
  std::vector<float> f(n), d(n), z(n + 1);
  std::vector<std::size_t> v(n);
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t y = 0; y < height; ++y) f[y] = grid[y * width + x];
    distance_transform_1d(f.data(), d.data(), v.data(), z.data(), height);
    for (std::size_t y = 0; y < height; ++y) grid[y * width + x] = d[y];
  }
  for (std::size_t y = 0; y < height; ++y) {
    std::copy_n(grid.data() + y * width, width, f.data());
    distance_transform_1d(f.data(), d.data(), v.data(), z.data(), width);
    std::copy_n(d.data(), width, grid.data() + y * width);
  }
}

std::optional<PixelRect> render_text_block(std::span<std::uint8_t> canvas, std::uint64_t canvas_width,
                                           std::uint64_t canvas_height, const TextBlock& block,
                                           const FontRunList& runs, const TextBlockLayout* laid_out) {
  if (runs.runs.empty() || canvas.size() / 4 < canvas_width * canvas_height) return std::nullopt;
  bool visible = false;
  for (std::size_t i = 0; i < block.text.size() && !visible;) {
    const Utf8Decoded d = decode_utf8_at(block.text, i);
    visible = !is_unicode_white_space(d.c);
    i += d.len;
  }
  if (!visible) return std::nullopt;

  std::optional<TextBlockLayout> own;
  if (!laid_out) {
    own = layout_text_block(block.text, runs, text_layout_params(block));
    if (!own) return std::nullopt;
  }
  const TextBlockLayout* layout = laid_out ? laid_out : &*own;
  const double W = std::isfinite(layout->width) ? std::max<double>(layout->width, 1.0) : 1.0;
  if (!std::isfinite(layout->height)) return std::nullopt;
  const double H = std::max<double>(layout->height, 1.0);

  const bool outline_on = block.outline && std::isfinite(block.outline->width) && block.outline->width > 0.0f;
  double overhang = 0.0;
  for (const FontRun& r : runs.runs)
    if (r.font) overhang = std::max<double>(overhang, typo_metrics_overhang(*r.font, block.engine, r.size));
  const double outline_width = outline_on ? std::min(block.outline->width, 128.0f) : 0.0;
  const double margin = 2.0 + std::ceil(outline_width) + std::ceil(overhang);
  const double cols_d = std::max(std::ceil(W + 2.0 * margin), 1.0), rows_d = std::max(std::ceil(H + 2.0 * margin), 1.0);
  if (cols_d > kMaxTextImageSide || rows_d > kMaxTextImageSide) return std::nullopt;
  const auto cols = static_cast<std::size_t>(cols_d), rows = static_cast<std::size_t>(rows_d);
  // One colour over the whole block (no outline, every style in the block's colour): the
  // image holds coverage alone and the canvas takes the block's colour.
  bool colour_sampling = outline_on;
  for (const GlyphStyle& s : layout->glyph_styles) colour_sampling = colour_sampling || s.color != block.color;
  const std::size_t channels = colour_sampling ? 4 : 1;
  const std::uint64_t bytes = static_cast<std::uint64_t>(cols) * rows * channels;
  if (!allocation_may_succeed(bytes)) return std::nullopt;
  std::vector<std::uint8_t>& scratch = scratch_buffer();
  try {
    scratch.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  BlockImage img{scratch, cols, rows, channels, {}};
  BlockPainter painter(img);

  const TextAlign align = text_align(block.align);
  const GlyphStyle& base = layout->glyph_styles[0];
  const float base_size = std::isnan(runs.runs[0].size) ? 1.0f : std::max(runs.runs[0].size, 1.0f);
  // Lines measured without shaping kern through GPOS pairs, or the legacy table alone.
  GposKernPairs pairs;
  if (std::any_of(layout->lines.begin(), layout->lines.end(), [](const TextLine& l) { return !l.glyphs; })) {
    pairs = collect_gpos_kern_pairs(*runs.runs[0].font);
    if (block.engine == TextEngine::Classic) pairs.subtables.clear();
  }
  for (std::size_t i = 0; i < layout->lines.size(); ++i) {
    const TextLine& line = layout->lines[i];
    if (!std::isfinite(line.width)) continue;
    const std::string_view text = std::string_view(block.text).substr(line.text_start, line.text_length);
    const double baseline = margin + layout->ascent + static_cast<double>(i) * layout->line_height;
    double start = margin;
    if (align == TextAlign::Center) start += (W - line.width) / 2.0;
    if (align == TextAlign::Right) start += W - line.width;
    const std::size_t spaces = count_spaces(text);
    const double extra =
        align == TextAlign::Justify && spaces > 0 && !line.final_line ? (W - line.width) / static_cast<double>(spaces) : 0.0;
    if (line.glyphs) {
      double justify = 0.0;
      for (const ShapedGlyph& g : *line.glyphs) {
        painter.glyph_or_box(layout->glyph_styles[g.style], g.glyph, g.advance, start + g.x + justify, baseline - g.y);
        if (g.is_space) justify += extra;
      }
    } else {
      const LoadedFont& face = *runs.runs[0].font;
      const double scale = face_scale(face, base_size);
      double pen = start;
      bool first = true;
      std::uint16_t previous = 0;
      for (std::size_t at = 0; at < text.size();) {
        const Utf8Decoded d = decode_utf8_at(text, at);
        at += d.len;
        const std::uint32_t id = face.glyph_index(d.c);
        const std::uint16_t glyph = id > 0xFFFF ? 0 : static_cast<std::uint16_t>(id);
        if (!first) pen += pair_kerning(pairs, face, previous, glyph, base_size);
        const float advance = static_cast<float>(face.advance_units(glyph) * scale);
        painter.glyph_or_box(base, glyph, advance, pen, baseline);
        pen += advance + block.tracking;
        if (d.c == U' ') pen += extra;
        previous = glyph;
        first = false;
      }
    }
    if (block.underline && line.width > 0.0f) {
      const double u = std::max(0.06 * base_size, 1.0);
      const double top = baseline + 0.12 * layout->ascent + u;
      const double row0 = std::floor(top), row1 = std::max(std::floor(top + u), row0 + 1.0);
      const double span = align == TextAlign::Justify ? W : line.width;
      painter.fill(start, row0, start + span, row1, block.color);
    }
  }
  painter.flush();
  if (outline_on && outline_width > 0.0 && img.drawn.any) {
    try {
      draw_outline(img, *block.outline, static_cast<float>(outline_width));
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  if (!img.drawn.any) return std::nullopt;

  // Resample rotated about the block's centre.
  const std::size_t ai = img.alpha_at();
  const double r = block.rotation, cr = std::cos(r), sr = std::sin(r);
  const double px = block.position[0], py = block.position[1];
  const double hw = cols_d / 2.0, hh = rows_d / 2.0;
  double bx0 = px, bx1 = px, by0 = py, by1 = py;
  bool first_corner = true;
  // Only the drawn part of the image (with a pixel for the bilinear footprint) can give a
  // canvas pixel any coverage.
  const double lx0 = static_cast<double>(img.drawn.x0) - 1.0 - hw, lx1 = static_cast<double>(img.drawn.x1) + 2.0 - hw;
  const double ly0 = static_cast<double>(img.drawn.y0) - 1.0 - hh, ly1 = static_cast<double>(img.drawn.y1) + 2.0 - hh;
  for (const auto& [cx, cy] : {std::pair{lx0, ly0}, std::pair{lx1, ly0}, std::pair{lx0, ly1}, std::pair{lx1, ly1}}) {
    const double x = px + cx * cr - cy * sr, y = py + cx * sr + cy * cr;
    if (first_corner) {
      bx0 = bx1 = x;
      by0 = by1 = y;
      first_corner = false;
    }
    bx0 = std::min(bx0, x);
    bx1 = std::max(bx1, x);
    by0 = std::min(by0, y);
    by1 = std::max(by1, y);
  }
  if (!std::isfinite(bx0) || !std::isfinite(bx1) || !std::isfinite(by0) || !std::isfinite(by1)) return std::nullopt;
  const double cw = static_cast<double>(canvas_width), ch = static_cast<double>(canvas_height);
  const auto dx0 = static_cast<std::uint64_t>(std::clamp(std::floor(bx0), 0.0, cw));
  const auto dx1 = static_cast<std::uint64_t>(std::clamp(std::ceil(bx1), 0.0, cw));
  const auto dy0 = static_cast<std::uint64_t>(std::clamp(std::floor(by0), 0.0, ch));
  const auto dy1 = static_cast<std::uint64_t>(std::clamp(std::ceil(by1), 0.0, ch));
  auto sample = [&](long sx, long sy) -> const std::uint8_t* {
    if (sx < 0 || sy < 0 || static_cast<std::size_t>(sx) >= cols || static_cast<std::size_t>(sy) >= rows) return nullptr;
    return img.at(static_cast<std::size_t>(sx), static_cast<std::size_t>(sy));
  };
  const double shift_x = px - hw, shift_y = py - hh;
  const bool straight = r == 0.0 && shift_x == std::floor(shift_x) && shift_y == std::floor(shift_y);
  const double cols_f = static_cast<double>(cols), rows_f = static_cast<double>(rows);
  const double du = cr, dv = -sr;
  const double n = static_cast<double>(dx1 - dx0);
  auto reach = [&](double start, double step, double limit, double& lo, double& hi) {
    // Where start + step * t lies in (-1, limit): samples outside give nothing.
    if (std::fabs(step) < 1e-12) {
      if (!(start > -1.0 && start < limit)) hi = -1.0;
      return;
    }
    double a = (-1.0 - start) / step, b = (limit - start) / step;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, std::floor(a) - 1.0);
    hi = std::min(hi, std::ceil(b) + 1.0);
  };
  // One canvas row; the columns it wrote widen `written`.
  auto resample_row = [&](std::uint64_t y, std::optional<PixelRect>& written) {
    auto wrote = [&](std::uint64_t x) {
      if (!written) {
        written = PixelRect{x, y, x, y};
        return;
      }
      written->x0 = std::min(written->x0, x);
      written->x1 = std::max(written->x1, x);
      written->y0 = std::min(written->y0, y);
      written->y1 = std::max(written->y1, y);
    };
    if (straight) {
      // Upright and on whole pixels, every sample has weight 1: a straight copy gives the
      // same result as the bilinear walk below. The image's columns on this row are walked
      // once, and the row's first and last written pixels widen `written`.
      const long sy = static_cast<long>(static_cast<double>(y) - shift_y);
      if (sy < 0 || static_cast<std::size_t>(sy) >= rows) return;
      const double left = std::max(static_cast<double>(dx0), shift_x);
      const double right = std::min(static_cast<double>(dx1), shift_x + cols_f);
      if (!(right > left)) return;
      const auto x0 = static_cast<std::uint64_t>(left), x1 = static_cast<std::uint64_t>(right);
      const std::uint8_t* src = img.at(static_cast<std::size_t>(static_cast<double>(x0) - shift_x), static_cast<std::size_t>(sy));
      std::uint8_t* out = canvas.data() + (y * canvas_width + x0) * 4;
      std::uint64_t first = x1, last = x1;
      const std::uint8_t colour[3] = {block.color[0], block.color[1], block.color[2]};
      if (channels == 4) {
        for (std::uint64_t x = x0; x < x1; ++x, src += 4, out += 4) {
          // Most of a block is clear: four clear pixels are passed over at once.
          while (x + 4 <= x1) {
            std::uint64_t two[2];
            std::memcpy(two, src, 16);
            if (((two[0] | two[1]) & kAlphaBytes) != 0) break;
            x += 4, src += 16, out += 16;
          }
          if (x >= x1) break;
          if (src[3] == 0) continue;
          std::memcpy(out, src, 4);
          if (first == x1) first = x;
          last = x;
        }
      } else {
        // The row's first and last covered pixels, then every pixel between: a covered one
        // takes the colour and its coverage, a clear one keeps what the canvas held.
        std::uint64_t a = 0, b = x1 - x0;
        while (a + 8 <= b) {
          std::uint64_t eight;
          std::memcpy(&eight, src + a, 8);
          if (eight != 0) break;
          a += 8;
        }
        while (a < b && src[a] == 0) ++a;
        while (b > a && src[b - 1] == 0) --b;
        if (a < b) {
          first = x0 + a;
          last = x0 + b - 1;
          std::uint32_t paint = 0;
          const std::uint8_t clear[4] = {colour[0], colour[1], colour[2], 0};
          std::memcpy(&paint, clear, 4);
          std::uint64_t i = a;
#if defined(__SSE2__)
          // Sixteen pixels at a time, the same selection as below.
          const __m128i zero = _mm_setzero_si128(), paint4 = _mm_set1_epi32(static_cast<int>(paint));
          for (; i + 16 <= b; i += 16) {
            const __m128i alpha = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i half[2] = {_mm_unpacklo_epi8(alpha, zero), _mm_unpackhi_epi8(alpha, zero)};
            for (int h = 0; h < 2; ++h) {
              const __m128i quarter[2] = {_mm_unpacklo_epi16(half[h], zero), _mm_unpackhi_epi16(half[h], zero)};
              for (int q = 0; q < 2; ++q) {
                auto* at = reinterpret_cast<__m128i*>(out + (i + static_cast<std::uint64_t>(h * 8 + q * 4)) * 4);
                const __m128i keep = _mm_cmpeq_epi32(quarter[q], zero);
                const __m128i now = _mm_or_si128(paint4, _mm_slli_epi32(quarter[q], 24));
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(at)), _mm_andnot_si128(keep, now)));
              }
            }
          }
#endif
          for (; i < b; ++i) {
            std::uint32_t was = 0;
            std::memcpy(&was, out + i * 4, 4);
            const std::uint32_t keep = src[i] == 0 ? ~0u : 0u;
            const std::uint32_t now = paint | (static_cast<std::uint32_t>(src[i]) << kAlphaShift);
            const std::uint32_t pixel = (was & keep) | (now & ~keep);
            std::memcpy(out + i * 4, &pixel, 4);
          }
        }
      }
      if (first == x1) return;
      wrote(first);
      wrote(last);
      return;
    }
    // Bilinear: each canvas pixel centre maps back into the image; along a row the image
    // position moves by (cos r, -sin r), so each row only walks the stretch that lands on it.
    const double dx = static_cast<double>(dx0) + 0.5 - px, dy = static_cast<double>(y) + 0.5 - py;
    const double u0 = hw + dx * cr + dy * sr - 0.5, v0 = hh - dx * sr + dy * cr - 0.5;
    double lo = 0.0, hi = n;
    reach(u0, du, cols_f, lo, hi);
    reach(v0, dv, rows_f, lo, hi);
    if (!(hi > lo)) return;
    const auto t0 = static_cast<std::uint64_t>(lo), t1 = static_cast<std::uint64_t>(hi);
    std::uint8_t* row_out = canvas.data() + (y * canvas_width + dx0) * 4;
    for (std::uint64_t t = t0; t < t1; ++t) {
      const double u = u0 + du * static_cast<double>(t), v = v0 + dv * static_cast<double>(t);
      // Truncation floors here: u and v stay above -4 on the walked stretch.
      const long iu = static_cast<long>(u + 4.0) - 4, iv = static_cast<long>(v + 4.0) - 4;
      const double au = u - static_cast<double>(iu), av = v - static_cast<double>(iv);
      const std::uint8_t* nb[4] = {sample(iu, iv), sample(iu + 1, iv), sample(iu, iv + 1), sample(iu + 1, iv + 1)};
      if ((nb[0] == nullptr || nb[0][ai] == 0) && (nb[1] == nullptr || nb[1][ai] == 0) &&
          (nb[2] == nullptr || nb[2][ai] == 0) && (nb[3] == nullptr || nb[3][ai] == 0))
        continue;
      const double w[4] = {(1 - au) * (1 - av), au * (1 - av), (1 - au) * av, au * av};
      double total = 0.0, rgb[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (nb[k] == nullptr || w[k] == 0.0) continue;
        const double wa = w[k] * nb[k][ai];
        total += wa;
        if (colour_sampling)
          for (int c = 0; c < 3; ++c) rgb[c] += wa * nb[k][c];
      }
      const std::uint8_t alpha = round_byte(total);
      if (alpha == 0) continue;
      std::uint8_t* out = row_out + t * 4;
      for (int c = 0; c < 3; ++c) out[c] = colour_sampling ? round_byte(rgb[c] / total) : block.color[c];
      out[3] = alpha;
      wrote(dx0 + t);
    }
  };
  // Rows are independent: a large block is resampled in bands on the data-parallel pool,
  // each band widening a rectangle of its own, joined afterwards. Same bytes either way.
  std::optional<PixelRect> written;
  auto join = [](std::optional<PixelRect>& into, const std::optional<PixelRect>& part) {
    if (!part) return;
    if (!into) {
      into = part;
      return;
    }
    into->x0 = std::min(into->x0, part->x0);
    into->x1 = std::max(into->x1, part->x1);
    into->y0 = std::min(into->y0, part->y0);
    into->y1 = std::max(into->y1, part->y1);
  };
  const std::uint64_t band_rows = dy1 > dy0 ? dy1 - dy0 : 0;
  if (band_rows * (dx1 - dx0) >= kParallelTextPixels && tbb::this_task_arena::max_concurrency() > 1) {
    constexpr std::uint64_t kBandRows = 32;
    const std::uint64_t bands = (band_rows + kBandRows - 1) / kBandRows;
    std::vector<std::optional<PixelRect>> parts(bands);
    tbb::parallel_for(std::uint64_t{0}, bands, [&](std::uint64_t b) {
      for (std::uint64_t y = dy0 + b * kBandRows; y < std::min(dy1, dy0 + (b + 1) * kBandRows); ++y) resample_row(y, parts[b]);
    });
    for (const auto& part : parts) join(written, part);
  } else {
    for (std::uint64_t y = dy0; y < dy1; ++y) resample_row(y, written);
  }
  if (scratch.capacity() > kScratchKeep && bytes <= kScratchKeep) {
    scratch.clear();
    scratch.shrink_to_fit();
    scratch.reserve(kScratchKeep);
  }
  return written;
}

}  // namespace quoril
