// The CPU layer-effects renderer: one layer's full-canvas RGBA8 pixels and its live effect
// stack become a list of effect outputs, one canvas-sized straight RGBA8 image per drawn
// effect, in slot order. Nothing is composited here. The budget check bounds the working
// memory (4 GiB: a few effects on an 8000 x 8000 print) and the samples the blurs read
// (2^34: wide blurs run as box cascades, a few reads a pixel) before any pixel is touched.
// Pure over its arguments: any thread may run it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effects/effect_kernels.h"

namespace quoril {

inline constexpr std::uint64_t kEffectsWorkspaceLimit = 4294967296;
inline constexpr std::uint64_t kEffectsBlurSampleLimit = 17179869184;

// The canvas-sized buffers a render of these effects works in.
std::uint64_t effect_render_buffers(const LayerEffects& fx);
// The working memory in bytes, or the refusal text.
std::expected<std::uint64_t, std::string> check_layer_effects_budget(std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     const LayerEffects& fx);

// How far (in pixels, along either axis) an effect output can lie from the layer pixels it
// depends on: the shadows' offsets, spreads, blur radii, stroke and bevel widths.
std::uint64_t layer_effects_reach(const LayerEffects& fx);

// A rectangle of canvas pixels.
struct Frame {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Frame&) const = default;
};

enum class KeepEmpty : std::uint8_t { No, Yes };

// With KeepEmpty::Yes output i always belongs to slot i of the stack.
std::expected<std::vector<EffectOutput>, std::string> apply_layer_effects(
    std::span<const std::uint8_t> source, std::uint64_t width, std::uint64_t height,
    const LayerEffects& fx, KeepEmpty keep_empty);

// A gradient overlay as `apply_layer_effects` lays it from these pixels, its centre moved from
// the middle of its box by `offset_percent` of the box's width and height. The live stack holds
// no such move, so a moved one is drawn once, as a fixed layer.
EffectOutput moved_gradient_overlay(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                                    const EffectGradientOverlayWire& g, std::array<float, 2> offset_percent);

// A drop shadow as `apply_layer_effects` draws it from these pixels, except that the layer
// does not knock it out: it shows through wherever the layer's own pixels let it. The live
// stack always knocks it out, so such a shadow is drawn once, as a fixed layer.
std::expected<EffectOutput, std::string> uncut_drop_shadow(std::span<const std::uint8_t> source, std::uint32_t width,
                                                           std::uint32_t height, const EffectShadow& s);

// A satin: the layer's cover shifted `distance` pixels each way along `angle`, each copy
// blurred by `size` as a shadow is, and the two told apart (their difference), shaped by
// `contour` (a cover byte for each) and then turned over when `invert` is set. Drawn over the
// layer and clipped to it, in its colour, mode and opacity.
struct EffectSatin {
  Rgb8 color{};
  BlendMode blend_mode = BlendMode::Multiply;
  float opacity = 0.5f, angle = 19, distance = 11, size = 14;
  bool invert = true;
  std::array<std::uint8_t, 256> contour{};
};
std::expected<EffectOutput, std::string> satin_output(std::span<const std::uint8_t> source, std::uint32_t width,
                                                      std::uint32_t height, const EffectSatin& s);

// An edit of the layer's pixels changes its effects only within the reach of the edit; the
// fills do not follow the pixels at all, except a gradient aligned with the layer, whose
// bounds an edit may move (such a stack is always rendered whole).
bool layer_effects_refresh_by_region(const LayerEffects& fx);
// The part of the canvas whose pixels the effects inside `region` read: the region widened by
// the reach, clamped to the canvas.
Frame layer_effects_region_window(const LayerEffects& fx, Frame region, std::uint32_t width, std::uint32_t height);
// The effects inside `region` from the layer's pixels over `window` (at least the region's
// window): one output of the region's size per slot, the same pixels the whole render has
// there, and none for the fills, which an edit of the pixels leaves as they are.
std::expected<std::vector<std::optional<EffectOutput>>, std::string> apply_layer_effects_region(
    std::span<const std::uint8_t> window_pixels, Frame window, std::uint32_t width, std::uint32_t height,
    const LayerEffects& fx, Frame region);

}  // namespace quoril
