// Groups and fill opacity as Photoshop keeps them: a group's own Fill, the Fill that fades
// interior effects blended with the layer, a mask's density and feather, groups with nothing
// in them, and knockout layers, whose shape cuts through what lies below them down to their
// group's backdrop (shallow) or the background layer (deep) and shows there what they cut down
// to with the layer laid over it by its Fill. Each file is made by hand and opened as the
// program opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <fmt/ranges.h>

#include "effects/layer_effect_entries.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/export_notes.h"
#include "io/raster/layered_export.h"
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

std::expected<LoadedDocument, std::string> open(const std::vector<HandLayer>& layers, std::vector<std::string>* notes = nullptr,
                                                std::optional<ColorMixing> mixing = std::nullopt) {
  auto import = read_psd_bytes(file_of(header(4, 4, 3, 8, 3), section_of(layer_info(layers)), {}));
  if (!import) return std::unexpected(import.error());
  if (notes) *notes = import->notes;
  if (mixing) import->color_mixing = *mixing;
  return build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "groups.psd");
}

// The 4 x 4 document's merged picture and the PSD the export writes of it, each layer
// rendered as the export renders it.
struct WrittenPsd {
  Bytes merged, file;
};
std::expected<WrittenPsd, std::string> write_as_exported(const DocumentLayers& layers) {
  const auto store = make_tile_store(nullptr, kMinCachePages);
  std::vector<ExportLayerPixels> out;
  for (std::size_t i = 0; i < layers.layers.size(); ++i) {
    auto l = render_psd_layer(layers, i, store, 4, 4);
    if (!l) return std::unexpected(l.error());
    out.push_back(std::move(*l));
  }
  auto merged = composite_document_rgba(layers, 4, 4, 0);
  if (!merged) return std::unexpected(merged.error());
  auto file = build_psd_document({*merged, 4, 4}, 72.0f, out);
  if (!file) return std::unexpected(file.error());
  return WrittenPsd{std::move(*merged), std::move(*file)};
}

// The picture the canvas shows of the PSD opened again.
std::expected<Bytes, std::string> shown_again(const Bytes& file, ColorMixing mixing) {
  auto reopened = read_psd_bytes(file);
  if (!reopened) return std::unexpected(reopened.error());
  reopened->color_mixing = mixing;
  auto rebuilt = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*reopened), "again.psd");
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return composite_document_rgba(rebuilt->layers_state, 4, 4, 0);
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

// One channel, premultiplied, on encoded values.
struct Px {
  double c = 0, a = 0;
};

// `s` (straight) at cover `k` laid onto `d` in Normal or Multiply, as the level mixes.
Px over(Px d, double s, double k, bool multiply) {
  const double mixed = multiply && d.a > 0 ? d.c / d.a * s : s;
  return {s * k * (1 - d.a) + d.c * (1 - k) + mixed * k * d.a, k + d.a - k * d.a};
}

