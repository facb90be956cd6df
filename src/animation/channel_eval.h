// Keyed channels over frames: a channel's value at a frame (interpolated from the key at or
// before it toward the next one, by that key's interpolation), and the range and default
// every channel type's values are held to. Pure functions of the keys.
#pragma once

#include <cstdint>
#include <optional>

#include "animation/timeline.h"

namespace quoril {

// Key interpolations: how a key's value goes over to the next key's.
enum class KeyInterpolation : std::uint8_t { Hold = 0, Linear = 1, Smooth = 2, EaseIn = 3, EaseOut = 4, Exponential = 5 };

inline constexpr std::uint8_t kMaxChannelType = 24;

// The channel's value at the frame; none for a channel without keys. Before the first key
// the first value holds, after the last key the last one.
std::optional<float> evaluate_channel(const KeyChannel& keys, std::uint32_t frame);

// The value clamped into the channel type's range; a value that is not finite becomes the
// type's default. Rotations (types 4 and 9) are not clamped; an unknown type keeps the value.
float clamp_channel_value(std::uint8_t type, float value);

}  // namespace quoril
