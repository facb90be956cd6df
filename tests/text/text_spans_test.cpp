// Style spans: the list invariant after random edits, moving spans with text edits, and
// style patches over selections.
#include <gtest/gtest.h>

#include <random>

#include "text/text_block.h"

namespace quoril {
namespace {

TextSpan bold(std::uint32_t start, std::uint32_t end) {
  TextSpan s;
  s.start = start;
  s.end = end;
  s.bold = true;
  return s;
}

TextSpan sized(std::uint32_t start, std::uint32_t end, float size) {
  TextSpan s;
  s.start = start;
  s.end = end;
  s.size = size;
  return s;
}

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
Ranges ranges(const std::vector<TextSpan>& spans) {
  Ranges out;
  for (const TextSpan& s : spans) out.emplace_back(s.start, s.end);
  return out;
}

void expect_normal(const std::vector<TextSpan>& spans, std::uint32_t count) {
  ASSERT_LE(spans.size(), kMaxTextSpans);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TextSpan& s = spans[i];
    EXPECT_LT(s.start, s.end);
    EXPECT_LE(s.end, count);
    EXPECT_TRUE(s.family || s.bold || s.italic || s.size || s.color || s.baseline_shift != 0.0f);
    if (s.size) {
      EXPECT_GE(*s.size, kMinSpanSize);
      EXPECT_LE(*s.size, kMaxSpanSize);
    }
    if (i > 0) {
      const TextSpan& p = spans[i - 1];
      EXPECT_LE(p.end, s.start);
      if (p.end == s.start) {
        TextSpan a = p, b = s;
        a.start = b.start = a.end = b.end = 0;
        EXPECT_NE(a, b) << "equal neighbours at " << s.start;
      }
    }
  }
}

TEST(TextSpans, NormalisingKeepsTheInvariantLaterSpansWinningOverlaps) {
  std::vector<TextSpan> spans = {bold(0, 10), sized(5, 15, 20), bold(12, 14), sized(1, 1, 20), sized(0, 3, 2),
                                 sized(0, 3, 2000), bold(20, 30)};
  TextSpan shift_ok = bold(16, 17);
  shift_ok.baseline_shift = 1024;
  TextSpan shift_bad = bold(17, 18);
  shift_bad.baseline_shift = 1025;
  spans.push_back(shift_ok);
  spans.push_back(shift_bad);
  normalize_text_spans(spans, 25);
  EXPECT_EQ(ranges(spans), (Ranges{{0, 5}, {5, 12}, {12, 14}, {14, 15}, {16, 17}, {20, 25}}));
  expect_normal(spans, 25);

  std::vector<TextSpan> many;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    TextSpan s = sized(i, i + 1, 10.0f + static_cast<float>(i % 2));
    many.push_back(s);
  }
  normalize_text_spans(many, 10000);
  EXPECT_EQ(many.size(), kMaxTextSpans);

  // Random lists and random edits always end normalised.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<TextSpan> list;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      TextSpan s;
      s.start = rng() % 40;
      s.end = rng() % 40;
      if (rng() % 2) s.bold = rng() % 2 == 0;
      if (rng() % 3 == 0) s.size = static_cast<float>(rng() % 1100);
      if (rng() % 4 == 0) s.color = Rgb8{1, 2, static_cast<std::uint8_t>(rng() % 2)};
      list.push_back(s);
    }
    const std::uint32_t count = rng() % 35;
    normalize_text_spans(list, count);
    expect_normal(list, count);
    TextSpanPatch patch;
    patch.plain = rng() % 3 == 0;
    if (rng() % 2) patch.italic = true;
    apply_span_patch(list, rng() % 40, rng() % 40, patch, count);
    expect_normal(list, count);
  }
}