// Over an opaque Back, a Mid layer, then Punch set to knock out, all at the top level, in a
// Normal group or in a Pass Through group (Mid and Punch inside it). Inside its shape the
// level becomes what Punch cuts down to with Punch over it by Fill x opacity; Punch's opacity
// alone says how far the hole goes: level = over(B, P, opacity x Fill) + (D - B) (1 - opacity).
// Back is the file's Background (a layer without transparency of its own) or an ordinary
// layer, through which a deep knockout, and a shallow one at the top level, cut to nothing.
TEST(PsdGroupFills, AKnockoutLayerCutsDownToItsGroupsBackdropOrTheBackground) {
  const std::array<std::uint8_t, 3> back{200, 60, 120}, mid{30, 220, 90}, punch{150, 100, 240};
  enum class Place { Top, Normal, PassThrough };
  struct Case {
    Place place;
    std::uint8_t depth;  // 1 shallow, 2 deep
    std::uint8_t fill, opacity;
    bool multiply;
    bool background;
  };
  std::vector<Case> cases;
  for (const bool background : {true, false})
    for (const Place place : {Place::Top, Place::Normal, Place::PassThrough})
      for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}}) {
        // Cut to nothing, the layers below the Normal group would show again where the group
        // is laid over them: the import says so instead (below).
        if (!background && depth == 2 && place == Place::Normal) continue;
        for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{128}, std::uint8_t{255}})
          cases.push_back({place, depth, fill, 255, false, background});
        cases.push_back({place, depth, 128, 128, true, background});
      }
  for (const Case& c : cases) {
    const char* where = c.place == Place::Top ? "top level" : c.place == Place::Normal ? "Normal group" : "Pass Through";
    SCOPED_TRACE(std::string(where) + (c.depth == 2 ? ", deep" : ", shallow") + ", Fill " + std::to_string(c.fill) +
                 ", opacity " + std::to_string(c.opacity) + (c.multiply ? ", Multiply" : "") +
                 (c.background ? ", over the Background" : ", over an ordinary layer"));
    HandLayer cut = solid_layer("Punch", punch, cat(byte_block("knko", c.depth), byte_block("iOpa", c.fill)));
    cut.opacity = c.opacity;
    if (c.multiply) cut.key = "mul ";
    HandLayer bottom = solid_layer("Back", back);
    if (c.background) bottom.channels.pop_back();  // no transparency: the Background
    std::vector<HandLayer> layers{bottom};
    if (c.place != Place::Top) layers.push_back(end_marker());
    layers.push_back(solid_layer("Mid", mid));
    layers.push_back(cut);
    if (c.place != Place::Top)
      layers.push_back(group("Group", divider(1, c.place == Place::PassThrough ? "pass" : "")));
    std::vector<std::string> notes;
    auto doc = open(layers, &notes, ColorMixing::StoredValues);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_FALSE(std::ranges::any_of(notes, [](const std::string& n) { return n.contains("knock out"); }));
    const auto punched = std::ranges::find_if(doc->layers_state.layers, [](const Layer& l) { return l.name == "Punch"; });
    ASSERT_NE(punched, doc->layers_state.layers.end());
    EXPECT_EQ(punched->knockout, c.depth == 2 ? Knockout::Deep : Knockout::Shallow);
    EXPECT_EQ(doc->layers_state.bottom_layer_is_background, c.background);
    auto merged = composite_document_rgba(doc->layers_state, 4, 4, 0);
    ASSERT_TRUE(merged) << merged.error();
    const double f = c.fill / 255.0, o = c.opacity / 255.0;
    // A shallow knockout in a Normal group cuts down to nothing, the group's own backdrop; in
    // a Pass Through group to what lay below the group; elsewhere to the Background if any.
    const bool to_nothing =
        (c.depth == 1 && c.place == Place::Normal) || (!c.background && (c.depth == 2 || c.place == Place::Top));
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const double b = back[ch] / 255.0, m = mid[ch] / 255.0, p = punch[ch] / 255.0;
      const Px cut_to = to_nothing ? Px{} : Px{b, 1};
      const Px inner = over(cut_to, p, o * f, c.multiply);
      const Px level{inner.c + (m - cut_to.c) * (1 - o), inner.a + (1 - cut_to.a) * (1 - o)};
      // A Normal group lays its level over Back; the other places drew onto Back already.
      const Px want = c.place == Place::Normal ? Px{level.c + b * (1 - level.a), 1} : level;
      EXPECT_NEAR((*merged)[3], 255 * want.a, 1.5) << "alpha";
      if (want.a > 0.02) EXPECT_NEAR((*merged)[ch], 255 * want.c / want.a, 2.5) << "channel " << ch;
    }
  }
}

