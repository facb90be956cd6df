#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <imgui.h>

#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"

namespace quoril {
namespace {

// A fake disk: the files that exist, each with a distinct content byte.
FontEnvironment fake_disk(std::set<std::string> files, std::optional<std::string> windir = {}) {
  FontEnvironment env;
  env.windir = std::move(windir);
  env.read = [files = std::move(files)](const std::filesystem::path& p) -> std::optional<std::vector<std::uint8_t>> {
    if (!files.contains(p.string())) return std::nullopt;
    const std::string s = p.string();
    std::vector<std::uint8_t> bytes(s.begin(), s.end());
    return bytes;
  };
  return env;
}

std::string source_of(const FontDefinitions& defs, const char* name) {
  const FontData* d = defs.find_data(name);
  return d ? d->source.string() : std::string("(none)");
}

std::vector<std::string> family(const FontDefinitions& defs, const char* name) {
  const FontFamilyDef* f = defs.find_family(name);
  return f ? f->fonts : std::vector<std::string>{"(missing)"};
}

using Names = std::vector<std::string>;

TEST(Fonts, FirstReadableCandidateGivesBothFaces) {
  const auto defs = setup_ui_fonts(fake_disk({"/System/Library/Fonts/SFNS.ttf"}));
  EXPECT_EQ(family(defs, kFamilyProportional), (Names{"system-ui", "toolkit-default", "phosphor"}));
  EXPECT_EQ(family(defs, kFamilySemibold), (Names{"system-ui-semibold", "system-ui", "toolkit-default", "phosphor"}));
  const FontData* sb = defs.find_data(kFontSystemUiSemibold);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->weight_axis, 600.0f);
  EXPECT_EQ(sb->source, "/System/Library/Fonts/SFNS.ttf");
}

TEST(Fonts, LaterCandidateWhenTheEarlierIsMissing) {
  const auto defs = setup_ui_fonts(fake_disk({"/System/Library/Fonts/SFNSText.ttf"}));
  EXPECT_EQ(source_of(defs, kFontSystemUi), "/System/Library/Fonts/SFNSText.ttf");
  EXPECT_EQ(source_of(defs, kFontSystemUiSemibold), "/System/Library/Fonts/SFNSText.ttf");
}

TEST(Fonts, WindirSemiboldFallsBackToTheVariableFace) {
  const auto defs = setup_ui_fonts(fake_disk({"C:/W/Fonts/segoeui.ttf", "C:/W/Fonts/SegUIVar.ttf"}, "C:/W"));
  EXPECT_EQ(source_of(defs, kFontSystemUi), "C:/W/Fonts/segoeui.ttf");
  EXPECT_EQ(source_of(defs, kFontSystemUiSemibold), "C:/W/Fonts/SegUIVar.ttf");
  EXPECT_EQ(defs.find_data(kFontSystemUiSemibold)->weight_axis, 600.0f);
  // Without WINDIR the Windows folder is never looked at.
  const auto none = setup_ui_fonts(fake_disk({"C:/W/Fonts/segoeui.ttf"}));
  EXPECT_EQ(none.find_data(kFontSystemUi), nullptr);
}

TEST(Fonts, LinuxCandidateWithoutItsBoldHasNoSemiboldFace) {
  const auto defs = setup_ui_fonts(fake_disk({"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}));
  EXPECT_EQ(source_of(defs, kFontSystemUi), "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  EXPECT_EQ(defs.find_data(kFontSystemUiSemibold), nullptr);
  EXPECT_EQ(family(defs, kFamilySemibold), family(defs, kFamilyProportional));
}

TEST(Fonts, NothingReadableKeepsTheToolkitFontsAndASemiboldCopy) {
  const auto defs = setup_ui_fonts(fake_disk({}));
  EXPECT_EQ(family(defs, kFamilyProportional), (Names{"toolkit-default", "phosphor"}));
  EXPECT_EQ(family(defs, kFamilySemibold), (Names{"toolkit-default", "phosphor"}));
  EXPECT_EQ(family(defs, kFamilyMonospace), (Names{"toolkit-default"}));
}

TEST(Fonts, CjkFaceGoesLastInEveryFamily) {
  const auto defs = setup_ui_fonts(fake_disk({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                              "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"}));
  for (const char* f : {kFamilyProportional, kFamilySemibold, kFamilyMonospace})
    EXPECT_EQ(family(defs, f).back(), "system-cjk") << f;
  EXPECT_EQ(source_of(defs, kFontSystemCjk), "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc");
  EXPECT_EQ(family(defs, kFamilySemibold),
            (Names{"system-ui-semibold", "system-ui", "toolkit-default", "phosphor", "system-cjk"}));
}

TEST(Fonts, DesktopFaceComesBeforeTheFixedCandidates) {
  FontEnvironment env = fake_disk({"/desk/Sans.ttf", "/desk/Sans-SemiBold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  env.desktop_regular = [] { return std::optional<DesktopFace>(DesktopFace{"/desk/Sans.ttf", 0}); };
  env.desktop_semibold = [] { return std::optional<DesktopFace>(DesktopFace{"/desk/Sans-SemiBold.ttf", 0}); };
  const auto defs = setup_ui_fonts(env);
  EXPECT_EQ(source_of(defs, kFontSystemUi), "/desk/Sans.ttf");
  EXPECT_EQ(source_of(defs, kFontSystemUiSemibold), "/desk/Sans-SemiBold.ttf");
}

TEST(Fonts, EveryIconTheProgramDrawsHasAGlyph) {
  const auto font = phosphor_font_data();
  ASSERT_FALSE(font.empty()) << "the Phosphor icon font was not embedded: run scripts/install-deps";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  for (char32_t cp : kUsedIcons) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << static_cast<unsigned>(cp);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The atlas reads the definitions' bytes in place, leaves freeing them to the definitions
// (a rebuild and the atlas's end free nothing twice), and bakes the same pixels every time.
TEST(Fonts, TheAtlasReadsTheFontBytesInPlaceAndRebuildsTheSamePixels) {
  const FontDefinitions defs = setup_ui_fonts();
  std::vector<unsigned char> first;
  {
    ImFontAtlas atlas;
    build_font_atlas(atlas, defs, {1.0f, false});
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    first.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    ASSERT_FALSE(atlas.ConfigData.empty());
    for (const ImFontConfig& cfg : atlas.ConfigData) {
      if (cfg.FontData == nullptr || !cfg.FontDataOwnedByAtlas) continue;
      // Only the toolkit's own compressed font is unpacked into memory the atlas owns.
      const bool from_defs = std::any_of(defs.data.begin(), defs.data.end(), [&](const FontData& d) {
        const auto* at = d.bytes ? d.bytes->data() : d.embedded.data();
        return at != nullptr && at == cfg.FontData;
      });
      EXPECT_FALSE(from_defs) << "the atlas would free bytes the definitions hold";
    }
    build_font_atlas(atlas, defs, {1.0f, false});
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), pixels, pixels + static_cast<std::size_t>(width) * height));
  }
  // The bytes outlived both builds and the atlas: a new atlas bakes the same pixels from them.
  ImFontAtlas again;
  build_font_atlas(again, defs, {1.0f, false});
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  again.GetTexDataAsAlpha8(&pixels, &width, &height);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(width) * height);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), pixels));
}

// With the machine's own fonts: the Language menu's "日本語" draws in any interface language,
// and in the Japanese interface every character of its texts draws at every baked size.
TEST(Fonts, JapaneseGlyphsAtEverySizeTheInterfaceDraws) {
  const FontDefinitions defs = setup_ui_fonts();
  if (!defs.find_data(kFontSystemCjk)) GTEST_SKIP() << "no CJK font on this machine";
  {
    ImFontAtlas atlas;
    const FontSet fonts = build_font_atlas(atlas, defs, {1.0f, false});
    for (ImWchar c : {0x65E5, 0x672C, 0x8A9E})
      EXPECT_NE(fonts.font(FontFamily::Proportional, kTextBody)->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  ImFontAtlas atlas;
  const FontSet fonts = build_font_atlas(atlas, defs, {1.0f, true});
  ImFontGlyphRangesBuilder used;
  const std::string_view block = locale_block("ja");
  used.AddText(block.data(), block.data() + block.size());
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold}) {
    for (float size : baked_sizes(family)) {
      const ImFont* font = fonts.font(family, size);
      ASSERT_NE(font, nullptr);
      int missing = 0;
      for (unsigned c = 0x20; c < 0x10000; ++c)
        if (used.GetBit(c) && !font->FindGlyphNoFallback(static_cast<ImWchar>(c)) && ++missing <= 3)
          ADD_FAILURE() << "no glyph for U+" << std::hex << c << " at " << std::dec << size << " pt";
      EXPECT_EQ(missing, 0) << size;
    }
  }
}

// Names read from files or typed by the user in Greek, Cyrillic or the rarer Latin letters
// draw with the machine's UI face at every size the interface bakes whole.
TEST(Fonts, NamesInGreekAndCyrillicDrawAtEverySize) {
  const FontDefinitions defs = setup_ui_fonts();
  if (!defs.find_data(kFontSystemUi)) GTEST_SKIP() << "no UI font on this machine";
  ImFontAtlas atlas;
  const FontSet fonts = build_font_atlas(atlas, defs, {1.0f, false});
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold}) {
    for (float size : baked_sizes(family)) {
      const ImFont* font = fonts.font(family, size);
      ASSERT_NE(font, nullptr);
      // "Б", "ц" (Russian), "Ω" (Greek), "ș" (Romanian), "Ї" (Ukrainian)
      for (ImWchar c : {0x0411, 0x0446, 0x03A9, 0x0219, 0x0407})
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c << std::dec << " at " << size << " pt";
    }
  }
}

