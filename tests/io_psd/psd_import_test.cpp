// A PSD into a layered import and on into a document: an empty profile resource leaves the
// pixels alone, a damaged one refuses the file, and an adjustment layer arrives as one.
#include <gtest/gtest.h>

#include <bit>

#include "tiles/tile_store.h"
#include "color/adjustments/color_lookup.h"
#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "descriptor/big_endian_out.h"
#include "common/environment.h"
#include "effects/effects_model.h"
#include "effects/generated_layers.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_text_export.h"
#include "records/doc_restore_records.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/psd_import.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one set of records, writes it to PSD bytes, reads those back into an import and turns the
// import into a document, checking after each stage. The same records then serve the blend mode
// cases and the damaged profile case, so a change to them shifts the expected pixels further down.
TEST(PsdImport, ProfilesAndAdjustmentLayersReachTheDocument) {
  PsdWriterLayer paint;
  paint.name = "Paint";
  // The fill byte reaches alpha too, so this layer is 180 in all four channels and partly
  // transparent, and comparing the whole buffer later also covers alpha.
  paint.rgba = Bytes(2 * 2 * 4, 180);
  paint.bottom = 2;
  paint.right = 2;
  // A solid red fill layer with the pixels Photoshop draws for it; its block rides where the
  // writer puts adjustment blocks.
  PsdWriterLayer fill = paint;
  fill.name = "Red";
  for (std::size_t i = 0; i < fill.rgba.size(); i += 4) {
    fill.rgba[i] = 255;
    fill.rgba[i + 1] = fill.rgba[i + 2] = 0;
    fill.rgba[i + 3] = 255;
  }
  fill.adjustment = true;
  {
    // The descriptor is assembled by hand: version 16, an empty name, class "null" and one item
    // "Clr ", which is itself an object of class "RGBC" holding three doubles. Each item count
    // must match the keys that follow it, or a reader loses its place.
    Bytes d;
    const auto code = [&](std::string_view c) { d.insert(d.end(), c.begin(), c.end()); };
    // In a descriptor a zero length before a key means that a four-character code follows instead
    // of a counted string, which is why each key here must be exactly four characters, trailing
    // spaces included.
    const auto key = [&](std::string_view k) {
      put32(d, 0);
      code(k);
    };
    put32(d, 16);
    put32(d, 0);
    key("null");
    put32(d, 1);
    key("Clr ");
    code("Objc");
    put32(d, 0);
    key("RGBC");
    put32(d, 3);
    for (const auto& [k, v] : {std::pair{"Rd  ", 255.0}, std::pair{"Grn ", 0.0}, std::pair{"Bl  ", 0.0}}) {
      key(k);
      code("doub");
      // A descriptor double is stored as its IEEE bits with the high word first. 255.0 has the
      // bits 406FE00000000000 in hex, so 406FE000 is written and then 00000000.
      const auto bits = std::bit_cast<std::uint64_t>(v);
      put32(d, static_cast<std::uint32_t>(bits >> 32));
      put32(d, static_cast<std::uint32_t>(bits));
    }
    Bytes block;
    for (char c : std::string_view("8BIMSoCo")) block.push_back(static_cast<std::uint8_t>(c));
    // The length counts the descriptor alone, without the eight bytes of signature and key before
    // it. Here it comes to 108, already a multiple of four, so the block needs no padding.
    put32(block, static_cast<std::uint32_t>(d.size()));
    block.insert(block.end(), d.begin(), d.end());
    fill.adjustment_blocks = block;
  }
  PsdWriterLayer invert;
  invert.name = "Invert";
  invert.adjustment = true;
  invert.adjustment_blocks = encode_psd_adjustment_layer(AdjustmentKind{InvertData{}});
  const std::vector<PsdSectionRecord> records{paint, fill, invert};
  auto plain = write_psd_document(2, 2, 72.0f, {}, records, Bytes(16, 255));
  ASSERT_TRUE(plain);
  auto import = read_psd_bytes(*plain);
  ASSERT_TRUE(import) << import.error();
  // This has to be an ASSERT: the lines below index the layers, and a shorter list would be read
  // out of bounds.
  ASSERT_EQ(import->layers.size(), 3u);
  EXPECT_TRUE(import->notes.empty()) << "a Normal adjustment layer needs no note";
  EXPECT_EQ(import->layers[0].pixels, paint.rgba) << "an empty profile changes nothing";
  EXPECT_TRUE(import->layers[1].fill);
  EXPECT_TRUE(import->layers[2].adjustment);
  EXPECT_TRUE(import->layers[2].pixels.empty());

  auto store = make_tile_store(nullptr, kMinCachePages);
  // The import is moved into the document, so every check on its layers and notes has to come
  // before this call.
  auto doc = build_layered_document(store, std::move(*import), "a.psd");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.layers.size(), 3u);
  EXPECT_TRUE(doc->layers_state.layers[1].fill);
  EXPECT_TRUE(doc->layers_state.layers[2].adjustment);
  EXPECT_FALSE(doc->layers_state.layers[0].adjustment);
  // The document composites: the fill, inverted.
  auto merged = composite_document_rgba(doc->layers_state, 2, 2, 0);
  ASSERT_TRUE(merged) << merged.error();
  // The fill is opaque and hides the paint layer, so the first pixel is 255, 0, 0 before the
  // adjustment and 0, 255, 255 after it, with alpha left at 255.
  EXPECT_EQ(Bytes(merged->begin(), merged->begin() + 4), (Bytes{0, 255, 255, 255}));

  // An adjustment layer in another mode blends its result over what it adjusted in that mode,
  // with no note: the red fill inverted to cyan, multiplied or screened onto the red.
  struct ModeCase {
    BlendMode mode;
    float opacity;
    Bytes pixel;
  };
  // Red times cyan is zero in every color channel, and red screened with cyan is 255 in every one.
  // At half opacity the red channel lies midway between 255 and 0 in linear light, which encodes
  // to about 187 in sRGB; mixing the encoded values would give about 128 instead.
  const ModeCase mode_cases[] = {{BlendMode::Multiply, 1.0f, {0, 0, 0, 255}},
                                 {BlendMode::Screen, 1.0f, {255, 255, 255, 255}},
                                 {BlendMode::Multiply, 0.5f, {187, 0, 0, 255}}};
  for (const ModeCase& c : mode_cases) {
    SCOPED_TRACE(std::string(blend_mode_name(c.mode)) + " at " + std::to_string(c.opacity));
    PsdWriterLayer blended = invert;
    // The writer takes the mode as a plain byte while the import gives back the enum, so the
    // comparison with c.mode after reading also checks that the two numberings agree.
    blended.blend_mode = static_cast<std::uint8_t>(c.mode);
    blended.opacity = c.opacity;
    const std::vector<PsdSectionRecord> in_mode{paint, fill, blended};
    auto read = read_psd_bytes(*write_psd_document(2, 2, 72.0f, {}, in_mode, Bytes(16, 255)));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->layers[2].blend_mode, c.mode);
    // The message after the macro is evaluated only when the check fails, that is when there is at
    // least one note, so front() is not called on an empty list.
    EXPECT_TRUE(read->notes.empty()) << read->notes.front();
    auto mode_store = make_tile_store(nullptr, kMinCachePages);
    auto mode_doc = build_layered_document(mode_store, std::move(*read), "a.psd");
    ASSERT_TRUE(mode_doc) << mode_doc.error();
    auto drawn = composite_document_rgba(mode_doc->layers_state, 2, 2, 0);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(Bytes(drawn->begin(), drawn->begin() + 4), c.pixel);
  }

  // Forty bytes of 7 are no ICC profile. The writer embeds them without complaint, so the refusal
  // has to come from the reader, and it must carry a message.
  auto damaged = write_psd_document(2, 2, 72.0f, Bytes(40, 7), records, Bytes(16, 255));
  ASSERT_TRUE(damaged);
  auto refused = read_psd_bytes(*damaged);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

