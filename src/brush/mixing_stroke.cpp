/*
 * Drives a colour-mixing stroke from touch-down to the composited layer. begin_mixing_stroke sizes
 * the per-stroke state, queue_mixing_dabs turns placed dabs into batches with weights, and
 * apply_stroke_dabs loads the needed canvas tiles, seeds the carried paint and stamps the batches
 * in order. MixingStrokeState holds the queue, the tile cache and one carried colour per symmetry
 * copy; StrokePreviewBuffers holds the painted result and the rectangles that say where it lies.
 * Those rectangles drive uploads and clearing, so code that writes the buffers must widen them.
 * The composite functions at the end lay the buffers over a layer in linear light.
 */
#include "brush/mixing_stroke.h"

#include "brush/brush_math.h"
#include "brush/stroke_builder.h"
#include "common/assert.h"
#include "common/numeric.h"
#include "common/pressure_curve.h"
#include "common/process_values.h"
#include "common/stroke_preview_sampling.h"

#include <array>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <numbers>

namespace quoril {

namespace {

// std::clamp passes NaN through unchanged, so preset and input values go through here before they
// are clamped.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Rounds up, so a 257 pixel wide canvas has 2 tiles across and an empty one has 0. The width is
// widened first so that the addition cannot wrap at 32 bits.
std::uint64_t tiles_across(std::uint32_t width) { return (std::uint64_t{width} + kPickupTileSize - 1) / kPickupTileSize; }
std::uint64_t tiles_down(std::uint32_t height) { return (std::uint64_t{height} + kPickupTileSize - 1) / kPickupTileSize; }

// sRGB transfer function and its inverse, on 0..1.
float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float srgb_encode(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

// These are the row sums of the matrix in to_lab, so sRGB white divides to 1 on each axis and
// lands on L 100 with a and b at about 0.
constexpr float kWhite[3] = {0.95047f, 1.0f, 1.08883f};

float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }
// Picks the branch by comparing the cube with the threshold lab_f uses, so each value goes back
// through the branch it came from.
float lab_f_inverse(float t) {
  const float c = t * t * t;
  return c > 0.008856f ? c : (t - 16.0f / 116.0f) / 7.787f;
}

std::array<float, 3> to_lab(Rgbf c) {
  const float r = srgb_decode(c[0] / 255.0f), g = srgb_decode(c[1] / 255.0f), b = srgb_decode(c[2] / 255.0f);
  const float x = 0.4124564f * r + 0.3575761f * g + 0.1804375f * b;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
  const float z = 0.0193339f * r + 0.1191920f * g + 0.9503041f * b;
  const float fx = lab_f(x / kWhite[0]), fy = lab_f(y / kWhite[1]), fz = lab_f(z / kWhite[2]);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Rgbf from_lab(std::array<float, 3> lab) {
  const float fy = (lab[0] + 16.0f) / 116.0f, fx = fy + lab[1] / 500.0f, fz = fy - lab[2] / 200.0f;
  const float x = lab_f_inverse(fx) * kWhite[0], y = lab_f_inverse(fy) * kWhite[1], z = lab_f_inverse(fz) * kWhite[2];
  const float lin[3] = {3.2404542f * x - 1.5371385f * y - 0.4985314f * z,
                        -0.9692660f * x + 1.8760108f * y + 0.0415560f * z,
                        0.0556434f * x - 0.2040259f * y + 1.0572252f * z};
  Rgbf out;
  // A Lab mix can fall outside the sRGB gamut, so each channel is clipped on its own before it is
  // scaled back to 0..255.
  for (int k = 0; k < 3; ++k) out[k] = std::clamp(srgb_encode(std::max(lin[k], 0.0f)), 0.0f, 1.0f) * 255.0f;
  return out;
}

// Mirrors the digits of n about the point: 6 in base 2 is 110, which becomes 0.011, or 0.375. The
// result stays below 1, and n = 0 gives 0.
float radical_inverse(std::uint32_t n, std::uint32_t base) {
  double inv = 1.0 / base, f = inv, r = 0.0;
  for (; n > 0; n /= base, f *= inv) r += f * (n % base);
  return float(r);
}

}  // namespace

void widen_rect(std::optional<PixelRect>& slot, const PixelRect& r) { slot = slot ? union_rect(*slot, r) : r; }

// Rounds outwards to an inclusive box: x = 10 with reach 2.5 covers columns 7 to 13 before the
// canvas edges cut it.
std::optional<PixelRect> dab_bounds(float x, float y, float reach, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::int64_t x0 = std::max<std::int64_t>(saturating_cast<std::int64_t>(std::floor(x - reach)), 0);
  const std::int64_t y0 = std::max<std::int64_t>(saturating_cast<std::int64_t>(std::floor(y - reach)), 0);
  const std::int64_t x1 = std::min<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(x + reach)), width - 1);
  const std::int64_t y1 = std::min<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(y + reach)), height - 1);
  // A dab beyond the right or bottom edge fails the first two tests. One beyond the left or top
  // edge has its start raised to 0 while its end stays negative, which the last two catch.
  if (x0 >= std::int64_t{width} || y0 >= std::int64_t{height} || x1 < x0 || y1 < y0) return std::nullopt;
  return PixelRect{std::uint64_t(x0), std::uint64_t(y0), std::uint64_t(x1), std::uint64_t(y1)};
}

