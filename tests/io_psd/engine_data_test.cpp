// EngineData text: the value kinds, the exact failure texts with their offsets, and the
// nesting, value-count and string limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/psd/engine_data.h"

namespace quoril {
namespace {

std::expected<EngineDataValue, std::string> parse(std::string_view text) {
  return parse_engine_data({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string error_of(std::string_view text) {
  auto v = parse(text);
  return v ? std::string("parsed") : v.error();
}

TEST(EngineData, ReadsEveryKindInOrder) {
  using namespace std::string_literals;
  auto v = parse("%comment\n << /A 1 /B [ .5 -.5 +5 5. ] /C true /D /Name /E (\xFE\xFF\x00\x41\x00\\))/F false>>  "s);
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->kind, EngineDataValue::Kind::Dictionary);
  ASSERT_EQ(v->entries.size(), 6u);
  EXPECT_EQ(engine_dict_get_number(*v, "A"), 1.0);
  const EngineDataValue* b = engine_dict_get(*v, "B");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->items.size(), 4u);
  const double numbers[] = {0.5, -0.5, 5.0, 5.0};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(b->items[i].number, numbers[i]);
  EXPECT_EQ(engine_dict_get_bool(*v, "C"), true);
  EXPECT_EQ(engine_dict_get_bool(*v, "F"), false);
  EXPECT_EQ(engine_dict_get(*v, "D")->text, "Name");
  EXPECT_EQ(engine_dict_get(*v, "E")->text, "A)");
  EXPECT_FALSE(engine_dict_get_bool(*v, "A")) << "a number is not a boolean";
  EXPECT_FALSE(engine_dict_get_number(*v, "Z"));

  // Unbalanced inner parentheses stay content; no byte-order mark still reads UTF-16.
  auto s = parse(std::string("(\x00(\x00)\x41\x42)", 8));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->text, "()\xE4\x85\x82");  // "(", ")" and U+4142
  auto huge = parse(std::string(400, '9'));
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(huge->number));
}

TEST(EngineData, FailuresNameTheProblemAndTheByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"<</A 1>> x", "EngineData has trailing data starting at byte 9"},
      {"<</A 1/A 2>>", "EngineData dictionary has duplicate key /A at byte 6"},
      {"<</A>>", "EngineData has no value starting with > at byte 4"},
      {"/ ", "EngineData has an empty name at byte 1"},
      {std::string("(\x00\x41", 3), "EngineData string is not closed"},
      {"(\\", "EngineData string ends on an escape"},
      {"-", "EngineData number - at byte 0 does not parse"},
      {"1.2.3", "EngineData number 1.2.3 at byte 0 does not parse"},
      {"<< 5 >>", "EngineData dictionary wants a /Key at byte 3"},
      {"<</A 1", "EngineData dictionary is not closed"},
      {"[ 1", "EngineData array is not closed"},
      {"", "EngineData ended where a value was expected"},
      {"\xC3", "EngineData has no value starting with \xC3\x83 at byte 0"},
      {"1e5", "EngineData has trailing data starting at byte 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(EngineData, LimitsOfNestingValuesAndStrings) {
  EXPECT_EQ(error_of(std::string(65, '[') + std::string(65, ']')), "parsed");
  EXPECT_EQ(error_of(std::string(66, '[') + std::string(66, ']')), "EngineData nests deeper than 64");
  std::string many = "[";
  for (std::size_t i = 1; i < kEngineDataValuesMax; ++i) many += "1 ";
  EXPECT_EQ(error_of(many + "]"), "parsed");
  EXPECT_EQ(error_of(many + "1]"), "EngineData holds more than 400000 values");
  EXPECT_EQ(error_of("(" + std::string(kEngineDataStringMax + 1, 'a') + ")"),
            "EngineData string exceeds the 16777216 byte limit");
}

}  // namespace
}  // namespace quoril
