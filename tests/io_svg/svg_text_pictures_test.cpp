// Colour emoji in SVG text: a font without outlines gives its glyphs as pictures, placed
// where the glyph stands, a joined sequence as the one picture its font holds for it, and the
// letters beside them stay outlines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/svg/svg_reader.h"

namespace quoril {
namespace {

constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

std::vector<const SvgImage*> pictures(const SvgScene& scene) {
  std::vector<const SvgImage*> out;
  for (const auto& layer : scene.layers)
    for (const SvgItem& item : layer.items)
      if (item.kind == SvgItemKind::Image) out.push_back(&std::get<SvgImage>(item.payload));
  return out;
}

// Pixels of the picture near a colour of strong hue.
int pixels_near(const SvgImage& image, std::array<int, 3> rgb) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    if (image.pixels[i + 3] > 200 && std::abs(image.pixels[i] - rgb[0]) < 30 && std::abs(image.pixels[i + 1] - rgb[1]) < 30 &&
        std::abs(image.pixels[i + 2] - rgb[2]) < 30)
      ++n;
  return n;
}

// A text of 32 px at (10, 60) with the attributes and characters given, read.
std::expected<SvgScene, std::string> read_text(const std::string& attributes, const std::string& characters) {
  const std::string file = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\"><text x=\"10\" y=\"60\" "
                           "font-size=\"32\" " + attributes + ">" + characters + "</text></svg>";
  return read_svg_scene({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, SvgOutlineStrokes::Yes);
}

TEST(SvgTextPictures, ColourEmojiComeInAsTheirFontsPicturesWhereTheGlyphsStand) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  const auto read = [](const std::string& text) {
    const std::string file = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">" + text + "</svg>";
    return read_svg_scene({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, SvgOutlineStrokes::Yes);
  };
  // The rainbow flag: a white flag, a variation selector, a joiner and a rainbow, which the
  // font draws as one flag of stripes.
  const auto flag = read("<text x=\"10\" y=\"60\" font-size=\"32\" font-family=\"Noto Color Emoji\">"
                         "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88</text>");
  ASSERT_TRUE(flag) << flag.error();
  const auto flags = pictures(*flag);
  ASSERT_EQ(flags.size(), 1u);
  // The emoji family is installed, though the family list holds no font without outlines: no
  // note calls it missing.
  for (const std::string& note : flag->notes) EXPECT_EQ(note.find("font family"), std::string::npos) << note;
  const SvgImage& stripes = *flags[0];
  // One em and a quarter wide, standing on the baseline with its foot a little below.
  EXPECT_NEAR(double(stripes.width), 32 * 1.25, 3);
  EXPECT_NEAR(double(stripes.x), 10, 3);
  EXPECT_LT(stripes.y, 60 - 20);
  EXPECT_GT(stripes.y + std::int64_t(stripes.height), 60);
  EXPECT_LT(stripes.y + std::int64_t(stripes.height), 60 + 12);
  for (const auto colour : {std::array{217, 0, 0}, std::array{56, 133, 59}, std::array{16, 76, 146}, std::array{92, 23, 125}})
    EXPECT_GT(pixels_near(stripes, colour), 20) << colour[0] << " " << colour[1] << " " << colour[2];

  // Turned a quarter clockwise, the flag's top stripe (red) comes to its right and its foot
  // (purple) to its left.
  const auto turned = read("<text x=\"60\" y=\"60\" font-size=\"32\" font-family=\"Noto Color Emoji\" rotate=\"90\">"
                           "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88</text>");
  ASSERT_TRUE(turned) << turned.error();
  ASSERT_EQ(pictures(*turned).size(), 1u);
  const SvgImage& upright = *pictures(*turned)[0];
  EXPECT_NEAR(double(upright.height), double(stripes.width), 2);
  const auto share_in = [&](std::uint32_t from, std::uint32_t to, std::array<int, 3> rgb) {
    SvgImage part = upright;
    part.pixels.clear();
    for (std::uint32_t y = 0; y < upright.height; ++y)
      for (std::uint32_t x = from; x < to; ++x)
        for (int k = 0; k < 4; ++k) part.pixels.push_back(upright.pixels[(std::size_t(y) * upright.width + x) * 4 + k]);
    return pixels_near(part, rgb);
  };
  const std::uint32_t third = upright.width / 3;
  EXPECT_GT(share_in(2 * third, upright.width, {217, 0, 0}), 20);
  EXPECT_EQ(share_in(0, third, {217, 0, 0}), 0);
  EXPECT_GT(share_in(0, third, {92, 23, 125}), 20);

  // Letters and emoji in one text: the letters as outlines, each emoji a picture after them in
  // order, a skin tone joining the hand before it.
  const auto mixed = read("<text x=\"10\" y=\"60\" font-size=\"20\" font-family=\"DejaVu Sans\">ab"
                          "\xF0\x9F\x8C\x88\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD</text>");
  ASSERT_TRUE(mixed) << mixed.error();
  const auto both = pictures(*mixed);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_GT(both[0]->x, 10 + 15);  // after "ab"
  EXPECT_GE(both[1]->x, both[0]->x + std::int64_t(both[0]->width) - 2);
  EXPECT_GT(pixels_near(*both[1], {186, 141, 104}), 20);  // the medium skin tone
  std::size_t outlines = 0;
  for (const auto& layer : mixed->layers)
    for (const SvgItem& item : layer.items) outlines += item.kind == SvgItemKind::VectorGroup;
  EXPECT_EQ(outlines, 1u);
}

// The presentation selector asks for a character's emoji picture even where the text's face
// has a plain glyph for it; without the selector the plain glyph stays.
TEST(SvgTextPictures, APresentationSelectorAsksForTheEmojiPicture) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  struct Case {
    const char* text;
    std::size_t pictures;
    std::array<int, 3> colour;  // a colour the picture holds, where there is one
  };
  const Case cases[] = {
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 1, {242, 47, 60}},        // a red heart
      {"1\xEF\xB8\x8F\xE2\x83\xA3", 1, {140, 172, 188}},     // keycap one
      {"\xE2\x98\xBA\xEF\xB8\x8F", 1, {252, 194, 27}},       // a smiling face
      {"\xE2\x9D\xA4 \xE2\x98\xBA 12", 0, {}},               // their plain glyphs
  };
  for (const Case& c : cases) {
    const auto scene = read_text("font-family=\"DejaVu Sans\"", c.text);
    ASSERT_TRUE(scene) << scene.error();
    const auto found = pictures(*scene);
    ASSERT_EQ(found.size(), c.pictures) << c.text;
    if (c.pictures) EXPECT_GT(pixels_near(*found[0], c.colour), 20) << c.text;
  }
}

