// Records Photoshop writes that decide how its documents look and read elsewhere: the
// Unicode layer name, the Fill opacity beside the Opacity, shape layers of deep documents and
// adjustment layers of grey documents. Each file is made by hand, field by field.
#include "records/allocation_probe.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "color/adjustment_sanitize.h"
#include "color/adjustments/color_lookup.h"
#include "color/adjustments/rasterize_adjustment.h"
#include "descriptor/descriptor_writer.h"
#include "effects/layer_effect_entries.h"
#include "diagnostics/outside_programs.h"
#include "diagnostics/temp_folder.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_descriptor_colour.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_effects_import.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_fill_render.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"
#include "io/psd/psd_vector_mask.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"
#include "io_psd/ag_psd_reader.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace {

using namespace hand_psd;

Bytes unicode_name_block(std::string_view name, bool closing_zero) {
  Bytes payload;
  auto units = utf16_code_units(name);
  if (closing_zero) units.push_back(0);
  put32(payload, static_cast<std::uint32_t>(units.size()));
  for (std::uint16_t u : units) put16(payload, u);
  while (payload.size() % 4) payload.push_back(0);
  return section_block("luni", payload);
}

// One opaque pixel of `value` in each colour channel.
HandLayer pixel_layer(std::string pascal, Bytes blocks = {}) {
  HandLayer l;
  l.bottom = l.right = 1;
  for (std::int16_t id : {0, 1, 2, -1}) l.channels.push_back({id, raw_channel({id == -1 ? std::uint8_t(255) : std::uint8_t(90)})});
  l.name = std::move(pascal);
  l.blocks = std::move(blocks);
  return l;
}

std::size_t count_of(const Bytes& bytes, std::string_view what) {
  std::size_t n = 0;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), what.begin(), what.end())) != bytes.end(); ++it) ++n;
  return n;
}

const PsdImportLayer* layer_named(const PsdDocument& doc, std::string_view name) {
  for (const PsdImportLayer& l : doc.tree.layers)
    if (l.name == name) return &l;
  return nullptr;
}

TEST(PsdPhotoshopRecords, UnicodeLayerNamesComeInWholeAndGoOutForOtherReaders) {
  const std::string alien = "Фон 👽";
  const std::string long_name = "A layer name that runs past thirty-one characters";
  // Photoshop's Pascal names are its system encoding, cut at 31 bytes: the Unicode block wins.
  const Bytes file = file_of(header(1, 1, 3, 8, 3),
                             section_of(layer_info({pixel_layer("\xD4\xEE\xED ??", unicode_name_block(alien, false)),
                                                    pixel_layer(long_name.substr(0, 31), unicode_name_block(long_name, true)),
                                                    pixel_layer("plain", unicode_name_block("", false))})),
                             {});
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 3u);
  EXPECT_EQ(doc->tree.layers[0].name, alien);
  EXPECT_EQ(doc->tree.layers[1].name, long_name);
  EXPECT_EQ(doc->tree.layers[2].name, "plain") << "an empty Unicode name leaves the Pascal name";

  // A count past the block's end is no name.
  Bytes broken;
  put32(broken, 50);
  put16(broken, 'x');
  auto short_block = read_psd_document(file_of(
      header(1, 1, 3, 8, 3), section_of(layer_info({pixel_layer("kept", section_block("luni", broken))})), {}));
  ASSERT_TRUE(short_block) << short_block.error();
  EXPECT_EQ(short_block->tree.layers[0].name, "kept");

  // Our own files carry the Unicode name where the Pascal one cannot say it all.
  std::vector<PsdSectionRecord> records;
  for (const std::string& name : {alien, long_name, std::string("Short")}) {
    PsdWriterLayer layer;
    layer.name = name;
    layer.rgba = {10, 20, 30, 255};
    layer.bottom = layer.right = 1;
    records.emplace_back(std::move(layer));
  }
  PsdWriterFolder folder;
  folder.name = "Группа";
  records.emplace_back(std::move(folder));
  records.insert(records.begin(), PsdDivider{});
  auto written = write_psd_document(1, 1, 72.0f, {}, records, Bytes{0, 0, 0, 255});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(count_of(*written, "luni"), 3u) << "not for a short ASCII name";
  auto back = read_psd_document(*written);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tree.layers.size(), 3u);
  EXPECT_EQ(back->tree.layers[0].name, alien);
  EXPECT_EQ(back->tree.layers[1].name, long_name);
  EXPECT_EQ(back->tree.layers[2].name, "Short");
  ASSERT_EQ(back->tree.folders.size(), 1u);
  EXPECT_EQ(back->tree.folders[0].name, "Группа");
}

// A square of colour in an 8 x 8 canvas, with the given blocks.
HandLayer square_layer(std::string name, Bytes blocks) {
  HandLayer l;
  l.top = l.left = 2;
  l.bottom = l.right = 6;
  for (std::int16_t id : {0, 1, 2, -1}) l.channels.push_back({id, raw_channel(Bytes(16, id == 0 || id == -1 ? 255 : 0))});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  return l;
}

Bytes fill_opacity_block(std::uint8_t value) { return section_block("iOpa", {value, 0, 0, 0}); }

TEST(PsdPhotoshopRecords, FillOpacityFadesTheContentAndNotItsEffects) {
  LayerEffects fx;
  fx.strokes.push_back(EffectStroke{.color = {0, 0, 255}, .opacity = 1.0f, .size = 1.0f, .position = 0});
  fx.color_overlays.push_back(EffectColorOverlay{.color = {0, 255, 0}, .opacity = 1.0f});
  const auto lfx2 = write_psd_layer_effects(fx);
  ASSERT_TRUE(lfx2);
  Bytes stroked = section_block("lfx2", *lfx2);
  const Bytes empty_fill = fill_opacity_block(0);
  stroked.insert(stroked.end(), empty_fill.begin(), empty_fill.end());
  HandLayer dodge = square_layer("Dodge", fill_opacity_block(128));
  dodge.key = "div ";
  const Bytes file = file_of(header(8, 8, 3, 8, 3),
                             section_of(layer_info({square_layer("Half", fill_opacity_block(128)),
                                                    square_layer("Outline", stroked), dodge})),
                             {});
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();

  const PsdImportLayer* half = layer_named(*doc, "Half");
  ASSERT_NE(half, nullptr);
  EXPECT_NEAR(half->opacity, 128 / 255.0f, 1e-6) << "without effects the fill is the layer's opacity";
  EXPECT_EQ(half->pixels[(3 * 8 + 3) * 4 + 3], 255) << "its pixels stay whole";

  const PsdImportLayer* outline = layer_named(*doc, "Outline");
  const PsdImportLayer* stroke = layer_named(*doc, "Outline's Stroke");
  const PsdImportLayer* overlay = layer_named(*doc, "Outline's Color Fill");
  ASSERT_NE(outline, nullptr);
  ASSERT_NE(stroke, nullptr);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(outline->opacity, 0.0f) << "fill 0% hides the content";
  EXPECT_FALSE(outline->effects) << "the effects are fixed layers now";
  EXPECT_EQ(stroke->opacity, 1.0f);
  EXPECT_GT(stroke->pixels[(3 * 8 + 1) * 4 + 3], 0) << "the stroke still rings the square";
  EXPECT_EQ(stroke->pixels[(3 * 8 + 3) * 4 + 3], 0) << "and does not cover it";
  // The overlay was clipped to the layer; the layer's coverage is now its own.
  EXPECT_FALSE(overlay->clipped);
  EXPECT_EQ(overlay->opacity, 1.0f);
  EXPECT_EQ(overlay->pixels[(3 * 8 + 3) * 4 + 3], 255);
  EXPECT_EQ(overlay->pixels[(0 * 8 + 0) * 4 + 3], 0);
  ASSERT_EQ(std::ranges::count_if(doc->notes, [](const std::string& n) { return n.contains("Fill opacity"); }), 2);
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n.starts_with("\"Dodge\" uses a Fill opacity of 50% in a blend mode where Photoshop treats fill");
  })) << "a Color Dodge layer says its fill is only near";
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n.contains("\"Outline\" has a Fill opacity of 0%");
  }));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

constexpr std::array<std::uint16_t, 5> kLevelsIdentity{0, 255, 0, 255, 100};

HandLayer adjustment_layer(std::string name, Bytes block) {
  HandLayer l;
  l.name = std::move(name);
  l.blocks = std::move(block);
  return l;
}

std::optional<AdjustmentKind> adjustment_in(std::uint16_t mode, Bytes block, std::vector<std::string>* notes = nullptr) {
  HandLayer ground;
  ground.bottom = 1;
  ground.right = 4;
  const std::size_t colours = mode == 3 ? 3 : 1;
  for (std::size_t c = 0; c < colours; ++c) ground.channels.push_back({std::int16_t(c), raw_channel({0, 64, 128, 255})});
  ground.channels.push_back({-1, raw_channel({255, 255, 255, 255})});
  ground.name = "Ground";
  auto doc = read_psd_document(file_of(header(4, 1, std::uint16_t(colours), 8, mode),
                                       section_of(layer_info({ground, adjustment_layer("Tone", std::move(block))})), {}));
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return std::nullopt;
  EXPECT_EQ(doc->tree.layers.size(), 2u);
  const auto& px = doc->tree.layers[0].pixels;
  EXPECT_EQ((std::vector<std::uint8_t>{px[4], px[5], px[6]}), (std::vector<std::uint8_t>{64, 64, 64}));
  if (notes) *notes = doc->notes;
  return doc->tree.layers.back().adjustment;
}

TEST(PsdPhotoshopRecords, GreyLevelsAndCurvesWorkOnTheOneChannel) {
  // Photoshop keeps a grey document's levels in the record after the master: it works on all
  // three channels here, never on red alone.
  auto levels = adjustment_in(1, levels_block({kLevelsIdentity, {64, 192, 0, 255, 100}, kLevelsIdentity}));
  ASSERT_TRUE(levels && std::holds_alternative<LevelsData>(*levels));
  EXPECT_FLOAT_EQ(std::get<LevelsData>(*levels).input_black, 64 / 255.0f);
  EXPECT_FLOAT_EQ(std::get<LevelsData>(*levels).input_white, 192 / 255.0f);
  // In the master record it is the same.
  auto master = adjustment_in(1, levels_block({{0, 255, 0, 255, 200}}));
  ASSERT_TRUE(master && std::holds_alternative<LevelsData>(*master));
  EXPECT_FLOAT_EQ(std::get<LevelsData>(*master).gamma, 2.0f);
  // Both: one curve for all channels, the grey record first.
  auto both = adjustment_in(1, levels_block({{0, 255, 0, 128, 100}, {0, 128, 0, 255, 100}}));
  ASSERT_TRUE(both && std::holds_alternative<CurvesData>(*both));
  const CurvesData& composed = std::get<CurvesData>(*both);
  EXPECT_EQ(composed.curves[1], curve_from_points({}));
  EXPECT_NEAR(composed.curves[0].points[composed.curves[0].count - 1].y, 128 / 255.0f, 1e-3);
  const AdjCurvePoint low = composed.curves[0].points[1];  // x = 1/15: doubled, then halved
  EXPECT_NEAR(low.y, low.x * 255.0f / 128.0f * 128.0f / 255.0f, 2e-3);

  auto curve = adjustment_in(1, curves_block({{1, {{0, 40}, {255, 220}}}}));
  ASSERT_TRUE(curve && std::holds_alternative<CurvesData>(*curve));
  const CurvesData& grey = std::get<CurvesData>(*curve);
  EXPECT_NEAR(grey.curves[0].points[0].y, 40 / 255.0f, 1e-6);
  for (std::size_t c = 1; c < 4; ++c) EXPECT_EQ(grey.curves[c], curve_from_points({})) << c;
}

// A grey document holds only greys: an adjustment that tints them (Color Balance and Photo
// Filter with or without Preserve Luminosity, Selective Color's neutrals, a Black & White tint)
// gives there the grey of each colour it makes, and comes in as the Curves of those greys with
// a note. One that leaves greys grey stays itself, and every kind stays itself in RGB.
TEST(PsdPhotoshopRecords, AGreyDocumentsTintingAdjustmentsGiveTheGreysOfTheirColours) {
  ColorBalanceData balance;
  balance.midtones = {0.6f, -0.2f, -0.5f};
  balance.highlights = {0.1f, 0.0f, -0.4f};
  ColorBalanceData balance_kept = balance;
  balance_kept.preserve_luminosity = false;
  PhotoFilterData warming;  // Lab 67.06, 32, 120 at 25 %
  warming.lightness = 6706;
  warming.a = 3200;
  warming.b = 12000;
  warming.density = 25;
  warming.preserve_luminosity = true;
  PhotoFilterData strong = warming;
  strong.density = 80;
  strong.preserve_luminosity = false;
  SelectiveColorData neutrals;
  neutrals.ranges[7] = {30, -20, 0, 10};  // cyan, magenta, yellow, black on the neutrals
  SelectiveColorData reds;
  reds.ranges[0] = {60, 0, 0, 0};
  BlackWhiteData tinted;
  tinted.reds = 40;
  tinted.yellows = 60;
  tinted.greens = 40;
  tinted.cyans = 60;
  tinted.blues = 20;
  tinted.magentas = 80;
  tinted.tint = true;
  tinted.tint_color = {225, 211, 179};
  BlackWhiteData plain = tinted;
  plain.tint = false;
  struct Case {
    const char* what;
    AdjustmentKind kind;
    bool tints;
  };
  const Case cases[] = {
      {"colour balance keeping luminosity", balance, true}, {"colour balance", balance_kept, true},
      {"photo filter keeping luminosity", warming, true},   {"photo filter", strong, true},
      {"selective colour's neutrals", neutrals, true},      {"black & white with a tint", tinted, true},
      {"selective colour's reds", reds, false},             {"black & white", plain, false},
  };
  // The greys a kind gives in RGB, and what it shows a grey document.
  const auto through = [](const AdjustmentKind& kind) {
    std::vector<std::uint8_t> row(256 * 4, 255);
    for (std::size_t x = 0; x < 256; ++x) std::fill_n(row.begin() + std::ptrdiff_t(x * 4), 3, std::uint8_t(x));
    AdjustmentKind k = kind;
    sanitize_adjustment(k);
    rasterize_adjustment_pixels(k, row, 256, 1);
    return row;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = encode_psd_adjustment_layer(c.kind);
    std::vector<std::string> notes;
    auto rgb = adjustment_in(3, block, &notes);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->index(), c.kind.index()) << "in RGB it stays itself";
    notes.clear();
    auto grey = adjustment_in(1, block, &notes);
    ASSERT_TRUE(grey);
    if (!c.tints) {
      EXPECT_EQ(grey->index(), c.kind.index());
      EXPECT_TRUE(std::ranges::none_of(notes, [](const std::string& n) { return n.contains("grayscale"); }));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CurvesData>(*grey));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains("in a grayscale document, which holds only greys") &&
                notes[0].contains("came in as a Curves layer")) << notes[0];
    const auto coloured = through(*rgb), shown = through(*grey);
    bool tinted_in_rgb = false;
    for (std::size_t x = 0; x < 256; ++x) {
      const Rgb8 colour{coloured[x * 4], coloured[x * 4 + 1], coloured[x * 4 + 2]};
      tinted_in_rgb = tinted_in_rgb || std::ranges::max(colour) - std::ranges::min(colour) > 4;
      ASSERT_EQ(shown[x * 4], shown[x * 4 + 1]) << x;
      ASSERT_EQ(shown[x * 4], shown[x * 4 + 2]) << x;
      EXPECT_NEAR(shown[x * 4], psd_grey_of(colour)[0], 2) << x;
    }
    EXPECT_TRUE(tinted_in_rgb) << "the case tints in RGB";
  }
}

TEST(PsdPhotoshopRecords, PerChannelLevelsComeInWholeAsCurves) {
  std::vector<std::string> notes;
  auto kind = adjustment_in(3, levels_block({{0, 255, 0, 255, 100}, {0, 255, 0, 200, 100}, kLevelsIdentity, {50, 255, 0, 255, 100}}),
                            &notes);
  ASSERT_TRUE(kind && std::holds_alternative<CurvesData>(*kind));
  const CurvesData& d = std::get<CurvesData>(*kind);
  EXPECT_EQ(d.curves[0], curve_from_points({}));
  EXPECT_NEAR(d.curves[1].points[d.curves[1].count - 1].y, 200 / 255.0f, 1e-3) << "red tops out at 200";
  EXPECT_NEAR(d.curves[2].points[5].y, d.curves[2].points[5].x, 1e-6) << "green untouched";
  EXPECT_NEAR(d.curves[3].points[1].y, 0.0f, 1e-6) << "blue's input black is 50";
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("came in as a Curves layer")) << notes[0];
}

// The blocks an adjustment or fill layer's settings sit among are found by the record's own
// walk: in the large form a long key's length is 8 bytes, and writers pad a block to 2 or 4
// bytes without counting it. Either, before the settings, used to end the search and lose them.
TEST(PsdPhotoshopRecords, AdjustmentsAndFillsAreFoundPastLongAndPaddedBlocks) {
  const Bytes compositor = long_section_block("cinf", Bytes(6, 7));
  const auto padded = [](std::size_t to) {
    Bytes b = section_block("shmd", {0, 0, 0, 0, 1});  // an odd length, the padding not counted
    b.insert(b.end(), to == 4 ? 3 : 1, 0);
    return b;
  };
  const Bytes settings = brightness_contrast_settings(40, 0);
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes invert = section_block("nvrt", {});
  const Bytes levels = levels_block({{0, 200, 0, 255, 100}});
  Bytes fill = begin_descriptor_block(1);
  write_descriptor_rgb(fill, "Clr ", 10, 200, 30);
  while (fill.size() % 4) fill.push_back(0);
  const Bytes solid = section_block("SoCo", fill);
  const Bytes name = section_block("luni", {0, 0, 0, 1, 0, 'T', 0, 0});

  enum class Want { Invert, Levels, Modern, Solid };
  struct Case {
    const char* what;
    bool psb;
    Bytes blocks;
    Want want;
  };
  const Case cases[] = {
      {"a long block before an Invert", true, join({name, compositor, invert}), Want::Invert},
      {"a long block before a Levels", true, join({compositor, levels}), Want::Levels},
      {"the current Brightness/Contrast's settings after a long block", true,
       join({section_block("brit", Bytes(8, 0)), compositor, section_block("CgEd", settings)}), Want::Modern},
      {"a long block before a solid colour fill", true, join({compositor, solid}), Want::Solid},
      {"a block padded to 4 before an Invert", false, join({padded(4), invert}), Want::Invert},
      {"a block padded to 4 before a fill", false, join({padded(4), solid}), Want::Solid},
      {"a block padded to 4 before the Brightness/Contrast's settings", false,
       join({section_block("brit", Bytes(8, 0)), padded(4), section_block("CgEd", settings)}), Want::Modern},
      {"a block padded to 2 before an Invert", false, join({padded(2), invert}), Want::Invert},
      {"a block padded to 4 in the large form", true, join({padded(4), compositor, levels}), Want::Levels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer ground;
    ground.bottom = 1;
    ground.right = 2;
    for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel({64, 128})});
    ground.channels.push_back({-1, raw_channel({255, 255})});
    ground.name = "Ground";
    HandLayer tone = adjustment_layer("Tone", c.blocks);
    if (c.want == Want::Solid) {
      tone.bottom = 1;
      tone.right = 2;
      for (std::int16_t id : {0, 1, 2}) tone.channels.push_back({id, raw_channel({0, 0})});
      tone.channels.push_back({-1, raw_channel({255, 255})});
    }
    const Bytes file = file_of(header(2, 1, 3, 8, 3, c.psb ? 2 : 1), section_of(layer_info({ground, tone}, c.psb), c.psb),
                               {}, {}, c.psb);
    auto doc = read_psd_document(file);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 2u);
    for (const std::string& n : doc->notes) ADD_FAILURE() << n;
    const PsdImportLayer& got = doc->tree.layers[1];
    const AdjustmentKind* tone_kind = got.adjustment ? &*got.adjustment : nullptr;
    switch (c.want) {
      case Want::Invert:
        EXPECT_TRUE(tone_kind && std::holds_alternative<InvertData>(*tone_kind));
        break;
      case Want::Levels:
        if (const auto* d = tone_kind ? std::get_if<LevelsData>(tone_kind) : nullptr)
          EXPECT_FLOAT_EQ(d->input_white, 200 / 255.0f);
        else
          ADD_FAILURE() << "no Levels";
        break;
      case Want::Modern:
        if (const auto* d = tone_kind ? std::get_if<ModernBrightnessContrastData>(tone_kind) : nullptr)
          EXPECT_EQ(d->brightness, 40);
        else
          ADD_FAILURE() << "no current Brightness/Contrast";
        break;
      case Want::Solid:
        EXPECT_EQ(got.fill, std::optional<FillKind>(Rgba8Bytes{10, 200, 30, 255}));
        break;
    }
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

Bytes solid_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes fill = begin_descriptor_block(1);
  write_descriptor_rgb(fill, "Clr ", r, g, b);
  while (fill.size() % 4) fill.push_back(0);
  return section_block("SoCo", fill);
}

