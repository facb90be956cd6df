// Fonts of text layers from layered files: family and style from a PostScript name, the
// installed family by PostScript name or by family name, size and leading in the text tool's
// units, and the note for families this computer does not have.
#include <gtest/gtest.h>

#include "installed_fonts.h"
#include "text/face_metrics.h"
#include "text/imported_text_fonts.h"

namespace quoril {
namespace {

TEST(ImportedTextFonts, PostScriptNamesGiveFamilyAndStyle) {
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic;
  };
  const Case cases[] = {
      {"TimesNewRomanPSMT", "Times New Roman", false, false},
      {"Helvetica-BoldOblique", "Helvetica", true, true},
      {"ArialMT", "Arial", false, false},
      {"Arial-BoldMT", "Arial", true, false},
      {"  GillSansBold ", "Gill Sans Bold", true, false},
      {"PalatinoItalic", "Palatino Italic", false, true},
      {"MT", "MT", false, false},  // fewer than three letters would remain
      {"ABCSans", "ABCSans", false, false},
      {"Font2Go", "Font2 Go", false, false},
      {"-Bold", "-Bold", true, false},  // nothing before the "-": the name itself
  };
  for (const Case& c : cases) {
    const PostScriptFamilyGuess g = guess_postscript_family(c.name);
    EXPECT_EQ(g.family, c.family) << c.name;
    EXPECT_EQ(g.bold, c.bold) << c.name;
    EXPECT_EQ(g.italic, c.italic) << c.name;
  }
}

TEST(ImportedTextFonts, MissingFamiliesAreNamedOnceWhenFontsAreKnown) {
  const std::vector<std::string> installed{"DejaVu Sans"};
  EXPECT_FALSE(imported_missing_fonts_note({"Foo"}, {}, "Photoshop")) << "the fonts are not known yet";
  EXPECT_FALSE(imported_missing_fonts_note({"dejavu sans", ""}, installed, "Photoshop"));
  EXPECT_EQ(imported_missing_fonts_note({"Foo", "FOO", "DejaVu Sans"}, installed, "Photoshop"),
            "Its text uses a font this computer does not have (Foo), so those words are set in a substitute here. "
            "The pixels are Photoshop's until the text is edited.");
  EXPECT_EQ(imported_missing_fonts_note({"Zed", "Alpha"}, installed, "its source program"),
            "Its text uses fonts this computer does not have (Alpha, Zed), so those words are set in substitutes "
            "here. The pixels are its source program's until the text is edited.");
}

TEST(ImportedTextFonts, InstalledFacesConvertSizeAndLeading) {
  const auto file = test::installed_regular("DejaVu Sans");
  const auto face = test::installed_face("DejaVu Sans");
  if (!file || !face) GTEST_SKIP() << "needs fonts-dejavu-core";
  FontFamilyEntry family{"test sans", {}};
  family.styles[0] = *file;
  FontRegistry registry({family}, {{"dejavusans", PostScriptEntry{0, false, false}}});
  const float span = static_cast<float>(face->ascender - face->descender);
  const auto natural = [&](float size) {
    const FaceLineMetrics m = face_line_metrics(*face, TextEngine::Shaped, size);
    return m.ascent - m.descent + m.line_gap;
  };

  // Found by PostScript name (any case): the installed name and that face's style.
  const ImportedTextFont by_ps = match_imported_text_font(&registry, "DejaVuSans", 20, 0, false, false);
  EXPECT_TRUE(by_ps.installed);
  EXPECT_EQ(by_ps.family, "test sans");
  EXPECT_NEAR(by_ps.size, 20 * span / face->units_per_em, 1e-4);
  EXPECT_FLOAT_EQ(by_ps.line_spacing, 1.0f) << "no leading keeps single spacing";

  // Found by family name, ignoring case; the bold slot is empty, so the regular face measures.
  const ImportedTextFont by_family = match_imported_text_font(&registry, "TestSans-Bold", 20, 30, false, false);
  EXPECT_TRUE(by_family.installed);
  EXPECT_EQ(by_family.family, "Test Sans") << "a family-name match keeps the derived name";
  EXPECT_TRUE(by_family.bold);
  EXPECT_NEAR(by_family.line_spacing, 30 / natural(by_family.size), 1e-4);

  EXPECT_FLOAT_EQ(match_imported_text_font(&registry, "DejaVuSans", 20, 1e9f, false, false).line_spacing, 100.0f);

  // Not installed: the em size and single spacing stay, the record's style fills in.
  const ImportedTextFont missing = match_imported_text_font(&registry, "ArialMT", 20, 30, false, true);
  EXPECT_FALSE(missing.installed);
  EXPECT_EQ(missing.family, "Arial");
  EXPECT_TRUE(missing.italic);
  EXPECT_FLOAT_EQ(missing.size, 20);
  EXPECT_FLOAT_EQ(missing.line_spacing, 1);
}

}  // namespace
}  // namespace quoril
