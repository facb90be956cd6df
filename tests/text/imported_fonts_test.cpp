// Fonts of imported text layers: PostScript names to families and styles, the installed
// family they match, sizes and line spacing in this program's units, and the note for the
// families that are missing.
#include "text/imported_fonts.h"

#include <gtest/gtest.h>

#include "installed_fonts.h"

namespace quoril {
namespace {

// Checks how the PostScript name, size and leading of an imported layer become a family, style,
// size and line spacing. The matcher finds installed faces through the registry's PostScript
// entries; for a name not found there, the family and style are derived from the name itself.
// Expected sizes are computed from the installed face's own metrics, so no font measurements are
// written into the test. The note about missing families works on plain name lists and needs no
// registry.
TEST(ImportedFonts, PostScriptNamesGiveAFamilyAndItsStyle) {
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic;
  };
  const Case cases[] = {
      {"TimesNewRomanPSMT", "Times New Roman", false, false},
      {"Helvetica-BoldOblique", "Helvetica", true, true},
      {"ArialMT", "Arial", false, false},
      {"Arial-ItalicMT", "Arial", false, true},
      {"  SourceSansBold ", "Source Sans Bold", true, false},
      {"Font2Go", "Font2 Go", false, false},
      {"ABCSans", "ABCSans", false, false},
      {"MT", "MT", false, false},  // fewer than three letters would remain
      {"-Bold", "-Bold", true, false},
  };
  for (const Case& c : cases) {
    const PostScriptNameGuess guess = guess_postscript_family(c.name);
    EXPECT_EQ(guess.family, c.family) << c.name;
    EXPECT_EQ(guess.bold, c.bold) << c.name;
    EXPECT_EQ(guess.italic, c.italic) << c.name;
  }
}

TEST(ImportedFonts, AnInstalledFamilyGivesTheSizeAndLineSpacingInItsOwnMetrics) {
  const auto regular = test::installed_regular("DejaVu Sans");
  if (!regular) GTEST_SKIP() << "needs fonts-dejavu-core";
  FontFamilyEntry dejavu{"DejaVu Sans", {}};
  dejavu.styles[0] = *regular;
  // "DejaVuSans" would split into "Deja Vu Sans": its faces are found by their PostScript names.
  FontRegistry registry({dejavu}, {{"dejavusans", PostScriptEntry{0, false, false}},
                                   {"dejavusans-oblique", PostScriptEntry{0, false, true}}});
  // Read directly, not through the registry, so it does not add to the face_reads count checked at
  // the end.
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  ASSERT_TRUE(face);
  const double extent = face->ascender - face->descender;
  ImportedFontMatcher matcher(registry);

  const ImportedTextFont found = matcher.match("DejaVuSans-Oblique", false, false, 20.0f, 0.0f);
  EXPECT_EQ(found.family, "DejaVu Sans");
  EXPECT_TRUE(found.italic);
  // The program's size spans ascender to descender, not the em. If that span were 1.2 em, an
  // imported 20 would become 24.
  EXPECT_NEAR(found.size, 20.0 * extent / face->units_per_em, 1e-3);
  EXPECT_FLOAT_EQ(found.line_spacing, 1.0f) << "a leading of 0 keeps the spacing";

  // The unscaled line height, gap included, brought to the found size. With a size of 24 and no
  // gap it is 24, so a leading of 36 gives a spacing of 1.5.
  const double natural = (extent + face->line_gap) * found.size / extent;
  EXPECT_NEAR(matcher.match("dejavusans", false, false, 20.0f, static_cast<float>(natural * 1.5)).line_spacing, 1.5f, 1e-4);
  // A leading 1000 times the natural height is held at the upper limit of 100.
  EXPECT_FLOAT_EQ(matcher.match("DejaVuSans", false, false, 20.0f, static_cast<float>(natural * 1000)).line_spacing, 100.0f);

  // Without an installed face there are no metrics to convert with, so the size stays 20 and the
  // leading of 30 is dropped.
  const ImportedTextFont missing = matcher.match("Helvetica-Bold", false, true, 20.0f, 30.0f);
  EXPECT_EQ(missing.family, "Helvetica");
  EXPECT_TRUE(missing.bold && missing.italic) << "the record's own flag stands where the name says nothing";
  EXPECT_FLOAT_EQ(missing.size, 20.0f);
  EXPECT_FLOAT_EQ(missing.line_spacing, 1.0f);
  EXPECT_EQ(registry.face_reads(), 1u) << "the oblique request falls back to the one regular face, read once";
}

TEST(ImportedFonts, TheNoteNamesEachMissingFamilyOnce) {
  const std::vector<std::string> installed{"DejaVu Sans"};
  // Case is ignored both against the installed list and between the names, the first spelling is
  // kept, and the empty name is skipped.
  EXPECT_EQ(imported_missing_fonts_note({"Foo", "dejavu sans", "FOO", ""}, installed, "Photoshop"),
            "Its text uses a font this computer does not have (Foo), so those words are set in a substitute here. "
            "The pixels are Photoshop's until the text is edited.");
  EXPECT_EQ(imported_missing_fonts_note({"Zed", "Arial"}, installed, "its source program"),
            "Its text uses fonts this computer does not have (Arial, Zed), so those words are set in substitutes "
            "here. The pixels are its source program's until the text is edited.");
  EXPECT_FALSE(imported_missing_fonts_note({"DejaVu Sans"}, installed, "Photoshop"));
  EXPECT_FALSE(imported_missing_fonts_note({"Foo"}, {}, "Photoshop")) << "no note before the fonts are known";
}

}  // namespace
}  // namespace quoril
