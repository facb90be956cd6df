/*
 * Pins down the text and ordering rules of Books: settings errors, path equality, labels, warning
 * and damage wording, output names, save names and recovery order. Most tests compare exact
 * strings, so a changed word or limit fails here. Page indices passed in count from zero, while
 * the text counts from one. The path test alone works on the disk, inside a folder it clears first
 * and removes at the end.
 */
#include "book/book_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace quoril {
namespace {

TEST(BookText, NewBookSettingsChecks) {
  struct Case {
    std::uint32_t w, h;
    float dpi, bleed;
    std::string error;  // empty: accepted
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The 4608 MiB quoted for 16384 x 16384 comes to 18 bytes a pixel. At that rate 13377 x 13377
  // needs 3,220,994,322 bytes, just under 3072 MiB (3,221,225,472), and one pixel more on each
  // side would pass it.
  const Case cases[] = {
      {2480, 3508, 300, 36, ""},
      {0, 100, 300, 0, "book page width and height must each be between 1 and 16384 pixels"},
      {100, 16385, 300, 0, "book page width and height must each be between 1 and 16384 pixels"},
      {100, 100, 0, 0, "book page DPI must be a finite positive number"},
      {100, 100, inf, 0, "book page DPI must be a finite positive number"},
      {13377, 13377, 300, 0, ""},
      {16384, 16384, 300, 0,
       "a 16384x16384 Book page would require about 4608 MiB of full-canvas working memory, above Quoril's 3072 MiB "
       "safety limit. Choose a smaller page size"},
      {100, 100, 300, -1, "book default page setup bleed and safe margins cannot be negative"},
      {100, 100, 300, inf, "book default page setup bleed and safe margins must be finite numbers"},
  };
  for (const Case& c : cases) {
    NewBookSettings s;
    s.page_width = c.w;
    s.page_height = c.h;
    s.dpi = c.dpi;
    s.page_setup.bleed = c.bleed;
    auto r = validate_book_page_setup(s);
    // The streamed r.error() is evaluated only when the expectation fails, so it is not asked of a
    // result that holds a value.
    if (c.error.empty())
      EXPECT_TRUE(r.has_value()) << c.w << "x" << c.h << ": " << r.error();
    else
      EXPECT_EQ(r.has_value() ? std::string("accepted") : r.error(), c.error) << c.w << "x" << c.h;
  }
}

TEST(BookText, PathsNamingOneFileAreEqual) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("quoril-book-paths-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const fs::path file = dir / "Vol.quorilbook";
  // The unnamed stream closes at the end of the statement, so the file is complete before it is
  // linked and compared.
  std::ofstream(file) << "x";
  fs::create_symlink(file, dir / "link.quorilbook");
  EXPECT_TRUE(canonical_paths_equal(file, dir / "sub" / ".." / "Vol.quorilbook"));
  EXPECT_TRUE(canonical_paths_equal(file, dir / "link.quorilbook"));
  EXPECT_FALSE(canonical_paths_equal(file, dir / "Other.quorilbook"));
  // Neither exists: compared as given.
  EXPECT_TRUE(canonical_paths_equal(dir / "gone.quorilbook", dir / "gone.quorilbook"));
  fs::remove_all(dir);
}

TEST(BookText, LabelsAndShortening) {
  // A name that after trimming equals the page's own default label is not repeated in brackets.
  EXPECT_EQ(page_display_label(1, "  Page 2 "), "Page 2");
  EXPECT_EQ(page_display_label(0, "Cover"), "Page 1 (Cover)");
  EXPECT_EQ(page_display_label(4, ""), "Page 5");
  const std::string t80(80, 'x');
  EXPECT_EQ(shorten_text(t80, 80), t80);
  // The limit counts the kept text without the dots: 81 characters become 80 plus three.
  EXPECT_EQ(shorten_text(t80 + "y", 80), t80 + "...");
  // Characters, not bytes: a two-byte letter counts once and is never cut in half.
  EXPECT_EQ(shorten_text("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t...");
}

TEST(BookText, WarningsKeepSixteenLinesAndCountTheRest) {
  PageWarnings w;
  collect_page_warnings(w, 2, "Cover", std::vector<std::string>(20, "layer effect dropped"));
  const auto lines = page_warning_lines(w);
  // Equal warnings are not merged: 20 give 16 lines and a closing one for the other 4. The check
  // must stop the test, because front() and back() need a filled vector.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines.front(), "Page 3 (Cover): layer effect dropped");
  EXPECT_EQ(lines.back(), "4 additional Book page warning(s) omitted");
}

TEST(BookText, DamageReportWording) {
  const DamagedPage p3{2, "", "decode failed: x"};
  const DamagedPage p1{0, "Cover", "bad"};
  const DamagedPage p4{3, "", "bad"};
  BookOrigin file{false, "Vol 1.quorilbook"};
  auto one = book_damage_report({p3}, file, {});
  EXPECT_EQ(one.title, "Book opened with a damaged page");
  EXPECT_EQ(one.body,
            "Page 3 could not be read, so it opened as a blank page. The other pages opened normally.\n\n"
            "The Book opened as an unsaved copy, so Vol 1.quorilbook is untouched and still holds the damaged page. "
            "Saving asks for a new name.\n\nPage 3: decode failed: x");
  // Indices 0, 2 and 3 are listed as pages 1, 3 and 4, and the fourth argument's warnings close
  // the body.
  auto three = book_damage_report({p1, p3, p4}, file, {"Page 2 (): w"});
  EXPECT_EQ(three.title, "Book opened with 3 damaged pages");
  EXPECT_TRUE(three.body.starts_with("Page 1 (Cover), Page 3 and Page 4 could not be read, so each opened"));
  EXPECT_TRUE(three.body.ends_with("could not be restored completely:\nPage 2 (): w"));

  auto recovered = book_damage_report({p3}, BookOrigin{true, std::nullopt}, {});
  EXPECT_EQ(recovered.title, "Recovered Book has a damaged page");
  EXPECT_NE(recovered.body.find("of the recovery backup could not be read"), std::string::npos);
  EXPECT_NE(recovered.body.find("The recovered Book opened as an unsaved copy. Saving asks for a name."), std::string::npos);

  std::vector<DamagedPage> many;
  // Both the sentence and the list of reasons stop after 16 pages, and each counts the remaining
  // 4.
  for (std::size_t i = 0; i < 20; ++i) many.push_back({i, "", "bad"});
  auto twenty = book_damage_report(many, file, {});
  EXPECT_NE(twenty.body.find("Page 15, Page 16 and 4 more could not be read"), std::string::npos);
  EXPECT_TRUE(twenty.body.ends_with("Page 16: bad\n4 more page(s) could not be read"));
}

TEST(BookText, PageOutputNames) {
  using P = std::filesystem::path;
  struct Case {
    P chosen;
    std::uint64_t pages;
    std::uint32_t height, strip;
    bool split;
    std::vector<P> expected;
  };
  // 100 rows in strips of 40 make three files, the last of 20 rows. A single strip gets no strip
  // number, a leading dot does not start an extension, and a path without a file name falls back
  // to "page".
  const Case cases[] = {
      {"/out/vol.png", 2, 100, 0, false, {"/out/vol_001.png", "/out/vol_002.png"}},
      {"story.final.png", 1, 100, 40, true, {"./story.final_001_01.png", "./story.final_001_02.png", "./story.final_001_03.png"}},
      {"/out/.hidden", 1, 100, 100, true, {"/out/.hidden_001.png"}},
      {"/out/", 1, 10, 0, false, {"/out/page_001.png"}},
  };
  for (const Case& c : cases) EXPECT_EQ(book_page_output_paths(c.chosen, c.pages, c.height, c.split, c.strip), c.expected) << c.chosen;
  // Three digits are a minimum width, so page 1000 simply takes four.
  const auto thousand = book_page_output_paths("/o/b.png", 1000, 10, false, 0);
  EXPECT_EQ(thousand.back(), P("/o/b_1000.png"));
}

TEST(BookText, TypedBookNamesKeepOnePlainName) {
  // An empty optional means that nothing usable as a name is left, which covers blank text, a bare
  // ending and paths that end in a parent step.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Chapter One", "Chapter One"},
      {"  Vol 2  ", "Vol 2"},
      {"Vol 2.quorilbook", "Vol 2"},          // the ending is not doubled
      {"Vol 2 .quorilbook", "Vol 2"},         // trimmed again after the ending goes
      {"Vol 2.QUORILBOOK", "Vol 2.QUORILBOOK"},  // only the exact ending
      {"../../etc/passwd", "passwd"},         // only the last component: never another folder
      {"/abs/path/Book", "Book"},
      {"a/b/.", "b"},
      {"Comics/", "Comics"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {".quorilbook", std::nullopt},
      {"a/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"bad\xff name", std::nullopt},  // not UTF-8
      {"Bande dessin\xc3\xa9", "Bande dessin\xc3\xa9"},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(book_save_name(typed), expected) << typed;
}

TEST(BookText, RecoverySnapshotsOfferDocumentsThenTheNewestBook) {
  using Key = RecoveryOrderKey;
  // The pair compares by its first number, then its second, so {100, 7} comes before {100, 5}.
  // Among documents the stamp plays no part: they go by path. A Book without a stamp comes last.
  std::vector<Key> keys = {
      {"/r/b-old.quorilbook", std::pair<std::int64_t, std::int64_t>{100, 5}},
      {"/r/z.morvinel", std::nullopt},
      {"/r/b-unknown.quorilbook", std::nullopt},
      {"/r/b-new.quorilbook", std::pair<std::int64_t, std::int64_t>{100, 7}},
      {"/r/a.morvinel", std::pair<std::int64_t, std::int64_t>{1, 0}},
      {"/r/.quorilbook", std::nullopt},  // a name whose only dot comes first is no Book
      {"/r/b-same.quorilbook", std::pair<std::int64_t, std::int64_t>{100, 5}},
  };
  // std::sort keeps no order between equal keys, so the comparator itself has to settle b-old
  // against b-same, whose stamps match, by path.
  std::sort(keys.begin(), keys.end(), recovery_snapshot_order);
  std::vector<std::string> order;
  for (const Key& k : keys) order.push_back(k.path.filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{".quorilbook", "a.morvinel", "z.morvinel", "b-new.quorilbook",
                                             "b-old.quorilbook", "b-same.quorilbook", "b-unknown.quorilbook"}));
}

}  // namespace
}  // namespace quoril