// A group, a clipped layer or an adjustment layer set to knock out comes in blending over what
// lies below as an ordinary one, and the note says so of each; a layer's knockout is drawn and
// says nothing, nor do an unset flag and a group's end marker.
TEST(PsdGroupFills, WhatCannotKnockOutSaysItCameInBlending) {
  std::vector<std::string> notes;
  HandLayer marker = end_marker();
  marker.blocks = cat(marker.blocks, byte_block("knko", 1));
  HandLayer clipped = solid_layer("Clipped", {0, 0, 0}, byte_block("knko", 2));
  clipped.clipping = 1;
  HandLayer invert;
  invert.name = "Invert";
  invert.blocks = cat(section_block("nvrt", {}), byte_block("knko", 1));
  auto doc = open({solid_layer("White", {255, 255, 255}, byte_block("knko", 0)), marker,
                   solid_layer("Punch", {0, 0, 0}, cat(byte_block("knko", 1), byte_block("iOpa", 0))), clipped, invert,
                   group("Cutter", cat(divider(1), byte_block("knko", 1)))},
                  &notes);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> knockouts;
  for (const std::string& n : notes)
    if (n.contains("knock out")) knockouts.push_back(n);
  const auto said = [](const char* name, const char* kind) {
    return fmt::format("\"{}\" is set to knock out what lies below it, which Photoshop then leaves out where the {} "
                       "lies, down to its group's bottom or the background. Quoril knocks out only with layers that "
                       "are neither clipped nor adjustments, so it came in blending over what lies below as an "
                       "ordinary {}; where it is translucent or blended, it looks different here.",
                       name, kind, kind);
  };
  EXPECT_EQ(knockouts, (std::vector<std::string>{said("Clipped", "layer"), said("Invert", "layer"),
                                                 said("Cutter", "group")}));
  const auto& layers = doc->layers_state.layers;
  // Punch's clipped layer clips to a hidden copy of its shape, laid just above it.
  ASSERT_EQ(layers.size(), 5u);
  EXPECT_EQ(layers[0].knockout, Knockout::None);
  EXPECT_EQ(layers[1].knockout, Knockout::Shallow);
  EXPECT_TRUE(layers[1].visible) << "a knockout layer at a Fill of 0 still cuts";
  EXPECT_EQ(layers[1].opacity, 1.0f) << "the Fill is kept apart from the opacity";
  EXPECT_EQ(layers[1].fill_opacity, 0.0f);
  EXPECT_EQ(layers[2].name, "Punch (clip shape)");
  EXPECT_EQ(layers[2].knockout, Knockout::None);
  EXPECT_EQ(layers[3].knockout, Knockout::None);
  EXPECT_EQ(layers[4].knockout, Knockout::None);
}

// What a knockout layer brings that the canvas draws otherwise is said of it: layers clipped to
// it (its own colour overlay among them), which make it an ordinary clip base; a deep knockout
// in a Normal group of a document without a Background, which cuts only to the group's bottom;
// and a lowered Fill beside effects, which the layer keeps apart from its opacity.
TEST(PsdGroupFills, AKnockoutLayersNotesSayWhatTheCanvasDrawsOtherwise) {
  LayerEffects shadow_fx, overlay_fx;
  shadow_fx.drop_shadows.push_back(EffectShadow{.color = {0, 0, 0}, .opacity = 1.0f, .distance = 1.0f});
  overlay_fx.color_overlays.push_back(EffectColorOverlay{.color = {255, 0, 0}, .opacity = 1.0f});
  const auto shadow = write_psd_layer_effects(shadow_fx), overlay = write_psd_layer_effects(overlay_fx);
  ASSERT_TRUE(shadow && overlay);
  const auto clip_base = [](const char* name) {
    return fmt::format("\"{}\" is set to knock out what lies below it, which Photoshop then leaves out where the layer "
                       "lies, down to its group's bottom or the background. Layers are clipped to it, and Quoril knocks "
                       "out only with layers that nothing is clipped to, so it came in blending over what lies below as "
                       "an ordinary layer with those clipped to it; where it is translucent or blended, it looks "
                       "different here.",
                       name);
  };
  const std::string deep_in_group =
      "\"Punch\" knocks out deep, which in a document without a Background layer Photoshop cuts through every group "
      "down to transparency. Quoril cuts it down to transparency within the group \"Group\" only, so where the layer "
      "lies, what lies below that group shows through.";
  const std::string fill_apart =
      "\"Punch\" has a Fill opacity of 50%, which fades its content but not its effects. The layer knocks out, so it "
      "keeps that Fill apart from its opacity, and its effect was drawn as fixed layers beside it; they can no longer be "
      "edited as effects.";
  HandLayer background = solid_layer("Back", {200, 60, 120});
  background.channels.pop_back();
  HandLayer clipped = solid_layer("Clipped", {0, 0, 0});
  clipped.clipping = 1;
  const struct {
    const char* what;
    std::vector<HandLayer> layers;
    std::vector<std::string> said;
  } cases[] = {
      {"a layer clipped to it",
       {background, solid_layer("Punch", {0, 0, 0}, byte_block("knko", 1)), clipped},
       {clip_base("Punch")}},
      {"its own colour overlay",
       {background, solid_layer("Punch", {0, 0, 0}, cat(byte_block("knko", 1), section_block("lfx2", *overlay)))},
       {clip_base("Punch")}},
      {"deep in a Normal group, no Background",
       {solid_layer("Back", {200, 60, 120}), end_marker(), solid_layer("Punch", {0, 0, 0}, byte_block("knko", 2)),
        group("Group", divider(1))},
       {deep_in_group}},
      {"deep in a Normal group over the Background",
       {background, end_marker(), solid_layer("Punch", {0, 0, 0}, byte_block("knko", 2)), group("Group", divider(1))},
       {}},
      {"deep in a Pass Through group, no Background",
       {solid_layer("Back", {200, 60, 120}), end_marker(), solid_layer("Punch", {0, 0, 0}, byte_block("knko", 2)),
        group("Group", divider(1, "pass"))},
       {}},
      {"a lowered Fill beside a drop shadow",
       {background,
        solid_layer("Punch", {0, 0, 0}, cat(cat(byte_block("knko", 1), byte_block("iOpa", 128)), section_block("lfx2", *shadow)))},
       {fill_apart}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    auto doc = open(c.layers, &notes);
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> said;
    for (const std::string& n : notes)
      if (n.contains("knock")) said.push_back(n);
    EXPECT_EQ(said, c.said);
    const auto punched = std::ranges::find_if(doc->layers_state.layers, [](const Layer& l) { return l.name == "Punch"; });
    ASSERT_NE(punched, doc->layers_state.layers.end());
    EXPECT_NE(punched->knockout, Knockout::None) << "kept for the files written from it";
    EXPECT_EQ(punched->opacity, 1.0f) << "a knockout layer's Fill stays out of its opacity";
  }
}

// The writer keeps a layer's knockout and its Fill, so the layer opens again as it was saved.
TEST(PsdGroupFills, AKnockoutAndItsFillSurviveTheWriter) {
  for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(int(depth));
    PsdWriterLayer layer;
    layer.name = "Punch";
    layer.uniform_rgba = std::array<std::uint8_t, 4>{200, 90, 160, 255};
    layer.bottom = layer.right = 2;
    layer.opacity = 0.8f;
    layer.knockout = depth;
    layer.fill = 0.4f;
    auto file = write_psd_document(2, 2, 72.0f, {}, std::vector<PsdSectionRecord>{layer}, Bytes(16, 255));
    ASSERT_TRUE(file) << file.error();
    auto doc = read_psd_document(*file);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    EXPECT_EQ(doc->tree.layers[0].knockout, depth);
    EXPECT_NEAR(doc->tree.layers[0].opacity, 0.8f, 0.5f / 255);
    EXPECT_NEAR(doc->tree.layers[0].fill_opacity, 0.4f, 0.5f / 255);
  }
}

