// Stroke effects as Photoshop writes them, of every fill and position, on pixel layers, shapes
// and text layers, one or several in a file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_layer_record.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace stroke_effects {

using namespace hand_psd;

// A UTF-16 EngineData string of ASCII text.
std::string utf16(std::string_view ascii) {
  // The two bytes after the parenthesis are the big-endian byte order mark, so "Hi\r" becomes "(",
  // FE FF, 00 48 00 69 00 0D, ")". Nothing is escaped: a parenthesis or backslash in the text
  // would go into the literal as it is.
  std::string out = "(\xFE\xFF";
  // The braces build a string of exactly two characters. A C string starting with a zero byte
  // would end there and lose the letter.
  for (const char c : ascii) out += std::string{'\0', c};
  return out + ")";
}

// A type layer's block: the words "Hi" at (x, y), 10 points of Arial.
Bytes text_block(double x, double y) {
  Bytes out;
  put16(out, 1);
  // The six numbers are an identity matrix followed by the translation, so the text is neither
  // scaled nor turned and (x, y) is its origin.
  for (const double v : {1.0, 0.0, 0.0, 1.0, x, y}) write_descriptor_f64(out, v);
  put16(out, 50);
  // This has to be a std::string, since the UTF-16 parts hold zero bytes. The text ends in a
  // paragraph break that the descriptor's own "Txt " does not have.
  const std::string engine =
      "<< /EngineDict << /Editor << /Text " + utf16("Hi\r") +
      " >> /ParagraphRun << /RunArray [ << /ParagraphSheet << /Properties << /Justification 0 >> >> >> ] >> "
      "/StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << /FontSize 10 >> >> >> ] >> >> "
      "/DocumentResources << /FontSet [ << /Name " + utf16("Arial") + " >> ] >> >>";
  // The count covers the top-level items only: "Txt ", "bounds" and "EngineData". The four edges
  // belong to "bounds", which states its own count of 4. Adding an item means raising the count of
  // the object that holds it.
  Bytes d = begin_descriptor_block(3);
  write_descriptor_text(d, "Txt ", "Hi");
  write_descriptor_object(d, "bounds", "bounds", 4);
  write_descriptor_unit_float(d, "Left", "#Pnt", 0);
  write_descriptor_unit_float(d, "Top ", "#Pnt", -10);
  write_descriptor_unit_float(d, "Rght", "#Pnt", 12);
  write_descriptor_unit_float(d, "Btom", "#Pnt", 2);
  write_descriptor_raw(d, "EngineData", Bytes(engine.begin(), engine.end()));
  out.insert(out.end(), d.begin(), d.end());
  // Photoshop follows the text descriptor with its warp (version, descriptor) and the bounds.
  put16(out, 1);
  // The warp is a second, separate descriptor with a single item, so its count is independent of
  // the one above.
  Bytes warp = begin_descriptor_block(1);
  write_descriptor_enum(warp, "warpStyle", "warpStyle", "warpNone");
  out.insert(out.end(), warp.begin(), warp.end());
  // Four zero words give the trailing bounds 16 bytes. The padding that follows must come last,
  // because it rounds the length of the whole block up to a multiple of four.
  for (int k = 0; k < 4; ++k) put32(out, 0);
  while (out.size() % 4) out.push_back(0);
  return section_block("TySh", out);
}

// The strings are descriptor codes written out unchanged, so each must be exactly four characters,
// trailing space included ("Lnr "). The gradient shape is ignored for the other two fills and left
// empty there.
struct Stroke {
  std::string fill;      // SClr, GrFl or Ptrn
  std::string style;     // gradient shape when GrFl
  std::string position;  // OutF, InsF, CtrF
};

