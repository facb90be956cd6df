#include "animation/camera_keys.h"

#include <optional>

#include "animation/channel_eval.h"

namespace quoril {

std::vector<BakedCameraKey> bake_camera_keys(std::span<const std::uint32_t> frames,
                                             std::span<const KeyChannel, kCameraChannels> channels) {
  constexpr std::uint8_t kExponential = static_cast<std::uint8_t>(KeyInterpolation::Exponential);
  std::vector<BakedCameraKey> out;
  for (const std::uint32_t frame : frames) {
    std::optional<std::uint8_t> first;
    bool exponential = false;
    for (const KeyChannel& c : channels) {
      const auto key = c.find(frame);
      if (key == c.end()) continue;
      if (!first) first = key->second.interpolation;
      exponential = exponential || key->second.interpolation == kExponential;
    }
    if (!first) continue;
    BakedCameraKey baked{frame, {}, exponential ? kExponential : *first};
    for (std::size_t i = 0; i < kCameraChannels; ++i)
      baked.values[i] = evaluate_channel(channels[i], frame).value_or(kCameraChannelDefaults[i]);
    out.push_back(baked);
  }
  return out;
}

}  // namespace quoril
