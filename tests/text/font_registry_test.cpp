// The font registry over the fonts installed here (DejaVu, Noto, Noto CJK), and fallback
// choices over family lists made of those files under the names the choice prefers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "text/font_registry.h"

namespace quoril {
namespace {

constexpr char32_t kHiragana = U'\u3042';  // あ: in Noto Sans CJK, not in DejaVu

class InstalledFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scanned_ = new std::vector<FontFamilyEntry>(scan_font_families()); }
  static void TearDownTestSuite() {
    delete scanned_;
    scanned_ = nullptr;
  }
  void SetUp() override {
    latin_ = regular_of("DejaVu Sans");
    cjk_ = regular_of("Noto Sans CJK JP");
    if (!latin_ || !cjk_) GTEST_SKIP() << "needs fonts-dejavu-core and fonts-noto-cjk";
  }
  static std::optional<FontFile> regular_of(std::string_view name) {
    for (const FontFamilyEntry& f : *scanned_)
      if (f.name == name) return f.styles[0];
    return std::nullopt;
  }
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
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::string a = all[i - 1].name, b = all[i].name;
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LT(a, b);  // each family once, in name order
  }
  const auto dejavu = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.name == "DejaVu Sans"; });
  ASSERT_NE(dejavu, all.end());
  ASSERT_TRUE(dejavu->styles[0] && dejavu->styles[1]);
  EXPECT_EQ(dejavu->styles[0]->path.filename(), "DejaVuSans.ttf");
  EXPECT_EQ(dejavu->styles[1]->path.filename(), "DejaVuSans-Bold.ttf");
}

TEST_F(InstalledFonts, CoverageIsReadFromTheRegularFaceOnceAndCached) {
  FontRegistry r({family("Latin", latin_), family("Cjk", cjk_), family("Nothing", std::nullopt)});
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

TEST_F(InstalledFonts, AMissingStyleUsesRegularThenTheFirstPresentStyle) {
  FontFamilyEntry only_italic{"OnlyItalic", {}};
  only_italic.styles[2] = latin_;
  FontRegistry r({family("Latin", latin_), only_italic});
  EXPECT_EQ(load_font_face(r, 0, true, true), load_font_face(r, 0, false, false));
  EXPECT_TRUE(load_font_face(r, 1, false, false));
  EXPECT_FALSE(load_font_face(r, 7, false, false));  // no such family
}

TEST_F(InstalledFonts, BrokenTruncatedOrMissingFilesGiveNoFace) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quoril_fonts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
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
  std::filesystem::resize_file(write("huge.ttf", 64).path, kFontFileLimit + 1);
  for (const FontFile& f : {truncated, empty, huge, FontFile{dir / "missing.ttf", 0}, FontFile{latin_->path, 9}})
    EXPECT_FALSE(read_font_face(f)) << f.path << " " << f.face_index;
  std::filesystem::remove_all(dir);
}

TEST_F(InstalledFonts, APreferredFamilyWinsWhateverTheRegistryOrder) {
  // "PingFang SC" covers the character, the Hiragino families do not; PingFang comes last.
  FontRegistry r({family("Cjk Other", cjk_), family("Hiragino Sans", latin_), family("Hiragino Sans GB", latin_),
                  family("pingfang sc", cjk_)});
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(3));
  const SharedFontFace face = fallback_font_for_char(r, false, false, kHiragana);
  ASSERT_TRUE(face);
  EXPECT_NE(face->glyph_index(kHiragana), 0u);
}

TEST_F(InstalledFonts, ADuplicatePreferredNameIsTriedOnceThenLeftToTheSearch) {
  FontRegistry r({family("Menlo", latin_), family("Menlo", cjk_)});
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(1));
}

TEST_F(InstalledFonts, TheSearchStopsAfter24UncachedChecksAndLaterRequestsGoFurther) {
  std::vector<FontFamilyEntry> list;
  for (int i = 0; i < 25; ++i) list.push_back(family("Latin " + std::to_string(i), latin_));
  list.push_back(family("Cjk", cjk_));
  FontRegistry r(std::move(list));
  EXPECT_FALSE(fallback_font_for_char(r, false, false, kHiragana));
  EXPECT_TRUE(r.coverage_cached(23, kHiragana));
  EXPECT_FALSE(r.coverage_cached(24, kHiragana));
  // The first 24 answers are cached now and cost nothing: the search reaches the CJK family.
  EXPECT_EQ(fallback_family_for_char(r, kHiragana), std::optional<std::size_t>(25));
}

TEST_F(InstalledFonts, ACoveringFamilyWhoseBoldWillNotLoadIsGivenInRegular) {
  FontRegistry r({family("Cjk", cjk_, FontFile{"/nonexistent/Bold.otf", 0})});
  const SharedFontFace face = fallback_font_for_char(r, true, false, kHiragana);
  ASSERT_TRUE(face);
  EXPECT_EQ(face, load_font_face(r, 0, false, false));
}

TEST(FontRegistry, AnEmptyRegistryHasNoFallback) {
  FontRegistry r({});
  EXPECT_FALSE(fallback_font_for_char(r, false, false, U'A'));
  EXPECT_EQ(r.face_reads(), 0u);
}

}  // namespace
}  // namespace quoril
