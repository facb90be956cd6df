// The colour-mixing engine of Smudge (and of the painting presets that blend): every dab picks
// colour up from the canvas under it, mixes it with the paint its symmetry copy carries, and
// stamps the result into canvas-sized stroke buffers. The tool queues one batch per call with
// the dabs it just placed; the queue is drained once per frame and once more at the commit.
//
// Pickup pixels come from a per-tile cache that is filled at most once per tile and stroke, so
// what a dab picks up is the canvas as it was when its tile was first needed, never the stroke's
// own paint written back into the layer. Where the pixels come from (the layer, its mask, a
// captured composite) is the caller's loader. Colours are 8-bit sRGB values held as floats.
#pragma once

#include "brush/brush_preset.h"
#include "brush/dab_raster.h"
#include "brush/stroke_builder.h"
#include "common/pixel_rect.h"
#include "common/zero_pages.h"
#include "common/gpu_fwd.h"
#include "vector/symmetry_map.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

class CompositeBackdrop;

inline constexpr std::uint32_t kPickupTileSize = 256;
inline constexpr std::size_t kPickupTileBytes = std::size_t{kPickupTileSize} * kPickupTileSize * 4;

enum class MixSource : std::uint64_t { None = 0, ActiveLayer = 1, ActiveLayerMask = 2, Composite = 3 };

using Rgbf = std::array<float, 3>;

struct MixDab {
  std::uint64_t copy = 0;
  float x = 0, y = 0;
  float radius = 0, roundness = 1;
  float hardness = 0;
  float angle = 0;
  float edge = 0, opacity = 0;
  std::uint8_t flip_x = 0, flip_y = 0, mirrored = 0;
};

struct MixRun {
  std::uint64_t count = 0;
  float deposit = 0, carry = 0;
};

struct MixBatch {
  std::vector<MixDab> dabs;
  std::vector<MixRun> runs;
  SharedTip tip;
  float smear = 0;
  float paint_amount = 0;
  Rgbf brush_color{};
  float lightness_shift = 0;
  std::uint8_t lab_mixing = 0;
};

struct MixStartPoint {
  std::uint64_t copy = 0;
  float x = 0, y = 0;
};

// One tile's pickup pixels: 256 x 256 straight sRGB RGBA8; empty until loaded.
using PickupTile = std::vector<std::uint8_t>;

struct MixingStrokeState {
  MixSource source = MixSource::None;
  std::uint64_t source_layer = 0;
  std::vector<PickupTile> tile_cache;
  std::vector<MixBatch> batches;
  std::vector<Rgbf> carried_color;
  std::vector<float> carried_alpha;
  std::vector<std::uint8_t> carried_set;
  std::optional<std::vector<MixStartPoint>> start_points;
  float start_radius = 0;
  float start_alpha = 0;
  Rgbf start_color{};
  // The composite the stroke picks up from (source Composite), as it looked when first
  // needed (kept copy on write by the compositor while the stroke holds it); none until taken.
  std::shared_ptr<CompositeBackdrop> backdrop;
  float sample_radius = 0;
};

// The canvas-sized buffers a mixing or blur stroke paints into, and where it painted.
struct StrokePreviewBuffers {
  std::uint32_t width = 0, height = 0;
  // Canvas-sized on zero pages: only the pages a stroke writes are resident, and clearing a
  // stroke's rectangle (outside which they hold zeros) gives them back.
  ZeroPageVector<std::uint8_t> color;  // straight sRGB RGBA8: the stroke as it will be composited
  ZeroPageVector<float> scratch;       // the stroke's accumulated alpha per pixel
  ZeroPageVector<float> coverage;      // the share of that alpha that is paint (coverage mode)
  bool coverage_mode = false;
  std::optional<PixelRect> upload_rect, stroke_rect, coverage_rect;
  std::optional<PixelRect> dirty_rect;  // to show again on the canvas
};

// Sizes the buffers for a canvas and clears them (reusing their memory).
void reset_stroke_buffers(StrokePreviewBuffers& b, std::uint32_t width, std::uint32_t height);
void widen_rect(std::optional<PixelRect>& slot, const PixelRect& r);
// The pixels within `reach` of (x, y) on the canvas, or none.
std::optional<PixelRect> dab_bounds(float x, float y, float reach, std::uint32_t width, std::uint32_t height);
// Runs `row` for the rows y0..y1 of a dab box `columns` wide: serially for small boxes, else in
// row ranges on the pool (each range writes its own rows only). True when any row changed.
bool stamp_box_rows(std::uint64_t y0, std::uint64_t y1, std::uint64_t columns,
                    const std::function<bool(std::uint64_t)>& row);

