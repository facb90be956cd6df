// Two numeric steps of the live brush stroke: the colour under a round dab for the stroke
// preview, and the weight pair of the stroke work's one-segment fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct DiskAverage {
  float red = 0, green = 0, blue = 0;  // 0..255, un-premultiplied
};

// The mean un-premultiplied colour of the pixels of a premultiplied RGBA8 buffer whose centres
// lie within radius `r` of (x + ox, y + oy); fully transparent pixels do not count. Absent when
// no pixel counts. Alpha itself is not averaged.
std::optional<DiskAverage> average_disk_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height, float x, float y, float r, int ox, int oy);

struct SegmentWeights {
  std::uint64_t position = 0;
  float first = 0, second = 0;
};

// One segment's weights at `position`: the first 1 - (1 - v)^gamma (v within 0..1, gamma
// within 0.001..4), the second 1 - 2^(-d / max(h, 1)).
SegmentWeights segment_weights(std::uint64_t position, float v, float gamma, float d, float h);
// The one entry the stroke work uses in place of its segments' when their running position
// overflows: the same weights for the whole stroke.
std::vector<SegmentWeights> fallback_segment_weights(std::uint64_t position, float v, float gamma, float d, float h);

}  // namespace quoril
