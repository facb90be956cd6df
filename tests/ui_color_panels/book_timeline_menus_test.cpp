#include <gtest/gtest.h>

#include "ui/color_panels/book_timeline_menus.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

using T = ActionTag;

std::vector<T> tags(const std::vector<BookMenuEntry>& entries) {
  std::vector<T> out;
  for (const BookMenuEntry& e : entries) out.push_back(e.action.tag);
  return out;
}

BookMenuInput input(std::uint8_t overflow, bool exporting) {
  BookMenuInput in;
  in.overflow = overflow;
  in.export_running = exporting;
  in.export_label = "Export Pages";
  in.undo_label = "Undo";
  in.redo_label = "Redo";
  in.undo_chord = "Ctrl+Z";
  return in;
}

TEST(BookMenuItems, EntriesFollowTheOverflowAndTheExport) {
  EXPECT_EQ(tags(book_menu_entries(input(3, false))),
            (std::vector<T>{T::CloseBook, T::ExportBookPages, T::SaveBookAs, T::SaveBookNow, T::AddBookPage,
                            T::RedoPageChange, T::UndoPageChange}));
  // A running export keeps the export label but cancels it.
  const auto running = book_menu_entries(input(3, true));
  EXPECT_EQ(running[1].action.tag, T::CancelBookExport);
  EXPECT_EQ(running[1].text, "Export Pages");
  EXPECT_EQ(running[1].hover, "Cancel the Book export and remove partial output files");
  // Only the less frequent commands; no export entry while one runs.
  EXPECT_EQ(tags(book_menu_entries(input(1, false))), (std::vector<T>{T::ExportBookPages, T::SaveBookAs, T::CloseBook}));
  EXPECT_EQ(tags(book_menu_entries(input(0, true))), (std::vector<T>{T::SaveBookAs, T::CloseBook}));
}

TEST(BookMenuItems, PageHistoryEntriesNeedAHistory) {
  BookMenuInput in = input(3, false);
  auto entries = book_menu_entries(in);
  EXPECT_FALSE(entries[5].enabled);
  EXPECT_FALSE(entries[6].enabled);
  EXPECT_TRUE(entries[6].hover.empty());  // a disabled entry shows no hover text
  in.can_undo = true;
  entries = book_menu_entries(in);
  EXPECT_TRUE(entries[6].enabled);
  EXPECT_EQ(entries[6].hover, "Undo the last page change (Ctrl+Z)");
}

// The menu's own words follow the interface's language, the shortcut filled into its sentence.
TEST(BookMenuItems, TextsFollowTheLanguage) {
  set_ui_language("de");
  BookMenuInput in = input(3, false);
  in.can_undo = true;
  const auto entries = book_menu_entries(in);
  set_ui_language("en-US");
  EXPECT_EQ(entries[0].text, "Buch schließen");
  EXPECT_EQ(entries[2].text, "Sichern unter");
  EXPECT_EQ(entries[6].hover, "Letzte Seitenänderung rückgängig machen (Ctrl+Z)");
}

// The export entry offers numbered PNG files and one PDF: its hover names both, in every
// language.
TEST(BookMenuItems, TheExportHoverNamesBothFormats) {
  for (const auto& language : ui_languages()) {
    set_ui_language(language.code);
    const auto entries = book_menu_entries(input(3, false));
    ASSERT_EQ(entries[1].action.tag, T::ExportBookPages) << language.code;
    for (const char* format : {"PNG", "PDF"})
      EXPECT_NE(entries[1].hover.find(format), std::string::npos) << language.code << ": " << entries[1].hover;
  }
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
