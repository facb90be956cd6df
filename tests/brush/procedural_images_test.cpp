/*
 * Guards the generated brush tips and paper grains, and the brush table and templates built on
 * them. The tips and grains come from one shared set, whose bytes are pinned by digest; further
 * tests check the shape, symmetry and tiling that a digest cannot explain when it changes. The
 * brush tests then compare pointers as well as contents, because table brushes share their tips
 * while grains and template tips are made anew on each call.
 */
#include "brush/brush_math.h"
#include "brush/builtin_brushes.h"
#include "brush/procedural_images.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace quoril;

namespace {

// Writes the high half of each byte first and in lower case, so 0x0f becomes "0f" and the result
// can be compared directly with the expected strings.
std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : out) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace

TEST(ProceduralImages, BuiltinImagesKeepTheirBytes) {
  const auto& set = builtin_brush_images();
  const std::vector<uint8_t>* images[8] = {
      &set.tips[0]->pixels, &set.tips[1]->pixels, &set.tips[2]->pixels, &set.tips[3]->pixels,
      &set.tips[4]->pixels, set.grains[0].get(), set.grains[1].get(), set.grains[2].get()};
  // Entries follow the order of the images array, five tips and then three grains. A change to a
  // single output byte alters its digest, so even a rounding difference in a generator fails here.
  // The failure message counts images from 1.
  const char* expected[8] = {
      "0fdd165f01b0f236c00cfd83c387d976ca40d1d56efdf6b19a09a9cd831618f0",
      "fa84f070558706567dfb96fbd4e224a28a5250eab3279d173d2c813fbe03ca01",
      "3003a0734f97905e70258a305627bee9725ce177868bff07f466640985f43070",
      "b2fbc33c97715b0b782cbf9baf907423ffdf722368fe14b50f1e2aae972613bc",
      "c8a9304561a31786e8a9e750974c84b3284a11edfeb6653e79cba67acf186778",
      "b57cc0194c02018f02a020489b6f877b50b978094316749ab2f5444485038dba",
      "29676b7d6e8210c21b9be0db897b0e1f6d354c95250cb85ae7ae703284bc5c24",
      "1d5c6d3fa59ca968dc4736273f50e80cb0d7c0b3e334d0f17d0785803f8ea24b",
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sha256_hex(*images[i]), expected[i]) << "image " << i + 1;
  }
  // The digest covers the pixel bytes alone: 192 x 64 and 64 x 192 hold equally many, so the
  // dimensions need their own check.
  const std::pair<uint64_t, uint64_t> sizes[5] = {{128, 128}, {128, 128}, {128, 128}, {192, 64}, {150, 104}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(set.tips[i]->width, sizes[i].first);
    EXPECT_EQ(set.tips[i]->height, sizes[i].second);
  }
}

