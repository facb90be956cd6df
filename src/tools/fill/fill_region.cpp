#include "tools/fill/fill_region.h"

#include "common/assert.h"
#include "common/process_values.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quoril {

namespace {

constexpr float kGreyLinear = 0.2158605f;  // the linear value of the sRGB byte 128
constexpr std::uint64_t kParallelPixels = 32768;

Lab linear_to_oklab(float r, float g, float b) {
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

LabPair composite_pair(float r, float g, float b, float a) {
  const float grey = kGreyLinear * (1.0f - a), white = 1.0f - a;
  return {linear_to_oklab(r + grey, g + grey, b + grey), linear_to_oklab(r + white, g + white, b + white)};
}

float dist_sq(const Lab& p, const Lab& q) {
  const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

std::uint32_t load_rgba(std::span<const std::uint8_t> px, std::uint64_t index) {
  std::uint32_t v;
  std::memcpy(&v, px.data() + index * 4, 4);
  return v;
}

bool pool_parallel() { return tbb::this_task_arena::max_concurrency() > 1; }

// Runs fn(a, b) over [0, n) in blocks of about `grain`, over the pool when n is large.
template <typename Fn>
void parallel_blocks(std::uint64_t n, std::uint64_t grain, Fn&& fn) {
  if (n < kParallelPixels || !pool_parallel()) return fn(std::uint64_t{0}, n);
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::uint64_t>& r) { fn(r.begin(), r.end()); });
}

// The colour distance of steps 3 to 5 of the test: grey distance for two opaque colours,
// otherwise the larger of the grey and white distances.
float seed_distance(const FillSeed& seed, const LabPair& pair, std::uint8_t alpha) {
  const float d1 = dist_sq(pair.grey, seed.seed_lab_grey);
  if (seed.seed_opaque && alpha == 255) return d1;
  const float d2 = dist_sq(pair.white, seed.seed_lab_white);
  return std::isnan(d2) ? d1 : std::max(d1, d2);
}

}  // namespace

float fill_tolerance_sq(std::uint32_t tolerance) {
  const float t = static_cast<float>(std::min<std::uint32_t>(tolerance, 100));
  const float r = (std::exp(0.04f * t) - 1.0f) / 53.59815f;
  return r * r;
}

LabPair pixel_oklab_pair(const FillSeed& seed, std::uint64_t index) {
  const auto& lut = srgb_to_linear_table();
  const std::uint8_t* p = seed.pixels.data() + index * 4;
  const float a = p[3] / 255.0f;
  float r = lut[p[0]], g = lut[p[1]], b = lut[p[2]];
  if (!seed.premultiplied) {
    r *= a;
    g *= a;
    b *= a;
  }
  return composite_pair(r, g, b, a);
}

FillSeed build_fill_seed(std::span<const std::uint8_t> pixels, std::uint64_t seed_index, std::uint32_t tolerance,
                         std::span<const std::uint8_t> restriction, bool premultiplied, std::uint32_t width,
                         std::uint32_t height, std::uint8_t sample) {
  FillSeed s;
  s.restriction = restriction;
  s.pixels = pixels;
  s.premultiplied = premultiplied;
  s.tolerance_sq = fill_tolerance_sq(tolerance);
  s.exact_allowed = sample < 2;
  s.seed_rgba = load_rgba(pixels, seed_index);
  s.seed_opaque = pixels[seed_index * 4 + 3] == 255;
  if (sample < 2 || width == 0 || height == 0) {
    const LabPair pair = pixel_oklab_pair(s, seed_index);
    s.seed_lab_grey = pair.grey;
    s.seed_lab_white = pair.white;
    return s;
  }
  const auto& lut = srgb_to_linear_table();
  const std::int64_t k = sample / 2;
  const std::int64_t x = static_cast<std::int64_t>(seed_index % width), y = static_cast<std::int64_t>(seed_index / width);
  const std::int64_t xa = std::max<std::int64_t>(0, x - k), xb = std::min<std::int64_t>(width - 1, x + k);
  const std::int64_t ya = std::max<std::int64_t>(0, y - k), yb = std::min<std::int64_t>(height - 1, y + k);
  double sum[4] = {0, 0, 0, 0};
  double count = 0;
  for (std::int64_t yy = ya; yy <= yb; ++yy) {
    for (std::int64_t xx = xa; xx <= xb; ++xx) {
      const std::uint8_t* p = pixels.data() + (static_cast<std::uint64_t>(yy) * width + static_cast<std::uint64_t>(xx)) * 4;
      const float a = p[3] / 255.0f;
      const float mul = premultiplied ? 1.0f : a;
      sum[0] += lut[p[0]] * mul;
      sum[1] += lut[p[1]] * mul;
      sum[2] += lut[p[2]] * mul;
      sum[3] += a;
      count += 1;
    }
  }
  const float m = static_cast<float>(sum[3] / count);
  const LabPair pair = composite_pair(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                                      static_cast<float>(sum[2] / count), m);
  s.seed_lab_grey = pair.grey;
  s.seed_lab_white = pair.white;
  s.seed_opaque = m >= 1.0f;
  return s;
}

