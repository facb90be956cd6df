// Text layers as SVG text: the block laid out in its installed face (the face chosen as the
// layout would, the em size from the face's extent) and written line by line.
#include <gtest/gtest.h>

#include <cmath>

#include "io/svg/svg_text_export.h"
#include "text/text_block.h"

namespace quoril {
namespace {

// One block is changed step by step and written again, so a value set early, such as the box, font
// or fill, still holds in the later checks unless a step replaces it.
TEST(SvgTextWriter, LinesAnchorsAndStyleAttributes) {
  SvgTextBlock b;
  b.lines = {{"A", false}, {"", false}, {"B & \"C\"", true}};
  b.font_family = "Sans & \"Co\"";
  b.centre_x = 100;
  b.centre_y = 50;
  b.box_width = 80;
  b.box_height = 40;
  b.first_baseline = 12;
  b.line_advance = 15;
  b.font_size = 20;
  b.fill = {255, 0, 16};
  // Turn and spacing this close to zero count as none: the expected text below has neither a
  // transform nor a letter-spacing attribute.
  b.rotation = 0.0000005f;
  b.letter_spacing = -0.00005f;
  std::string body;
  write_svg_text_block(b, body);
  // The box's left edge is 100 - 80/2 = 60 and its top 50 - 40/2 = 30, so the first baseline is 30
  // + 12 = 42. The third line sits two advances lower, at 42 + 2 * 15 = 72. Only the justified
  // line gets a textLength, which is the box width.
  EXPECT_EQ(body,
            "<text font-family=\"Sans &amp; &quot;Co&quot;\" font-size=\"20\" fill=\"#ff0010\">\n"
            "<tspan x=\"60\" y=\"42\">A</tspan>\n"
            "<tspan x=\"60\" y=\"72\" textLength=\"80\" lengthAdjust=\"spacing\">B &amp; &quot;C&quot;</tspan>\n"
            "</text>\n")
      << "the empty line writes nothing but keeps its place";

  b.lines = {{"A", false}};
  // Alignment 2 anchors lines by their end at the box's right edge, 100 + 80/2 = 140.
  b.alignment = 2;
  b.bold = b.italic = b.underline = true;
  b.letter_spacing = 1.5f;
  b.outline = true;
  // The stroke is written at twice this width, 6, because it is centred on the glyph edge and
  // painted first: the fill then covers the inner half and 3 stays visible outside.
  b.outline_width = 3;
  b.outline_color = {0, 0, 255};
  // Radians here, degrees in the SVG: 0.5 * 180 / pi = 28.648, turned about the block's centre.
  b.rotation = 0.5f;
  body.clear();
  write_svg_text_block(b, body);
  EXPECT_EQ(body,
            "<text font-family=\"Sans &amp; &quot;Co&quot;\" font-size=\"20\" fill=\"#ff0010\" font-weight=\"bold\" "
            "font-style=\"italic\" text-decoration=\"underline\" letter-spacing=\"1.5\" paint-order=\"stroke\" "
            "stroke=\"#0000ff\" stroke-width=\"6\" stroke-linejoin=\"round\" transform=\"rotate(28.648 100 50)\" "
            "text-anchor=\"end\">\n"
            "<tspan x=\"140\" y=\"42\">A</tspan>\n"
            "</text>\n");
  b.alignment = 1;
  body.clear();
  write_svg_text_block(b, body);
  EXPECT_NE(body.find("text-anchor=\"middle\">\n<tspan x=\"100\""), std::string::npos) << body;
  b.lines.clear();
  body.clear();
  write_svg_text_block(b, body);
  EXPECT_EQ(body, "") << "a block without lines writes nothing";
}

TEST(SvgTextBlock, LaysTheTextOutInItsInstalledFaceOrGivesNone) {
  FontRegistry fonts(svg_installed_families());
  if (fonts.families().empty()) GTEST_SKIP() << "no fonts are installed";
  // Index 0 is a valid fallback only because an empty list has already skipped the test.
  const FontFamilyEntry& family = fonts.families()[fonts.default_family().value_or(0)];
  TextBlock block;
  block.text = "One two three four\nfive";
  block.family = family.name;
  // The cast to unsigned char matters, since toupper is undefined for negative values other than
  // EOF. The name expected back is the registry's spelling, not this upper-case one.
  for (char& c : block.family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // case is ignored
  block.size = 30;
  block.position = {200, 100};
  block.box_width = 120;
  block.align = 3;  // justify
  auto text = svg_text_block(block, fonts);
  ASSERT_TRUE(text) << family.name;
  EXPECT_EQ(text->font_family, family.name);
  ASSERT_GE(text->lines.size(), 3u) << "wrapped in the box, then the second paragraph";
  EXPECT_TRUE(text->lines.front().justified);
  EXPECT_EQ(text->lines.back().text, "five");
  EXPECT_FALSE(text->lines.back().justified) << "a paragraph's last line is not stretched";
  EXPECT_FLOAT_EQ(text->centre_x, 200);
  EXPECT_GT(text->first_baseline, 0);
  EXPECT_GT(text->line_advance, 0);
  EXPECT_EQ(text->alignment, 0) << "justified text starts at the left";
  // The em size: the face's units per em over its ascender-to-descender extent.
  SharedFontFace face = fonts.load_face(fonts.default_family().value_or(0), false, false);
  ASSERT_TRUE(face);
  // A descender below the baseline is negative, so subtracting it adds to the height: 1000 and
  // -200 give 1200.
  const int extent = int(face->ascender) - int(face->descender);
  // Guards the division, and passes over a face that gives no units per em. With 1000 units and an
  // extent of 1200, size 30 becomes an em size of 25.
  if (extent > 0 && face->units_per_em != 0) {
    EXPECT_NEAR(text->font_size, face->units_per_em * 30.0f / extent, 1e-3);
  }

  // Each copy differs from the block that worked in one field, so that field alone explains the
  // empty result.
  TextBlock missing = block;
  missing.family = "No Such Family Anywhere";
  EXPECT_FALSE(svg_text_block(missing, fonts));
  TextBlock spaces = block;
  spaces.text = " \n\t ";
  EXPECT_FALSE(svg_text_block(spaces, fonts));
}

}  // namespace
}  // namespace quoril
