// Adjustment layers on the channels a document has. Invert, Posterize, Levels and Curves of CMYK
// documents act on the inks, black among them, as in Photoshop: a dark negative where the RGB
// colours inverted would give a pale one (the expected colours are the generic ink model's,
// red = cyan's stored value times black's, of the inks the adjustment gives); a Threshold
// gives paper or black ink. A profiled grey document's tones act on its grey before the
// profile; its colour-making adjustments give greys; a Lab document's say they work on RGB.
// Each file is made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_reader.h"
#include "io/raster/psd_import.h"
#include "records/fill_adjustment_records.h"
#include "io_psd/hand_psd.h"

namespace quoril::cmyk_tones {
namespace {

using namespace hand_psd;

// Two pixels of stored inks (255 no ink): bare paper, and a dark brown.
HandLayer inks_layer(std::string key = "norm") {
  HandLayer l;
  l.bottom = 1;
  l.right = 2;
  const std::array<Bytes, 4> plates{Bytes{255, 200}, Bytes{255, 150}, Bytes{255, 100}, Bytes{255, 60}};
  for (std::int16_t id = 0; id < 4; ++id) l.channels.push_back({id, raw_channel(plates[std::size_t(id)])});
  l.channels.push_back({-1, raw_channel({255, 255})});
  l.name = "Inks";
  l.key = std::move(key);
  return l;
}

// An adjustment layer; `shown` is its mask over the two pixels, none for no mask.
HandLayer tone_layer(std::string name, Bytes block, std::optional<Bytes> shown = std::nullopt) {
  HandLayer l;
  l.name = std::move(name);
  l.blocks = std::move(block);
  if (shown) {
    for (const std::int32_t v : {0, 0, 1, 2}) put32(l.mask, static_cast<std::uint32_t>(v));
    l.mask.insert(l.mask.end(), {0, 0, 0, 0});
    l.channels.push_back({-2, raw_channel(*shown)});
  }
  return l;
}

Bytes invert() { return section_block("nvrt", {}); }

// A Brightness/Contrast layer: the legacy record (brightness and contrast in percent), and
// after it, for the current form, its settings block with Use Legacy off.
Bytes brightness_contrast(std::int16_t brightness, std::int16_t contrast, bool legacy) {
  Bytes brit;
  put16(brit, static_cast<std::uint16_t>(brightness));
  put16(brit, static_cast<std::uint16_t>(contrast));
  put16(brit, 127);
  brit.insert(brit.end(), {0, 0});
  Bytes out = section_block("brit", legacy ? brit : Bytes(8, 0));
  if (legacy) return out;
  const Bytes companion = section_block("CgEd", brightness_contrast_settings(brightness, contrast));
  out.insert(out.end(), companion.begin(), companion.end());
  return out;
}

// The image resource that embeds a colour profile.
Bytes profile_resource(const Bytes& profile) {
  Bytes resources;
  put_text(resources, "8BIM");
  put16(resources, 1039);
  put16(resources, 0);
  put32(resources, static_cast<std::uint32_t>(profile.size()));
  resources.insert(resources.end(), profile.begin(), profile.end());
  if (profile.size() % 2) resources.push_back(0);
  return resources;
}


constexpr std::array<std::uint16_t, 5> kSame{0, 255, 0, 255, 100};

std::expected<PsdDocument, std::string> read(const std::vector<HandLayer>& layers) {
  return read_psd_document(file_of(header(2, 1, 4, 8, 4), section_of(layer_info(layers)), {}));
}

std::array<int, 4> at(const PsdImportLayer& l, int x) {
  const std::uint8_t* p = &l.pixels[std::size_t(x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(PsdCmykTones, ToneLayersActOnTheInksAndComeInAsTheirResult) {
  struct Case {
    const char* what;
    Bytes block;
    std::array<int, 4> paper, brown;
  };
  const Case cases[] = {
      // Every plate inverted: paper becomes four full inks, the brown a dark blue-grey.
      {"invert", invert(), {0, 0, 0, 255}, {42, 80, 119, 255}},
      // The black plate's input white at 128: the brown's black lifts from 60 to 120.
      {"levels on black", levels_block({kSame, kSame, kSame, kSame, {0, 128, 0, 255, 100}}), {255, 255, 255, 255},
       {94, 71, 47, 255}},
      // Two levels a plate: paper stays bare, the brown's black of 60 goes to full ink.
      {"posterize", section_block("post", {0, 2, 0, 0}), {255, 255, 255, 255}, {0, 0, 0, 255}},
      // Five even bins a plate: the yellow's 100 falls in the second (to 63), the others to
      // 191, 127 and 63; rounding to the nearest level would take the yellow to 127.
      {"posterize in bins", section_block("post", {0, 5, 0, 0}), {255, 255, 255, 255}, {47, 31, 16, 255}},
      // Black plate alone where the inks' luma (0.15 for the brown) is under the level.
      {"threshold", section_block("thrs", {0, 128}), {255, 255, 255, 255}, {0, 0, 0, 255}},
      {"threshold under the brown", section_block("thrs", {0, 30}), {255, 255, 255, 255}, {255, 255, 255, 255}},
      // The master curve halves every plate, black too.
      {"curves master", curves_block({{0, {{0, 0}, {255, 128}}}}), {64, 64, 64, 255}, {12, 9, 6, 255}},
      // Brightness lifts every plate by 25.5 (less ink): the brown's inks 226, 176, 126 and
      // 86, where lifting its RGB colours would give (73, 61, 50).
      {"legacy brightness", brightness_contrast(20, 0, true), {255, 255, 255, 255}, {76, 59, 42, 255}},
      // Contrast 50 spreads each plate about its middle: inks 212, 157, 92 and 48.
      {"brightness/contrast", brightness_contrast(0, 50, false), {255, 255, 255, 255}, {40, 30, 17, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = read({inks_layer(), tone_layer("Tone", c.block)});
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 2u);
    const PsdImportLayer& tone = doc->tree.layers[1];
    EXPECT_FALSE(tone.adjustment) << "it is the pixels the inks give";
    EXPECT_EQ(at(doc->tree.layers[0], 1), (std::array<int, 4>{47, 35, 24, 255})) << "the layer under it as it was";
    EXPECT_EQ(at(tone, 0), c.paper);
    EXPECT_EQ(at(tone, 1), c.brown);
    const bool threshold = std::string_view(c.what).starts_with("threshold");
    EXPECT_TRUE(std::ranges::any_of(doc->notes, [&](const std::string& n) {
      return n.contains(threshold ? "layer \"Tone\" of this CMYK document turns each pixel white or black ink by its "
                                    "lightness, as in Photoshop."
                                  : "layer \"Tone\" of this CMYK document is applied to its inks, black among them, "
                                    "as in Photoshop.");
    }));
    EXPECT_TRUE(std::ranges::none_of(doc->notes, [](const std::string& n) { return n.contains("black plate"); }))
        << "the black plate's setting is kept";
  }
}

// A masked adjustment changes the composite only where its mask shows, and the next one works
// on that: inverting twice, the first over one pixel, gives back that pixel.
TEST(PsdCmykTones, MasksAndStackedTonesFollowTheComposite) {
  auto doc = read({inks_layer(), tone_layer("First", invert(), Bytes{0, 255}), tone_layer("Second", invert())});
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 3u);
  const PsdImportLayer &first = doc->tree.layers[1], &second = doc->tree.layers[2];
  ASSERT_TRUE(first.mask);
  EXPECT_EQ(first.mask->plane, (std::vector<std::uint8_t>{0, 255})) << "the mask stays the layer's";
  EXPECT_EQ(at(first, 1), (std::array<int, 4>{42, 80, 119, 255}));
  EXPECT_EQ(at(second, 0), (std::array<int, 4>{0, 0, 0, 255})) << "paper, inverted once";
  EXPECT_EQ(at(second, 1), (std::array<int, 4>{47, 35, 24, 255})) << "the brown, inverted twice";
}

// A tone clipped to a layer acts within that layer's coverage: the composite beside it stays,
// as the next tone over everything shows.
TEST(PsdCmykTones, ClippedTonesActWithinTheirBase) {
  HandLayer paper = inks_layer();
  paper.name = "Paper";
  for (auto& [id, data] : paper.channels) data = raw_channel({255, 255});
  HandLayer shape = inks_layer();
  shape.name = "Shape";
  shape.channels.back().second = raw_channel({0, 255});
  HandLayer clipped = tone_layer("Clipped", invert());
  clipped.clipping = 1;
  auto doc = read({paper, shape, clipped, tone_layer("Over", invert())});
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 4u);
  const PsdImportLayer &inverted = doc->tree.layers[2], &over = doc->tree.layers[3];
  EXPECT_FALSE(inverted.adjustment);
  EXPECT_TRUE(inverted.clipped) << "shown within its base by the clip";
  EXPECT_EQ(at(inverted, 1), (std::array<int, 4>{42, 80, 119, 255}));
  EXPECT_EQ(at(over, 0), (std::array<int, 4>{0, 0, 0, 255})) << "paper the clipped tone did not reach, inverted";
  EXPECT_EQ(at(over, 1), (std::array<int, 4>{47, 35, 24, 255})) << "the brown, inverted twice";
}

HandLayer marker(std::uint32_t type, std::string_view key = {}, std::uint8_t opacity = 255, std::uint8_t flags = 0) {
  HandLayer l;
  l.name = type == 3 ? "</Layer group>" : "Group";
  Bytes payload;
  put32(payload, type);
  if (!key.empty()) {
    put_text(payload, "8BIM");
    put_text(payload, key);
  }
  l.blocks = section_block("lsct", payload);
  l.opacity = opacity;
  l.flags = flags;
  return l;
}

// Groups: a tone in a group that passes its content through reaches the layers below it, one
// in a group of its own does not; a hidden group adds nothing, a faded one stops the inks.
TEST(PsdCmykTones, GroupsDecideWhatATonesInksAre) {
  HandLayer other = inks_layer();
  other.name = "Hidden";
  for (auto& [id, data] : other.channels)
    if (id >= 0) data = raw_channel({0, 0});
  struct Case {
    const char* what;
    std::vector<HandLayer> layers;
    bool baked;
  };
  const Case cases[] = {
      {"in a pass-through group", {inks_layer(), marker(3), tone_layer("Tone", invert()), marker(1, "pass")}, true},
      {"in a Normal group", {inks_layer(), marker(3), tone_layer("Tone", invert()), marker(1, "norm")}, false},
      {"over a hidden group", {inks_layer(), marker(3), other, marker(1, "pass", 255, 2), tone_layer("Tone", invert())}, true},
      {"over a faded group", {marker(3), inks_layer(), marker(1, "pass", 128), tone_layer("Tone", invert())}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = read(c.layers);
    ASSERT_TRUE(doc) << doc.error();
    const auto tone = std::ranges::find_if(doc->tree.layers, [](const PsdImportLayer& l) { return l.name == "Tone"; });
    ASSERT_NE(tone, doc->tree.layers.end());
    EXPECT_EQ(!tone->adjustment, c.baked);
    if (c.baked) EXPECT_EQ(at(*tone, 1), (std::array<int, 4>{42, 80, 119, 255})) << "the inks under it alone";
  }
}

// With an embedded press profile, inks come to RGB through it wherever they are: the layer's
// pixels, a fill's CMYK colour, a tone layer's result.
TEST(PsdCmykTones, FillsAndTonesConvertThroughTheDocumentsProfile) {
  const Bytes profile = test::cmyk_press_profile();
  const Bytes resources = profile_resource(profile);
  // The brown's inks as percentages, and as a solid fill over the canvas.
  Bytes fill = begin_descriptor_block(1);
  write_descriptor_object(fill, "Clr ", "CMYC", 4);
  const std::array<std::pair<const char*, double>, 4> inks{{{"Cyn ", 55}, {"Mgnt", 105}, {"Ylw ", 155}, {"Blck", 195}}};
  for (const auto& [key, amount] : inks) write_descriptor_double(fill, key, amount * 100.0 / 255.0);
  while (fill.size() % 4) fill.push_back(0);
  HandLayer solid = tone_layer("Solid", section_block("SoCo", fill));
  for (std::int16_t id = -1; id < 4; ++id) solid.channels.push_back({id, Bytes{0, 0}});
  auto import = read_psd_bytes(file_of(header(2, 1, 4, 8, 4),
                                       section_of(layer_info({inks_layer(), tone_layer("Tone", invert()), solid})), {},
                                       resources));
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 3u);
  auto press = open_press_profile_bytes(profile, "test");
  ASSERT_TRUE(press) << press.error();
  // Ink amounts (255 full) of the brown, and of the brown inverted.
  const Bytes brown{55, 105, 155, 195}, inverted{200, 150, 100, 60};
  Bytes want(6);
  press_from_cmyk(*press->core, brown.data(), want.data(), 1);
  press_from_cmyk(*press->core, inverted.data(), want.data() + 3, 1);
  const auto rgb = [](const ImportedLayer& l, std::size_t x) { return Bytes(l.pixels.begin() + x * 4, l.pixels.begin() + x * 4 + 3); };
  EXPECT_EQ(rgb(import->layers[0], 1), Bytes(want.begin(), want.begin() + 3));
  EXPECT_EQ(rgb(import->layers[2], 0), Bytes(want.begin(), want.begin() + 3)) << "the fill is the same brown";
  EXPECT_EQ(rgb(import->layers[1], 1), Bytes(want.begin() + 3, want.end())) << "the inverted inks";
}

// A Threshold of a profiled CMYK document weighs the inks themselves, not the colours the
// profile makes of them, and its black is the black plate alone, through the profile.
TEST(PsdCmykTones, AThresholdWeighsTheInksAndGivesBlackInkAlone) {
  const Bytes profile = test::cmyk_press_profile();
  const Bytes resources = profile_resource(profile);
  auto press = open_press_profile_bytes(profile, "test");
  ASSERT_TRUE(press) << press.error();
  // The brown (ink amounts, 255 full) as the profile shows it, and black ink alone.
  const Bytes brown{55, 105, 155, 195}, black_ink{0, 0, 0, 255}, no_ink{0, 0, 0, 0};
  Bytes shown(3), black(3), paper(3);
  press_from_cmyk(*press->core, brown.data(), shown.data(), 1);
  press_from_cmyk(*press->core, black_ink.data(), black.data(), 1);
  press_from_cmyk(*press->core, no_ink.data(), paper.data(), 1);
  const int inks_luma = 38;  // (0.3 * 200 + 0.59 * 150 + 0.11 * 100) * 60 / 255 of the stored values
  const int shown_luma = int(0.3 * shown[0] + 0.59 * shown[1] + 0.11 * shown[2] + 0.5);
  ASSERT_GT(shown_luma, inks_luma + 4) << "the profile shows the brown lighter than its inks weigh";
  const std::uint16_t level = std::uint16_t((inks_luma + shown_luma) / 2);
  auto import = read_psd_bytes(
      file_of(header(2, 1, 4, 8, 4),
              section_of(layer_info({inks_layer(), tone_layer("Tone", section_block("thrs", {0, std::uint8_t(level)}))})),
              {}, resources));
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 2u);
  const ImportedLayer& tone = import->layers[1];
  EXPECT_FALSE(tone.adjustment);
  EXPECT_EQ(Bytes(tone.pixels.begin() + 4, tone.pixels.begin() + 7), black) << "the brown, black ink alone";
  EXPECT_EQ(Bytes(tone.pixels.begin(), tone.pixels.begin() + 3), paper) << "paper stays paper";

  // Inverted after, black ink alone becomes the other three inks, still dark; four inks
  // would become bare paper.
  auto stacked = read({inks_layer(), tone_layer("Tone", section_block("thrs", {0, 128})), tone_layer("Back", invert())});
  ASSERT_TRUE(stacked) << stacked.error();
  ASSERT_EQ(stacked->tree.layers.size(), 3u);
  EXPECT_EQ(at(stacked->tree.layers[2], 1), (std::array<int, 4>{0, 0, 0, 255}));
}

// Over a layer the ink composite cannot follow (another blend mode), the adjustment stays live
// on RGB, and the note says it differs from Photoshop's.
TEST(PsdCmykTones, AToneTheInksCannotCarryStaysLiveWithANote) {
  auto doc = read({inks_layer("mul "), tone_layer("Tone", invert())});
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->tree.layers[1].adjustment);
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n == "The Invert layer \"Tone\" of this CMYK document is applied to its inks in Photoshop. Quoril applies it "
                "to the RGB colors it converted them to, so where it acts the picture may differ from Photoshop's.";
  }));
}