bool pixel_matches_fill_seed(const FillSeed& seed, std::uint64_t index) {
  if (!seed.restriction.empty() && seed.restriction[index] == 0) return false;
  if (seed.exact_allowed && load_rgba(seed.pixels, index) == seed.seed_rgba) return true;
  if (seed.tolerance_sq <= 0) return false;
  return seed.tolerance_sq >= seed_distance(seed, pixel_oklab_pair(seed, index), seed.pixels[index * 4 + 3]);
}

namespace {

// pixel_matches_fill_seed remembering the last colour that took the full colour test: line
// art and flat areas repeat a handful of colours, and the test reads nothing but the colour.
class RememberingTest {
 public:
  explicit RememberingTest(const FillSeed& seed) : seed_(seed) {}
  bool operator()(std::uint64_t index) {
    if (!seed_.restriction.empty() && seed_.restriction[index] == 0) return false;
    const std::uint32_t v = load_rgba(seed_.pixels, index);
    if (seed_.exact_allowed && v == seed_.seed_rgba) return true;
    if (seed_.tolerance_sq <= 0) return false;
    if (!known_ || v != rgba_) {
      rgba_ = v;
      known_ = true;
      match_ = seed_.tolerance_sq >= seed_distance(seed_, pixel_oklab_pair(seed_, index), seed_.pixels[index * 4 + 3]);
    }
    return match_;
  }

 private:
  const FillSeed& seed_;
  std::uint32_t rgba_ = 0;
  bool known_ = false, match_ = false;
};

// Writes `base + (match ? 1 : 0)` for every pixel into `out`, over the pool on large canvases.
void match_range_into(const FillSeed& seed, std::uint64_t a, std::uint64_t b, std::uint8_t* out, std::uint8_t base) {
  // Pixels equal to the seed's colour need no colour test: a flat area goes at memory speed,
  // sixteen pixels a step where the processor allows.
  RememberingTest test(seed);
  std::uint64_t i = a;
#if defined(__SSE2__)
  if (seed.exact_allowed && seed.restriction.empty()) {
    const std::uint8_t* px = seed.pixels.data();
    const __m128i want = _mm_set1_epi32(static_cast<int>(seed.seed_rgba));
    const __m128i yes = _mm_set1_epi8(static_cast<char>(base + 1));
    const auto equal4 = [&](std::uint64_t at) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at * 4)), want);
    };
    for (; i + 16 <= b; i += 16) {
      const __m128i eq = _mm_packs_epi16(_mm_packs_epi32(equal4(i), equal4(i + 4)),
                                         _mm_packs_epi32(equal4(i + 8), equal4(i + 12)));
      if (_mm_movemask_epi8(eq) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), yes);
        continue;
      }
      for (std::uint64_t k = i; k < i + 16; ++k) out[k] = static_cast<std::uint8_t>(base + test(k));
    }
  }
#endif
  for (; i < b; ++i) out[i] = static_cast<std::uint8_t>(base + test(i));
}

void match_map_into(const FillSeed& seed, std::uint64_t n, std::uint8_t* out, std::uint8_t base) {
  parallel_blocks(n, 16384, [&](std::uint64_t a, std::uint64_t b) { match_range_into(seed, a, b, out, base); });
}

}  // namespace

