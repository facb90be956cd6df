// The OpenRaster writer's stack.xml and archive, and the bounded stack.xml reader that the
// export's read-back runs on them.
#include <gtest/gtest.h>

#include <string>

#include "io/native/container/zip_reader.h"
#include "io/ora/openraster.h"

namespace quoril {
namespace {

// Makes an entry with the fields these tests need and leaves the rest at their defaults. The three
// bytes are no PNG; the tests look at names, structure and attributes, not at pictures.
OraLayerEntry layer(std::string name, std::vector<OraFolderEntry> folders = {}) {
  OraLayerEntry e;
  e.name = std::move(name);
  e.png = {1, 2, 3};
  e.folders = std::move(folders);
  e.composite_op = "svg:src-over";
  return e;
}

// Layers are passed from bottom to top and written from top to bottom, with file numbers counted
// in written order: "again", the last in the list, becomes data/layer0.png.
TEST(OpenRasterWriter, NestsFoldersEscapesNamesAndWritesTheTopLayerFirst) {
  // The last two flags are visibility and passing through. The inner folder has them the other way
  // round from the outer one, so it is written as hidden with isolation="auto", and the outer as
  // visible with "isolate".
  const OraFolderEntry outer{"Outer", "svg:src-over", 1, 1.0f, true, false};
  const OraFolderEntry inner{"In", "svg:multiply", 2, 0.5f, false, true};
  // "split" lies outside the folder between layers that are inside it. A stack element can hold
  // only neighbours, so "Outer" has to be closed and opened again, and it appears twice in the
  // expected text.
  std::vector<OraLayerEntry> layers = {layer("bottom"), layer("a&<>\"'", {outer}), layer("deep", {outer, inner}),
                                       layer("split"), layer("again", {outer})};
  layers[0].opacity = 0.25f;
  layers[0].visible = false;
  layers[0].x = -3;
  // Exclusion has no standard operator, so the bottom layer is expected as svg:src-over.
  layers[0].composite_op = std::string(ora_composite_op(BlendMode::Exclusion));
  layers[0].edit_locked = true;
  layers[2].selected = true;
  layers[2].alpha_locked = true;
  const std::string xml = openraster_stack_xml(640, 480, layers);
  // Compares the whole text, which also fixes attribute order, indentation and number format.
  // Opacity, visibility and position are written even at their defaults, while selected,
  // alpha-preserve and edit-locked appear only when set.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<image version=\"0.0.3\" w=\"640\" h=\"480\" xmlns:quoril=\"urn:x-quoril:openraster\" quoril:color-mixing=\"linear-light\">\n"
            "<stack>\n"
            "  <stack name=\"Outer\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" isolation=\"isolate\">\n"
            "    <layer name=\"again\" src=\"data/layer0.png\" x=\"0\" y=\"0\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" />\n"
            "  </stack>\n"
            "  <layer name=\"split\" src=\"data/layer1.png\" x=\"0\" y=\"0\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" />\n"
            "  <stack name=\"Outer\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" isolation=\"isolate\">\n"
            "    <stack name=\"In\" opacity=\"0.5\" visibility=\"hidden\" composite-op=\"svg:multiply\" isolation=\"auto\">\n"
            "      <layer name=\"deep\" src=\"data/layer2.png\" x=\"0\" y=\"0\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" selected=\"true\" alpha-preserve=\"true\" />\n"
            "    </stack>\n"
            "    <layer name=\"a&amp;&lt;&gt;&quot;&apos;\" src=\"data/layer3.png\" x=\"0\" y=\"0\" opacity=\"1\" visibility=\"visible\" composite-op=\"svg:src-over\" />\n"
            "  </stack>\n"
            "  <layer name=\"bottom\" src=\"data/layer4.png\" x=\"-3\" y=\"0\" opacity=\"0.25\" visibility=\"hidden\" composite-op=\"svg:src-over\" edit-locked=\"true\" />\n"
            "</stack>\n"
            "</image>\n");

