// Groups and fill opacity as Photoshop keeps them: a group's own Fill, the Fill that fades
// interior effects blended with the layer, a mask's density and feather, and groups with
// nothing in them. Each file is made by hand and opened as the program opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "effects/layer_effect_entries.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"
#include "io_psd/hand_psd.h"

namespace quoril::group_fills {
namespace {

using namespace hand_psd;

// A 4 x 4 layer of one opaque colour.
HandLayer solid_layer(std::string name, std::array<std::uint8_t, 3> rgb, Bytes blocks = {}) {
  HandLayer l;
  l.bottom = l.right = 4;
  for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, raw_channel(Bytes(16, rgb[std::size_t(id)]))});
  l.channels.push_back({-1, raw_channel(Bytes(16, 255))});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  return l;
}

HandLayer end_marker() {
  HandLayer l;
  l.name = "</Layer group>";
  l.blocks = divider(3);
  return l;
}

HandLayer group(std::string name, Bytes blocks, std::string key = "norm") {
  HandLayer l;
  l.name = std::move(name);
  l.key = std::move(key);
  l.blocks = std::move(blocks);
  return l;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes byte_block(std::string_view key, std::uint8_t value) { return section_block(key, {value, 0, 0, 0}); }

std::expected<LoadedDocument, std::string> open(const std::vector<HandLayer>& layers, std::vector<std::string>* notes = nullptr) {
  auto import = read_psd_bytes(file_of(header(4, 4, 3, 8, 3), section_of(layer_info(layers)), {}));
  if (!import) return std::unexpected(import.error());
  if (notes) *notes = import->notes;
  return build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "groups.psd");
}

// A group's Fill fades what is inside it as its opacity would (it has no effects of its own to
// spare); an empty group stays, in its place in the tree. A group marked to pass through but
// with its Fill lowered is blended as a whole, as Photoshop blends it: what it holds reaches
// nothing below it, so it comes in Normal, and says so.
TEST(PsdGroupFills, AGroupsFillFadesItsContentAndEmptyGroupsStay) {
  for (const char* key : {"pass", "norm"}) {
    SCOPED_TRACE(key);
    const std::string blend = key;
    std::vector<std::string> notes;
    auto doc = open({solid_layer("White", {255, 255, 255}), end_marker(), solid_layer("Black", {0, 0, 0}),
                     group("Faded", cat(divider(1, blend == "pass" ? "pass" : ""), byte_block("iOpa", 102))), end_marker(),
                     end_marker(), group("Inner", divider(2)), group("Nothing here", divider(1))},
                    &notes);
    ASSERT_TRUE(doc) << doc.error();
    const auto& state = doc->layers_state;
    ASSERT_EQ(state.layers.size(), 2u);
    ASSERT_EQ(state.folders.size(), 3u) << "the empty groups are kept";
    EXPECT_TRUE(std::ranges::any_of(state.folders, [](const auto& f) { return f.name == "Nothing here"; }));
    const auto faded = std::ranges::find_if(state.folders, [](const auto& f) { return f.name == "Faded"; });
    ASSERT_NE(faded, state.folders.end());
    EXPECT_NEAR(faded->opacity, 0.4f, 0.002f);
    EXPECT_EQ(faded->blend_mode, BlendMode::Normal);
    EXPECT_EQ(std::ranges::any_of(notes, [](const std::string& n) {
                return n == "The group \"Faded\" is set to Pass Through, but its Fill is below 100%, so Photoshop "
                            "blends it as a whole group and the adjustments in it reach only its own layers. It came "
                            "in as a Normal group at 40% opacity.";
              }),
              blend == "pass");
  }
  // At full Fill it passes its content through, unless a layer is clipped to it.
  for (const bool clipped : {false, true}) {
    SCOPED_TRACE(clipped);
    HandLayer over = solid_layer("Over", {0, 0, 0});
    over.clipping = 1;
    std::vector<HandLayer> layers{solid_layer("White", {255, 255, 255}), end_marker(), solid_layer("Black", {0, 0, 0}),
                                  group("Passing", cat(divider(1, "pass"), byte_block("iOpa", 255)), "norm")};
    if (clipped) layers.push_back(over);
    std::vector<std::string> said;
    auto full = open(layers, &said);
    ASSERT_TRUE(full) << full.error();
    ASSERT_EQ(full->layers_state.folders.size(), 1u);
    EXPECT_EQ(full->layers_state.folders[0].blend_mode, clipped ? BlendMode::Normal : BlendMode::PassThrough);
    EXPECT_EQ(std::ranges::any_of(said, [](const std::string& n) { return n.contains("\"Passing\" is set to Pass Through, but a layer is clipped to it"); }), clipped);
  }
}