TEST(TextSpans, SpansMoveWithTextEdits) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    Ranges expected;  // from one bold span over characters 2..5 ("cde")
  };
  const std::vector<Case> cases = {
      {"typing inside widens", "abcdefg", "abcXdefg", {{2, 6}}},
      {"typing right after the span does not", "abcdefg", "abcdeXfg", {{2, 5}}},
      {"typing at its first character shifts it", "abcdefg", "abXcdefg", {{3, 6}}},
      {"deleting its characters removes it", "abcdefg", "abfg", {}},
      {"replacing exactly its characters removes it", "abcdefg", "abXYZfg", {}},
      {"deleting before shifts it", "abcdefg", "bcdefg", {{1, 4}}},
      {"multi-byte characters count once", "aé cdefg", "aé cdefgé", {{2, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TextSpan> spans = {bold(2, 5)};
    text_change_span(spans, c.before, c.after);
    EXPECT_EQ(ranges(spans), c.expected);
  }
}

TEST(TextSpans, PatchesSplitNeighboursAndPlainMergesThemBack) {
  std::vector<TextSpan> spans = {bold(0, 4), sized(6, 10, 30)};
  TextSpanPatch italic;
  italic.italic = true;
  apply_span_patch(spans, 8, 2, italic, 12);  // either order of anchor and head
  ASSERT_EQ(ranges(spans), (Ranges{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
  EXPECT_TRUE(spans[1].bold && spans[1].italic);
  EXPECT_FALSE(spans[2].bold);
  EXPECT_TRUE(spans[3].italic && spans[3].size == 30.0f);
  EXPECT_FALSE(spans[4].italic);

  TextSpanPatch plain;
  plain.plain = true;
  apply_span_patch(spans, 2, 8, plain, 12);
  EXPECT_EQ(ranges(spans), (Ranges{{0, 2}, {8, 10}}));
  TextSpanPatch big;
  big.size = 30;
  apply_span_patch(spans, 6, 8, big, 12);  // merges with its equal neighbour
  EXPECT_EQ(ranges(spans), (Ranges{{0, 2}, {6, 10}}));
  apply_span_patch(spans, 11, 50, italic, 12);  // cut at the end of the text
  EXPECT_EQ(ranges(spans).back(), (std::pair<std::uint32_t, std::uint32_t>{11, 12}));
}

TEST(TextBlockRecord, RepairReplacesOnlyNonFiniteValues) {
  TextBlock block;
  block.text = "ab\xFF";
  block.size = NAN;
  block.tracking = INFINITY;
  block.line_spacing = NAN;
  block.rotation = -INFINITY;
  block.position = {NAN, 7.0f};
  block.spans = {bold(1, 9)};
  sanitize_text_block(block, {50.0f, 60.0f});
  EXPECT_EQ(block.text, "ab\xEF\xBF\xBD");
  EXPECT_EQ(block.size, 48.0f);
  EXPECT_EQ(block.tracking, 0.0f);
  EXPECT_EQ(block.line_spacing, 1.0f);
  EXPECT_EQ(block.rotation, 0.0f);
  EXPECT_EQ(block.position, (std::array<float, 2>{50.0f, 7.0f}));
  EXPECT_EQ(ranges(block.spans), (Ranges{{1, 3}}));
  EXPECT_EQ(text_align(7), TextAlign::Left);
}

}  // namespace
}  // namespace quoril

#include "text/text_block_record.h"

namespace quoril {
namespace {

TEST(TextBlockRecord, StoredFormRoundTripsAndOldDocumentsLayOutClassically) {
  TextBlock block;
  block.text = "Hello\nwörld";
  block.family = "Missing Family";
  block.bold = true;
  block.size = 30;
  block.align = 3;
  block.tracking = 1.5f;
  block.color = {1, 2, 3};
  block.position = {40, 50};
  block.rotation = 0.25f;
  block.box_width = 200.0f;
  block.outline = TextOutline{{9, 8, 7}, 2.0f};
  TextSpan span = bold(1, 3);
  span.baseline_shift = 4.0f;
  block.spans = {span};
  const auto spans = text_span_data(block, 10);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].id, 10u);  // the owning layer
  EXPECT_TRUE(std::holds_alternative<SpanTargetLayer>(spans[0].target));
  EXPECT_EQ(text_block_from_record(text_layer_data(block), spans, 2, {0, 0}), block);
  EXPECT_EQ(text_block_from_record(text_layer_data(block), spans, std::nullopt, {0, 0}).engine, TextEngine::Classic);
  TextLayerData odd = text_layer_data(block);
  odd.align = 9;
  EXPECT_EQ(text_block_from_record(odd, {}, 2, {0, 0}).align, 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A vector text's stored runs: unusable ones are refused one by one, runs past the text's end
// are dropped, and a group of more than 4,096 leaves the object's own runs in place.
TEST(TextBlockRecord, StoredVectorTextRunsAreCheckedBeforeTheyAttach) {
  auto stored = [](std::uint32_t start, std::uint32_t end, std::optional<float> size, float shift,
                   std::optional<bool> bold) {
    return TextSpanData{1, std::uint64_t{2}, start, end, std::nullopt, bold, std::nullopt, size, std::nullopt, shift};
  };
  const struct {
    TextSpanData data;
    bool usable;
  } cases[] = {
      {stored(0, 3, std::nullopt, 0, true), true},
      {stored(3, 3, std::nullopt, 0, true), false},     // empty
      {stored(0, 3, 2.0f, 0, std::nullopt), false},     // size below 4
      {stored(0, 3, 1024.0f, 0, std::nullopt), true},
      {stored(0, 3, std::nullopt, 1025.0f, true), false},
      {stored(0, 3, std::nullopt, 1024.0f, std::nullopt), true},
      {stored(0, 3, std::nullopt, 0, std::nullopt), false},  // sets nothing
  };
  for (const auto& c : cases) EXPECT_EQ(text_span_record_usable(c.data), c.usable) << c.data.start << ".." << c.data.end;
  EXPECT_EQ(text_span_record(text_span_of(cases[0].data), 1, std::uint64_t{2}), cases[0].data);

  const std::vector<TextSpan> own{TextSpan{0, 1, std::nullopt, true}};
  std::vector<TextSpan> spans = own;
  std::vector<TextSpan> many;
  for (std::uint32_t i = 0; i < kMaxTextSpans + 1; ++i) many.push_back(TextSpan{i, i + 1, std::nullopt, i % 2 == 0});
  EXPECT_FALSE(attach_text_spans(spans, many, std::string(5000, 'a')));
  EXPECT_EQ(spans, own) << "too many runs: the object keeps its own";
  EXPECT_TRUE(attach_text_spans(spans, {TextSpan{1, 9, std::nullopt, true}, TextSpan{6, 8, std::nullopt, true}}, "abcd"));
  ASSERT_EQ(spans.size(), 1u) << "the run past the end is dropped";
  EXPECT_EQ(spans[0].end, 4u) << "and the other cut at the text's end";
}

TEST(TextBlockRecord, LayerNamesComeFromTheFirstLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Text"},
      {"  \n second", "Text"},
      {" Hello \r\nworld", "Hello"},
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901", "12345678901234567890\xE2\x80\xA6"},
      {"ééééééééééééééééééééé", "éééééééééééééééééééé\xE2\x80\xA6"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(text_layer_name(text), name) << text;

  // A name the text gave follows the text; a name the user gave stays.
  TextBlock old;
  old.text = "Hello there\nmore";
  EXPECT_EQ(updated_text_layer_name("Hello there", &old, "Goodbye"), "Goodbye");
  EXPECT_EQ(updated_text_layer_name("Title", &old, "Goodbye"), std::nullopt);
  EXPECT_EQ(updated_text_layer_name("Hello there", nullptr, "Goodbye"), std::nullopt);
}

TEST(TextObjectLabel, TheFirstLineWithWordsCutAt24Characters) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Hello\r\nmore lines\nhere", "Hello"},
      {"\n   \n\tSecond", "Second"},
      {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx..."},
      {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9..."},
      {"  \n \r\n", "Text"},
      {"", "Text"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(text_object_label(text), label) << text;
}

}  // namespace
}  // namespace quoril