// A deep document's layers sit in an "Lr16" or "Lr32" block after an empty layer information.
Bytes deep_section(std::string_view key, const Bytes& info) {
  Bytes out;
  put32(out, 0);
  put32(out, 0);
  const Bytes block = section_block(key, info);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

TEST(PsdPhotoshopRecords, DeepShapeLayersWithoutPixelsAreDrawnFromFillAndPath) {
  struct Case {
    std::uint16_t depth;
    const char* key;
    Bytes grey_sample;  // one sample of the background's grey
    int red, green;     // the fill's colour as shown: a 32-bit document stores it in linear light
  };
  for (const Case& c : {Case{16, "Lr16", {0x80, 0x80}, 199, 28}, Case{32, "Lr32", {0x3E, 0x5A, 0x7A, 0xBE}, 229, 93}}) {
    SCOPED_TRACE(c.depth);
    HandLayer ground;
    ground.bottom = ground.right = 8;
    Bytes plane;
    for (int i = 0; i < 64; ++i) plane.insert(plane.end(), c.grey_sample.begin(), c.grey_sample.end());
    for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel(plane)});
    ground.name = "Background";
    // Photoshop writes the shape's channels empty: nothing but the fill and the path.
    HandLayer shape;
    for (std::int16_t id : {-1, 0, 1, 2}) shape.channels.push_back({id, Bytes{0, 0}});
    shape.name = "Square";
    shape.blocks = solid_fill(199, 28, 28);
    const auto vmsk = encode_psd_vector_mask(square_path(2, 2, 6.5f, 6), 8, 8);
    ASSERT_TRUE(vmsk);
    const Bytes path = section_block("vmsk", *vmsk);
    shape.blocks.insert(shape.blocks.end(), path.begin(), path.end());
    auto doc = read_psd_bytes(file_of(header(8, 8, 3, c.depth, 3), deep_section(c.key, layer_info({ground, shape})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->layers.size(), 2u);
    const ImportedLayer& square = doc->layers[1];
    EXPECT_TRUE(square.fill);
    EXPECT_TRUE(square.vector_mask) << "the path stays editable";
    ASSERT_TRUE(square.mask);
    const auto shown = [&](int x, int y) { return int(square.mask->plane[std::size_t(y) * 8 + x]); };
    EXPECT_EQ(shown(3, 3), 255);
    EXPECT_EQ(shown(1, 3), 0);
    EXPECT_EQ(shown(3, 6), 0);
    EXPECT_NEAR(shown(6, 3), 128, 2) << "the path's right edge halves its pixel";
    EXPECT_NEAR(square.pixels[(3 * 8 + 3) * 4 + 0], c.red, 1);
    EXPECT_NEAR(square.pixels[(3 * 8 + 3) * 4 + 1], c.green, 1);
    EXPECT_EQ(square.pixels[(3 * 8 + 3) * 4 + 3], 255);
    for (const std::string& note : doc->notes) EXPECT_FALSE(note.contains("Square")) << note;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// A file of ours with a solid-colour fill layer and names the Pascal form cannot hold.
Bytes exported_fill_document() {
  std::vector<PsdSectionRecord> records;
  PsdWriterLayer fill;
  fill.name = "Фон 👽";
  fill.rgba.assign(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    fill.rgba[i * 4 + 0] = 20;
    fill.rgba[i * 4 + 1] = 120;
    fill.rgba[i * 4 + 2] = 220;
    fill.rgba[i * 4 + 3] = 255;
  }
  fill.bottom = fill.right = 4;
  fill.fill_block = encode_psd_solid_fill({20, 120, 220, 255});
  records.emplace_back(std::move(fill));
  PsdWriterLayer plain;
  plain.name = "A layer name that runs past thirty-one characters";
  plain.rgba = {1, 2, 3, 255};
  plain.bottom = plain.right = 1;
  records.emplace_back(std::move(plain));
  auto file = write_psd_document(4, 4, 72.0f, {}, records, Bytes(4 * 4 * 4, 255));
  EXPECT_TRUE(file) << file.error();
  return file ? *file : Bytes{};
}

TEST(PsdPhotoshopRecords, SolidFillLayersLeaveAsFillLayers) {
  auto doc = read_psd_document(exported_fill_document());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 2u);
  const PsdImportLayer& fill = doc->tree.layers[0];
  EXPECT_EQ(fill.name, "Фон 👽");
  ASSERT_TRUE(fill.fill);
  ASSERT_TRUE(std::holds_alternative<Rgba8Bytes>(*fill.fill));
  EXPECT_EQ(std::get<Rgba8Bytes>(*fill.fill), (Rgba8Bytes{20, 120, 220, 255}));
  EXPECT_FALSE(doc->tree.layers[1].fill);
  EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
}

// An independent reader, ag-psd; skipped without it.
TEST(PsdPhotoshopRecords, AnotherReaderSeesOurNamesAndFills) {
  const auto found = test::ag_psd_prefix();
  if (!found) GTEST_SKIP() << found.error();
  const std::string& prefix = *found;
  test::TempFolder dir;
  const auto psd = dir.path / "ours.psd";
  const Bytes bytes = exported_fill_document();
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  test::write_text(dir.path / "read.js",
                   "const fs = require('fs'); const { readPsd } = require('ag-psd');\n"
                   "const psd = readPsd(fs.readFileSync(process.argv[2]), {skipLayerImageData: true, "
                   "skipCompositeImageData: true, skipThumbnail: true});\n"
                   "for (const l of psd.children) { const f = l.vectorFill && l.vectorFill.color;\n"
                   "  console.log(l.name + '|' + (f ? [f.r, f.g, f.b].map(Math.round).join(',') : '-')); }\n");
  const std::string out = test::command_output(
      fmt::format("{}node '{}' '{}' 2>&1", prefix, (dir.path / "read.js").string(), psd.string()));
  EXPECT_EQ(out, "Фон 👽|20,120,220\nA layer name that runs past thirty-one characters|-\n");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(PsdPhotoshopRecords, BareFillsAreDrawnInEveryShape) {
  FillGradient g;
  g.start = {0.0f, 0.0f};
  g.end = {8.0f, 0.0f};
  g.gradient.stops = {{0.0f, {255, 0, 0}, 255, false}, {1.0f, {0, 0, 255}, 0, false}};
  std::vector<std::uint8_t> rgba(8 * 2 * 4);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgba[(std::size_t(y) * 8 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  ASSERT_TRUE(paint_psd_fill(FillKind{g}, rgba, 8, 2));
  EXPECT_EQ(at(0, 0), (std::array<int, 4>{239, 0, 16, 239})) << "a sixteenth of the way";
  EXPECT_EQ(at(7, 1), (std::array<int, 4>{16, 0, 239, 16}));
  g.gradient.reverse = true;
  ASSERT_TRUE(paint_psd_fill(FillKind{g}, rgba, 8, 2));
  EXPECT_EQ(at(0, 0), (std::array<int, 4>{16, 0, 239, 16}));
  // Radial and reflected shapes measure from the start, the centre.
  g.gradient.reverse = false;
  g.start = {4.0f, 1.0f};
  g.end = {8.0f, 1.0f};
  for (std::uint32_t shape : {1u, 2u}) {
    g.shape = shape;
    ASSERT_TRUE(paint_psd_fill(FillKind{g}, rgba, 8, 2));
    EXPECT_EQ(at(3, 0), at(4, 1)) << shape << ": symmetric about the centre";
    EXPECT_GT(at(3, 0)[0], at(0, 0)[0]) << shape;
  }
  // A pattern repeats from the origin shifted by its phase; a scaled one is drawn as the fill
  // layer draws it.
  PatternFillData pattern;
  pattern.width = 2;
  pattern.height = 1;
  pattern.pixels = {10, 10, 10, 255, 200, 200, 200, 255};
  pattern.phase = {1.0, 0.0};
  ASSERT_TRUE(paint_psd_fill(FillKind{pattern}, rgba, 8, 2));
  EXPECT_EQ(at(0, 0)[0], 200);
  EXPECT_EQ(at(1, 1)[0], 10);
  pattern.scale = 50.0;
  std::fill(rgba.begin(), rgba.end(), 0);
  ASSERT_TRUE(paint_psd_fill(FillKind{pattern}, rgba, 8, 2));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(at(x, 1)[3], 255) << x;
    EXPECT_TRUE(at(x, 1)[0] >= 10 && at(x, 1)[0] <= 200) << x;
  }
  pattern.scale = 2000.0;
  EXPECT_FALSE(paint_psd_fill(FillKind{pattern}, rgba, 8, 2)) << "past the fill layer's limits";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

Bytes divider_block(std::uint32_t type) {
  Bytes payload;
  put32(payload, type);
  return section_block("lsct", payload);
}

Bytes artboard_block(std::int32_t background_type, bool broken = false) {
  Bytes d = begin_descriptor_block(broken ? 1 : 3);
  write_descriptor_object(d, "artboardRect", "classFloatRect", 4);
  for (const auto& [key, v] : std::array<std::pair<const char*, double>, 4>{{{"Top ", 1}, {"Left", 1}, {"Btom", 3}, {"Rght", 3}}})
    write_descriptor_double(d, key, v);
  if (!broken) {
    write_descriptor_long(d, "artboardBackgroundType", background_type);
    write_descriptor_rgb(d, "Clr ", 10, 20, 30);
  }
  while (d.size() % 4) d.push_back(0);
  return section_block("artb", d);
}

TEST(PsdPhotoshopRecords, ArtboardsPaintTheirBackgroundUnderTheirLayers) {
  struct Case {
    std::int32_t type;
    std::optional<std::array<int, 4>> colour;
  };
  for (const Case& c : {Case{1, std::array<int, 4>{255, 255, 255, 255}}, Case{2, std::array<int, 4>{0, 0, 0, 255}},
                        Case{3, std::nullopt}, Case{4, std::array<int, 4>{10, 20, 30, 255}}}) {
    SCOPED_TRACE(c.type);
    HandLayer end_marker;
    end_marker.name = "</Layer group>";
    end_marker.blocks = divider_block(3);
    HandLayer inside = pixel_layer("Inside");
    HandLayer board;
    board.name = "Artboard 1";
    board.blocks = divider_block(1);
    const Bytes artb = artboard_block(c.type);
    board.blocks.insert(board.blocks.end(), artb.begin(), artb.end());
    auto doc = read_psd_document(file_of(header(4, 4, 3, 8, 3), section_of(layer_info({end_marker, inside, board})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.folders.size(), 1u);
    EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
    if (!c.colour) {
      EXPECT_EQ(doc->tree.layers.size(), 1u) << "a transparent artboard paints nothing";
      continue;
    }
    ASSERT_EQ(doc->tree.layers.size(), 2u);
    const PsdImportLayer& background = doc->tree.layers[0];
    EXPECT_EQ(background.name, "Artboard 1's Background");
    EXPECT_EQ(doc->tree.folders[0].layers, (std::vector<std::size_t>{0, 1})) << "under the artboard's own layers";
    const auto at = [&](int x, int y) {
      const std::uint8_t* p = &background.pixels[(std::size_t(y) * 4 + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(1, 1), *c.colour);
    EXPECT_EQ(at(2, 2), *c.colour);
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(3, 3), (std::array<int, 4>{0, 0, 0, 0}));
  }
  // Settings that do not read leave a plain group, with a note.
  HandLayer end_marker;
  end_marker.blocks = divider_block(3);
  HandLayer board;
  board.name = "Broken";
  board.blocks = divider_block(1);
  Bytes broken = artboard_block(4, true);
  broken.resize(broken.size() - 8);
  const Bytes padded = section_block("artb", Bytes(broken.begin() + 12, broken.end()));
  board.blocks.insert(board.blocks.end(), padded.begin(), padded.end());
  auto doc = read_psd_document(file_of(header(4, 4, 3, 8, 3), section_of(layer_info({end_marker, pixel_layer("In"), board})), {}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers.size(), 1u);
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_TRUE(doc->notes[0].starts_with("The artboard \"Broken\" has settings Quoril could not read (")) << doc->notes[0];
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// A group's painted mask takes the painted density; a mask rendered from the group's path takes
// the path's density, and not the other.
TEST(PsdPhotoshopRecords, FolderMasksKeepTheirDensity) {
  struct Case {
    const char* what;
    std::uint8_t flags, parameters;
    bool path;
    Bytes expected;
  };
  const Case cases[] = {
      {"painted, user density", 0x10, 0x01, false, {127, 255}},
      {"from its path, vector density", 0x18, 0x04, true, {127, 255}},
      {"from its path, user density", 0x18, 0x01, true, {0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer end_marker;
    end_marker.blocks = divider_block(3);
    HandLayer group;
    group.name = "Faded";
    group.blocks = divider_block(1);
    if (c.path) {
      const Bytes path = section_block("vmsk", *encode_psd_vector_mask(square_path(1, 0, 2, 1), 2, 1));
      group.blocks.insert(group.blocks.end(), path.begin(), path.end());
    }
    group.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, c.flags, c.parameters, 128};
    group.channels = {{-2, raw_channel({0, 255})}};
    auto doc = read_psd_document(file_of(header(2, 1, 3, 8, 3), section_of(layer_info({end_marker, pixel_layer("In"), group})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.folders.size(), 1u);
    ASSERT_TRUE(doc->tree.folders[0].mask);
    EXPECT_EQ(doc->tree.folders[0].mask->plane, c.expected) << "density lifts what the mask hides";
  }
}

// A layer with a path and a painted mask beside it: the stored mask is the path's rendering,
// which takes the path's density and not the painted one's; the painted mask takes its own.
TEST(PsdPhotoshopRecords, PathRenderingBesideAPaintedMaskTakesThePathsDensity) {
  struct Case {
    const char* what;
    std::uint8_t parameters;
    Bytes shown, painted;
  };
  const Case cases[] = {
      {"vector density", 0x04, {127, 255}, {0, 255}},
      {"user density", 0x01, {0, 255}, {127, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer layer;
    layer.name = "Both";
    layer.bottom = 1;
    layer.right = 2;
    for (std::int16_t id : {0, 1, 2, -1}) layer.channels.push_back({id, raw_channel({200, 200})});
    layer.channels.push_back({-2, raw_channel({0, 255})});  // the path's rendering
    layer.channels.push_back({-3, raw_channel({0, 255})});  // the painted mask
    layer.blocks = section_block("vmsk", *encode_psd_vector_mask(square_path(1, 0, 2, 1), 2, 1));
    // Rectangle, default, flags (rendered from the path, parameters follow); the real mask's
    // flags, default and rectangle; the parameters.
    layer.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0x18, 0, 0,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, c.parameters, 128};
    auto doc = read_psd_document(file_of(header(2, 1, 3, 8, 3), section_of(layer_info({layer})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    const PsdImportLayer& read = doc->tree.layers[0];
    ASSERT_TRUE(read.mask && read.painted_mask);
    EXPECT_EQ(read.mask->plane, c.shown);
    EXPECT_EQ(read.painted_mask->plane, c.painted);
  }
}

// The stored rendering beside a painted mask is the path times the painted mask, without
// either density. Where the painted mask has its own density or feather, what shows is the
// path with its density times the painted mask with its own: the painted mask's density lifts
// what it hides inside the path and nothing outside it, and the path's density lifts only what
// the path hides.
TEST(PsdPhotoshopRecords, EachDensityBesideAPaintedMaskLiftsOnlyItsOwnPart) {
  struct Case {
    const char* what;
    std::uint8_t parameters;
    Bytes values;
    std::uint8_t outside;  // shown where the path hides
  };
  const Case cases[] = {
      {"painted density", 0x01, {128}, 0},
      {"both densities", 0x05, {128, 64}, 191},
      {"painted feather", 0x02, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer layer;
    layer.name = "Both";
    layer.bottom = 1;
    layer.right = 3;
    for (std::int16_t id : {0, 1, 2, -1}) layer.channels.push_back({id, raw_channel({200, 200, 200})});
    layer.channels.push_back({-2, raw_channel({0, 0, 255})});    // the path's rendering times the painted mask
    layer.channels.push_back({-3, raw_channel({255, 0, 255})});  // the painted mask
    layer.blocks = section_block("vmsk", *encode_psd_vector_mask(square_path(1, 0, 3, 1), 3, 1));
    layer.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0x18, 0, 0,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, c.parameters};
    layer.mask.insert(layer.mask.end(), c.values.begin(), c.values.end());
    auto doc = read_psd_document(file_of(header(3, 1, 3, 8, 3), section_of(layer_info({layer})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    const PsdImportLayer& read = doc->tree.layers[0];
    ASSERT_TRUE(read.mask && read.painted_mask);
    const Bytes& painted = read.painted_mask->plane;
    ASSERT_EQ(painted.size(), 3u);
    EXPECT_GT(painted[1], 0) << "the painted mask's own density or feather reaches what it hides";
    EXPECT_EQ(read.mask->plane, (Bytes{c.outside, painted[1], painted[2]}));
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// An "lfx2" block whose effects are switched on and hold the one entry `entry` writes.
template <typename Entry>
Bytes effects_block(Entry entry, std::uint32_t items = 2) {
  Bytes payload;
  put32(payload, 0);
  Bytes d = begin_descriptor_block(items);
  write_descriptor_bool(d, "masterFXSwitch", true);
  entry(d);
  payload.insert(payload.end(), d.begin(), d.end());
  while (payload.size() % 4) payload.push_back(0);
  return section_block("lfx2", payload);
}

// The pattern `id`, named Dots, at full scale: the fields a pattern overlay or stroke ends with.
void write_dots_pattern(Bytes& d, std::string_view id) {
  write_descriptor_object(d, "Ptrn", "Ptrn", 2);
  write_descriptor_text(d, "Nm  ", "Dots");
  write_descriptor_text(d, "Idnt", id);
  write_descriptor_unit_float(d, "Scl ", "#Prc", 100);
}

// An effects block with one pattern overlay of the pattern `id`, linked with its layer or not
// or saying neither.
Bytes pattern_overlay_block(std::string_view id, std::optional<bool> linked = std::nullopt) {
  return effects_block([&](Bytes& d) {
    write_descriptor_object(d, "patternFill", "patternFill", linked ? 6 : 5);
    if (linked) write_descriptor_bool(d, "Algn", *linked);
    write_descriptor_bool(d, "enab", true);
    write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
    write_descriptor_unit_float(d, "Opct", "#Prc", 50);
    write_dots_pattern(d, id);
  });
}

TEST(PsdPhotoshopRecords, PatternOverlaysAreDrawnFromTheDocumentsPatterns) {
  const auto open = [](std::string_view id) {
    Bytes section = section_of(layer_info({square_layer("Tiled", pattern_overlay_block(id))}));
    const Bytes patt = section_block("Patt", pattern_record("dots-1", 2, 2));
    section.insert(section.end(), patt.begin(), patt.end());
    return read_psd_document(file_of(header(8, 8, 3, 8, 3), section, {}));
  };
  auto doc = open("dots-1");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
  const PsdImportLayer* owner = layer_named(*doc, "Tiled");
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(owner->effects) << "the stack stays live";
  ASSERT_EQ(owner->effects->pattern_overlays.size(), 1u);
  const EffectPatternOverlayWire& overlay = owner->effects->pattern_overlays[0];
  EXPECT_EQ(overlay.pattern.name, "Dots");
  EXPECT_EQ(overlay.pattern.width, 2u);
  EXPECT_FLOAT_EQ(overlay.opacity, 0.5f);
  ASSERT_EQ(owner->effect_layers.size(), 1u);
  const PsdImportLayer& drawn = doc->tree.layers[owner->effect_layers[0]];
  EXPECT_EQ((std::array<int, 3>{drawn.pixels[(3 * 8 + 3) * 4], drawn.pixels[(3 * 8 + 3) * 4 + 1],
                                drawn.pixels[(3 * 8 + 3) * 4 + 2]}),
            (std::array<int, 3>{10, 20, 30}));

  auto missing = open("elsewhere");
  ASSERT_TRUE(missing) << missing.error();
  ASSERT_EQ(missing->notes.size(), 1u);
  EXPECT_TRUE(missing->notes[0].contains("a pattern overlay whose pattern is not usable from this file"))
      << missing->notes[0];

  // A pattern the file holds, past the import's budget for copies of tiles: the overlay is
  // left out, and the note gives that reason, not that the file lacks the pattern.
  PsdPatternStore store;
  store["dots-1"] = PsdPattern{"dots-1", "Dots", 2, 2, Bytes(16, 7)};
  const Bytes block = pattern_overlay_block("dots-1");
  const std::span<const std::uint8_t> payload(block.data() + 12, block.size() - 12);
  const std::vector<PsdLayerBlock> blocks{{{'l', 'f', 'x', '2'}, payload}};
  for (const std::uint64_t held : {kPsdPatternCopiesMax - 16, kPsdPatternCopiesMax - 15}) {
    SCOPED_TRACE(held);
    PsdPatternCopies copies{held};
    std::vector<std::string> notes;
    const auto fx = read_psd_layer_effects(blocks, "Tiled", notes, &store, &copies);
    ASSERT_TRUE(fx);
    if (held == kPsdPatternCopiesMax - 16) {
      EXPECT_EQ(fx->pattern_overlays.size(), 1u);
      EXPECT_TRUE(notes.empty()) << notes[0];
      EXPECT_EQ(copies.held, kPsdPatternCopiesMax);
      continue;
    }
    EXPECT_TRUE(fx->pattern_overlays.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains("a pattern overlay whose pattern needs a copy beyond the PSD import memory limit"))
        << notes[0];
  }
}

// Photoshop lays a pattern linked with its layer from the layer's position; without the
// layer's effects reference point Quoril cannot: such an overlay says so, one that stays on
// the canvas does not.
TEST(PsdPhotoshopRecords, APatternLinkedWithItsLayerSaysItCanSitShifted) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    Bytes section = section_of(layer_info({square_layer("Tiled", pattern_overlay_block("dots-1", linked))}));
    const Bytes patt = section_block("Patt", pattern_record("dots-1", 2, 2));
    section.insert(section.end(), patt.begin(), patt.end());
    auto doc = read_psd_document(file_of(header(8, 8, 3, 8, 3), section, {}));
    ASSERT_TRUE(doc) << doc.error();
    const bool noted = std::ranges::any_of(doc->notes, [](const std::string& n) {
      return n.starts_with("\"Tiled\" has a pattern overlay linked with the layer.") && n.contains("shifted");
    });
    EXPECT_EQ(noted, linked);
    const PsdImportLayer* owner = layer_named(*doc, "Tiled");
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->effects) << "the overlay stays live either way";
  }
}

// A pattern linked with its layer starts at the layer's effects reference point ("fxrp"),
// which Photoshop moves with the layer; one left on the canvas starts at the canvas corner.
// The tile is two pixels wide, red 10 then 200, so the phase shows in the drawn overlay.
TEST(PsdPhotoshopRecords, APatternLinkedWithItsLayerStartsAtTheLayersReferencePoint) {
  Bytes reference;
  for (const double v : {3.0, 1.0}) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    put32(reference, static_cast<std::uint32_t>(bits >> 32));
    put32(reference, static_cast<std::uint32_t>(bits));
  }
  Bytes tile = pattern_record("dots-1", 2, 1);
  const Bytes red_plane{0, 8, 0, 10, 10};
  const auto at = std::search(tile.begin(), tile.end(), red_plane.begin(), red_plane.end());
  ASSERT_NE(at, tile.end());
  at[4] = 200;
  struct Case {
    bool linked;
    std::array<double, 2> phase;
    std::array<int, 2> red_at_3_and_4;
  };
  for (const Case c : {Case{true, {3, 1}, {10, 200}}, Case{false, {0, 0}, {200, 10}}}) {
    SCOPED_TRACE(c.linked);
    Bytes blocks = pattern_overlay_block("dots-1", c.linked);
    const Bytes point = section_block("fxrp", reference);
    blocks.insert(blocks.end(), point.begin(), point.end());
    Bytes section = section_of(layer_info({square_layer("Tiled", blocks)}));
    const Bytes patt = section_block("Patt", tile);
    section.insert(section.end(), patt.begin(), patt.end());
    auto doc = read_psd_document(file_of(header(8, 8, 3, 8, 3), section, {}));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
    const PsdImportLayer* owner = layer_named(*doc, "Tiled");
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(owner->effects && owner->effects->pattern_overlays.size() == 1);
    EXPECT_EQ(owner->effects->pattern_overlays[0].pattern.phase, c.phase);
    ASSERT_EQ(owner->effect_layers.size(), 1u);
    const PsdImportLayer& drawn = doc->tree.layers[owner->effect_layers[0]];
    EXPECT_EQ((std::array<int, 2>{drawn.pixels[(3 * 8 + 3) * 4], drawn.pixels[(3 * 8 + 4) * 4]}), c.red_at_3_and_4);
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// A Lab colour sRGB cannot show is clipped, and the document says so once; a grey says nothing.
TEST(PsdPhotoshopRecords, ALabDocumentSaysWhenItsColorsLieOutsideSrgb) {
  struct Case {
    const char* name;
    std::uint8_t l, a, b;
    bool noted;
  };
  for (const Case& c : {Case{"grey", 128, 128, 128, false}, Case{"deep violet", 80, 255, 0, true},
                        Case{"bright red", 140, 250, 220, true}}) {
    for (const bool merged : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (merged ? ", merged image" : ", layer"));
      HandLayer layer;
      layer.bottom = layer.right = 1;
      layer.channels = {{-1, raw_channel({0xFF})}, {0, raw_channel({c.l})}, {1, raw_channel({c.a})},
                        {2, raw_channel({c.b})}};
      layer.name = "Colour";
      auto doc = read_psd_document(file_of(header(1, 1, 3, 8, 9), merged ? Bytes{} : section_of(layer_info({layer})),
                                           Bytes{0, 0, c.l, c.a, c.b}));
      ASSERT_TRUE(doc) << doc.error();
      ASSERT_EQ(doc->tree.layers.size(), 1u);
      EXPECT_EQ(std::ranges::count_if(doc->notes, [](const std::string& n) { return n.contains("outside sRGB"); }),
                c.noted ? 1 : 0);
    }
  }
}

TEST(PsdPhotoshopRecords, DeepLabAndMultichannelDocumentsShowTheirPicture) {
  // 16-bit Lab: L 50%, a and b neutral, as a layer of the deep block and as the merged image.
  const Bytes l{0x80, 0x00}, neutral{0x80, 0x00};
  HandLayer lab;
  lab.bottom = lab.right = 1;
  lab.channels = {{-1, raw_channel({0xFF, 0xFF})}, {0, raw_channel(l)}, {1, raw_channel(neutral)}, {2, raw_channel(neutral)}};
  lab.name = "Grey";
  Bytes merged{0, 0};
  for (const Bytes* c : {&l, &neutral, &neutral}) merged.insert(merged.end(), c->begin(), c->end());
  Bytes deep;
  put32(deep, 0);
  put32(deep, 0);
  const Bytes lr16 = section_block("Lr16", layer_info({lab}));
  deep.insert(deep.end(), lr16.begin(), lr16.end());
  // Also the form with an empty layer list before the deep block, whose merged image shows
  // nothing when the file was saved without one.
  Bytes listed;
  put32(listed, 2);
  put16(listed, 0);
  put32(listed, 0);
  listed.insert(listed.end(), lr16.begin(), lr16.end());
  const Bytes blank{0, 0, 0, 0, 0, 0, 0, 0};
  for (const int form : {0, 1, 2}) {
    SCOPED_TRACE(form);
    auto doc = read_psd_document(
        file_of(header(1, 1, 3, 16, 9), form == 0 ? deep : form == 1 ? listed : Bytes{}, form == 1 ? blank : merged));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    const auto& p = doc->tree.layers[0].pixels;
    EXPECT_NEAR(p[0], 119, 2);
    EXPECT_NEAR(p[1], 119, 2);
    EXPECT_NEAR(p[2], 119, 2);
    EXPECT_EQ(p[3], 255);
  }
  // 16-bit multichannel, two spot channels: the first comes in as grey, opaque.
  Bytes spots{0, 0, 0x40, 0x00, 0xFF, 0xFF};
  auto multi = read_psd_document(file_of(header(1, 1, 2, 16, 7), {}, spots));
  ASSERT_TRUE(multi) << multi.error();
  const auto& p = multi->tree.layers[0].pixels;
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{64, 64, 64, 255}));

  // Three channels, as a layer and as the merged image: red, green and blue; the layer's
  // transparency channel is not used.
  HandLayer three;
  three.bottom = three.right = 1;
  three.channels = {{-1, raw_channel({0x00, 0x00})},
                    {0, raw_channel({0x10, 0x00})},
                    {1, raw_channel({0x80, 0x00})},
                    {2, raw_channel({0xF0, 0x00})}};
  three.name = "Spots";
  const Bytes three_merged{0, 0, 0x10, 0x00, 0x80, 0x00, 0xF0, 0x00};
  for (const bool layered : {true, false}) {
    SCOPED_TRACE(layered);
    auto doc = read_psd_document(
        file_of(header(1, 1, 3, 16, 7), layered ? section_of(layer_info({three})) : Bytes{}, three_merged));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    const auto& q = doc->tree.layers[0].pixels;
    EXPECT_EQ((std::array<int, 4>{q[0], q[1], q[2], q[3]}), (std::array<int, 4>{16, 128, 239, 255}));
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// Colorize keys each colour on its HSL lightness, (max + min) / 2: pure red and a mid grey
// share one lightness and so take one tint, though red's luma is far darker.
TEST(PsdPhotoshopRecords, ColorizeTintsEachColourAtItsOwnLightness) {
  Bytes payload;
  put16(payload, 2);
  payload.insert(payload.end(), {1, 0});
  for (std::int16_t v : {120, 100, 0, 30, 0, 0}) put16(payload, static_cast<std::uint16_t>(v));  // green, full
  payload.resize(16 + 6 * 14, 0);
  std::vector<std::string> notes;
  auto kind = adjustment_in(3, section_block("hue2", payload), &notes);
  ASSERT_TRUE(kind && std::holds_alternative<ColorLookupWire>(*kind));
  std::vector<std::uint8_t> px{255, 0, 0, 255, 128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 128, 255};
  apply_lattice(build_color_lookup_lattice(std::get<ColorLookupWire>(*kind)), px.data(), 5);
  const std::vector<std::vector<int>> expected{{0, 255, 0}, {0, 255, 0}, {0, 0, 0}, {255, 255, 255}, {0, 128, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(px[i * 4 + k], expected[i][k], 3) << i << " " << k;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("came in as a Color Lookup")) << notes[0];
  // Written out, it reopens as the same table.
  PsdWriterLayer layer;
  layer.name = "Tint";
  layer.adjustment = true;
  layer.adjustment_blocks = encode_psd_adjustment_layer(*kind);
  std::vector<PsdSectionRecord> records;
  records.emplace_back(std::move(layer));
  auto file = write_psd_document(4, 4, 72.0f, {}, records, Bytes(64, 255));
  ASSERT_TRUE(file) << file.error();
  auto back = read_psd_document(*file);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tree.layers.size(), 1u);
  ASSERT_TRUE(back->tree.layers[0].adjustment) << (back->notes.empty() ? "" : back->notes[0]);
  EXPECT_EQ(std::get<ColorLookupWire>(*back->tree.layers[0].adjustment).cube, std::get<ColorLookupWire>(*kind).cube);
  // A grey document's colours are greys, whose luma is their lightness: a ramp of the tint.
  auto grey = adjustment_in(1, section_block("hue2", payload), &notes);
  ASSERT_TRUE(grey && std::holds_alternative<GradientMapData>(*grey));
  const GradientMapData& d = std::get<GradientMapData>(*grey);
  ASSERT_EQ(d.stop_count, 8);
  EXPECT_EQ(d.stops[0].color, (Rgb8{0, 0, 0}));
  EXPECT_EQ(d.stops[7].color, (Rgb8{255, 255, 255}));
  EXPECT_EQ(d.stops[4].color[0], d.stops[4].color[2]);
  EXPECT_GT(d.stops[4].color[1], d.stops[4].color[0] + 100);
}

// Settings for colour ranges: each range fades in over its first two hues and out over its
// last two, may wrap past 0, and overlapping ranges add their stretches of saturation.
TEST(PsdPhotoshopRecords, HueSaturationRangesChangeOnlyTheirOwnHues) {
  struct Range {
    std::uint16_t a, b, c, d;
    std::int16_t hue, saturation, lightness;
  };
  auto payload_of = [](const std::vector<Range>& ranges) {
    Bytes p;
    put16(p, 2);
    p.resize(16, 0);
    for (std::size_t i = 0; i < 6; ++i) {
      const Range r = i < ranges.size() ? ranges[i] : Range{0, 0, 0, 0, 0, 0, 0};
      for (std::uint16_t v : {r.a, r.b, r.c, r.d}) put16(p, v);
      for (std::int16_t v : {r.hue, r.saturation, r.lightness}) put16(p, static_cast<std::uint16_t>(v));
    }
    return p;
  };
  const Bytes payload = payload_of({{330, 350, 10, 20, 0, -100, 0},  // reds, wrapping past 0
                                    {20, 25, 65, 70, 0, 15, 0},       // two ranges raising the oranges
                                    {20, 25, 65, 70, 0, 73, 0},
                                    {210, 230, 250, 270, 120, 0, 0}});  // blues turn red
  std::vector<std::string> notes;
  auto kind = adjustment_in(3, section_block("hue2", payload), &notes);
  ASSERT_TRUE(kind && std::holds_alternative<ColorLookupWire>(*kind));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("came in as a Color Lookup")) << notes[0];
  struct Case {
    const char* what;
    std::array<int, 3> in, out;
  };
  const Case cases[] = {
      {"red, in the desaturated range", {200, 100, 100}, {150, 150, 150}},
      {"hue 15, half way out of it", {200, 125, 100}, {175, 138, 125}},
      {"hue 44, past it, raised 3.88 times (not 8.3)", {150, 137, 100}, {222, 172, 28}},
      {"green, in no range", {100, 200, 100}, {100, 200, 100}},
      {"blue, turned to red", {50, 50, 200}, {200, 50, 50}},
  };
  for (const Case& t : cases) {
    std::vector<std::uint8_t> px{std::uint8_t(t.in[0]), std::uint8_t(t.in[1]), std::uint8_t(t.in[2]), 255};
    apply_lattice(build_color_lookup_lattice(std::get<ColorLookupWire>(*kind)), px.data(), 1);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(px[k], t.out[k], 4) << t.what << " " << k;
  }
  // Greys lie in no range, so the table leaves them as they are: each grey point of the lattice
  // holds the very grey it stands for, not the nearest byte's.
  const ColorLattice baked = build_color_lookup_lattice(std::get<ColorLookupWire>(*kind));
  for (std::size_t k = 0; k < kLatticeSide; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      ASSERT_NEAR(baked.levels[lattice_index(k, k, k) * 3 + c], lattice_level(k), 0.01) << k;
  // A grey document's colours have no hue: the master comes across, with a note.
  notes.clear();
  auto grey = adjustment_in(1, section_block("hue2", payload), &notes);
  ASSERT_TRUE(grey && std::holds_alternative<HslData>(*grey));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("only that came across")) << notes[0];
  // A hue past the wheel is refused with its reason.
  notes.clear();
  auto wrong = adjustment_in(3, section_block("hue2", payload_of({{340, 350, 10, 400, 0, -100, 0}})), &notes);
  EXPECT_FALSE(wrong);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("has a hue of 400 degrees")) << notes[0];
}

Bytes hue_saturation_payload(std::int16_t master_lightness, std::int16_t reds_lightness) {
  Bytes p;
  put16(p, 2);
  p.resize(10, 0);
  for (std::int16_t v : {std::int16_t(0), std::int16_t(0), master_lightness}) put16(p, static_cast<std::uint16_t>(v));
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::uint16_t v : {330, 350, 10, 30}) put16(p, i == 0 ? v : 0);
    for (std::int16_t v : {std::int16_t(0), std::int16_t(0), i == 0 ? reds_lightness : std::int16_t(0)})
      put16(p, static_cast<std::uint16_t>(v));
  }
  return p;
}

// Photoshop's Lightness mixes white (or black) into every channel: a colour fades as it
// lightens. Baked for colour ranges that is what the table holds; HSL lightness, which keeps
// the saturation, would give about (223, 93, 93) for the dark red and (175, 48, 48) for the pale.
TEST(PsdPhotoshopRecords, HueSaturationLightnessMixesInWhiteOrBlack) {
  struct Case {
    const char* what;
    std::int16_t master, reds;
    std::array<int, 3> in, out;
  };
  const Case cases[] = {
      {"red, reds lightened by half", 0, 50, {200, 100, 100}, {228, 178, 178}},
      {"dark red, reds lightened by half", 0, 50, {100, 20, 20}, {178, 138, 138}},
      {"green, in no range", 0, 50, {100, 200, 100}, {100, 200, 100}},
      {"grey, in no range though its hue reads 0", 0, 50, {128, 128, 128}, {128, 128, 128}},
      {"white, in no range, reds darkened by half", 0, -50, {255, 255, 255}, {255, 255, 255}},
      {"black, in no range", 0, 50, {0, 0, 0}, {0, 0, 0}},
      {"pale red, all darkened by half", -50, 1, {240, 200, 200}, {122, 102, 102}},
      {"white, all darkened by half", -50, 1, {255, 255, 255}, {130, 130, 130}},
  };
  for (const Case& t : cases) {
    auto kind = adjustment_in(3, section_block("hue2", hue_saturation_payload(t.master, t.reds)));
    ASSERT_TRUE(kind && std::holds_alternative<ColorLookupWire>(*kind)) << t.what;
    std::vector<std::uint8_t> px{std::uint8_t(t.in[0]), std::uint8_t(t.in[1]), std::uint8_t(t.in[2]), 255};
    apply_lattice(build_color_lookup_lattice(std::get<ColorLookupWire>(*kind)), px.data(), 1);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(px[k], t.out[k], 4) << t.what << " " << k;
  }
}

// A grey lies in no colour range, but the lattice points beside the grey ones carry each
// range's full change: every grey between the points must still come out as it went in, for
// each of the six ranges and its fall-off, and with master Lightness a grey ramp must keep
// the rule's steps (white or black mixed in by the same share everywhere), not band once per
// lattice cell.
TEST(PsdPhotoshopRecords, HueSaturationRangesLeaveEveryGreyGreyWithoutBands) {
  const std::array<std::array<std::uint16_t, 4>, 6> ranges = {
      {{315, 345, 15, 45}, {15, 45, 75, 105}, {75, 105, 135, 165},
       {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}}};
  for (std::size_t r = 0; r < 6; ++r)
    for (const std::int16_t master : {std::int16_t(0), std::int16_t(40), std::int16_t(-40)}) {
      Bytes p;
      put16(p, 2);
      p.resize(10, 0);
      for (std::int16_t v : {std::int16_t(0), std::int16_t(0), master}) put16(p, static_cast<std::uint16_t>(v));
      for (std::size_t i = 0; i < 6; ++i) {
        for (std::uint16_t v : ranges[i]) put16(p, v);
        const bool on = i == r;
        for (std::int16_t v : {std::int16_t(on ? 90 : 0), std::int16_t(on ? 60 : 0), std::int16_t(on ? 70 : 0)})
          put16(p, static_cast<std::uint16_t>(v));
      }
      auto kind = adjustment_in(3, section_block("hue2", p));
      ASSERT_TRUE(kind && std::holds_alternative<ColorLookupWire>(*kind));
      const ColorLattice lattice = build_color_lookup_lattice(std::get<ColorLookupWire>(*kind));
      std::vector<std::uint8_t> px;
      for (int v = 0; v < 256; ++v) px.insert(px.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
      apply_lattice(lattice, px.data(), 256);
      const float l = master / 100.0f;
      for (int v = 0; v < 256; ++v) {
        const std::uint8_t* q = px.data() + v * 4;
        const float want = l >= 0 ? v + (255 - v) * l : v * (1 + l);
        ASSERT_TRUE(q[0] == q[1] && q[1] == q[2] && std::abs(q[0] - want) <= 1.0f)
            << "range " << r << ", master " << master << ": grey " << v << " came out " << int(q[0]) << ", "
            << int(q[1]) << ", " << int(q[2]) << " for " << want;
      }
    }
}

// A one-row file opened as a document and drawn, with the notes its import gave.
Bytes one_row_composite(const Bytes& file, std::uint32_t width, std::vector<std::string>& notes) {
  auto import = read_psd_bytes(file);
  EXPECT_TRUE(import) << import.error();
  if (!import) return Bytes{};
  notes = import->notes;
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "row.psd");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return Bytes{};
  auto flat = composite_document_rgba(doc->layers_state, width, 1, 0);
  EXPECT_TRUE(flat) << flat.error();
  return flat ? *flat : Bytes{};
}

// Photoshop's master Saturation raises a colour's distance from its grey by 1 / (1 - s), as each
// colour range's does (+100 saturates fully), whether or not a range is set: a range on the
// greens must not change how the master acts on a red. Lowering scales by 1 + s. Opened as a
// document and drawn by the canvas: up to +50 it stays an editable Hue/Saturation.
TEST(PsdPhotoshopRecords, HueSaturationMasterSaturationFollowsTheRangesRule) {
  const std::vector<std::array<std::uint8_t, 3>> colours{{150, 100, 100}, {60, 60, 180}, {128, 128, 128}};
  const auto n = static_cast<std::uint32_t>(colours.size());
  const auto open = [&](std::int16_t saturation, bool greens, std::vector<std::string>& notes) {
    HandLayer ground;
    ground.bottom = 1;
    ground.right = static_cast<std::int32_t>(n);
    for (std::int16_t c = 0; c < 3; ++c) {
      Bytes plane;
      for (const auto& colour : colours) plane.push_back(colour[std::size_t(c)]);
      ground.channels.push_back({c, raw_channel(plane)});
    }
    ground.name = "Ground";
    Bytes p;
    put16(p, 2);
    p.resize(10, 0);
    for (std::int16_t v : {std::int16_t(0), saturation, std::int16_t(0)}) put16(p, static_cast<std::uint16_t>(v));
    for (std::size_t i = 0; i < 6; ++i) {
      const bool on = greens && i == 2;
      for (std::uint16_t v : {75, 105, 135, 165}) put16(p, on ? v : 0);
      for (std::int16_t v : {std::int16_t(0), std::int16_t(on ? -100 : 0), std::int16_t(0)})
        put16(p, static_cast<std::uint16_t>(v));
    }
    Bytes blocks = section_block("hue2", p);
    const Bytes id = section_block("lyid", {0, 0, 0, 7});
    blocks.insert(blocks.end(), id.begin(), id.end());
    return one_row_composite(
        file_of(header(n, 1, 3, 8, 3), section_of(layer_info({ground, adjustment_layer("Hue", blocks)})), {}), n, notes);
  };
  struct Case {
    std::int16_t saturation;
    bool editable;
    std::array<std::array<int, 3>, 2> out;  // the red, the blue; the grey stays as it is
  };
  const Case cases[] = {
      {-100, true, {{{125, 125, 125}, {120, 120, 120}}}},
      {-50, true, {{{138, 113, 113}, {90, 90, 150}}}},
      {50, true, {{{175, 75, 75}, {0, 0, 240}}}},  // twice as far from grey, not 1.5 times
      {75, false, {{{225, 25, 25}, {0, 0, 240}}}},
      {100, false, {{{250, 0, 0}, {0, 0, 240}}}},
  };
  for (const Case& t : cases)
    for (const bool greens : {false, true}) {
      SCOPED_TRACE(fmt::format("saturation {}, greens range {}", t.saturation, greens));
      std::vector<std::string> notes;
      const Bytes flat = open(t.saturation, greens, notes);
      ASSERT_EQ(flat.size(), n * 4);
      for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(flat[i * 4 + k], t.out[i][k], 3) << "colour " << i << " channel " << k;
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(flat[8 + k], 128, 1) << "the grey";
      const bool baked = std::ranges::any_of(notes, [](const std::string& s) { return s.contains("Color Lookup"); });
      EXPECT_EQ(baked, greens || !t.editable) << (notes.empty() ? "" : notes.front());
    }
}

// Photoshop's Color Balance with Preserve Luminosity tints each colour and gives it back its
// lightness, (max + min) / 2: the balanced colour keeps its hue and saturation. Opened from
// 8-, 16- and 32-bit files, with no note; without the flag the same balance lightens a blue
// pushed to red. A record with the flag and no shift leaves every colour as it was.
TEST(PsdPhotoshopRecords, ColorBalancePreservingLuminosityKeepsEachColoursLightness) {
  const std::vector<std::array<std::uint8_t, 3>> colours{{60, 120, 200}, {200, 40, 40}, {30, 160, 60},
                                                         {128, 128, 128}, {240, 220, 40}, {20, 20, 90}};
  const auto n = static_cast<std::uint32_t>(colours.size());
  const auto lightness = [](const std::uint8_t* p) { return (std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2.0; };
  // Where each channel sits between the colour's least and greatest: what its hue fixes.
  const auto place = [](const std::uint8_t* p, int c) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    return double(p[c] - mn) / std::max(mx - mn, 1);
  };
  struct Depth {
    std::uint16_t bits;
    const char* key;
  };
  for (const Depth depth : {Depth{8, ""}, Depth{16, "Lr16"}, Depth{32, "Lr32"}}) {
    SCOPED_TRACE(depth.bits);
    const auto open = [&](bool preserve, std::int16_t shift) {
      HandLayer ground;
      ground.bottom = 1;
      ground.right = static_cast<std::int32_t>(n);
      for (std::int16_t c = 0; c < 3; ++c) {
        Bytes plane;
        for (const auto& colour : colours) {
          const std::uint8_t v = colour[std::size_t(c)];
          if (depth.bits == 8) plane.push_back(v);
          if (depth.bits == 16) put16(plane, std::uint16_t(v * 257));
          // A 32-bit file holds linear light.
          const float e = v / 255.0f, linear = e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
          if (depth.bits == 32) put32(plane, std::bit_cast<std::uint32_t>(linear));
        }
        ground.channels.push_back({c, raw_channel(plane)});
      }
      ground.name = "Ground";
      // Midtones toward red, shadows toward green, highlights toward blue.
      Bytes p;
      for (const std::int16_t v : {std::int16_t(0), std::int16_t(shift / 3), std::int16_t(0), shift, std::int16_t(0),
                                   std::int16_t(0), std::int16_t(0), std::int16_t(0), std::int16_t(shift / 2)})
        put16(p, static_cast<std::uint16_t>(v));
      p.push_back(preserve ? 1 : 0);
      p.push_back(0);
      Bytes blocks = section_block("blnc", p);
      const Bytes id = section_block("lyid", {0, 0, 0, 7});
      blocks.insert(blocks.end(), id.begin(), id.end());
      const Bytes info = layer_info({ground, adjustment_layer("Balance", blocks)});
      std::vector<std::string> notes;
      Bytes flat = one_row_composite(
          file_of(header(n, 1, 3, depth.bits, 3), depth.bits == 8 ? section_of(info) : deep_section(depth.key, info), {}),
          n, notes);
      EXPECT_TRUE(notes.empty()) << notes.front();
      return flat;
    };
    const Bytes kept = open(true, 50), plain = open(false, 50), unshifted = open(true, 0);
    ASSERT_EQ(kept.size(), n * 4);
    ASSERT_EQ(plain.size(), n * 4);
    ASSERT_EQ(unshifted.size(), n * 4);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      SCOPED_TRACE(::testing::PrintToString(colours[i]));
      const std::uint8_t* in = &unshifted[i * 4];
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(in[c], colours[i][c], 1) << "no shift, no change";
      const std::uint8_t *k = &kept[i * 4], *f = &plain[i * 4];
      EXPECT_NEAR(lightness(k), lightness(in), 1.5) << "the lightness is kept";
      EXPECT_NE(std::vector<std::uint8_t>(k, k + 3), std::vector<std::uint8_t>(in, in + 3)) << "still tinted";
      if (std::max({f[0], f[1], f[2]}) - std::min({f[0], f[1], f[2]}) >= 48)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(place(k, c), place(f, c), 0.06) << "the plain balance's hue, channel " << c;
    }
    EXPECT_GT(lightness(&plain[0]), lightness(&unshifted[0]) + 8) << "without the flag the blue lightens";
  }
}

// A master Lightness over colours fades them as Photoshop's does: the colours come in as a
// lookup that mixes in white (or black) after the hue and saturation, with a note. The
// canvas's HSL Lightness keeps the colours saturated: dark red (128, 0, 0) at +8 would give
// (158, 0, 0) and pink (255, 128, 128) at -30 (255, 13, 13). Without Lightness, over greys,
// where the two rules agree, or in a record Quoril wrote (no layer id), it stays an editable
// Hue/Saturation.
TEST(PsdPhotoshopRecords, HueSaturationMasterLightnessFadesTheColoursAsPhotoshopDoes) {
  struct Case {
    std::uint16_t mode;
    std::int16_t lightness;
    bool photoshop;
    const char* note;  // empty: stays editable, without a note
    std::array<int, 3> in, out;
  };
  const Case cases[] = {
      {3, 8, true, "Lightness +8. Photoshop's Lightness mixes white into the colors", {128, 0, 0}, {138, 20, 20}},
      {3, -30, true, "Lightness -30. Photoshop's Lightness mixes black into the colors", {255, 128, 128}, {179, 90, 90}},
      {3, 0, true, "", {}, {}},
      {1, 4, true, "", {}, {}},
      {3, 8, false, "", {}, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(fmt::format("{} {}", t.lightness, t.photoshop));
    std::vector<std::string> notes;
    Bytes blocks = section_block("hue2", hue_saturation_payload(t.lightness, 0));
    if (t.photoshop) {
      const Bytes id = section_block("lyid", {0, 0, 0, 7});
      blocks.insert(blocks.end(), id.begin(), id.end());
    }
    auto kind = adjustment_in(t.mode, blocks, &notes);
    ASSERT_TRUE(kind);
    if (!*t.note) {
      ASSERT_TRUE(std::holds_alternative<HslData>(*kind));
      EXPECT_FLOAT_EQ(std::get<HslData>(*kind).lightness, t.lightness / 100.0f);
      EXPECT_TRUE(notes.empty()) << notes[0];
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ColorLookupWire>(*kind));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains(t.note)) << notes[0];
    EXPECT_TRUE(notes[0].contains("came in as a Color Lookup")) << notes[0];
    std::vector<std::uint8_t> px{std::uint8_t(t.in[0]), std::uint8_t(t.in[1]), std::uint8_t(t.in[2]), 255};
    apply_lattice(build_color_lookup_lattice(std::get<ColorLookupWire>(*kind)), px.data(), 1);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(px[k], t.out[k], 3) << k;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// Fill layers stored without pixels cost planes their few bytes do not pay for; the file is
// not implausible for that, while a pixel layer claiming the same canvas still is.
TEST(PsdPhotoshopRecords, PixelLessFillsAreNotImplausiblySmall) {
  HandLayer fill;
  for (std::int16_t id : {-1, 0, 1, 2}) fill.channels.push_back({id, Bytes{0, 0}});
  fill.name = "Sky";
  fill.blocks = solid_fill(40, 90, 200);
  auto doc = read_psd_document(file_of(header(1024, 1024, 3, 8, 3), section_of(layer_info({fill, fill})), {}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 2u);
  EXPECT_EQ(doc->tree.layers[1].pixels[(512 * 1024 + 512) * 4 + 2], 200);
  HandLayer pixels;
  pixels.bottom = pixels.right = 1024;
  pixels.channels = {{0, Bytes(100, 0)}};
  auto refused = read_psd_document(file_of(header(1024, 1024, 3, 8, 3), section_of(layer_info({fill, pixels})), {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "PSD layer data is too large or implausibly small for its declared canvas size");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Two overlapping squares combined by the second one's operation, on a 6 x 1 strip:
// the first covers columns 0-3, the second 2-5. A subpath that continues the component
// before it makes one shape with it, filled even-odd.
TEST(PsdPhotoshopRecords, PathOutlinesCombineAsTheirOperationsSay) {
  struct Case {
    std::uint16_t op;
    bool initial = false, invert = false;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {1, false, false, {255, 255, 255, 255, 255, 255}},  // union
      {2, false, false, {255, 255, 0, 0, 0, 0}},          // subtract
      {3, false, false, {0, 0, 255, 255, 0, 0}},          // intersect
      {0, false, false, {255, 255, 0, 0, 255, 255}},      // exclude
      {kPsdPathContinues, false, false, {255, 255, 0, 0, 255, 255}},  // one shape: the overlap is a hole
      {1, false, true, {0, 0, 0, 0, 0, 0}},               // inverted union
      {2, true, false, {255, 255, 0, 0, 0, 0}},           // everything, minus the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    PsdVectorMask mask = square_path(0, 0, 4, 1);
    const PsdVectorMask second = square_path(2, 0, 6, 1);
    mask.subpaths.push_back(second.subpaths[0]);
    mask.component_ops = {c.initial ? std::uint16_t(2) : std::uint16_t(1), c.op};
    if (c.initial) mask.subpaths.erase(mask.subpaths.begin()), mask.component_ops = {2};
    mask.initial_fill = c.initial;
    mask.flags = c.invert ? 1 : 0;
    const auto coverage = rasterize_psd_vector_mask(mask, 6, 1);
    ASSERT_TRUE(coverage);
    EXPECT_EQ(*coverage, c.expected);
  }
  // A path with more edges than a canvas can be worth is not drawn.
  PsdVectorMask huge = square_path(0, 0, 16384, 16384);
  for (int i = 0; i < 12; ++i) huge.subpaths.push_back(huge.subpaths[0]);
  huge.subpaths[0].anchors.resize(8192, huge.subpaths[0].anchors[1]);
  EXPECT_FALSE(rasterize_psd_vector_mask(huge, 16384, 16384));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

TEST(PsdPhotoshopRecords, AClippedGroupTakesItsBaseShapeAsItsMask) {
  HandLayer base;
  base.right = 2;
  base.bottom = 1;
  for (std::int16_t id : {0, 1, 2, -1}) base.channels.push_back({id, raw_channel({255, 128})});
  base.name = "Base";
  HandLayer end_marker;
  end_marker.blocks = divider_block(3);
  HandLayer wide;
  wide.right = 4;
  wide.bottom = 1;
  for (std::int16_t id : {0, 1, 2, -1}) wide.channels.push_back({id, raw_channel({255, 255, 255, 255})});
  wide.name = "Wide";
  HandLayer group;
  group.name = "Clipped";
  group.clipping = 1;
  group.blocks = divider_block(1);
  auto doc = read_psd_document(file_of(header(4, 1, 3, 8, 3), section_of(layer_info({base, end_marker, wide, group})), {}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.folders.size(), 1u);
  ASSERT_TRUE(doc->tree.folders[0].mask);
  EXPECT_EQ(doc->tree.folders[0].mask->plane, (Bytes{255, 128, 0, 0}));
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_TRUE(doc->notes[0].starts_with("The group \"Clipped\" is clipped to the layer \"Base\".")) << doc->notes[0];

  // With nothing under it to clip to, it stays as it is, with a note.
  auto alone = read_psd_document(file_of(header(4, 1, 3, 8, 3), section_of(layer_info({end_marker, wide, group})), {}));
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_FALSE(alone->tree.folders[0].mask);
  ASSERT_EQ(alone->notes.size(), 1u);
  EXPECT_TRUE(alone->notes[0].contains("It came in unclipped")) << alone->notes[0];
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

void put_stop_object(Bytes& d, std::uint32_t location, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint32_t midpoint = 50) {
  put_text(d, "Objc");
  write_descriptor_class(d, "Clrt", 3);
  write_descriptor_rgb(d, "Clr ", r, g, b);
  write_descriptor_long(d, "Lctn", location);
  write_descriptor_long(d, "Mdpn", midpoint);
}

// An effects block with one outside stroke of 2 px painted with a red-to-blue gradient
// running left to right.
Bytes gradient_stroke_block() {
  return effects_block([](Bytes& d) {
    write_descriptor_object(d, "FrFX", "FrFX", 9);
    write_descriptor_bool(d, "enab", true);
    write_descriptor_enum(d, "Styl", "FStl", "OutF");
    write_descriptor_enum(d, "PntT", "FrFl", "GrFl");
    write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
    write_descriptor_unit_float(d, "Opct", "#Prc", 100);
    write_descriptor_unit_float(d, "Sz  ", "#Pxl", 2);
    write_descriptor_unit_float(d, "Angl", "#Ang", 0);
    write_descriptor_enum(d, "Type", "GrdT", "Lnr ");
    write_descriptor_object(d, "Grad", "Grdn", 1);
    write_descriptor_list(d, "Clrs", 2);
    put_stop_object(d, 0, 255, 0, 0);
    put_stop_object(d, 4096, 0, 0, 255);
  });
}

// "Bar": a white bar 12 x 2 at (2, 3) on a 16 x 8 canvas, wearing `effects`.
HandLayer white_bar(Bytes effects) {
  HandLayer wide;
  wide.top = 3;
  wide.bottom = 5;
  wide.left = 2;
  wide.right = 14;
  for (std::int16_t id : {0, 1, 2, -1}) wide.channels.push_back({id, raw_channel(Bytes(24, 255))});
  wide.name = "Bar";
  wide.blocks = std::move(effects);
  return wide;
}

TEST(PsdPhotoshopRecords, GradientStrokesAreDrawnAsFixedLayers) {
  HandLayer wide = white_bar(gradient_stroke_block());
  const Bytes empty = fill_opacity_block(0);
  wide.blocks.insert(wide.blocks.end(), empty.begin(), empty.end());
  auto doc = read_psd_document(file_of(header(16, 8, 3, 8, 3), section_of(layer_info({wide})), {}));
  ASSERT_TRUE(doc) << doc.error();
  const PsdImportLayer* bar = layer_named(*doc, "Bar");
  const PsdImportLayer* stroke = layer_named(*doc, "Bar's Stroke");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(bar->opacity, 0.0f);
  EXPECT_FALSE(bar->effects);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &stroke->pixels[(std::size_t(y) * 16 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(8, 4)[3], 0) << "an outside stroke leaves the bar itself";
  EXPECT_GT(at(1, 4)[3], 0);
  EXPECT_GT(at(14, 4)[3], 0);
  EXPECT_GT(at(1, 4)[0], at(1, 4)[2]) << "red on the left";
  EXPECT_GT(at(14, 4)[2], at(14, 4)[0]) << "blue on the right";
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n == "\"Bar\" has a gradient stroke, which Quoril's layer effects cannot hold. It was drawn, with the "
                "layer's other effects, as fixed layers beside it.";
  })) << (doc->notes.empty() ? "" : doc->notes.front());
}

// The fields a gradient overlay or stroke opens its gradient with: switched on, Normal at full
// opacity, a linear ramp at angle 0.
void write_linear_gradient_head(Bytes& d) {
  write_descriptor_bool(d, "enab", true);
  write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
  write_descriptor_unit_float(d, "Opct", "#Prc", 100);
  write_descriptor_unit_float(d, "Angl", "#Ang", 0);
  write_descriptor_enum(d, "Type", "GrdT", "Lnr ");
}

// A black drop shadow `distance` px away, at full opacity.
void write_drop_shadow(Bytes& d, double distance) {
  write_descriptor_object(d, "DrSh", "DrSh", 5);
  write_descriptor_bool(d, "enab", true);
  write_descriptor_rgb(d, "Clr ", 0, 0, 0);
  write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
  write_descriptor_unit_float(d, "Opct", "#Prc", 100);
  write_descriptor_unit_float(d, "Dstn", "#Pxl", distance);
}

// A gradient overlay and a gradient stroke, black to white (red to blue for the stroke) left
// to right, whose centre Photoshop moved right by `moved` percent of the layer's width; with
// `satin`, a satin beside it, which no live stack holds, and a drop shadow cast off the canvas.
Bytes moved_gradient_block(bool stroke, double moved, bool satin = false) {
  return effects_block([&](Bytes& d) {
    if (satin) {
      write_descriptor_object(d, "ChFX", "ChFX", 1);
      write_descriptor_bool(d, "enab", true);
      write_drop_shadow(d, 100);
    }
    if (stroke) {
      write_descriptor_object(d, "FrFX", "FrFX", 10);
      write_descriptor_enum(d, "Styl", "FStl", "OutF");
      write_descriptor_enum(d, "PntT", "FrFl", "GrFl");
      write_descriptor_unit_float(d, "Sz  ", "#Pxl", 2);
    } else {
      write_descriptor_object(d, "GrFl", "GrFl", 7);
    }
    write_linear_gradient_head(d);
    write_descriptor_object(d, "Grad", "Grdn", 1);
    write_descriptor_list(d, "Clrs", 2);
    put_stop_object(d, 0, stroke ? 255 : 0, 0, 0);
    put_stop_object(d, 4096, stroke ? 0 : 255, stroke ? 0 : 255, 255);
    write_descriptor_object(d, "Ofst", "Pnt ", 2);
    write_descriptor_unit_float(d, "Hrzn", "#Prc", moved);
    write_descriptor_unit_float(d, "Vrtc", "#Prc", 0);
  }, satin ? 4 : 2);
}

// A gradient overlay or stroke moved from its centre is drawn where Photoshop moved it, as a
// fixed layer with a note (the live effects keep no such move): the ramp along the bar sits a
// quarter of the bar's width (3 px) further right than the same gradient left in the middle.
TEST(PsdPhotoshopRecords, AGradientMovedFromItsCentreIsDrawnWhereItWasMoved) {
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "gradient stroke" : "gradient overlay");
    const char* effect = stroke ? "Bar's Stroke" : "Bar's Gradient Fill";
    const int row = stroke ? 2 : 4;  // the stroke lies round the bar, the overlay on it
    std::array<std::vector<int>, 2> ramps;
    for (const int moved : {0, 1}) {
      auto doc = read_psd_document(
          file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(moved_gradient_block(stroke, 25 * moved))})), {}));
      ASSERT_TRUE(doc) << doc.error();
      const PsdImportLayer* drawn = layer_named(*doc, effect);
      ASSERT_NE(drawn, nullptr) << (doc->notes.empty() ? "" : doc->notes.front());
      for (int x = 0; x < 16; ++x) ramps[moved].push_back(drawn->pixels[(std::size_t(row) * 16 + x) * 4]);
      const bool said = std::ranges::any_of(doc->notes, [](const std::string& n) {
        return n == "\"Bar\" has a gradient overlay moved from its centre, which Quoril's layer effects cannot hold. It "
                    "was drawn, with the layer's other effects, as fixed layers beside it.";
      });
      EXPECT_EQ(said, moved && !stroke);
      if (moved) EXPECT_FALSE(layer_named(*doc, "Bar")->effects) << "drawn, not live";
    }
    // Black (or red) on the left fades right: the moved ramp holds at x + 3 what the centred
    // one holds at x, all along the bar.
    for (int x = 3; x < 10; ++x) EXPECT_NEAR(ramps[1][std::size_t(x) + 3], ramps[0][std::size_t(x)], 2) << "x " << x;
    const int change = ramps[0][5] - ramps[0][10];
    EXPECT_GT(stroke ? change : -change, 80) << "the ramp runs along the bar";
    // A move past ten widths, further than Photoshop's dialog goes, is held at ten widths: the
    // layer keeps its effects, drawn as a move of 1000 percent is.
    const auto drawn_at = [&](double moved) {
      auto doc = read_psd_document(
          file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(moved_gradient_block(stroke, moved))})), {}));
      EXPECT_TRUE(doc) << doc.error();
      if (!doc) return std::vector<std::uint8_t>{};
      for (const std::string& n : doc->notes) EXPECT_FALSE(n.contains("could not read")) << n;
      const PsdImportLayer* layer = layer_named(*doc, effect);
      EXPECT_NE(layer, nullptr) << (doc->notes.empty() ? "" : doc->notes.front());
      return layer ? layer->pixels : std::vector<std::uint8_t>{};
    };
    const auto held = drawn_at(1000);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(drawn_at(5000), held);
    EXPECT_EQ(drawn_at(-1e30), drawn_at(-1000));
  }
}

// A stack outside the live limits (here beside a satin) keeps only the outputs that show (not
// the shadow cast off the canvas), so a moved gradient has no slot to be drawn in: it is named among what Quoril cannot draw rather
// than passed off centred.
TEST(PsdPhotoshopRecords, AMovedGradientInAStackOutsideTheLimitsIsNamed) {
  auto doc = read_psd_document(
      file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(moved_gradient_block(false, 25, true))})), {}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(std::ranges::count(doc->notes, "The layer \"Bar\" wears a gradient overlay moved from its centre, which "
                                           "Quoril cannot draw. The incomplete effect set was not attached for live "
                                           "editing."),
            1)
      << ::testing::PrintToString(doc->notes);
  EXPECT_FALSE(std::ranges::any_of(doc->notes, [](const std::string& n) { return n.contains("beside it"); }));
}

// With "Layer Knocks Out Drop Shadow" off, Photoshop shows the shadow through the layer where
// its pixels, its Fill or its blend mode let it: at a Fill of 0 the bar's shadow fills the bar,
// and a Multiply or Screen bar mixes with it. The live shadow is always knocked out, so the
// shadow is drawn as a fixed layer, with a note; under Normal pixels that hide it whole at a
// full Fill it looks the same, and stays live.
TEST(PsdPhotoshopRecords, ADropShadowTheLayerDoesNotKnockOutShowsThroughIt) {
  LayerEffects fx;
  fx.drop_shadows.push_back(EffectShadow{.color = {0, 0, 0}, .opacity = 1.0f, .distance = 0.0f});
  const auto cut = write_psd_layer_effects(fx);
  ASSERT_TRUE(cut);
  Bytes uncut = *cut;
  const std::string flag("layerConcealsbool\x01", 18);
  const auto at = std::search(uncut.begin(), uncut.end(), flag.begin(), flag.end());
  ASSERT_NE(at, uncut.end());
  at[17] = 0;
  const std::string said =
      "\"Bar\" has a drop shadow that the layer does not knock out, which Quoril's layer effects cannot hold. It was "
      "drawn, with the layer's other effects, as fixed layers beside it.";
  const struct {
    const char* what;
    const Bytes* block;
    std::uint8_t fill;
    int inside;  // the shadow's alpha inside the bar
    bool drawn;
    const char* mode = "norm";
  } cases[] = {{"knocked out, Fill 0", &*cut, 0, 0, false},
               {"not knocked out, Fill 0", &uncut, 0, 255, true},
               {"not knocked out, under opaque pixels", &uncut, 255, 0, false},
               {"not knocked out, under opaque Multiply pixels", &uncut, 255, 255, true, "mul "},
               {"not knocked out, under opaque Screen pixels", &uncut, 255, 255, true, "scrn"},
               {"not knocked out, under opaque Dissolve pixels", &uncut, 255, 0, false, "diss"},
               {"knocked out, under opaque Multiply pixels", &*cut, 255, 0, false, "mul "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer bar = white_bar(section_block("lfx2", *c.block));
    bar.key = c.mode;
    if (c.fill < 255) {
      const Bytes fill = fill_opacity_block(c.fill);
      bar.blocks.insert(bar.blocks.end(), fill.begin(), fill.end());
    }
    auto doc = read_psd_document(file_of(header(16, 8, 3, 8, 3), section_of(layer_info({bar})), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* shadow = layer_named(*doc, "Bar's Drop Shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->pixels[(4 * 16 + 8) * 4 + 3], c.inside);
    EXPECT_EQ(std::ranges::count(doc->notes, said), c.drawn ? 1 : 0);
    if (c.drawn) EXPECT_FALSE(layer_named(*doc, "Bar")->effects) << "drawn, not live";
  }
}

// A shadow whose contour is not straight fades as the contour shapes its cover: each alpha
// is the contour's value of the straight shadow's, the drop shadow still knocked out by the
// layer. The live shadows fade straight, so these are drawn as fixed layers, with a note; a
// contour written out as the straight line stays live.
TEST(PsdPhotoshopRecords, AShadowsContourShapesItsFade) {
  using Point = std::array<double, 3>;  // input, output (levels), smooth
  const auto shadow_block = [](const char* key, const std::vector<Point>& contour) {
    return effects_block([&](Bytes& d) {
      write_descriptor_object(d, key, key, contour.empty() ? 6 : 7);
      write_descriptor_bool(d, "enab", true);
      write_descriptor_rgb(d, "Clr ", 0, 0, 0);
      write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
      write_descriptor_unit_float(d, "Opct", "#Prc", 100);
      write_descriptor_unit_float(d, "Dstn", "#Pxl", 0);
      write_descriptor_unit_float(d, "blur", "#Pxl", 3);
      if (contour.empty()) return;
      write_descriptor_object(d, "TrnS", "ShpC", 1);
      write_descriptor_list(d, "Crv ", static_cast<std::uint32_t>(contour.size()));
      for (const auto& [x, y, smooth] : contour) {
        put_text(d, "Objc");
        write_descriptor_class(d, "CrPt", 3);
        write_descriptor_double(d, "Hrzn", x);
        write_descriptor_double(d, "Vrtc", y);
        write_descriptor_bool(d, "Cnty", smooth != 0);
      }
    });
  };
  const std::vector<Point> cone{{0, 0, 1}, {127.5, 255, 0}, {255, 0, 1}}, straight{{0, 0, 1}, {255, 255, 1}};
  std::vector<PsdContourPoint> cone_points;
  for (const auto& [x, y, smooth] : cone) cone_points.push_back({float(x / 255), float(y / 255), smooth == 0});
  const auto table = psd_contour_table(cone_points);
  const std::string said =
      "\"Bar\" has a shadow shaped by a contour, which Quoril's layer effects cannot hold. It was drawn, with the "
      "layer's other effects, as fixed layers beside it.";
  const struct {
    const char* key;
    const char* layer;
    const std::vector<Point>* contour;
  } cases[] = {{"DrSh", "Bar's Drop Shadow", &cone}, {"IrSh", "Bar's Inner Shadow", &cone},
               {"DrSh", "Bar's Drop Shadow", &straight}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.contour == &cone ? ", cone" : ", straight"));
    const auto open = [&](const std::vector<Point>& contour) {
      return read_psd_document(file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(shadow_block(c.key, contour))})), {}));
    };
    auto plain = open({});
    auto shaped = open(*c.contour);
    ASSERT_TRUE(plain && shaped) << (plain ? shaped.error() : plain.error());
    const PsdImportLayer *before = layer_named(*plain, c.layer), *after = layer_named(*shaped, c.layer);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->pixels.size(), after->pixels.size());
    const bool drawn = c.contour == &cone;
    for (std::size_t i = 3; i < after->pixels.size(); i += 4)
      EXPECT_EQ(after->pixels[i], drawn ? table[before->pixels[i]] : before->pixels[i]) << "pixel " << i / 4;
    EXPECT_EQ(std::ranges::count(shaped->notes, said), drawn ? 1 : 0) << ::testing::PrintToString(shaped->notes);
    EXPECT_EQ(layer_named(*shaped, "Bar")->effects.has_value(), !drawn) << "drawn, not live";
  }
}

// The entries a satin's stack is written with: a green colour overlay, a blue Multiply satin at
// 50% shifted `distance` px along `angle` (its `more` fields follow), a red 1 px inside stroke.
void write_green_overlay(Bytes& d) {
  write_descriptor_object(d, "SoFi", "SoFi", 4);
  write_descriptor_bool(d, "enab", true);
  write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
  write_descriptor_unit_float(d, "Opct", "#Prc", 100);
  write_descriptor_rgb(d, "Clr ", 0, 255, 0);
}
void write_blue_satin(Bytes& d, double angle, double distance, std::uint32_t more) {
  write_descriptor_object(d, "ChFX", "ChFX", 7 + more);
  write_descriptor_bool(d, "enab", true);
  write_descriptor_enum(d, "Md  ", "BlnM", "Mltp");
  write_descriptor_rgb(d, "Clr ", 0, 0, 255);
  write_descriptor_unit_float(d, "Opct", "#Prc", 50);
  write_descriptor_unit_float(d, "lagl", "#Ang", angle);
  write_descriptor_unit_float(d, "Dstn", "#Pxl", distance);
  write_descriptor_unit_float(d, "blur", "#Pxl", 0);
}
void write_red_inside_stroke(Bytes& d) {
  write_descriptor_object(d, "FrFX", "FrFX", 7);
  write_descriptor_bool(d, "enab", true);
  write_descriptor_enum(d, "Styl", "FStl", "InsF");
  write_descriptor_enum(d, "PntT", "FrFl", "SClr");
  write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
  write_descriptor_unit_float(d, "Opct", "#Prc", 100);
  write_descriptor_unit_float(d, "Sz  ", "#Pxl", 1);
  write_descriptor_rgb(d, "Clr ", 255, 0, 0);
}

// A satin tells two copies of the layer's cover apart, shifted `Dstn` each way along its
// angle: across a bar 12 px long shifted 2 px along it, the two pixels at each end differ and
// the middle does not; shifted across a bar 2 px high, nothing differs. Inverted, the other
// way round; its contour shapes the difference. No live stack holds a satin, so it is drawn
// with the layer's effects as fixed layers, over the colour overlay and under the stroke.
TEST(PsdPhotoshopRecords, ASatinTellsTwoShiftedCopiesOfTheLayerApart) {
  const struct {
    const char* what;
    double angle;
    bool invert;
    int floor;  // the contour's value for no difference (its value for a full one is 255)
    std::array<int, 2> ends_middle;
  } cases[] = {{"along the bar", 0, false, 0, {255, 0}},
               {"along the bar, inverted", 180, true, 0, {0, 255}},
               {"across the bar", 90, false, 0, {0, 0}},
               {"along the bar, lifted by its contour", 0, false, 128, {255, 128}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = effects_block(
        [&](Bytes& d) {
          write_green_overlay(d);
          write_blue_satin(d, c.angle, 2, 2);
          write_descriptor_bool(d, "Invr", c.invert);
          write_descriptor_object(d, "MpgS", "ShpC", 1);
          write_descriptor_list(d, "Crv ", 2);
          for (const double y : {double(c.floor), 255.0}) {
            put_text(d, "Objc");
            write_descriptor_class(d, "CrPt", 2);
            write_descriptor_double(d, "Hrzn", y == 255.0 ? 255.0 : 0.0);
            write_descriptor_double(d, "Vrtc", y);
          }
          write_red_inside_stroke(d);
        },
        4);
    auto doc = read_psd_document(file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(block)})), {}));
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> names;
    for (const PsdImportLayer& l : doc->tree.layers) names.push_back(l.name);
    const auto at = [&](const char* name) { return std::ranges::find(names, name) - names.begin(); };
    ASSERT_LT(at("Bar's Satin"), std::ptrdiff_t(names.size()))
        << ::testing::PrintToString(names) << ::testing::PrintToString(doc->notes);
    EXPECT_LT(at("Bar's Color Fill"), at("Bar's Satin")) << ::testing::PrintToString(names);
    EXPECT_LT(at("Bar's Satin"), at("Bar's Stroke")) << ::testing::PrintToString(names);
    const PsdImportLayer& satin = doc->tree.layers[std::size_t(at("Bar's Satin"))];
    EXPECT_EQ(blend_mode_from_byte(satin.blend_mode), BlendMode::Multiply);
    EXPECT_NEAR(satin.opacity, 0.5f, 1e-3f);
    for (const int y : {3, 4})
      for (int x = 2; x <= 13; ++x) {
        const std::uint8_t* p = satin.pixels.data() + (y * 16 + x) * 4;
        EXPECT_EQ(p[3], x <= 3 || x >= 12 ? c.ends_middle[0] : c.ends_middle[1]) << x << "," << y;
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 0, 255}));
      }
    EXPECT_EQ(std::ranges::count(doc->notes, "\"Bar\" has satin, which Quoril's layer effects cannot hold. It was "
                                              "drawn, with the layer's other effects, as fixed layers beside it."),
              1)
        << ::testing::PrintToString(doc->notes);
    EXPECT_FALSE(layer_named(*doc, "Bar")->effects) << "drawn, not live";
  }
}