TEST(ProceduralImages, BuiltOnceAndShared) {
  const BuiltinBrushImages* seen[2] = {};
  // Each thread writes its own slot and both are joined before the comparison, so the test itself
  // needs no lock.
  std::thread a([&] { seen[0] = &builtin_brush_images(); });
  std::thread b([&] { seen[1] = &builtin_brush_images(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(ProceduralImages, GrainyTipShape) {
  struct Case {
    float roughness;
    uint8_t inner_minimum;
  };
  // Roughness is held to 0..1, so -3 must meet the floor of 0 and 7 that of 1. The rougher tip may
  // drop lower near its middle: 46 of 255 instead of 153.
  for (const Case c : {Case{0.0f, 153}, Case{1.0f, 46}, Case{-3.0f, 153}, Case{7.0f, 46}}) {
    for (uint32_t seed : {1u, 20817u, 0xFFFFFFFFu}) {
      const TipImage tip = generate_grainy_tip(seed, c.roughness);
      for (int i = 0; i < 128; ++i) {
        for (int j = 0; j < 128; ++j) {
          // Distance is taken from the pixel's centre to the middle of the 128 pixel tile. Pixel
          // (0, 0) lies about 89.8 away and must be empty; between 32 and 64 the value is left
          // free.
          const float d = std::hypot(j + 0.5f - 64.0f, i + 0.5f - 64.0f);
          const uint8_t v = tip.pixels[i * 128 + j];
          if (d >= 64.0f) {
            ASSERT_EQ(v, 0) << j << "," << i;
          } else if (d <= 32.0f) {
            ASSERT_GE(v, c.inner_minimum) << j << "," << i;
          }
        }
      }
    }
  }
  EXPECT_EQ(generate_grainy_tip(5, -1.0f), generate_grainy_tip(5, 0.0f));
}

TEST(ProceduralImages, ShapedTips) {
  const auto& tips = builtin_brush_images().tips;
  const TipImage& bristle = *tips[2];
  const TipImage& flat = *tips[3];
  const TipImage& oval = *tips[4];
  for (int i = 0; i < 128; ++i) {
    for (int j = 0; j < 128; ++j) {
      const float d = std::hypot(j + 0.5f - 64.0f, i + 0.5f - 64.0f);
      if (d >= 64.0f) {
        // The bristle tip keeps the same empty rim as the grainy ones, but a floor is required
        // only within 9.6 pixels of the middle, which is 0.15 of the radius.
        ASSERT_EQ(bristle.pixels[i * 128 + j], 0);
      } else if (d <= 9.6f) {
        ASSERT_GE(bristle.pixels[i * 128 + j], 31);
      }
    }
  }
  // Pixels are stored row by row, so this is row 32, column 96 of the 192 wide tip. Its short ends
  // must be fully empty, while the top and bottom rows may keep a faint value up to 12.
  EXPECT_EQ(flat.pixels[32 * 192 + 96], 255);
  for (int j = 0; j < 64; ++j) {
    EXPECT_EQ(flat.pixels[j * 192], 0);
    EXPECT_EQ(flat.pixels[j * 192 + 191], 0);
  }
  for (int c = 0; c < 192; ++c) {
    EXPECT_LE(flat.pixels[c], 12);
    EXPECT_LE(flat.pixels[63 * 192 + c], 12);
  }
  EXPECT_EQ(oval.pixels[52 * 150 + 75], 255);
  for (int k = 0; k < 104; ++k) {
    for (int c = 0; c < 150; ++c) {
      // Mirrored pixels must match exactly, not just closely: column 0 pairs with 149 and row 0
      // with 103.
      ASSERT_EQ(oval.pixels[k * 150 + c], oval.pixels[k * 150 + 149 - c]);
      ASSERT_EQ(oval.pixels[k * 150 + c], oval.pixels[(103 - k) * 150 + c]);
    }
  }
  EXPECT_EQ(oval.pixels[0], 0);
}

TEST(ProceduralImages, PaperGrainTilesSeamlessly) {
  for (int32_t cells : {72, 30, 14, 1}) {
    const auto g = generate_paper_grain(cells, 1234, 0.2f, 1.0f);
    // Tiled, the step across the seam is an ordinary neighbour step: on average no larger
    // than the steps inside the tile (a grain that did not wrap would jump there).
    double inside = 0.0, seam = 0.0;
    for (int i = 0; i < 256; ++i) {
      // The first term crosses the left and right edges of row i, the second the top and bottom
      // edges of column i. The bytes are promoted to int before subtracting, so a falling step
      // does not wrap.
      seam += std::abs(g[i * 256] - g[i * 256 + 255]) + std::abs(g[i] - g[255 * 256 + i]);
      for (int j = 0; j + 1 < 256; ++j) {
        inside += std::abs(g[i * 256 + j + 1] - g[i * 256 + j]) + std::abs(g[(j + 1) * 256 + i] - g[j * 256 + i]);
      }
    }
    // The seam sum holds 2 x 256 = 512 steps and the inside sum 512 x 255, hence the divisors. The
    // factor 1.3 and the extra 0.5 leave room for chance differences between the two averages.
    EXPECT_LE(seam / 512.0, 1.3 * inside / (512.0 * 255.0) + 0.5) << cells;
  }
  // With a last argument of 0 the noise drops out and the tile is flat: 0.3 x 255 = 76.5, which
  // rounds up to 77.
  for (uint8_t v : generate_paper_grain(30, 9, 0.3f, 0.0f)) ASSERT_EQ(v, 77);
}

TEST(ProceduralImages, LatticeValueStaysInRange) {
  // The smallest int32 is written as a subtraction because 2147483648 does not fit an int. Both
  // extremes must hash without leaving 0..1, and a repeated call must give the same value.
  for (int32_t x : {-2147483647 - 1, -5, 0, 7, 2147483647}) {
    for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu}) {
      const float v = lattice_value(seed, x, x / 3);
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
      EXPECT_EQ(v, lattice_value(seed, x, x / 3));
    }
  }
}

TEST(ProceduralImages, BuiltinGrainsAndReadjust) {
  const auto& pixels = *builtin_brush_images().grains[0];
  const SharedGrain plain = make_builtin_grain(pixels, GrainMode::Multiply, 1.2f, 0.5f, 0.0f);
  EXPECT_EQ(plain->pixels, pixels);
  // A separate copy of the unadjusted pixels is kept only when an adjustment has changed them; at
  // contrast 0 the pixels are their own source.
  EXPECT_FALSE(plain->source);
  const SharedGrain contrasted = make_builtin_grain(pixels, GrainMode::Subtract, 2.2f, 0.7f, 0.25f);
  ASSERT_TRUE(contrasted->source);
  EXPECT_EQ(*contrasted->source, pixels);
  EXPECT_NE(contrasted->pixels, pixels);
  EXPECT_EQ(contrasted->contrast, 0.25f);
  // Re-levelling starts from the unadjusted pixels; back to neutral keeps no copy.
  const GrainTexture neutral = readjust_texture(*contrasted, false, 0.0f, 0.0f);
  EXPECT_EQ(neutral.pixels, pixels);
  EXPECT_FALSE(neutral.source);
  const GrainTexture inverted = readjust_texture(*plain, true, 0.0f, 0.0f);
  EXPECT_EQ(inverted.pixels[0], 255 - pixels[0]);
}

TEST(BuiltinBrushes, Table) {
  const auto a = build_builtin_brushes();
  const auto b = build_builtin_brushes();
  ASSERT_EQ(a.size(), kBuiltinBrushCount);
  EXPECT_EQ(a.front().name, "Pencil (HB)");
  EXPECT_EQ(a.back().name, "Palette Knife");
  // The other five categories hold 7 + 13 + 10 + 7 + 5 = 42 brushes, so the ten blend brushes fill
  // the end of the table from index 42.
  EXPECT_EQ(first_blend_brush_index(a), 42u);
  EXPECT_EQ(a[42].name, "Smudge");
  std::set<std::string> names;
  std::map<std::string, int> categories;
  for (std::size_t i = 0; i < a.size(); ++i) {
    names.insert(a[i].name);
    ++categories[a[i].category];
    EXPECT_EQ(a[i].tip, b[i].tip);  // the same shared image
    if (a[i].grain) {
      EXPECT_NE(a[i].grain, b[i].grain);  // grains are made anew
      EXPECT_EQ(*a[i].grain, *b[i].grain);
    }
    const auto& tips = builtin_brush_images().tips;
    if (a[i].tip == tips[0] || a[i].tip == tips[1]) {
      EXPECT_EQ(a[i].angle_mode, AngleMode::Fixed) << a[i].name;
      EXPECT_GE(a[i].angle_jitter, 0.5f);
      EXPECT_LE(a[i].angle_jitter, 1.0f);
    }
    if (a[i].tip == tips[3]) {
      EXPECT_EQ(a[i].angle_mode, AngleMode::Fixed);
      EXPECT_EQ(a[i].angle_jitter, 0.0f);
    }
  }
  EXPECT_EQ(names.size(), kBuiltinBrushCount);
  EXPECT_EQ(categories, (std::map<std::string, int>{{"Pencils", 7}, {"Inking", 13}, {"Painting", 10},
                                                    {"Airbrush", 7}, {"Texture", 5}, {"Blend", 10}}));
  BrushPreset soft = a[20];
  EXPECT_EQ(soft.name, "Round (soft)");
  soft.name = "Round";
  soft.category = "Basic";
  soft.spacing = 0.08f;
  soft.hardness = 0.85f;
  const BrushPreset def = default_brush_preset();
  EXPECT_EQ(soft.size, def.size);
  EXPECT_EQ(soft.size_dynamics, def.size_dynamics);
  EXPECT_EQ(a[11].name, "Dip Pen");
  EXPECT_EQ(a[11].size, 24.0f);
  EXPECT_EQ(a[11].tip, builtin_brush_images().tips[4]);
}

TEST(BuiltinBrushes, Templates) {
  const char* names[] = {"Plain round", "Inking pen", "Pencil", "Paint brush", "Airbrush",
                         "Spray / spatter", "Chalk & charcoal", "Blender"};
  const char* categories[] = {"Painting", "Inking", "Pencils", "Painting", "Airbrush", "Airbrush",
                              "Texture", "Blend"};
  // The enum's numeric value indexes both lists, so a new or moved template needs its name and
  // category at the same position.
  for (uint8_t k = 0; k < kBrushTemplateCount; ++k) {
    const BrushPreset p = builtin_brush_template(static_cast<BrushTemplate>(k));
    EXPECT_EQ(p.name, names[k]);
    EXPECT_EQ(p.category, categories[k]);
  }
  const BrushPreset a = builtin_brush_template(BrushTemplate::Pencil);
  const BrushPreset b = builtin_brush_template(BrushTemplate::Pencil);
  ASSERT_TRUE(a.tip && b.tip);
  EXPECT_NE(a.tip, b.tip);
  EXPECT_EQ(*a.tip, *b.tip);
  // Inserting a name that is already present changes nothing, so a size of 1 afterwards shows that
  // the set held no other folder.
  auto folders = created_brushes_folder_set();
  folders.insert("Created Brushes");
  EXPECT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders.contains("Created Brushes"));
}
