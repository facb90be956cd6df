// A reference image for the board's tests: placed at (x, y), scale 1, black pixels.
#pragma once

#include <memory>
#include <vector>

#include "ui/dialogs/reference_board.h"

namespace quoril {

inline ReferenceImage reference_image_at(std::uint64_t id, float x, float y, std::uint32_t w, std::uint32_t h) {
  ReferenceImage i;
  i.id = id;
  i.position = {x, y};
  i.width = w;
  i.height = h;
  i.pixels = std::make_shared<const std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4, 0);
  return i;
}

}  // namespace quoril
