// Stroke geometry: conditioning of raw pen samples (dead zone, jump filter, arc-length
// Gaussian stabiliser) and placement of dabs along centripetal Catmull-Rom curves through the
// conditioned points, with spacing, dynamics, tapers, scatter and jitter.
//
// One StrokeBuilder per stroke owner, reused from stroke to stroke. Each of the three calls
// clears the caller's dab list, may append dabs, and returns; the caller stamps them before
// the next call. The same samples (positions, pressures, tilts, times) always give the same
// dabs: the random state is seeded from the first position.
#pragma once

#include "brush/brush_preset.h"
#include "brush/curve_pieces.h"
#include "brush/dab_raster.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quoril {

struct StrokeSample {
  std::array<float, 2> tilt{};  // degrees, x and y
  Vec2 position;
  float pressure = 1.0f;
  float size_factor = 1.0f;
  float opacity_factor = 1.0f;
};

struct OutlineSample {
  std::array<float, 2> tilt{};
  double time = 0.0;
  Vec2 position;
  float pressure = 0.0f;
};

struct SpacingRecord {
  uint64_t count = 0;
  float step = 0.0f;
  float ratio = 0.0f;
};

inline constexpr std::size_t kStabilizerWindowMax = 512;
inline constexpr std::size_t kOutlineMax = 100000;

struct StrokeBuilder {
  // Owner settings, kept across strokes.
  float view_scale = 1.0f;  // screen pixels per canvas pixel
  bool jump_filter = false;
  const std::atomic<bool>* stop = nullptr;

  // Copied in by the owner before each call.
  std::array<float, 2> tilt{};
  float size_factor = 1.0f;
  float opacity_factor = 1.0f;
  double time = 0.0;

  // Per-stroke state.
  std::vector<StrokeSample> history;  // at most 4, oldest first
  struct WindowEntry {
    StrokeSample sample;
    float length;  // arc length since the window last restarted
  };
  std::deque<WindowEntry> window;
  std::vector<SpacingRecord> spacing;
  std::optional<std::vector<OutlineSample>> outline;
  bool jump_pending = false;
  StrokeSample pending;
  float pending_dt = 0.0f;
  double previous_time = 0.0;
  bool has_anchor = false;
  Vec2 anchor;
  bool has_direction = false;
  Vec2 direction;
  Vec2 ellipse_offset;
  float next_dab_distance = 0.0f;
  uint32_t random_state = 1;
  float speed = 0.0f;      // canvas pixels per second, smoothed
  float travelled = 0.0f;  // canvas pixels covered by dab placement
};

void begin_stroke_geometry(StrokeBuilder& b, const BrushPreset& preset,
                           std::optional<std::array<float, 2>> direction_hint,
                           std::vector<Dab>& dabs, float x, float y, float pressure);
void add_stroke_sample(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs,
                       float x, float y, float pressure);
void end_stroke_geometry(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs,
                         float x, float y, float pressure);

// The stabiliser window step: speed estimate, turn restart, append and trim.
void push_stabilizer_sample(StrokeBuilder& b, uint8_t speed_mode, float stabilization,
                            const StrokeSample& sample, float dt);

// --- Placement services ------------------------------------------------------------------

// The first dab of a stroke (after the builder reset), seeding the spacing and randomness.
void place_first_dab(StrokeBuilder& b, const BrushPreset& preset,
                     std::optional<std::array<float, 2>> direction_hint, std::vector<Dab>& dabs,
                     const StrokeSample& first);

// The fast-lift extension past the end point, when the pen left fast enough.
void emit_lift_extension(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs,
                         float end_pressure);

// Covers the segment between the second- and third-newest history samples.
void emit_segment_dabs(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs);

// Step between round dabs at this pressure, canvas pixels; never below 0.5.
float dab_spacing(const BrushPreset& preset, float pressure);

struct SampleChange {
  bool attributes_vary;
  bool shape_varies;
};
SampleChange sample_change_matters(const BrushPreset& preset, const StrokeSample& a,
                                   const StrokeSample& b);

// True when the brush spaces its dabs by where the path leaves an ellipse around the last dab.
bool uses_elliptical_spacing(const BrushPreset& preset);

struct EllipseExit {
  bool hit;
  float t;
};
EllipseExit spacing_ellipse_exit(const BrushPreset& preset, Vec2 offset, Vec2 path, float size,
                                 float roundness, float angle);

struct SpacingStep {
  float step;
  float ratio;
};
SpacingStep spacing_step_along(const BrushPreset& preset, Vec2 direction, float size,
                               float roundness, float angle);

// Opacity one dab deposits so that one dab size of travel adds up to the flow.
float per_dab_flow(float flow, float exponent);

// Length of the fast-lift extension in canvas pixels (0 when too slow to extend).
float lift_extension_length(float taper_out, float speed, float view_scale);

}  // namespace quoril
