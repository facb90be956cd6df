// The font registry over the fonts installed here (DejaVu, Noto, Noto CJK), and fallback
// choices over family lists made of those files under the names the choice prefers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/unicode_text.h"
#include "text/font_registry.h"
#include "text/font_scan.h"

namespace quoril {
namespace {

// Checks font scanning, face loading and fallback choice against real font files and hand-built
// data. The fixture scans the installed fonts once, takes one Latin and one CJK regular face, and
// its tests wrap these in made-up family lists, so each list position has known coverage. A
// registry keeps loaded faces, coverage answers and a read count between calls, so tests build
// their own and the order of calls inside a test matters. The FontScan tests need no particular
// font: they use name tables built byte by byte, face records and a temporary folder tree.
constexpr char32_t kHiragana = U'\u3042';  // あ: in Noto Sans CJK, not in DejaVu

class InstalledFonts : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the scan is shared and tests must only read it.
  static void SetUpTestSuite() { scanned_ = new std::vector<FontFamilyEntry>(scan_font_families()); }
  static void TearDownTestSuite() {
    delete scanned_;
    scanned_ = nullptr;
  }
  void SetUp() override {
    latin_ = regular_of("DejaVu Sans");
    cjk_ = regular_of("Noto Sans CJK JP");
    // A skip in SetUp keeps the test body from running, so the tests can dereference latin_ and
    // cjk_ without checking them.
    if (!latin_ || !cjk_) GTEST_SKIP() << "needs fonts-dejavu-core and fonts-noto-cjk";
  }
  // The name must match exactly, including case. The result is empty both when the family is
  // absent and when its regular slot is.
  static std::optional<FontFile> regular_of(std::string_view name) {
    for (const FontFamilyEntry& f : *scanned_)
      if (f.name == name) return f.styles[0];
    return std::nullopt;
  }
  // Fills slots 0 (regular) and 1 (bold) only; the rest stay empty. Passing nullopt as regular
  // gives a family with no face at all.
  FontFamilyEntry family(std::string name, std::optional<FontFile> regular, std::optional<FontFile> bold = {}) const {
    FontFamilyEntry e{std::move(name), {}};
    e.styles[0] = std::move(regular);
    e.styles[1] = std::move(bold);
    return e;
  }
  static std::vector<FontFamilyEntry>* scanned_;
  std::optional<FontFile> latin_, cjk_;
};
std::vector<FontFamilyEntry>* InstalledFonts::scanned_ = nullptr;

TEST_F(InstalledFonts, TheScanListsFamiliesByNameWithTheirStyles) {
  const auto& all = *scanned_;
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);  // once each, byte order
  const auto dejavu = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.name == "DejaVu Sans"; });
  ASSERT_NE(dejavu, all.end());
  ASSERT_TRUE(dejavu->styles[0] && dejavu->styles[1]);
  EXPECT_EQ(dejavu->styles[0]->path.filename(), "DejaVuSans.ttf");
  EXPECT_EQ(dejavu->styles[1]->path.filename(), "DejaVuSans-Bold.ttf");
  for (const auto& f : all) {
    EXPECT_FALSE(f.name.starts_with('.'));
    EXPECT_FALSE(trim_white_space(f.name).empty());
  }
}

// A scan asked to stop reads no more faces: the program's scanning thread ends at once when
// the program closes instead of outliving it.
TEST_F(InstalledFonts, AScanAskedToStopReadsNoFaces) {
  // The empty result below says something only if a scan that is not stopped does find families.
  ASSERT_FALSE(scanned_->empty());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(scan_font_folders(stop.get_token()).families.empty());
}

TEST_F(InstalledFonts, CoverageIsReadFromTheRegularFaceOnceAndCached) {
  FontRegistry r({family("Latin", latin_), family("Cjk", cjk_), family("Nothing", std::nullopt)});
  // Has to come before the first font_covers_char call, which fills the cache.
  EXPECT_FALSE(r.coverage_cached(0, U'A'));
  EXPECT_TRUE(font_covers_char(r, 0, U'A'));
  EXPECT_FALSE(font_covers_char(r, 0, kHiragana));
  EXPECT_TRUE(font_covers_char(r, 1, kHiragana));
  EXPECT_FALSE(font_covers_char(r, 2, U'A'));  // a family without faces covers nothing
  EXPECT_TRUE(r.coverage_cached(0, U'A'));
  const std::size_t reads = r.face_reads();
  EXPECT_EQ(reads, 2u);  // one per family that has a face
  EXPECT_TRUE(font_covers_char(r, 0, U'A'));
  EXPECT_EQ(r.face_reads(), reads);
  const SharedFontFace face = load_font_face(r, 0, false, false);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->family_name, "DejaVu Sans");
  EXPECT_GT(face->ascender, 0);
  EXPECT_LT(face->descender, 0);
}

