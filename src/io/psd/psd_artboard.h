// A Photoshop artboard: a layer group whose block ("artb", or the older "artd" and "abdd")
// gives its rectangle and the background Photoshop paints under its contents (white, black,
// transparent or a colour of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"

namespace quoril {

struct PsdLayerBlock;

struct PsdArtboard {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  Rgba8Bytes background{255, 255, 255, 255};  // alpha 0: transparent, nothing painted
};

// The group's artboard, or none when it is no artboard; a block that cannot be read is named
// in a note and gives none.
std::optional<PsdArtboard> read_psd_artboard(const std::vector<PsdLayerBlock>& blocks, std::string_view group_name,
                                             std::vector<std::string>& notes);

// The background over the canvas: straight RGBA8, the artboard's colour inside its rectangle.
void paint_psd_artboard(const PsdArtboard& artboard, std::span<std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height);

}  // namespace quoril