// A knockout layer goes out as the PSD's own layer: its pixels at full strength, its knockout
// and its Fill beside its opacity, where its pixels faded by the Fill would be faded again.
TEST(PsdGroupFills, AKnockoutLayerGoesOutWithItsFillKeptApart) {
  auto import = read_psd_bytes(file_of(
      header(4, 4, 3, 8, 3),
      section_of(layer_info({solid_layer("Back", {255, 255, 255}),
                             solid_layer("Punch", {0, 0, 255}, cat(byte_block("knko", 2), byte_block("iOpa", 102)))})),
      {}));
  ASSERT_TRUE(import) << import.error();
  const auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "out.psd");
  ASSERT_TRUE(doc) << doc.error();
  doc->layers_state.layers[1].opacity = 0.5f;
  auto out = render_psd_layer(doc->layers_state, 1, store, 4, 4);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->knockout, Knockout::Deep);
  EXPECT_NEAR(out->fill, 0.4f, 0.5f / 255);
  EXPECT_NEAR(out->opacity, 0.5f, 1e-6f);
  ASSERT_FALSE(out->rgba.empty());
  EXPECT_EQ(out->rgba[3], 255) << "the pixels are not faded by the Fill";
  EXPECT_EQ(out->rgba[2], 255);
}

// Written back to PSD, an opaque Background stays the file's Background (no transparency of its
// own), so a deep knockout that cut down to it still does when the file opens again, here and
// in Photoshop; a bottom layer that is no Background, or not opaque, goes out as any other.
TEST(PsdGroupFills, AKnockoutsBackgroundSurvivesTheWriter) {
  const std::array<std::uint8_t, 3> back{200, 60, 120}, mid{30, 220, 90};
  // A Background at half opacity stays the Background the knockout cuts down to, drawn as it
  // was: going out as an ordinary layer, the hole would show nothing.
  // So does one in Multiply or under a layer mask, which Photoshop draws whole and Normal
  // there: the hole shows the Background as Photoshop shows it.
  const struct {
    const char* what;
    bool background;
    float opacity = 1.0f;
    const char* key = "norm";
    bool masked = false;
  } cases[] = {{"over the Background", true},
               {"over an ordinary layer", false},
               {"over the Background at half opacity", true, 0.5f},
               {"over a Multiply Background", true, 1.0f, "mul "},
               {"over a Background under a mask", true, 1.0f, "norm", true}};
  for (const auto& c : cases) {
    const bool background = c.background;
    SCOPED_TRACE(c.what);
    HandLayer bottom = solid_layer("Back", back);
    if (background) bottom.channels.pop_back();
    bottom.key = c.key;
    if (c.masked) {
      // The mask hides the layer's top row.
      bottom.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 255, 0, 0, 0};
      Bytes rows(16, 255);
      std::fill_n(rows.begin(), 4, 0);
      bottom.channels.push_back({-2, raw_channel(rows)});
    }
    HandLayer punch = solid_layer("Punch", {150, 100, 240}, cat(byte_block("knko", 2), byte_block("iOpa", 0)));
    auto doc = open({bottom, solid_layer("Mid", mid), punch});
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->layers_state.bottom_layer_is_background, background);
    doc->layers_state.layers[0].opacity = c.opacity;
    auto written = write_as_exported(doc->layers_state);
    ASSERT_TRUE(written) << written.error();
    const Bytes* merged = &written->merged;
    auto again = read_psd_document(written->file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->tree.bottom_is_background, background);
    auto shown = shown_again(written->file, ColorMixing::StoredValues);
    ASSERT_TRUE(shown) << shown.error();
    // Cut down to Back, or to nothing, as the document showed it.
    const std::vector<std::uint8_t> want =
        !background ? std::vector<std::uint8_t>(4, 0)
        : c.opacity < 1.0f ? std::vector<std::uint8_t>(merged->begin(), merged->begin() + 4)
                           : std::vector<std::uint8_t>{back[0], back[1], back[2], 255};
    for (std::size_t ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR((*shown)[ch], want[ch], 2) << "channel " << ch;  // half opacity goes out as 128/255
      if (!c.masked) EXPECT_EQ((*merged)[ch], want[ch]) << "the document showed it, channel " << ch;
    }
    if (c.masked) EXPECT_EQ((*merged)[3], 0) << "the hole showed the masked-out row";
  }
  // A paper colour goes out as the file's own opaque Background layer, so the knockouts that
  // cut to the paper here still find a Background when the file opens again.
  PsdWriterLayer punch;
  punch.name = "Punch";
  punch.uniform_rgba = std::array<std::uint8_t, 4>{150, 100, 240, 255};
  punch.bottom = punch.right = 4;
  punch.knockout = 2;
  punch.fill = 0.0f;
  auto papered = write_psd_document(4, 4, 72.0f, {}, std::vector<PsdSectionRecord>{punch}, Bytes(64, 255),
                                    kPsdBackgroundLayer | 0xFFFFFF00u);
  ASSERT_TRUE(papered) << papered.error();
  auto papered_tree = read_psd_document(*papered);
  ASSERT_TRUE(papered_tree) << papered_tree.error();
  EXPECT_TRUE(papered_tree->tree.bottom_is_background) << "the paper's layer went out with transparency of its own";
}

