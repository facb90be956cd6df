/*
 * Bakes separately keyed channels into combined keys by sampling every channel at each keyed
 * frame. Both the camera and the layer path first ask combined_interpolation whether the frame is
 * keyed at all, then fill the values through evaluate_channel, with a default for a channel
 * without keys. The camera path gets its frames from the caller, while bake_layer_keys gathers
 * them from the track.
 */
#include "animation/camera_keys.h"

#include <algorithm>
#include <optional>

#include "animation/channel_eval.h"

namespace quoril {

namespace {

// The interpolation of the combined key at the frame: Exponential when any channel's key
// there has it, else that of the first channel keyed there; none when no channel is.
std::optional<std::uint8_t> combined_interpolation(std::span<const KeyChannel> channels, std::uint32_t frame) {
  constexpr std::uint8_t kExponential = static_cast<std::uint8_t>(KeyInterpolation::Exponential);
  std::optional<std::uint8_t> first;
  bool exponential = false;
  for (const KeyChannel& c : channels) {
    const auto key = c.find(frame);
    if (key == c.end()) continue;
    if (!first) first = byte_of(key->second.interpolation);
    exponential = exponential || key->second.interpolation == KeyInterpolation::Exponential;
  }
  // Exponential wins over channel order: with Linear on the first channel and Exponential on the
  // third, the combined key is Exponential.
  if (first && exponential) return kExponential;
  return first;
}

}  // namespace

std::vector<BakedCameraKey> bake_camera_keys(std::span<const std::uint32_t> frames,
                                             std::span<const KeyChannel, kCameraChannels> channels) {
  std::vector<BakedCameraKey> out;
  for (const std::uint32_t frame : frames) {
    const auto interpolation = combined_interpolation(channels, frame);
    if (!interpolation) continue;
    BakedCameraKey baked{frame, {}, *interpolation};
    for (std::size_t i = 0; i < kCameraChannels; ++i)
      baked.values[i] = evaluate_channel(channels[i], frame).value_or(kCameraChannelDefaults[i]);
    out.push_back(baked);
  }
  return out;
}

std::optional<BakedLayerKey> bake_layer_key_at(const LayerKeyTrack& track, std::uint32_t frame) {
  const auto interpolation = combined_interpolation(track.channels, frame);
  if (!interpolation) return std::nullopt;
  BakedLayerKey baked{frame, {}, *interpolation};
  for (std::size_t i = 0; i < kKeyTrackChannels; ++i)
    baked.values[i] = evaluate_channel(track.channels[i], frame).value_or(channel_default(static_cast<std::uint8_t>(i)));
  return baked;
}

std::vector<BakedLayerKey> bake_layer_keys(const LayerKeyTrack& track) {
  std::vector<std::uint32_t> frames;
  for (const KeyChannel& c : track.channels)
    for (const auto& [frame, key] : c) frames.push_back(frame);
  // unique drops equal neighbours alone, so the sort must come first: keys at 0 and 8 in one
  // channel and at 8 in another leave 0 and 8.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  std::vector<BakedLayerKey> out;
  out.reserve(frames.size());
  // The dereference holds because each listed frame came from a key of this track, so some channel
  // is keyed there.
  for (const std::uint32_t frame : frames) out.push_back(*bake_layer_key_at(track, frame));
  return out;
}

}  // namespace quoril
