// A canvas's size in pixels, shared by the tile arithmetic and the recent-documents list.
#pragma once

#include <cstdint>

namespace quoril {

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace quoril