// Only a knockout that cuts down to the bottom layer keeps a Multiply, masked bottom layer the
// file's Background, where Photoshop keeps neither, and has the export say so. A shallow one in
// a folder cuts only to what lies beneath the folder, a hidden one cuts nothing: the bottom
// layer then goes out with its mode and mask, and the file opens as the document showed it.
TEST(PsdGroupFills, OnlyAKnockoutReachingTheBottomKeepsItTheBackground) {
  HandLayer bottom = solid_layer("Back", {200, 60, 120});
  bottom.channels.pop_back();
  bottom.key = "mul ";
  // The mask hides the layer's top row.
  bottom.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 255, 0, 0, 0};
  Bytes rows(16, 255);
  std::fill_n(rows.begin(), 4, 0);
  bottom.channels.push_back({-2, raw_channel(rows)});
  // The punch covers the right half only, so the picture shows both what it cuts and what not.
  const auto punch = [](std::uint8_t depth, bool hidden = false, std::uint8_t fill = 0) {
    HandLayer l = solid_layer("Punch", {150, 100, 240}, cat(byte_block("knko", depth), byte_block("iOpa", fill)));
    l.left = 2;
    for (auto& [id, data] : l.channels) data = raw_channel(Bytes(8, id == 0 ? 150 : id == 1 ? 100 : id == 2 ? 240 : 255));
    if (hidden) l.flags = 2;
    return l;
  };
  const HandLayer mid = solid_layer("Mid", {30, 220, 90}, byte_block("iOpa", 128));
  HandLayer hidden_group = group("Group", divider(1));
  hidden_group.flags = 2;
  HandLayer clipped = solid_layer("Clipped", {240, 200, 40}, byte_block("iOpa", 128));
  clipped.clipping = 1;
  const struct {
    const char* what;
    std::vector<HandLayer> above;
    bool background;  // the bottom goes out as the Background, without its mode and mask
  } cases[] = {
      {"deep in a folder", {end_marker(), mid, punch(2), group("Group", divider(1))}, true},
      {"shallow outside every folder", {mid, punch(1)}, true},
      {"shallow in a folder", {end_marker(), mid, punch(1), group("Group", divider(1))}, false},
      {"shallow in a Pass Through folder", {mid, end_marker(), punch(1), group("Group", divider(1, "pass"))}, false},
      {"deep and hidden", {mid, punch(2, true)}, false},
      {"deep in a hidden folder", {mid, end_marker(), punch(2), hidden_group}, false},
      // Its group, the clipped layer with it, cuts by its shape.
      {"deep with a layer clipped to it", {mid, punch(2, false, 255), clipped}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HandLayer> layers{bottom};
    layers.insert(layers.end(), c.above.begin(), c.above.end());
    auto doc = open(layers);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_TRUE(doc->layers_state.bottom_layer_is_background);
    EXPECT_EQ(std::ranges::count(collect_export_features(*doc, false), kKnockedBackgroundFeature), c.background ? 1 : 0)
        << "the export says what the Background loses";
    auto written = write_as_exported(doc->layers_state);
    ASSERT_TRUE(written) << written.error();
    auto tree = read_psd_document(written->file);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->tree.bottom_is_background, c.background);
    const auto kept = std::ranges::find_if(tree->tree.layers, [](const PsdImportLayer& l) { return l.name == "Back"; });
    ASSERT_NE(kept, tree->tree.layers.end());
    EXPECT_EQ(kept->mask.has_value(), !c.background);
    if (c.background) continue;  // what a Background cannot keep is said, above
    EXPECT_EQ(kept->blend_mode, static_cast<std::uint8_t>(BlendMode::Multiply));
    auto shown = shown_again(written->file, doc->layers_state.color_mixing);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_EQ(shown->size(), written->merged.size());
    for (std::size_t i = 0; i < shown->size(); ++i)
      EXPECT_NEAR((*shown)[i], written->merged[i], 2) << "pixel " << i / 4 << " channel " << i % 4;
  }
}

