// The pixel kernels of the layer-effect renderer. Coverage planes hold one float per pixel
// (0 transparent, 1 opaque), row-major. Distances come from one exact squared Euclidean
// distance transform rather than from repeated dilations, and blurs are separable Gaussians
// (radius ceil(3 sigma), sigma = size / 2.8).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "common/pixel_resize.h"
#include "document/blend_mode.h"
#include "effects/layer_effect_entries.h"

namespace quoril {

using CoveragePlane = std::vector<float>;

inline constexpr float kNoFeature = 1e12f;
inline constexpr float kSigmaPerSize = 0.35714287f;  // 1 / 2.8
// A bevel's height is its cover blurred by a Gaussian of this many sigmas a pixel of its
// size, and its slopes are this steep a pixel of size at full depth.
inline constexpr float kBevelSigmaPerSize = 0.5f;
inline constexpr float kBevelSlopePerSize = 1.33f;
// How far a soft chisel rounds its facets' ridges, in pixels.
inline constexpr float kChiselSoftSigma = 1.0f;

// Replaces each value by min over q of (value(q) + |p - q|^2): a lower envelope of parabolas
// down every column, then along every row. Seeds of 0 mark features, kNoFeature none.
void squared_distance_transform(CoveragePlane& plane, std::uint32_t width, std::uint32_t height);

// Runs body(first, end) over blocks of [0, count) on the data-parallel pool.
void parallel_row_blocks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body);

// Distance seeds from an alpha byte A: outside seeds mark the shape (A >= 128) as features,
// inside seeds mark the background (A < 128); partly covered pixels sit that far from the edge.
float outside_seed(int A);
float inside_seed(int A);
// The squared distance transform of a coverage plane's outside seeds.
CoveragePlane outside_distance(const CoveragePlane& plane, std::uint32_t width, std::uint32_t height);

// How far a clear pixel lies from the layer (alpha bytes, row major), counting a covered pixel
// q as reaching cover(q) beyond its centre: min over covered q of |p - q| + 1 - cover(q), so a
// shape opaque to its edge gives the plain distance to its nearest pixel. Exact within a pixel
// of `edge` (where a band ends); elsewhere the outside distance, which a band saturating there
// cannot tell apart.
class CoveredReach {
 public:
  CoveredReach(const std::vector<std::uint8_t>& alpha, std::uint32_t width, std::uint32_t height, float edge);
  // For the clear pixel (x, y) whose squared distance from the layer's `outside_seed`s is
  // `outside_sq`.
  float at(std::size_t x, std::size_t y, float outside_sq) const;
  float edge() const { return edge_; }

 private:
  struct Offset {
    float d;
    int dx, dy;
  };
  const std::vector<std::uint8_t>* alpha_;
  std::uint32_t width_, height_;
  float edge_;
  std::vector<Offset> ring_;  // nearest first
};

// The cover of an outside stroke `size` pixels wide drawn under its layer (alpha bytes, row
// major): 1 on every covered pixel, and beyond them clamp(size - D, 0, 1), where D is the least
// over the covered pixels q of |p - q| - cover(q). The band's outer edge thus sits a pixel's
// cover farther out than its centre, so a soft edge gives a soft outline and a faint last
// pixel a faint one, as Photoshop's own drawing of such strokes shows.
CoveragePlane outside_stroke_under_cover(const std::vector<std::uint8_t>& alpha, std::uint32_t width,
                                         std::uint32_t height, float size);

// out(x, y) = in(x - dx, y - dy); 0 where that lies outside the canvas.
CoveragePlane shift_plane(const CoveragePlane& in, std::uint32_t width, std::uint32_t height,
                          std::int32_t dx, std::int32_t dy);

// How far a spread widens the coverage: clamp(spread, 0, 1) x size, at least 0 (a NaN spread
// counts as 0). Below half a pixel nothing is widened.
float spread_radius(float spread, float size);

// Widens the coverage by spread x size (through the distance transform) when that is at least
// half a pixel, then blurs it with sigma = size / 2.8. `distance`, when given, is the plane's
// `outside_distance` already computed (several effects of one layer share it).
void spread_and_blur_alpha(CoveragePlane& plane, std::uint32_t width, std::uint32_t height,
                           float spread, float size, const CoveragePlane* distance = nullptr);

// A glow's cover (spread and blurred) taken through its range and contour, as
// `EffectContourWire` says; a straight contour over a range of a half leaves it as it is.
void shape_glow_plane(CoveragePlane& plane, std::uint32_t width, std::uint32_t height,
                      const std::optional<EffectContourWire>& contour, float range);
// The same for one cover with nothing around it (a plane of one constant value).
float shape_glow_value(float cover, const std::optional<EffectContourWire>& contour, float range);

struct BevelPlanes {
  CoveragePlane shadow;
  CoveragePlane highlight;
};
BevelPlanes render_bevel_shading(const CoveragePlane& alpha, std::uint32_t width, std::uint32_t height,
                                 const EffectBevelWire& bevel);

// Every effect output is written whole by parallel rows, so it starts uninitialised (zeroing
// it first would only add a serial pass and its page faults over the canvas).
using EffectPixels = PixelBuffer;

// One drawn effect: a canvas-sized straight RGBA8 image with its name, opacity, blend mode
// and placement (clipped to the styled layer; under or over it).
struct EffectOutput {
  EffectPixels pixels;
  std::string name;
  float opacity = 1;
  bool clipped = false;
  bool below = false;
  BlendMode blend_mode = BlendMode::Normal;
};

// Removes, keeping order, every output whose alpha bytes are all 0.
void drop_empty_effect_outputs(std::vector<EffectOutput>& outputs);

// Whether an effect in `mode` clipped to its layer takes its strength (its cover times its
// opacity) inside the mode, as Photoshop lays the dodges and burns: the colour moves toward
// the mode's neutral (black for Linear and Color Dodge, white for Linear and Color Burn) and
// the mode then acts whole. Mixing the mode's whole result in by the strength instead stops
// where the mode clips: a faint Linear Dodge highlight on a face already near white in one
// channel would add nothing to the others. Over nothing a whole neutral pixel would show, so
// effects that are not clipped keep their cover.
bool effect_strength_inside_mode(BlendMode mode, bool clipped);

// Lays an effect's straight RGBA8 pixels so, for a mode effect_strength_inside_mode takes:
// each covered pixel's colour taken toward the neutral by its cover times `strength` (the
// effect's opacity), its cover whole, so that its layer is laid at the owner's opacity alone.
// `linear`: the document's modes work on linear values, so the colour moves in linear light.
void lay_strength_inside_mode(std::span<std::uint8_t> rgba, BlendMode mode, float strength, bool linear);

}  // namespace quoril
