// PSD text layers read into one editable text record: transforms that cannot be edited,
// font, size, colour, alignment and box from EngineData, and the notes a layer gets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>


#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_text_import.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe a readable block apart from the engine data, which each case supplies. The
// bounds are left, top, right, bottom, relative to the transform's origin.
struct Block {
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
  std::string engine;
  std::optional<std::string> txt = "Hi";  // none: the words come from EngineData
  std::array<double, 4> bounds{0, -10, 40, 2};
};

// Returns the bare payload without a block header, which is the form read_psd_text_block takes. It
// ends after the descriptor, with no warp or trailing bounds.
Bytes block_of(const Block& b) {
  Bytes out;
  put16(out, 1);
  for (const double v : b.transform) write_descriptor_f64(out, v);
  put16(out, 50);
  // The item count has to drop to 2 when the "Txt " item is left out, or it would promise an item
  // that is not there.
  Bytes d = begin_descriptor_block(b.txt ? 3 : 2);
  if (b.txt) write_descriptor_text(d, "Txt ", *b.txt);
  write_descriptor_object(d, "bounds", "bounds", 4);
  write_descriptor_unit_float(d, "Left", "#Pnt", b.bounds[0]);
  write_descriptor_unit_float(d, "Top ", "#Pnt", b.bounds[1]);
  write_descriptor_unit_float(d, "Rght", "#Pnt", b.bounds[2]);
  write_descriptor_unit_float(d, "Btom", "#Pnt", b.bounds[3]);
  write_descriptor_raw(d, "EngineData", Bytes(b.engine.begin(), b.engine.end()));
  out.insert(out.end(), d.begin(), d.end());
  return out;
}

// A UTF-16 EngineData string of ASCII text.
std::string utf16(std::string_view ascii) {
  std::string out = "(\xFE\xFF";
  for (const char c : ascii) out += std::string{'\0', c};
  return out + ")";
}

// The arguments are pasted in as raw EngineData. The style and paragraph strings are the inside of
// a dictionary, while fonts and extra runs must be complete "<< ... >>" entries, because they are
// elements of arrays. The extra runs come after the first run, so they are the later ones when
// styles are compared.
std::string engine_of(std::string_view style, std::string_view paragraph = "/Justification 0",
                      std::string fonts = "<< /Name " + utf16("Arial") + " >>", std::string_view extra_runs = "",
                      std::string_view shape = "") {
  return "<< /EngineDict << /Editor << /Text " + utf16("Hi\r") +
         " >> /ParagraphRun << /RunArray [ << /ParagraphSheet << /Properties << " + std::string(paragraph) +
         " >> >> >> ] >> /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << " + std::string(style) +
         " >> >> >> " + std::string(extra_runs) + " ] >> /Rendered << /Shapes << /Children [ << /Cookie << /Photoshop << " +
         std::string(shape) + " >> >> >> ] >> >> >> /DocumentResources << /FontSet [ " + fonts + " ] >> >>";
}

TEST(PsdTextImport, TransformsOutsideTheEditableRangeAreRefused) {
  struct Case {
    std::array<double, 6> transform;
    std::string error;  // empty: reads
  };
  // The first four numbers are the images of the two axes. The second case is a quarter turn and
  // reads, as its axes keep equal length and orientation. In the third they are 2 and 3 long. In
  // the shear case both axes are (1, 0), so the determinant is 0, yet shear is the expected
  // message; "degenerate" is expected for the all-zero matrix.
  const Case cases[] = {
      {{2, 0, 0, 2, 10, 20}, ""},
      {{0, 1, -1, 0, 0, 0}, ""},
      {{2, 0, 0, 3, 0, 0}, "the text transform has non-uniform scale"},
      {{-1, 0, 0, 1, 0, 0}, "the text transform contains a reflection"},
      {{1, 0, 1, 0, 0, 0}, "the text transform contains shear"},
      {{0, 0, 0, 0, 0, 0}, "the text transform is degenerate"},
      {{NAN, 0, 0, 1, 0, 0}, "the transform holds a non-finite number"},
  };
  for (const Case& c : cases) {
    Block b;
    b.transform = c.transform;
    b.engine = engine_of("/FontSize 10");
    auto read = read_psd_text_block(block_of(b), 100, 100);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read) << c.error;
      EXPECT_EQ(read.error(), c.error);
    }
  }
  // A 2-byte version, six 8-byte numbers and another 2-byte value make 52 bytes, so 51 is one
  // short. The version here is 0, but the length is what gets reported, so it is checked first.
  EXPECT_EQ(read_psd_text_block(Bytes(51, 0), 1, 1).error(), "the block is too short to hold a transform");
  Bytes v2(52, 0);
  // The version is big-endian, so its low byte is the second one.
  v2[1] = 2;
  EXPECT_EQ(read_psd_text_block(v2, 1, 1).error(), "unsupported text block version 2");
}