// The document's entry keeps the knockout layers after what older versions wrote, so a build
// that knows only those reads them still; counts and values past what a document holds are
// refused with the limit named.
TEST(PsdGroupFills, TheDocumentEntryKeepsKnockoutsAndRefusesDamage) {
  const std::vector<LayerKnockoutEntry> kept{{3, 1, 0.25f}, {9, 2, 1.0f}};
  const auto bytes = encode_text_kerning({}, {}, 0, {}, {}, kept);
  auto back = decode_text_kerning(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->knockouts, kept);
  EXPECT_TRUE(back->folder_fills.empty());
  std::uint16_t version = 0;
  std::memcpy(&version, bytes.data() + 4, sizeof version);
  EXPECT_EQ(version, 7);
  const auto damaged = [&](std::size_t at, std::vector<std::uint8_t> with) {
    auto b = bytes;
    std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
    auto r = decode_text_kerning(b);
    return r ? std::string("read") : r.error();
  };
  const std::size_t count_at = bytes.size() - 4 - 2 * 13;
  EXPECT_EQ(damaged(count_at, {0x41, 0x42, 0x0F, 0}), "1000001 knockout layers is more than the limit of 1000000");
  EXPECT_EQ(damaged(count_at, {3, 0, 0, 0}), fmt::format("{} bytes hold fewer knockout layers than the count 3", bytes.size()));
  EXPECT_EQ(damaged(count_at + 4 + 8, {7}), "layer 3 has a knockout 7 that is not known");
  EXPECT_EQ(damaged(count_at + 4 + 9, {0, 0, 0xC0, 0x7F}), "layer 3 has a Fill of nan, outside 0 to 1");
  auto cut = bytes;
  cut.resize(count_at + 2);
  EXPECT_FALSE(decode_text_kerning(cut));
  EXPECT_TRUE(back->bottom_is_background);

  // A bottom layer that is no Background comes after the knockouts, only when it is none.
  const auto open_floor = encode_text_kerning({}, {}, 0, {}, {}, kept, false);
  std::memcpy(&version, open_floor.data() + 4, sizeof version);
  EXPECT_EQ(version, 8);
  auto floor = decode_text_kerning(open_floor);
  ASSERT_TRUE(floor) << floor.error();
  EXPECT_FALSE(floor->bottom_is_background);
  EXPECT_EQ(floor->knockouts, kept);
  auto odd = open_floor;
  odd.back() = 2;
  EXPECT_EQ(decode_text_kerning(odd).error(), "the Background byte 2 is not known");
  odd.pop_back();
  EXPECT_EQ(decode_text_kerning(odd).error(), "too short");
}

