// The pattern symbol pick list through the real toolkit, headless: a symbol that cannot tile
// is shown but cannot be picked, and a pick makes the paint a pattern of the symbol.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "support/panel_frame.h"
#include "ui/color_panels/paint_row_editor.h"

namespace quoril {
namespace {

ImGuiID symbol_button(int id, const char* name) {
  return ImHashStr(name, 0, ImHashData(&id, sizeof(id), ImHashStr("host", 0, 0)));
}

TEST(PatternSymbolList, OnlyUsableSymbolsArePicked) {
  const std::vector<SymbolDefinitionView> symbols = {{7, "Dots", true, {1, 2}, {30, 40}}, {8, "Grid", false, {}, {10, 10}}};
  VectorPaint paint = SolidPaint{{1, 2, 3, 255}, std::nullopt, 1.0f};
  test::PanelFrame panel{[&](std::vector<AppAction>&) { pattern_symbol_list(symbols, paint, true); }};
  const auto found = panel.items(120);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FALSE(found.at(symbol_button(7, "Dots")).second);
  EXPECT_TRUE(found.at(symbol_button(8, "Grid")).second) << "not usable as a pattern: disabled";
  panel.click(found.at(symbol_button(8, "Grid")).first);
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(paint)) << "a disabled symbol changes nothing";
  panel.click(found.at(symbol_button(7, "Dots")).first);
  const auto* pattern = std::get_if<PatternPaint>(&paint);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->symbol, 7u);
  EXPECT_EQ(pattern->size, (std::array<float, 2>{30, 40}));
}

}  // namespace
}  // namespace quoril