TEST(PsdTextImport, StyleFontColourAlignmentAndBoxAreRead) {
  Block b;
  b.transform = {2, 0, 0, 2, 10, 20};
  // No font size is given, so the default applies. The fill's first value is alpha; the others
  // become 255, 128 (.5 x 255 = 127.5, rounded up) and 255, the 2 being clamped.
  b.engine = engine_of("/Font 0 /Tracking 100 /FauxBold true /FillColor << /Type 1 /Values [ 1 1 .5 2 ] >>",
                       "/Justification 1");
  auto read = read_psd_text_block(block_of(b), 100, 100);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "Hi");
  EXPECT_EQ(read->font_name, "Arial");
  EXPECT_FLOAT_EQ(read->font_size, 24) << "12 by default, times the scale";
  // Line height is 1.2 times the scaled size of 24.
  EXPECT_FLOAT_EQ(read->line_height, 28.8f);
  // Tracking counts thousandths of the font size: 24 x 100 / 1000.
  EXPECT_FLOAT_EQ(read->letter_spacing, 2.4f);
  EXPECT_EQ(read->fill, (std::array<std::uint8_t, 3>{255, 128, 255}));
  EXPECT_EQ(read->alignment, 2) << "Photoshop's 1 is right";
  EXPECT_TRUE(read->bold);
  EXPECT_FALSE(read->box_width);
  // The default bounds have their centre at (20, -4). The transform doubles that and adds (10,
  // 20), giving (50, 12).
  EXPECT_FLOAT_EQ(read->center_x, 10 + 2 * 20);
  EXPECT_FLOAT_EQ(read->center_y, 20 + 2 * -4);

  // Box text, a centre far away clamped, the text from EngineData without its last break.
  b.transform = {1, 0, 0, 1, 5000, 0};
  // With no "Txt " item the words come from the engine data, where they are "Hi\r".
  b.txt.reset();
  b.engine = engine_of("/FontSize 10", "/Justification 2", "<< /Name " + utf16(" ") + " >>", "",
                       "/ShapeType 1 /BoxBounds [ 0 0 240 80 ]");
  // The blank DocumentResources name falls back to the ResourceDict set.
  b.engine = engine_of("/FontSize 10", "/Justification 2", "<< /Name " + utf16(" ") + " >>", "",
                       "/ShapeType 1 /BoxBounds [ 0 0 240 80 ]");
  // The string ends in the ">>" that closes the outermost dictionary, so inserting two characters
  // before the end makes ResourceDict a sibling of DocumentResources. A change to the end of
  // engine_of would break this offset.
  b.engine.insert(b.engine.size() - 2, "/ResourceDict << /FontSet [ << /Name " + utf16("Z") + " >> ] >> ");
  auto box = read_psd_text_block(block_of(b), 100, 60);
  ASSERT_TRUE(box) << box.error();
  EXPECT_EQ(box->font_name, "Z");
  ASSERT_TRUE(box->box_width);
  EXPECT_FLOAT_EQ(*box->box_width, 240);
  // The centre would be at 5000 + 20. It is limited to the width of 100 plus the larger canvas
  // side, also 100.
  EXPECT_FLOAT_EQ(box->center_x, 200) << "the larger side beyond the edge";
  EXPECT_EQ(box->alignment, 1);
  EXPECT_EQ(box->text, "Hi");
}

TEST(PsdTextImport, BadStylesAreRefusedAndMixedStylesNoted) {
  struct Case {
    std::string engine;
    std::string error;
  };
  // The font set has a single entry, so index 3 is past its end, whereas a negative index is
  // reported as not being a number at all. The last case has no StyleRun.
  const Case cases[] = {
      {engine_of("/FillColor << /Type 2 /Values [ 1 0 0 0 ] >>"), "its color is in an unsupported space (FillColor type 2)"},
      {engine_of("/FillColor << /Type 1 /Values [ 1 0 0 ] >>"), "the fill color has fewer than four components"},
      {engine_of("/Font 3"), "the font set has no entry 3"},
      {engine_of("/Font -1"), "the font index is not a number"},
      {"<< /EngineDict << >> >>", "the text carries no character style"},
  };
  for (const Case& c : cases) {
    Block b;
    b.engine = c.engine;
    auto read = read_psd_text_block(block_of(b), 10, 10);
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }

  Block mixed;
  mixed.engine = engine_of("/FontSize 10", "/Justification 0", "<< /Name " + utf16("A") + " >>",
                           "<< /StyleSheet << /StyleSheetData << /FontSize 20 >> >> >>");
  // Here the second run sets a Tracking that the first run does not have, and this counts as a mix
  // even though no key has two different values.
  Block same = mixed;
  same.engine = engine_of("/FontSize 10", "/Justification 0", "<< /Name " + utf16("A") + " >>",
                          "<< /StyleSheet << /StyleSheetData << /Tracking 5 >> >> >>");
  for (const auto& [b, differs] : {std::pair{mixed, true}, std::pair{same, true}}) {
    auto read = read_psd_text_block(block_of(b), 10, 10);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->mixed_styles, differs);
  }
  // The reverse case: the later run is empty, so the font size of the first has nothing to be
  // compared with.
  Block lacking = mixed;
  lacking.engine = engine_of("/FontSize 10", "/Justification 0", "<< /Name " + utf16("A") + " >>",
                             "<< /StyleSheet << /StyleSheetData << >> >> >>");
  EXPECT_FALSE(read_psd_text_block(block_of(lacking), 10, 10)->mixed_styles) << "keys a later run lacks are not compared";

  // Both calls append to the same list, so the order of the notes follows the order of the calls.
  // The first layer is imported despite its note; the second yields nothing, as 10 bytes cannot
  // hold the transform.
  std::vector<std::string> notes;
  const Bytes payload = block_of(mixed);
  const Bytes broken(10, 0);
  EXPECT_TRUE(import_psd_text_layer({{{'T', 'y', 'S', 'h'}, payload}}, 10, 10, "Title", notes));
  EXPECT_FALSE(import_psd_text_layer({{{'T', 'y', 'S', 'h'}, broken}}, 10, 10, "Title", notes));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].starts_with("The text layer \"Title\" mixes more than one style.")) << notes[0];
  EXPECT_EQ(notes[1], "The text layer \"Title\" could not be read as editable text (the block is too short to hold a "
                      "transform), so its words arrive as pixels.");
  // The pair "\r\n" becomes one break, not two, and a lone "\r" becomes one as well.
  EXPECT_EQ(normalize_line_breaks("a\r\nb\rc\n"), "a\nb\nc\n");
}

}  // namespace
}  // namespace quoril