// Dissolve draws each pixel either whole or not at all: a pixel shows the layer where the
// pattern's value there lies below the layer's alpha times its opacity, so at full alpha and
// opacity it is Normal, and elsewhere the share of pixels drawn follows alpha x opacity. The
// pattern itself is ours (the format does not fix it).
TEST(PsdGroupFills, DissolveDrawsWholePixelsByAlphaTimesOpacity) {
  constexpr std::uint32_t kSide = 64;
  const auto sized = [&](std::string name, std::array<std::uint8_t, 3> rgb, std::uint8_t alpha) {
    HandLayer l;
    l.bottom = l.right = kSide;
    for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, raw_channel(Bytes(kSide * kSide, rgb[std::size_t(id)]))});
    l.channels.push_back({-1, raw_channel(Bytes(kSide * kSide, alpha))});
    l.name = std::move(name);
    return l;
  };
  const std::array<std::uint8_t, 3> below{250, 240, 10}, colour{20, 30, 200};
  for (const auto [alpha, opacity] : {std::pair<std::uint8_t, std::uint8_t>{255, 255}, {255, 128}, {128, 255}, {128, 128}}) {
    SCOPED_TRACE(std::to_string(alpha) + " alpha, " + std::to_string(opacity) + " opacity");
    HandLayer grain = sized("Grain", colour, alpha);
    grain.key = "diss";
    grain.opacity = opacity;
    auto import = read_psd_bytes(file_of(header(kSide, kSide, 3, 8, 3),
                                         section_of(layer_info({sized("Below", below, 255), grain})), {}));
    ASSERT_TRUE(import) << import.error();
    auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "grain.psd");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->layers_state.layers[1].blend_mode, BlendMode::Dissolve);
    auto merged = composite_document_rgba(doc->layers_state, kSide, kSide, 0);
    ASSERT_TRUE(merged) << merged.error();
    std::size_t drawn = 0, mixed = 0;
    for (std::size_t i = 0; i < std::size_t{kSide} * kSide; ++i) {
      const std::uint8_t* px = merged->data() + i * 4;
      const bool is_colour = std::abs(px[0] - colour[0]) <= 1 && std::abs(px[2] - colour[2]) <= 1;
      const bool is_below = std::abs(px[0] - below[0]) <= 1 && std::abs(px[2] - below[2]) <= 1;
      drawn += is_colour;
      mixed += !is_colour && !is_below;
    }
    EXPECT_EQ(mixed, 0u) << "a dissolved pixel is the layer's or the backdrop's, never a mix";
    const double share = double(drawn) / (kSide * kSide), want = alpha / 255.0 * opacity / 255.0;
    if (want >= 1.0) EXPECT_EQ(drawn, std::size_t{kSide} * kSide) << "at full alpha and opacity it is Normal";
    else EXPECT_NEAR(share, want, 0.04);
  }
}