// What the tool hands over with one call: the dabs it just placed and the brush they belong to.
struct MixQueueInput {
  std::span<const Dab> placed;
  std::span<const SpacingRecord> runs;  // the placed runs (count, step, exponent)
  const BrushPreset* brush = nullptr;
  SharedTip tip;  // the stroke's tip (the brush's, or the round tip built for it)
  SymmetrySettings symmetry;
  float pressure = 0.5f;
  Rgbf brush_color{};
};

// The brush values the engine reads, from the preset.
struct MixFactors {
  float pickup = 0.05f;    // w, clamped to 0.05..1
  float boost = 0;         // b
  float stretch = 0;       // c, clamped to 0..1
  float paint_amount = 0;  // clamped to 0..1
  float lightness = 0;
  bool lab = false;
};
MixFactors mix_factors(const BrushPreset& brush);

// How much of the paint under a dab is picked up at pressure p with the brush's pickup w and
// boost b: clamp((0.3 + 0.6 p) x clamp(w, 0.05, 1), 0.05, 0.9), then for b > 0 raised by
// 1 + min(b, 1) and held to 0.05..1.
float mixing_pickup_share(float pressure, float pickup, float boost);

// Sets the state up for a stroke touching down at `at` (mapped through the symmetry).
void begin_mixing_stroke(MixingStrokeState& st, MixSource source, std::uint64_t source_layer,
                         std::uint32_t width, std::uint32_t height, const SymmetrySettings& symmetry,
                         std::array<float, 2> at, const BrushPreset& brush, Rgbf start_color, float sample_radius);

void queue_mixing_dabs(MixingStrokeState& st, const MixQueueInput& in);

// Loads the pickup pixels of the listed tiles (ascending); one entry per index, empty where
// the tile holds nothing; none when the pixels could not be read.
using PickupLoader = std::function<std::optional<std::vector<PickupTile>>(std::span<const std::uint64_t> tiles)>;

struct MixFootprint {
  float x = 0, y = 0, radius = 0;
};

// Fills the tile cache under the footprints; false on a failed load, which keeps what the
// cache had.
bool prepare_pickup_tiles(MixingStrokeState& st, const StrokePreviewBuffers& b,
                                                       std::span<const MixFootprint> footprints,
                                                       const PickupLoader& load);

struct MixSample {
  Rgbf mix_color{};
  float coverage = 0;
  Rgbf layer_color{};
  float layer_alpha = 0;
};

float pickup_radius(float dab_radius, float sample_radius);
// The n-th point (1..64) of the pickup pattern: (sqrt(h2) x cos 2pi h3, sqrt(h2) x sin 2pi h3)
// of the unit disc and its weight 1 - h2.
struct PickupPoint {
  float dx = 0, dy = 0, weight = 0;
};
const std::array<PickupPoint, 64>& pickup_pattern();

MixSample mix_sample_colour(const MixingStrokeState& st, const StrokePreviewBuffers& b, Rgbf fallback, float x, float y,
                            float radius);

// Drains the queue into the buffers. False (with the queue kept) when the pickup pixels could
// not be read.
bool apply_stroke_dabs(MixingStrokeState& st, StrokePreviewBuffers& b, const PickupLoader& load);

// Returns the state to empty and switches coverage mode off, clearing the coverage it used.
void reset_mixing_stroke(MixingStrokeState& st, StrokePreviewBuffers& b);

// The CIE L*a*b* mix of two sRGB colours at t, with the lightness shifted by 25 x shift.
Rgbf mix_lab(Rgbf a, Rgbf b, float t, float lightness_shift);

// Straight sRGB RGBA of the stroke buffers laid over a layer pixel (premultiplied in linear
// light, stored sRGB-encoded): what the layer holds once the stroke is committed. The GPU stroke
// pass shows the same while the stroke is drawn.
void composite_stroke_pixel(const StrokePreviewBuffers& b, std::size_t index, const std::uint8_t* layer, std::uint8_t* out);
// What holds a stroke back, as it holds the Brush: the selection's coverage (canvas-sized,
// empty for none) mixes the stroke's result with the layer as it was, and locked transparency
// keeps the layer's alpha, changing only its colour.
struct StrokeLimits {
  std::span<const std::uint8_t> selection;
  bool keep_alpha = false;
};
// The same over a rectangle of canvas-sized buffers (`layer` and `out` may be one buffer).
void composite_stroke_rect(const StrokePreviewBuffers& b, std::span<const std::uint8_t> layer,
                           std::span<std::uint8_t> out, const PixelRect& rect, const StrokeLimits& limits = {});

// The rectangle painted since the last upload (the slot is cleared); none when nothing was.
// In coverage mode `coverage_bytes` receives the rectangle's coverage in tight rows, one byte
// per pixel (the coverage x 255 rounded, held to 0..255); otherwise it is left empty. Its
// capacity is reused from frame to frame.
std::optional<PixelRect> take_stroke_upload(StrokePreviewBuffers& b, std::vector<std::uint8_t>& coverage_bytes);

}  // namespace quoril
