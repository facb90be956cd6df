// The fallback face choice over a registry of named families with a coverage cache: the
// preferred families win in their own order, the search pass is bounded by its uncached
// checks, and a style that will not load falls back to the regular face.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/font_fallback.h"

namespace quoril {

struct FontFace {
  std::size_t family = 0;
  bool bold = false;
};

namespace {

struct FakeRegistry final : FontFallbackRegistry {
  struct Family {
    std::string name;
    std::set<char32_t> chars;
    bool bold_loads = true;
  };
  std::vector<Family> families;
  std::map<std::pair<std::size_t, char32_t>, bool> cache;
  int loads = 0;  // coverage checks that had to read a face

  std::size_t family_count() const override { return families.size(); }
  std::string_view family_name(std::size_t j) const override { return families[j].name; }
  bool coverage_cached(std::size_t j, char32_t ch) const override { return cache.contains({j, ch}); }
  bool covers(std::size_t j, char32_t ch) override {
    if (auto hit = cache.find({j, ch}); hit != cache.end()) return hit->second;
    ++loads;
    return cache[{j, ch}] = families[j].chars.contains(ch);
  }
  SharedFontFace load_face(std::size_t j, bool bold, bool) override {
    if (bold && !families[j].bold_loads) return nullptr;
    return std::make_shared<const FontFace>(FontFace{j, bold});
  }
};

constexpr char32_t kHan = U'\u6f22';

TEST(FontFallback, PreferredFamiliesComeFirstInTheirOwnOrder) {
  FakeRegistry r;
  r.families = {{"Noto Sans CJK", {kHan}}, {"pingfang sc", {kHan}}, {"Hiragino Sans", {}}, {"PingFang SC", {kHan}}};
  // PingFang SC is preferred after the Hiragino families; its first entry answers.
  EXPECT_EQ(fallback_family_for_char(r, kHan), 1u);
  // A preferred family that lacks the character leaves it to the search, where the second
  // entry of a repeated name can still be chosen.
  r.families[1].chars.clear();
  r.families[0].chars.clear();
  r.cache.clear();
  EXPECT_EQ(fallback_family_for_char(r, kHan), 3u);
  FakeRegistry empty;
  EXPECT_EQ(fallback_family_for_char(empty, kHan), std::nullopt);
}

TEST(FontFallback, TheSearchMakesAtMost24UncachedChecksAndLearnsFromTheCache) {
  FakeRegistry r;
  for (int i = 0; i < 30; ++i) r.families.push_back({"Family " + std::to_string(i), {}});
  r.families[27].chars = {kHan};
  EXPECT_EQ(fallback_family_for_char(r, kHan), std::nullopt);
  EXPECT_EQ(r.loads, 24);
  // The same request later: the first 24 answers are cached and cost nothing.
  EXPECT_EQ(fallback_family_for_char(r, kHan), 27u);
  EXPECT_EQ(r.loads, 24 + 4);
}

TEST(FontFallback, AStyleThatDoesNotLoadFallsBackToRegular) {
  FakeRegistry r;
  r.families = {{"Symbols", {U'\u2603'}, false}};
  const SharedFontFace face = fallback_font_for_char(r, true, false, U'\u2603');
  ASSERT_NE(face, nullptr);
  EXPECT_FALSE(face->bold);
  EXPECT_EQ(fallback_font_for_char(r, true, false, U'x'), nullptr);
}

}  // namespace
}  // namespace quoril