// A file in another profile comes in converted to sRGB, and its adjustment layers then act on
// the converted colours where Photoshop applies them in the file's own: the note names them.
TEST(PsdImport, AdjustmentsOverConvertedPixelsSaySo) {
  PsdWriterLayer paint;
  paint.name = "Paint";
  paint.rgba = Bytes(2 * 2 * 4, 180);
  paint.bottom = paint.right = 2;
  PsdWriterLayer invert;
  invert.name = "Invert";
  invert.adjustment = true;
  invert.adjustment_blocks = encode_psd_adjustment_layer(AdjustmentKind{InvertData{}});
  // Copied from the invert layer and differing only in name and visibility, so its absence from
  // the note can only come from its being hidden.
  PsdWriterLayer hidden = invert;
  hidden.name = "Hidden";
  hidden.visible = false;
  const Bytes profile = test::adobe_rgb_profile();
  // The lambda returns a value, and the ASSERT macros work only in functions returning void. It
  // therefore uses EXPECT and hands back an empty list when the read fails, which the size check
  // in the caller then catches.
  const auto notes_of = [&](std::span<const std::uint8_t> icc) {
    auto file = write_psd_document(2, 2, 72.0f, icc, std::vector<PsdSectionRecord>{paint, invert, hidden}, Bytes(16, 255));
    EXPECT_TRUE(file);
    auto import = read_psd_bytes(*file);
    EXPECT_TRUE(import) << import.error();
    return import ? import->notes : std::vector<std::string>{};
  };
  const auto converted = notes_of(profile);
  // Two notes are expected and only the second is examined; the size check guards that index.
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_TRUE(converted[1].starts_with("The adjustment layer \"Invert\" is applied here to the sRGB colors the pixels "
                                       "were converted to. Photoshop applies it in the \""))
      << converted[1];
  EXPECT_FALSE(converted[1].contains("Hidden"));
  EXPECT_TRUE(notes_of({}).empty()) << "without a conversion the adjustment acts as in Photoshop";
}