// A face that fails to load is tried again on the next request, so a font that becomes
// readable later is used then.
TEST_F(InstalledFonts, AFaceThatFailsToLoadIsNotRemembered) {
  // The process id keeps test programs running at the same time from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("quoril-late-font-" + std::to_string(::getpid()) + ".ttf");
  { std::ofstream(path) << "not a font"; }
  FontFile late = *latin_;
  late.path = path;
  late.face_index = 0;
  FontRegistry r({family("Late", late)});
  EXPECT_FALSE(load_font_face(r, 0, true, true));
  EXPECT_FALSE(load_font_face(r, 0, false, false));
  // Failed attempts count as reads. The family has only a regular file, so the bold italic request
  // tried that file too: two requests, two reads.
  EXPECT_EQ(r.face_reads(), 2u);
  // The path stays the same, so the entry the registry already holds now leads to a valid font.
  std::filesystem::copy_file(latin_->path, path, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(load_font_face(r, 0, false, false));
  EXPECT_TRUE(load_font_face(r, 0, false, false));
  EXPECT_EQ(r.face_reads(), 3u) << "a loaded face is kept";
  std::filesystem::remove(path);
}

TEST_F(InstalledFonts, AMissingStyleUsesRegularThenTheFirstPresentStyle) {
  FontFamilyEntry only_italic{"OnlyItalic", {}};
  // Only slot 2 is filled, so a regular request for family 1 finds slot 0 empty and must go on to
  // the first style present.
  only_italic.styles[2] = latin_;
  FontRegistry r({family("Latin", latin_), only_italic});
  EXPECT_EQ(load_font_face(r, 0, true, true), load_font_face(r, 0, false, false));
  EXPECT_TRUE(load_font_face(r, 1, false, false));
  EXPECT_FALSE(load_font_face(r, 7, false, false));  // no such family
}

TEST_F(InstalledFonts, BrokenTruncatedOrMissingFilesGiveNoFace) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quoril_fonts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Writes the first bytes of the real Latin font under a new name and returns it as face 0.
  const auto write = [&](const char* name, std::size_t bytes) {
    std::ifstream in(latin_->path, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(dir / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
    return FontFile{dir / name, 0};
  };
  const FontFile truncated = write("truncated.ttf", 200);
  const FontFile empty = write("empty.ttf", 0);
  // Past the size limit: a sparse file, nothing is read.
  const FontFile huge{dir / "huge.ttf", 0};
  // resize_file needs an existing file, so a 64-byte piece is written first and then stretched to
  // one byte over kFontFileLimit.
  std::filesystem::resize_file(write("huge.ttf", 64).path, kFontFileLimit + 1);
  // The last entry is the intact Latin file with a face index it does not have, so a good file
  // alone is not enough.
  for (const FontFile& f : {truncated, empty, huge, FontFile{dir / "missing.ttf", 0}, FontFile{latin_->path, 9}})
    EXPECT_FALSE(read_font_face(f)) << f.path << " " << f.face_index;
  std::filesystem::remove_all(dir);
}

TEST_F(InstalledFonts, APreferredFamilyWinsWhateverTheRegistryOrder) {
  // "PingFang SC" covers the character, the Hiragino families do not; PingFang comes last.
  FontRegistry r({family("Cjk Other", cjk_), family("Hiragino Sans", latin_), family("Hiragino Sans GB", latin_),
                  family("pingfang sc", cjk_)});
  // Family 0 covers the character too and would win a plain search in list order, so 3 shows that
  // the preferred name decided. It also shows that the name matches in any case.
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(3));
  const SharedFontFace face = fallback_font_for_char(r, false, false, kHiragana);
  ASSERT_TRUE(face);
  // Glyph 0 is the font's missing-glyph shape, so a covering face must give another index.
  EXPECT_NE(face->glyph_index(kHiragana), 0u);
}

TEST_F(InstalledFonts, ADuplicatePreferredNameIsTriedOnceThenLeftToTheSearch) {
  FontRegistry r({family("Menlo", latin_), family("Menlo", cjk_)});
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(1));
}

