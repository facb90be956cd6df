// The Book bar's buttons per layout mode: which show, in what order, which action each
// queues, and how an export in progress and the page-change history change them.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/layers/book_bar.h"

namespace quoril {
namespace {

using K = BookButtonKind;
using T = ActionTag;

BookBarInputs inputs(std::uint8_t mode, bool exporting = false) {
  BookBarInputs in;
  in.mode = mode;
  in.title = "Comic";
  in.page_count = "3 pages";
  in.export_label = exporting ? "Exporting 1/3…  Cancel" : "Export";
  in.save_label = "Save";
  in.add_page_label = "Add Page";
  in.redo_label = "Redo";
  in.undo_label = "Undo";
  in.state.export_running = exporting;
  in.undo_chord = "Ctrl+Z";
  in.redo_chord = "Ctrl+Shift+Z";
  return in;
}

std::vector<K> kinds(const BookBarInputs& in) {
  std::vector<K> out;
  for (const BookBarButton& b : book_bar_button_list(in)) out.push_back(b.kind);
  return out;
}

TEST(BookBar, ButtonsPerMode) {
  struct Case {
    std::uint8_t mode;
    bool exporting;
    std::vector<K> want;
  };
  const Case cases[] = {
      {0, false, {K::CloseBook, K::Export, K::SaveAs, K::Save, K::AddPage, K::Separator, K::Redo, K::Undo}},
      {0, true, {K::CloseBook, K::CancelExport, K::SaveAs, K::Save, K::AddPage, K::Separator, K::Redo, K::Undo}},
      {1, false, {K::More, K::Save, K::AddPage, K::Separator, K::Redo, K::Undo}},
      {2, true, {K::More, K::CancelExport, K::Save, K::AddPage, K::Separator, K::Redo, K::Undo}},
      {3, false, {K::More}},
      {3, true, {K::More, K::CancelExport}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(inputs(c.mode, c.exporting)), c.want) << int(c.mode) << c.exporting;
}

TEST(BookBar, LabelsHoversAndActions) {
  // Mode 1 keeps text labels; mode 2 shows glyphs, and Add Page gets its name as hover text.
  const auto one = book_bar_button_list(inputs(1));
  EXPECT_EQ(one[1].text, "Save");
  EXPECT_EQ(one[2].hover, "");
  const auto two = book_bar_button_list(inputs(2));
  EXPECT_NE(two[1].text, "Save");
  EXPECT_EQ(two[2].hover, "Add Page");

  // Undo and redo are drawn disabled, not left out, with their shortcuts in the hover text.
  BookBarInputs in = inputs(0);
  in.state.can_undo_page_change = true;
  const auto full = book_bar_button_list(in);
  EXPECT_FALSE(full[6].enabled);
  EXPECT_EQ(full[6].hover, "Redo the last page change (Ctrl+Shift+Z)");
  EXPECT_TRUE(full[7].enabled);
  EXPECT_EQ(full[7].action->tag, T::Undo);
  EXPECT_EQ(full[0].hover, "Unsaved work opens a Save / Discard / Cancel prompt");
  in.title_hidden = true;
  EXPECT_EQ(book_bar_button_list(in)[0].hover, "Comic\n3 pages\n\nUnsaved work opens a Save / Discard / Cancel prompt");

  // The cancel button is the progress text, or the glyph in the narrowest mode.
  EXPECT_EQ(book_bar_button_list(inputs(0, true))[1].text, "Exporting 1/3…  Cancel");
  EXPECT_EQ(book_bar_button_list(inputs(0, true))[1].action->tag, T::CancelBookExport);
  EXPECT_NE(book_bar_button_list(inputs(3, true))[1].text, "Exporting 1/3…  Cancel");
  EXPECT_FALSE(book_bar_button_list(inputs(3))[0].action) << "the more button opens its menu";
}

// The Export button offers numbered PNG files and one PDF: its hover names both, in every
// language.
TEST(BookBar, TheExportHoverNamesBothFormats) {
  for (const auto& language : ui_languages()) {
    set_ui_language(language.code);
    const auto buttons = book_bar_button_list(inputs(0));
    const auto found = std::find_if(buttons.begin(), buttons.end(), [](const BookBarButton& b) { return b.kind == K::Export; });
    ASSERT_NE(found, buttons.end()) << language.code;
    for (const char* format : {"PNG", "PDF"})
      EXPECT_NE(found->hover.find(format), std::string::npos) << language.code << ": " << found->hover;
  }
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
