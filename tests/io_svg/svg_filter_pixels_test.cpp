// The SVG filter chain on pictures of its own, where a property of the result holds without
// a peer's picture to hold it against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "io/svg/svg_reader_filters.h"

namespace quoril {
namespace {

// Stitched noise meets itself across the edges of its tile, so tiles of it laid side by side
// show no seam: the column just past the tile is its first column again and the row just
// below it its first row. That holds also where the base frequency fits no whole number of
// lattice cells into the tile and must be moved to one that does, in every octave and for a
// tile that does not start at the origin.
TEST(SvgFilterPixels, StitchedTurbulenceMeetsItselfAcrossItsTile) {
  struct Case {
    float fx, fy, octaves;
    const char* type;
    std::array<float, 4> tile;
  };
  const Case cases[] = {
      {0.1f, 0.1f, 1, "turbulence", {0, 0, 40, 30}},
      {0.047f, 0.083f, 3, "fractalNoise", {0, 0, 40, 30}},
      {0.047f, 0.07f, 4, "turbulence", {7, 3, 40, 30}},
      {0.06f, 0.2f, 2, "fractalNoise", {-5, 12, 40, 30}},
  };
  for (const Case& c : cases) {
    const std::uint32_t w = std::uint32_t(c.tile[2]) + 1, h = std::uint32_t(c.tile[3]) + 1;
    SvgFilterPicture source{w, h, std::vector<float>(std::size_t(w) * h * 4, 0.0f)};
    SvgFilterPrimitive noise;
    noise.kind = SvgFilterKind::Turbulence, noise.op = c.type;
    noise.sx = c.fx, noise.sy = c.fy, noise.k = {c.octaves, 4, 0, 0};
    // Picture pixels sit in the tile's user space, the tile's corner at the picture's.
    noise.to_user = {1, 0, 0, 1, c.tile[0], c.tile[1]};
    const auto worst_seam = [&](const SvgFilterPicture& out) {
      const auto at = [&](std::uint32_t x, std::uint32_t y, int k) { return out.rgba[(std::size_t(y) * w + x) * 4 + k]; };
      float worst = 0;
      for (int k = 0; k < 4; ++k) {
        for (std::uint32_t y = 0; y < h; ++y) worst = std::max(worst, std::fabs(at(w - 1, y, k) - at(0, y, k)));
        for (std::uint32_t x = 0; x < w; ++x) worst = std::max(worst, std::fabs(at(x, h - 1, k) - at(x, 0, k)));
      }
      return worst;
    };
    const float unstitched = worst_seam(run_svg_filter({noise}, source));
    noise.stitch_tile = c.tile;
    EXPECT_LT(worst_seam(run_svg_filter({noise}, source)), 1e-4f)
        << c.type << " " << c.fx << " " << c.fy << " over " << c.octaves << " octaves";
    // Unstitched the edges do not meet: the match is the stitching's.
    EXPECT_GT(unstitched, 0.05f) << c.type << " " << c.fx << " " << c.fy;
  }
}

// With a kernel unit the surface normal is measured per unit, so a lit bump drawn at twice
// the resolution, with the unit (and the light) twice as many pixels, lights as it did at
// the first; measured per pixel it comes out flatter.
TEST(SvgFilterPixels, LightingWithAKernelUnitIsTheSameAtAnyResolution) {
  const auto bump = [](std::uint32_t scale) {
    const std::uint32_t size = 60 * scale;
    SvgFilterPicture picture{size, size, std::vector<float>(std::size_t(size) * size * 4, 0.0f)};
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size; ++x) {
        const float r = std::hypot(float(x) / float(scale) - 30, float(y) / float(scale) - 30);
        picture.rgba[(std::size_t(y) * size + x) * 4 + 3] = std::clamp(1 - r / 25, 0.0f, 1.0f);
      }
    return picture;
  };
  struct Case {
    const char* name;
    bool specular;
    int light;
  };
  for (const Case c : {Case{"diffuse, distant", false, 0}, Case{"specular, point", true, 1}}) {
    const auto lit = [&](std::uint32_t scale, bool per_unit) {
      SvgFilterPrimitive p;
      p.kind = c.specular ? SvgFilterKind::SpecularLighting : SvgFilterKind::DiffuseLighting;
      p.k = {10, 1, 8, 0};
      p.color = {1, 1, 1, 1};
      p.light = c.light;
      p.light_at = c.light == 0 ? std::array<float, 3>{0.5f, 0.5f, 0.7071f}
                                : std::array<float, 3>{10.0f * scale, 15.0f * scale, 40.0f * scale};
      if (per_unit) p.kernel_unit = {float(scale), float(scale)};
      return run_svg_filter({p}, bump(scale));
    };
    const SvgFilterPicture once = lit(1, true), twice = lit(2, true), twice_per_pixel = lit(2, false);
    float worst = 0, worst_per_pixel = 0;
    for (std::uint32_t y = 10; y < 50; y += 3)
      for (std::uint32_t x = 10; x < 50; x += 3)
        for (int k = 0; k < 4; ++k) {
          const float a = once.rgba[(std::size_t(y) * 60 + x) * 4 + k];
          const std::size_t at = (std::size_t(2 * y) * 120 + 2 * x) * 4 + k;
          worst = std::max(worst, std::fabs(twice.rgba[at] - a));
          worst_per_pixel = std::max(worst_per_pixel, std::fabs(twice_per_pixel.rgba[at] - a));
        }
    EXPECT_LT(worst, 0.03f) << c.name;
    EXPECT_GT(worst_per_pixel, 0.1f) << c.name;
  }
}

}  // namespace
}  // namespace quoril
