// Picking under other tools: which presses pick a colour or a layer, and which layer is under
// the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/doc_fixture.h"
#include "tools/pick/pointer_pick.h"

namespace quoril {
namespace {

TEST(PointerPick, ThePressDecidesByToolAndKeys) {
  struct Case {
    const char* what;
    ToolId tool;
    bool control, alt, stop_armed;
    PointerPick expected;
  };
  const Case cases[] = {
      {"Alt with the brush picks a colour", tool::kBrush, false, true, false, PointerPick::Color},
      {"Alt with Fill too", tool::kFill, false, true, false, PointerPick::Color},
      {"Alt with Clone aims its source instead", tool::kClone, false, true, false, PointerPick::None},
      {"Alt with a selection tool keeps its own meaning", tool::kSelectRect, false, true, false, PointerPick::None},
      {"Control and Alt with the brush pick the layer", tool::kBrush, true, true, false, PointerPick::Layer},
      {"Control and Alt with Heal pick the layer", tool::kHeal, true, true, false, PointerPick::Layer},
      {"Control and Alt with Transform keep their meaning", tool::kTransform, true, true, false, PointerPick::None},
      {"an armed stop takes the press of any tool", tool::kSelectRect, false, false, true, PointerPick::Color},
      {"but not of Pan", tool::kPan, false, false, true, PointerPick::None},
      {"nor of a ruler tool", tool::kRulerRadial, false, false, true, PointerPick::None},
      {"no keys, nothing armed", tool::kBrush, false, false, false, PointerPick::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pointer_pick_for_press(c.tool, c.control, c.alt, c.stop_armed), c.expected) << c.what;
}

TEST(PointerPick, TheTopmostVisibleCoveringLayerIsHit) {
  // 512 x 256: two cells side by side. Every present cell reads as one alpha per layer.
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 16);
  DocumentLayers doc = testing::doc_with_layers(3, 512, 256);
  const auto fill = [&](Layer& l, std::initializer_list<std::uint64_t> cells) {
    for (std::uint64_t c : cells) l.tiles[c] = tile_from_pixels(store, TilePixels(kTileBytes, 0));
  };
  fill(doc.layers[0], {0, 1});  // an opaque background
  fill(doc.layers[1], {0});
  fill(doc.layers[2], {0, 1});
  doc.layers[2].visible = false;
  std::map<std::uint64_t, std::uint8_t> alpha{{0, 255}, {1, 5}, {2, 255}};
  int reads = 0;
  bool fail = false;
  const CellReader read = [&](const Layer& l, std::uint64_t, std::span<std::uint8_t> out) {
    ++reads;
    std::fill(out.begin(), out.end(), alpha[l.id]);
    return !fail;
  };
  EXPECT_EQ(layer_under_point(doc, 512, 256, 10, 10, read), std::nullopt)
      << "alpha 5 is not a hit, the hidden layer and the background do not count";
  alpha[1] = 8;
  EXPECT_EQ(layer_under_point(doc, 512, 256, 10, 10, read), 1u);
  EXPECT_EQ(layer_under_point(doc, 512, 256, 256, 10, read), 1u) << "the neighbour pixel at 255 lies in cell 0";
  EXPECT_EQ(layer_under_point(doc, 512, 256, 257, 10, read), std::nullopt) << "cell 1 of layer 1 is empty";
  doc.layers[0].opacity = 0.5f;
  EXPECT_EQ(layer_under_point(doc, 512, 256, 257, 10, read), 0u) << "a see-through bottom layer takes part";
  EXPECT_EQ(layer_under_point(doc, 512, 256, 9999, 9999, read), 0u) << "a point past the edge is held to it";
  reads = 0;
  fail = true;
  EXPECT_EQ(layer_under_point(doc, 512, 256, 10, 10, read), std::nullopt) << "a failed read ends the search";
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(layer_under_point(doc, 0, 0, 0, 0, read), std::nullopt);
}

}  // namespace
}  // namespace quoril