// A knockout layer with a layer clipped to it still cuts through what lies below it at any Fill,
// Fill 0 included: the clipped layer is laid within its shape over what it cut down to, through
// a hidden copy of its shape, and the note says the layer still knocks out.
TEST(PsdGroupFills, AKnockoutClipBaseCutsAtAnyFill) {
  const std::array<std::uint8_t, 3> back{200, 60, 120}, mid{30, 220, 90}, punch{150, 100, 240}, clip{250, 250, 10};
  for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}})
    for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{128}}) {
      SCOPED_TRACE(fmt::format("{}, Fill {}", depth == 2 ? "deep" : "shallow", fill));
      HandLayer bottom = solid_layer("Back", back);
      bottom.channels.pop_back();
      HandLayer clipped = solid_layer("Clip", clip);
      clipped.clipping = 1;
      clipped.opacity = 128;
      std::vector<std::string> notes;
      auto doc = open({bottom, solid_layer("Mid", mid),
                       solid_layer("Punch", punch, cat(byte_block("knko", depth), byte_block("iOpa", fill))), clipped},
                      &notes, ColorMixing::StoredValues);
      ASSERT_TRUE(doc) << doc.error();
      const std::string said = fmt::format(
          "\"Punch\" knocks out and has a Fill of {}% and layers clipped to it, which Photoshop keeps within its shape "
          "at any Fill. Quoril knocks out only with layers that nothing is clipped to, so those layers are clipped to a "
          "hidden copy of its shape, \"Punch (clip shape)\", and the layer itself still knocks out with its Fill.",
          fill == 0 ? 0 : 50);
      EXPECT_TRUE(std::ranges::any_of(notes, [&](const std::string& n) { return n == said; }))
          << fmt::format("{}", fmt::join(notes, "\n"));
      auto merged = composite_document_rgba(doc->layers_state, 4, 4, 0);
      ASSERT_TRUE(merged) << merged.error();
      const double f = fill / 255.0, o = 128 / 255.0;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const double cut = back[ch] + (punch[ch] - back[ch]) * f;
        EXPECT_NEAR((*merged)[ch], cut + (clip[ch] - cut) * o, 2.5) << "channel " << ch;
      }
      EXPECT_EQ((*merged)[3], 255);
    }
}

// The bottom layer goes out as the file's Background only while a Background holds all it has:
// Photoshop draws a Background Normal, at full opacity and Fill, without a knockout or a style,
// so a bottom layer with any of them goes out as an ordinary layer that keeps them.
TEST(PsdGroupFills, ABottomLayerABackgroundCannotHoldGoesOutAsALayer) {
  LayerEffects shadow_fx;
  shadow_fx.drop_shadows.push_back(EffectShadow{.color = {0, 0, 0}, .opacity = 1.0f, .distance = 1.0f});
  const auto shadow = write_psd_layer_effects(shadow_fx);
  ASSERT_TRUE(shadow);
  const struct {
    const char* what;
    std::function<void(ExportLayerPixels&)> set;
    bool background;
  } cases[] = {
      {"plain", [](ExportLayerPixels&) {}, true},
      {"opacity 50%", [](ExportLayerPixels& l) { l.opacity = 0.5f; }, false},
      {"Fill 50%", [](ExportLayerPixels& l) { l.fill = 0.5f; }, false},
      {"deep knockout", [](ExportLayerPixels& l) { l.knockout = Knockout::Deep; }, false},
      {"Multiply", [](ExportLayerPixels& l) { l.blend_mode = BlendMode::Multiply; }, false},
      {"drop shadow", [&](ExportLayerPixels& l) { l.effects_block = *shadow; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExportLayerPixels back;
    back.name = "Back";
    back.width = back.height = 4;
    back.background = true;
    for (int i = 0; i < 16; ++i) back.rgba.insert(back.rgba.end(), {200, 60, 120, 255});
    c.set(back);
    auto file = build_psd_document({Bytes(64, 255), 4, 4}, 72.0f, std::vector<ExportLayerPixels>{back});
    ASSERT_TRUE(file) << file.error();
    auto doc = read_psd_document(*file);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->tree.bottom_is_background, c.background);
    const auto kept = std::ranges::find_if(doc->tree.layers, [](const PsdImportLayer& l) { return l.name == "Back"; });
    ASSERT_NE(kept, doc->tree.layers.end());
    EXPECT_NEAR(kept->opacity * kept->fill_opacity, back.opacity * back.fill, 1.0f / 255);
    EXPECT_EQ(kept->knockout, static_cast<std::uint8_t>(back.knockout));
    EXPECT_EQ(kept->blend_mode, static_cast<std::uint8_t>(back.blend_mode));
    EXPECT_EQ(kept->effects.has_value(), !back.effects_block.empty());
  }
}

}  // namespace
}  // namespace quoril::group_fills