// Photoshop mixes a converted file's layers in the file's own colors, the canvas in sRGB: a
// blend mode or a lowered opacity says so, opaque Normal layers, hidden ones and a file in
// sRGB do not.
TEST(PsdImport, LayersMixedInAnotherProfileSaySo) {
  // Blend 0 is Normal and 1 is Multiply in the writer's numbering. The rows without a note differ
  // from a row with one in a single field: opacity for the opaque Normal layer, visibility for the
  // hidden one, and the profile for the one in sRGB.
  struct Case {
    const char* what;
    std::uint8_t blend;
    float opacity;
    bool visible, profiled, noted;
  } cases[] = {
      {"multiply", 1, 1.0f, true, true, true},
      {"half opacity", 0, 0.5f, true, true, true},
      {"normal and opaque", 0, 1.0f, true, true, false},
      {"hidden multiply", 1, 1.0f, false, true, false},
      {"multiply in sRGB", 1, 1.0f, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PsdWriterLayer base;
    base.name = "Base";
    base.rgba = Bytes(2 * 2 * 4, 180);
    base.bottom = base.right = 2;
    PsdWriterLayer top = base;
    top.name = "Top";
    top.blend_mode = c.blend;
    top.opacity = c.opacity;
    top.visible = c.visible;
    const Bytes profile = c.profiled ? test::adobe_rgb_profile() : Bytes{};
    auto file = write_psd_document(2, 2, 72.0f, profile, std::vector<PsdSectionRecord>{base, top}, Bytes(16, 255));
    ASSERT_TRUE(file);
    auto import = read_psd_bytes(*file);
    ASSERT_TRUE(import) << import.error();
    // The list can hold other notes about the same conversion, so the test searches it rather than
    // counting. It matches only the two ends of the text because the profile's name stands between
    // them.
    const bool noted = std::ranges::any_of(import->notes, [](const std::string& n) {
      return n.starts_with("Photoshop mixes this document's layers in the \"") &&
             n.ends_with("colors may differ from Photoshop's.");
    });
    EXPECT_EQ(noted, c.noted);
  }
}

// A Color Lookup layer comes back with its table; a table that does not parse comes in empty,
// and so does one whose table was never chosen, which Photoshop writes with no settings.
TEST(PsdImport, ColorLookupLayersKeepTheirTable) {
  ColorLookupWire lookup = identity_color_lookup();
  // Dither is switched on so that the comparison after the round trip covers the flag, and so that
  // the layer earns the note about it.
  lookup.dither = true;
  ColorLookupWire broken = identity_color_lookup();
  // Only the table bytes are replaced, here with the text "not a cube"; the other settings stay as
  // in the identity lookup, so the failure comes from the table itself.
  broken.cube = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'u', 'b', 'e'};
  std::vector<PsdSectionRecord> records;
  for (const ColorLookupWire& wire : {lookup, broken}) {
    PsdWriterLayer layer;
    layer.name = "Look";
    layer.adjustment = true;
    layer.adjustment_blocks = encode_psd_adjustment_layer(AdjustmentKind{wire});
    records.emplace_back(std::move(layer));
  }
  // This block is spelled out byte by byte. Its length of 24 is 2 for the version, 4 for the
  // descriptor version, 6 for a name of one null character, 8 for the class and 4 for an item
  // count of zero.
  PsdWriterLayer unchosen;
  unchosen.name = "None";
  unchosen.adjustment = true;
  // Version 1, then a descriptor of class "null" with no items.
  unchosen.adjustment_blocks = {'8', 'B', 'I', 'M', 'c', 'l', 'r', 'L', 0, 0, 0, 24, 0, 1, 0, 0, 0, 16, 0, 0, 0, 1,
                                0, 0, 0, 0, 0, 0, 'n', 'u', 'l', 'l', 0, 0, 0, 0};
  records.emplace_back(std::move(unchosen));
  auto file = write_psd_document(2, 2, 72.0f, {}, records, Bytes(16, 255));
  ASSERT_TRUE(file);
  auto import = read_psd_bytes(*file);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 3u);
  ASSERT_TRUE(import->layers[0].adjustment);
  EXPECT_EQ(std::get<ColorLookupWire>(*import->layers[0].adjustment), lookup);
  // The two layers without a usable table still count among the three imported, so their
  // neighbours keep their places; they just carry no adjustment.
  EXPECT_FALSE(import->layers[1].adjustment);
  EXPECT_FALSE(import->layers[2].adjustment);
  ASSERT_EQ(import->notes.size(), 3u);
  const std::string none = "\"None\" is a Color Lookup layer with no table chosen, which changes nothing. It came in "
                           "as an empty layer.";
  // This note is looked up and then erased wherever it stands, so its place among the others is
  // not fixed. The remaining two keep their order and are checked by index, which matters because
  // both layers are called "Look".
  EXPECT_NE(std::find(import->notes.begin(), import->notes.end(), none), import->notes.end());
  std::erase(import->notes, none);
  EXPECT_EQ(import->notes[0],
            "\"Look\" is a Color Lookup layer with Dither enabled. Quoril keeps the live 3D LUT and preserves the "
            "setting, but does not add Photoshop's spatial dither.");
  EXPECT_TRUE(import->notes[1].starts_with("\"Look\" is a Color Lookup adjustment layer with data Quoril could not "
                                           "read: "))
      << import->notes[1];
}

