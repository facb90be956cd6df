#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "canvas/tiles/tile.h"
#include "document/layers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;

namespace {

float decode(std::uint8_t v) {
  const double c = v / 255.0;
  return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}
float encode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return float(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

}  // namespace

// The tile-by-tile filter window gives the same picture as blurring the whole canvas at
// once: no seam at tile borders, and the canvas edges are not darkened by outside pixels.
TEST(ReferenceComposite, GaussianFilterHasNoTileSeams) {
  const std::uint32_t w = 300, h = 280;
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  Layer base;
  base.id = 1;
  for (std::uint64_t cell = 0; cell < canvas_tile_total(w, h); ++cell) {
    TilePixels px(kTileBytes);
    for (std::size_t i = 0; i < kTilePixels; ++i) {
      // Hard-edged stripes that cross the tile borders.
      const std::size_t x = cell % 2 * 256 + i % 256, y = cell / 2 * 256 + i / 256;
      const bool on = (x / 7 + y / 11) % 2 == 0;
      px[i * 4] = on ? 230 : 20, px[i * 4 + 1] = on ? 40 : 200, px[i * 4 + 2] = 120, px[i * 4 + 3] = 255;
    }
    base.tiles.push_back(tile_from_pixels(store, px));
  }
  doc.layers.push_back(base);
  Layer blur;
  blur.id = 2;
  doc.layers.push_back(blur);
  AdjustmentMap adj;
  adj[2].kind = AdjustmentTag::GaussianBlur;
  adj[2].gaussian_radius = 2.5f;

  auto plain = reference_composite({&doc, w, h, nullptr, nullptr, 0}).value();
  auto blurred = reference_composite({&doc, w, h, &adj, nullptr, 0}).value();

  const int m = int(adjustment_reach(adj[2]));
  std::vector<float> lin(plain.size()), tmp(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) lin[i] = i % 4 == 3 ? plain[i] / 255.0f : decode(plain[i]);
  auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, int dx, int dy) {
    for (int y = 0; y < int(h); ++y)
      for (int x = 0; x < int(w); ++x)
        for (int c = 0; c < 4; ++c) {
          double sum = 0, ws = 0;
          for (int i = -m; i <= m; ++i) {
            const int qx = x + i * dx, qy = y + i * dy;
            if (qx < 0 || qy < 0 || qx >= int(w) || qy >= int(h)) continue;
            const double wt = std::exp(-(i * i) / (2.0 * 2.5 * 2.5));
            sum += wt * src[(std::size_t(qy) * w + qx) * 4 + c];
            ws += wt;
          }
          dst[(std::size_t(y) * w + x) * 4 + c] = float(sum / ws);
        }
  };
  pass(lin, tmp, 1, 0);
  pass(tmp, lin, 0, 1);
  int worst = 0;
  for (std::size_t i = 0; i < blurred.size(); ++i) {
    const float v = i % 4 == 3 ? lin[i] : encode(lin[i]);
    worst = std::max(worst, std::abs(int(blurred[i]) - int(v * 255.0f + 0.5f)));
  }
  EXPECT_LE(worst, 1);
}