BytePlane fill_match_map(const FillSeed& seed, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t n = std::uint64_t{width} * height;
  BytePlane out(n);  // every entry written below
  match_map_into(seed, n, out.data(), 0);
  return out;
}

FillMatchCache make_fill_match_cache(const FillSeed& seed, std::uint32_t width, std::uint32_t height,
                                     std::span<std::uint8_t> storage) {
  FillMatchCache c;
  const std::uint64_t n = std::uint64_t{width} * height;
  c.parallel_allowed = n >= kParallelPixels && pool_parallel();
  c.threshold = n / 64;
  if (storage.empty()) {
    c.owned.resize(n);
    c.cache = c.owned;
  } else {
    QUORIL_ASSERT(storage.size() == n, "fill cache storage differs from the canvas");
    c.cache = storage;
  }
  // Zeroed by the pool: on a large canvas the first touch of a fresh plane is most of its cost.
  parallel_blocks(n, 1u << 18, [&](std::uint64_t a, std::uint64_t b) { std::memset(c.cache.data() + a, 0, b - a); });
  c.seed = seed;
  c.width = width;
  c.height = height;
  return c;
}

bool cached_fill_match(FillMatchCache& c, std::uint64_t index) {
  const std::uint8_t v = c.cache[index];
  if (v != 0) return v == 2;
  const bool m = pixel_matches_fill_seed(c.seed, index);
  c.cache[index] = m ? 2 : 1;
  ++c.tests;
  if (c.parallel_allowed && c.tests >= c.threshold) {
    // The fill has grown large: one parallel pass answers every remaining test, written
    // straight into the cache (1 no, 2 yes).
    match_map_into(c.seed, c.cache.size(), c.cache.data(), 1);
    c.parallel_allowed = false;
    c.complete = true;
  }
  return m;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint8_t kMatch = 2, kFilled = 3;  // in the completed cache; 1 is no match

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The first index in [x, end) whose byte is not `v` (end when none).
std::uint32_t run_end(const std::uint8_t* row, std::uint32_t x, std::uint32_t end, std::uint8_t v) {
  const std::uint64_t pattern = kOnes * v;
  while (x + 8 <= end) {
    const std::uint64_t diff = load_word(row + x) ^ pattern;
    if (diff != 0) return x + static_cast<std::uint32_t>(std::countr_zero(diff) / 8);
    x += 8;
  }
  while (x < end && row[x] == v) ++x;
  return x;
}

// The smallest index i <= x with every byte of [i, x] equal to `v` (row[x] is `v`).
std::uint32_t run_start(const std::uint8_t* row, std::uint32_t x, std::uint8_t v) {
  const std::uint64_t pattern = kOnes * v;
  while (x >= 8) {
    const std::uint64_t diff = load_word(row + x - 8) ^ pattern;
    if (diff != 0) return x - static_cast<std::uint32_t>(std::countl_zero(diff) / 8);
    x -= 8;
  }
  while (x > 0 && row[x - 1] == v) --x;
  return x;
}

// The first index in [x, end) whose byte is `v` (end when none).
std::uint32_t find_byte(const std::uint8_t* row, std::uint32_t x, std::uint32_t end, std::uint8_t v) {
  const std::uint64_t pattern = kOnes * v;
  while (x + 8 <= end) {
    const std::uint64_t t = load_word(row + x) ^ pattern;
    const std::uint64_t zero = (t - kOnes) & ~t & (kOnes * 0x80);
    if (zero != 0) return x + static_cast<std::uint32_t>(std::countr_zero(zero) / 8);
    x += 8;
  }
  while (x < end && row[x] != v) ++x;
  return x;
}

void grow_bounds(std::optional<RegionBounds>& bounds, std::uint32_t left, std::uint32_t right, std::uint32_t y) {
  if (!bounds) {
    bounds = RegionBounds{left, y, right, y};
    return;
  }
  bounds->x0 = std::min(bounds->x0, left);
  bounds->x1 = std::max(bounds->x1, right);
  bounds->y0 = std::min(bounds->y0, y);
  bounds->y1 = std::max(bounds->y1, y);
}

// Writes the whole region from the cache's filled marks and puts the cache back to its match
// values; rows outside the bounds hold no mark and are only cleared.
void region_from_cache(std::span<std::uint8_t> region, FillMatchCache& cache,
                       const std::optional<RegionBounds>& bounds) {
  const std::uint64_t width = cache.width;
  std::uint8_t* c = cache.cache.data();
  std::uint8_t* out = region.data();
  const std::uint64_t first = bounds ? bounds->y0 * width : 0, last = bounds ? (bounds->y1 + 1) * width : 0;
  parallel_blocks(region.size(), 1u << 18, [&](std::uint64_t a, std::uint64_t b) {
    const std::uint64_t lo = std::clamp(first, a, b), hi = std::clamp(last, a, b);
    std::memset(out + a, 0, lo - a);
    std::memset(out + hi, 0, b - hi);
    std::uint64_t i = lo;
#if defined(__SSE2__)
    // The region is stored last: where it shares the cache's bytes, it is what remains.
    const __m128i filled = _mm_set1_epi8(static_cast<char>(kFilled)), ones = _mm_set1_epi8(1);
    for (; i + 16 <= hi; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      const __m128i mark = _mm_and_si128(_mm_cmpeq_epi8(v, filled), ones);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), _mm_sub_epi8(v, mark));  // kFilled - 1 = kMatch
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mark);
    }
#endif
    for (; i < hi; ++i) {
      const bool mark = c[i] == kFilled;
      c[i] = mark ? kMatch : c[i];
      out[i] = mark ? 1 : 0;
    }
  });
}