  // What was written reads back: the size, the tree, the names.
  auto parsed = parse_stack_xml(xml);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->width, 640u);
  EXPECT_EQ(parsed->height, 480u);
  // The four children from the top are the first "Outer" with "again", then "split", the second
  // "Outer", and "bottom". The indexes below follow this order.
  ASSERT_EQ(parsed->children.size(), 4u);
  EXPECT_TRUE(parsed->children[2].is_stack);
  ASSERT_EQ(parsed->children[2].children.size(), 2u);
  // This is the folder "In": isolation="auto" reads back as not isolated.
  EXPECT_FALSE(parsed->children[2].children[0].isolated);
  EXPECT_EQ(parsed->children[2].children[0].children[0].name, "deep");
  EXPECT_EQ(parsed->children[2].children[1].name, "a&<>\"'");
  EXPECT_FALSE(parsed->children[3].visible);
  EXPECT_EQ(parsed->children[3].x, -3);
  EXPECT_FLOAT_EQ(parsed->children[3].opacity, 0.25f);
  EXPECT_TRUE(parsed->children[3].edit_locked);
  // Flags whose attributes were not written read back as false.
  EXPECT_FALSE(parsed->children[3].selected || parsed->children[3].alpha_locked);
  const OraNode& deep = parsed->children[2].children[0].children[0];
  EXPECT_TRUE(deep.selected && deep.alpha_locked && !deep.edit_locked);

  const auto archive = write_openraster(640, 480, layers, std::vector<std::uint8_t>{9}, std::vector<std::uint8_t>{8});
  auto entries = read_zip_archive(archive);
  ASSERT_TRUE(entries) << entries.error();
  // Nine entries are the mimetype, stack.xml, five layers at 2 to 6, the merged picture and the
  // thumbnail.
  ASSERT_EQ(entries->size(), 9u);
  // The OpenRaster format wants this entry first, so that a program can recognise the file from
  // its opening bytes.
  EXPECT_EQ((*entries)[0].name, "mimetype");
  EXPECT_EQ(std::string((*entries)[0].data.begin(), (*entries)[0].data.end()), "image/openraster");
  EXPECT_EQ((*entries)[1].name, "stack.xml");
  EXPECT_EQ((*entries)[2].name, "data/layer0.png");
  EXPECT_EQ((*entries)[7].name, "mergedimage.png");
  EXPECT_EQ((*entries)[8].name, "Thumbnails/thumbnail.png");
}

// Checks both directions of the name mapping: every mode must write a name that can be read, and
// the names Krita uses must be read without being written.
TEST(OpenRasterWriter, CompositeOpsRoundTripAndUnknownModesWriteSourceOver) {
  // Goes through every byte value below the mode count, so a newly added mode is tested without a
  // change here.
  for (std::uint8_t b = 0; b < kBlendModeCount; ++b) {
    const BlendMode mode = *blend_mode_from_byte(b);
    const auto back = blend_mode_from_composite_op(ora_composite_op(mode));
    // Stops the test before the next line reads through an empty optional.
    ASSERT_TRUE(back.has_value());
    // A mode that comes back as another one is allowed only if it was written as svg:src-over. A
    // wrong pairing such as Multiply written as svg:screen would fail here. Photoshop's Soft Light
    // is the one exception and is checked on its own below.
    if (*back != mode && mode != BlendMode::SoftLightPhotoshop) {
      EXPECT_EQ(ora_composite_op(mode), "svg:src-over") << int(b);
    }
  }
  EXPECT_EQ(ora_composite_op(BlendMode::LinearDodge), "svg:plus");
  // Photoshop's Soft Light has no name of its own: it goes out as the standard one, which is
  // what the name reads back as.
  EXPECT_EQ(ora_composite_op(BlendMode::SoftLightPhotoshop), "svg:soft-light");
  EXPECT_EQ(blend_mode_from_composite_op("svg:soft-light"), BlendMode::SoftLight);
  // Krita writes the modes OpenRaster has no standard name for as names of its own: read, never
  // written (other readers do not know them); only its Hard Mix draws otherwise than ours.
  const std::pair<const char*, BlendMode> krita[] = {
      {"krita:soft_light", BlendMode::SoftLightPhotoshop}, {"krita:linear_burn", BlendMode::LinearBurn},
      {"krita:linear_dodge", BlendMode::LinearDodge},      {"krita:linear light", BlendMode::LinearLight},
      {"krita:vivid_light", BlendMode::VividLight},        {"krita:pin_light", BlendMode::PinLight},
      {"krita:divide", BlendMode::Divide},                 {"krita:subtract", BlendMode::Subtract},
      {"krita:exclusion", BlendMode::Exclusion},           {"krita:darker color", BlendMode::DarkerColor},
      {"krita:lighter color", BlendMode::LighterColor},    {"krita:hard_mix_photoshop", BlendMode::HardMix},
      {"krita:dissolve", BlendMode::Dissolve},
  };
  for (const auto& [name, mode] : krita) {
    EXPECT_EQ(blend_mode_from_composite_op(name), mode) << name;
    EXPECT_NE(ora_composite_op(mode), name) << name;
    // The text describing a difference must be empty for each of these names but Hard Mix, and
    // must not be empty for that one.
    EXPECT_EQ(composite_op_difference(name).empty(), mode != BlendMode::HardMix) << name;
  }
  // Operator names are matched with their case, so the uppercase prefix is not recognised.
  EXPECT_FALSE(blend_mode_from_composite_op("SVG:multiply").has_value());
}

