// Fill and shape layers of deep and non-RGB documents, which Photoshop stores without pixels:
// their look comes from the fill's descriptor alone, its colours in the model the document's
// colour picker used (grey ink, CMYK inks, Lab, 32-bit linear floats), a gradient laid over
// the shape's bounds or the canvas. Each file is made by hand, field by field.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_vector_mask.h"
#include "diagnostics/temp_folder.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"
#include "io_psd/ag_psd_reader.h"
#include "io_psd/hand_psd.h"

namespace quoril::deep_fills {
namespace {

using namespace hand_psd;

// A colour object's items under `key`, in one of Photoshop's colour models.
struct Colour {
  std::string cls;
  std::vector<std::pair<std::string, double>> channels;
  std::string unit_key;  // a channel written as an angle ("H   "), none else
};

void write_colour_items(Bytes& out, const Colour& c) {
  for (const auto& [key, value] : c.channels)
    if (key == c.unit_key)
      write_descriptor_unit_float(out, key, "#Ang", value);
    else
      write_descriptor_double(out, key, value);
}

void write_colour(Bytes& out, std::string_view key, const Colour& c) {
  write_descriptor_object(out, key, c.cls, static_cast<std::uint32_t>(c.channels.size()));
  write_colour_items(out, c);
}

Bytes padded_block(std::string_view key, Bytes payload) {
  while (payload.size() % 4) payload.push_back(0);
  return section_block(key, payload);
}

Bytes solid(const Colour& c) {
  Bytes d = begin_descriptor_block(1);
  write_colour(d, "Clr ", c);
  return padded_block("SoCo", std::move(d));
}

// A linear gradient at angle 0 from `from` to `to`, aligned with the layer, fully opaque.
Bytes ramp(const Colour& from, const Colour& to, double angle = 0, const char* type = "Lnr ") {
  Bytes d = begin_descriptor_block(4);
  write_descriptor_enum(d, "Type", "GrdT", type);
  write_descriptor_unit_float(d, "Angl", "#Ang", angle);
  write_descriptor_bool(d, "Algn", true);
  write_descriptor_object(d, "Grad", "Grdn", 3);
  write_descriptor_enum(d, "GrdF", "GrdF", "CstS");
  write_descriptor_list(d, "Clrs", 2);
  for (const auto& [c, location] : {std::pair{&from, 0}, std::pair{&to, 4096}}) {
    d.insert(d.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(d, "Clrt", 3);
    write_colour(d, "Clr ", *c);
    write_descriptor_long(d, "Lctn", location);
    write_descriptor_long(d, "Mdpn", 50);
  }
  write_descriptor_list(d, "Trns", 0);
  return padded_block("GdFl", std::move(d));
}

struct Mode {
  const char* what;
  std::uint16_t depth, mode, colour_channels;
};

// A layer as Photoshop stores a fill in a deep document: every channel empty.
HandLayer bare_layer(const Mode& m, std::string name, Bytes blocks) {
  HandLayer l;
  for (std::int16_t id = -1; id < std::int16_t(m.colour_channels); ++id) l.channels.push_back({id, Bytes{0, 0}});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  return l;
}

// An 8 x 8 document of the given layers; deep ones keep them in their "Lr16" / "Lr32" block.
Bytes document(const Mode& m, const std::vector<HandLayer>& layers) {
  const Bytes info = layer_info(layers);
  Bytes section;
  if (m.depth == 8) {
    section = section_of(info);
  } else {
    put32(section, 0);
    put32(section, 0);
    const Bytes block = section_block(m.depth == 16 ? "Lr16" : "Lr32", info);
    section.insert(section.end(), block.begin(), block.end());
  }
  return file_of(header(8, 8, m.colour_channels, m.depth, m.mode), section, {});
}

std::array<int, 4> pixel(const PsdImportLayer& l, int x, int y) {
  const std::size_t i = (std::size_t(y) * 8 + std::size_t(x)) * 4;
  return {l.pixels[i], l.pixels[i + 1], l.pixels[i + 2], l.pixels[i + 3]};
}

void expect_near(std::array<int, 4> got, std::array<int, 4> want, const char* what, int within = 1) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], within) << what << " channel " << k;
}