// List entries have no key, so the type tag 'Objc' is written by hand and the class follows
// directly. The 3 counts colour, location and midpoint. Locations run from 0 to 4096, the two ends
// used by the gradient below.
void put_stop(Bytes& d, int location, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  d.insert(d.end(), {'O', 'b', 'j', 'c'});
  write_descriptor_class(d, "Clrt", 3);
  write_descriptor_rgb(d, "Clr ", r, g, b);
  write_descriptor_long(d, "Lctn", location);
  write_descriptor_long(d, "Mdpn", 50);
}

// One stroke of 2 px in an effects block, with the fields Photoshop writes for its fill.
void put_stroke(Bytes& d, const Stroke& s, bool listed);
// The descriptor has two items either way: the master switch, then one stroke object or one list
// of strokes. The flag also selects the block key, and the two must change together: "lmfx" goes
// with the list and "lfx2" with the single object.
Bytes stroke_block(const Stroke& s, bool multi = false) {
  Bytes payload;
  put32(payload, 0);
  Bytes d = begin_descriptor_block(2);
  write_descriptor_bool(d, "masterFXSwitch", true);
  if (multi) {
    // The list length must equal the number of put_stroke calls below. A plain outside colour
    // stroke comes first and the stroke under test second, so the latter is not the first one a
    // reader meets.
    write_descriptor_list(d, "frameFXMulti", 2);
    put_stroke(d, {"SClr", "", "OutF"}, true);
    put_stroke(d, s, true);
  } else {
    put_stroke(d, s, false);
  }
  payload.insert(payload.end(), d.begin(), d.end());
  while (payload.size() % 4) payload.push_back(0);
  return section_block(multi ? "lmfx" : "lfx2", payload);
}

