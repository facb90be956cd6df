/*
 * Pins down how numbers become text, how typed text becomes a number, and how parameter labels are
 * chosen and measured. The rounding cases use ties, since the formatters do not all treat a half
 * alike. The label tests pass in their own measuring functions, so widths are known without a
 * font. Labels follow the current interface language, which is shared state that these tests set
 * themselves.
 */
#include "ui/commands/value_format.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

#include <cmath>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

TEST(ValueFormat, UnitTable) {
  struct Case {
    UnitKind kind;
    std::uint8_t decimals;
    double value;
    const char* text;
  };
  // Whole-number kinds round a half away from zero: 12.5 gives 13, -12.5 gives -13, and 0.125 as a
  // percentage is 12.5 and gives 13. The decimal kinds send an exact tie to the even digit, so 2.5
  // gives 2 and 0.25 gives 0.2. NaN prints as 0, 1e30 stops at the largest 64-bit signed integer,
  // and Millimetres keeps one decimal even when asked for nine.
  const Case cases[] = {
      {UnitKind::Pixels, 0, 12.5, "13 px"},
      {UnitKind::Pixels, 0, -12.5, "-13 px"},
      {UnitKind::FractionPercent, 0, 0.125, "13%"},
      {UnitKind::Percent, 0, 99.5, "100%"},
      {UnitKind::Percent, 0, 12.5, "13%"},
      {UnitKind::Degrees, 0, 359.6, "360°"},
      {UnitKind::Degrees, 0, -0.5, "-1°"},
      {UnitKind::Whole, 0, std::nan(""), "0"},
      {UnitKind::Pixels, 0, 1e30, "9223372036854775807 px"},
      {UnitKind::Decimal, 3, 2.0, "2.000"},
      {UnitKind::Decimal, 0, 2.5, "2"},
      {UnitKind::DecimalPixels, 1, 0.25, "0.2 px"},
      {UnitKind::Millimetres, 9, 0.25, "0.2 mm"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_unit_value(c.kind, c.decimals, c.value), c.text);
  // Unlike the FractionPercent unit above, this helper rounds the tie at 12.5 to the even 12.
  EXPECT_EQ(format_fraction_percent(0.125f), "12%");
  EXPECT_EQ(format_fraction_percent(0.5f), "50%");
  EXPECT_EQ(format_fraction_percent(1.0f), "100%");
  EXPECT_EQ(format_one_decimal(0.25f), "0.2");
  EXPECT_EQ(format_two_decimals(1.005f), "1.00");  // the float is just below 1.005
}

// Characters that cannot belong to a number are dropped and the rest is parsed. With false as the
// first argument the result is divided by 100, so "50%" gives 0.5.
TEST(ValueFormat, TypedNumbers) {
  EXPECT_EQ(keep_number_chars(true, "12.5 px"), 12.5);
  EXPECT_EQ(keep_number_chars(false, "50%"), 0.5);
  // The comma is dropped, not read as a decimal point, which leaves "15". Likewise only a small e
  // survives as an exponent: "2e3" is 2000, but "1E3" shrinks to "13".
  EXPECT_EQ(keep_number_chars(true, "1,5"), 15);
  EXPECT_EQ(keep_number_chars(true, "2e3"), 2000);
  EXPECT_EQ(keep_number_chars(true, "1E3"), 13);
  EXPECT_EQ(keep_number_chars(true, "+5"), 5);
  EXPECT_EQ(keep_number_chars(true, "-7"), -7);
  // What remains must parse as one complete number; nothing at all, a lone sign, a second point or
  // an unfinished exponent gives nullopt.
  for (const char* bad : {"", "px", "-", "1.2.3", "+-5", "e", "5e"}) {
    EXPECT_EQ(keep_number_chars(true, bad), std::nullopt) << bad;
  }
}

TEST(ParamLabels, WordsUnitsAndAbbreviations) {
  set_ui_language("en-US");
  int abbrevs = 0;
  for (int i = 0; i < kParamCount; ++i) {
    const ParamLabels l = param_labels(static_cast<ParamId>(i));
    abbrevs += l.abbrev.has_value();
    // A label that still begins with "param." would be a table key standing where its text
    // belongs.
    EXPECT_FALSE(l.word.starts_with("param.")) << param_name(static_cast<ParamId>(i));
    EXPECT_FALSE(l.hover.starts_with("param.")) << param_name(static_cast<ParamId>(i));
  }
  EXPECT_EQ(abbrevs, 30);
  EXPECT_EQ(param_name(0), "BrushSize");
  EXPECT_EQ(param_labels(0).word, "Size");
  EXPECT_EQ(param_labels(0).unit.kind, UnitKind::Pixels);
  const ParamLabels hardness = param_labels(1);
  EXPECT_EQ(hardness.unit.kind, UnitKind::FractionPercent);
  EXPECT_TRUE(hardness.abbrev.has_value());
  EXPECT_FALSE(param_labels(3).abbrev.has_value());  // BrushFlow
  const ParamId ids[] = {0, 1, 2};
  EXPECT_EQ(widest_param_label({}, [](std::string_view) { return 5.0f; }), 0.0f);
  // The NaN measured for "Hardness" is passed over. "Size" measures 4, so the 7 comes from
  // parameter 2.
  EXPECT_EQ(widest_param_label(ids, [](std::string_view w) {
              return w == "Hardness" ? std::nanf("") : static_cast<float>(w.size());
            }),
            7.0f);
}

TEST(ParamLabels, ShortLabelColumnMeasuresAbbreviationsAndRoundsUp) {
  // Finds ids by name so the channel cases do not depend on numbering. An unknown name fails the
  // test but still returns an id, so the run goes on.
  auto id_of = [](std::string_view name) {
    for (int i = 0; i < kParamCount; ++i)
      if (param_name(static_cast<ParamId>(i)) == name) return static_cast<ParamId>(i);
    ADD_FAILURE() << name;
    return ParamId{};
  };
  std::vector<std::string> seen;
  // Builds a measurer that logs each text it is given. The width is captured by copy because the
  // returned function outlives this call.
  auto measure_as = [&](float width) {
    return [&seen, width](std::string_view text) {
      seen.emplace_back(text);
      return text == "G" ? width : 3.0f;
    };
  };
  const std::vector<ParamId> rgb = {id_of("ChannelRed"), id_of("ChannelGreen"), id_of("ChannelBlue")};
  set_ui_language("en-US");
  // 10.2 is rounded up to 11, while 12.0 below stays as it is. With NaN for "G", the 3.0 of the
  // other two letters wins.
  EXPECT_EQ(widest_short_param_label(rgb, measure_as(10.2f)), 11.0f);
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "G", "B"}));
  EXPECT_EQ(widest_short_param_label(rgb, measure_as(12.0f)), 12.0f);
  EXPECT_EQ(widest_short_param_label(rgb, measure_as(std::nanf(""))), 3.0f);
  EXPECT_EQ(widest_short_param_label(rgb, [](std::string_view) { return 0.0f; }), 0.0f);
  // A parameter without an abbreviation is measured by its word.
  seen.clear();
  const ParamId flow[] = {3};
  EXPECT_EQ(widest_short_param_label(flow, measure_as(1)), 3.0f);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(param_labels(3).word)}));

  set_ui_language("fr");
  seen.clear();
  const std::vector<ParamId> cmyk = {id_of("ChannelCyan"), id_of("ChannelMagenta"), id_of("ChannelYellow"),
                                     id_of("ChannelBlack")};
  // Only the texts being measured matter here, so the width is ignored; French has its own letters
  // for yellow and black.
  widest_short_param_label(cmyk, measure_as(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "M", "J", "N"}));
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