// Both row bounds are inclusive and y0 must not exceed y1, since the height is computed unsigned.
// The callback may run on several threads at once, so it must write nothing that another row uses.
bool stamp_box_rows(std::uint64_t y0, std::uint64_t y1, std::uint64_t columns,
                    const std::function<bool(std::uint64_t)>& row) {
  if (!dab_rows_split(y1 - y0 + 1, columns, tbb::this_task_arena::max_concurrency())) {
    bool any = false;
    // The bitwise form calls row for each line even after one has reported a change; a
    // short-circuiting || would leave the remaining rows unstamped.
    for (std::uint64_t y = y0; y <= y1; ++y) any |= row(y);
    return any;
  }
  return tbb::parallel_reduce(
      tbb::blocked_range<std::uint64_t>(y0, y1 + 1), false,
      [&](const tbb::blocked_range<std::uint64_t>& r, bool any) {
        for (std::uint64_t y = r.begin(); y != r.end(); ++y) any |= row(y);
        return any;
      },
      [](bool a, bool b) { return a || b; });
}

void reset_stroke_buffers(StrokePreviewBuffers& b, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, because the product of two 32-bit sides can exceed 32 bits.
  const std::size_t n = std::size_t{width} * height;
  // Zeroes the rectangle and hands its pages back (the buffers hold zeros outside it).
  const auto clear = [&](const std::optional<PixelRect>& r, auto& buffer, std::size_t per_pixel) {
    if (!r) return;
    using T = typename std::decay_t<decltype(buffer)>::value_type;
    const std::size_t bytes = per_pixel * sizeof(T);
    // Starts at the rectangle's first pixel and steps by a whole canvas row, so the four arguments
    // are start, stride, bytes per row and row count.
    release_zero_rows(buffer.data() + (r->y0 * width + r->x0) * per_pixel, std::size_t{width} * bytes,
                      (r->x1 - r->x0 + 1) * bytes, r->y1 - r->y0 + 1);
  };
  // Partial clearing relies on stroke_rect and coverage_rect enclosing whatever was written. They
  // are therefore read here and reset only at the end of the function.
  if (b.width == width && b.height == height && b.color.size() == n * 4 && b.scratch.size() == n &&
      b.coverage.size() == n) {
    // The same canvas: only where the last stroke painted needs clearing.
    clear(b.stroke_rect, b.color, 4);
    clear(b.stroke_rect, b.scratch, 1);
    clear(b.coverage_rect, b.coverage, 1);
  } else {
    b.width = width;
    b.height = height;
    fresh_zero_pages(b.color, n * 4);
    fresh_zero_pages(b.scratch, n);
    fresh_zero_pages(b.coverage, n);
  }
  b.coverage_mode = false;
  b.upload_rect.reset();
  b.stroke_rect.reset();
  b.coverage_rect.reset();
  b.dirty_rect.reset();
}

// The boost and lightness are only made finite here; their ranges are enforced where they are
// used, in mixing_pickup_share and mix_lab.
MixFactors mix_factors(const BrushPreset& brush) {
  MixFactors f;
  f.pickup = std::clamp(finite_or(brush.flow, 1.0f), 0.05f, 1.0f);
  f.boost = finite_or(brush.mix_extra, 0.0f);
  f.stretch = clamp01f(finite_or(brush.color_stretch, 0.0f));
  f.paint_amount = clamp01f(finite_or(brush.paint_amount, 0.0f));
  f.lightness = finite_or(brush.perceptual_strength, 0.0f);
  f.lab = brush.perceptual;
  return f;
}

// With pickup 1 and pressure 0.5 the share is 0.6, and a boost of 0.5 raises it to 0.9. Full
// pressure gives 0.9, which the same boost would take to 1.35 and the second clamp holds at 1.
float mixing_pickup_share(float pressure, float pickup, float boost) {
  const float p = clamp01f(finite_or(pressure, 0.5f));
  float share = std::clamp((0.6f * p + 0.3f) * std::clamp(finite_or(pickup, 1.0f), 0.05f, 1.0f), 0.05f, 0.9f);
  if (boost > 0.0f) share = std::clamp(share * (1.0f + std::min(boost, 1.0f)), 0.05f, 1.0f);
  return share;
}

