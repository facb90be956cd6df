// Records Photoshop writes that decide how its documents look and read elsewhere: the
// Unicode layer name, the Fill opacity beside the Opacity, shape layers of deep documents and
// adjustment layers of grey documents. Each file is made by hand, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "descriptor/descriptor_writer.h"
#include "effects/layer_effect_entries.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"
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
  records.emplace_back(PsdWriterFolder{.name = "Группа"});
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
  const Bytes file = file_of(header(8, 8, 3, 8, 3),
                             section_of(layer_info({square_layer("Half", fill_opacity_block(128)),
                                                    square_layer("Outline", stroked)})),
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
  ASSERT_EQ(std::ranges::count_if(doc->notes, [](const std::string& n) { return n.contains("Fill opacity"); }), 1);
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n.contains("\"Outline\" has a Fill opacity of 0%");
  }));
}

}  // namespace
}  // namespace quoril