// A CMYK document converts through its embedded press profile, as that profile converts.
TEST(PsdImport, CmykGoesThroughTheEmbeddedProfile) {
  const Bytes profile = test::cmyk_press_profile();
  Bytes file;
  for (char c : std::string_view("8BPS")) file.push_back(static_cast<std::uint8_t>(c));
  // The fixed header is 26 bytes: signature, version 1, six reserved zeros, 4 channels, height 1,
  // width 3, depth 8 and color mode 4, which is CMYK. Height comes before width.
  put16(file, 1);
  file.insert(file.end(), 6, 0);
  put16(file, 4);
  put32(file, 1);
  put32(file, 3);
  put16(file, 8);
  put16(file, 4);
  // The color mode data section is empty, but its length field must still be there.
  put32(file, 0);
  Bytes resources;
  for (char c : std::string_view("8BIM")) resources.push_back(static_cast<std::uint8_t>(c));
  // Image resource 1039 holds the ICC profile. The two zero bytes after the id are an empty name
  // padded to an even length.
  put16(resources, 1039);
  put16(resources, 0);
  put32(resources, static_cast<std::uint32_t>(profile.size()));
  resources.insert(resources.end(), profile.begin(), profile.end());
  // Resource data is padded to an even size. The resource's own length leaves the pad byte out,
  // while the section length written next includes it.
  if (profile.size() % 2) resources.push_back(0);
  put32(file, static_cast<std::uint32_t>(resources.size()));
  file.insert(file.end(), resources.begin(), resources.end());
  put32(file, 0);  // no layers: the merged image
  // Compression 0 means raw samples, so the planes follow directly with no row table.
  put16(file, 0);
  // Stored bytes are 255 for no ink: paper, full cyan, full black.
  const Bytes planes{255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  file.insert(file.end(), planes.begin(), planes.end());

  auto import = read_psd_bytes(file);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 1u);
  auto press = open_press_profile_bytes(profile, "test");
  ASSERT_TRUE(press) << press.error();
  // The same three pixels in the form the press conversion takes: interleaved instead of one plane
  // after another, and with 255 for full ink. The cyan plane 255, 0, 255 becomes the first byte of
  // each group of four: 0, 255, 0.
  const Bytes inks{0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255};
  Bytes rgb(9);
  press_from_cmyk(*press->core, inks.data(), rgb.data(), 3);
  const Bytes& got = import->layers[0].pixels;
  // The profile's inks are not the generic model's pure primaries.
  EXPECT_NE(Bytes(rgb.begin() + 3, rgb.begin() + 6), (Bytes{0, 255, 255}));
  // The import holds four bytes a pixel and the conversion result three, hence the two strides.
  // The comparison is exact, so the import must give the same bytes as this direct conversion.
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(got[i * 4 + c], rgb[i * 3 + c]) << i << " " << c;
    EXPECT_EQ(got[i * 4 + 3], 255);
  }
}