// A glyph as an atlas draws it: its box, advance and coverage.
struct GlyphLook {
  float advance = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<unsigned char> coverage;
  bool operator==(const GlyphLook&) const = default;
};

GlyphLook look_of(const ImFontGlyph& g, ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  GlyphLook look{g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, {}};
  const int u0 = static_cast<int>(std::lround(g.U0 * width)), u1 = static_cast<int>(std::lround(g.U1 * width));
  const int v0 = static_cast<int>(std::lround(g.V0 * height)), v1 = static_cast<int>(std::lround(g.V1 * height));
  for (int y = v0; y < v1; ++y) look.coverage.insert(look.coverage.end(), pixels + y * width + u0, pixels + y * width + u1);
  return look;
}

// The atlas of the first frames holds every character the interface's texts use in its
// language (English filling in), Latin-1 and the icons, at every size, each drawn exactly as
// the whole atlas draws it: the window does not change when the whole one takes its place.
TEST(Fonts, TheFirstFramesAtlasDrawsTheInterfaceAsTheWholeOneDoes) {
  const FontDefinitions defs = setup_ui_fonts();
  if (!defs.find_data(kFontSystemUi)) GTEST_SKIP() << "no UI font on this machine";
  std::vector<std::pair<const char*, bool>> languages = {{"en-US", false}, {"fr", false}};
  if (defs.find_data(kFontSystemCjk)) languages.push_back({"ja", true});
  for (const auto& [language, cjk] : languages) {
    SCOPED_TRACE(language);
    ImFontAtlas whole_atlas, first_atlas;
    const FontSet whole = build_font_atlas(whole_atlas, defs, {1.0f, cjk});
    const FontSet first = build_font_atlas(first_atlas, defs, {1.0f, cjk, true, language});
    ImFontGlyphRangesBuilder used;
    for (const char* code : {"en-US", language}) {
      const std::string_view block = locale_block(code);
      used.AddText(block.data(), block.data() + block.size());
    }
    for (unsigned c = 0x20; c <= 0xFF; ++c)
      if (c < 0x7F || c >= 0xA0) used.SetBit(c);
    used.SetBit(0x2026);  // the ellipsis of clipped labels
    for (char32_t icon : kUsedIcons) used.SetBit(icon);
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace}) {
      for (float size : baked_sizes(family)) {
        const ImFont* w = whole.font(family, size);
        const ImFont* f = first.font(family, size);
        ASSERT_TRUE(w && f);
        int wrong = 0;
        for (unsigned c = 0x20; c < 0x10000; ++c) {
          if (!used.GetBit(c)) continue;
          const ImFontGlyph* in_whole = w->FindGlyphNoFallback(static_cast<ImWchar>(c));
          if (!in_whole) continue;  // no face of the family has it
          const ImFontGlyph* in_first = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
          if ((!in_first || look_of(*in_first, first_atlas) != look_of(*in_whole, whole_atlas)) && ++wrong <= 3)
            ADD_FAILURE() << (in_first ? "drawn otherwise: U+" : "missing: U+") << std::hex << c << std::dec << " at "
                          << size << " pt";
        }
        EXPECT_EQ(wrong, 0) << size << " pt";
      }
    }
    // It is the smaller one: what the first frame waits for.
    EXPECT_LT(first.font(FontFamily::Proportional, kTextBody)->Glyphs.size(),
              whole.font(FontFamily::Proportional, kTextBody)->Glyphs.size());
  }
}

}  // namespace
}  // namespace quoril