// A grey of `t` of the way from black to white, mixed in linear light (a 32-bit document's
// gradients) or on encoded values.
std::array<int, 4> grey_at(double t, bool linear) {
  const double e = linear ? (t <= 0.0031308 ? t * 12.92 : 1.055 * std::pow(t, 1 / 2.4) - 0.055) : t;
  const int v = int(std::lround(e * 255));
  return {v, v, v, 255};
}

// The grey of lightness L* = 100 `t`: a Lab document's gradients mix in Lab.
std::array<int, 4> lab_grey_at(double t) {
  const double l = 100 * t, y = l > 8 ? std::pow((l + 16) / 116, 3) : l / 903.3;
  const double e = y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
  const int v = int(std::lround(e * 255));
  return {v, v, v, 255};
}

const Colour kRgbBlack{"RGBC", {{"Rd  ", 0}, {"Grn ", 0}, {"Bl  ", 0}}};
const Colour kRgbWhite{"RGBC", {{"Rd  ", 255}, {"Grn ", 255}, {"Bl  ", 255}}};

// Every model of colour, in the documents that use it, as a solid fill and as the two ends of a
// gradient fill that covers the canvas, as a gradient shape inside its path, and as a gradient
// shown through a painted mask, laid over that mask's rectangle.
TEST(PsdDeepFills, FillsWithoutPixelsAreDrawnFromTheirDescriptorsInEveryColourModel) {
  struct Case {
    Mode mode;
    Colour colour, black, white;
    std::array<int, 4> shown;  // the colour as the document's RGB
  };
  const Case cases[] = {
      {{"16-bit RGB", 16, 3, 3}, {"RGBC", {{"Rd  ", 200}, {"Grn ", 100}, {"Bl  ", 50}}}, kRgbBlack, kRgbWhite,
       {200, 100, 50, 255}},
      // Linear light: 0.05087 is a quarter of the way in sRGB.
      {{"32-bit RGB", 32, 3, 3},
       {"RGBC", {{"redFloat", 1.0}, {"greenFloat", 0.0}, {"blueFloat", 0.05087}}},
       {"RGBC", {{"redFloat", 0.0}, {"greenFloat", 0.0}, {"blueFloat", 0.0}}},
       {"RGBC", {{"redFloat", 1.0}, {"greenFloat", 1.0}, {"blueFloat", 1.0}}},
       {255, 0, 64, 255}},
      // A grey ink amount: 25% ink is three quarters of white.
      {{"16-bit grey", 16, 1, 1}, {"Grsc", {{"Gry ", 25}}}, {"Grsc", {{"Gry ", 100}}}, {"Grsc", {{"Gry ", 0}}},
       {191, 191, 191, 255}},
      // A 32-bit grey document's ink amount is in linear light too: 25% ink is 0.75, 225 encoded.
      {{"32-bit grey", 32, 1, 1}, {"Grsc", {{"Gry ", 25}}}, {"Grsc", {{"Gry ", 100}}}, {"Grsc", {{"Gry ", 0}}},
       {225, 225, 225, 255}},
      // Inks through the generic model: half magenta, full yellow, 20% black.
      {{"16-bit CMYK", 16, 4, 4},
       {"CMYC", {{"Cyn ", 0}, {"Mgnt", 50}, {"Ylw ", 100}, {"Blck", 20}}},
       {"CMYC", {{"Cyn ", 0}, {"Mgnt", 0}, {"Ylw ", 0}, {"Blck", 100}}},
       {"CMYC", {{"Cyn ", 0}, {"Mgnt", 0}, {"Ylw ", 0}, {"Blck", 0}}},
       {204, 102, 0, 255}},
      {{"16-bit Lab", 16, 9, 3},
       {"LbCl", {{"Lmnc", 60}, {"A   ", 40}, {"B   ", -30}}},
       {"LbCl", {{"Lmnc", 0}, {"A   ", 0}, {"B   ", 0}}},
       {"LbCl", {{"Lmnc", 100}, {"A   ", 0}, {"B   ", 0}}},
       {193, 117, 199, 255}},
      // An 8-bit document's colour picker in HSB: a pure blue at half brightness.
      {{"8-bit RGB, HSB colour", 8, 3, 3}, {"HSBC", {{"H   ", 240}, {"Strt", 100}, {"Brgh", 50}}, "H   "}, kRgbBlack,
       kRgbWhite, {0, 0, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.what);
    const auto vmsk = encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8);
    ASSERT_TRUE(vmsk);
    Bytes shape_blocks = ramp(c.black, c.white);
    const Bytes path = section_block("vmsk", *vmsk);
    shape_blocks.insert(shape_blocks.end(), path.begin(), path.end());
    // A gradient shown through a painted mask over (2, 2) to (6, 6), that hides the rest.
    HandLayer masked = bare_layer(c.mode, "Masked", ramp(c.black, c.white));
    for (const std::int32_t v : {2, 2, 6, 6}) put32(masked.mask, static_cast<std::uint32_t>(v));
    masked.mask.insert(masked.mask.end(), {0, 0, 0, 0});
    const std::size_t sample = c.mode.depth / 8;
    Bytes shown;
    for (int i = 0; i < 16; ++i)
      for (std::size_t k = 0; k < sample; ++k) shown.push_back(c.mode.depth == 32 ? Bytes{0x3F, 0x80, 0, 0}[k] : 0xFF);
    masked.channels.push_back({-2, raw_channel(shown)});
    auto doc = read_psd_document(document(c.mode, {bare_layer(c.mode, "Solid", solid(c.colour)),
                                                   bare_layer(c.mode, "Ramp", ramp(c.black, c.white)),
                                                   bare_layer(c.mode, "Shape", shape_blocks), masked}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 4u);
    // Each drawn gradient says Photoshop's drawing of it is not in the file; nothing else is
    // said but a missing CMYK profile.
    std::vector<std::string> drawn;
    for (const std::string& note : doc->notes) {
      if (note.ends_with("is a gradient fill layer whose file holds no pixels for it, so Quoril drew the gradient "
                         "from its settings. Photoshop's own drawing of it is not in the file; where Photoshop lays "
                         "the gradient otherwise, its colors here differ."))
        drawn.push_back(note.substr(0, note.find(" is ")));
      else
        EXPECT_TRUE(note.starts_with("This CMYK document carries no color profile")) << note;
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"\"Ramp\"", "\"Shape\"", "\"Masked\""}));
    const PsdImportLayer &fill = doc->tree.layers[0], &gradient = doc->tree.layers[1], &shape = doc->tree.layers[2];
    ASSERT_TRUE(fill.fill && gradient.fill && shape.fill) << "every fill stays editable";
    expect_near(pixel(fill, 0, 0), c.shown, "solid");
    expect_near(pixel(fill, 7, 7), c.shown, "solid");
    // Without a shape the gradient spans the canvas: pixel centres at 1/16 and 15/16. A 32-bit
    // document mixes its stops in linear light and a Lab one in Lab, which the drawn gradient
    // follows through stops between them.
    const bool linear = c.mode.depth == 32, lab = c.mode.mode == 9;
    const int within = linear ? 3 : lab ? 2 : 1;
    const auto at = [&](double t) { return lab ? lab_grey_at(t) : grey_at(t, linear); };
    expect_near(pixel(gradient, 0, 4), at(1.0 / 16), "gradient start", within);
    expect_near(pixel(gradient, 7, 4), at(15.0 / 16), "gradient end", within);
    expect_near(pixel(gradient, 3, 4), at(7.0 / 16), "gradient middle", within);
    // In a shape it spans the shape's bounds, and shows only inside them.
    expect_near(pixel(shape, 2, 3), at(1.0 / 8), "shape start", within);
    expect_near(pixel(shape, 5, 3), at(7.0 / 8), "shape end", within);
    EXPECT_EQ(pixel(shape, 1, 3)[3], 0);
    EXPECT_EQ(pixel(shape, 6, 3)[3], 0);
    // Through a painted mask it spans the mask's rectangle.
    const PsdImportLayer& through = doc->tree.layers[3];
    expect_near(pixel(through, 2, 3), at(1.0 / 8), "masked start", within);
    expect_near(pixel(through, 5, 3), at(7.0 / 8), "masked end", within);
  }
}