// The scanline fill over a completed cache, eight pixels a step: matching pixels reached from
// (x, y) become kFilled.
std::optional<RegionBounds> word_flood_fill(FillMatchCache& cache, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t width = cache.width, height = cache.height;
  std::uint8_t* c = cache.cache.data();
  std::optional<RegionBounds> bounds;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  stack.emplace_back(x, y);
  while (!stack.empty()) {
    const auto [px, py] = stack.back();
    stack.pop_back();
    std::uint8_t* row = c + std::uint64_t{py} * width;
    if (row[px] != kMatch) continue;
    const std::uint32_t left = run_start(row, px, kMatch), end = run_end(row, px, width, kMatch);
    std::memset(row + left, kFilled, end - left);
    grow_bounds(bounds, left, end - 1, py);
    for (int dir = 0; dir < 2; ++dir) {
      if ((dir == 0 && py == 0) || (dir == 1 && py + 1 >= height)) continue;
      const std::uint32_t ny = dir == 0 ? py - 1 : py + 1;
      const std::uint8_t* next = c + std::uint64_t{ny} * width;
      for (std::uint32_t cx = find_byte(next, left, end, kMatch); cx < end;
           cx = find_byte(next, run_end(next, cx, end, kMatch), end, kMatch))
        stack.emplace_back(cx, ny);
    }
  }
  return bounds;
}

// The scanline fill while the cache is still being filled in: pixels are tested as the fill
// reaches them, and filled ones are marked kFilled in the cache. Gives up (none, with
// `cache.complete` set) as soon as the parallel pass has answered every test, since that pass
// overwrites the marks.
std::optional<RegionBounds> lazy_flood_fill(FillMatchCache& cache, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t width = cache.width, height = cache.height;
  std::uint8_t* c = cache.cache.data();
  const auto open = [&](std::uint64_t i) { return c[i] != kFilled && cached_fill_match(cache, i); };
  std::optional<RegionBounds> bounds;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  stack.emplace_back(x, y);
  while (!stack.empty()) {
    const auto [px, py] = stack.back();
    stack.pop_back();
    const std::uint64_t row = std::uint64_t{py} * width;
    if (!open(row + px)) {
      if (cache.complete) return std::nullopt;
      continue;
    }
    std::uint32_t left = px, right = px;
    while (left > 0 && open(row + left - 1)) --left;
    while (right + 1 < width && open(row + right + 1)) ++right;
    if (cache.complete) return std::nullopt;
    std::memset(c + row + left, kFilled, right - left + 1);
    grow_bounds(bounds, left, right, py);
    for (int dir = 0; dir < 2; ++dir) {
      if (dir == 0 && py == 0) continue;
      if (dir == 1 && py + 1 >= height) continue;
      const std::uint32_t ny = dir == 0 ? py - 1 : py + 1;
      const std::uint64_t nrow = std::uint64_t{ny} * width;
      std::uint32_t cx = left;
      while (cx <= right) {
        if (!open(nrow + cx)) {
          ++cx;
          continue;
        }
        stack.emplace_back(cx, ny);
        while (cx <= right && open(nrow + cx)) ++cx;
      }
      if (cache.complete) return std::nullopt;
    }
  }
  return bounds;
}

}  // namespace