// A Lab document's adjustment works on RGB here, and says so.
TEST(PsdLabTones, ALabDocumentsAdjustmentSaysItWorksOnRgb) {
  HandLayer ground;
  ground.bottom = ground.right = 1;
  for (std::int16_t id : {0, 1, 2}) ground.channels.push_back({id, raw_channel({128})});
  ground.name = "Ground";
  auto doc = read_psd_document(
      file_of(header(1, 1, 3, 8, 9), section_of(layer_info({ground, tone_layer("Tone", invert())})), {}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->tree.layers[1].adjustment);
  EXPECT_TRUE(std::ranges::any_of(doc->notes, [](const std::string& n) {
    return n == "The Invert layer \"Tone\" of this Lab document is applied to its lightness and color channels in "
                "Photoshop. Quoril applies it to the RGB colors it converted them to, so where it acts the picture may "
                "differ from Photoshop's.";
  }));
}

// A Gradient Map block of stops, each a colour structure: its space and four values.
Bytes gradient_map(const std::vector<std::pair<std::uint16_t, std::array<std::uint16_t, 4>>>& stops) {
  Bytes payload;
  put16(payload, 1);
  payload.insert(payload.end(), {0, 0});  // reverse, dither
  put32(payload, 0);                     // no name
  put16(payload, static_cast<std::uint16_t>(stops.size()));
  for (std::size_t i = 0; i < stops.size(); ++i) {
    put32(payload, static_cast<std::uint32_t>(i * 4096 / (stops.size() - 1)));
    put32(payload, 50);
    put16(payload, stops[i].first);
    for (std::uint16_t v : stops[i].second) put16(payload, v);
    put16(payload, 0);
  }
  put16(payload, 0);  // no transparency stops
  return section_block("grdm", payload);
}

std::optional<AdjustmentKind> grey_adjustment(Bytes block) {
  HandLayer ground;
  ground.bottom = ground.right = 1;
  ground.channels = {{0, raw_channel({128})}, {-1, raw_channel({255})}};
  auto doc = read_psd_document(file_of(header(1, 1, 1, 8, 1), section_of(layer_info({ground, tone_layer("Tone", std::move(block))})), {}));
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return std::nullopt;
  return doc->tree.layers.back().adjustment;
}

TEST(PsdGreyTones, ColourMakingAdjustmentsOfGreyDocumentsGiveGreys) {
  // Stops in RGB (red, then blue) become the greys of their lightness; stops kept as grey ink,
  // Lab or HSB read in their own space.
  auto map = grey_adjustment(gradient_map({{0, {65535, 0, 0, 0}},
                                           {8, {2500, 0, 0, 0}},
                                           {7, {5000, 0, 0, 0}},
                                           {1, {0, 65535, 32768, 0}},
                                           {0, {0, 0, 65535, 0}}}));
  ASSERT_TRUE(map && std::holds_alternative<GradientMapData>(*map));
  const GradientMapData& g = std::get<GradientMapData>(*map);
  ASSERT_EQ(g.stop_count, 5u);
  const auto grey = [](std::uint8_t v) { return Rgb8{v, v, v}; };
  EXPECT_EQ(g.stops[0].color, grey(127)) << "red's luminance, 0.2126";
  EXPECT_EQ(g.stops[1].color, grey(191)) << "25% ink";
  EXPECT_EQ(g.stops[2].color, grey(119)) << "L 50";
  EXPECT_EQ(g.stops[3].color, grey(60)) << "half-bright red";
  EXPECT_EQ(g.stops[4].color, grey(76)) << "blue's luminance, 0.0722";

  // The mixer's one grey output, from the grey channel and a constant, on every channel alike.
  Bytes mixer;
  put16(mixer, 1);
  put16(mixer, 0);
  for (std::size_t row = 0; row < 4; ++row)
    for (std::int16_t v : {std::int16_t(row == 0 ? 80 : 0), std::int16_t(0), std::int16_t(0), std::int16_t(0),
                           std::int16_t(row == 0 ? 10 : 0)})
      put16(mixer, static_cast<std::uint16_t>(v));
  auto mix = grey_adjustment(section_block("mixr", mixer));
  ASSERT_TRUE(mix && std::holds_alternative<ChannelMixerData>(*mix));
  const ChannelMixerData& m = std::get<ChannelMixerData>(*mix);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(m.rows[k][j], j == k ? 80 : 0);
    EXPECT_EQ(m.rows[k][4], 10);
  }
}