// A colour emoji family named before the family a text is drawn in gives the emoji it has,
// though the installed families leave it out for having no outlines: a lightning bolt and a
// smiling face that the later family also has come as pictures; named after it, they stay
// that family's plain glyphs. Characters that are text first (a heart, a digit) stay the
// later family's unless the emoji are asked for, and letters stay outlines either way.
TEST(SvgTextPictures, AColourEmojiFamilyNamedFirstGivesItsCharacters) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  const struct {
    const char* families;
    std::size_t pictures;
  } cases[] = {
      {"Noto Color Emoji, DejaVu Sans", 2},
      {"'Noto Color Emoji', 'DejaVu Sans'", 2},
      {"No Such Family, noto color emoji, DejaVu Sans", 2},
      {"DejaVu Sans, Noto Color Emoji", 0},
  };
  // A bolt, a smiling face, a heart and a one; then the bolt asked for as text.
  const std::string characters = "\xE2\x9A\xA1 \xF0\x9F\x98\x80 \xE2\x9D\xA4 1 \xE2\x9A\xA1\xEF\xB8\x8E Ab";
  for (const auto& c : cases) {
    const auto scene = read_text(std::string("font-family=\"") + c.families + "\"", characters);
    ASSERT_TRUE(scene) << scene.error();
    const auto found = pictures(*scene);
    ASSERT_EQ(found.size(), c.pictures) << c.families;
    if (c.pictures) EXPECT_GT(pixels_near(*found[1], {252, 194, 27}), 20) << c.families;
    std::size_t outlines = 0;
    for (const auto& layer : scene->layers)
      for (const SvgItem& item : layer.items)
        if (item.kind != SvgItemKind::Image) ++outlines;
    EXPECT_GT(outlines, 0u) << c.families;
  }
}

