// The quantiser's nearest entry: for any colour, an entry no other is nearer to by the sum of
// squared differences, whatever its green and however many entries share it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/animation/neuquant.h"

namespace quoril {
namespace {

TEST(NeuQuantNearest, NoEntryIsNearerThanTheOneFound) {
  for (const int colours : {2, 17, 255, 256}) {
    SCOPED_TRACE(colours);
    std::uint32_t h = 0x2545F491u + std::uint32_t(colours);
    const auto next = [&] {
      h ^= h << 13, h ^= h >> 17, h ^= h << 5;
      return h;
    };
    // Grain around a few hues, so entries crowd some greens and leave others empty.
    std::vector<std::uint8_t> sample;
    for (int i = 0; i < 40000; ++i) {
      const std::uint32_t hue = next() % 5, grain = next();
      sample.insert(sample.end(), {std::uint8_t(hue * 50 + grain % 40), std::uint8_t(hue * 30 + (grain >> 8) % 90),
                                   std::uint8_t(250 - hue * 45 - (grain >> 16) % 30), 255});
    }
    const NeuQuant quant(sample, colours, 10);
    for (int k = 0; k < 20000; ++k) {
      const std::uint32_t c = next();
      const int r = int(c & 255), g = int(c >> 8 & 255), b = int(c >> 16 & 255);
      const auto distance = [&](int i) {
        const auto e = quant.colour(i);
        return (e[0] - r) * (e[0] - r) + (e[1] - g) * (e[1] - g) + (e[2] - b) * (e[2] - b);
      };
      int nearest = distance(0);
      for (int i = 1; i < quant.colour_count(); ++i) nearest = std::min(nearest, distance(i));
      ASSERT_EQ(distance(quant.nearest(r, g, b)), nearest) << r << " " << g << " " << b;
    }
  }
}

}  // namespace
}  // namespace quoril