// A one-channel document shows a fill whose colours are RGB (a gradient preset's stops keep
// theirs in any document) as the greys of their luminance, as it shows any colour.
TEST(PsdDeepFills, AGreyDocumentDrawsAnRgbFillInGrey) {
  const Colour red{"RGBC", {{"Rd  ", 255}, {"Grn ", 0}, {"Bl  ", 0}}}, blue{"RGBC", {{"Rd  ", 0}, {"Grn ", 0}, {"Bl  ", 255}}};
  struct Case {
    Mode mode;
    Colour colour;
    int grey;  // the colour's luminance, encoded
  };
  const Case cases[] = {
      {{"16-bit grey", 16, 1, 1}, {"RGBC", {{"Rd  ", 200}, {"Grn ", 100}, {"Bl  ", 50}}}, 128},
      // 255, 0, 64 as a 32-bit document's linear floats.
      {{"32-bit grey", 32, 1, 1}, {"RGBC", {{"redFloat", 1.0}, {"greenFloat", 0.0}, {"blueFloat", 0.05087}}}, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.what);
    auto doc = read_psd_document(
        document(c.mode, {bare_layer(c.mode, "Solid", solid(c.colour)), bare_layer(c.mode, "Ramp", ramp(red, blue))}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 2u);
    expect_near(pixel(doc->tree.layers[0], 3, 3), {c.grey, c.grey, c.grey, 255}, "solid");
    const PsdImportLayer& ramp_layer = doc->tree.layers[1];
    for (int x = 0; x < 8; ++x) {
      const std::array<int, 4> p = pixel(ramp_layer, x, 4);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "gradient pixel " << x << " is grey";
    }
    // Red's luminance is 127 encoded and blue's 76; the ends lie a sixteenth inside them.
    EXPECT_GT(pixel(ramp_layer, 0, 4)[0], 110);
    EXPECT_LT(pixel(ramp_layer, 7, 4)[0], 90);
  }
}

// Photoshop lays a gradient between whole pixels: a reflected ramp at 30 degrees over this 8 x 8
// canvas runs from its centre (4, 4) to (8, 1), not to (8.73, 1.27) where the angle points.
TEST(PsdDeepFills, AGradientRunsBetweenTheWholePixelsItsEndsFallIn) {
  const Mode mode{"16-bit RGB", 16, 3, 3};
  auto doc = read_psd_document(document(mode, {bare_layer(mode, "Reflected", ramp(kRgbBlack, kRgbWhite, 30, "Rflc"))}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  const PsdImportLayer& l = doc->tree.layers[0];
  // Along (4, -3) over its length of 5: the pixel centre (4.5, 0.5) is half way, (7.5, 0.5)
  // and its mirror (0.5, 7.5) 0.98 of the way, and the centre line stays black.
  expect_near(pixel(l, 4, 0), grey_at(0.5, false), "half way");
  expect_near(pixel(l, 7, 0), grey_at(0.98, false), "near the end");
  expect_near(pixel(l, 0, 7), grey_at(0.98, false), "near the mirrored end");
  expect_near(pixel(l, 0, 2), grey_at(0.38, false), "off the centre line");
}

// A shape with stroke settings keeps its fill behind them ("vscg"), which is its fill as much
// as a block of its own: drawn from its settings where the file holds no pixels, and the shape
// its effects go round, at any Fill; where the settings switch the fill off there is none.
TEST(PsdDeepFills, AShapesFillBesideItsStrokeSettingsIsDrawnWithItsEffects) {
  struct Case {
    const char* what;
    Mode mode;
    std::uint8_t fill_opacity;
    bool fill_on;
    const char* row;  // across the canvas: 'r' the red stroke effect, 'b' the blue fill, 'w' the white below
    bool old_form = false;
  };
  const Case cases[] = {
      {"Fill 0%", {"32-bit RGB", 32, 3, 3}, 0, true, "wrwwwwrw"},
      {"Fill 0%", {"16-bit RGB", 16, 3, 3}, 0, true, "wrwwwwrw"},
      {"Fill 100%", {"32-bit RGB", 32, 3, 3}, 255, true, "wrbbbbrw"},
      {"fill switched off", {"32-bit RGB", 32, 3, 3}, 255, false, "wwwwwwww"},
      {"Fill 0%, older form", {"32-bit RGB", 32, 3, 3}, 0, true, "wrwwwwrw", true},
      {"Fill 100%, older form", {"32-bit RGB", 32, 3, 3}, 255, true, "wrbbbbrw", true},
      {"Fill 0%, older form", {"16-bit RGB", 16, 3, 3}, 0, true, "wrwwwwrw", true},
  };
  LayerEffects fx;
  fx.strokes = {{{255, 0, 0}, BlendMode::Normal, 1, 1, 0}};
  const auto effects = write_psd_layer_effects(fx);
  ASSERT_TRUE(effects);
  const auto path = encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8);
  ASSERT_TRUE(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ", " << c.mode.what);
    const bool linear = c.mode.depth == 32;
    const Colour blue{"RGBC", {{linear ? "redFloat" : "Rd  ", 0}, {linear ? "greenFloat" : "Grn ", 0},
                               {linear ? "blueFloat" : "Bl  ", linear ? 1.0 : 255}}};
    Bytes content{'S', 'o', 'C', 'o'};
    Bytes colour = begin_descriptor_block(1);
    write_colour(colour, "Clr ", blue);
    content.insert(content.end(), colour.begin(), colour.end());
    Bytes settings = begin_descriptor_block(2);
    write_descriptor_bool(settings, "strokeEnabled", false);
    write_descriptor_bool(settings, "fillEnabled", c.fill_on);
    // An older shape keeps its colour in a fill block of its own and its path in "vmsk".
    Bytes blocks = c.old_form ? padded_block("SoCo", colour) : padded_block("vscg", content);
    for (const Bytes& b : {c.old_form ? Bytes{} : padded_block("vstk", settings),
                           section_block(c.old_form ? "vmsk" : "vsms", *path),
                           section_block("iOpa", Bytes{c.fill_opacity, 0, 0, 0}), section_block("lfx2", *effects)})
      blocks.insert(blocks.end(), b.begin(), b.end());
    const Colour white = linear ? Colour{"RGBC", {{"redFloat", 1.0}, {"greenFloat", 1.0}, {"blueFloat", 1.0}}} : kRgbWhite;
    auto import = read_psd_bytes(document(c.mode, {bare_layer(c.mode, "White", solid(white)),
                                                   bare_layer(c.mode, "Shape", blocks)}));
    ASSERT_TRUE(import) << import.error();
    auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "shape.psd");
    ASSERT_TRUE(doc) << doc.error();
    auto merged = composite_document_rgba(doc->layers_state, 8, 8, 0);
    ASSERT_TRUE(merged) << merged.error();
    std::string row;
    for (std::size_t x = 0; x < 8; ++x) {
      const std::uint8_t* p = &(*merged)[(4 * 8 + x) * 4];
      const auto is = [&](int r, int g, int b) {
        return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
      };
      row += is(255, 0, 0) ? 'r' : is(0, 0, 255) ? 'b' : is(255, 255, 255) ? 'w' : '?';
    }
    EXPECT_EQ(row, c.row);
  }
}

