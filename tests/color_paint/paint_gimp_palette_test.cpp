/*
 * Checks the reading of GIMP palettes from text and from files, and the edits to the palettes and
 * colour history held in AppSettings. Small helpers let the parser cases be written as string
 * literals, while the file cases go through a temporary folder, where a palette without a name
 * takes one from its file. The palette edit test carries one AppSettings through a long chain of
 * edits, so its steps depend on the state left by those before and cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "color/paint/gimp_palette.h"
#include "color/paint/swatch_palettes.h"

namespace quoril {
namespace {

// The bytes are viewed in place and the length comes from the view, so an embedded NUL reaches the
// parser like any other byte.
std::expected<GimpPalette, std::string> parse(std::string_view text) {
  return parse_gimp_palette({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A text that parses gives a marker string, so a case that should have failed shows up as a plain
// mismatch; calling error() on a result that holds a value would be undefined.
std::string error_of(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("(parsed)") : r.error();
}

// As GIMP writes a palette: header, name, columns, a comment, tab-separated names.
constexpr std::string_view kGimpStyle =
    "GIMP Palette\n"
    "Name: Sea Greens\n"
    "Columns: 4\n"
    "#\n"
    "  0 128 128\tTeal\n"
    " 46 139  87\tSea Green\n"
    "255 255 255\tUntitled\n";

// As another painting program writes one: CRLF line ends and a byte-order mark.
constexpr std::string_view kCrlfStyle =
    "\xEF\xBB\xBF  GIMP Palette  \r\n"
    "Name: Warm\r\n"
    "Columns: 0\r\n"
    "# exported\r\n"
    "\r\n"
    "220 40 40 Red one\r\n"
    "235 140 40\r\n";

TEST(PaintGimpPalette, ReadsTheFilesPaintingProgramsWrite) {
  auto gimp = parse(kGimpStyle);
  ASSERT_TRUE(gimp) << gimp.error();
  EXPECT_EQ(gimp->name, "Sea Greens");
  EXPECT_EQ(gimp->colors, (std::vector<Rgb8>{{0, 128, 128}, {46, 139, 87}, {255, 255, 255}}));
  auto crlf = parse(kCrlfStyle);
  ASSERT_TRUE(crlf) << crlf.error();
  EXPECT_EQ(crlf->name, "Warm");
  // The second row has no name after its numbers and still counts as a colour.
  EXPECT_EQ(crlf->colors, (std::vector<Rgb8>{{220, 40, 40}, {235, 140, 40}}));
}

TEST(PaintGimpPalette, NameLines) {
  EXPECT_EQ(parse("GIMP Palette\nName:   Sea   Greens  \n1 2 3\n")->name, "Sea Greens");
  // An empty name is reported as no name at all, which is what lets the file reader fall back to
  // the file's name.
  EXPECT_EQ(parse("GIMP Palette\nName:\n1 2 3\n")->name, std::nullopt);
  // A later name replaces an earlier one, but a blank one does not: A, then B, then blank leaves
  // B.
  EXPECT_EQ(parse("GIMP Palette\nName: A\nName: B\nName:  \n1 2 3\n")->name, "B");
  EXPECT_EQ(clean_palette_name("a\x01\x7f  b\t\tc"), "a b c");
  const std::string long_name(200, 'x');
  EXPECT_EQ(clean_palette_name(long_name).size(), 128u);
  // At 127 characters a run of spaces gives way to the one character that still fits.
  EXPECT_EQ(clean_palette_name(std::string(127, 'y') + " z"), std::string(127, 'y') + "z");
}

TEST(PaintGimpPalette, ErrorsNameTheLineAndTheLimit) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  const Case cases[] = {
      {"", "palette file is empty"},
      {"GIMP palette\n1 2 3\n", "missing GIMP Palette header on line 1"},
      {"GIMP Palette v2\n1 2 3\n", "missing GIMP Palette header on line 1"},
      {"GIMP Palette\r1 2 3\r", "missing GIMP Palette header on line 1"},
      {"GIMP Palette\nColumns:\n1 2 3\n", "line 2: Columns requires an integer"},
      {"GIMP Palette\nColumns: -1\n", "line 2: invalid Columns value"},
      {"GIMP Palette\nColumns: 4 4\n", "line 2: invalid Columns value"},
      {"GIMP Palette\nColumns: x\n", "line 2: invalid Columns value"},
      {"GIMP Palette\n# c\n255 0\n", "line 3: expected red, green, and blue values"},
      {"GIMP Palette\n256 0 0\n", "line 2: red value 256 is outside 0..255"},
      {"GIMP Palette\n0 0 x\n", "line 2: invalid blue value x"},
      {"GIMP Palette\n0 + 0\n", "line 2: invalid green value +"},
      {"GIMP Palette\n0 -1 0\n", "line 2: green value -1 is outside 0..255"},
      {"GIMP Palette\n0 99999999999 0\n", "line 2: invalid green value 99999999999"},
      {"GIMP Palette\n# only comments\n\n", "palette contains no colors"},
      {"GIMP Palette\n\xff\xfe\n", "palette is not valid UTF-8: invalid byte sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // An explicit sign is accepted wherever the value itself is in range, so -0 is simply 0.
  EXPECT_TRUE(parse("GIMP Palette\nColumns: +16\n255 +0 -0\n"));
  EXPECT_EQ(parse("GIMP Palette\n255 +0 -0\n")->colors, (std::vector<Rgb8>{{255, 0, 0}}));
}

TEST(PaintGimpPalette, ColourCountLimit) {
  std::string text = "GIMP Palette\n";
  // The limit is inclusive: 4096 colours parse, and one more row turns the whole palette into an
  // error.
  for (int i = 0; i < 4096; ++i) text += "1 2 3\n";
  auto full = parse(text);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->colors.size(), 4096u);
  text += "1 2 3\n";
  EXPECT_EQ(error_of(text), "palette contains more than 4096 colors");
}

TEST(PaintGimpPalette, DamagedInputNeverCrashes) {
  std::string base(kGimpStyle);
  // Every prefix, and every byte replaced by a few troublesome values.
  for (std::size_t n = 0; n <= base.size(); ++n) (void)parse(std::string_view(base).substr(0, n));
  // \xC3 opens a two-byte UTF-8 sequence and \xFF never occurs in UTF-8, so both the decoder and
  // the line parser meet broken input at each position. Results are dropped; the test only asks
  // that each call returns.
  for (std::size_t i = 0; i < base.size(); ++i)
    for (char c : {'\0', '\n', '\r', '\xC3', '\xFF', '-', ':'}) {
      std::string t = base;
      t[i] = c;
      (void)parse(t);
    }
}

class PaintGimpPaletteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the folder's name, so tests of this fixture do not share
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("quoril_gpl_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, std::string_view text) {
    const auto p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is handed to a reader. Binary mode keeps the line ends as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(PaintGimpPaletteFile, NamesFromTheFileAndReadLimits) {
  auto named = read_gimp_palette_file(write("Warm tones.gpl", "GIMP Palette\n1 2 3\n"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Warm tones");
  // A leading dot does not start an extension for std::filesystem, so the stem of ".gpl" is the
  // whole name.
  EXPECT_EQ(read_gimp_palette_file(write(".gpl", "GIMP Palette\n1 2 3\n"))->name, ".gpl");
  EXPECT_EQ(read_gimp_palette_file(write("x.gpl", kGimpStyle))->name, "Sea Greens");

  std::string exact = "GIMP Palette\n1 2 3\n";
  // Padding with newlines adds only blank lines, which the parser skips, so the size alone
  // decides: exactly the limit is read and one byte more is refused.
  exact.resize(kGimpPaletteBytesMax, '\n');
  EXPECT_TRUE(read_gimp_palette_file(write("exact.gpl", exact)));
  exact += '\n';
  EXPECT_EQ(read_gimp_palette_file(write("big.gpl", exact)).error(),
            "palette file is larger than the 1048576-byte limit");
  const auto missing = read_gimp_palette_file(dir_ / "none.gpl");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not open " + (dir_ / "none.gpl").string() + ": "));
}

TEST(PaintSwatchPalettes, PaletteEdits) {
  AppSettings s;
  EXPECT_TRUE(seed_starter_palette(s));
  EXPECT_EQ(s.swatch_palettes.at(0).name, "Basics");
  EXPECT_EQ(s.swatch_palettes[0].colors.size(), 12u);
  // An emptied list is not the same as one never seeded: the starter palette must not return after
  // its removal.
  s.swatch_palettes.clear();
  EXPECT_FALSE(seed_starter_palette(s));  // seeded once only

  for (int i = 0; i < 63; ++i) ASSERT_TRUE(add_new_palette(s));
  ASSERT_TRUE(add_new_palette(s));
  // Names count from 1 and indices from 0, so the 64th palette is at index 63.
  EXPECT_EQ(s.swatch_palettes.back().name, "Palette 64");
  EXPECT_EQ(s.active_swatch_palette, 63u);
  const auto refused = add_new_palette(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().title, "Could not add palette");
  EXPECT_EQ(refused.error().body, "You already have 64 palettes, the most Quoril keeps. Delete one and try again.");
  EXPECT_EQ(add_imported_palette(s, {}).error().body,
            "You already have 64 palettes, the most Quoril keeps. Delete one and import again.");

  // Deleting the active last palette makes the previous one active.
  EXPECT_TRUE(delete_palette(s, 63));
  // 63 palettes remain, so index 63 no longer exists and the selection moves to 62.
  EXPECT_EQ(s.active_swatch_palette, 62u);
  EXPECT_FALSE(delete_palette(s, 99));
  // A name of spaces alone is empty once trimmed and is refused, leaving the old name.
  EXPECT_FALSE(rename_palette(s, 0, "   "));
  EXPECT_TRUE(rename_palette(s, 0, "  Sky  "));
  EXPECT_EQ(s.swatch_palettes[0].name, "Sky");
  EXPECT_TRUE(select_palette(s, 0));
  EXPECT_FALSE(select_palette(s, 500));
  s.swatch_palettes[0].colors.assign(4096, Rgb8{});
  EXPECT_TRUE(add_palette_color(s, {1, 2, 3}));  // single adds are not capped
  EXPECT_EQ(s.swatch_palettes[0].colors.size(), 4097u);
  // With 4097 colours the last valid index is 4096; 4097 is one past the end.
  EXPECT_TRUE(set_palette_color(s, 0, 4096, {9, 9, 9}));
  EXPECT_FALSE(set_palette_color(s, 0, 4097, {9, 9, 9}));
  EXPECT_TRUE(remove_palette_color(s, 0, 0));
  EXPECT_FALSE(remove_palette_color(s, 70, 0));
  while (!s.swatch_palettes.empty()) delete_palette(s, 0);
  // The stored index goes back to 0 although no palette 0 exists, so code that needs a palette
  // must ask active_palette_index, which is empty here.
  EXPECT_EQ(s.active_swatch_palette, 0u);
  EXPECT_FALSE(active_palette_index(s));
  EXPECT_FALSE(add_palette_color(s, {1, 2, 3}));
}

TEST(PaintSwatchPalettes, ColourHistoryKeepsTheMostRecentFirstWithoutRepeats) {
  AppSettings s;
  for (std::uint8_t i = 0; i < 30; ++i) remember_color(s, {i, 0, 0});
  EXPECT_EQ(s.color_history.size(), kColorHistoryMax);
  EXPECT_EQ(s.color_history.front(), (Rgb8{29, 0, 0}));
  EXPECT_TRUE(remember_color(s, {20, 0, 0}));
  EXPECT_EQ(s.color_history.front(), (Rgb8{20, 0, 0}));
  EXPECT_EQ(std::count(s.color_history.begin(), s.color_history.end(), Rgb8{20, 0, 0}), 1);
  // The colour is already in front, so nothing changes and the call returns false.
  EXPECT_FALSE(remember_color(s, {20, 0, 0}));
}

}  // namespace
}  // namespace quoril
