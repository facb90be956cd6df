#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "ui/gui/fonts.h"
#include "ui/tools/tool_catalog.h"

namespace quoril {
namespace {

// Every tool button, flyout row and options header draws its glyph from the icon font, as
// do the bar's own buttons (Undo, Redo, More, Erase, Tool Settings, selection modes) and
// the flyouts' own-key buttons.
TEST(ToolGlyphsTest, EveryToolAndBarGlyphIsInTheIconFont) {
  const auto font = phosphor_font_data();
  ASSERT_FALSE(font.empty()) << "the Phosphor icon font was not embedded: run scripts/install-deps";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  for (int t = 0; t < kToolCount; ++t) {
    const char32_t cp = tool_icon_code(static_cast<ToolId>(t));
    EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << tool_name(static_cast<ToolId>(t)) << " " << std::hex << unsigned{cp};
  }
  for (char32_t cp : {0xE038u, 0xE036u, 0xE1FEu, 0xE21Eu, 0xE228u, 0xE69Au, 0xE3D4u, 0xE32Au, 0xE2D2u, 0xE3E2u, 0xE3E4u})
    EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << unsigned{cp};
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// Every tool shows words, never a lookup key; the tools without a sentence of their own
// show their name as the tip.
TEST(ToolGlyphsTest, EveryToolHasALabelAndATip) {
  for (int t = 0; t < kToolCount; ++t) {
    const ToolId id = static_cast<ToolId>(t);
    EXPECT_FALSE(tool_label(id).starts_with("tool.")) << tool_name(id);
    EXPECT_FALSE(tool_tip(id).starts_with("tool.")) << tool_name(id) << ": " << tool_tip(id);
  }
  EXPECT_EQ(tool_tip(tool::kFill), tool_label(tool::kFill));
  EXPECT_NE(tool_tip(tool::kBrush), tool_label(tool::kBrush));
}

}  // namespace
}  // namespace quoril