// A vector mask shapes a layer of pixels at every depth and in grey as in RGB: the layer shows
// inside its path only, over what is below.
TEST(PsdDeepFills, AVectorMaskShapesAPixelLayerAtEveryDepth) {
  const Mode modes[] = {{"8-bit RGB", 8, 3, 3},   {"16-bit RGB", 16, 3, 3}, {"32-bit RGB", 32, 3, 3},
                        {"16-bit grey", 16, 1, 1}, {"32-bit grey", 32, 1, 1}};
  const auto path = encode_psd_vector_mask(square_path(2, 2, 6, 6), 8, 8);
  ASSERT_TRUE(path);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    // Every channel empty but alpha (and blue), each sample at the document's depth.
    const auto plane = [&](bool full) {
      Bytes samples;
      for (int i = 0; i < 64; ++i) {
        if (m.depth == 8) samples.push_back(full ? 255 : 0);
        else if (m.depth == 16) put16(samples, full ? 65535 : 0);
        else put32(samples, full ? 0x3F800000u : 0);
      }
      return raw_channel(samples);
    };
    HandLayer shaped;
    shaped.bottom = shaped.right = 8;
    shaped.name = "Shaped";
    for (std::int16_t id = -1; id < std::int16_t(m.colour_channels); ++id)
      shaped.channels.push_back({id, plane(id == -1 || id == 2)});
    shaped.blocks = section_block("vmsk", *path);
    const bool linear = m.depth == 32;
    const Colour white = m.colour_channels == 1 ? Colour{"Grsc", {{"Gry ", 0}}}
                         : linear ? Colour{"RGBC", {{"redFloat", 1.0}, {"greenFloat", 1.0}, {"blueFloat", 1.0}}}
                                  : kRgbWhite;
    auto import = read_psd_bytes(document(m, {bare_layer(m, "White", solid(white)), shaped}));
    ASSERT_TRUE(import) << import.error();
    auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "masked.psd");
    ASSERT_TRUE(doc) << doc.error();
    auto merged = composite_document_rgba(doc->layers_state, 8, 8, 0);
    ASSERT_TRUE(merged) << merged.error();
    // Grey shows the layer as black, RGB as blue.
    const std::array<int, 3> inside = m.colour_channels == 1 ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{0, 0, 255};
    for (std::size_t y = 0; y < 8; ++y)
      for (std::size_t x = 0; x < 8; ++x) {
        const bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
        const std::uint8_t* p = &(*merged)[(y * 8 + x) * 4];
        for (std::size_t k = 0; k < 3; ++k)
          ASSERT_NEAR(p[k], in ? inside[k] : 255, 2) << "pixel " << x << ", " << y << " channel " << k;
      }
  }
}

