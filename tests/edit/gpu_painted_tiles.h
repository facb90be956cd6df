// Tiles whose GPU copy is newer than their packed blob, as brushes and the compositor leave
// them, on the shared headless device. Tests that use it skip when no device can be made.
#pragma once

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"

namespace quoril::testing {

// Incompressible pixels: their packed blob is a whole tile.
inline TilePixels noise_pixels(std::uint64_t seed) {
  TilePixels px(kTileBytes);
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < px.size(); i += 8) {
    std::uint64_t v = rng();
    std::memcpy(px.data() + i, &v, 8);
  }
  return px;
}

// Draws into the tile's GPU slot behind its blob's back.
inline void paint_gpu_copy(gpu::Device& dev, const TileRef& tile, const TilePixels& pixels) {
  auto r = make_tile_resident(tile);
  ASSERT_TRUE(r.has_value());
  dev.queue().write_texture({r->page.texture, 0, {r->column * 256, r->row * 256, 0}}, pixels,
                            {0, 1024, 256}, {256, 256, 1});
  mark_tile_gpu_dirty(*tile);
}

}  // namespace quoril::testing