// Two grey pixels, 128 and 200.
HandLayer grey_ground() {
  HandLayer ground;
  ground.bottom = 1;
  ground.right = 2;
  ground.name = "Ground";
  ground.channels = {{0, raw_channel({128, 200})}, {-1, raw_channel({255, 255})}};
  return ground;
}

// A grayscale document's profile takes its grey to sRGB only once it is read; its tone layers
// act on the grey before that, as in Photoshop, and come in as the pixels they give. Applied to
// the sRGB colours (a linear grey of 128 shows as 188) each would give another picture.
TEST(PsdGreyTones, AProfiledGreyDocumentsTonesActOnItsGreyBeforeTheProfile) {
  const Bytes profile = test::gray_gamma_profile(1.0);
  struct Case {
    const char* what;
    Bytes block;
    Bytes greys;  // what the two pixels become, in grey
  };
  const Case cases[] = {
      {"invert", invert(), {127, 55}},
      {"threshold", section_block("thrs", {0, 150}), {0, 255}},
      {"posterize", section_block("post", {0, 3, 0, 0}), {127, 255}},
      {"curves master", curves_block({{0, {{0, 0}, {255, 128}}}}), {64, 100}},
      {"levels on the grey", levels_block({kSame, {0, 128, 0, 255, 100}}), {255, 255}},
      {"legacy brightness", brightness_contrast(20, 0, true), {154, 226}},
  };
  const Bytes ground_shown = test::lcms_gray8_reference_to_srgb(profile, {128, 200});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto import = read_psd_bytes(file_of(header(2, 1, 1, 8, 1), section_of(layer_info({grey_ground(), tone_layer("Tone", c.block)})),
                                         {}, profile_resource(profile)));
    ASSERT_TRUE(import) << import.error();
    ASSERT_EQ(import->layers.size(), 2u);
    const ImportedLayer &ground = import->layers[0], &tone = import->layers[1];
    EXPECT_FALSE(tone.adjustment) << "it is the pixels the grey gives";
    const Bytes want = test::lcms_gray8_reference_to_srgb(profile, c.greys);
    ASSERT_EQ(tone.pixels.size(), 8u);
    for (std::size_t x = 0; x < 2; ++x) {
      SCOPED_TRACE(x);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(tone.pixels[x * 4 + k], want[x * 3 + k], 1);
        EXPECT_NEAR(ground.pixels[x * 4 + k], ground_shown[x * 3 + k], 1) << "the layer under it as it was";
      }
      EXPECT_EQ(tone.pixels[x * 4 + 3], 255);
    }
    EXPECT_TRUE(std::ranges::any_of(import->notes, [](const std::string& n) {
      return n.contains("layer \"Tone\" of this grayscale document is applied to its gray, before the conversion to "
                        "sRGB, as in Photoshop.");
    }));
    EXPECT_TRUE(std::ranges::none_of(import->notes, [](const std::string& n) { return n.contains("are applied here") || n.contains("is applied here"); }))
        << "no note says it acts on sRGB";
  }
}

