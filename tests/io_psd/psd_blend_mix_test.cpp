// How layers of a hand-made PSD mix once opened: the blend modes as Photoshop's own composite
// has them, with the document composited as the program exports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "io/raster/document_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"
#include "io_psd/hand_psd.h"

namespace quoril::blend_mix {
namespace {

using namespace hand_psd;

// A 2 x 2 layer of one opaque colour.
HandLayer solid(std::string name, std::array<std::uint8_t, 3> rgb, std::string key = "norm") {
  HandLayer l;
  l.bottom = l.right = 2;
  for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, raw_channel(Bytes(4, rgb[std::size_t(id)]))});
  l.channels.push_back({-1, raw_channel(Bytes(4, 255))});
  l.name = std::move(name);
  l.key = std::move(key);
  return l;
}

struct Opened {
  std::vector<std::uint8_t> rgba;
  std::vector<std::string> notes;
};

Opened open_and_composite(const std::vector<HandLayer>& layers) {
  auto import = read_psd_bytes(file_of(header(2, 2, 3, 8, 3), section_of(layer_info(layers)), {}));
  EXPECT_TRUE(import) << import.error();
  if (!import) return {};
  Opened out{{}, import->notes};
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "mix.psd");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return out;
  auto merged = composite_document_rgba(doc->layers_state, 2, 2, 0);
  EXPECT_TRUE(merged) << merged.error();
  if (merged) out.rgba.assign(merged->begin(), merged->begin() + 4);
  return out;
}

// Hard Mix thresholds Vivid Light: where the backdrop's channel is full or empty it stays so,
// whatever the layer holds; elsewhere the channel is full where the two add up to full.
TEST(PsdBlendMix, HardMixKeepsFullAndEmptyBackdropChannels) {
  struct Case {
    std::array<std::uint8_t, 3> below, layer;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {{0, 0, 255}, {0, 255, 0}, {0, 0, 255, 255}},
      {{255, 0, 0}, {255, 255, 255}, {255, 0, 0, 255}},
      {{128, 100, 200}, {127, 100, 0}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.layer) + " over " + ::testing::PrintToString(c.below));
    const Opened got = open_and_composite({solid("Below", c.below), solid("Mixed", c.layer, "hMix")});
    EXPECT_EQ(got.rgba, c.want);
    EXPECT_FALSE(std::ranges::any_of(got.notes, [](const std::string& n) { return n.contains("Hard Mix"); }));
  }
}

}  // namespace
}  // namespace quoril::blend_mix
