// An SVG element whose filter is a plain drop shadow arrives with the shadow as its layer's
// live effect: the shadow's layer under it, named as the effect's output, at the effect's
// opacity, whether the SVG is opened as a document or its layers join a live one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "effects/generated_layers.h"
#include "io/raster/svg_import.h"
#include "io/svg/svg_reader.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

const std::string kShadowed =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
    "<filter id=\"s\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\"><feDropShadow dx=\"3\" dy=\"2\" stdDeviation=\"1.5\" "
    "flood-color=\"#102030\" flood-opacity=\"0.4\"/></filter>"
    "<rect id=\"card\" x=\"20\" y=\"10\" width=\"15\" height=\"12\" fill=\"#fc0\" filter=\"url(#s)\"/></svg>";

// The owner's effect names the shadow's layer, which sits just under it and passes the
// checks a live effect's output layers must pass.
void expect_shadow_bundle(const DocumentLayers& doc, std::size_t shadow_at, std::size_t owner_at) {
  ASSERT_LT(owner_at, doc.layers.size());
  const Layer& shadow = doc.layers[shadow_at];
  const Layer& owner = doc.layers[owner_at];
  EXPECT_EQ(owner.name, "card");
  EXPECT_EQ(shadow.name, "card's Drop Shadow");
  EXPECT_FLOAT_EQ(shadow.opacity, 0.4f);
  ASSERT_TRUE(owner.graphic);
  ASSERT_TRUE(owner.live_effects);
  ASSERT_EQ(owner.live_effects->drop_shadows.size(), 1u);
  EXPECT_EQ(owner.live_effects->drop_shadows[0].color, (Rgb8{0x10, 0x20, 0x30}));
  ASSERT_EQ(owner.live_effects->outputs, (std::vector<std::uint64_t>{shadow.id}));
  EXPECT_TRUE(effect_slots_valid(doc.layers, owner.id, *owner.live_effects, owner.live_effects->outputs, 60, 40));
}

TEST(SvgLayerEffects, ADropShadowFilterOpensAsTheLayersDropShadow) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quoril-svg-shadow-" + std::to_string(getpid()) + ".svg");
  std::ofstream(file) << kShadowed;
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto opened = open_svg_document(store, file, SvgOutlineStrokes::No);
  std::filesystem::remove(file);
  ASSERT_TRUE(opened) << opened.error();
  const DocumentLayers& doc = opened->content.layers_state;
  ASSERT_EQ(doc.layers.size(), 2u);
  expect_shadow_bundle(doc, 0, 1);
}

TEST(SvgLayerEffects, ADropShadowFilterJoinsALiveDocumentAsTheLayersDropShadow) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 60, 40, std::nullopt);
  auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(kShadowed.data()), kShadowed.size()});
  ASSERT_TRUE(scene) << scene.error();
  UndoHistory history;
  const std::size_t before = doc.layers.size();
  auto notes = add_svg_scene_to_document(doc, history, store, 60, 40, std::move(*scene));
  ASSERT_TRUE(notes) << notes.error();
  ASSERT_EQ(doc.layers.size(), before + 2);
  expect_shadow_bundle(doc, doc.active_layer - 1, doc.active_layer);
  EXPECT_EQ(history.undo.size(), 1u);
}

}  // namespace
}  // namespace quoril