// Replaces the whole state, so a backdrop for a Composite source has to be set after this call. No
// canvas pixels are read yet: the touch-down points are stored and resolved by the first
// apply_stroke_dabs that succeeds.
void begin_mixing_stroke(MixingStrokeState& st, MixSource source, std::uint64_t source_layer, std::uint32_t width,
                         std::uint32_t height, const SymmetrySettings& symmetry, std::array<float, 2> at,
                         const BrushPreset& brush, Rgbf start_color, float sample_radius) {
  st = MixingStrokeState{};
  st.source = source;
  st.source_layer = source_layer;
  // The cache is indexed row by row with the tile count across, which the sampler recomputes from
  // the buffers' width, so both must be set up for the same canvas size.
  st.tile_cache.assign(tiles_across(width) * tiles_down(height), PickupTile{});
  const std::uint32_t copies = symmetry_copy_count(symmetry);
  st.carried_color.assign(copies, Rgbf{255.0f, 255.0f, 255.0f});
  st.carried_alpha.assign(copies, 0.0f);
  st.carried_set.assign(copies, 0);
  // An engaged optional marks the touch-down as still unresolved; apply_stroke_dabs disengages it
  // once the carried paint is seeded.
  st.start_points.emplace();
  for (std::uint32_t c = 0; c < copies; ++c) {
    const auto p = map_point_through_symmetry(symmetry, c, at, 0.0f).position;
    st.start_points->push_back({c, p[0], p[1]});
  }
  st.start_radius = std::max(finite_or(brush.size, 0.0f), 0.0f) / 2.0f;
  st.start_alpha = mix_factors(brush).paint_amount;
  st.start_color = start_color;
  st.sample_radius = sample_radius;
}

void queue_mixing_dabs(MixingStrokeState& st, const MixQueueInput& in) {
  if (!in.brush || !in.tip || in.placed.empty()) return;
  // The copy count is limited to what the carried arrays hold, so a symmetry that gained copies
  // since the stroke began cannot index past them.
  const std::uint64_t g = std::min({std::uint64_t{symmetry_copy_count(in.symmetry)}, st.carried_color.size(),
                                    st.carried_alpha.size(), st.carried_set.size()});
  if (g == 0) return;
  const BrushPreset& brush = *in.brush;
  const MixFactors f = mix_factors(brush);
  const float p = clamp01f(finite_or(in.pressure, 0.5f));
  const float pickup = mixing_pickup_share(p, f.pickup, f.boost);
  const float size = std::max(finite_or(brush.size, 0.0f), 0.0f);
  // The spread grows with the stretch, up to three brush sizes at stretch 1, and is at least 1 for
  // tiny brushes.
  const float spread = std::max(1.5f * size * (1.0f + f.stretch), 1.0f);

  MixBatch batch;
  batch.dabs.reserve(in.placed.size() * g);
  // All copies of one dab stand next to each other, so 3 placed dabs with 4 copies make 12
  // entries. That is why run counts are multiplied by g below.
  for (const Dab& d : in.placed)
    for (std::uint64_t j = 0; j < g; ++j) {
      const SymmetricPoint m = map_point_through_symmetry(in.symmetry, std::uint32_t(j), {d.x, d.y}, d.angle);
      MixDab md{j, m.position[0], m.position[1], d.radius, d.roundness, d.hardness, m.angle,
                d.edge, d.opacity, d.flip_x, d.flip_y, std::uint8_t(m.mirrored ? 1 : 0)};
      // A mirrored copy needs its tip reflected as well as moved, so the angle is wrapped and the
      // horizontal flip toggled; toggling lets a tip that was already flipped turn back.
      if (m.mirrored && in.symmetry.mirror_dab_shape) {
        md.angle = wrap_mirrored_angle(md.angle);
        md.flip_x = md.flip_x ? 0 : 1;
      }
      batch.dabs.push_back(md);
    }

  // Each placed run's weights; the running position is where the dabs of the runs so far end.
  // A count that overflows it (or runs that do not end where the dabs do) cannot be trusted.
  if (uses_elliptical_spacing(brush) && !in.runs.empty()) {
    std::uint64_t position = 0;
    bool valid = true;
    for (const SpacingRecord& r : in.runs) {
      std::uint64_t count = 0;
      // isnormal turns away zero, subnormal, infinite and NaN values before they reach the weight
      // formula.
      if (!std::isnormal(r.step) || !std::isnormal(r.ratio) || __builtin_mul_overflow(r.count, g, &count) ||
          __builtin_add_overflow(position, count, &position)) {
        valid = false;
        break;
      }
      // The position already includes this run, so the weights are taken at the run's end.
      const SegmentWeights w = segment_weights(position, pickup, r.ratio, r.step, spread);
      batch.runs.push_back({count, w.first, w.second});
    }
    // Runs are kept only if their counts add up to the dabs exactly, because process_batch pairs
    // the two lists by counting. Otherwise all of them go and the fallback below takes over.
    if (!valid || position != batch.dabs.size()) batch.runs.clear();
  }
  if (batch.runs.empty()) {
    const float L = dab_spacing(brush, p);
    float m = 1.0f;
    if (brush.size_dynamics.enabled) {
      const float q = clamp01f(brush.size_dynamics.minimum);
      // Scales the size between its minimum and full: a minimum of 0.2 and a curve value of 0.5
      // give 0.6.
      m = q + eval_pressure_curve(brush.size_dynamics.curve, p) * (1.0f - q);
    }
    // The spacing as a fraction of the pressure-scaled size, with the divisor held to at least one
    // pixel so that a zero size does not divide by zero.
    const float e = L / std::max(size * m, 1.0f);
    for (const SegmentWeights& w : fallback_segment_weights(batch.dabs.size(), pickup, e, L, spread))
      batch.runs.push_back({w.position, w.first, w.second});
  }
  batch.tip = in.tip;
  // Light pressure smears more: 0.28 at pressure 0 falls to 0.10 at pressure 1, and a full stretch
  // removes the smear.
  batch.smear = (0.28f - 0.18f * p) * (1.0f - f.stretch);
  batch.paint_amount = f.paint_amount;
  batch.brush_color = in.brush_color;
  batch.lightness_shift = f.lightness;
  batch.lab_mixing = f.lab ? 1 : 0;
  st.batches.push_back(std::move(batch));
}