TEST_F(InstalledFonts, TheSearchStopsAfter24UncachedChecksAndLaterRequestsGoFurther) {
  std::vector<FontFamilyEntry> list;
  // These take indices 0 to 24, which puts the CJK family at 25, out of reach of a first search
  // that may check 24 families.
  for (int i = 0; i < 25; ++i) list.push_back(family("Latin " + std::to_string(i), latin_));
  list.push_back(family("Cjk", cjk_));
  FontRegistry r(std::move(list));
  // The first search checks families 0 to 23, uses up its 24 checks and gives no face, although
  // family 25 would cover the character. The second needs only two new checks, 24 and 25.
  EXPECT_FALSE(fallback_font_for_char(r, false, false, kHiragana));
  EXPECT_TRUE(r.coverage_cached(23, kHiragana));
  EXPECT_FALSE(r.coverage_cached(24, kHiragana));
  // The first 24 answers are cached now and cost nothing: the search reaches the CJK family.
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(25));
}

TEST_F(InstalledFonts, ACoveringFamilyWhoseBoldWillNotLoadIsGivenInRegular) {
  // The bold slot is filled but its file does not exist. This differs from an empty slot: the
  // style is chosen first and only its loading fails.
  FontRegistry r({family("Cjk", cjk_, FontFile{"/nonexistent/Bold.otf", 0})});
  const SharedFontFace face = fallback_font_for_char(r, true, false, kHiragana);
  ASSERT_TRUE(face);
  EXPECT_EQ(face, load_font_face(r, 0, false, false));
}

