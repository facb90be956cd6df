#include <gtest/gtest.h>

#include "ui/tools/vector_tool_options.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

TEST(VectorToolOptions, RowsFoldByModeAndLevel) {
  struct Case {
    RenderMode mode;
    std::uint8_t fold;
    VectorRowsShown shown;
  };
  const Case cases[] = {
      {RenderMode::Inline, 0, {true, true, true, true}},
      {RenderMode::Inline, 1, {true, false, true, false}},  // chips and path buttons stay
      {RenderMode::Inline, 2, {}},
      {RenderMode::Measure, 0, {}},
      {RenderMode::Overflow, 5, {true, true, true, true}},  // the menu ignores the level
  };
  for (const Case& c : cases) EXPECT_EQ(vector_rows_shown(c.mode, c.fold), c.shown) << int(c.mode) << " " << int(c.fold);
}

TEST(VectorToolOptions, ToolsTakeTheirSectionAndPathButtons) {
  using S = VectorSection;
  struct Case {
    ToolId tool;
    S section;
    bool path, close;
  };
  const Case cases[] = {
      {tool::kPen, S::None, true, true},           {tool::kCurvature, S::None, true, true},
      {tool::kGraphicBrush, S::None, true, false}, {tool::kPencil, S::None, true, false},
      {tool::kDirectSelect, S::Anchor, false, false}, {tool::kJoin, S::Anchor, false, false},
      {tool::kGraphicSelect, S::Object, false, false}, {tool::kPathfinder, S::Object, false, false},
      {tool::kGraphicGradient, S::Gradient, false, false}, {tool::kArtboard, S::Artboard, false, false},
      {tool::kGraphicStylePicker, S::StylePicker, false, false},
      {tool::kGraphicType, S::Type, false, false}, {tool::kKnife, S::None, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_vector_tool(c.tool)) << int(c.tool);
    EXPECT_EQ(vector_section(c.tool), c.section) << int(c.tool);
    EXPECT_EQ(has_path_buttons(c.tool), c.path) << int(c.tool);
    EXPECT_EQ(has_close_path(c.tool), c.close) << int(c.tool);
  }
  EXPECT_FALSE(is_vector_tool(tool::kBrush));
}

TEST(VectorToolOptions, TextsAndLimits) {
  EXPECT_EQ(format_stroke_width(false, 2.5f), "2.5");
  EXPECT_EQ(format_stroke_width(false, 3.0f), "3");
  EXPECT_EQ(format_stroke_width(false, 0.04f), "0");
  EXPECT_EQ(format_stroke_width(true, 3.0f), "Mixed");
  EXPECT_EQ(selection_size_text({10, 20, 130.4f, 100.6f}), "120 × 81 px");

  VectorToolBarState s;
  s.selected_object_count = 2;
  EXPECT_EQ(group_disabled_reason(s), "Open or create a document first");
  s.document_open = true;
  EXPECT_EQ(group_disabled_reason(s), std::nullopt);
  s.selected_object_count = 1;
  EXPECT_EQ(group_disabled_reason(s), "Select at least two graphic objects");

  // The object menus open without a selection and say what they need.
  VectorToolBarState none;
  EXPECT_EQ(object_menu_hint(none, ObjectMenu::Transform), "Select an object.");
  EXPECT_EQ(object_menu_hint(none, ObjectMenu::Align), "Select objects to align.");
  VectorToolBarState boxed;
  boxed.selected_object_count = 1;
  boxed.selection_rect = std::array<float, 4>{0, 0, 10, 10};
  EXPECT_EQ(object_menu_hint(boxed, ObjectMenu::Transform), std::nullopt);
  EXPECT_EQ(object_menu_hint(boxed, ObjectMenu::Align), std::nullopt);
  // The hints and reasons read in the interface's language.
  set_ui_language("de");
  EXPECT_EQ(object_menu_hint(none, ObjectMenu::Align), "Wählen Sie Objekte zum Ausrichten aus.");
  s.document_open = false;
  EXPECT_EQ(group_disabled_reason(s), "Öffnen oder erstellen Sie zuerst ein Dokument");
  set_ui_language("en-US");

  // The min corner stays; sizes are held to 1..100000.
  EXPECT_EQ(artboard_resized({5, 6, 50, 60}, 200, 0), (std::array<float, 4>{5, 6, 205, 7}));
  EXPECT_EQ(artboard_resized({0, 0, 1, 1}, 1e9f, 3), (std::array<float, 4>{0, 0, 100000, 3}));
}

}  // namespace
}  // namespace quoril
