// What the compositor reads besides the document's layers: each adjustment layer's kind,
// filter parameters and prepared lookup, and the animation state (keyed opacity, onion-skin
// settings). These are plain values the owners of adjustments and animation fill in; the
// compositor never reaches into those areas itself.
#pragma once

#include "animation/timeline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quoril {

// Adjustment kind tags, as stored by the document.
enum class AdjustmentTag : std::uint16_t {
  Levels = 0, Curves, BrightnessContrast, ColorBalance, Posterize, GradientMap, Invert,
  Threshold, HueSaturation, Exposure, BlackWhite, Vibrance, ColorLookup, Reserved13,
  PhotoFilter, SelectiveColor, ChannelMixer, GaussianBlur, MotionBlur, Sharpen, Median,
};
inline constexpr std::uint16_t kAdjustmentKindCount = 21;

// The GPU lookup an adjustment prepared: per-channel tables (red, green, blue, 256 values
// each, indexed by the sRGB-encoded byte), a colour ramp of 256 RGB triples, or a colour
// cube of RGB8 entries on 33 points per axis (red fastest, then green, then blue).
struct ChannelTables {
  std::array<std::array<float, 256>, 3> tables{};
};
struct ColorRamp {
  std::array<std::array<float, 3>, 256> entries{};
};
struct ColorCube {
  std::vector<std::uint8_t> rgb;  // 33 x 33 x 33 x 3 bytes
  // The same entries unrounded, in 0..1, where the cube has them; they are read in place of
  // the bytes, which cannot hold an identity cube's k/32 exactly.
  std::vector<float> levels;
};
inline constexpr std::size_t kCubeSide = 33;
inline constexpr std::size_t kCubeEntries = kCubeSide * kCubeSide * kCubeSide;
using AdjustmentLookup = std::variant<std::monostate, ChannelTables, ColorRamp, ColorCube>;

struct LayerAdjustment {
  AdjustmentTag kind = AdjustmentTag::Levels;
  // Spatial filter parameters, read by kind.
  float gaussian_radius = 0;
  float motion_angle_deg = 0;
  std::uint32_t motion_distance = 0;
  float sharpen_amount = 0;
  float sharpen_radius = 0;
  std::uint8_t sharpen_threshold = 0;
  std::uint8_t sharpen_mode = 255;  // 255: no mode
  std::uint16_t sharpen_value = 0;
  std::uint32_t median_radius = 0;
  AdjustmentLookup lookup;
};

// An adjustment's lookup as the texture the shaders read: 256 x 1 texels (tables: texel i =
// red[i], green[i], blue[i]; ramp: entry i) or 1089 x 33 (cube: red fastest along a row,
// green by blocks of 33, blue by row), RGBA, values clamped to 0..1 and rounded to half
// floats as the GPU stores them. None for a lookup-free adjustment.
struct LookupTexels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgba;
};
std::optional<LookupTexels> lookup_texels(const AdjustmentLookup& lookup);
// The value as a Rgba16Float target stores it: to half precision, rounded toward zero (as
// Mesa's renderers store floats into half-float targets; the reference keeps one fixed rule so
// exports are the same bytes on every machine). Called for every channel of every pixel the
// reference composites, so it works on the bits: a half keeps 11 significant bits, and below
// 2^-14 it is subnormal with a fixed step of 2^-24.
inline float round_to_half(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = bits & 0x80000000u, mag = bits & 0x7fffffffu;
  if (mag >= 0x7f800000u) return v;  // infinities and NaNs as they are
  float kept;
  if (mag >= 0x38800000u) {  // 2^-14 and up: the float's 13 lowest mantissa bits go
    kept = std::min(std::bit_cast<float>(mag & ~0x1fffu), 65504.0f);
  } else {  // both products exact: a multiple of 2^-24
    kept = std::trunc(std::bit_cast<float>(mag) * 16777216.0f) * (1.0f / 16777216.0f);
  }
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(kept) | sign);
}

// Adjustment layers by layer id; a layer without an entry is a pixel layer.
using AdjustmentMap = std::unordered_map<std::uint64_t, LayerAdjustment>;

// The animation state a composite reads.
struct AnimationInputs {
  bool animation_mode = false;
  std::uint32_t frame_count = 1;
  std::uint32_t current_frame = 0;
  bool playing = false;
  // Merge and rasterize commands raise it while they read back a chosen set of layers.
  bool layer_subset_readback = false;
  // The opacity channel at the current frame of every layer whose keyed track has keys.
  std::unordered_map<std::uint64_t, float> keyed_opacity;
  OnionSettings onion;
  std::vector<OnionMarker> onion_markers;
  // The timeline's exposures and cels (null: no cels to ghost).
  const Timeline* timeline = nullptr;
  // Some layer transform track has a key.
  bool any_transform_keys = false;
  // The keyed transform of a layer at a frame, composed through the layers it follows
  // (null: every layer at rest); the chain of layers a layer follows (null: none); the key
  // frames of a layer's transform track, ascending (null: none).
  std::function<std::array<float, 6>(std::uint64_t layer_id, std::uint32_t frame)> layer_transform;
  std::function<std::vector<std::uint64_t>(std::uint64_t layer_id)> follow_chain;
  std::function<std::vector<std::uint32_t>(std::uint64_t layer_id)> key_frames;
  // Ghost placements before and after the current frame: shift x, y, rotation, scale.
  std::array<std::array<float, 4>, 2> ghost_placements{{{0, 0, 0, 1}, {0, 0, 0, 1}}};
  // Raised whenever the whole canvas is marked for redraw.
  std::uint64_t canvas_generation = 0;
  // A Transform edit keeps the shared scratch target in use.
  bool transform_session_open = false;
};

// Keyed opacity applies only in Animation mode on a timeline of two frames or more, and
// never during a layer-subset read-back.
float animated_opacity(const AnimationInputs* anim, std::uint64_t layer_id);

}  // namespace quoril