// With the emoji font named first, a pictograph that is text by default (a thermometer, a
// white flag, a detective) stays the next family's glyph, as one that is emoji by default (a
// lightning bolt) or that a skin tone follows (the detective with one, not a plain detective
// beside a swatch) comes as a picture.
TEST(SvgTextPictures, APictographThatIsTextByDefaultStaysTheNextFamilysGlyph) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"))
    GTEST_SKIP() << "the symbols font is not installed";
  const struct {
    const char* text;
    std::size_t pictures, outlines;
  } cases[] = {
      {"\xF0\x9F\x8C\xA1 \xF0\x9F\x8F\xB3 \xF0\x9F\x95\xB5", 0, 1},
      {"\xE2\x9A\xA1 \xF0\x9F\x95\xB5\xF0\x9F\x8F\xBB", 2, 0},
  };
  for (const auto& c : cases) {
    const auto scene = read_text("font-family=\"Noto Color Emoji, Noto Sans Symbols2\"", c.text);
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_EQ(pictures(*scene).size(), c.pictures) << c.text;
    std::size_t outlines = 0;
    for (const auto& layer : scene->layers)
      for (const SvgItem& item : layer.items) outlines += item.kind != SvgItemKind::Image;
    EXPECT_EQ(outlines, c.outlines) << c.text;
  }
}

// Where the drawn family lacks a pictograph, a character that is text by default takes a plain
// font's glyph (a thermometer and a white flag from the symbol font), and one that is an emoji
// by default the colour picture.
TEST(SvgTextPictures, AFallbackForAMissingPictographFollowsItsPresentation) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"))
    GTEST_SKIP() << "the symbols font is not installed";
  const struct {
    const char* text;
    std::size_t pictures;
  } cases[] = {
      {"\xF0\x9F\x8C\xA1 \xF0\x9F\x8F\xB3", 0},
      {"\xF0\x9F\xA7\xAA", 1},
      {"\xF0\x9F\x8C\xA1\xEF\xB8\x8F", 1},
  };
  for (const auto& c : cases) {
    const auto scene = read_text("font-family=\"DejaVu Sans\"", c.text);
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_EQ(pictures(*scene).size(), c.pictures) << c.text;
    std::size_t outlines = 0;
    for (const auto& layer : scene->layers)
      for (const SvgItem& item : layer.items) outlines += item.kind != SvgItemKind::Image;
    EXPECT_EQ(outlines, c.pictures ? 0u : 1u) << c.text;
  }
}

// A colour emoji fades with its text's fill as a plain glyph would, and text painted with
// nothing shows no emoji either.
TEST(SvgTextPictures, AnEmojiFadesWithItsFill) {
  if (!std::filesystem::exists(kEmojiFont)) GTEST_SKIP() << "the colour emoji font is not installed";
  struct Case {
    const char* paint;
    int alpha;  // the picture's most opaque pixel; -1 for no picture
  };
  const Case cases[] = {
      {"", 255},
      {"fill-opacity=\"0.5\"", 128},
      {"fill=\"rgba(0, 0, 255, 0.25)\"", 64},
      {"fill=\"red\" fill-opacity=\"0.5\" opacity=\"1\"", 128},
      {"fill=\"none\"", -1},
      {"fill=\"none\" stroke=\"black\"", 255},
  };
  for (const Case& c : cases) {
    const auto scene = read_text(std::string("font-family=\"Noto Color Emoji\" ") + c.paint, "\xF0\x9F\x98\x80");
    ASSERT_TRUE(scene) << scene.error();
    const auto found = pictures(*scene);
    ASSERT_EQ(found.size(), c.alpha < 0 ? 0u : 1u) << c.paint;
    if (c.alpha < 0) continue;
    int most = 0;
    for (std::size_t i = 3; i < found[0]->pixels.size(); i += 4) most = std::max<int>(most, found[0]->pixels[i]);
    EXPECT_NEAR(most, c.alpha, 2) << c.paint;
  }
}

}  // namespace
}  // namespace quoril