// With "Blend Interior Effects" the Fill fades the effects that paint over the layer (a colour
// overlay here) with the layer; without it they stay whole.
TEST(PsdGroupFills, BlendInteriorEffectsFadeWithTheFill) {
  LayerEffects fx;
  fx.color_overlays.push_back(EffectColorOverlay{.color = {255, 0, 0}, .opacity = 1.0f});
  const auto lfx2 = write_psd_layer_effects(fx);
  ASSERT_TRUE(lfx2);
  for (const bool interior : {true, false}) {
    SCOPED_TRACE(interior);
    Bytes blocks = cat(section_block("lfx2", *lfx2), byte_block("iOpa", 28));  // 11%
    if (interior) blocks = cat(blocks, byte_block("infx", 1));
    std::vector<std::string> notes;
    auto doc = open({solid_layer("White", {255, 255, 255}), solid_layer("Tinted", {0, 0, 255}, blocks)}, &notes);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(std::ranges::count_if(notes, [](const std::string& n) { return n.contains("and the effects blended with it"); }),
              interior ? 1 : 0);
    const auto& layers = doc->layers_state.layers;
    const auto overlay = std::ranges::find_if(layers, [](const Layer& l) { return l.name == "Tinted's Color Fill"; });
    ASSERT_NE(overlay, layers.end()) << layers.size() << " " << layers.back().name;
    EXPECT_NEAR(overlay->opacity, interior ? 28 / 255.0f : 1.0f, 1e-4f) << "faded with the layer, or whole";
    EXPECT_NEAR(layers[1].opacity, 28 / 255.0f, 1e-4f);
  }
}

// A layer or a group set to knock out what lies below it comes in blending over it, and the
// note says so of each; an unset flag and the group's end marker say nothing.
TEST(PsdGroupFills, AKnockoutSaysItCameInBlendingOverWhatLiesBelow) {
  std::vector<std::string> notes;
  HandLayer marker = end_marker();
  marker.blocks = cat(marker.blocks, byte_block("knko", 1));
  auto doc = open({solid_layer("White", {255, 255, 255}, byte_block("knko", 0)), marker,
                   solid_layer("Punch", {0, 0, 0}, cat(byte_block("knko", 1), byte_block("iOpa", 0))),
                   group("Cutter", cat(divider(1), byte_block("knko", 1)))},
                  &notes);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> knockouts;
  for (const std::string& n : notes)
    if (n.contains("knock out")) knockouts.push_back(n);
  EXPECT_EQ(knockouts, (std::vector<std::string>{
                           "\"Punch\" is set to knock out what lies below it, which Photoshop then leaves out where "
                           "the layer lies, down to its group's bottom or the background. Quoril has no knockout, so "
                           "it came in blending over what lies below as an ordinary layer; where it is translucent or "
                           "blended, it looks different here.",
                           "\"Cutter\" is set to knock out what lies below it, which Photoshop then leaves out where "
                           "the group lies, down to its group's bottom or the background. Quoril has no knockout, so "
                           "it came in blending over what lies below as an ordinary group; where it is translucent or "
                           "blended, it looks different here."}));
  EXPECT_EQ(doc->layers_state.layers.size(), 2u);
}

}  // namespace
}  // namespace quoril::group_fills
