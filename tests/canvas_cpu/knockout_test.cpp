// Knockout layers as the reference compositor draws them, against documents without the
// knockout that must give the same picture.
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "document/blend_mode.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

using namespace quoril;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

struct Doc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 16);
  DocumentLayers layers;

  // A layer of one colour over the tile's left `columns` columns.
  Layer& add(Rgb c, std::uint32_t columns = 256) {
    std::vector<std::uint8_t> px(kTileBytes, 0);
    for (std::size_t i = 0; i < kTilePixels; ++i)
      if (i % 256 < columns) px[i * 4] = c[0], px[i * 4 + 1] = c[1], px[i * 4 + 2] = c[2], px[i * 4 + 3] = 255;
    Layer l;
    l.id = layers.layers.size() + 1;
    l.tiles = {tile_from_pixels(store, px)};
    layers.layers.push_back(std::move(l));
    return layers.layers.back();
  }
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const auto px = reference_composite({&layers, 256, 256, nullptr, nullptr, 0});
    EXPECT_TRUE(px.has_value());
    if (!px) return {};
    const std::size_t i = (std::size_t(y) * 256 + x) * 4;
    return {(*px)[i], (*px)[i + 1], (*px)[i + 2], (*px)[i + 3]};
  }
};

constexpr Rgb kWhite{255, 255, 255}, kGreen{30, 200, 60}, kBlue{20, 40, 230}, kRed{230, 30, 20};

void expect_near(const std::array<std::uint8_t, 4>& got, const std::array<std::uint8_t, 4>& want, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], 1) << what << ", channel " << c;
}

}  // namespace

// A knockout layer that others are clipped to cuts as one with them: their group, laid onto
// the level, cuts down to what the base knocks out to wherever the base's own shape is (as deep
// as its opacity and mask say, never thinned by its Fill), as one knockout layer holding the
// group's picture would, and keeps what lay beneath elsewhere.
TEST(Knockout, ABaseWithClippedLayersCutsByItsShape) {
  struct Case {
    const char* name;
    Knockout knockout;
    bool in_folder;       // the green layer, the base and its clip in a Normal folder
    float opacity, fill;  // the base's
    bool half_mask;       // the base's mask hides its lower half
  };
  const Case cases[] = {
      {"deep at the top level, at half opacity", Knockout::Deep, false, 0.5f, 1.0f, false},
      {"deep, its Fill at half", Knockout::Deep, false, 1.0f, 0.5f, false},
      {"deep, at half opacity and Fill", Knockout::Deep, false, 0.5f, 0.5f, false},
      {"shallow at the top level, masked", Knockout::Shallow, false, 0.5f, 1.0f, true},
      {"shallow in a Normal folder, cutting to the folder's empty backdrop", Knockout::Shallow, true, 0.5f, 1.0f,
       false},
  };
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The document, and the same with the base and its clip flattened into one knockout layer
      // of the group's picture, which must look the same.
      Doc d, want;
      for (Doc* doc : {&d, &want}) {
        const bool flat = doc == &want;
        doc->layers.color_mixing = mixing;
        doc->add(kWhite);
        if (c.in_folder) doc->layers.folders.push_back(FolderNode{.id = 7});
        doc->add(kGreen);
        Layer& base = doc->add(flat ? kRed : kBlue, 128);
        base.knockout = c.knockout;
        base.opacity = c.opacity;
        base.fill_opacity = c.fill;
        if (c.half_mask) {
          std::vector<std::uint8_t> m(kTileBytes, 255);
          for (std::size_t i = kTilePixels / 2; i < kTilePixels; ++i) m[i * 4] = m[i * 4 + 1] = m[i * 4 + 2] = 0;
          base.mask = LayerMask{{tile_from_pixels(doc->store, m)}, true};
        }
        if (!flat) doc->add(kRed).clipped = true;
        if (c.in_folder)
          for (std::size_t i = 1; i < doc->layers.layers.size(); ++i) doc->layers.layers[i].folder = 7;
      }
      Doc kept;
      kept.layers.color_mixing = mixing;
      kept.add(kGreen);
      expect_near(d.at(40, 40), want.at(40, 40), "inside the base's shape");
      expect_near(d.at(200, 40), kept.at(200, 40), "beside the base's shape");
      if (c.half_mask) expect_near(d.at(40, 200), kept.at(40, 200), "where the base's mask hides it");
    }
}