// A sample radius that is zero, negative or NaN selects the default share of 0.15. A dab of radius
// 100 then samples within 15 pixels, while one of radius 5 would get 0.75 and is raised to 1.5.
float pickup_radius(float dab_radius, float sample_radius) {
  const float s = sample_radius > 0.0f ? std::min(std::max(sample_radius, 0.05f), 1.0f) : 0.15f;
  return std::clamp(std::max(finite_or(dab_radius, 0.0f), 0.0f) * s, 1.5f, 512.0f);
}

// Built once on first use and shared by all dabs. The square root spreads the points evenly over
// the disc's area, and the weight falls from the centre to the rim: point 1 has h2 = 0.5, so it
// sits at distance 0.707 with weight 0.5.
const std::array<PickupPoint, 64>& pickup_pattern() {
  static const std::array<PickupPoint, 64> pattern = [] {
    std::array<PickupPoint, 64> out{};
    for (std::uint32_t n = 1; n <= 64; ++n) {
      const float h2 = radical_inverse(n, 2), h3 = radical_inverse(n, 3);
      const float d = std::sqrt(h2), a = 2.0f * std::numbers::pi_v<float> * h3;
      out[n - 1] = {d * std::cos(a), d * std::sin(a), 1.0f - h2};
    }
    return out;
  }();
  return pattern;
}

// Marks the tiles under the footprints in a bitmap first, so overlapping dabs ask for a tile once
// and the list for the loader comes out ascending.
bool prepare_pickup_tiles(MixingStrokeState& st, const StrokePreviewBuffers& b, std::span<const MixFootprint> footprints,
                          const PickupLoader& load) {
  const std::uint64_t across = tiles_across(b.width), down = tiles_down(b.height);
  std::vector<std::uint8_t> marks(across * down, 0);
  if (marks.empty()) return true;
  for (const MixFootprint& f : footprints) {
    const std::int64_t cx = saturating_cast<std::int64_t>(f.x), cy = saturating_cast<std::int64_t>(f.y);
    // The same radius the sampler uses, rounded up, so that the marked tiles cover the pixels
    // mix_sample_colour will read.
    const std::int64_t r = std::int64_t(std::ceil(pickup_radius(f.radius, st.sample_radius)));
    // Boxes wholly off the canvas must be skipped here, because the clamped corners below are only
    // in order when the box overlaps it.
    if (cx + r < 0 || cy + r < 0 || cx - r >= std::int64_t{b.width} || cy - r >= std::int64_t{b.height}) continue;
    const std::uint64_t c0 = std::uint64_t(std::max<std::int64_t>(cx - r, 0)) / kPickupTileSize;
    const std::uint64_t c1 = std::uint64_t(std::min<std::int64_t>(cx + r, b.width - 1)) / kPickupTileSize;
    const std::uint64_t r0 = std::uint64_t(std::max<std::int64_t>(cy - r, 0)) / kPickupTileSize;
    const std::uint64_t r1 = std::uint64_t(std::min<std::int64_t>(cy + r, b.height - 1)) / kPickupTileSize;
    for (std::uint64_t row = r0; row <= r1; ++row)
      for (std::uint64_t col = c0; col <= c1; ++col) marks[row * across + col] = 1;
  }
  std::vector<std::uint64_t> wanted;
  // Only empty entries are requested. A tile already loaded is left alone, which keeps the pickup
  // at the canvas as it first was; one that came back empty is asked for again by a later call.
  for (std::uint64_t i = 0; i < marks.size(); ++i)
    if (marks[i] && i < st.tile_cache.size() && st.tile_cache[i].empty()) wanted.push_back(i);
  if (wanted.empty() || st.source == MixSource::None) return true;
  // Without a backdrop there is nothing to load, but the stroke goes on: uncached tiles sample as
  // transparent.
  if (st.source == MixSource::Composite && !st.backdrop) return true;
  auto loaded = load(wanted);
  if (!loaded) return false;
  for (std::size_t k = 0; k < wanted.size() && k < loaded->size(); ++k) {
    PickupTile& entry = st.tile_cache[wanted[k]];
    // The exact size is required because the sampler computes offsets into the tile without
    // checking its length.
    if (entry.empty() && (*loaded)[k].size() == kPickupTileBytes) entry = std::move((*loaded)[k]);
  }
  return true;
}

