// A live effect stack in Photoshop's own form: the payload of a layer's "lfx2" block, so the
// effects open as editable effects. Only a stack Photoshop can hold as it is gets one: one
// entry of each kind, no pattern overlay, no effect this program cannot draw, and blend modes
// Photoshop's effects know.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

struct LayerEffects;

// Any effect (the pattern overlays aside) blends with a mode past Lighter Color.
bool effects_use_unwritable_blend(const LayerEffects& fx);

// The "lfx2" payload (versions 0 and 16, the descriptor, zero padding to 4 bytes), or nothing
// for a stack that cannot be written.
std::optional<std::vector<std::uint8_t>> write_psd_layer_effects(const LayerEffects& fx);

}  // namespace quoril