// A satin drawn as a fixed layer is one more canvas-sized plane of the import, held within its
// memory budget as every other effect output is; and it paints over the layer's own pixels, so
// with "Blend Interior Effects" a lowered Fill fades it with the layer, as it fades an overlay.
TEST(PsdPhotoshopRecords, ASatinIsHeldAndFadedAsTheOtherEffectsOverTheLayerAre) {
  const auto satin_or_stroke = [](bool satin) {
    return effects_block(
        [&](Bytes& d) {
          write_green_overlay(d);
          if (satin) write_blue_satin(d, 0, 2, 0);
          else write_red_inside_stroke(d);
        },
        3);
  };
  const auto open = [](Bytes blocks) {
    return read_psd_document(file_of(header(16, 8, 3, 8, 3), section_of(layer_info({white_bar(std::move(blocks))})), {}));
  };
  auto with_satin = open(satin_or_stroke(true)), with_stroke = open(satin_or_stroke(false));
  ASSERT_TRUE(with_satin) << with_satin.error();
  ASSERT_TRUE(with_stroke) << with_stroke.error();
  ASSERT_NE(layer_named(*with_satin, "Bar's Satin"), nullptr);
  EXPECT_EQ(with_satin->tree.planes_peak, with_stroke->tree.planes_peak) << "two outputs of the canvas's size each";

  for (const bool interior : {true, false}) {
    SCOPED_TRACE(interior);
    Bytes blocks = satin_or_stroke(true);
    for (const Bytes& b : {fill_opacity_block(28), section_block("infx", {std::uint8_t(interior), 0, 0, 0})})
      blocks.insert(blocks.end(), b.begin(), b.end());
    auto doc = open(blocks);
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* satin = layer_named(*doc, "Bar's Satin");
    const PsdImportLayer* overlay = layer_named(*doc, "Bar's Color Fill");
    ASSERT_NE(satin, nullptr);
    ASSERT_NE(overlay, nullptr);
    EXPECT_NEAR(overlay->opacity, interior ? 28 / 255.0f : 1.0f, 1e-4f);
    EXPECT_NEAR(satin->opacity, interior ? 0.5f * 28 / 255.0f : 0.5f, 1e-4f) << "faded as the overlay is";
  }
}