// A layer with effects opens with them live: the shadow drawn into its own layer under the
// owner, the stroke into one over it, each named after both, and the stack pointing at them.
TEST(PsdImport, LayerEffectsOpenLiveWithTheirDrawnLayers) {
  constexpr std::uint32_t w = 16, h = 12;
  PsdWriterLayer ink;
  ink.name = "Ink";
  ink.top = 4;
  ink.left = 5;
  ink.bottom = 8;
  ink.right = 10;
  // The buffer follows the layer's rectangle, 4 rows of 5 columns, and not the canvas. The
  // rectangle sits inside the canvas with room on all sides for the shadow and the stroke.
  ink.rgba = Bytes(4 * 5 * 4, 200);
  ink.opacity = 0.5f;
  LayerEffects fx;
  fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.8f, 120, 2, 0, 1}};
  fx.strokes = {{{255, 0, 0}, BlendMode::Normal, 1, 1, 0}};
  ink.effects_block = *write_psd_layer_effects(fx);
  auto file = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{ink}, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file);
  auto import = read_psd_bytes(*file);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 3u);
  EXPECT_EQ(import->layers[1].name, "Ink");
  EXPECT_TRUE(import->layers[0].name.starts_with("Ink's ")) << import->layers[0].name;
  // The expected value is 0.4. PSD stores opacity in a byte, so 0.5 may come back as 128/255,
  // which gives about 0.4016; the tolerance allows for that rounding.
  EXPECT_NEAR(import->layers[0].opacity, 0.5f * 0.8f, 0.003f) << "the owner's opacity times the shadow's";
  EXPECT_EQ(import->layers[0].blend_mode, BlendMode::Multiply);
  // Layers run from bottom to top, so 0 is the shadow beneath the owner and 2 is the stroke above
  // it.
  EXPECT_EQ(import->layers[1].effect_layers, (std::vector<std::size_t>{0, 2}));

  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "a.psd");
  ASSERT_TRUE(doc) << doc.error();
  const auto& layers = doc->layers_state.layers;
  ASSERT_EQ(layers.size(), 3u);
  ASSERT_TRUE(layers[1].live_effects);
  // The import refers to the drawn layers by index. The document refers to them by id, so building
  // it has to translate one into the other and keep the order.
  EXPECT_EQ(layers[1].live_effects->outputs, (std::vector<std::uint64_t>{layers[0].id, layers[2].id}));
  EXPECT_TRUE(effect_slots_valid(layers, layers[1].id, *layers[1].live_effects, layers[1].live_effects->outputs, w, h));
}

