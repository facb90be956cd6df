// A layer's exposure keys as a list of (frame, cel) pairs, empty for a layer without keys:
// the form the animation tests compare against tables of expected keys.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "animation/timeline_ops.h"

namespace quoril::test {

using ExposureKeys = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

inline ExposureKeys exposure_keys(const Timeline& t, std::uint64_t layer_id) {
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  return keys ? ExposureKeys(keys->begin(), keys->end()) : ExposureKeys{};
}

}  // namespace quoril::test
