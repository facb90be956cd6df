// Brush tip masks from pictures: a picture imported as a tip (or a sampled brush of a brush
// pack) becomes a one-channel mask of at most 512 pixels on its longer side. The mask comes
// from the picture's transparency when it has any, else from its darkness, so a black-on-white
// scan and a cut-out both give the expected mark.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kTipMaskSideLimit = 512;

struct TipMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> coverage;  // width x height, row by row: 0 no paint, 255 full paint
};

// `rgba`: straight RGBA8, width x height x 4 bytes. Fails, saying which limit, on an empty
// picture, a byte count that does not match the size, or a picture too large to reduce.
std::expected<TipMask, std::string> tip_mask_from_image(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> rgba);

}  // namespace quoril