// One text model yields the placement, the engine data and finally the text block. After the round
// trip the imported record is compared with that model field by field.
TEST(PsdImport, TextLayersCarryTheirWordsBesideThePixels) {
  constexpr std::uint32_t w = 200, h = 100;
  PsdTextExportModel m;
  m.text = "Two\nlines";
  m.font_name = "TimesNewRomanPSMT";
  m.font_size = 20;
  m.leading = 26;
  m.tracking = 50;
  m.justification = 2;  // centre
  m.x = 80;
  m.y = 40;
  m.width = 60;
  m.height = 50;
  m.ascent = 16;
  m.underline = true;
  m.color = {200, 10, 20};
  auto placement = psd_text_placement(m);
  ASSERT_TRUE(placement);
  auto engine = write_engine_data_document(m, 8 << 20);
  ASSERT_TRUE(engine);
  PsdWriterLayer words;
  words.name = "Words";
  words.bottom = 10;
  words.right = 10;
  // A flat 90 looks like no rendering of the text, so finding it again after the import shows that
  // the stored pixels were kept and not redrawn.
  words.rgba = Bytes(10 * 10 * 4, 90);
  words.text_block = write_psd_text_block(m, *placement, *engine);
  auto file = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{words}, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file);
  auto import = read_psd_bytes(*file);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 1u);
  EXPECT_TRUE(import->notes.empty()) << import->notes.front();
  const ImportedLayer& layer = import->layers[0];
  EXPECT_EQ(layer.pixels[0], 90) << "Photoshop's pixels stay until the words are edited";
  ASSERT_TRUE(layer.text);
  const TextLayerData& t = layer.text->record;
  EXPECT_EQ(t.text, "Two\nlines");
  EXPECT_EQ(t.font_family, "TimesNewRomanPSMT") << "the name is matched to a family when the document opens";
  EXPECT_FLOAT_EQ(t.size, 20);
  // Leading sits beside the record and not in it, so it is read from layer.text.
  EXPECT_FLOAT_EQ(layer.text->leading, 26);
  EXPECT_FLOAT_EQ(t.tracking, 1) << "50 thousandths of a 20 px em";
  // The two sides number alignment differently: centre is 2 in the export model and 1 in the
  // record.
  EXPECT_EQ(t.align, 1u);
  EXPECT_TRUE(t.underline);
  EXPECT_EQ(t.color, (Rgb8{200, 10, 20}));
  // The position equals the model's x and y of 80 and 40, with no shift for the ascent of 16 or
  // for half the width of a centred line.
  EXPECT_FLOAT_EQ(t.position[0], 80);
  EXPECT_FLOAT_EQ(t.position[1], 40);
  EXPECT_FALSE(t.wrap_width) << "point text";
}

// The file with `blocks` appended to its layer and mask section (the global blocks).
Bytes with_global_blocks(Bytes file, const Bytes& blocks) {
  // The lambda reads through a reference to the file, so what it returns changes once bytes are
  // inserted or overwritten.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 |
           std::uint32_t{file[at + 3]};
  };
  // The PSD header is 26 bytes long. Each step below skips a four-byte length and the data it
  // counts, which leaves the offset on the length field of the layer and mask section.
  std::size_t at = 26;
  at += 4 + be32(at);  // colour mode data
  at += 4 + be32(at);  // image resources
  // The enlarged length is worked out first but written last, because the insertion below still
  // reads the old length from the file to find where the section ends. The field lies before that
  // point, so inserting does not move it.
  const std::uint32_t length = be32(at) + static_cast<std::uint32_t>(blocks.size());
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at + 4 + be32(at)), blocks.begin(), blocks.end());
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return file;
}

