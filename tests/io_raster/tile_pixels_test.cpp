#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/process_values.h"
#include "io/raster/image_document.h"

namespace quoril {
namespace {

// Every colour byte at every alpha becomes the tiles' byte the linear-light table gives, the
// opaque and the empty pixels among them (which the conversion does without the table).
TEST(TilePixels, EveryByteAtEveryAlphaIsTheTablesOwn) {
  std::vector<std::uint8_t> pixels;
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c)
      pixels.insert(pixels.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(a)});
  straight_to_tile_rgba8(pixels);
  const auto& scale = linear_light_scale_table();
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) {
      const std::uint8_t* p = &pixels[(a * 256 + c) * 4];
      const unsigned in[3] = {c, 255 - c, c / 2};
      for (int k = 0; k < 3; ++k) {
        const unsigned want = a == 255 ? in[k] : scale[in[k] * 256 + a];
        ASSERT_EQ(p[k], want) << "byte " << in[k] << " at alpha " << a;
      }
      ASSERT_EQ(p[3], a);
    }
}

}  // namespace
}  // namespace quoril
