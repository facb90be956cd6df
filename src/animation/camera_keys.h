// Key tracks baked into combined keys. The camera's four keyed channels (centre x, centre y, zoom, rotation) baked into combined
// keys, one per frame at which any channel has a key: the form a saved document stores. A
// channel without a key at such a frame gives its value there (interpolated from its own
// keys), so a saved and reloaded camera moves exactly as before.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "animation/timeline.h"

namespace quoril {

// The values a channel without any key stands at.
inline constexpr std::array<float, kCameraChannels> kCameraChannelDefaults{0.5f, 0.5f, 1.0f, 0.0f};

struct BakedCameraKey {
  std::uint32_t frame = 0;
  std::array<float, kCameraChannels> values{};
  std::uint8_t interpolation = 1;
  bool operator==(const BakedCameraKey&) const = default;
};

// One key per listed frame at which at least one channel has a key exactly there, in list
// order. The interpolation is 5 when any channel's key at the frame has 5, else that of the
// first channel (0 to 3) with a key there.
std::vector<BakedCameraKey> bake_camera_keys(std::span<const std::uint32_t> frames,
                                             std::span<const KeyChannel, kCameraChannels> channels);

// A layer's transform track baked the same way: one key per frame at which any of its six
// channels has a key, in frame order, each channel at its value there (its default without
// keys: 0, 0, 1, 1, 0, 1).
struct BakedLayerKey {
  std::uint32_t frame = 0;
  std::array<float, kKeyTrackChannels> values{};
  std::uint8_t interpolation = 1;
  bool operator==(const BakedLayerKey&) const = default;
};
std::vector<BakedLayerKey> bake_layer_keys(const LayerKeyTrack& track);
// The combined key at one frame; none when no channel has a key exactly there.
std::optional<BakedLayerKey> bake_layer_key_at(const LayerKeyTrack& track, std::uint32_t frame);

}  // namespace quoril