std::optional<RegionBounds> scanline_flood_fill(std::span<std::uint8_t> region, FillMatchCache& cache,
                                                std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                                std::uint32_t y) {
  QUORIL_ASSERT(cache.width == width && cache.height == height && region.size() == cache.cache.size(),
                "fill cache and region differ from the canvas");
  if (x >= width || y >= height) {
    std::fill(region.begin(), region.end(), std::uint8_t{0});
    return std::nullopt;
  }
  std::optional<RegionBounds> bounds;
  if (!cache.complete) bounds = lazy_flood_fill(cache, x, y);
  // The fill grew past the point where every pixel was tested at once: it starts again over
  // the completed cache, eight pixels a step.
  if (cache.complete) bounds = word_flood_fill(cache, x, y);
  region_from_cache(region, cache, bounds);
  return bounds;
}

std::optional<RegionBounds> mask_bounds(std::span<const std::uint8_t> mask, std::uint32_t width,
                                        const RegionBounds& within) {
  std::optional<RegionBounds> b;
  for (std::uint32_t y = within.y0; y <= within.y1; ++y) {
    const std::uint8_t* row = mask.data() + std::uint64_t{y} * width;
    for (std::uint32_t x = within.x0; x <= within.x1; ++x) {
      if (row[x] == 0) continue;
      if (!b) {
        b = RegionBounds{x, y, x, y};
      } else {
        b->x0 = std::min(b->x0, x);
        b->x1 = std::max(b->x1, x);
        b->y1 = y;
      }
    }
  }
  return b;
}

std::optional<RegionBounds> flood_fill_region(std::vector<std::uint8_t>& region, std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height, std::uint64_t x,
                                              std::uint64_t y, std::uint8_t tolerance,
                                              std::span<const std::uint8_t> restriction,
                                              const FillRegionOptions& options, bool premultiplied) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (x >= width || y >= height) {
    region.assign(n, 0);
    return std::nullopt;
  }
  region.resize(n);  // every byte is written below
  const std::uint64_t seed_index = x + y * width;
  if (!options.contiguous) {
    const FillSeed seed = build_fill_seed(pixels, seed_index, tolerance, restriction, premultiplied, width, height,
                                          options.sample);
    match_map_into(seed, n, region.data(), 0);
    return mask_bounds(region, width, RegionBounds{0, 0, width - 1, height - 1});
  }
  if (options.close_gap > 0) {
    return close_gap_flood_fill(region, pixels, width, height, static_cast<std::uint32_t>(x),
                                static_cast<std::uint32_t>(y), tolerance, restriction, premultiplied, options);
  }
  const FillSeed seed =
      build_fill_seed(pixels, seed_index, tolerance, restriction, premultiplied, width, height, options.sample);
  // The region's own bytes hold the cache: nothing else reads it after the fill.
  FillMatchCache cache = make_fill_match_cache(seed, width, height, region);
  return scanline_flood_fill(region, cache, width, height, static_cast<std::uint32_t>(x),
                             static_cast<std::uint32_t>(y));
}

DistancePlane chamfer_distance_map(std::span<const std::uint8_t> mask, std::uint32_t width,
                                                std::uint32_t height) {
  DistancePlane d(std::uint64_t{width} * height);  // every entry written
  chamfer_distance_into(mask, width, height, d);
  return d;
}

