// Saving and reopening a Book in the real window, and the page cards of a Book of large pages
// filling in while the window goes on answering: Save As asks for a name, the Book lands in
// the Documents folder and opens again from there with its pages. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "book/book_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct BookSaveWindow : test::ProgramWindow {
  BookSaveWindow() : ProgramWindow("quoril-book-save-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  void type(const std::string& text) {
    test::run(display.name, "xdotool type --delay 30 '" + text + "'");
    settle();
  }
  // A new Book of the dialog's default pages (1988 x 3075); the white of its first card.
  int new_book(Screen& screen) {
    click(kHomeNewBook[0], kHomeNewBook[1]);
    std::this_thread::sleep_for(300ms);
    click(kNewBookCreate[0], kNewBookCreate[1]);
    int one_card = 0;
    EXPECT_TRUE(eventually([&] {
      one_card = screen.count(255, 255, 255);
      return one_card > 1500;
    })) << "the page grid never showed its first page";
    return one_card;
  }

  // Add Page, then Save As under `name` (the name dialog's field has the keyboard as it
  // opens); the Book's file in the Documents folder, once it is there.
  fs::path add_page_and_save_as(Screen& screen, int one_card, const std::string& name) {
    click(kAddPage[0], kAddPage[1]);
    EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 3 / 2; })) << "Add Page added no card";
    click(kSaveAs[0], kSaveAs[1]);
    std::this_thread::sleep_for(300ms);
    shot("book_save_as_name");
    type(name);
    key("Return");
    const fs::path saved = program->home / "Documents" / (name + ".quorilbook");
    EXPECT_TRUE(eventually([&] { return fs::exists(saved); })) << "the Book was not saved under the typed name";
    return saved;
  }

  // Points of the 1280 x 800 window.
  static constexpr int kHomeNewBook[2] = {90, 470};
  static constexpr int kNewBookCreate[2] = {806, 588};
  static constexpr int kSaveAs[2] = {953, 58};
  static constexpr int kAddPage[2] = {1103, 58};
  static constexpr int kChangedFileOverwrite[2] = {657, 459};
};

TEST_F(BookSaveWindow, SaveAsNamesTheBookAndItOpensAgainWithItsPages) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book(screen);
  const fs::path saved = add_page_and_save_as(screen, one_card, "Chapter One");
  ASSERT_TRUE(fs::exists(saved));
  shot("book_saved_named");
  auto bytes = read_book_file_bytes(saved);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  auto file = decode_book_file(*bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->pages.size(), 2u);
  // The Home picture of the live page, composited off the frame, reaches its file.
  const fs::path thumbs = program->home / "config" / "quoril" / "thumbs";
  EXPECT_TRUE(eventually([&] {
    std::error_code error;
    return fs::is_directory(thumbs, error) && !fs::is_empty(thumbs, error);
  })) << "no Home picture for the saved Book";

  // The program's home goes with it: the Book is kept in the test's folder.
  const fs::path kept = folder.path / "Chapter One.quorilbook";
  fs::copy_file(saved, kept, fs::copy_options::overwrite_existing);
  EXPECT_EQ(program->terminate(), 0);
  start_with(kept);
  Screen again(display.name);
  ASSERT_NE(again.display, nullptr);
  EXPECT_TRUE(eventually([&] {
    const int white = again.count(255, 255, 255);
    return white > one_card * 3 / 2 && white < one_card * 3;
  })) << "the reopened Book did not show its two pages";
  shot("book_reopened");

  // Ctrl+S saves the Book into its own file, as it does a document.
  click(kAddPage[0], kAddPage[1]);
  settle();
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] {
    const auto now = read_book_file_bytes(kept);
    if (!now) return false;
    const auto book = decode_book_file(*now);
    return book && book->pages.size() == 3;
  })) << "Ctrl+S did not save the third page into the Book's file";
  shot("book_saved_with_ctrl_s");
  EXPECT_EQ(program->terminate(), 0);
}

// Another program saved the Book's file since this window saved it: Ctrl+S asks first,
// Escape writes nothing, and Overwrite writes this window's Book.
TEST_F(BookSaveWindow, SavingOverABookAnotherProgramSavedAsksFirst) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book(screen);
  const fs::path saved = add_page_and_save_as(screen, one_card, "Shared");
  ASSERT_TRUE(fs::exists(saved));
  click(kAddPage[0], kAddPage[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 5 / 2; })) << "Add Page added no card";

  // The other program's save: a new file under the name.
  const auto pages = [&] {
    const auto now = read_book_file_bytes(saved);
    const auto book = now ? decode_book_file(*now) : std::expected<BookFile, std::string>(std::unexpected(""));
    return book ? book->pages.size() : 0;
  };
  const std::string theirs = bytes_of(saved) + "their save";
  test::write_text(program->home / "Documents" / "elsewhere", theirs);
  fs::rename(program->home / "Documents" / "elsewhere", saved);
  const auto stays = [&] {
    for (int i = 0; i < 15; ++i) {
      if (bytes_of(saved) != theirs) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  key("ctrl+s");
  shot("book_changed_file_prompt");
  EXPECT_TRUE(stays()) << "the save replaced the other program's Book without asking";
  key("Escape");
  EXPECT_TRUE(stays()) << "Cancel saved";
  key("ctrl+s");
  EXPECT_TRUE(stays()) << "the save replaced the other program's Book without asking";
  click(kChangedFileOverwrite[0], kChangedFileOverwrite[1]);
  EXPECT_TRUE(eventually([&] { return pages() == 3u; })) << "Overwrite did not save this window's Book";
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(BookSaveWindow, CardsOfLargePagesFillInWhileTheWindowAnswers) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book(screen);
  // Five clicks in a row, without waiting for the cards: each is answered while the cards
  // before it are still being made.
  std::string clicks = "xdotool mousemove --window " + window + " " + std::to_string(kAddPage[0]) + " " +
                       std::to_string(kAddPage[1]);
  for (int i = 0; i < 5; ++i) clicks += " click 1 sleep 0.15";
  test::run(display.name, clicks);
  shot("book_cards_filling");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 11 / 2; }))
      << "the six cards never all showed their pages";
  shot("book_cards_filled");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
