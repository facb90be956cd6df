// Page thumbnails: a page composite scaled down to fit a box by averaging the source pixels
// each thumbnail pixel covers (premultiplied, so transparent pixels add no colour).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

struct PageThumbnail {
  std::vector<std::uint8_t> rgba;  // straight RGBA8
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Fits width x height into max_edge on the longer side (never enlarges; at least 1 x 1).
PageThumbnail downscale_page_thumbnail(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t max_edge);

}  // namespace quoril