// A masked grey tone mixes in the grey through its mask, and a grey document with no profile
// keeps its adjustment live: its grey is already what the canvas shows.
TEST(PsdGreyTones, GreyTonesMixThroughTheirMaskAndStayLiveWithoutAProfile) {
  const Bytes profile = test::gray_gamma_profile(1.0);
  auto masked = read_psd_bytes(file_of(header(2, 1, 1, 8, 1),
                                       section_of(layer_info({grey_ground(), tone_layer("Half", invert(), Bytes{0, 255}),
                                                              tone_layer("Over", invert())})),
                                       {}, profile_resource(profile)));
  ASSERT_TRUE(masked) << masked.error();
  ASSERT_EQ(masked->layers.size(), 3u);
  // Under "Over": 128 as it was beside 200 inverted; "Over" inverts those again.
  const Bytes want = test::lcms_gray8_reference_to_srgb(profile, {127, 200});
  EXPECT_NEAR(masked->layers[2].pixels[0], want[0], 1);
  EXPECT_NEAR(masked->layers[2].pixels[4], want[3], 1);
  ASSERT_TRUE(masked->layers[1].mask);
  EXPECT_EQ(masked->layers[1].mask->plane, (std::vector<std::uint8_t>{0, 255})) << "the mask stays the layer's";

  auto plain = read_psd_bytes(file_of(header(2, 1, 1, 8, 1), section_of(layer_info({grey_ground(), tone_layer("Tone", invert())})), {}));
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_EQ(plain->layers.size(), 2u);
  EXPECT_TRUE(plain->layers[1].adjustment && std::holds_alternative<InvertData>(*plain->layers[1].adjustment));
}

}  // namespace
}  // namespace quoril::cmyk_tones
