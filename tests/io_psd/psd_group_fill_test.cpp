// Groups and fill opacity as Photoshop keeps them: a group's own Fill, the Fill that fades
// interior effects blended with the layer, a mask's density and feather, and groups with
// nothing in them. Each file is made by hand and opened as the program opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "effects/layer_effect_entries.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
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
// spare); an empty group stays, in its place in the tree. A group marked to pass through keeps
// its Fill apart, as the Fill its modes blend by. With an adjustment layer in it, it is blended
// as a whole, as Photoshop blends it: what it holds reaches nothing below it, so it comes in
// Normal, and says so.
TEST(PsdGroupFills, AGroupsFillFadesItsContentAndEmptyGroupsStay) {
  struct Case {
    const char* key;
    bool adjustment;
    BlendMode mode;
    float opacity, fill;
    bool noted;
  };
  for (const Case& c : {Case{"norm", false, BlendMode::Normal, 0.4f, 1.0f, false},
                        Case{"norm", true, BlendMode::Normal, 0.4f, 1.0f, false},
                        Case{"pass", false, BlendMode::PassThrough, 1.0f, 0.4f, false},
                        Case{"pass", true, BlendMode::Normal, 0.4f, 1.0f, true}}) {
    SCOPED_TRACE(std::string(c.key) + (c.adjustment ? " with an adjustment" : ""));
    const std::string blend = c.key;
    std::vector<HandLayer> layers{solid_layer("White", {255, 255, 255}), end_marker(), solid_layer("Black", {0, 0, 0})};
    if (c.adjustment) {
      HandLayer invert;
      invert.name = "Invert";
      invert.blocks = section_block("nvrt", {});
      layers.push_back(invert);
    }
    for (HandLayer& l : std::vector<HandLayer>{
             group("Faded", cat(divider(1, blend == "pass" ? "pass" : ""), byte_block("iOpa", 102))), end_marker(),
             end_marker(), group("Inner", divider(2)), group("Nothing here", divider(1))})
      layers.push_back(std::move(l));
    std::vector<std::string> notes;
    auto doc = open(layers, &notes);
    ASSERT_TRUE(doc) << doc.error();
    const auto& state = doc->layers_state;
    ASSERT_EQ(state.layers.size(), c.adjustment ? 3u : 2u);
    ASSERT_EQ(state.folders.size(), 3u) << "the empty groups are kept";
    EXPECT_TRUE(std::ranges::any_of(state.folders, [](const auto& f) { return f.name == "Nothing here"; }));
    const auto faded = std::ranges::find_if(state.folders, [](const auto& f) { return f.name == "Faded"; });
    ASSERT_NE(faded, state.folders.end());
    EXPECT_NEAR(faded->opacity, c.opacity, 0.002f);
    EXPECT_NEAR(faded->fill, c.fill, 0.002f);
    EXPECT_EQ(faded->blend_mode, c.mode);
    EXPECT_EQ(std::ranges::any_of(notes, [](const std::string& n) {
                return n == "The group \"Faded\" is set to Pass Through, but its Fill is below 100% and it holds an "
                            "adjustment layer, so Photoshop blends it as a whole group and the adjustments in it reach "
                            "only its own layers. It came in as a Normal group at 40% opacity.";
              }),
              c.noted);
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

// A Pass Through group with its Fill lowered fades what it holds by the Fill, and the modes in it
// see the backdrop at 1 - Fill: a layer's mixed colour is (1 - share) Cs + share B(Cb, Cs) with a
// share of 1 - Fill, the result laid over the backdrop at the Fill, all on encoded values as the
// file's own composite mixes them. At full Fill the group passes the modes through whole. The
// backdrop is a ramp across its channels; each case is one mode at one Fill.
TEST(PsdGroupFills, APassThroughGroupsFillWeakensTheModesInIt) {
  using Mode = std::function<double(double, double)>;
  const Mode multiply = [](double b, double s) { return b * s; };
  const Mode screen = [](double b, double s) { return b + s - b * s; };
  const Mode overlay = [](double b, double s) { return b <= 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); };
  const Mode dodge = [](double b, double s) { return b <= 0 ? 0.0 : s >= 1 ? 1.0 : std::min(1.0, b / (1 - s)); };
  const struct {
    const char* key;
    const Mode* blend;
  } modes[] = {{"mul ", &multiply}, {"scrn", &screen}, {"over", &overlay}, {"div ", &dodge}};
  const std::array<std::uint8_t, 3> ramp{20, 128, 235}, colour{200, 90, 160};
  for (const auto& m : modes) {
    for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{128}, std::uint8_t{255}}) {
      SCOPED_TRACE(std::string(m.key) + " at Fill " + std::to_string(fill));
      HandLayer mixed = solid_layer("Mixed", colour);
      mixed.key = m.key;
      auto import = read_psd_bytes(file_of(header(4, 4, 3, 8, 3),
                                           section_of(layer_info({solid_layer("Ramp", ramp), end_marker(), mixed,
                                                                  group("Group", cat(divider(1, "pass"),
                                                                                     byte_block("iOpa", fill)))})),
                                           {}));
      ASSERT_TRUE(import) << import.error();
      import->color_mixing = ColorMixing::StoredValues;
      auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "fill.psd");
      ASSERT_TRUE(doc) << doc.error();
      ASSERT_EQ(doc->layers_state.folders.size(), 1u);
      EXPECT_EQ(doc->layers_state.folders[0].blend_mode, BlendMode::PassThrough);
      auto merged = composite_document_rgba(doc->layers_state, 4, 4, 0);
      ASSERT_TRUE(merged) << merged.error();
      const double f = fill / 255.0;
      const double share = fill < 255 ? 1 - f : 1;
      for (std::size_t c = 0; c < 3; ++c) {
        const double b = ramp[c] / 255.0, src = colour[c] / 255.0;
        const double mix = src + ((*m.blend)(b, src) - src) * share;
        const double want = 255 * (b + (mix - b) * f);
        EXPECT_NEAR((*merged)[c], want, 1.5) << "channel " << c;
      }
    }
  }
}

// The writer keeps a group's Fill as its own, so a Pass Through group with its Fill lowered
// opens again as it was saved.
TEST(PsdGroupFills, APassThroughGroupsFillSurvivesTheWriter) {
  PsdWriterLayer below;
  below.name = "Below";
  below.uniform_rgba = std::array<std::uint8_t, 4>{20, 128, 235, 255};
  below.bottom = below.right = 2;
  PsdWriterLayer layer = below;
  layer.name = "Screened";
  layer.uniform_rgba = std::array<std::uint8_t, 4>{200, 90, 160, 255};
  layer.blend_mode = static_cast<std::uint8_t>(BlendMode::Screen);
  PsdWriterFolder folder;
  folder.name = "Group";
  folder.blend_mode = static_cast<std::uint8_t>(BlendMode::PassThrough);
  folder.opacity = 0.8f;
  folder.fill = 0.6f;
  auto file = write_psd_document(2, 2, 72.0f, {}, std::vector<PsdSectionRecord>{below, PsdDivider{}, layer, folder},
                                 Bytes(16, 255));
  ASSERT_TRUE(file) << file.error();
  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.folders.size(), 1u);
  EXPECT_EQ(doc->tree.folders[0].blend_mode, static_cast<std::uint8_t>(BlendMode::PassThrough));
  EXPECT_NEAR(doc->tree.folders[0].opacity, 0.8f, 0.5f / 255);
  EXPECT_NEAR(doc->tree.folders[0].fill, 0.6f, 0.5f / 255);
}

}  // namespace
}  // namespace quoril::group_fills