// Blend If ranges that only the layer's own tones decide go into its mask; those that need
// what lies beneath (or a group's composite, a clipping group's, a layer with effects, or
// another document's tones) are not drawn, and a shown layer or group with them says it came in blending every
// tone. Full ranges, a hidden layer, and a grey document's composite grey ranges (which it
// does not use) say nothing.
TEST(PsdPhotoshopRecords, BlendIfRangesAreSaidToComeInBlendingEveryTone) {
  const Bytes full{0, 0, 255, 255};
  const auto ranges = [&](std::size_t at, Bytes range) {
    Bytes out;
    for (std::size_t i = 0; i < 10; ++i) out.insert(out.end(), full.begin(), full.end());  // grey, then 4 channels
    std::copy(range.begin(), range.end(), out.begin() + std::ptrdiff_t(at * 4));
    return out;
  };
  enum Said { Nothing, EveryTone, AsMask };
  const struct {
    const char* what;
    Bytes ranges;
    bool group = false, hidden = false, effects = false;
    std::uint16_t mode = 3;
    Said said = EveryTone;
    bool base = false;
  } cases[] = {{"full ranges", ranges(0, full), false, false, false, 3, Nothing},
               {"no ranges at all", {}, false, false, false, 3, Nothing},
               {"the layer's own darks kept out, split", ranges(0, {40, 90, 255, 255}), false, false, false, 3, AsMask},
               {"the red beneath shown through its lights", ranges(3, {0, 0, 200, 230})},
               {"a group's blue", ranges(6, {0, 20, 255, 255}), true},
               {"a layer with effects", ranges(0, {40, 90, 255, 255}), false, false, true},
               {"a clip base", ranges(0, {40, 90, 255, 255}), false, false, false, 3, EveryTone, true},
               {"a hidden layer", ranges(0, {40, 90, 255, 255}), false, true, false, 3, Nothing},
               {"a grey document's composite grey", ranges(0, {40, 90, 255, 255}), false, false, false, 1, Nothing},
               {"a grey document's own grey", ranges(2, {40, 90, 255, 255}), false, false, false, 1, EveryTone}};
  const std::string every_tone = "blends only some of its tones, or those beneath it, by its Blend If ranges, which "
                                 "Quoril does not have. It came in blending every tone, so it can cover what Photoshop "
                                 "lets show.";
  const std::string as_mask = "blends only some of its own tones, by its Blend If ranges, which Quoril does not have. "
                              "They came in as the layer's mask, which keeps its pixels; the mask will not follow later "
                              "changes to the layer.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int colours = c.mode == 3 ? 3 : 1;
    HandLayer layer;
    layer.bottom = layer.right = 1;
    for (std::int16_t id = -1; id < colours; ++id) layer.channels.push_back({id, raw_channel({200})});
    layer.name = "Tones";
    if (c.effects) layer.blocks = effects_block([](Bytes& d) { write_green_overlay(d); });
    std::vector<HandLayer> stack{layer};
    if (c.group) {
      HandLayer end, group;
      end.name = "</Layer group>";
      end.blocks = divider(3);
      group.name = "Tones";
      group.blocks = divider(1);
      stack = {end, layer, group};
      stack.back().blend_ranges = c.ranges;
      stack[1].name = "Inside";
    } else {
      stack[0].blend_ranges = c.ranges;
    }
    if (c.base) {
      HandLayer clipped = layer;
      clipped.name = "Clipped";
      clipped.clipping = 1;
      stack.push_back(clipped);
    }
    if (c.hidden) stack.back().flags = 2;
    auto doc = read_psd_document(file_of(header(1, 1, std::uint16_t(colours + 1), 8, c.mode), section_of(layer_info(stack)), {}));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(std::ranges::count(doc->notes, "\"Tones\" " + every_tone), c.said == EveryTone ? 1 : 0)
        << ::testing::PrintToString(doc->notes);
    EXPECT_EQ(std::ranges::count(doc->notes, "\"Tones\" " + as_mask), c.said == AsMask ? 1 : 0)
        << ::testing::PrintToString(doc->notes);
  }
}