// Takes a weighted average over the pickup pattern of the stroke so far laid over the cached
// layer, and of the layer alone. mix_color and coverage describe the first, layer_color and
// layer_alpha the second. If nothing is found, both colours are the fallback and both alphas 0.
MixSample mix_sample_colour(const MixingStrokeState& st, const StrokePreviewBuffers& b, Rgbf fallback, float x, float y,
                            float radius) {
  const MixSample empty{fallback, 0.0f, fallback, 0.0f};
  if (st.source == MixSource::None) return empty;
  const float R = pickup_radius(radius, st.sample_radius);
  const std::uint64_t across = tiles_across(b.width);
  float color[3] = {}, alpha = 0, layer[3] = {}, layer_alpha = 0, weights = 0;
  for (const PickupPoint& pt : pickup_pattern()) {
    const std::int64_t px = saturating_cast<std::int64_t>(x + pt.dx * R);
    const std::int64_t py = saturating_cast<std::int64_t>(y + pt.dy * R);
    if (px < 0 || py < 0 || px >= std::int64_t{b.width} || py >= std::int64_t{b.height}) continue;
    const std::uint64_t tile = std::uint64_t(py) / kPickupTileSize * across + std::uint64_t(px) / kPickupTileSize;
    QUORIL_ASSERT(tile < st.tile_cache.size(), "pickup tile outside the cache");
    static constexpr std::uint8_t kClear[4] = {0, 0, 0, 0};
    const PickupTile& cached = st.tile_cache[tile];
    // Offset inside the tile: for pixel (10, 300) the row is 44 and the column 10, so the pixel
    // starts at byte (44 x 256 + 10) x 4 = 45096.
    const std::uint8_t* L =
        cached.empty() ? kClear
                       : cached.data() + ((std::uint64_t(py) % kPickupTileSize) * kPickupTileSize +
                                          std::uint64_t(px) % kPickupTileSize) * 4;
    const std::size_t i = std::size_t(py) * b.width + std::size_t(px);
    const std::uint8_t* P = b.color.data() + i * 4;
    const float pa = P[3] / 255.0f, la = L[3] / 255.0f;
    const float m = b.coverage_mode ? b.coverage[i] : 1.0f;
    const float w = pt.weight;
    for (int k = 0; k < 3; ++k) {
      // In coverage mode the buffer's colour is already scaled by its coverage, so it is weighted
      // by pa alone, while the alpha below needs the factor m. Colours are summed premultiplied so
      // that transparent pixels add no tint.
      color[k] += w * (pa * P[k] + (1.0f - pa) * la * L[k]);
      layer[k] += w * la * L[k];
    }
    alpha += w * (m * pa + (1.0f - pa) * la);
    layer_alpha += w * la;
    weights += w;
  }
  // Also taken when each point fell off the canvas, so the divisions below do not meet a zero
  // alpha or a zero weight sum.
  if (!(alpha > 0.0f)) return empty;
  MixSample s;
  for (int k = 0; k < 3; ++k) s.mix_color[k] = color[k] / alpha;
  s.coverage = alpha / weights;
  // Over a fully transparent layer there is no layer colour to recover, so the mixed one stands in
  // and the carried paint is not pulled towards black.
  if (layer_alpha > 0.0f)
    for (int k = 0; k < 3; ++k) s.layer_color[k] = layer[k] / layer_alpha;
  else
    s.layer_color = s.mix_color;
  s.layer_alpha = weights > 0.0f ? layer_alpha / weights : 0.0f;
  return s;
}

Rgbf mix_lab(Rgbf a, Rgbf b, float t, float lightness_shift) {
  const auto la = to_lab(a), lb = to_lab(b);
  std::array<float, 3> m;
  m[0] = std::clamp(la[0] + (lb[0] - la[0]) * t + 25.0f * std::clamp(lightness_shift, -1.0f, 1.0f), 0.0f, 100.0f);
  for (int k = 1; k < 3; ++k) m[k] = la[k] + (lb[k] - la[k]) * t;
  return from_lab(m);
}

