// A document that mixes on its stored values: the formula on one pixel, and every place of the
// stack where something lets what lies beneath show through, against linear light.
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "document/blend_mode.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quoril;

namespace {

// A level pixel of straight sRGB-encoded colour `e` at alpha `a`.
LevelPixel level(float r, float g, float b, float a) {
  return {srgb_decode_value(r) * a, srgb_decode_value(g) * a, srgb_decode_value(b) * a, a};
}
// The straight encoded colour of channel `c` of a level pixel.
float encoded(const LevelPixel& p, int c) { return srgb_encode_value(p[c] / p[3]); }

}  // namespace

// White at half coverage over black: linear light gives encoded 0.735 (byte 188), the stored
// values 0.5 (byte 128). A soft edge of red in Multiply over mid grey: in linear light the
// grey under the edge keeps encoded 0.361 in green, on the stored values it is halved to 0.25.
TEST(ColorMixing, OnePixelMixesInTheDocumentsWay) {
  const std::uint32_t normal = blend_code(BlendMode::Normal, false);
  const std::uint32_t multiply = blend_code(BlendMode::Multiply, false);
  const LevelPixel black = level(0, 0, 0, 1), white = level(1, 1, 1, 1);
  const LevelPixel linear = composite_level_pixel(normal, black, white, 0.5f, 0, 0);
  const LevelPixel stored = composite_level_pixel(normal + kStoredMixingCode, black, white, 0.5f, 0, 0);
  EXPECT_NEAR(encoded(linear, 0), 0.7354f, 1e-3f);
  EXPECT_NEAR(encoded(stored, 0), 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(stored[3], 1.0f);

  const LevelPixel grey = level(0.5f, 0.5f, 0.5f, 1), edge = level(1, 0, 0, 0.5f);
  const LevelPixel lin_edge = composite_level_pixel(multiply, grey, edge, 1.0f, 0, 0);
  const LevelPixel st_edge = composite_level_pixel(multiply + kStoredMixingCode, grey, edge, 1.0f, 0, 0);
  EXPECT_NEAR(encoded(lin_edge, 0), 0.5f, 1e-3f);
  EXPECT_NEAR(encoded(lin_edge, 1), 0.3613f, 1e-3f);
  EXPECT_NEAR(encoded(st_edge, 0), 0.5f, 1e-4f);
  EXPECT_NEAR(encoded(st_edge, 1), 0.25f, 1e-4f);
  // Nothing over the backdrop leaves it exactly as it was.
  const LevelPixel none = composite_level_pixel(multiply + kStoredMixingCode, grey, edge, 0.0f, 0, 0);
  EXPECT_EQ(none, grey);
}

// Each way a stack lets half of a white layer show over black gives byte 188 in linear light
// and 128 on the stored values, through the reference compositor that exports use.
TEST(ColorMixing, EveryPartOfTheStackMixesInTheDocumentsWay) {
  auto store = make_tile_store(nullptr, 16);
  const auto solid = [&](std::uint8_t v, std::uint8_t a) {
    std::vector<std::uint8_t> px(kTileBytes);
    for (std::size_t i = 0; i < kTilePixels; ++i) px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = v, px[i * 4 + 3] = a;
    return tile_from_pixels(store, px);
  };
  struct Case {
    const char* name;
    std::function<void(DocumentLayers&, AdjustmentMap&)> top;  // what goes over the black layer
  };
  const auto white = [&](std::uint64_t id) {
    Layer l;
    l.id = id;
    l.tiles = {solid(255, 255)};
    return l;
  };
  const Case cases[] = {
      {"a layer at half opacity", [&](DocumentLayers& d, AdjustmentMap&) {
         d.layers.push_back(white(2));
         d.layers.back().opacity = 0.5f;
       }},
      {"a layer through a half mask", [&](DocumentLayers& d, AdjustmentMap&) {
         d.layers.push_back(white(2));
         d.layers.back().mask = LayerMask{{solid(128, 255)}, true};
       }},
      {"a folder at half opacity", [&](DocumentLayers& d, AdjustmentMap&) {
         FolderNode f;
         f.id = 7;
         f.opacity = 0.5f;
         d.folders.push_back(f);
         d.layers.push_back(white(2));
         d.layers.back().folder = 7;
       }},
      {"a layer at half opacity in a pass-through folder", [&](DocumentLayers& d, AdjustmentMap&) {
         FolderNode f;
         f.id = 7;
         f.blend_mode = BlendMode::PassThrough;
         d.folders.push_back(f);
         d.layers.push_back(white(2));
         d.layers.back().folder = 7;
         d.layers.back().opacity = 0.5f;
       }},
      {"a layer clipped at half opacity to an opaque base", [&](DocumentLayers& d, AdjustmentMap&) {
         d.layers.push_back(white(2));
         d.layers.back().tiles = {solid(0, 255)};
         d.layers.push_back(white(3));
         d.layers.back().clipped = true;
         d.layers.back().opacity = 0.5f;
       }},
      {"an inverting adjustment at half opacity", [&](DocumentLayers& d, AdjustmentMap& map) {
         Layer l;
         l.id = 2;
         l.opacity = 0.5f;
         d.layers.push_back(l);
         ChannelTables invert;
         for (std::size_t i = 0; i < 256; ++i)
           for (auto& t : invert.tables) t[i] = 1.0f - float(i) / 255.0f;
         map[2] = LayerAdjustment{AdjustmentTag::Curves, 0, 0, 0, 0, 0, 0, 255, 0, 0, invert};
       }},
  };
  for (const Case& c : cases)
    for (const auto& [mixing, byte] : {std::pair{ColorMixing::LinearLight, 188}, std::pair{ColorMixing::StoredValues, 128}}) {
      DocumentLayers doc;
      doc.color_mixing = mixing;
      doc.layers.push_back(white(1));
      doc.layers.back().tiles = {solid(0, 255)};
      AdjustmentMap map;
      c.top(doc, map);
      const auto px = reference_composite({&doc, 256, 256, &map, nullptr, 0});
      ASSERT_TRUE(px.has_value()) << c.name;
      EXPECT_NEAR((*px)[(100 * 256 + 100) * 4], byte, 1) << c.name << (byte == 188 ? ", linear light" : ", stored values");
      EXPECT_EQ((*px)[(100 * 256 + 100) * 4 + 3], 255) << c.name;
    }
}
