// A brush preset: one complete brush as the library, the stroke engine and the previews use
// it. Plain data; images are shared read-only by reference count, so copying a preset (what
// every stroke does at pen-down) copies a few strings and numbers and raises the counts.
//
// Invariants after a preset came from storage (see brush_record.h): scatter_count 1..16,
// blend_mode 0..30 and never 26 (Pass Through), angle in (-pi, pi], every Dynamics number in
// 0..1, tapers 0..200, auto_spacing_coefficient 0.25..2, tail_aggressiveness 0..1,
// stabilizer_delay 0..64, delay_aux 0.05..1, pack_name clean and at most 128 characters, every
// image non-empty with width x height equal to its pixel count.
#pragma once

#include "common/pressure_curve.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

// An opacity bitmap used as a dab shape: 0 transparent, 255 opaque, row-major.
struct TipImage {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const TipImage&) const = default;
};

enum class GrainMode : uint8_t { Multiply = 0, Subtract = 1, Height = 2 };

// A paper texture (or second tip) with its placement and level-adjustment settings. While an
// adjustment is in effect `source` keeps the unadjusted pixels and `pixels` the adjusted ones.
struct GrainTexture {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> pixels;
  std::optional<std::vector<uint8_t>> source;
  float scale = 1.0f;     // canvas pixels per texel
  float strength = 1.0f;  // used clamped to 0..1
  GrainMode mode = GrainMode::Multiply;
  float brightness = 0.0f;
  float contrast = 0.0f;
  bool invert = false;
  bool operator==(const GrainTexture&) const = default;
};

using SharedTip = std::shared_ptr<const TipImage>;
using SharedGrain = std::shared_ptr<const GrainTexture>;

// One pen-driven response of a brush setting.
struct Dynamics {
  bool enabled = false;
  PressureCurve curve = PressureGamma{1.0f};
  float minimum = 0.0f;
  float speed = 0.0f;
  float tilt = 0.0f;
  float jitter = 0.0f;
  bool operator==(const Dynamics&) const = default;
};

enum class AngleMode : uint8_t { Direction = 0, Tilt = 1, Fixed = 2 };

struct BrushPreset {
  std::string name = "Round";
  SharedTip tip;
  float size = 24.0f;
  float spacing = 0.08f;
  float hardness = 0.85f;
  float opacity = 1.0f;
  float flow = 1.0f;
  Dynamics size_dynamics{true, PressureGamma{1.0f}, 0.1f, 0.0f, 0.0f, 0.0f};
  Dynamics flow_dynamics{true, PressureGamma{1.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
  Dynamics roundness_dynamics{false, PressureGamma{1.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
  AngleMode angle_mode = AngleMode::Direction;
  float angle = 0.0f;
  float angle_jitter = 0.0f;
  float stabilization = 0.35f;
  SharedGrain grain;
  SharedGrain dual_tip;
  float scatter = 0.0f;
  uint32_t scatter_count = 1;
  float tooth_amount = 0.0f;
  bool smudge = false;
  bool blur = false;
  std::string category = "Basic";
  float roundness = 1.0f;
  float taper_in = 0.0f;
  float taper_out = 0.0f;
  float edge_softness = 0.5f;
  float end_smoothing = 0.0f;
  bool tip_invert = false;
  bool tip_flip_x = false;
  bool tip_flip_y = false;
  float dab_hue_jitter = 0.0f;
  float dab_saturation_jitter = 0.0f;
  float dab_value_jitter = 0.0f;
  float stroke_hue_jitter = 0.0f;
  float stroke_saturation_jitter = 0.0f;
  float stroke_value_jitter = 0.0f;
  uint8_t stabilizer_speed_mode = 1;
  bool smooth_outline = false;
  bool speed_adaptive_smoothing = false;
  bool size_on_screen = false;
  float scatter_size = 1.0f;
  float scatter_shape = 0.0f;
  float grain_rotation = 0.0f;
  bool random_flip_x = false;
  bool random_flip_y = false;
  bool darken_overlap = false;
  std::vector<SharedTip> extra_tips;
  uint8_t blend_mode = 0;  // BlendMode index, 0 Normal
  bool cycle_tips = false;
  bool ribbon = false;
  float paint_amount = 0.0f;
  float paint_density = 0.0f;
  float color_stretch = 0.0f;
  float mix_extra = 0.0f;
  bool perceptual = false;
  float perceptual_strength = 0.0f;
  bool auto_spacing = false;
  float auto_spacing_coefficient = 1.0f;
  float tail_aggressiveness = 0.0f;
  float stabilizer_delay = 0.0f;
  float delay_aux = 0.15f;
  std::string pack_name;
};

// The default brush ("Round" in "Basic").
BrushPreset default_brush_preset();

// A copy sharing the images (tip, extra tips, grain, dual tip) by reference count.
BrushPreset clone_brush_preset(const BrushPreset& preset);

// A ribbon brush with a tip image (or extra tips) spaces and previews its dabs by arc length.
inline bool is_ribbon_with_tip(const BrushPreset& p) {
  return p.ribbon && (p.tip != nullptr || !p.extra_tips.empty());
}

}  // namespace quoril