namespace {

// Paint stamped before this point was full paint, so its coverage becomes 1. Unpainted pixels
// inside the rectangle get 1 too, which leaves sampling and compositing unchanged because their
// stroke alpha is 0.
void switch_coverage_on(StrokePreviewBuffers& b) {
  b.coverage_mode = true;
  const std::size_t n = std::size_t{b.width} * b.height;
  if (b.coverage.size() != n) b.coverage.assign(n, 0.0f);
  if (const auto& r = b.stroke_rect) {
    for (std::uint64_t y = r->y0; y <= r->y1; ++y)
      std::fill_n(b.coverage.begin() + std::ptrdiff_t(y * b.width + r->x0), r->x1 - r->x0 + 1, 1.0f);
    // The end of the stroke clears what coverage mode used, this part included.
    widen_rect(b.coverage_rect, *r);
    // The coverage shown so far must become these ones too, or the GPU would read whatever
    // its coverage texture held there.
    widen_rect(b.upload_rect, *r);
  }
}

// Dabs run strictly in order, because each one samples the buffers its predecessors stamped and
// changes the paint its copy carries. Only the rows within one dab may run in parallel.
void process_batch(MixingStrokeState& st, StrokePreviewBuffers& b, MixBatch& batch) {
  std::optional<PixelRect> changed;
  std::size_t run = 0;
  std::uint64_t left_in_run = batch.runs.empty() ? 0 : batch.runs[0].count;
  const std::uint64_t copies = std::min({st.carried_color.size(), st.carried_alpha.size(), st.carried_set.size()});
  const TipImage* tip = batch.tip.get();
  for (const MixDab& md : batch.dabs) {
    while (left_in_run == 0 && run + 1 < batch.runs.size()) left_in_run = batch.runs[++run].count;
    const MixRun factors = run < batch.runs.size() ? batch.runs[run] : MixRun{};
    if (left_in_run > 0) --left_in_run;
    const std::uint64_t c = md.copy;
    // Skipped only after the run count was lowered, so the following dabs keep their proper
    // weights.
    if (c >= copies) continue;
    Rgbf& carried = st.carried_color[c];
    float& carried_alpha = st.carried_alpha[c];
    const MixSample S = mix_sample_colour(st, b, carried, md.x, md.y, md.radius);
    // First contact of a copy that has no start point resolved: it loads its paint from the canvas
    // where the layer has some, and counts as set either way.
    if (!st.carried_set[c]) {
      if (S.layer_alpha > 0.0f) {
        carried = S.mix_color;
        carried_alpha = S.layer_alpha;
      }
      st.carried_set[c] = 1;
    }
    Rgbf C;
    // The smear pulls the carried colour towards the canvas with the stroke on it, then carry
    // pulls that towards the layer alone. Carried 100, mix 200 and smear 0.1 give 110; a layer of
    // 210 with carry 0.5 then gives 160.
    for (int k = 0; k < 3; ++k) C[k] = carried[k] + (S.mix_color[k] - carried[k]) * batch.smear;
    for (int k = 0; k < 3; ++k) carried[k] = C[k] + (S.layer_color[k] - C[k]) * factors.carry;
    carried_alpha = std::clamp(carried_alpha + (S.layer_alpha - carried_alpha) * factors.carry, 0.0f, 1.0f);

    // The brush colour is mixed into a copy for stamping only, so it does not build up in the
    // carried paint.
    Rgbf D = carried;
    if (batch.paint_amount > 0.0f) {
      const float t = std::min(batch.paint_amount, 1.0f);
      if (batch.lab_mixing)
        D = mix_lab(carried, batch.brush_color, t, batch.lightness_shift);
      else
        for (int k = 0; k < 3; ++k) D[k] = carried[k] + (batch.brush_color[k] - carried[k]) * t;
    }
    // Where the layer is more opaque than the carried paint, the dab also thins it: layer alpha 1,
    // carried 0.4 and deposit 0.5 give 0.3, beside a paint alpha of 0.2 when the paint amount is
    // 0.
    const float thin = std::clamp(S.layer_alpha - carried_alpha, 0.0f, 1.0f) * factors.deposit;
    const float alpha = std::max(carried_alpha, batch.paint_amount) * factors.deposit;
    if (thin > 0.0001f && !b.coverage_mode) switch_coverage_on(b);

    if (!tip || tip->width == 0 || tip->height == 0 || !(md.radius > 0.0f)) continue;
    // In coverage mode a dab with no paint of its own still has to be stamped if it thins the
    // layer.
    if (b.coverage_mode ? !(alpha > 0.0f) && !(thin > 0.0f) : !(alpha > 0.0f)) continue;
    // Fits the tip's longer side to the dab's diameter. A 200 x 100 tip at radius 50 has scale 0.5
    // and half sides 50 and 25; their diagonal, about 55.9, bounds it at any angle.
    const float scale = 2.0f * md.radius / float(std::max(tip->width, tip->height));
    const float hw = std::max(scale * tip->width / 2.0f, 0.001f), hh = std::max(scale * tip->height / 2.0f, 0.001f);
    const float R = std::hypot(hw, hh);
    const auto box = dab_bounds(md.x, md.y, R, b.width, b.height);
    if (!box) continue;
    const std::uint64_t x0 = box->x0, y0 = box->y0, x1 = box->x1, y1 = box->y1;

    Dab dab;
    dab.x = md.x;
    dab.y = md.y;
    dab.radius = md.radius;
    dab.roundness = md.roundness;
    dab.hardness = md.hardness;
    dab.angle = md.angle;
    dab.edge = md.edge;
    dab.opacity = alpha;
    dab.flip_x = md.flip_x;
    dab.flip_y = md.flip_y;
    const bool coverage = b.coverage_mode;
    // Each call gets slices of its own canvas row only, which is what lets stamp_box_rows spread
    // the rows over threads.
    const auto row = [&](std::uint64_t y) {
      const std::size_t at = std::size_t(y) * b.width;
      const std::span<std::uint8_t> color(b.color.data() + at * 4, std::size_t{b.width} * 4);
      const std::span<float> scratch(b.scratch.data() + at, b.width);
      if (coverage)
        return stamp_dab_rows_tip(y, std::uint64_t(x0), std::uint64_t(x1), dab, *tip, D, alpha, thin, color, scratch,
                                  std::span<float>(b.coverage.data() + at, b.width));
      return stamp_dab_rows_soft(y, std::uint64_t(x0), std::uint64_t(x1), dab, *tip, D, color, scratch);
    };
    if (!stamp_box_rows(y0, y1, x1 - x0 + 1, row)) continue;
    widen_rect(changed, *box);
    // Widened per dab rather than once at the end, because switch_coverage_on reads it in the
    // middle of a batch to learn what has been painted.
    widen_rect(b.stroke_rect, *box);
    if (coverage) widen_rect(b.coverage_rect, *box);
  }
  if (changed) {
    widen_rect(b.upload_rect, *changed);
    widen_rect(b.dirty_rect, *changed);
  }
}

}  // namespace

