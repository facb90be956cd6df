// Baselines read from a face's BASE table, built here byte by byte: which script's values
// are taken, how the alphabetic baseline moves them, and tables that break their bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "color_glyph_tables.h"
#include "text/face_metrics.h"
#include "text/font_handle.h"

namespace quoril {
namespace {

using test::put16;
using test::put32;

std::uint32_t tag_of(const char (&t)[5]) { return font_tag(t[0], t[1], t[2], t[3]); }

// A BASE table with a horizontal axis listing `tags`, and one script record each of
// `scripts`: its tag and its coordinates in the tags' order (format 1, 2 and 3 in turn).
std::vector<std::uint8_t> base_table(const std::vector<std::uint32_t>& tags,
                                     const std::vector<std::pair<std::uint32_t, std::vector<std::int16_t>>>& scripts) {
  std::vector<std::uint8_t> t;
  put32(t, 0x00010000);
  put16(t, 8);  // the horizontal axis
  put16(t, 0);  // no vertical one
  // Axis: its tag list right after it, the script list after that.
  const std::size_t tag_list = 4;
  const std::size_t script_list = tag_list + 2 + 4 * tags.size();
  put16(t, std::uint16_t(tag_list));
  put16(t, std::uint16_t(script_list));
  put16(t, std::uint16_t(tags.size()));
  for (std::uint32_t tag : tags) put32(t, tag);
  put16(t, std::uint16_t(scripts.size()));
  std::size_t script_at = 2 + 6 * scripts.size();  // from the script list
  std::vector<std::uint8_t> bodies;
  for (const auto& [tag, coords] : scripts) {
    put32(t, tag);
    put16(t, std::uint16_t(script_at + bodies.size()));
    // BaseScript: its values right after its 6 bytes; BaseValues: default index, count,
    // offsets, then the coordinates (format 2 and 3 carry 2 more bytes each).
    std::vector<std::uint8_t> body;
    put16(body, 6), put16(body, 0), put16(body, 0);
    put16(body, 0), put16(body, std::uint16_t(coords.size()));
    std::size_t coord_at = 4 + 2 * coords.size();
    for (std::size_t i = 0; i < coords.size(); ++i) put16(body, std::uint16_t(coord_at + 6 * i));
    for (std::size_t i = 0; i < coords.size(); ++i) {
      put16(body, std::uint16_t(1 + i % 3)), put16(body, std::uint16_t(coords[i])), put16(body, 0);
    }
    bodies.insert(bodies.end(), body.begin(), body.end());
  }
  t.insert(t.end(), bodies.begin(), bodies.end());
  return t;
}

TEST(FaceBaselines, TheTablesBaselineAboveTheAlphabeticOneForTheDefaultScript) {
  const std::uint32_t hang = tag_of("hang"), math = tag_of("math"), romn = tag_of("romn"), ideo = tag_of("ideo");
  const std::uint32_t dflt = tag_of("DFLT"), latn = tag_of("latn"), deva = tag_of("deva");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> table;
    std::uint32_t asked;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"hanging, alphabetic at 0", base_table({hang, math, romn}, {{dflt, {620, 280, 0}}}), hang, 620},
      {"mathematical", base_table({hang, math, romn}, {{dflt, {620, 280, 0}}}), math, 280},
      {"measured from a raised alphabetic", base_table({hang, ideo, romn}, {{dflt, {700, -100, 40}}}), ideo, -140},
      {"no alphabetic listed", base_table({hang}, {{dflt, {650}}}), hang, 650},
      {"DFLT before the other scripts", base_table({hang, romn}, {{deva, {900, 0}}, {dflt, {600, 0}}}), hang, 600},
      {"latn without DFLT", base_table({hang, romn}, {{deva, {900, 0}}, {latn, {610, 0}}}), hang, 610},
      {"else the first script", base_table({hang, romn}, {{deva, {900, 0}}, {tag_of("cyrl"), {500, 0}}}), hang, 900},
      {"a baseline the table lacks", base_table({ideo, romn}, {{dflt, {-120, 0}}}), hang, std::nullopt},
      {"fewer coordinates than tags", base_table({romn, hang}, {{dflt, {0}}}), hang, std::nullopt},
      {"no table", {}, hang, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base_table_baseline(c.table, c.asked), c.expected) << c.what;
}

TEST(FaceBaselines, ACutOrBrokenTableGivesNothingOrItsValueButNeverReadsPastItsEnd) {
  const std::uint32_t hang = tag_of("hang"), romn = tag_of("romn");
  const std::vector<std::uint8_t> whole = base_table({hang, romn}, {{tag_of("DFLT"), {620, 0}}});
  ASSERT_EQ(base_table_baseline(whole, hang), 620);
  // Every shorter table, held in a buffer of its own length.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    const auto got = base_table_baseline(cut, hang);
    EXPECT_TRUE(!got || *got == 620) << n << " bytes";
  }
  // Offsets and counts pointing anywhere: every 16-bit field set to large values in turn.
  for (std::size_t at = 0; at + 1 < whole.size(); at += 2)
    for (const std::uint16_t v : {std::uint16_t(0), std::uint16_t(0x7FFF), std::uint16_t(0xFFFF)}) {
      std::vector<std::uint8_t> broken = whole;
      broken[at] = std::uint8_t(v >> 8), broken[at + 1] = std::uint8_t(v);
      const auto got = base_table_baseline(broken, hang);
      EXPECT_TRUE(!got || (*got >= -65535 && *got <= 65535)) << at;
    }
}

}  // namespace
}  // namespace quoril