// A layer's ranges for its own tones, on a ramp of every grey: none of a tone below the black
// pair or above the white pair blends, all of it between them, and straight across a split
// pair; the grey and each channel's ranges multiply, and the layer's own mask with them. Its
// pixels stay as they were. A coloured layer's grey is weighed from its colours, and says so.
TEST(PsdPhotoshopRecords, BlendIfRangesForTheLayersOwnTonesBecomeItsMask) {
  const Bytes full{0, 0, 255, 255};
  const auto ranges = [&](Bytes grey, Bytes red) {
    Bytes out = grey;
    out.insert(out.end(), full.begin(), full.end());
    out.insert(out.end(), red.begin(), red.end());
    for (std::size_t i = 3; i < 10; ++i) out.insert(out.end(), full.begin(), full.end());
    return out;
  };
  // The rules' weight of tone v for a range, computed apart from the reader.
  const auto weight = [](std::array<int, 4> r, int v) {
    if (v < r[0] || v > r[3]) return 0.0;
    double k = v < r[1] ? double(v - r[0]) / (r[1] - r[0]) : 1.0;
    if (v > r[2]) k = std::min(k, double(r[3] - v) / (r[3] - r[2]));
    return k;
  };
  const struct {
    const char* what;
    std::array<int, 4> grey, red;
    int mask;  // the layer's own mask, uniform
  } cases[] = {{"grey split both ends", {40, 90, 180, 230}, {0, 0, 255, 255}, -1},
               {"grey cut hard", {64, 64, 192, 192}, {0, 0, 255, 255}, -1},
               {"red's lights split, under a half mask", {0, 0, 255, 255}, {0, 0, 100, 200}, 128},
               {"grey and red together", {20, 120, 255, 255}, {0, 0, 150, 250}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer ramp;
    ramp.bottom = 1;
    ramp.right = 256;
    Bytes tones(256);
    for (int x = 0; x < 256; ++x) tones[std::size_t(x)] = std::uint8_t(x);
    for (std::int16_t id : {-1, 0, 1, 2}) ramp.channels.push_back({id, raw_channel(id == -1 ? Bytes(256, 255) : tones)});
    if (c.mask >= 0) {
      ramp.channels.push_back({-2, raw_channel(Bytes(256, std::uint8_t(c.mask)))});
      put32(ramp.mask, 0);
      put32(ramp.mask, 0);
      put32(ramp.mask, 1);
      put32(ramp.mask, 256);
      ramp.mask.insert(ramp.mask.end(), {0, 0, 0, 0});
    }
    ramp.name = "Ramp";
    ramp.blend_ranges = ranges(Bytes(c.grey.begin(), c.grey.end()), Bytes(c.red.begin(), c.red.end()));
    auto doc = read_psd_document(file_of(header(256, 1, 3, 8, 3), section_of(layer_info({ramp})), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* layer = layer_named(*doc, "Ramp");
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->mask) << ::testing::PrintToString(doc->notes);
    int worst = 0;
    for (std::uint32_t x = 0; x < 256; ++x) {
      const double own = c.mask >= 0 ? c.mask / 255.0 : 1.0;
      const int want = int(std::lround(255.0 * weight(c.grey, int(x)) * weight(c.red, int(x)) * own));
      worst = std::max(worst, std::abs(int(psd_mask_at(*layer->mask, x, 0, 256)) - want));
      EXPECT_EQ(psd_alpha_at(*layer, x, 0, 256), 255) << "the pixels stay";
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(psd_mask_at(*layer->mask, c.grey[0] > 0 ? std::uint32_t(c.grey[0]) - 1 : 255, 0, 256), 0);
  }

  // A red pixel's grey is weighed from its colours: Rec. 601 puts red 255 at 76.
  HandLayer red;
  red.bottom = red.right = 1;
  for (std::int16_t id : {-1, 0, 1, 2}) red.channels.push_back({id, raw_channel({std::uint8_t(id <= 0 ? 255 : 0)})});
  red.name = "Red";
  red.blend_ranges = ranges({76, 76, 255, 255}, full);
  auto kept = read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({red})), {}));
  red.blend_ranges = ranges({77, 77, 255, 255}, full);
  auto cut = read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({red})), {}));
  ASSERT_TRUE(kept && cut);
  ASSERT_TRUE(layer_named(*kept, "Red")->mask && layer_named(*cut, "Red")->mask);
  EXPECT_EQ(psd_mask_at(*layer_named(*kept, "Red")->mask, 0, 0, 1), 255);
  EXPECT_EQ(psd_mask_at(*layer_named(*cut, "Red")->mask, 0, 0, 1), 0);
  EXPECT_TRUE(std::ranges::any_of(kept->notes, [](const std::string& n) {
    return n.contains("with its grey read from the colours as Rec. 601 weighs them");
  })) << ::testing::PrintToString(kept->notes);
}

// Ranges for the tones beneath read the composite the layer mixes onto: over every tone, a
// flat layer shows fully where the tone beneath lies between the pairs, not at all outside
// them and straight across a split pair; each channel reads its own channel beneath, and the
// layer's own ranges multiply in. The composite is Photoshop's: a translucent layer between
// darkens the ramp it reads; in a group it is the group's own, or what lies beneath a group
// that passes through. Where what lies beneath cannot be said (pixels left uncovered, a layer
// in another mode, a group of its own with nothing beneath the layer, a clip), it comes in
// blending every tone, and says so.
TEST(PsdPhotoshopRecords, BlendIfRangesForTheTonesBeneathReadTheCompositeBelow) {
  const Bytes full{0, 0, 255, 255};
  using Range = std::array<int, 4>;
  const Range all{0, 0, 255, 255};
  const auto weight = [](Range r, int v) {
    if (v < r[0] || v > r[3]) return 0.0;
    double k = v < r[1] ? double(v - r[0]) / (r[1] - r[0]) : 1.0;
    if (v > r[2]) k = std::min(k, double(r[3] - v) / (r[3] - r[2]));
    return k;
  };
  const auto flat = [](const char* name, std::array<std::uint8_t, 3> rgb, std::uint8_t alpha = 255) {
    HandLayer l;
    l.bottom = 1;
    l.right = 256;
    l.name = name;
    l.channels.push_back({-1, raw_channel(Bytes(256, alpha))});
    for (std::int16_t c = 0; c < 3; ++c) l.channels.push_back({c, raw_channel(Bytes(256, rgb[std::size_t(c)]))});
    return l;
  };
  // The ramp beneath: grey x, or red x with green 255 - x.
  const auto ramp = [](bool coloured, Bytes alpha) {
    HandLayer l;
    l.bottom = 1;
    l.right = 256;
    l.name = "Ramp";
    Bytes up(256), down(256);
    for (int x = 0; x < 256; ++x) up[std::size_t(x)] = std::uint8_t(x), down[std::size_t(x)] = std::uint8_t(255 - x);
    l.channels = {{-1, raw_channel(alpha)}, {0, raw_channel(up)}, {1, raw_channel(coloured ? down : up)},
                  {2, raw_channel(coloured ? Bytes(256, 0) : up)}};
    return l;
  };
  enum Beneath { Ramp, DarkenedRamp, ColouredRamp, OwnGroup, PassedThrough, Uncovered, Multiplied, Grouped, Clipped };
  const struct {
    const char* what;
    Beneath beneath;
    Range grey_below, green_below, own_grey;
  } cases[] = {{"grey beneath split both ends", Ramp, {40, 90, 180, 230}, all, all},
               {"grey beneath cut hard", Ramp, {64, 64, 192, 192}, all, all},
               {"the layer's own grey with the grey beneath", Ramp, {0, 60, 255, 255}, all, {100, 140, 255, 255}},
               {"green beneath reads green, not grey", ColouredRamp, all, {0, 0, 100, 150}, all},
               {"grey beneath of a coloured composite", ColouredRamp, {30, 80, 255, 255}, all, all},
               {"a translucent layer between darkens the ramp", DarkenedRamp, {20, 70, 160, 200}, all, all},
               {"in a group, over the group's own ramp", OwnGroup, {40, 90, 180, 230}, all, all},
               {"in a group that passes through, over the ramp beneath it", PassedThrough, {40, 90, 180, 230}, all, all},
               {"pixels beneath left uncovered", Uncovered, {40, 90, 180, 230}, all, all},
               {"a ramp in Multiply", Multiplied, {40, 90, 180, 230}, all, all},
               {"in a group of its own, whose backdrop is empty", Grouped, {40, 90, 180, 230}, all, all},
               {"clipped to the ramp", Clipped, {40, 90, 180, 230}, all, all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes ranges;
    const auto put = [&](Range r) { ranges.insert(ranges.end(), r.begin(), r.end()); };
    put(c.own_grey), put(c.grey_below), put(all), put(all), put(all), put(c.green_below), put(all), put(all);
    put(all), put(all);  // a fourth channel's pair, which an RGB layer leaves full
    HandLayer over = flat("Over", {200, 100, 50});
    over.blend_ranges = ranges;
    Bytes opaque(256, 255);
    if (c.beneath == Uncovered) opaque[7] = 0;
    HandLayer under = ramp(c.beneath == ColouredRamp, opaque);
    if (c.beneath == Multiplied) under.key = "mul ";
    std::vector<HandLayer> stack{under, over};
    if (c.beneath == DarkenedRamp) {
      stack.insert(stack.begin() + 1, flat("Shade", {0, 0, 0}));
      stack[1].opacity = 102;  // 40 %
    }
    if (c.beneath == Clipped) stack[1].clipping = 1;
    if (c.beneath == OwnGroup || c.beneath == PassedThrough || c.beneath == Grouped) {
      HandLayer end, group;
      end.name = "</Layer group>";
      end.blocks = divider(3);
      group.name = "Group";
      group.blocks = divider(1, c.beneath == PassedThrough ? "pass" : "norm");
      stack = c.beneath == OwnGroup ? std::vector<HandLayer>{end, under, over, group}
                                    : std::vector<HandLayer>{under, end, over, group};
    }
    auto doc = read_psd_document(file_of(header(256, 1, 3, 8, 3), section_of(layer_info(stack)), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* layer = layer_named(*doc, "Over");
    ASSERT_NE(layer, nullptr);
    const bool said = c.beneath < Uncovered;
    EXPECT_EQ(std::ranges::count_if(doc->notes, [](const std::string& n) { return n.contains("came in blending every tone"); }),
              said ? 0 : 1) << ::testing::PrintToString(doc->notes);
    if (!said) {
      EXPECT_FALSE(layer->mask) << "nothing is guessed of what lies beneath";
      continue;
    }
    EXPECT_EQ(std::ranges::count_if(doc->notes, [](const std::string& n) {
                return n.starts_with("\"Over\" lets the layers beneath show through some of its tones");
              }), 1) << ::testing::PrintToString(doc->notes);
    ASSERT_TRUE(layer->mask);
    int worst = 0;
    for (int x = 0; x < 256; ++x) {
      int red = x, green = c.beneath == ColouredRamp ? 255 - x : x, blue = c.beneath == ColouredRamp ? 0 : x;
      if (c.beneath == DarkenedRamp) red = green = blue = int(std::lround(x * (1.0 - 102 / 255.0)));
      const int grey = (299 * red + 587 * green + 114 * blue + 500) / 1000;
      const double w = weight(c.own_grey, 124) * weight(c.grey_below, grey) * weight(c.green_below, green);
      const int got = psd_mask_at(*layer->mask, std::uint32_t(x), 0, 256);
      worst = std::max(worst, std::abs(got - int(std::lround(255.0 * w))));
      EXPECT_EQ(psd_alpha_at(*layer, std::uint32_t(x), 0, 256), 255) << "the pixels stay";
    }
    EXPECT_LE(worst, c.beneath == DarkenedRamp ? 6 : 1);
  }
}

// Some writers pad an effects block to 2 bytes, not 4: counted in its length, or left after it
// for the next block's signature. Each opens with its effects and the block after it; Photoshop's
// 4 stays as it was; a block cut short by the file's end is still refused.
TEST(PsdPhotoshopRecords, EffectsPaddedToTwoBytesOpenWithTheBlockAfterThem) {
  LayerEffects fx;
  fx.color_overlays.push_back(EffectColorOverlay{.color = {0, 255, 0}, .opacity = 1.0f});
  const auto written = write_psd_layer_effects(fx);
  ASSERT_TRUE(written);
  Bytes bare = *written;  // the descriptor ends with a non-zero count: what trails it is padding
  while (!bare.empty() && bare.back() == 0) bare.pop_back();
  // Only a descriptor ending 1 or 2 past a multiple of 4 pads apart to 2 and to 4.
  ASSERT_TRUE(bare.size() % 4 == 1 || bare.size() % 4 == 2) << bare.size();
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto padded_to = [](Bytes b, std::size_t n) {
    while (b.size() % n) b.push_back(0);
    return b;
  };
  struct Case {
    const char* what;
    Bytes block;
  };
  Bytes after = section_block("lfx2", bare);
  after.resize(after.size() + bare.size() % 2, 0);
  const Case cases[] = {{"counted, to 2", section_block("lfx2", padded_to(bare, 2))},
                        {"after the length, to 2", after},
                        {"counted, to 4", section_block("lfx2", padded_to(bare, 4))}};
  const auto file_with = [&](const Bytes& block) {
    return file_of(header(8, 8, 3, 8, 3),
                   section_of(layer_info({square_layer("Plain", joined(block, unicode_name_block("Überzug", false)))})),
                   {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = read_psd_document(file_with(c.block));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* layer = layer_named(*doc, "Überzug");
    ASSERT_NE(layer, nullptr) << "the name block after the effects is read";
    ASSERT_TRUE(layer->effects) << (doc->notes.empty() ? "" : doc->notes.front());
    ASSERT_EQ(layer->effects->color_overlays.size(), 1u);
    EXPECT_EQ(layer->effects->color_overlays[0].color, (Rgb8{0, 255, 0}));
    EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
  }
  // Zero bytes past the next 4-byte boundary, or padding that is not zero, are still damage.
  for (const Bytes& tail : {Bytes(4, 0), Bytes{1}}) {
    auto doc = read_psd_document(file_with(section_block("lfx2", joined(padded_to(bare, 4), tail))));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* layer = layer_named(*doc, "Überzug");
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->effects);
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
      return n.contains("\"Überzug\" has layer effects Quoril could not read (the layer-effects Action Descriptor has "
                        "invalid trailing bytes");
    })) << (doc->notes.empty() ? "" : doc->notes.front());
  }
  // A copy cut off inside the 2-padded block is refused, and says so.
  Bytes cut = file_with(cases[0].block);
  const auto at = std::ranges::search(cut, std::string_view("lfx2"));
  ASSERT_FALSE(at.empty());
  cut.resize(static_cast<std::size_t>(at.begin() - cut.begin()) + 40);
  auto refused = read_psd_document(cut);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unexpected end of PSD data");
}

// An emboss and a pillow emboss shade both sides of the layer's edge, the pillow's outside
// sloping back down, and a chisel cuts its slope straight: the canvas's live bevel is a smooth
// inner or outer one, so these are drawn with the layer's other effects as fixed layers, with a
// note; a smooth inner bevel stays live. Lit from above, the row above the square is lit by an
// emboss, shaded by a pillow emboss and left alone by an inner bevel.
TEST(PsdPhotoshopRecords, EmbossesAndChiselsAreDrawnAsFixedLayers) {
  struct Case {
    std::uint8_t style, technique;
    const char* said;         // empty: stays live
    const char* outside_top;  // the bevel layer that shades the row above, if any
  };
  const Case cases[] = {{kBevelEmboss, kBevelSmooth, "an emboss", "Highlights"},
                        {kBevelPillow, kBevelSmooth, "a pillow emboss", "Shadows"},
                        {kBevelInner, kBevelChiselHard, "an inner bevel chiselled hard", nullptr},
                        {kBevelPillow, kBevelChiselSoft, "a pillow emboss chiselled soft", "Shadows"},
                        {kBevelInner, kBevelSmooth, "", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    LayerEffects fx;
    fx.bevel = EffectBevelWire{c.style, 1, 2, 0, 90, 30, true, {{255, 255, 255}, 0, 1}, {{0, 0, 0}, 0, 1}};
    fx.bevel->technique = c.technique;
    const auto lfx2 = write_psd_layer_effects(fx);
    ASSERT_TRUE(lfx2);
    auto doc = read_psd_document(
        file_of(header(8, 8, 3, 8, 3), section_of(layer_info({square_layer("Raised", section_block("lfx2", *lfx2))})), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* raised = layer_named(*doc, "Raised");
    ASSERT_NE(raised, nullptr);
    const auto drawn_note = [](const std::string& n) { return n.contains("which Quoril's layer effects cannot hold"); };
    if (!*c.said) {
      ASSERT_TRUE(raised->effects);
      EXPECT_EQ(raised->effects->bevel->style, kBevelInner);
      EXPECT_FALSE(std::ranges::any_of(doc->notes, drawn_note));
      // A technique of no known name bevels smoothly and keeps the layer's effects.
      Bytes odd = *lfx2;
      const auto smooth = std::ranges::search(odd, std::string_view("SfBL"));
      ASSERT_FALSE(smooth.empty());
      std::ranges::copy(std::string_view("Qxyz"), smooth.begin());
      auto other = read_psd_document(
          file_of(header(8, 8, 3, 8, 3), section_of(layer_info({square_layer("Raised", section_block("lfx2", odd))})), {}));
      ASSERT_TRUE(other) << other.error();
      const PsdImportLayer* kept = layer_named(*other, "Raised");
      ASSERT_NE(kept, nullptr);
      ASSERT_TRUE(kept->effects) << (other->notes.empty() ? "" : other->notes.front());
      EXPECT_EQ(kept->effects->bevel->technique, kBevelSmooth);
      continue;
    }
    EXPECT_FALSE(raised->effects) << "the effects are fixed layers";
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [&](const std::string& n) {
      return n == fmt::format("\"Raised\" has {}, which Quoril's layer effects cannot hold. It was drawn, with the "
                              "layer's other effects, as fixed layers beside it.",
                              c.said);
    }));
    const PsdImportLayer* highlights = layer_named(*doc, "Raised's Bevel Highlights");
    ASSERT_NE(highlights, nullptr);
    EXPECT_GT(highlights->pixels[(2 * 8 + 3) * 4 + 3], 0) << "inside the square's top edge";
    if (c.outside_top) {
      const PsdImportLayer* outside = layer_named(*doc, fmt::format("Raised's Bevel {}", c.outside_top));
      ASSERT_NE(outside, nullptr);
      EXPECT_GT(outside->pixels[(1 * 8 + 3) * 4 + 3], 0) << "outside the square's top edge";
    } else {
      EXPECT_EQ(highlights->pixels[(1 * 8 + 3) * 4 + 3], 0) << "an inner bevel keeps inside";
    }
  }
}

// An effects block with one outside stroke of 2 px painted with the pattern `id`.
Bytes pattern_stroke_block(std::string_view id) {
  return effects_block([&](Bytes& d) {
    write_descriptor_object(d, "FrFX", "FrFX", 8);
    write_descriptor_bool(d, "enab", true);
    write_descriptor_enum(d, "Styl", "FStl", "OutF");
    write_descriptor_enum(d, "PntT", "FrFl", "Ptrn");
    write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
    write_descriptor_unit_float(d, "Opct", "#Prc", 100);
    write_descriptor_unit_float(d, "Sz  ", "#Pxl", 2);
    write_dots_pattern(d, id);
  });
}

// A pattern stroke is drawn as a gradient stroke is, its band painted with the document's
// pattern; one whose pattern the file does not hold says so.
TEST(PsdPhotoshopRecords, PatternStrokesAreDrawnFromTheDocumentsPatterns) {
  const auto open = [](std::string_view id) {
    Bytes section = section_of(layer_info({white_bar(pattern_stroke_block(id))}));
    const Bytes patt = section_block("Patt", pattern_record("dots-1", 2, 2));
    section.insert(section.end(), patt.begin(), patt.end());
    return read_psd_document(file_of(header(16, 8, 3, 8, 3), section, {}));
  };
  auto doc = open("dots-1");
  ASSERT_TRUE(doc) << doc.error();
  const PsdImportLayer* stroke = layer_named(*doc, "Bar's Stroke");
  ASSERT_NE(stroke, nullptr);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &stroke->pixels[(std::size_t(y) * 16 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(8, 4)[3], 0) << "an outside stroke leaves the bar itself";
  EXPECT_EQ(at(1, 4), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(at(8, 1), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n == "\"Bar\" has a pattern stroke, which Quoril's layer effects cannot hold. It was drawn, with the "
                "layer's other effects, as fixed layers beside it.";
  })) << (doc->notes.empty() ? "" : doc->notes.front());

  auto missing = open("elsewhere");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(layer_named(*missing, "Bar's Stroke"), nullptr);
  EXPECT_TRUE(std::ranges::any_of(missing->notes, [](const std::string& n) {
    return n.contains("a pattern stroke whose pattern is not usable from this file");
  })) << (missing->notes.empty() ? "" : missing->notes.front());
}

// A stop's midpoint places the halfway colour between it and the stop before it: black to
// white with the white stop's midpoint at 25% is mid-grey a quarter of the way; the black
// stop's own midpoint (before it there is no stop) changes nothing.
TEST(PsdPhotoshopRecords, GradientOverlayMidpointsBelongToTheStopAfterThem) {
  const Bytes block = effects_block([](Bytes& d) {
    write_descriptor_object(d, "GrFl", "GrFl", 7);
    write_linear_gradient_head(d);
    write_descriptor_bool(d, "Algn", true);
    write_descriptor_object(d, "Grad", "Grdn", 1);
    write_descriptor_list(d, "Clrs", 2);
    put_stop_object(d, 0, 0, 0, 0, 80);
    put_stop_object(d, 4096, 255, 255, 255, 25);
  });
  auto doc = read_psd_document(file_of(header(8, 8, 3, 8, 3), section_of(layer_info({square_layer("Ramp", block)})), {}));
  ASSERT_TRUE(doc) << doc.error();
  const PsdImportLayer* ramp = layer_named(*doc, "Ramp");
  ASSERT_NE(ramp, nullptr);
  ASSERT_TRUE(ramp->effects);
  ASSERT_EQ(ramp->effects->gradient_overlays.size(), 1u);
  std::vector<std::pair<float, int>> stops;
  for (const auto& s : ramp->effects->gradient_overlays[0].stops) stops.emplace_back(s.position, s.color[0]);
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_FLOAT_EQ(stops[1].first, 0.25f);
  EXPECT_NEAR(stops[1].second, 128, 1);
  EXPECT_EQ(stops[2].second, 255);
}


// A group's own effects are drawn from what the group shows (a layer clipped inside it adds
// nothing beyond its base), as fixed layers outside it: its shadow just under its first layer,
// its overlay just over it, cut to the group's shape. They take the group's opacity and
// visibility but not its Fill, whether it passes through or not, and stay in a group around it.
// Groups nested in groups that all wear effects: each group's effects are drawn from what it
// shows, which holds every group inside it. Worked out again for every group around it, a
// file of a few thousand such groups took minutes to open; the bytes the import goes through
// show it, growing with the square of the depth where they should grow with the depth.
TEST(PsdPhotoshopRecords, NestedGroupsWithEffectsAreEachWorkedOutOnce) {
  const Bytes fx = effects_block([](Bytes& d) { write_drop_shadow(d, 2); });
  const auto nested = [&](int depth) {
    HandLayer end;
    end.name = "</Layer group>";
    end.blocks = divider(3);
    std::vector<HandLayer> records(std::size_t(depth), end);
    records.push_back(square_layer("Inside", {}));
    for (int i = 0; i < depth; ++i) {
      HandLayer group;
      group.name = fmt::format("Level {}", depth - i);
      group.blocks = divider(1);
      group.blocks.insert(group.blocks.end(), fx.begin(), fx.end());
      records.push_back(group);
    }
    return file_of(header(64, 64, 3, 8, 3), section_of(layer_info(records)), {});
  };
  std::size_t went_through[2] = {};
  for (const int k : {0, 1}) {
    const Bytes file = nested(200 << k);
    quoril::testing::AllocationProbe probe;
    auto doc = read_psd_document(file);
    went_through[k] = probe.total();
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.folders.size(), std::size_t(200 << k));
    // The innermost group's shadow is drawn, and the square stays inside its group.
    EXPECT_EQ(doc->tree.layers.back().name, "Inside");
    EXPECT_TRUE(std::ranges::any_of(doc->tree.layers, [](const PsdImportLayer& l) { return l.name.ends_with("Drop Shadow"); }));
  }
  EXPECT_LT(went_through[1], went_through[0] * 3) << went_through[0] << " bytes, then " << went_through[1];
}

// A group's effects are drawn from what it shows, each group inside worked out in a canvas
// plane of its own: a small file of many plain groups nested in one that wears effects must not
// hold a plane a level past the import's memory.
TEST(PsdPhotoshopRecords, GroupsNestedPastTheImportMemoryLeaveTheOuterEffectsOutSayingSo) {
  const Bytes fx = effects_block([](Bytes& d) { write_drop_shadow(d, 2); });
  constexpr int kDepth = 200;
  HandLayer end;
  end.name = "</Layer group>";
  end.blocks = divider(3);
  std::vector<HandLayer> records(std::size_t(kDepth), end);
  records.push_back(square_layer("Inside", {}));
  for (int i = 0; i < kDepth; ++i) {
    HandLayer group;
    group.name = fmt::format("Level {}", kDepth - i);
    group.blocks = divider(1);
    if (i == kDepth - 1) group.blocks.insert(group.blocks.end(), fx.begin(), fx.end());
    records.push_back(group);
  }
  // Some 29 KB of file: its import may take 8192 times that, about a plane a level, while each
  // plane is 2.4 MB.
  auto doc = read_psd_document(file_of(header(1536, 1536, 3, 8, 3), section_of(layer_info(records)), {}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.folders.size(), std::size_t(kDepth));
  EXPECT_TRUE(std::ranges::none_of(doc->tree.layers, [](const PsdImportLayer& l) { return l.name.ends_with("Drop Shadow"); }));
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n.starts_with("\"Level 1\" has layer effects whose peak workspace would exceed the import memory limit");
  }));
}