TEST(FontRegistry, AnEmptyRegistryHasNoFallback) {
  FontRegistry r(std::vector<FontFamilyEntry>{});
  EXPECT_FALSE(fallback_font_for_char(r, false, false, U'A'));
  EXPECT_FALSE(r.default_family());
  EXPECT_EQ(r.face_reads(), 0u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Builds an OpenType name table: a 6-byte header, 12 bytes per record, then the texts as
// big-endian UTF-16. Each tuple holds platform, encoding, language, name ID and text.
std::vector<std::uint8_t> name_table(std::vector<std::tuple<int, int, int, int, std::u16string>> records) {
  std::vector<std::uint8_t> t;
  auto put16 = [&](std::size_t v) {
    t.push_back(static_cast<std::uint8_t>(v >> 8));
    t.push_back(static_cast<std::uint8_t>(v));
  };
  put16(0);
  put16(records.size());
  // Where the text storage starts, counted from the table's start: 54 for four records.
  put16(6 + 12 * records.size());
  std::vector<std::uint8_t> storage;
  for (const auto& [platform, encoding, language, id, text] : records) {
    put16(platform);
    put16(encoding);
    put16(language);
    put16(id);
    // The length is in bytes, not characters: 12 for "Avenir".
    put16(text.size() * 2);
    // The offset counts from the start of the storage and must be taken before this text is
    // appended.
    put16(storage.size());
    for (const char16_t c : text) {
      storage.push_back(static_cast<std::uint8_t>(c >> 8));
      storage.push_back(static_cast<std::uint8_t>(c));
    }
  }
  t.insert(t.end(), storage.begin(), storage.end());
  return t;
}

TEST(FontScan, FamilyNamesFollowTheTypographicNameAndRecordPriorities) {
  // ID 16 wins over ID 1; a US-English Windows record wins over an earlier other one.
  auto names = read_face_names(name_table({{3, 1, 0x0407, 1, u"Avenir Leicht"},
                                           {3, 1, 0x0409, 1, u"Avenir Light"},
                                           {3, 1, 0x0409, 16, u"Avenir"},
                                           {3, 1, 0x0409, 6, u"Avenir-Light"}}));
  EXPECT_EQ(names.family, "Avenir");
  EXPECT_EQ(names.postscript, "Avenir-Light");
  names = read_face_names(name_table({{3, 1, 0x0407, 1, u"Erste"}, {3, 1, 0x0409, 1, u"Zweite"}}));
  EXPECT_EQ(names.family, "Zweite");
  // Invalid UTF-16 does not count; a Mac Roman record is not read; a blank ID 6 ends the search.
  names = read_face_names(name_table({{3, 1, 0x0409, 1, std::u16string(1, char16_t(0xD800))},
                                      {1, 0, 0, 1, u"Mac"},
                                      {0, 3, 0, 1, u"Uni"},
                                      {3, 1, 0x0409, 6, u"  "},
                                      {3, 1, 0x0409, 6, u"Later"}}));
  EXPECT_EQ(names.family, "Uni");
  EXPECT_FALSE(names.postscript);
  // The walk stops at a platform above 4 and at text outside the storage.
  names = read_face_names(name_table({{7, 1, 0x0409, 1, u"Nope"}, {3, 1, 0x0409, 1, u"After"}}));
  // The second record is valid by itself, so an empty family shows that the walk ended at platform
  // 7 and did not just skip it.
  EXPECT_FALSE(names.family);
  auto truncated = name_table({{3, 1, 0x0409, 1, u"Cut"}});
  // "Cut" takes 6 bytes and 5 remain, so the record's text reaches one byte past the end.
  truncated.resize(truncated.size() - 1);
  EXPECT_FALSE(read_face_names(truncated).family);
  EXPECT_FALSE(read_face_names({}).family);
}

TEST(FontScan, SlotsPreferTheNearestWeightAndWidthAndFamiliesSortByBytes) {
  auto face = [](std::string family, std::string path, bool bold, std::uint16_t weight, std::uint16_t width,
                 std::optional<std::string> ps = std::nullopt) {
    FaceRecord r;
    r.family = std::move(family);
    r.path = std::move(path);
    r.bold = bold;
    r.weight = weight;
    r.width = width;
    r.postscript_name = std::move(ps);
    return r;
  };
  const FontScan scan = build_font_scan({face("Sans", "light.ttf", false, 200, 5, "Sans-Light"),
                                         face("Sans", "condensed.ttf", false, 400, 4),
                                         face("Sans", "book.ttf", false, 400, 5, "SANS-book"),
                                         face("Sans", "black.ttf", true, 900, 5),
                                         face("Sans", "bold.ttf", true, 700, 5, "sans-Book"),
                                         face("sans", "lower.ttf", false, 400, 5), face("Bold", "b.ttf", false, 400, 5)});
  // Seven faces give three families: grouping respects case, so "Sans" and "sans" stay apart, and
  // capitals sort first by byte value.
  ASSERT_EQ(scan.families.size(), 3u);
  EXPECT_EQ(scan.families[0].name, "Bold");
  EXPECT_EQ(scan.families[1].name, "Sans");
  EXPECT_EQ(scan.families[2].name, "sans");
  // light.ttf is 200 away in weight and condensed.ttf one step away in width, while book.ttf has
  // weight 400 and width 5. In the bold slot 700 beats 900 although black.ttf is listed first.
  EXPECT_EQ(scan.families[1].styles[0]->path, "book.ttf");
  EXPECT_EQ(scan.families[1].styles[1]->path, "bold.ttf");
  FontRegistry registry(scan);
  // "SANS-book" and "sans-Book" are one key when case is ignored. The first belongs to the regular
  // book.ttf; had the later one won, the entry would be bold.
  EXPECT_EQ(registry.find_postscript("sans-book"), (PostScriptEntry{1, false, false}));  // first met wins
  // light.ttf lost the regular slot to book.ttf, yet its PostScript name still leads to the
  // family.
  EXPECT_EQ(registry.find_postscript("Sans-Light"), (PostScriptEntry{1, false, false}));
  EXPECT_FALSE(registry.find_postscript("missing"));
}

TEST(FontScan, FoldersAreSortedByComponentsAndTheWalkIsBounded) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quoril-fonts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "home" / ".fonts" / "deep" / "a" / "b" / "c" / "d" / "e" / "f" / "g");
  std::filesystem::create_directories(root / "data" / "fonts");
  const auto folders = font_folders(root / "home", root / "data", {root / "data" / "fonts", root / "missing"});
  std::vector<std::filesystem::path> expected;
  // The system folders are expected only where this machine has them.
  for (const auto& p : {std::filesystem::path("/usr/local/share/fonts"), std::filesystem::path("/usr/share/fonts")})
    if (std::filesystem::is_directory(p)) expected.push_back(p);
  // /tmp sorts before /usr, and data before home; the folder that does not exist is left out.
  expected.insert(expected.begin(), {root / "data" / "fonts", root / "home" / ".fonts"});
  EXPECT_EQ(folders, expected);

  const auto fonts = root / "home" / ".fonts";
  // The extensions ttf, otf and ttc count in any case. A file named just ".ttf" is left out, as
  // are otc, woff2 and a name without an extension.
  for (const char* name : {"FONT.TTF", "a.Otf", "c.ttc", ".ttf", "x.otc", "x.woff2", "plain"})
    std::ofstream(fonts / name) << "x";
  // Folder e is the sixth level below .fonts and f the seventh: files in the sixth are found,
  // those in the seventh are not.
  std::ofstream(fonts / "deep" / "a" / "b" / "c" / "d" / "e" / "six.ttf") << "x";
  std::ofstream(fonts / "deep" / "a" / "b" / "c" / "d" / "e" / "f" / "seven.ttf") << "x";
  std::filesystem::create_directory_symlink(fonts, fonts / "loop");  // a cycle is walked once
  std::vector<std::filesystem::path> files;
  walk_font_folders({fonts}, files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FONT.TTF", "a.Otf", "c.ttc", "six.ttf"}));
  // Files that are not fonts, or too short for a collection header, give no faces.
  EXPECT_TRUE(read_font_faces(fonts / "c.ttc").empty());
  // remove_all deletes the loop link itself and does not follow it.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quoril