// Gathers the footprints of the start points and of all queued dabs first, so one load serves them
// and a failure returns before anything is consumed; the next call can then try again.
bool apply_stroke_dabs(MixingStrokeState& st, StrokePreviewBuffers& b, const PickupLoader& load) {
  if (!st.start_points && st.batches.empty()) return true;
  std::vector<MixFootprint> footprints;
  if (st.start_points)
    for (const MixStartPoint& p : *st.start_points) footprints.push_back({p.x, p.y, st.start_radius});
  for (const MixBatch& batch : st.batches)
    for (const MixDab& d : batch.dabs) footprints.push_back({d.x, d.y, d.radius});
  if (!prepare_pickup_tiles(st, b, footprints, load)) return false;
  if (st.start_points) {
    for (const MixStartPoint& p : *st.start_points) {
      QUORIL_ASSERT(p.copy < st.carried_color.size() && p.copy < st.carried_alpha.size() &&
                        p.copy < st.carried_set.size(),
                    "start point of a copy the stroke does not carry");
      const MixSample S = mix_sample_colour(st, b, st.carried_color[p.copy], p.x, p.y, st.start_radius);
      // A start over existing pixels takes their colour. Over empty canvas the copy starts with
      // start_color if the brush adds paint, and otherwise keeps its initial alpha of 0.
      if (S.coverage > 0.0f) {
        st.carried_color[p.copy] = S.mix_color;
        st.carried_alpha[p.copy] = S.layer_alpha;
      } else if (st.start_alpha > 0.0f) {
        st.carried_color[p.copy] = st.start_color;
        st.carried_alpha[p.copy] = st.start_alpha;
      }
      // Set even when nothing was picked up, so that process_batch does not seed the copy a second
      // time.
      st.carried_set[p.copy] = 1;
    }
    st.start_points.reset();
  }
  auto batches = std::exchange(st.batches, {});
  for (MixBatch& batch : batches) process_batch(st, b, batch);
  return true;
}

// Leaves the colour and alpha buffers and stroke_rect as they are, so the painted stroke survives
// until reset_stroke_buffers clears it. Taking coverage_rect out also spares that function a
// second clearing.
void reset_mixing_stroke(MixingStrokeState& st, StrokePreviewBuffers& b) {
  st = MixingStrokeState{};
  b.coverage_mode = false;
  if (const auto r = std::exchange(b.coverage_rect, std::nullopt))
    for (std::uint64_t y = r->y0; y <= r->y1; ++y)
      std::fill_n(b.coverage.begin() + std::ptrdiff_t(y * b.width + r->x0), r->x1 - r->x0 + 1, 0.0f);
}

namespace {

// Linear light 0..1 to an sRGB byte through a fine table: no power per pixel.
std::uint8_t encode_linear(float v) {
  static constexpr std::size_t kSteps = 65535;
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kSteps + 1);
    for (std::size_t i = 0; i <= kSteps; ++i)
      t[i] = std::uint8_t(std::clamp(srgb_encode(float(i) / kSteps) * 255.0f + 0.5f, 0.0f, 255.0f));
    return t;
  }();
  // Adding a half rounds to the nearest table entry, and the clamp keeps the index within the
  // table: 0.5 reads entry 32768, which holds 188.
  return table[std::size_t(std::clamp(v, 0.0f, 1.0f) * kSteps + 0.5f)];
}

// The stroke over one layer pixel in linear light: premultiplied colour and alpha, none when
// the stroke has nothing there (the layer pixel stands as it is).
std::optional<std::array<float, 4>> stroke_over_linear(const StrokePreviewBuffers& b, std::size_t index,
                                                       const std::uint8_t* layer) {
  const std::uint8_t* P = b.color.data() + index * 4;
  const float A = P[3] / 255.0f;
  if (!(A > 0.0f)) return std::nullopt;
  const float w = b.coverage_mode ? std::clamp(b.coverage[index], 0.0f, 1.0f) : 1.0f;
  const auto& decode = srgb_to_linear_table();
  const float la = layer[3] / 255.0f;
  // The stroke's alpha replaces the layer, but only the covered share comes back as paint. Alpha
  // 0.8 with coverage 0.25 over an opaque layer gives 0.2 + 0.2 = 0.4, which is how a stroke thins
  // the layer.
  const float keep = 1.0f - A, paint = A * w;
  std::array<float, 4> out;
  for (int k = 0; k < 3; ++k) {
    // The stroke's colour is weighted by its paint share; its own colour is that divided out.
    const float straight = w > 0.0f ? std::min(P[k] / w, 255.0f) : 0.0f;
    // The layer's colour is stored premultiplied, so it is scaled by keep without its alpha. The
    // limit of 255 above keeps the rounded index within a byte.
    out[k] = decode[std::uint8_t(straight + 0.5f)] * paint + decode[layer[k]] * keep;
  }
  out[3] = paint + la * keep;
  return out;
}