TEST(PsdPhotoshopRecords, AGroupsOwnEffectsAreDrawnFromWhatItShowsAroundIt) {
  const Bytes fx = effects_block(
      [](Bytes& d) {
        write_drop_shadow(d, 2);
        write_green_overlay(d);
      },
      3);
  const struct {
    const char* what;
    const char* key;
    std::uint8_t opacity, fill;
    bool hidden, nested;
  } cases[] = {{"normal", "norm", 255, 255, false, false},
               {"passing through, at half opacity", "pass", 128, 255, false, false},
               {"at a lowered Fill", "norm", 255, 51, false, false},
               {"hidden, inside another group", "norm", 255, 255, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer end;
    end.name = "</Layer group>";
    end.blocks = divider(3);
    HandLayer group;
    group.name = "Shadowed";
    group.blocks = divider(1, c.key);
    group.blocks.insert(group.blocks.end(), fx.begin(), fx.end());
    const Bytes fill = fill_opacity_block(c.fill);
    group.blocks.insert(group.blocks.end(), fill.begin(), fill.end());
    group.opacity = c.opacity;
    if (c.hidden) group.flags = 2;
    HandLayer across;  // clipped to the square, over the whole canvas
    across.bottom = across.right = 8;
    for (std::int16_t id : {0, 1, 2, -1}) across.channels.push_back({id, raw_channel(Bytes(64, 200))});
    across.name = "Across";
    across.clipping = 1;
    std::vector<HandLayer> records{end, square_layer("Inside", {}), across, group};
    if (c.nested) {
      HandLayer outer;
      outer.name = "Outer";
      outer.blocks = divider(1);
      records.insert(records.begin(), end);
      records.push_back(outer);
    }
    auto doc = read_psd_document(file_of(header(8, 8, 3, 8, 3), section_of(layer_info(records)), {}));
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> names;
    for (const PsdImportLayer& l : doc->tree.layers) names.push_back(l.name);
    ASSERT_EQ(names, (std::vector<std::string>{"Shadowed's Drop Shadow", "Inside", "Across", "Shadowed's Color Fill"}))
        << ::testing::PrintToString(doc->notes);
    const auto folder = std::ranges::find(doc->tree.folders, std::string("Shadowed"), &PsdImportFolder::name);
    ASSERT_NE(folder, doc->tree.folders.end());
    EXPECT_EQ(folder->layers, (std::vector<std::size_t>{1, 2})) << "the effects lie outside the group";
    if (c.nested) {
      const auto outer = std::ranges::find(doc->tree.folders, std::string("Outer"), &PsdImportFolder::name);
      ASSERT_NE(outer, doc->tree.folders.end());
      EXPECT_EQ(outer->layers, (std::vector<std::size_t>{0, 3})) << "and inside the group around it";
    }
    const PsdImportLayer& shadow = doc->tree.layers[0];
    const PsdImportLayer& overlay = doc->tree.layers[3];
    const auto alpha = [](const PsdImportLayer& l, std::uint32_t x, std::uint32_t y) {
      return int(psd_alpha_at(l, x, y, 8));
    };
    int cast = 0;  // shadow pixels beyond the square
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        const bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
        EXPECT_EQ(alpha(overlay, x, y), in ? 255 : 0) << x << "," << y << ": the square's shape, not the clipped layer's";
        if (!in) cast += alpha(shadow, x, y) > 0;
      }
    EXPECT_GT(cast, 0);
    EXPECT_FALSE(overlay.clipped);
    EXPECT_FALSE(shadow.clipped);
    EXPECT_NEAR(overlay.opacity, c.opacity / 255.0f, 1e-3f);
    EXPECT_NEAR(shadow.opacity, c.opacity / 255.0f, 1e-3f);
    EXPECT_EQ(overlay.visible, !c.hidden);
    EXPECT_EQ(shadow.visible, !c.hidden);
    const bool pass = std::string_view(c.key) == "pass";
    EXPECT_NEAR(folder->opacity * (pass ? folder->fill : 1.0f), c.opacity / 255.0f * c.fill / 255.0f, 1e-2f)
        << "the Fill fades the content alone";
    EXPECT_EQ(std::ranges::count(doc->notes, "The group \"Shadowed\" has layer effects of its own. Quoril draws "
                                             "layer effects on layers, so they were drawn from what the group shows, "
                                             "as fixed layers around it; they will not follow later changes inside the "
                                             "group."),
              1)
        << ::testing::PrintToString(doc->notes);
  }
}

// A gradient overlay's interpolation method decides where its stops mix, as a fill layer's
// does: from black to white in linear light each stop is the encoded position, in Oklab the
// encoded cube of it (Oklab's lightness runs straight between them); Classic keeps its two
// controls, but in a 32-bit document, which mixes in linear light.
TEST(PsdPhotoshopRecords, AGradientOverlaysMethodDecidesWhereItsColoursMix) {
  const auto encode = [](double v) { return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055); };
  const struct {
    const char* method;
    std::uint16_t depth;
    std::size_t stops;
    std::function<double(double)> grey;
  } cases[] = {{"Gcls", 8, 2, [](double p) { return 255 * p; }},
               {"Lnr ", 8, 16, [&](double p) { return encode(p); }},
               {"Perc", 8, 16, [&](double p) { return encode(p * p * p); }},
               {"Gcls", 32, 16, [&](double p) { return encode(p); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {} bits", c.method, c.depth));
    const Bytes block = effects_block([&](Bytes& d) {
      write_descriptor_object(d, "GrFl", "GrFl", 8);
      write_linear_gradient_head(d);
      write_descriptor_bool(d, "Algn", true);
      write_descriptor_enum(d, "gradientsInterpolationMethod", "gradientInterpolationMethodType", c.method);
      write_descriptor_object(d, "Grad", "Grdn", 1);
      write_descriptor_list(d, "Clrs", 2);
      put_stop_object(d, 0, 0, 0, 0);
      put_stop_object(d, 4096, 255, 255, 255);
    });
    HandLayer ramp_layer = square_layer("Ramp", block);
    if (c.depth == 32)  // the same white square in floats
      for (auto& [id, data] : ramp_layer.channels) {
        Bytes floats;
        for (int i = 0; i < 16; ++i) put32(floats, id == 0 || id == -1 ? 0x3F800000u : 0u);
        data = raw_channel(floats);
      }
    auto doc = read_psd_document(file_of(header(8, 8, 3, c.depth, 3), section_of(layer_info({ramp_layer})), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* ramp = layer_named(*doc, "Ramp");
    ASSERT_NE(ramp, nullptr);
    ASSERT_TRUE(ramp->effects);
    ASSERT_EQ(ramp->effects->gradient_overlays.size(), 1u);
    const auto& stops = ramp->effects->gradient_overlays[0].stops;
    ASSERT_EQ(stops.size(), c.stops);
    for (const auto& stop : stops) EXPECT_NEAR(stop.color[0], c.grey(stop.position), 1.0) << stop.position;
  }
}
}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// The merged image a file stores: 8-bit RGB planes, raw.
Bytes merged_planes(const std::vector<std::array<std::uint8_t, 3>>& pixels) {
  Bytes out{0, 0};
  for (std::size_t c = 0; c < 3; ++c)
    for (const auto& p : pixels) out.push_back(p[c]);
  return out;
}

// `file` opened as a document and flattened to straight sRGB RGBA8, or why it could not be.
std::expected<Bytes, std::string> open_flat(const Bytes& file, std::uint32_t w, std::uint32_t h) {
  auto import = read_psd_bytes(file);
  if (!import) return std::unexpected(import.error());
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "shown.psd");
  if (!doc) return std::unexpected(doc.error());
  return composite_document_rgba(doc->layers_state, w, h, 0);
}

// Adjustment records written field by field from the format's layouts, over a row of colours,
// each drawn as the format's rule for it gives: Levels per channel (a channel's range and
// gamma, then the master's), the Channel Mixer's sums with their constant and its monochrome
// form, Invert, Posterize, a Gradient Map from black to red and reversed, and Gradient Maps
// whose stops blend each of the ways the later layout names (with a midpoint off centre).
TEST(PsdPhotoshopRecords, AdjustmentRecordsDrawAsTheirFieldsSay) {
  using Rgb = std::array<double, 3>;
  const std::vector<std::array<std::uint8_t, 3>> colours{{0, 0, 0},     {255, 255, 255}, {64, 128, 192},
                                                         {200, 50, 30}, {128, 128, 128}, {30, 220, 90},
                                                         {64, 64, 64},  {192, 192, 192}, {16, 16, 16}};
  const auto level = [](double v, double in0, double in1, double gamma, double out0, double out1) {
    const double t = std::clamp((v - in0) / (in1 - in0), 0.0, 1.0);
    return out0 + (out1 - out0) * std::pow(t, 1 / gamma);
  };
  const auto mixer = [](bool mono, const std::vector<std::array<std::int16_t, 5>>& rows) {
    Bytes p;
    put16(p, 1);
    put16(p, mono ? 1 : 0);
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t k = 0; k < 5; ++k) put16(p, static_cast<std::uint16_t>(r < rows.size() ? rows[r][k] : 0));
    return section_block("mixr", p);
  };
  const auto sum = [](const std::array<double, 5>& row, const Rgb& c) {
    return std::clamp((row[0] * c[0] + row[1] * c[1] + row[2] * c[2]) / 100 + row[4] * 255 / 100, 0.0, 255.0);
  };
  // A version 3 Gradient Map from blue to yellow in each method.
  const auto map_v3 = [](const char* method, std::uint32_t midpoint) {
    return gradient_map_v3_block(method, {{0, {0, 0, 65535}}, {4096, {65535, 65535, 0}}}, midpoint);
  };
  const auto encode = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
  };
  // Where between the stops a grey sits (its luma), past the midpoint's bend.
  const auto mix_at = [](const Rgb& c, double midpoint) {
    const double t = (0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]) / 255;
    return t <= midpoint ? t * 0.5 / midpoint : 0.5 + (t - midpoint) * 0.5 / (1 - midpoint);
  };
  const auto linear_map = [&](double midpoint) {
    return [&, midpoint](const Rgb& c) {
      const double f = mix_at(c, midpoint);
      return Rgb{encode(f), encode(f), encode(1 - f)};
    };
  };
  // Oklab of blue and of yellow (Ottosson's matrices from linear sRGB), mixed, and back.
  const auto oklab = [](const Rgb& l) {
    const double a = std::cbrt(0.4122214708 * l[0] + 0.5363325363 * l[1] + 0.0514459929 * l[2]);
    const double m = std::cbrt(0.2119034982 * l[0] + 0.6806995451 * l[1] + 0.1073969566 * l[2]);
    const double s = std::cbrt(0.0883024619 * l[0] + 0.2817188376 * l[1] + 0.6299787005 * l[2]);
    return Rgb{0.2104542553 * a + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * a - 2.4285922050 * m + 0.4505937099 * s,
               0.0259040371 * a + 0.7827717662 * m - 0.8086757660 * s};
  };
  const auto perceptual_map = [&](const Rgb& c) {
    const double f = mix_at(c, 0.5);
    const Rgb lo = oklab({0, 0, 1}), hi = oklab({1, 1, 0});
    Rgb lab;
    for (std::size_t k = 0; k < 3; ++k) lab[k] = lo[k] + (hi[k] - lo[k]) * f;
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return Rgb{encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
               encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
               encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
  };
  GradientMapData map;
  map.stop_count = 2;
  map.stops[0] = {0.0f, {0, 0, 0}};
  map.stops[1] = {1.0f, {255, 0, 0}};
  map.reverse = true;
  struct Case {
    const char* name;
    Bytes block;
    std::function<Rgb(const Rgb&)> rule;
    double tolerance;
    bool greys_only = false;  // a map keys on a grey of the colour the format leaves to the program
  };
  const std::vector<Case> cases{
      {"Levels per channel",
       levels_block({{0, 255, 0, 255, 100}, {50, 200, 20, 230, 150}, {0, 255, 0, 255, 100}, {0, 255, 255, 0, 100}}),
       [&](const Rgb& c) { return Rgb{level(c[0], 50, 200, 1.5, 20, 230), c[1], 255 - c[2]}; }, 1.5},
      {"Levels per channel under the master",
       levels_block({{0, 255, 0, 255, 50}, {0, 128, 0, 255, 100}}),
       [&](const Rgb& c) {
         return Rgb{level(level(c[0], 0, 128, 1, 0, 255), 0, 255, 0.5, 0, 255), level(c[1], 0, 255, 0.5, 0, 255),
                    level(c[2], 0, 255, 0.5, 0, 255)};
       },
       1.5},
      {"Channel Mixer", mixer(false, {{50, 50, 0, 0, 10}, {0, 100, 0, 0, 0}, {-50, 0, 150, 0, 0}}),
       [&](const Rgb& c) { return Rgb{sum({50, 50, 0, 0, 10}, c), c[1], sum({-50, 0, 150, 0, 0}, c)}; }, 1.5},
      {"Channel Mixer in monochrome", mixer(true, {{30, 59, 11, 0, 0}}),
       [&](const Rgb& c) {
         const double g = sum({30, 59, 11, 0, 0}, c);
         return Rgb{g, g, g};
       },
       1.5},
      {"Invert", section_block("nvrt", {}), [](const Rgb& c) { return Rgb{255 - c[0], 255 - c[1], 255 - c[2]}; }, 0},
      {"Posterize", section_block("post", {0, 4, 0, 0}),
       [](const Rgb& c) {
         Rgb out;
         for (std::size_t k = 0; k < 3; ++k) out[k] = std::min(3.0, std::floor(c[k] * 4 / 256)) * 255 / 3;
         return out;
       },
       1},
      {"Gradient Map reversed", encode_psd_adjustment_layer(map),
       [](const Rgb& c) { return Rgb{255 - c[0], 0, 0}; }, 1.5, true},
      {"Gradient Map, classic method", map_v3("Gcls", 50),
       [](const Rgb& c) {
         const double f = c[0] / 255;
         return Rgb{255 * f, 255 * f, 255 * (1 - f)};
       },
       1.5, true},
      {"Gradient Map in linear light", map_v3("Lnr ", 50), linear_map(0.5), 2, true},
      {"Gradient Map in linear light, midpoint at a quarter", map_v3("Lnr ", 25), linear_map(0.25), 2, true},
      {"Gradient Map, perceptual", map_v3("Perc", 50), perceptual_map, 2, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    HandLayer ground;
    ground.bottom = 1;
    ground.right = static_cast<std::int32_t>(colours.size());
    for (std::int16_t c = 0; c < 3; ++c) {
      Bytes plane;
      for (const auto& colour : colours) plane.push_back(colour[std::size_t(c)]);
      ground.channels.push_back({c, raw_channel(plane)});
    }
    ground.name = "Ground";
    Bytes blocks = t.block;
    const Bytes id = section_block("lyid", {0, 0, 0, 9});
    blocks.insert(blocks.end(), id.begin(), id.end());
    const auto w = static_cast<std::uint32_t>(colours.size());
    auto flat = open_flat(file_of(header(w, 1, 3, 8, 3), section_of(layer_info({ground, adjustment_layer("Tone", blocks)})), {}), w, 1);
    ASSERT_TRUE(flat) << flat.error();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (t.greys_only && (colours[i][0] != colours[i][1] || colours[i][1] != colours[i][2])) continue;
      const Rgb in{double(colours[i][0]), double(colours[i][1]), double(colours[i][2])};
      const Rgb want = t.rule(in);
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR((*flat)[i * 4 + k], want[k], t.tolerance) << ::testing::PrintToString(colours[i]) << " channel " << k;
    }
  }
}