// Each pass takes a row's offers from the row before it first (no pixel of the row depends on
// another there, so those loops run in vector lanes), then sweeps the offers along the row. A
// minimum does not depend on the order its offers come in, so the distances are those of
// relaxing every neighbour pixel by pixel.
void chamfer_distance_into(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                           std::span<std::uint16_t> d) {
  const std::uint64_t n = std::uint64_t{width} * height;
  // Eight distances at a time; the build leaves loops of unknown length scalar.
  typedef std::uint16_t DistanceLanes __attribute__((vector_size(16)));
  typedef std::uint8_t MaskLanes __attribute__((vector_size(8)));
  std::uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    MaskLanes m;
    std::memcpy(&m, mask.data() + i, sizeof m);
    // All ones (65535) where the mask is 0.
    const auto v = reinterpret_cast<DistanceLanes>(__builtin_convertvector(m, DistanceLanes) == DistanceLanes{});
    std::memcpy(d.data() + i, &v, sizeof v);
  }
  for (; i < n; ++i) d[i] = mask[i] != 0 ? 0 : 65535;
  // min(v, from + step), the sum held at 65535.
  const auto offer = [](std::uint16_t v, std::uint16_t from, std::uint16_t step) {
    const std::uint32_t c = std::min<std::uint32_t>(std::uint32_t{from} + step, 65535);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, c));
  };
  const auto offer_lanes = [](DistanceLanes v, DistanceLanes from, std::uint16_t step) {
    const DistanceLanes sum = from + step;
    const DistanceLanes held = sum < from ? DistanceLanes{} + 65535 : sum;  // wrapped: past 65535
    return held < v ? held : v;
  };
  const auto lanes_at = [](const std::uint16_t* p) {
    DistanceLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto from_row = [&](std::uint16_t* row, const std::uint16_t* prev) {
    row[0] = offer(row[0], prev[0], 3);
    if (width > 1) row[0] = offer(row[0], prev[1], 4);
    std::uint32_t x = 1;
    for (; x + 9 <= width; x += 8) {
      const DistanceLanes v = offer_lanes(offer_lanes(offer_lanes(lanes_at(row + x), lanes_at(prev + x), 3),
                                                      lanes_at(prev + x - 1), 4),
                                          lanes_at(prev + x + 1), 4);
      std::memcpy(row + x, &v, sizeof v);
    }
    for (; x + 1 < width; ++x) row[x] = offer(offer(offer(row[x], prev[x], 3), prev[x - 1], 4), prev[x + 1], 4);
    if (width > 1) row[width - 1] = offer(offer(row[width - 1], prev[width - 1], 3), prev[width - 2], 4);
  };
  // The sweeps carry the last distance in a register: read back from the row, each pixel
  // would wait for the store before it.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint16_t* row = d.data() + std::uint64_t{y} * width;
    if (y > 0) from_row(row, row - width);
    std::uint16_t last = row[0];
    for (std::uint32_t x = 1; x < width; ++x) row[x] = last = offer(row[x], last, 3);
  }
  for (std::uint32_t y = height; y-- > 0;) {
    std::uint16_t* row = d.data() + std::uint64_t{y} * width;
    if (y + 1 < height) from_row(row, row + width);
    std::uint16_t last = row[width - 1];
    for (std::uint32_t x = width - 1; x-- > 0;) row[x] = last = offer(row[x], last, 3);
  }
}

BytePlane color_match_mask_in_rect(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height, std::uint64_t seed_index,
                                                   std::uint32_t tolerance, bool premultiplied, std::uint8_t sample,
                                                   const RegionBounds& rect, std::span<const std::uint8_t> region,
                                                   std::span<const std::uint8_t> soft) {
  const std::uint32_t rw = rect.x1 - rect.x0 + 1, rh = rect.y1 - rect.y0 + 1;
  BytePlane out(std::uint64_t{rw} * rh, 0);
  const float r2 = fill_tolerance_sq(tolerance);
  const FillSeed seed = r2 > 0 ? build_fill_seed(pixels, seed_index, tolerance, {}, premultiplied, width, height, sample)
                               : FillSeed{};
  for (std::uint32_t y = 0; y < rh; ++y) {
    for (std::uint32_t x = 0; x < rw; ++x) {
      const std::uint64_t i = std::uint64_t{rect.y0 + y} * width + rect.x0 + x;
      if (region[i] != 1) continue;
      std::uint8_t& o = out[std::uint64_t{y} * rw + x];
      if (r2 <= 0 || soft[i] == 0) {
        o = 255;
        continue;
      }
      const float d = seed_distance(seed, pixel_oklab_pair(seed, i), pixels[i * 4 + 3]);
      const float c = 1.0f - std::sqrt(d / r2);
      const float v = std::clamp(std::clamp(2.0f * c, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f);
      o = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

}  // namespace quoril