// In a list the object is written as a bare entry with its type tag; otherwise it is a keyed item
// of the enclosing descriptor. Everything after that choice is the same for both.
void put_stroke(Bytes& d, const Stroke& s, bool listed) {
  const bool graded = s.fill == "GrFl", patterned = s.fill == "Ptrn";
  // Nine items are common to all fills, from "enab" to "Clr ". A gradient adds six (Grad, Angl,
  // Type, Rvrs, Dthr, Scl), making 15, and a pattern adds two (Ptrn, Lnkd), making 11. Items
  // nested in Grad or Ptrn are not counted here. A wrong count would make a reader take the
  // following bytes for something else.
  const std::uint32_t items = graded ? 15 : patterned ? 11 : 9;
  if (listed) {
    d.insert(d.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(d, "FrFX", items);
  } else {
    write_descriptor_object(d, "FrFX", "FrFX", items);
  }
  write_descriptor_bool(d, "enab", true);
  write_descriptor_bool(d, "present", true);
  write_descriptor_bool(d, "showInDialog", true);
  write_descriptor_enum(d, "Styl", "FStl", s.position);
  write_descriptor_enum(d, "PntT", "FrFl", s.fill);
  write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
  write_descriptor_unit_float(d, "Opct", "#Prc", 100);
  write_descriptor_unit_float(d, "Sz  ", "#Pxl", 2);
  // The colour is written for gradients and patterns too, so its presence does not tell the fill;
  // "PntT" does.
  write_descriptor_rgb(d, "Clr ", 255, 0, 0);
  if (graded) {
    write_descriptor_object(d, "Grad", "Grdn", 4);
    write_descriptor_text(d, "Nm  ", "Custom");
    write_descriptor_enum(d, "GrdF", "GrdF", "CstS");
    write_descriptor_double(d, "Intr", 4096);
    write_descriptor_list(d, "Clrs", 2);
    put_stop(d, 0, 255, 0, 0);
    put_stop(d, 4096, 0, 0, 255);
    // The gradient object's four items end with the colour list, so from here on the items belong
    // to the stroke again.
    write_descriptor_unit_float(d, "Angl", "#Ang", 0);
    write_descriptor_enum(d, "Type", "GrdT", s.style);
    write_descriptor_bool(d, "Rvrs", false);
    write_descriptor_bool(d, "Dthr", false);
    write_descriptor_unit_float(d, "Scl ", "#Prc", 100);
  }
  if (patterned) {
    // The identifier "dots-id" ties the stroke to the pattern record that the test appends to the
    // file; the two strings must stay equal. The "Lnkd" flag after it is an item of the stroke,
    // not of this object.
    write_descriptor_object(d, "Ptrn", "Ptrn", 2);
    write_descriptor_text(d, "Nm  ", "Dots");
    write_descriptor_text(d, "Idnt", "dots-id");
    write_descriptor_bool(d, "Lnkd", true);
  }
}

// An opaque white 6 x 4 block at (x, y) on a 32 x 16 canvas.
HandLayer block_layer(std::string name, int x, int y, Bytes blocks) {
  HandLayer l;
  l.top = y;
  l.left = x;
  l.bottom = y + 4;
  l.right = x + 6;
  // Each channel has 24 samples, one for each pixel of the 6 x 4 block. Id -1 is the transparency
  // channel, and 255 there makes the block opaque. A change of the block's size must change the 24
  // as well.
  for (std::int16_t id : {0, 1, 2, -1}) l.channels.push_back({id, raw_channel(Bytes(24, 255))});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  return l;
}

// Returns the first match, or null if no layer has the name. The pointer refers into the
// document's own layer list, so the document must outlive it.
const PsdImportLayer* layer_named(const PsdDocument& doc, std::string_view name) {
  for (const PsdImportLayer& l : doc.tree.layers)
    if (l.name == name) return &l;
  return nullptr;
}

// Every layer of a file keeps its stroke, whatever its fill (a colour, a gradient of each shape,
// a pattern) and position: the second and third text layers as the first, at a Fill of 0 %,
// reaching past the canvas, beside a colour stroke.
TEST(PsdStrokeEffects, EveryFillAndPositionIsDrawnOnEveryLayerOfAFile) {
  struct Setting {
    const char* what;
    bool empty_fill, past_edge, beside_colour;
  };
  constexpr Setting kSettings[] = {
      {"plain", false, false, false},
      {"Fill 0 %", true, false, false},
      {"past the canvas's corner", false, true, false},
      {"beside a colour stroke", false, false, true},
  };
  // Seven fills (one colour, five gradient shapes, one pattern) in three positions make 21
  // strokes. With three depths, text on or off and four settings, the loops below read 504 files
  // of three layers each.
  std::vector<Stroke> strokes;
  for (const char* position : {"OutF", "InsF", "CtrF"}) {
    strokes.push_back({"SClr", "", position});
    for (const char* style : {"Lnr ", "Rdl ", "Rflc", "Angl", "Dmnd"}) strokes.push_back({"GrFl", style, position});
    strokes.push_back({"Ptrn", "", position});
  }
  for (const std::uint16_t depth : {std::uint16_t(8), std::uint16_t(16), std::uint16_t(32)})
  for (const Stroke& s : strokes)
    for (const bool text : {false, true})
      for (const Setting& setting : kSettings) {
        SCOPED_TRACE(fmt::format("{} '{}' {}, {}, {}, {} bits", s.fill, s.style, s.position, text ? "text" : "pixels",
                                 setting.what, depth));
        std::vector<HandLayer> layers;
        for (int k = 0; k < 3; ++k) {
          Bytes blocks = stroke_block(s, setting.beside_colour);
          // An option that is off contributes an empty byte string, so the insertion adds nothing
          // and the loop needs no conditions.
          for (const Bytes& more : {setting.empty_fill ? section_block("iOpa", {0, 0, 0, 0}) : Bytes{},
                                    text ? text_block(2 + 10 * k, 10) : Bytes{}})
            blocks.insert(blocks.end(), more.begin(), more.end());
          // The blocks start at x = 2, 12 and 22 and are 6 wide, which leaves gaps of 4 px: two
          // outside strokes of 2 px meet without overlapping. In the shifted setting the first
          // block covers x -3 to 3 and y -2 to 2, so it crosses the corner, while the other two
          // cross only the top edge.
          layers.push_back(block_layer(fmt::format("L{}", k), (setting.past_edge ? -3 : 2) + 10 * k,
                                       setting.past_edge ? -2 : 6, blocks));
          if (depth != 8)
            for (auto& [id, data] : layers.back().channels) {
              Bytes samples;
              // Starting at 2 skips the compression code at the head of the channel data;
              // raw_channel puts a new one in front of the widened samples.
              for (std::size_t i = 2; i < data.size(); ++i) {
                // Multiplying by 257 maps 255 to 65535, the full 16-bit range. At 32 bits the
                // sample is the bit pattern of a float, with 255 becoming 1.0.
                if (depth == 16) put16(samples, data[i] * 257u);
                else put32(samples, std::bit_cast<std::uint32_t>(data[i] / 255.0f));
              }
              data = raw_channel(samples);
            }
        }
        // The pattern block goes after the layer info, at the level of the whole document, and is
        // present in each file whether or not its strokes use a pattern.
        Bytes section = section_of(layer_info(layers));
        const Bytes patterns = section_block("Patt", pattern_record("dots-id", 2, 2));
        section.insert(section.end(), patterns.begin(), patterns.end());
        auto doc = read_psd_document(file_of(header(32, 16, 3, depth, 3), section, {}, version_info("Adobe Photoshop", 15)));
        ASSERT_TRUE(doc) << doc.error();
        for (int k = 0; k < 3; ++k) {
          const std::string name = fmt::format("L{}", k);
          const PsdImportLayer* owner = layer_named(*doc, name);
          ASSERT_NE(owner, nullptr);
          EXPECT_EQ(owner->text.has_value(), text);
          // A stroke may survive in two ways: as a live effect on its layer, or drawn into a
          // separate layer named like "L0's Stroke". The test accepts either, so it does not fix
          // which one a given fill takes.
          const bool live = owner->effects && !owner->effects->strokes.empty();
          const PsdImportLayer* drawn = layer_named(*doc, name + "'s Stroke");
          // Counts the pixels with non-zero alpha, which is every fourth byte from index 3. A
          // drawn layer that exists but is fully transparent therefore does not pass.
          int ink = 0;
          if (drawn)
            for (std::size_t i = 3; i < drawn->pixels.size(); i += 4) ink += drawn->pixels[i] > 0;
          EXPECT_TRUE(live || ink > 0) << name << ": no live stroke and " << ink << " pixels drawn";
        }
      }
}

// A deep document's layer as Photoshop stores a fill there: every channel empty.
HandLayer empty_layer(std::string name, Bytes blocks) {
  HandLayer l;
  // Two zero bytes are the code for raw data with no samples behind it. The rectangle is left at
  // its defaults.
  for (std::int16_t id = -1; id < 3; ++id) l.channels.push_back({id, Bytes{0, 0}});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  return l;
}

void put_rgb(Bytes& d, std::string_view key, double r, double g, double b) {
  write_descriptor_object(d, key, "RGBC", 3);
  write_descriptor_double(d, "Rd  ", r);
  write_descriptor_double(d, "Grn ", g);
  write_descriptor_double(d, "Bl  ", b);
}

// The same colour picked for a colour fill and for a layer's shadow, overlay, stroke and glow
// comes out the same from each: in linear light in a 32-bit document (as its fills are), as
// it is stored in the others.
TEST(PsdStrokeEffects, EffectColoursReadAsTheDocumentsFillColoursAre) {
  // The three values differ, so swapped channels would show. None of them is 0 or 255, the ends
  // that a conversion to linear light leaves unchanged.
  constexpr double kR = 128, kG = 64, kB = 200;
  for (const std::uint16_t depth : {8, 16, 32}) {
    SCOPED_TRACE(fmt::format("{}-bit", depth));
    Bytes fill = begin_descriptor_block(1);
    put_rgb(fill, "Clr ", kR, kG, kB);
    while (fill.size() % 4) fill.push_back(0);
    Bytes payload;
    put32(payload, 0);
    Bytes d = begin_descriptor_block(5);
    write_descriptor_bool(d, "masterFXSwitch", true);
    // Writes the object's header and its first four items, so the count passed in must be 4 plus
    // the items written after the call: 6 for the shadow, 4 for the overlay, 7 for the stroke, 5
    // for the glow. Those extra items must follow before the next call, since everything is
    // appended to the same buffer.
    const auto head = [&](const char* key, std::uint32_t items) {
      write_descriptor_object(d, key, key, items);
      write_descriptor_bool(d, "enab", true);
      write_descriptor_enum(d, "Md  ", "BlnM", "Nrml");
      write_descriptor_unit_float(d, "Opct", "#Prc", 100);
      put_rgb(d, "Clr ", kR, kG, kB);
    };
    head("DrSh", 6);
    write_descriptor_unit_float(d, "Dstn", "#Pxl", 1);
    write_descriptor_unit_float(d, "blur", "#Pxl", 1);
    head("SoFi", 4);
    head("FrFX", 7);
    write_descriptor_enum(d, "Styl", "FStl", "OutF");
    write_descriptor_enum(d, "PntT", "FrFl", "SClr");
    write_descriptor_unit_float(d, "Sz  ", "#Pxl", 1);
    head("OrGl", 5);
    write_descriptor_unit_float(d, "blur", "#Pxl", 2);
    payload.insert(payload.end(), d.begin(), d.end());
    while (payload.size() % 4) payload.push_back(0);
    const Bytes info = layer_info({empty_layer("Fill", section_block("SoCo", fill)),
                                   empty_layer("Styled", section_block("lfx2", payload))});
    Bytes section;
    // An 8-bit file holds its layer info directly in the section. In a deeper one the two zero
    // words are the lengths of an empty layer info and an empty global mask, and the layers follow
    // in a block keyed by depth.
    if (depth == 8) {
      section = section_of(info);
    } else {
      put32(section, 0);
      put32(section, 0);
      const Bytes block = section_block(depth == 16 ? "Lr16" : "Lr32", info);
      section.insert(section.end(), block.begin(), block.end());
    }
    auto doc = read_psd_document(file_of(header(8, 8, 3, depth, 3), section, {}));
    ASSERT_TRUE(doc) << doc.error();
    const PsdImportLayer* filled = layer_named(*doc, "Fill");
    const PsdImportLayer* styled = layer_named(*doc, "Styled");
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(styled, nullptr);
    // The fill layer brought no samples of its own, so 8 x 8 pixels of four bytes show that the
    // reader painted the colour over the whole canvas. Its first pixel is the reference for the
    // four effects.
    ASSERT_EQ(filled->pixels.size(), 8u * 8 * 4);
    const Rgb8 picked{filled->pixels[0], filled->pixels[1], filled->pixels[2]};
    // Without this check the comparisons below would also hold if neither the fill nor the effects
    // were converted.
    if (depth == 32) EXPECT_NE(picked, (Rgb8{128, 64, 200})) << "a 32-bit document's colours are in linear light";
    ASSERT_TRUE(styled->effects) << (doc->notes.empty() ? "" : doc->notes.front());
    const LayerEffects& fx = *styled->effects;
    ASSERT_EQ(fx.drop_shadows.size(), 1u);
    ASSERT_EQ(fx.color_overlays.size(), 1u);
    ASSERT_EQ(fx.strokes.size(), 1u);
    ASSERT_TRUE(fx.outer_glow);
    EXPECT_EQ(fx.drop_shadows[0].color, picked);
    EXPECT_EQ(fx.color_overlays[0].color, picked);
    EXPECT_EQ(fx.strokes[0].color, picked);
    EXPECT_EQ(fx.outer_glow->color, picked);
  }
}

}  // namespace stroke_effects
}  // namespace quoril