// Every pixel of the flattened document against the merged image the file stores (RGB
// planes after the compression word), within `tolerance`.
void expect_opens_as_stored(const Bytes& file, std::uint32_t w, std::uint32_t h, const Bytes& merged, int tolerance) {
  auto flat = open_flat(file, w, h);
  ASSERT_TRUE(flat) << flat.error();
  const std::size_t n = std::size_t{w} * h;
  int worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int((*flat)[i * 4 + c]) - int(merged[2 + c * n + i]));
      if (d > worst) worst = d, at = i;
    }
  EXPECT_LE(worst, tolerance) << "pixel " << at % w << "," << at / w;
}

// An 8 x 8 white ground, and a black band over rows 2-3, columns 2-5, clipped to the layer
// under it.
HandLayer white_ground() {
  HandLayer ground;
  ground.bottom = ground.right = 8;
  for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel(Bytes(64, 255))});
  ground.name = "Background";
  return ground;
}

HandLayer clipped_band() {
  HandLayer band;
  band.top = band.left = 2;
  band.bottom = 4;
  band.right = 6;
  for (std::int16_t id : {0, 1, 2, -1}) band.channels.push_back({id, raw_channel(Bytes(8, id == -1 ? 255 : 0))});
  band.name = "Band";
  band.clipping = 1;
  return band;
}

// What clips to a base keeps to it: an effect clipped to a clipped layer keeps that layer's
// shape rather than covering the whole base; a base whose Fill is lowered still holds what is
// clipped to it, its stroke drawn over the clipped layers and an effect blended with its
// content fading under them with it.
TEST(PsdPhotoshopRecords, ClippedLayersAndTheirEffectsKeepToTheirBase) {
  LayerEffects overlay;
  overlay.color_overlays.push_back(EffectColorOverlay{.color = {0, 255, 0}, .opacity = 1.0f});
  LayerEffects ringed = overlay;
  ringed.strokes.push_back(EffectStroke{.color = {0, 0, 255}, .opacity = 1.0f, .size = 1.0f, .position = 0});
  const auto effects_of = [](const LayerEffects& fx) { return section_block("lfx2", *write_psd_layer_effects(fx)); };
  Bytes faded_base = effects_of(ringed);
  for (const Bytes& b : {fill_opacity_block(0), section_block("infx", {1, 0, 0, 0})})
    faded_base.insert(faded_base.end(), b.begin(), b.end());
  using Rgb = std::array<std::uint8_t, 3>;
  struct Case {
    const char* what;
    Bytes base_blocks, band_blocks;
    Rgb band, below_band, beside;
  };
  const Case cases[] = {
      {"an overlay on a clipped layer", {}, effects_of(overlay), {0, 255, 0}, {255, 0, 0}, {255, 255, 255}},
      {"a base at Fill 0 with a stroke", faded_base, {}, {0, 0, 0}, {255, 255, 255}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HandLayer ground = white_ground();
    HandLayer band = clipped_band();
    band.blocks = c.band_blocks;
    auto flat = open_flat(file_of(header(8, 8, 3, 8, 3),
                                  section_of(layer_info({ground, square_layer("Card", c.base_blocks), band})), {}),
                          8, 8);
    ASSERT_TRUE(flat) << flat.error();
    const auto at = [&](std::size_t x, std::size_t y) {
      const std::uint8_t* p = flat->data() + (y * 8 + x) * 4;
      return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(3, 2), c.band) << "the clipped layer as it shows on its base";
    EXPECT_EQ(at(3, 4), c.below_band) << "the base beside the clipped layer";
    EXPECT_EQ(at(1, 3), c.beside) << "just outside the base";
  }
}

// A base at Fill 0 shows nothing of its own and keeps the layers clipped to it within its
// shape: it comes in as a hidden base, which the canvas draws so, and a hidden base with
// layers clipped to it goes out shown at Fill 0, since Photoshop hides the layers clipped to
// a hidden one. Each round keeps the same layers.
TEST(PsdPhotoshopRecords, ABaseAtFillZeroIsAHiddenBaseBothWays) {
  const Bytes photoshop =
      file_of(header(8, 8, 3, 8, 3),
              section_of(layer_info({white_ground(), square_layer("Card", fill_opacity_block(0)), clipped_band()})), {});
  auto doc = read_psd_document(photoshop);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 3u);
  EXPECT_FALSE(doc->tree.layers[1].visible);
  EXPECT_FLOAT_EQ(doc->tree.layers[1].opacity, 1.0f);
  EXPECT_TRUE(doc->tree.layers[2].clipped);
  auto flat = open_flat(photoshop, 8, 8);
  ASSERT_TRUE(flat) << flat.error();
  const auto red_at = [&](std::size_t x, std::size_t y) { return int((*flat)[(y * 8 + x) * 4]); };
  EXPECT_EQ(red_at(3, 2), 0) << "the clipped band on its base";
  EXPECT_EQ(red_at(3, 4), 255) << "the base, which shows nothing";
  EXPECT_EQ(red_at(3, 0), 255) << "above the base, where the band is cut";

  // Our records: the layer right after each record's head (count, rect, channels, key, ...).
  const auto written_records = [](const Bytes& file) {
    std::vector<std::pair<PsdLayerRecord, float>> out;
    PsdCursor at(file, 26);
    for (int skip = 0; skip < 2; ++skip) at.skip(*at.uint(4));
    at.skip(8);
    const auto count = static_cast<std::int16_t>(*at.uint(2));
    for (int i = 0; i < std::abs(count); ++i) {
      auto record = read_psd_layer_record(at, false);
      if (!record) break;
      const float fill = read_fill_opacity(list_layer_blocks(*record, false));
      out.emplace_back(std::move(*record), fill);
    }
    return out;
  };
  struct Case {
    const char* what;
    bool band_visible, base_effects, shown;
  };
  const Case cases[] = {
      {"a hidden base under a shown clipped layer", true, false, true},
      {"under a hidden clipped layer", false, false, false},
      {"with effects of its own", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto layer = [](std::string name, std::uint32_t top, std::uint32_t bottom, std::array<std::uint8_t, 4> rgba) {
      PsdWriterLayer l;
      l.name = std::move(name);
      l.top = top;
      l.left = 2;
      l.bottom = bottom;
      l.right = 6;
      for (std::uint32_t i = 0; i < (bottom - top) * 4; ++i) l.rgba.insert(l.rgba.end(), rgba.begin(), rgba.end());
      return l;
    };
    PsdWriterLayer card = layer("Card", 2, 6, {255, 0, 0, 255});
    card.visible = false;
    if (c.base_effects) {
      LayerEffects fx;
      fx.color_overlays.push_back(EffectColorOverlay{.color = {0, 255, 0}, .opacity = 1.0f});
      card.effects_block = *write_psd_layer_effects(fx);
    }
    PsdWriterLayer clipped = layer("Band", 2, 4, {0, 0, 0, 255});
    clipped.clipped = true;
    clipped.visible = c.band_visible;
    std::vector<PsdSectionRecord> records;
    records.emplace_back(std::move(card));
    records.emplace_back(std::move(clipped));
    auto file = write_psd_document(8, 8, 72.0f, {}, records, Bytes(256, 255));
    ASSERT_TRUE(file) << file.error();
    const auto out = written_records(*file);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first.visible, c.shown);
    EXPECT_FLOAT_EQ(out[0].second, c.shown ? 0.0f : 1.0f);
    auto back = read_psd_document(*file);
    ASSERT_TRUE(back) << back.error();
    ASSERT_FALSE(back->tree.layers.empty());
    EXPECT_FALSE(back->tree.layers[0].visible);
    if (!c.base_effects) EXPECT_EQ(back->tree.layers.size(), 2u) << "the base and its clipped layer, no copy";
  }
}

// A square over an 8 x 8 black ground, in a file Photoshop wrote or one of ours.
Bytes stroked_square_file(HandLayer square, bool photoshop) {
  HandLayer ground;
  ground.bottom = ground.right = 8;
  for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel(Bytes(64, 0))});
  ground.name = "Background";
  return file_of(header(8, 8, 3, 8, 3), section_of(layer_info({ground, square})), {},
                 photoshop ? version_info("Photoshop", 9) : Bytes{});
}

Bytes green_outside_stroke() {
  LayerEffects fx;
  fx.strokes.push_back(EffectStroke{.color = {0, 255, 0}, .opacity = 1.0f, .size = 1.0f, .position = 0});
  return section_block("lfx2", *write_psd_layer_effects(fx));
}

bool has_note_starting(const PsdDocument& doc, std::string_view start) {
  return std::ranges::any_of(doc.notes, [&](const std::string& n) { return n.starts_with(start); });
}

// Photoshop draws an outside stroke under its layer and over all of it, so it shows through
// the layer's soft pixels: a red square at half cover over black, in a file Photoshop wrote,
// shows the green stroke through it, as fixed layers with a note. The band's outer edge lies
// as far out as the pixels' cover reaches, so one pixel beyond a square at half cover a 1-pixel
// stroke is half covered, live or fixed. An opaque square keeps its stroke live, round it, and
// so does a file of ours, which is to reopen as the canvas drew it.
TEST(PsdPhotoshopRecords, AnOutsideStrokeShowsThroughItsLayersSoftPixels) {
  struct Case {
    const char* what;
    std::uint8_t cover;
    bool photoshop, under;
    int round;  // the stroke's green one pixel beside the square
  };
  const Case cases[] = {
      {"soft, by Photoshop", 128, true, true, 128},
      {"opaque, by Photoshop", 255, true, false, 255},
      {"soft, ours", 128, false, false, 188},  // half green over black, mixed in linear light
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer square = square_layer("Square", green_outside_stroke());
    square.channels.back().second = raw_channel(Bytes(16, c.cover));
    const Bytes file = stroked_square_file(square, c.photoshop);
    auto doc = read_psd_document(file);
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* owner = layer_named(*doc, "Square");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->effects.has_value(), !c.under) << "live effects";
    EXPECT_EQ(has_note_starting(*doc, "\"Square\" has an outside stroke and pixels that let what lies beneath show."),
              c.under);
    auto flat = open_flat(file, 8, 8);
    ASSERT_TRUE(flat) << flat.error();
    const auto at = [&](std::size_t x, std::size_t y, std::size_t k) { return int((*flat)[(y * 8 + x) * 4 + k]); };
    EXPECT_NEAR(at(1, 3, 1), c.round, 2) << "the stroke round the square";
    EXPECT_NEAR(at(6, 3, 1), c.round, 2) << "the stroke round the square";
    EXPECT_EQ(at(0, 3, 1), 0) << "past the stroke";
    EXPECT_GT(at(3, 3, 0), 100) << "the square";
    if (c.under) EXPECT_GT(at(3, 3, 1), 100) << "the stroke through the square";
    else EXPECT_EQ(at(3, 3, 1), 0) << "the square over the ground";
  }
}

// Photoshop draws a layer's effects round what its painted mask leaves of it: a red square
// whose mask hides its right half, and all round it, wears its outside stroke round the left
// half, as fixed layers with a note. A mask set to hide the effects instead cuts the stroke
// round the whole square, fixed too, and a file of ours keeps it whole and live.
// The red square, its painted mask hiding its right half and all round it.
HandLayer half_masked_square(const Bytes& blocks) {
  HandLayer square = square_layer("Square", blocks);
  Bytes left_half;
  for (int i = 0; i < 16; ++i) left_half.push_back(i % 4 < 2 ? 255 : 0);
  square.channels.push_back({-2, raw_channel(left_half)});
  square.mask = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0};
  return square;
}

TEST(PsdPhotoshopRecords, EffectsGoRoundWhatThePaintedMaskLeaves) {
  struct Case {
    const char* what;
    bool photoshop, hides_effects, shaped, cut;
  };
  const Case cases[] = {
      {"by Photoshop", true, false, true, false},
      {"by Photoshop, the mask hiding the effects", true, true, false, true},
      {"ours", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes blocks = green_outside_stroke();
    if (c.hides_effects) {
      const Bytes lmgm = section_block("lmgm", {1, 0, 0, 0});
      blocks.insert(blocks.end(), lmgm.begin(), lmgm.end());
    }
    const Bytes file = stroked_square_file(half_masked_square(blocks), c.photoshop);
    auto doc = read_psd_document(file);
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* owner = layer_named(*doc, "Square");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->effects.has_value(), !c.shaped && !c.cut) << "live effects";
    EXPECT_EQ(has_note_starting(*doc, "\"Square\" has a layer mask and effects. Photoshop draws the effects round what "
                                      "the mask leaves of the layer"),
              c.shaped);
    EXPECT_EQ(has_note_starting(*doc, "\"Square\" has a layer mask set to hide its effects."), c.cut);
    auto flat = open_flat(file, 8, 8);
    ASSERT_TRUE(flat) << flat.error();
    const auto at = [&](std::size_t x, std::size_t y, std::size_t k) { return int((*flat)[(y * 8 + x) * 4 + k]); };
    EXPECT_EQ(at(1, 3, 1), c.cut ? 0 : 255) << "the stroke left of the square";
    EXPECT_EQ(at(2, 3, 0), 255) << "the square's shown half";
    EXPECT_EQ(at(4, 3, 0), 0) << "the hidden half";
    EXPECT_EQ(at(4, 3, 1), c.shaped ? 255 : 0) << "the stroke along the mask's edge";
    EXPECT_EQ(at(6, 3, 1), c.shaped || c.cut ? 0 : 255) << "the stroke round the whole square";
  }
  // An overlay alone fills the shape the mask leaves either way, and stays live.
  LayerEffects overlay;
  overlay.color_overlays.push_back(EffectColorOverlay{.color = {0, 0, 255}, .opacity = 1.0f});
  const Bytes file = stroked_square_file(half_masked_square(section_block("lfx2", *write_psd_layer_effects(overlay))), true);
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();
  const PsdImportLayer* owner = layer_named(*doc, "Square");
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(owner->effects.has_value()) << "live effects";
  auto flat = open_flat(file, 8, 8);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ((*flat)[(3 * 8 + 2) * 4 + 2], 255) << "the overlay on the shown half";
  EXPECT_EQ((*flat)[(3 * 8 + 4) * 4 + 2], 0) << "nothing on the hidden half";
}

// A shape's own stroke lies over the layers clipped to the shape in Photoshop's picture: a red
// square outlined inside its path, with a blue layer clipped over all of it, shows its red
// outline round the blue, and the copy that draws it says so in the note.
// A square shape stroked 1 pixel inside its path in red `stroke_red` (its red channel `red`
// throughout, green and blue 0 on the outline and `inside` within), and a blue layer clipped
// over it.
std::pair<HandLayer, HandLayer> stroked_shape_under_a_cover(std::uint8_t stroke_red, std::uint8_t red,
                                                            std::uint8_t inside) {
  Bytes stroke = begin_descriptor_block(6);
  write_descriptor_bool(stroke, "strokeEnabled", true);
  write_descriptor_unit_float(stroke, "strokeStyleLineWidth", "#Pxl", 1.0);
  write_descriptor_enum(stroke, "strokeStyleLineAlignment", "strokeStyleLineAlignment", "strokeStyleAlignInside");
  write_descriptor_unit_float(stroke, "strokeStyleOpacity", "#Prc", 100.0);
  write_descriptor_enum(stroke, "strokeStyleBlendMode", "BlnM", "Nrml");
  write_descriptor_object(stroke, "strokeStyleContent", "solidColorLayer", 1);
  write_descriptor_rgb(stroke, "Clr ", stroke_red, 0, 0);
  Bytes blocks = section_block("vstk", stroke);
  const Bytes path = section_block("vmsk", *encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8));
  blocks.insert(blocks.end(), path.begin(), path.end());
  HandLayer shape = square_layer("Shape", blocks);
  shape.channels[0].second = raw_channel(Bytes(16, red));
  Bytes grey_inside(16, 0);
  for (std::size_t y = 1; y < 3; ++y)
    for (std::size_t x = 1; x < 3; ++x) grey_inside[y * 4 + x] = inside;
  shape.channels[1].second = raw_channel(grey_inside);
  shape.channels[2].second = raw_channel(grey_inside);
  HandLayer cover = square_layer("Cover", {});
  cover.channels[0].second = raw_channel(Bytes(16, 0));
  cover.channels[2].second = raw_channel(Bytes(16, 255));
  cover.clipping = 1;
  return {shape, cover};
}

TEST(PsdPhotoshopRecords, AShapesOwnStrokeLiesOverTheLayersClippedToIt) {
  auto [shape, cover] = stroked_shape_under_a_cover(255, 255, 128);
  shape.channels.push_back({-2, raw_channel(Bytes(16, 255))});  // the path's rendering
  shape.mask = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0};
  const Bytes file = file_of(header(8, 8, 3, 8, 3), section_of(layer_info({white_ground(), shape, cover})), {});
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n.starts_with("\"Shape\" is a shape with a stroke, which Photoshop draws over the layers clipped to it.") &&
           n.contains("a copy of the stroke came in over them");
  }));
  auto flat = open_flat(file, 8, 8);
  ASSERT_TRUE(flat) << flat.error();
  const auto rgb = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = flat->data() + (y * 8 + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(2, 3), (std::array<int, 3>{255, 0, 0})) << "the outline over the clipped layer";
  EXPECT_EQ(rgb(3, 3), (std::array<int, 3>{0, 0, 255})) << "the clipped layer over the fill";
  EXPECT_EQ(rgb(1, 3), (std::array<int, 3>{255, 255, 255})) << "outside the shape";
}

// In a 32-bit document the shape's stroke colour is linear light, as its pixels are: a stroke of
// linear 128 (encoded 188) over a shape drawn in it still finds its band and lies over the
// layer clipped to the shape.
TEST(PsdPhotoshopRecords, AThirtyTwoBitShapesStrokeColourIsLinearLightAsItsPixelsAre) {
  const auto deep = [](HandLayer l) {
    for (auto& [id, data] : l.channels) {
      Bytes samples;
      for (std::size_t i = 2; i < data.size(); ++i) {
        const double c = data[i] / 255.0;
        const double v = id < 0 ? c : c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        put32(samples, std::bit_cast<std::uint32_t>(float(v)));
      }
      data = raw_channel(samples);
    }
    return l;
  };
  const auto [shape, cover] = stroked_shape_under_a_cover(128, 188, 188);
  const Bytes file =
      file_of(header(8, 8, 3, 32, 3), section_of(layer_info({deep(white_ground()), deep(shape), deep(cover)})), {});
  auto flat = open_flat(file, 8, 8);
  ASSERT_TRUE(flat) << flat.error();
  const auto rgb = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = flat->data() + (y * 8 + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(2, 3), (std::array<int, 3>{188, 0, 0})) << "the outline over the clipped layer";
  EXPECT_EQ(rgb(3, 3), (std::array<int, 3>{0, 0, 255})) << "the clipped layer over the fill";
  EXPECT_EQ(rgb(1, 3), (std::array<int, 3>{255, 255, 255})) << "outside the shape";
}

// Photoshop draws a shape's stroke over the layers clipped to the shape, where Quoril keeps it
// in the shape's pixels under them: a stroked shape with layers clipped to it says so, and
// neither an unstroked one nor a stroked one without them does.
TEST(PsdPhotoshopRecords, AStrokedShapeUnderClippedLayersSaysTheyCoverItsStroke) {
  const auto stroke_block = [](bool on) {
    Bytes d = begin_descriptor_block(1);
    write_descriptor_bool(d, "strokeEnabled", on);
    return section_block("vstk", d);
  };
  struct Case {
    const char* what;
    bool stroked, clipped_above, noted;
  };
  const Case cases[] = {
      {"stroked, a layer clipped to it", true, true, true},
      {"unstroked", false, true, false},
      {"stroked, nothing clipped to it", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer above = square_layer("Above", {});
    above.clipping = c.clipped_above ? 1 : 0;
    auto doc = read_psd_document(file_of(
        header(8, 8, 3, 8, 3), section_of(layer_info({square_layer("Shape", stroke_block(c.stroked)), above})), {}));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(std::ranges::any_of(doc->notes, [](const std::string& n) {
                return n.starts_with("\"Shape\" is a shape with a stroke, which Photoshop draws over the layers "
                                     "clipped to it.");
              }),
              c.noted);
  }
}

// Photoshop draws a shape's effects around its outline, also where its fill has faded to
// nothing: an outside stroke rings the whole outline, an inside one follows it within, and
// both come as fixed layers, as the canvas would draw live ones from the pixels.
TEST(PsdPhotoshopRecords, AShapesEffectsRingItsOutlineWhereItsFillFadesOut) {
  struct Case {
    const char* what;
    int position;  // outside, inside
    std::size_t x;  // a column the stroke reaches only round the outline
  };
  const Case cases[] = {{"outside", 0, 6}, {"inside", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerEffects fx;
    fx.strokes.push_back(EffectStroke{.color = {0, 0, 255}, .opacity = 1.0f, .size = 1.0f, .position = std::uint8_t(c.position)});
    Bytes blocks = section_block("lfx2", *write_psd_layer_effects(fx));
    for (const Bytes& b : {solid_fill(255, 0, 0),
                           section_block("vmsk", *encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8))})
      blocks.insert(blocks.end(), b.begin(), b.end());
    HandLayer shape = square_layer("Shape", blocks);
    // The fill shows in the outline's left half only.
    Bytes alpha(16, 0);
    for (std::size_t i = 0; i < 16; ++i) alpha[i] = i % 4 < 2 ? 255 : 0;
    shape.channels.back().second = raw_channel(alpha);
    auto doc = read_psd_document(file_of(header(8, 8, 3, 8, 3), section_of(layer_info({shape})), {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* owner = layer_named(*doc, "Shape");
    const PsdImportLayer* stroke = layer_named(*doc, "Shape's Stroke");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(stroke, nullptr);
    EXPECT_GT(stroke->pixels[(3 * 8 + c.x) * 4 + 3], 0) << "round the outline where the fill has faded";
    EXPECT_FALSE(stroke->clipped);
    EXPECT_FALSE(owner->effects) << "fixed layers";
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
      return n.starts_with("\"Shape\" is a shape whose fill fades out before its outline.");
    }));
  }
}

TEST(PsdPhotoshopRecords, TheFourFilesOpenAsPhotoshopShowsThem) {
  // A 16-bit file: a grey background under a red shape stored without pixels.
  {
    HandLayer ground;
    ground.bottom = ground.right = 8;
    for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel(Bytes(128, 0x80))});
    ground.name = "Background";
    HandLayer shape;
    for (std::int16_t id : {-1, 0, 1, 2}) shape.channels.push_back({id, Bytes{0, 0}});
    shape.name = "Square";
    shape.blocks = solid_fill(255, 0, 0);
    const Bytes path = section_block("vmsk", *encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8));
    shape.blocks.insert(shape.blocks.end(), path.begin(), path.end());
    std::vector<std::array<std::uint8_t, 3>> shown(64, {128, 128, 128});
    for (int y = 2; y < 6; ++y)
      for (int x = 2; x < 6; ++x) shown[std::size_t(y) * 8 + x] = {255, 0, 0};
    const Bytes merged = merged_planes(shown);
    expect_opens_as_stored(file_of(header(8, 8, 3, 16, 3), deep_section("Lr16", layer_info({ground, shape})), {}), 8, 8,
                           merged, 1);
  }
  // A shape at fill 0% with a 1-pixel blue stroke over white: only the ring shows.
  {
    HandLayer ground;
    ground.bottom = ground.right = 8;
    for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel(Bytes(64, 255))});
    ground.name = "Paper";
    LayerEffects fx;
    fx.strokes.push_back(EffectStroke{.color = {0, 0, 255}, .opacity = 1.0f, .size = 1.0f, .position = 0});
    Bytes blocks = section_block("lfx2", *write_psd_layer_effects(fx));
    const Bytes empty = fill_opacity_block(0);
    blocks.insert(blocks.end(), empty.begin(), empty.end());
    std::vector<std::array<std::uint8_t, 3>> shown(64, {255, 255, 255});
    for (int y = 1; y < 7; ++y)
      for (int x = 1; x < 7; ++x)
        if (x == 1 || x == 6 || y == 1 || y == 6) shown[std::size_t(y) * 8 + x] = {0, 0, 255};
    const Bytes file = file_of(header(8, 8, 3, 8, 3), section_of(layer_info({ground, square_layer("Ring", blocks)})),
                               merged_planes(shown));
    // The stroke's corners are rounded where Photoshop's are too; compare away from them.
    auto flat = open_flat(file, 8, 8);
    ASSERT_TRUE(flat) << flat.error();
    for (const auto& [x, y] : std::array<std::pair<int, int>, 6>{{{3, 3}, {4, 4}, {0, 0}, {3, 1}, {1, 4}, {6, 3}}})
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR((*flat)[(std::size_t(y) * 8 + x) * 4 + c], shown[std::size_t(y) * 8 + x][c], 2) << x << "," << y;
  }
  // A grey file with a Levels layer kept in the grey record: grey stays grey.
  {
    HandLayer ground;
    ground.bottom = 1;
    ground.right = 4;
    ground.channels = {{0, raw_channel({0, 64, 128, 255})}};
    ground.name = "Photo";
    HandLayer levels = adjustment_layer("Levels 1", levels_block({kLevelsIdentity, {0, 128, 0, 255, 100}}));
    Bytes merged{0, 0, 0, 128, 255, 255};
    auto flat = open_flat(file_of(header(4, 1, 1, 8, 1), section_of(layer_info({ground, levels})), merged), 4, 1);
    ASSERT_TRUE(flat) << flat.error();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ((*flat)[i * 4], (*flat)[i * 4 + 1]) << i << ": no cast";
      EXPECT_EQ((*flat)[i * 4], (*flat)[i * 4 + 2]) << i << ": no cast";
      EXPECT_NEAR((*flat)[i * 4], merged[2 + i], 2) << i;
    }
  }
  // "Фон 👽": the layer opens under its own name.
  {
    const std::string name = "Фон 👽";
    auto import = read_psd_bytes(file_of(header(1, 1, 3, 8, 3),
                                         section_of(layer_info({pixel_layer("\xD4\xEE\xED ??", unicode_name_block(name, true))})),
                                         merged_planes({{90, 90, 90}})));
    ASSERT_TRUE(import) << import.error();
    auto store = make_tile_store(nullptr, kMinCachePages);
    auto doc = build_layered_document(store, std::move(*import), "name.psd");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->layers_state.layers.size(), 1u);
    EXPECT_EQ(doc->layers_state.layers[0].name, name);
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

