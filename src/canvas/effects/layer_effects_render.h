// The CPU layer-effects renderer: one layer's full-canvas RGBA8 pixels and its live effect
// stack become a list of effect outputs, one canvas-sized straight RGBA8 image per drawn
// effect, in slot order. Nothing is composited here. The budget check bounds the working
// memory (1 GiB) and the blur work (268,435,456 kernel samples) before any pixel is touched.
// Pure over its arguments: any thread may run it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "canvas/effects/effect_kernels.h"

namespace quoril {

inline constexpr std::uint64_t kEffectsWorkspaceLimit = 1073741824;
inline constexpr std::uint64_t kEffectsBlurSampleLimit = 268435456;

// The working memory in bytes, or the refusal text.
std::expected<std::uint64_t, std::string> check_layer_effects_budget(std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     const LayerEffects& fx);

enum class KeepEmpty : std::uint8_t { No, Yes };

// With KeepEmpty::Yes output i always belongs to slot i of the stack.
std::expected<std::vector<EffectOutput>, std::string> apply_layer_effects(
    std::span<const std::uint8_t> source, std::uint64_t width, std::uint64_t height,
    const LayerEffects& fx, KeepEmpty keep_empty);

}  // namespace quoril
