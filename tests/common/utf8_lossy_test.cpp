#include "common/utf8_lossy.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quoril {
namespace {

std::string lossy(std::string_view s) {
  return utf8_lossy(std::vector<std::uint8_t>(s.begin(), s.end()));
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xA8", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xA8"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                               // truncated at the end
      {"\xE6\x97" "x", r + "x"},                 // truncated before an ASCII byte
      {"\xC0\xAF", r + r},                       // overlong lead
      {"\xED\xA0\x80", r + r + r},               // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // past U+10FFFF
      {"\x80", r},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quoril