TEST(StackXml, RefusesDamagedTextWithItsReason) {
  // None of the 200 stacks is closed, so the depth limit has to be reported while reading, before
  // the end of the text could cause another error.
  const std::string deep = [] {
    std::string s = "<image w=\"1\" h=\"1\">";
    for (int i = 0; i < 200; ++i) s += "<stack>";
    return s;
  }();
  // The element limit is tested on well-formed text only three levels deep, so neither the depth
  // limit nor damage can be the cause. With the image and the stack it holds 100,003 elements.
  const std::string many = [] {
    std::string s = "<image w=\"1\" h=\"1\"><stack>";
    for (int i = 0; i < 100'001; ++i) s += "<layer src=\"a\"/>";
    return s + "</stack></image>";
  }();
  struct Case {
    std::string text;
    const char* error;
  };
  // Each text has to fail for exactly the reason beside it, so the order of the reader's checks
  // matters as well. A tag ends at the first '>', even between quotes, which leaves the value in
  // name="a>b" unterminated. In the last row " +5 " passes as a number, since the complaint is
  // about the absent stack; "-1" does not pass as a height.
  const Case cases[] = {
      {"", "no root element"},
      {"<?xml", "unterminated XML declaration"},
      {"<!-- x", "unterminated comment"},
      {"<!DOCTYPE", "unterminated <! block"},
      {"<image", "unterminated tag"},
      {"</image>", "closing tag with no open element"},
      {"<image><stack></image>", "mismatched closing tag: expected </stack>, found </image>"},
      {deep, "XML nests deeper than 128 elements"},
      {many, "XML holds more than 100000 elements"},
      {"< />", "empty tag name"},
      {"<image w/>", "attribute without value in <image>: w"},
      {"<image w=1/>", "unquoted attribute value in <image>"},
      {"<layer name=\"a>b\"/>", "unterminated attribute value in <layer>"},
      {"<doc/>", "stack.xml root is <doc>, expected <image>"},
      {"<image w=\"x\" h=\"1\"/>", "stack.xml <image> is missing a numeric w attribute"},
      {"<image w=\"1\" h=\"-1\"/>", "stack.xml <image> is missing a numeric h attribute"},
      {"<image w=\" +5 \" h=\"1\"></image>", "stack.xml has no root <stack>"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_stack_xml(c.text);
    // The error may be read only when there is no value, so this has to stop the test first.
    ASSERT_FALSE(parsed.has_value()) << c.error;
    // The full wording is compared, so changing a message in the reader means changing it here.
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// Covers input that is odd but not refused: unusable values are clamped or replaced by defaults,
// and elements that cannot be used are dropped without failing the file.
TEST(StackXml, ReadsValuesAsTheirRulesSay) {
  auto parsed = parse_stack_xml(
      "<?xml version=\"1.0\"?><!-- c --><image w=\"4\" h=\"3\"><stack>"
      "<layer name=\"&#65;&#x42;&amp;&bogus;&#xD800;&\" src=\"s\" opacity=\"2\" visibility=\"Hidden\" x=\"zz\"/>"
      "<layer name=\"nosrc\"/>"
      "<stack isolation=\" AUTO \" opacity=\"-1\" x=\"4\"><layer src='t' opacity='abc' background_tile='no'/></stack>"
      "<other/></stack></image><image w=\"9\" h=\"9\"/>");
  ASSERT_TRUE(parsed) << parsed.error();
  // The second image element, with a width of 9, follows the end of the root and has no effect.
  EXPECT_EQ(parsed->width, 4u);
  ASSERT_EQ(parsed->children.size(), 2u) << "a layer without src and unknown elements are dropped";
  const OraNode& first = parsed->children[0];
  // &#65; and &#x42; become A and B, and &amp; becomes &. An unknown entity, a surrogate code
  // point, which is no character, and a lone ampersand stay as they were written.
  EXPECT_EQ(first.name, "AB&&bogus;&#xD800;&");
  // The value 2 is clamped to the top of the range from 0 to 1.
  EXPECT_FLOAT_EQ(first.opacity, 1.0f);
  EXPECT_TRUE(first.visible) << "only \"hidden\" hides";
  // Text that is not a number leaves the offset at 0.
  EXPECT_EQ(first.x, 0);
  const OraNode& stack = parsed->children[1];
  EXPECT_TRUE(stack.is_stack);
  // Unlike visibility, isolation is matched without regard to case or surrounding spaces, so "
  // AUTO " counts as auto.
  EXPECT_FALSE(stack.isolated);
  // The value -1 is clamped to the bottom of the range.
  EXPECT_FLOAT_EQ(stack.opacity, 0.0f);
  EXPECT_EQ(stack.x, 4);
  ASSERT_EQ(stack.children.size(), 1u);
  // Unreadable opacity falls back to fully opaque, not to 0, so the layer still shows.
  EXPECT_FLOAT_EQ(stack.children[0].opacity, 1.0f);
  // The value "no" still reads as true for this attribute.
  EXPECT_TRUE(stack.children[0].background_tile);
}

// Only this program's own archives of a document that mixes in linear light mix so when they
// open; every other program's, which name no mixing, mix on their stored values.
TEST(StackXml, ArchivesFromOtherProgramsMixOnTheirStoredValues) {
  const std::vector<OraLayerEntry> layers{layer("only")};
  // The first row leaves the mixing argument out, and the writer then names linear light. The last
  // two rows both have version 0.0.3 and no mixing attribute: the one whose root stack has a name
  // reads as stored values, the one with a bare root stack on its own line reads as linear light.
  const struct {
    std::string text;
    OraMixing mixing;
  } cases[] = {
      {openraster_stack_xml(4, 3, layers), OraMixing::LinearLight},
      {openraster_stack_xml(4, 3, layers, OraMixing::StoredValues), OraMixing::StoredValues},
      {"<image version=\"0.0.1\" w=\"4\" h=\"3\" xres=\"72\" yres=\"72\"><stack isolation=\"isolate\" "
       "name=\"root\" opacity=\"1\"><layer src=\"a.png\"/></stack></image>",
       OraMixing::StoredValues},
      {"<image w=\"4\" h=\"3\"><stack><layer src=\"a.png\"/></stack></image>", OraMixing::StoredValues},
      {"<image version=\"0.0.3\" w=\"4\" h=\"3\"><stack name=\"root\"><layer src=\"a.png\"/></stack></image>",
       OraMixing::StoredValues},
      // This program's archives of linear-light documents before they named their mixing.
      {"<image version=\"0.0.3\" w=\"4\" h=\"3\">\n<stack>\n<layer src=\"a.png\"/></stack></image>",
       OraMixing::LinearLight},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stack_xml(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    // Prints the XML on failure, since the rows have no names of their own.
    EXPECT_EQ(parsed->mixing, c.mixing) << c.text;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The archive says how its layers mix, whichever way, and reads back as it was written; a
// value this build does not know reads as linear light, as earlier builds read the values
// they did not know.
TEST(OpenRasterWriter, TheMixingAttributeNamesEachMixingAndReadsBack) {
  // One entry with nothing but defaults is enough, because the attribute tested belongs to the
  // image element.
  const std::vector<OraLayerEntry> layers = {OraLayerEntry{}};
  const struct {
    OraMixing mixing;
    const char* attribute;
  } cases[] = {{OraMixing::LinearLight, "quoril:color-mixing=\"linear-light\""},
               {OraMixing::StoredValues, "quoril:color-mixing=\"stored-values\""},
               {OraMixing::LinearModes, "quoril:color-mixing=\"linear-modes\""}};
  for (const auto& c : cases) {
    const std::string xml = openraster_stack_xml(8, 8, layers, c.mixing);
    // Checks the written text as well as the value read back. Without this, a writer and reader
    // that agreed on a different spelling would pass, though existing archives use this one.
    EXPECT_TRUE(xml.contains(c.attribute)) << xml;
    auto parsed = parse_stack_xml(xml);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->mixing, c.mixing);
  }
  // Starts from a genuine archive text and changes only the mixing value, so nothing else can
  // affect the result. The 12 is the length of "linear-modes". If the writer stopped using that
  // word, find would return npos and replace would throw, so the test could not pass by accident.
  std::string later = openraster_stack_xml(8, 8, layers, OraMixing::LinearModes);
  later.replace(later.find("linear-modes"), 12, "other-modes");
  // LinearModes went in and LinearLight comes out, so the result is the fallback for an unknown
  // value and not a trace of the original one.
  EXPECT_EQ(parse_stack_xml(later)->mixing, OraMixing::LinearLight);
  // These two check the step from a document's own mixing setting to the one named in the archive.
  EXPECT_EQ(ora_mixing_of(ColorMixing::LinearModes), OraMixing::LinearModes);
  EXPECT_EQ(ora_mixing_of(ColorMixing::StoredValues), OraMixing::StoredValues);
}

}  // namespace
}  // namespace quoril