// A smart object's embedded original travels with its layer and placement; without the
// original the layer is Photoshop's pixels alone, with a note.
TEST(PsdImport, PlacedLayersKeepTheirEmbeddedOriginal) {
  constexpr std::uint32_t w = 40, h = 30;
  // Builds the payload of a placed layer block: its type, version 3, the id as a counted string,
  // 16 zero bytes, then four corners as x and y pairs, clockwise from the top left at 2, 3. The id
  // is what links the layer to an embedded original.
  const auto placed_layer = [](const char* name, std::string_view id) {
    Bytes b{'p', 'l', 'c', 'L'};
    put32(b, 3);
    b.push_back(static_cast<std::uint8_t>(id.size()));
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), 16, 0);
    for (const double c : {2.0, 3.0, 30.0, 3.0, 30.0, 25.0, 2.0, 25.0}) write_descriptor_f64(b, c);
    // The writer has no placed layers of its own: the block rides in the slot it keeps for
    // an adjustment's blocks (the layer then has no pixels).
    PsdWriterLayer layer;
    layer.name = name;
    layer.adjustment = true;
    layer.adjustment_blocks = {'8', 'B', 'I', 'M', 'P', 'l', 'L', 'd'};
    put32(layer.adjustment_blocks, static_cast<std::uint32_t>(b.size()));
    layer.adjustment_blocks.insert(layer.adjustment_blocks.end(), b.begin(), b.end());
    return layer;
  };
  // One embedded original, "photo.png", under the id "orig".
  Bytes record{'l', 'i', 'F', 'D'};
  put32(record, 7);
  // The id is a counted string and must match the placed layers' "orig" byte for byte.
  record.push_back(4);
  record.insert(record.end(), {'o', 'r', 'i', 'g'});
  write_descriptor_unicode(record, "photo.png");
  record.insert(record.end(), {'p', 'n', 'g', ' ', '8', 'B', 'I', 'M'});
  // The size of the original is a 64-bit number written as two words, high then low, so these two
  // calls together say 6 bytes.
  put32(record, 0);
  put32(record, 6);
  // A zero here says that no file open descriptor follows, so the six bytes of the original come
  // next.
  record.push_back(0);
  record.insert(record.end(), {1, 2, 3, 4, 5, 6});
  Bytes store;
  // Each record is preceded by its own 64-bit length, which leaves out the padding after it. The
  // length of the surrounding block, written further down, includes that padding.
  put32(store, 0);
  put32(store, static_cast<std::uint32_t>(record.size()));
  store.insert(store.end(), record.begin(), record.end());
  while (store.size() % 4) store.push_back(0);
  Bytes global{'8', 'B', 'I', 'M', 'l', 'n', 'k', '2'};
  put32(global, static_cast<std::uint32_t>(store.size()));
  global.insert(global.end(), store.begin(), store.end());

  // Two layers share the id "orig" and the one between them names an id with no record, so the
  // test covers both a shared original and a lost one.
  const std::vector<PsdSectionRecord> records{placed_layer("Photo", "orig"), placed_layer("Lost", "gone"),
                                              placed_layer("Again", "orig")};
  auto file = write_psd_document(w, h, 72.0f, {}, records, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file);
  // The embedded originals live in a global block that is spliced into the finished file, since
  // the records passed to the writer describe layers only.
  auto import = read_psd_bytes(with_global_blocks(*file, global));
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 3u);
  for (const std::size_t i : {0u, 2u}) {
    const auto& placed = import->layers[i].placed_original;
    ASSERT_TRUE(placed) << i;
    EXPECT_EQ(placed->text_1, "orig");
    EXPECT_EQ(placed->text_2, "photo.png");
    EXPECT_EQ(placed->embedded, (Bytes{1, 2, 3, 4, 5, 6})) << "each layer its own copy";
    EXPECT_EQ(placed->quad, (std::array<double, 8>{2, 3, 30, 3, 30, 25, 2, 25}));
  }
  EXPECT_FALSE(import->layers[1].placed_original);
  ASSERT_EQ(import->notes.size(), 1u);
  EXPECT_EQ(import->notes[0],
            "\"Lost\" is a smart object whose usable original is not embedded in this import. It may be externally "
            "linked, invalid, or skipped by a resource limit. It arrives as the pixels Photoshop rendered, without the "
            "original to replace or export.");

  auto tiles = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(tiles, std::move(*import), "placed.psd");
  ASSERT_TRUE(doc) << doc.error();
  const Layer& photo = doc->layers_state.layers[0];
  ASSERT_TRUE(photo.placed_image);
  // The placed data must carry the id its layer was given in the document, as that is how the two
  // stay tied together.
  EXPECT_EQ(photo.placed_image->data.layer_id, photo.id);
  EXPECT_EQ(photo.placed_image->data.embedded.size(), 6u);
  EXPECT_FALSE(doc->layers_state.layers[1].placed_image);
}

}  // namespace
}  // namespace quoril