// A deep document's shape has only its path: the path's components combine as their
// operations say (the first over an empty canvas, or a full one when the path starts filled),
// a subpath that continues a component shares its shape, an inverted path shows the rest, and
// a switched-off one shows the whole fill.
TEST(PsdDeepFills, AShapesPathCombinesItsComponentsInADeepDocument) {
  // Two squares over the 8 x 8 canvas: a from (1, 1) to (5, 5), b from (3, 3) to (7, 7).
  const auto in_a = [](int x, int y) { return x >= 1 && x < 5 && y >= 1 && y < 5; };
  const auto in_b = [](int x, int y) { return x >= 3 && x < 7 && y >= 3 && y < 7; };
  struct Case {
    const char* what;
    std::uint16_t first, second;
    bool initial_fill;
    std::uint32_t flags;  // bit 0 inverted, bit 1 unlinked, bit 2 switched off
    std::function<bool(bool, bool)> shows;  // inside a, inside b
  };
  const Case cases[] = {
      {"union", 1, 1, false, 0, [](bool a, bool b) { return a || b; }},
      {"subtract", 1, 2, false, 0, [](bool a, bool b) { return a && !b; }},
      {"intersect", 1, 3, false, 0, [](bool a, bool b) { return a && b; }},
      {"exclude", 1, 0, false, 0, [](bool a, bool b) { return a != b; }},
      {"one component of two subpaths", 1, kPsdPathContinues, false, 0, [](bool a, bool b) { return a != b; }},
      {"subtracted from a full start", 2, 2, true, 0, [](bool a, bool b) { return !a && !b; }},
      {"union, inverted", 1, 1, false, 1, [](bool a, bool b) { return !(a || b); }},
      {"union, unlinked", 1, 1, false, 2, [](bool a, bool b) { return a || b; }},
      {"union, switched off", 1, 1, false, 4, [](bool, bool) { return true; }},
  };
  const Mode modes[] = {{"16-bit RGB", 16, 3, 3}, {"32-bit RGB", 32, 3, 3}};
  for (const Mode& m : modes)
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << m.what);
      PsdVectorMask path = square_path(1, 1, 5, 5);
      const PsdVectorMask b = square_path(3, 3, 7, 7);
      path.subpaths.push_back(b.subpaths[0]);
      path.component_ops = {c.first, c.second};
      path.record_words = {1, 1};
      path.subpath_ids = {0, 0};
      path.initial_fill = c.initial_fill;
      path.flags = c.flags;
      const auto encoded = encode_psd_vector_mask(path, 8, 8);
      ASSERT_TRUE(encoded);
      const bool linear = m.depth == 32;
      const Colour blue{"RGBC", {{linear ? "redFloat" : "Rd  ", 0}, {linear ? "greenFloat" : "Grn ", 0},
                                 {linear ? "blueFloat" : "Bl  ", linear ? 1.0 : 255}}};
      const Colour white = linear ? Colour{"RGBC", {{"redFloat", 1.0}, {"greenFloat", 1.0}, {"blueFloat", 1.0}}} : kRgbWhite;
      Bytes blocks = solid(blue);
      const Bytes mask = section_block("vmsk", *encoded);
      blocks.insert(blocks.end(), mask.begin(), mask.end());
      auto import = read_psd_bytes(document(m, {bare_layer(m, "White", solid(white)), bare_layer(m, "Shape", blocks)}));
      ASSERT_TRUE(import) << import.error();
      auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "shape.psd");
      ASSERT_TRUE(doc) << doc.error();
      const auto shown = [&](const Case& rule) {
        auto merged = composite_document_rgba(doc->layers_state, 8, 8, 0);
        EXPECT_TRUE(merged) << merged.error();
        std::string got, want;
        for (int y = 0; y < 8 && merged; ++y)
          for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = &(*merged)[(std::size_t(y) * 8 + std::size_t(x)) * 4];
            got += p[0] < 40 && p[2] > 215 ? 'b' : p[0] > 215 && p[2] > 215 ? 'w' : '?';
            want += rule.shows(in_a(x, y), in_b(x, y)) ? 'b' : 'w';
          }
        EXPECT_EQ(got, want);
      };
      shown(c);
      // A switched-off outline stays the shape's: switched on, it cuts the fill again.
      if (c.flags & 4) {
        Layer& shape = doc->layers_state.layers.back();
        ASSERT_TRUE(shape.mask && shape.vector_mask);
        EXPECT_FALSE(shape.mask->enabled);
        shape.mask->enabled = true;
        shown(cases[0]);
      }
    }
}