TEST(PsdPhotoshopRecords, ACmykBlackPlateSettingIsNamed) {
  const auto read = [](Bytes block) {
    std::vector<std::string> notes;
    HandLayer ground;
    ground.bottom = ground.right = 1;
    for (std::int16_t id : {0, 1, 2, 3}) ground.channels.push_back({id, raw_channel({200})});
    ground.key = "mul ";  // the inks cannot follow a Multiply layer: the adjustment stays on RGB
    HandLayer tone = adjustment_layer("Tone", std::move(block));
    auto doc = read_psd_document(file_of(header(1, 1, 4, 8, 4), section_of(layer_info({ground, tone})), {}));
    EXPECT_TRUE(doc) << doc.error();
    if (doc)
      for (const std::string& n : doc->notes)
        if (n.contains("black plate")) notes.push_back(n);
    return notes;
  };
  EXPECT_EQ(read(levels_block({kLevelsIdentity, kLevelsIdentity, kLevelsIdentity, kLevelsIdentity, {0, 200, 0, 255, 100}})),
            (std::vector<std::string>{"\"Tone\" is a Levels layer with a setting for the black plate. Quoril works on "
                                      "the document's colours as red, green and blue, so that setting was not kept."}));
  EXPECT_EQ(read(curves_block({{4, {{0, 0}, {128, 90}, {255, 255}}}})).size(), 1u);
  EXPECT_TRUE(read(curves_block({{1, {{0, 0}, {128, 90}, {255, 255}}}})).empty()) << "cyan is carried as red";
}

// The records after a CMYK document's composite are its cyan, magenta, yellow and black
// plates in that order, kept as light values like its channels: cyan works on red, magenta on
// green, yellow on blue.
TEST(PsdPhotoshopRecords, CmykPlatesWorkOnTheirRgbCounterparts) {
  const auto kind_of = [](Bytes block) -> std::optional<AdjustmentKind> {
    HandLayer ground;
    ground.bottom = ground.right = 1;
    for (std::int16_t id : {0, 1, 2, 3}) ground.channels.push_back({id, raw_channel({200})});
    ground.key = "mul ";  // the inks cannot follow a Multiply layer: the adjustment stays on RGB
    auto doc = read_psd_document(file_of(header(1, 1, 4, 8, 4),
                                         section_of(layer_info({ground, adjustment_layer("Tone", std::move(block))})),
                                         {}));
    EXPECT_TRUE(doc) << doc.error();
    if (!doc) return std::nullopt;
    return doc->tree.layers.back().adjustment;
  };
  const auto identity_on = [](const AdjCurve& c) {
    for (std::size_t i = 0; i < c.count; ++i)
      if (std::abs(c.points[i].y - c.points[i].x) > 1e-4f) return false;
    return true;
  };
  for (std::size_t plate = 1; plate <= 3; ++plate) {
    SCOPED_TRACE(plate);
    std::vector<std::array<std::uint16_t, 5>> records(5, kLevelsIdentity);
    records[plate] = {0, 200, 0, 255, 100};
    auto levels = kind_of(levels_block(records));
    ASSERT_TRUE(levels && std::holds_alternative<CurvesData>(*levels));
    const auto& curves = std::get<CurvesData>(*levels).curves;
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(identity_on(curves[k]), k != plate) << "curve " << k;
    auto tone = kind_of(curves_block({{unsigned(plate), {{0, 0}, {128, 90}, {255, 255}}}}));
    ASSERT_TRUE(tone && std::holds_alternative<CurvesData>(*tone));
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(identity_on(std::get<CurvesData>(*tone).curves[k]), k != plate) << "curve " << k;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// A row of opaque pixels as a layer with raw RGB planes.
HandLayer row_layer(std::string name, const std::vector<std::array<std::uint8_t, 3>>& row, std::string key) {
  HandLayer l;
  l.bottom = 1;
  l.right = static_cast<std::int32_t>(row.size());
  for (std::int16_t c = 0; c < 3; ++c) {
    Bytes plane;
    for (const auto& p : row) plane.push_back(p[std::size_t(c)]);
    l.channels.push_back({c, raw_channel(plane)});
  }
  l.name = std::move(name);
  l.key = std::move(key);
  return l;
}

// The modes that mix colour across channels flatten as an 8-bit RGB document does: on the
// stored (sRGB-encoded) values, lightness weighted 0.3, 0.59 and 0.11. Each expected pixel is
// worked by hand from the backdrop and the source below; blending those weights on linear
// light instead moves these pixels by up to 72 levels (the luminosity row would read
// 178,38,0 / 202,247,215 / 149,149,149 / 50,48,0).
TEST(PsdPhotoshopRecords, ColourModesFlattenOnTheStoredValues) {
  const std::vector<std::array<std::uint8_t, 3>> backdrop{{200, 60, 40}, {30, 160, 90}, {128, 128, 128}, {240, 230, 30}};
  const std::vector<std::array<std::uint8_t, 3>> source{{40, 90, 220}, {250, 240, 10}, {255, 0, 0}, {20, 20, 120}};
  struct Case {
    const char* key;
    std::vector<std::array<std::uint8_t, 3>> shown;
  };
  const Case cases[] = {
      // Hue: the source's hue at the backdrop's saturation and lightness; a grey backdrop
      // has no saturation to give, so it stays grey.
      {"hue ", {{56, 100, 216}, {131, 125, 1}, {128, 128, 128}, {206, 206, 255}}},
      {"sat ", {{213, 55, 33}, {0, 177, 82}, {128, 128, 128}, {225, 220, 125}}},
      // Colour: red at mid grey's lightness is clipped toward that lightness, 255,74,74.
      {"colr", {{51, 101, 231}, {131, 125, 0}, {255, 74, 74}, {206, 206, 255}}},
      {"lum ", {{190, 49, 29}, {151, 255, 199}, {77, 77, 77}, {36, 34, 0}}},
      {"dkCl", {{40, 90, 220}, {30, 160, 90}, {255, 0, 0}, {20, 20, 120}}},
      {"lgCl", {{200, 60, 40}, {250, 240, 10}, {128, 128, 128}, {240, 230, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes file = file_of(header(4, 1, 3, 8, 3),
                               section_of(layer_info({row_layer("Ground", backdrop, "norm"),
                                                      row_layer("Top", source, c.key)})),
                               merged_planes(c.shown));
    expect_opens_as_stored(file, 4, 1, merged_planes(c.shown), 1);
  }

  // A 32-bit document Photoshop blends on its linear values, as the canvas blends every
  // document: a layer in another mode than Normal mixes alike, and no note says otherwise.
  const auto notes_of = [](std::string key) {
    HandLayer l;
    l.bottom = l.right = 1;
    for (std::int16_t c = 0; c < 3; ++c) l.channels.push_back({c, raw_channel({0x3E, 0x5A, 0x7A, 0xBE})});
    l.name = "Deep";
    l.key = std::move(key);
    auto doc = read_psd_document(file_of(header(1, 1, 3, 32, 3), deep_section("Lr32", layer_info({l, l})), {}));
    EXPECT_TRUE(doc) << doc.error();
    return doc ? doc->notes : std::vector<std::string>{};
  };
  for (const char* key : {"lum ", "mul ", "norm"}) EXPECT_TRUE(notes_of(key).empty()) << key;
  // A CMYK document is blended on its inks, a Lab one on its Lab values.
  for (const auto& [mode, name] : {std::pair<std::uint16_t, const char*>{4, "CMYK"}, {9, "Lab"}}) {
    HandLayer l;
    l.bottom = l.right = 1;
    for (std::int16_t c = 0; c < (mode == 4 ? 4 : 3); ++c) l.channels.push_back({c, raw_channel({200})});
    l.name = "Ink";
    l.key = "mul ";
    auto doc = read_psd_document(file_of(header(1, 1, mode == 4 ? 4 : 3, 8, mode), section_of(layer_info({l})), {}));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [&](const std::string& n) {
      return n == fmt::format("One layer uses a blend mode other than Normal. Photoshop blends a {} document on its "
                              "own channels, Quoril on the RGB colors it converted them to, so where it blends the "
                              "picture may differ from Photoshop's.",
                              name);
    })) << name;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// A shape layer's stored mask is its path's rendering only when its flags say it was rendered
// from other data; without that flag it is a painted mask and takes the painted mask's density.
TEST(PsdPhotoshopRecords, AShapeLayersPaintedMaskTakesThePaintedDensity) {
  struct Case {
    std::uint8_t flags, parameters;
    Bytes expected;
  };
  for (const Case& c : {Case{0x10, 0x01, {127, 255}}, Case{0x18, 0x04, {127, 255}}, Case{0x18, 0x01, {0, 255}},
                        Case{0x10, 0x04, {0, 255}}}) {
    SCOPED_TRACE(int(c.flags) * 256 + c.parameters);
    HandLayer shape;
    shape.bottom = 1;
    shape.right = 2;
    for (std::int16_t id : {-1, 0, 1, 2}) shape.channels.push_back({id, raw_channel({255, 255})});
    shape.channels.push_back({-2, raw_channel({0, 255})});
    shape.name = "Shape";
    shape.blocks = solid_fill(0, 0, 255);
    const Bytes path = section_block("vmsk", *encode_psd_vector_mask(square_path(0, 0, 2, 1), 2, 1));
    shape.blocks.insert(shape.blocks.end(), path.begin(), path.end());
    shape.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, c.flags, c.parameters, 128};
    auto doc = read_psd_bytes(file_of(header(2, 1, 3, 8, 3), section_of(layer_info({shape})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->layers.size(), 1u);
    ASSERT_TRUE(doc->layers[0].mask);
    EXPECT_EQ(doc->layers[0].mask->plane, c.expected);
  }
}

// A colour fill layer is its colour everywhere, its outline in its mask. Photoshop keeps the
// colour only within the outline's rectangle, the outline in its transparency as well: through
// the mask alone its edge shows once, not twice, and where density lifts the mask the colour
// shows past the rectangle. A painted mask alone leaves the outline to the transparency.
TEST(PsdPhotoshopRecords, AColourFillShowsWhereverItsOutlineMaskShows) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    Bytes parameters;
    Bytes mask;    // over the four pixels of the canvas
    Bytes alpha;   // the layer's own transparency
  };
  const Case cases[] = {
      {"outline", 0x08, {}, {255, 128, 0, 0}, {255, 255, 255, 255}},
      {"outline at half density", 0x18, {0x04, 128}, {255, 191, 127, 127}, {255, 255, 255, 255}},
      {"painted mask alone", 0x10, {0x01, 128}, {255, 191, 127, 127}, {255, 128, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandLayer shape;
    shape.bottom = 1;
    shape.right = 2;
    shape.channels = {{-1, raw_channel({255, 128})}, {0, raw_channel({0, 0})}, {1, raw_channel({0, 0})},
                      {2, raw_channel({255, 255})}, {-2, raw_channel({255, 128})}};
    shape.name = "Shape";
    shape.blocks = solid_fill(0, 0, 255);
    const Bytes path = section_block("vmsk", *encode_psd_vector_mask(square_path(0, 0, 1.5f, 1), 4, 1));
    shape.blocks.insert(shape.blocks.end(), path.begin(), path.end());
    shape.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, c.flags};
    shape.mask.insert(shape.mask.end(), c.parameters.begin(), c.parameters.end());
    while (shape.mask.size() < 20) shape.mask.push_back(0);
    auto doc = read_psd_document(file_of(header(4, 1, 3, 8, 3), section_of(layer_info({shape})), {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    const PsdImportLayer& layer = doc->tree.layers[0];
    ASSERT_TRUE(layer.mask);
    EXPECT_EQ(layer.mask->plane, c.mask);
    ASSERT_EQ(layer.pixels.size(), 16u);
    for (std::size_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(layer.pixels[x * 4 + 3], c.alpha[x]);
      if (c.alpha[x] != 0) EXPECT_EQ(Bytes(layer.pixels.begin() + x * 4, layer.pixels.begin() + x * 4 + 3), (Bytes{0, 0, 255}));
    }
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// Layers clipped to an adjustment layer reach all the adjustment reaches: with no mask on it,
// everything beneath, as Photoshop shows. A masked or faded base keeps its clipped layers
// clipped to it.
TEST(PsdPhotoshopRecords, LayersClippedToAnOpenAdjustmentReachEverythingBeneath) {
  const auto invert = [](bool clipped) {
    HandLayer l;
    l.name = clipped ? "Back again" : "Inverted";
    l.clipping = clipped ? 1 : 0;
    l.flags = 0x18;
    l.blocks = encode_psd_adjustment_layer(AdjustmentKind{InvertData{}});
    return l;
  };
  const std::vector<std::array<std::uint8_t, 3>> ground{{60, 120, 200}, {10, 250, 90}};
  // A layer over part of the ground under the adjustments: the clipped one does not clip to it.
  const HandLayer patch = row_layer("Patch", {{30, 40, 50}}, "norm");
  const Bytes open = file_of(
      header(2, 1, 3, 8, 3),
      section_of(layer_info({row_layer("Ground", ground, "norm"), patch, invert(false), invert(true)})), {});
  // Inverted twice: the picture as it was.
  expect_opens_as_stored(open, 2, 1, merged_planes({{30, 40, 50}, {10, 250, 90}}), 1);

  struct Case {
    const char* what;
    std::uint8_t opacity;
    Bytes mask;
  };
  const Case kept[] = {{"a faded base", 128, {}}, {"a masked base", 255, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}}};
  for (const Case& c : kept) {
    SCOPED_TRACE(c.what);
    HandLayer base = invert(false);
    base.opacity = c.opacity;
    base.mask = c.mask;
    if (!c.mask.empty()) base.channels = {{-2, raw_channel({0})}};
    auto doc = read_psd_document(
        file_of(header(2, 1, 3, 8, 3), section_of(layer_info({row_layer("Ground", ground, "norm"), base, invert(true)})),
                merged_planes(ground)));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 3u);
    EXPECT_TRUE(doc->tree.layers[2].clipped);
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
      return n.starts_with("\"Back again\" is clipped to the adjustment layer \"Inverted\", which has a mask");
    }));
  }
}


// Photoshop lays an effect in Linear or Color Dodge or Burn with its strength, its cover times
// its opacity, inside the mode: the colour moves toward the mode's neutral (black for the
// dodges, white for the burns) and the mode acts whole, so a faint Linear Dodge highlight adds
// its share to every channel. Mixing the mode's result in by the strength instead stops where
// the mode clips (a 40 % dodge of 200 by 100 gave 222, not 240). A colour overlay covers the
// layer whole; an inner glow's cover falls off inward, and each pixel's is read from the same
// glow drawn in Normal (F + a (C - F)). Screen keeps its cover, and so does an unclipped
// Linear Dodge shadow, which over nothing would otherwise show its neutral colour.
TEST(PsdPhotoshopRecords, DodgeAndBurnEffectsTakeTheirStrengthInsideTheMode) {
  const std::array<std::uint8_t, 3> face{200, 150, 40}, ground{90, 200, 250};
  const Rgb8 colour{100, 160, 120};
  constexpr std::uint32_t kSide = 12, kInset = 2;
  struct Mode {
    BlendMode mode;
    double neutral;
    std::function<double(double, double)> rule;  // backdrop, source on 0..1
  };
  const Mode modes[] = {
      {BlendMode::LinearDodge, 0, [](double b, double s) { return std::min(1.0, b + s); }},
      {BlendMode::ColorDodge, 0, [](double b, double s) { return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s)); }},
      {BlendMode::LinearBurn, 1, [](double b, double s) { return std::max(0.0, b + s - 1); }},
      {BlendMode::ColorBurn, 1, [](double b, double s) { return b == 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s); }},
  };
  // The square of `face` on `ground`, with `fx`, as Photoshop writes it, opened and flattened.
  // `masked`: a mask hides the square's left column, and the effects, drawn round what it
  // leaves, come in as fixed layers.
  const auto shown = [&](const LayerEffects& fx, bool masked = false) {
    HandLayer back, top;
    back.bottom = back.right = kSide;
    top.top = top.left = kInset;
    top.bottom = top.right = kSide - kInset;
    const std::size_t inner = std::size_t(kSide - 2 * kInset) * (kSide - 2 * kInset);
    for (std::int16_t c = 0; c < 3; ++c) {
      back.channels.push_back({c, raw_channel(Bytes(std::size_t{kSide} * kSide, ground[std::size_t(c)]))});
      top.channels.push_back({c, raw_channel(Bytes(inner, face[std::size_t(c)]))});
    }
    back.name = "Ground";
    top.name = "Face";
    if (masked) {
      Bytes shows;
      for (std::uint32_t i = 0; i < inner; ++i) shows.push_back(i % (kSide - 2 * kInset) == 0 ? 0 : 255);
      top.channels.push_back({-2, raw_channel(shows)});
      top.mask = {0, 0, 0, kInset, 0, 0, 0, kInset, 0, 0, 0, kSide - kInset, 0, 0, 0, kSide - kInset, 0, 0, 0, 0};
    }
    const auto payload = write_psd_layer_effects(fx);
    EXPECT_TRUE(payload);
    if (payload) top.blocks = section_block("lfx2", *payload);
    auto flat = open_flat(file_of(header(kSide, kSide, 3, 8, 3), section_of(layer_info({back, top})), {},
                                  version_info("Photoshop", 9)),
                          kSide, kSide);
    EXPECT_TRUE(flat) << flat.error();
    return flat ? *flat : Bytes(std::size_t{kSide} * kSide * 4, 0);
  };
  const auto at = [](const Bytes& flat, std::uint32_t x, std::uint32_t y, std::size_t c) {
    return double(flat[(std::size_t{y} * kSide + x) * 4 + c]);
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(blend_mode_name(m.mode));
    LayerEffects overlay;
    overlay.color_overlays = {{colour, m.mode, 0.4f}};
    LayerEffects glow, glow_normal;
    glow.inner_glows = {EffectInnerGlowWire{colour, effect_blend_code(m.mode), 0.8f, 0.0f, 3.0f, 0}};
    glow_normal.inner_glows = {EffectInnerGlowWire{colour, effect_blend_code(BlendMode::Normal), 0.8f, 0.0f, 3.0f, 0}};
    // A shadow that shows nothing still follows the edges the mask leaves.
    LayerEffects masked_overlay = overlay;
    masked_overlay.drop_shadows = {{colour, BlendMode::Normal, 0.0f, 0, 3, 0, 0}};
    const Bytes over = shown(overlay), glowing = shown(glow), plain = shown(glow_normal), fixed = shown(masked_overlay, true);
    std::size_t partial = 0;
    for (std::uint32_t y = kInset; y < kSide - kInset; ++y)
      for (std::uint32_t x = kInset; x < kSide - kInset; ++x) {
        // Red tells the glow's cover best: the colour lies farthest from the face there.
        const double a = std::clamp((at(plain, x, y, 0) - face[0]) / (colour[0] - face[0]), 0.0, 1.0);
        partial += a > 0.1 && a < 0.7;
        for (std::size_t c = 0; c < 3; ++c) {
          const double b = face[c] / 255.0, n = m.neutral;
          const double strong = m.rule(b, n + (colour[c] / 255.0 - n) * 0.4) * 255.0;
          const double faint = m.rule(b, n + (colour[c] / 255.0 - n) * a) * 255.0;
          EXPECT_NEAR(at(over, x, y, c), strong, 2.0) << "overlay at " << x << "," << y << " channel " << c;
          if (x > kInset) EXPECT_NEAR(at(fixed, x, y, c), strong, 2.0) << "fixed overlay at " << x << "," << y << " channel " << c;
          else EXPECT_EQ(at(fixed, x, y, c), ground[c]) << "under the mask";
          EXPECT_NEAR(at(glowing, x, y, c), faint, 4.0) << "glow at " << x << "," << y << " channel " << c;
        }
      }
    EXPECT_GT(partial, 8u) << "the glow's cover should fall off across the square";
    // Around the square the ground is untouched.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(at(over, 0, 0, c), ground[c]);
  }
  // Screen, and a Linear Dodge shadow laid outside the layer, keep their cover and opacity.
  LayerEffects screen;
  screen.color_overlays = {{colour, BlendMode::Screen, 0.4f}};
  const Bytes screened = shown(screen);
  for (std::size_t c = 0; c < 3; ++c) {
    const double b = face[c] / 255.0, s = colour[c] / 255.0;
    EXPECT_NEAR(at(screened, 6, 6, c), (b + 0.4 * (b + s - b * s - b)) * 255.0, 2.0) << c;
  }
  LayerEffects shadow;
  shadow.drop_shadows = {{colour, BlendMode::LinearDodge, 0.5f, 0, 3, 0, 0}};
  const Bytes shadowed = shown(shadow);
  // Beside the square, on the side it falls to, the shadow lies over the ground alone at half
  // its strength; on the other side the ground shows.
  const auto half_dodged = [&](std::uint32_t x) {
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(at(shadowed, x, 6, c) - (ground[c] + 0.5 * (std::min(255.0, double(ground[c]) + colour[c]) - ground[c]))) > 2.0)
        return false;
    return true;
  };
  const auto bare = [&](std::uint32_t x) {
    for (std::size_t c = 0; c < 3; ++c)
      if (at(shadowed, x, 6, c) != ground[c]) return false;
    return true;
  };
  const std::uint32_t left = kInset - 1, right = kSide - kInset;
  EXPECT_TRUE((half_dodged(left) && bare(right)) || (half_dodged(right) && bare(left)))
      << at(shadowed, left, 6, 0) << " " << at(shadowed, right, 6, 0);
}

}  // namespace
}  // namespace quoril