void store_linear(const std::array<float, 4>& px, std::uint8_t* out) {
  for (int k = 0; k < 3; ++k) out[k] = encode_linear(px[k]);
  // Alpha is stored linearly; only the colour channels go through the sRGB curve.
  out[3] = std::uint8_t(std::clamp(px[3] * 255.0f + 0.5f, 0.0f, 255.0f));
}

}  // namespace

void composite_stroke_pixel(const StrokePreviewBuffers& b, std::size_t index, const std::uint8_t* layer, std::uint8_t* out) {
  if (const auto px = stroke_over_linear(b, index, layer))
    store_linear(*px, out);
  else
    std::copy_n(layer, 4, out);
}

void composite_stroke_rect(const StrokePreviewBuffers& b, std::span<const std::uint8_t> layer,
                           std::span<std::uint8_t> out, const PixelRect& rect, const StrokeLimits& limits) {
  QUORIL_ASSERT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0 && rect.x1 < b.width && rect.y1 < b.height,
                "a stroke rectangle lies inside the canvas");
  const std::size_t bytes = std::size_t{b.width} * b.height * 4;
  QUORIL_ASSERT(layer.size() >= bytes && out.size() >= bytes && b.color.size() >= bytes,
                "the stroke and its layer are canvas-sized");
  // A selection of any size other than the canvas, the empty one included, counts as no selection.
  const bool selected = limits.selection.size() == std::size_t{b.width} * b.height;
  const auto& decode = srgb_to_linear_table();
  tbb::parallel_for(rect.y0, rect.y1 + 1, [&](std::uint64_t y) {
    for (std::uint64_t x = rect.x0; x <= rect.x1; ++x) {
      const std::size_t i = y * b.width + x;
      const std::uint8_t* was = layer.data() + i * 4;
      // Fully computed before anything is written, so the layer pixel can be overwritten in place.
      // Rows do not overlap, so they can run in parallel.
      auto px = stroke_over_linear(b, i, was);
      const float m = selected ? limits.selection[i] / 255.0f : 1.0f;
      if (!px || m <= 0.0f) {
        std::copy_n(was, 4, out.data() + i * 4);  // `layer` and `out` may be one buffer
        continue;
      }
      // Worked in linear light to the end, as the stroke pass does, so that a small alpha
      // divided out under locked transparency carries no rounding of its own.
      if (m < 1.0f)
        for (int k = 0; k < 4; ++k) {
          // Both sides of this mix are premultiplied linear values, so colour and alpha can be
          // interpolated by the same factor.
          const float before = k < 3 ? decode[was[k]] : was[3] / 255.0f;
          (*px)[k] = before + ((*px)[k] - before) * m;
        }
      if (limits.keep_alpha) {
        const float a = was[3] / 255.0f;
        // Divides out the new alpha and multiplies the layer's old one back in: a value of 0.3 at
        // alpha 0.6 is a colour of 0.5, stored as 0.25 under a locked alpha of 0.5. This follows
        // the selection mix so that it divides by the final alpha.
        for (int k = 0; k < 3; ++k) (*px)[k] = (*px)[3] > 0.0f ? std::min((*px)[k] / (*px)[3], 1.0f) * a : 0.0f;
        (*px)[3] = a;
      }
      store_linear(*px, out.data() + i * 4);
    }
  });
}

std::optional<PixelRect> take_stroke_upload(StrokePreviewBuffers& b, std::vector<std::uint8_t>& coverage_bytes) {
  coverage_bytes.clear();
  // Taking the rectangle out of its slot means a second call without new paint returns none.
  const auto r = std::exchange(b.upload_rect, std::nullopt);
  if (!r || !b.coverage_mode) return r;
  QUORIL_ASSERT(r->x1 < b.width && r->y1 < b.height && b.coverage.size() == std::size_t{b.width} * b.height,
                "an upload rectangle lies inside the coverage buffer");
  const std::uint64_t w = r->x1 - r->x0 + 1;
  coverage_bytes.resize(w * (r->y1 - r->y0 + 1));
  std::uint8_t* out = coverage_bytes.data();
  for (std::uint64_t y = r->y0; y <= r->y1; ++y, out += w) {
    // Reads with the canvas stride but writes with the rectangle's width, so the rows end up
    // packed without gaps.
    const float* row = b.coverage.data() + y * b.width + r->x0;
    for (std::uint64_t x = 0; x < w; ++x) out[x] = unit_to_byte(row[x]);
  }
  return r;
}

}  // namespace quoril