// A fill that cannot be read leaves a layer the file holds no pixels for empty: the note says
// so, and never that it arrives as pixels.
TEST(PsdDeepFills, AnUnreadableFillWithoutPixelsSaysItCameInEmpty) {
  const Mode deep{"16-bit RGB", 16, 3, 3};
  const Colour book{"BkCl", {{"bookID", 3000}}};
  auto doc = read_psd_document(document(deep, {bare_layer(deep, "Spot", solid(book)),
                                               bare_layer(deep, "Steep", ramp(kRgbBlack, kRgbWhite, 400))}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->notes.size(), 2u);
  EXPECT_EQ(doc->notes[0],
            "\"Spot\" is a solid color fill layer Quoril could not read: the fill color is a color-book entry without "
            "color values. The file holds no pixels for it, so it came in empty.");
  EXPECT_EQ(doc->notes[1],
            "\"Steep\" is a gradient fill layer Quoril could not read: gradient angle 400 is outside -360..=360 "
            "degrees. The file holds no pixels for it, so it came in empty.");
  EXPECT_FALSE(doc->tree.layers[0].fill);
  EXPECT_EQ(pixel(doc->tree.layers[0], 3, 3)[3], 0);

  // A layer whose rectangle and channels hold samples, all of them transparent, is as empty;
  // one with something to show arrives as those pixels.
  for (const std::uint8_t alpha : {0, 255}) {
    SCOPED_TRACE(int(alpha));
    HandLayer stored = bare_layer({"8-bit RGB", 8, 3, 3}, "Stored", solid(book));
    stored.bottom = stored.right = 2;
    for (auto& [id, data] : stored.channels) data = raw_channel(Bytes(4, id == -1 ? alpha : 90));
    auto flat = read_psd_document(document({"8-bit RGB", 8, 3, 3}, {stored}));
    ASSERT_TRUE(flat) << flat.error();
    ASSERT_EQ(flat->notes.size(), 1u);
    EXPECT_EQ(flat->notes[0].ends_with("The file holds no pixels for it, so it came in empty."), alpha == 0)
        << flat->notes[0];
    EXPECT_EQ(flat->notes[0].ends_with("It arrives as pixels, so the fill cannot be re-edited here."), alpha != 0);
  }
}

// Another reader takes the same descriptors for the same colours: ag-psd reads each model's
// channels (grey and CMYK as ink amounts on 0..255, Lab's a and b on -1..1) from the files
// these tests write. Skipped without it.
TEST(PsdDeepFills, AnotherReaderReadsTheFillColoursAlike) {
  const auto found = test::ag_psd_prefix();
  if (!found) GTEST_SKIP() << found.error();
  struct Case {
    Mode mode;
    Colour colour;
    std::string seen;
  };
  const Case cases[] = {
      {{"RGB", 8, 3, 3}, {"RGBC", {{"Rd  ", 200}, {"Grn ", 100}, {"Bl  ", 50}}}, "b=50 g=100 r=200"},
      {{"32-bit RGB", 8, 3, 3}, {"RGBC", {{"redFloat", 1.0}, {"greenFloat", 0.0}, {"blueFloat", 0.05}}}, "fb=0.05 fg=0 fr=1"},
      {{"grey", 8, 1, 1}, {"Grsc", {{"Gry ", 25}}}, "k=63.75"},
      {{"CMYK", 8, 4, 4}, {"CMYC", {{"Cyn ", 0}, {"Mgnt", 50}, {"Ylw ", 100}, {"Blck", 20}}}, "c=0 k=51 m=127.5 y=255"},
      {{"Lab colour in RGB (ag-psd reads no Lab documents)", 8, 3, 3}, {"LbCl", {{"Lmnc", 60}, {"A   ", 40}, {"B   ", -32}}}, "a=0.31 b=-0.25 l=0.6"},
      {{"HSB", 8, 3, 3}, {"HSBC", {{"H   ", 240}, {"Strt", 100}, {"Brgh", 50}}, "H   "}, "b=0.5 h=0.67 s=1"},
  };
  test::TempFolder dir;
  test::write_text(dir.path / "read.js",
                   "const fs = require('fs'); const { readPsd } = require('ag-psd');\n"
                   "const psd = readPsd(fs.readFileSync(process.argv[2]), {skipLayerImageData: true, "
                   "skipCompositeImageData: true, skipThumbnail: true});\n"
                   "const show = c => Object.keys(c).sort().map(k => k + '=' + Math.round(c[k] * 100) / 100).join(' ');\n"
                   "for (const l of psd.children) { const f = l.vectorFill;\n"
                   "  console.log(l.name + '|' + show(f.color || f.colorStops[0].color)); }\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.what);
    const auto psd = dir.path / "fills.psd";
    const Bytes bytes = document(c.mode, {bare_layer(c.mode, "Solid", solid(c.colour)),
                                          bare_layer(c.mode, "Ramp", ramp(c.colour, kRgbWhite))});
    std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string out = test::command_output(
        fmt::format("{}node '{}' '{}' 2>&1", *found, (dir.path / "read.js").string(), psd.string()));
    EXPECT_EQ(out, fmt::format("Solid|{}\nRamp|{}\n", c.seen, c.seen));
  }
}

}  // namespace
}  // namespace quoril::deep_fills
