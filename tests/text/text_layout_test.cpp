// Layout of styled text against installed fonts: shaping compared with HarfBuzz's own
// command-line shaper, bidi order, line breaking, limits and bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "installed_fonts.h"
#include "text/face_metrics.h"
#include "text/text_block.h"
#include "text/text_layout.h"

namespace quoril {
namespace {

using test::installed_face;
using test::installed_regular;

struct HbGlyph {
  unsigned glyph = 0;
  int advance = 0;
};

bool hb_shape_available() { return std::system("command -v hb-shape >/dev/null 2>&1") == 0; }

// Runs hb-shape on one piece (direction and script given, as the layout sets them).
std::vector<HbGlyph> hb_shape(const FontFile& font, std::string_view text, std::string_view direction,
                              std::string_view script) {
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / ("quoril-hbshape-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(input, std::ios::binary) << text;
  const std::string command = "LANG=C LC_ALL=C hb-shape --no-glyph-names --output-format=json --direction=" +
                              std::string(direction) + " --script=" + std::string(script) +
                              " --face-index=" + std::to_string(font.face_index) + " '" +
                              font.path.string() + "' --text-file='" + input.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(input);
  std::vector<HbGlyph> out;
  const auto json = nlohmann::json::parse(output, nullptr, false);
  if (!json.is_array()) return out;
  for (const auto& g : json) out.push_back({g.at("g").get<unsigned>(), g.at("ax").get<int>()});
  return out;
}

struct ShapeCase {
  const char* name;
  const char* family;
  const char* text;
  // The visual runs the layout should find, each shaped on its own by hb-shape.
  std::vector<std::array<const char*, 3>> pieces;  // text, direction, script
};

TEST(TextShaping, GlyphsAndAdvancesMatchHarfBuzzsOwnShaper) {
  if (!hb_shape_available()) GTEST_SKIP() << "needs hb-shape (libharfbuzz-bin)";
  const std::vector<ShapeCase> cases = {
      {"latin kerning", "DejaVu Sans", "AVATAR Wave To", {{"AVATAR Wave To", "ltr", "latn"}}},
      {"arabic joining", "Noto Sans Arabic", "مرحبا بالعالم", {{"مرحبا بالعالم", "rtl", "arab"}}},
      {"devanagari", "Noto Sans Devanagari", "नमस्ते दुनिया", {{"नमस्ते दुनिया", "ltr", "deva"}}},
      {"emoji", "DejaVu Sans", "\xF0\x9F\x98\x80 ok", {{"\xF0\x9F\x98\x80 ok", "ltr", "latn"}}},
      {"mixed directions", "DejaVu Sans", "abc שלום def",
       {{"abc ", "ltr", "latn"}, {"שלום", "rtl", "hebr"}, {" def", "ltr", "latn"}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = installed_regular(c.family);
    if (!file) {
      ADD_FAILURE() << c.family << " is not installed (fonts-noto-core, fonts-dejavu-core)";
      continue;
    }
    const SharedFontFace face = read_font_face(*file);
    ASSERT_TRUE(face);
    std::vector<HbGlyph> expected;
    for (const auto& [text, direction, script] : c.pieces) {
      const auto piece = hb_shape(*file, text, direction, script);
      ASSERT_FALSE(piece.empty());
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const float size = 100.0f;
    const auto layout = layout_text_run(c.text, face, size, TextLayoutParams{});
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->lines.size(), 1u);
    ASSERT_TRUE(layout->lines[0].glyphs);
    const auto& glyphs = *layout->lines[0].glyphs;
    ASSERT_EQ(glyphs.size(), expected.size());
    const float scale = face_scale(*face, size);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i].glyph, expected[i].glyph) << "glyph " << i;
      EXPECT_NEAR(glyphs[i].advance / scale, static_cast<float>(expected[i].advance), 0.01f) << "glyph " << i;
      if (i > 0) {
        EXPECT_GE(glyphs[i].x, glyphs[i - 1].x - 1e-3f);
      }
    }
  }
}

TEST(TextShaping, AKerningPairIsNarrowerThanItsAdvancesAndTheFlagTurnsItOff) {
  const SharedFontFace face = installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  TextLayoutParams on, off;
  off.kerning = false;
  const float kerned = layout_text_run("AV", face, 50, on)->width;
  const float plain = layout_text_run("AV", face, 50, off)->width;
  EXPECT_LT(kerned, plain - 1.0f);
  // Without shaping, the GPOS pairs give the same narrowing.
  on.engine = TextEngine::Typographic;
  const auto pairs = collect_gpos_kern_pairs(*face);
  EXPECT_FALSE(pairs.subtables.empty());
  EXPECT_NEAR(layout_text_run("AV", face, 50, on)->width, kerned, 0.05f);
  // Measuring in two calls with one state gives the total of one call.
  KerningState one, two;
  const float whole = measure_text_advance("AV", *face, 50, true, pairs, 0, one);
  const float split = measure_text_advance("A", *face, 50, true, pairs, 0, two) +
                      measure_text_advance("V", *face, 50, true, pairs, 0, two);
  EXPECT_FLOAT_EQ(whole, split);
}

TEST(TextShaping, BidiRunsComeOutInDisplayOrderWithTrackingBetweenGlyphs) {
  const SharedFontFace face = installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  const std::string text = "abc אבג def";
  TextLayoutParams params;
  params.tracking = 2.0f;
  const auto layout = layout_text_run(text, face, 40, params);
  ASSERT_TRUE(layout && layout->lines[0].glyphs);
  const auto& glyphs = *layout->lines[0].glyphs;
  // Clusters are byte offsets: a b c space, then the Hebrew letters reversed, space, d e f.
  const std::vector<std::uint64_t> clusters = {0, 1, 2, 3, 8, 6, 4, 10, 11, 12, 13};
  ASSERT_EQ(glyphs.size(), clusters.size());
  float pen = 0.0f;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(glyphs[i].cluster, clusters[i]) << i;
    EXPECT_NEAR(glyphs[i].x, pen, 1e-3f) << i;
    EXPECT_EQ(glyphs[i].is_space, text[clusters[i]] == ' ');
    pen += glyphs[i].advance + 2.0f;
  }
  EXPECT_NEAR(layout->lines[0].width, pen - 2.0f, 1e-3f);
}

// A style run that starts inside an Arabic word leaves its letters joined as without it, and
// the paragraph level can be set instead of taken from the first strong character.
TEST(TextShaping, ArabicJoinsAcrossStyleRunsAndTheParagraphLevelCanBeSet) {
  const SharedFontFace face = installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  const std::string word = "\u0645\u0631\u062d\u0628\u0627";  // marhaba: meem, reh, hah, beh, alef
  const auto glyph_ids = [&](const FontRunList& runs) {
    std::vector<std::uint16_t> out;
    if (const auto layout = layout_text_block(word, runs, TextLayoutParams{}); layout && layout->lines[0].glyphs)
      for (const ShapedGlyph& g : *layout->lines[0].glyphs) out.push_back(g.glyph);
    return out;
  };
  FontRunList whole;
  whole.runs.push_back({face, 0, kRunToEnd, 40.0f});
  FontRunList split = whole;
  FontRun coloured = whole.runs[0];
  coloured.start = 6, coloured.color = Rgb8{200, 0, 0};  // from the beh on, inside the joined hah-beh-alef
  split.runs.push_back(coloured);
  ASSERT_FALSE(glyph_ids(whole).empty());
  EXPECT_EQ(glyph_ids(split), glyph_ids(whole));

  const std::string mixed = "abc \u05d0\u05d1";
  const auto first_cluster = [&](ParagraphDirection direction) {
    TextLayoutParams params;
    params.direction = direction;
    const auto layout = layout_text_run(mixed, face, 40, params);
    return layout && layout->lines[0].glyphs && !layout->lines[0].glyphs->empty() ? layout->lines[0].glyphs->front().cluster
                                                                                   : kRunToEnd;
  };
  EXPECT_EQ(first_cluster(ParagraphDirection::FirstStrong), 0u);
  EXPECT_EQ(first_cluster(ParagraphDirection::LeftToRight), 0u);
  EXPECT_EQ(first_cluster(ParagraphDirection::RightToLeft), 6u);  // the second Hebrew letter, leftmost
}

TEST(TextShaping, MissingCharactersTakeAFallbackFaceFromTheRegistry) {
  FontRegistry registry(test::installed_families());
  const SharedFontFace latin = installed_face("DejaVu Sans");
  if (!latin || !installed_regular("Noto Sans CJK JP")) GTEST_SKIP() << "needs DejaVu Sans and Noto Sans CJK";
  TextBlock block;
  block.text = "ab日本";
  block.size = 30;
  const FontRunList runs = build_text_block_runs(block, latin, registry);
  const auto layout = layout_text_block(block.text, runs, TextLayoutParams{});
  ASSERT_TRUE(layout && layout->lines[0].glyphs);
  const auto& glyphs = *layout->lines[0].glyphs;
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].style, 0u);
  EXPECT_EQ(glyphs[2].style, glyphs[3].style);  // both CJK characters share one fallback style
  ASSERT_EQ(layout->glyph_styles.size(), 2u);
  EXPECT_NE(layout->glyph_styles[1].font, latin);
  EXPECT_NE(glyphs[2].glyph, 0);
}

std::vector<std::string> line_texts(const std::string& text, const TextBlockLayout& layout) {
  std::vector<std::string> out;
  for (const TextLine& l : layout.lines) out.push_back(text.substr(l.text_start, l.text_length));
  return out;
}

TEST(TextBlockLayout, LinesBreakAtSpacesAndOverWideWordsAndCjkBreakPerCharacter) {
  const SharedFontFace latin = installed_face("DejaVu Sans");
  const SharedFontFace cjk = installed_face("Noto Sans CJK JP");
  if (!latin || !cjk) GTEST_SKIP() << "needs DejaVu Sans and Noto Sans CJK";
  const float em_latin = 40.0f;
  const float w = layout_text_run("word", latin, em_latin, {})->width;
  const float ideograph = layout_text_run("日", cjk, 40, {})->width;
  struct Case {
    const char* name;
    SharedFontFace face;
    std::string text;
    float box;
    std::vector<std::string> lines;
    std::vector<bool> finals;
  };
  const std::vector<Case> cases = {
      {"two words that do not fit", latin, "word word", w * 1.5f, {"word", "word"}, {false, true}},
      {"both fit", latin, "word word", w * 3.0f, {"word word"}, {true}},
      {"leading and trailing spaces stay", latin, "  word  ", w * 3.0f, {"  word  "}, {true}},
      {"paragraphs", latin, "word word\nword", w * 1.5f, {"word", "word", "word"}, {false, true, true}},
      {"an over-wide word breaks by characters", latin, "wordwordword", w * 1.1f, {"word", "word", "word"},
       {false, false, true}},
      {"japanese per character", cjk, "日本語の文章です", ideograph * 3.5f, {"日本語", "の文章", "です"},
       {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayoutParams params;
    params.box_width = c.box;
    const auto layout = layout_text_run(c.text, c.face, 40, params);
    ASSERT_TRUE(layout);
    EXPECT_EQ(line_texts(c.text, *layout), c.lines);
    for (std::size_t i = 0; i < layout->lines.size() && i < c.finals.size(); ++i)
      EXPECT_EQ(layout->lines[i].final_line, c.finals[i]) << i;
    EXPECT_GE(layout->width, c.box);
    for (const TextLine& l : layout->lines)
      if (l.text_length > 1 && c.text.substr(l.text_start, l.text_length).find(' ') == std::string::npos) {
        EXPECT_LE(l.width, c.box + 0.01f);
      }
  }
  // A tab or a no-break space between words is no break opportunity.
  for (const std::string text : {"word\tword", "word\u00A0word"}) {
    TextLayoutParams params;
    params.box_width = w * 1.5f;
    const auto layout = layout_text_run(text, latin, 40, params);
    ASSERT_TRUE(layout);
    const auto lines = line_texts(text, *layout);
    EXPECT_GT(lines.size(), 1u);
    EXPECT_NE(lines[0], "word");
  }
  // Without a usable box width nothing wraps.
  for (const float box : {0.0f, -5.0f, NAN, INFINITY}) {
    TextLayoutParams params;
    params.box_width = box;
    EXPECT_EQ(layout_text_run("word word", latin, 40, params)->lines.size(), 1u);
  }
}

TEST(TextBlockLayout, MetricsHeightAndTheLineCap) {
  const SharedFontFace face = installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  TextLayoutParams classic;
  classic.engine = TextEngine::Classic;
  const auto one = layout_text_run("", face, 50, classic);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->lines.size(), 1u);
  EXPECT_TRUE(one->lines[0].final_line);
  EXPECT_NEAR(one->height, 50.0f, 1e-3f);  // ascent minus descent is the layout size
  const auto two = layout_text_run("a\n", face, 50, classic);
  ASSERT_EQ(two->lines.size(), 2u);
  EXPECT_FALSE(two->lines[0].final_line);
  EXPECT_TRUE(two->lines[1].final_line);
  EXPECT_NEAR(two->height, one->height + two->line_height, 1e-3f);
  TextLayoutParams tight;
  tight.line_spacing = 0.0f;
  EXPECT_NEAR(layout_text_run("a\nb", face, 50, tight)->line_height,
              0.1f * layout_text_run("a", face, 50, {})->line_height, 1e-3f);
  EXPECT_EQ(layout_text_run(std::string(70000, '\n'), face, 10, {})->lines.size(), kMaxLayoutLines);
  EXPECT_EQ(default_text_size_for_face(*face) > 24.0f, true);
}

TEST(TextBlockLayout, BadInputNeverCrashesAndGivesItsFallbacks) {
  const SharedFontFace face = installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  // A font file that does not parse gives no face; a layout without a face gives none.
  const std::filesystem::path junk =
      std::filesystem::temp_directory_path() / ("quoril-junk-" + std::to_string(::getpid()) + ".ttf");
  std::ofstream(junk) << "ttcf not a font at all";
  EXPECT_FALSE(read_font_face({junk, 0}));
  std::filesystem::remove(junk);
  EXPECT_FALSE(layout_text_run("abc", nullptr, 20, {}));

  // Zero and NaN sizes lay out at the smallest size.
  for (const float size : {0.0f, NAN, -3.0f}) {
    const auto layout = layout_text_run("abc", face, size, {});
    ASSERT_TRUE(layout);
    EXPECT_NEAR(layout->ascent - layout->height, face_line_metrics(*face, TextEngine::Shaped, 1).descent, 0.1f);
  }
  // Unpaired surrogates and broken UTF-8 become U+FFFD before layout; control characters
  // are laid out as characters.
  const std::u16string broken = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(sanitize_text_utf16(broken), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(sanitize_text_content("x\xED\xA0\x80y"), "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy");
  const std::string controls = "a\x01\x7f\xc2\x85\t\rb";
  const auto with_controls = layout_text_run(controls, face, 20, {});
  ASSERT_TRUE(with_controls && with_controls->lines[0].glyphs);
  EXPECT_FALSE(with_controls->lines[0].glyphs->empty());

  // A megabyte of text in one block lays out (and wraps) without failing.
  std::string big;
  while (big.size() < (1u << 20)) big += "lorem ipsum dolor sit amet ";
  TextLayoutParams wrap;
  wrap.box_width = 2000.0f;
  // (How long it takes is text_layout_bench's BM_LayoutMegabyteBlock.)
  const auto huge = layout_text_run(big, face, 12, wrap);
  ASSERT_TRUE(huge);
  EXPECT_GT(huge->lines.size(), 1000u);

  // A family that is not installed keeps the base font in the runs and is named in the note.
  FontRegistry registry(test::installed_families());
  TextBlock block;
  block.text = "hello";
  block.family = "No Such Family";
  block.spans.push_back(TextSpan{0, 3, "Neither This One", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0});
  const FontRunList runs = build_text_block_runs(block, face, registry);
  ASSERT_EQ(runs.runs.size(), 2u);
  EXPECT_EQ(runs.runs[1].font, face);
  EXPECT_EQ(runs.runs[1].end, 3u);
}

// Relaying out after an edit keeps the untouched paragraphs and lines, and must give exactly
// the lines and glyphs a fresh layout gives, wherever the edit falls.
void expect_same_layout(const TextBlockLayout& got, const TextBlockLayout& want, const std::string& label) {
  ASSERT_EQ(got.lines.size(), want.lines.size()) << label;
  EXPECT_EQ(got.width, want.width) << label;
  EXPECT_EQ(got.height, want.height) << label;
  for (std::size_t i = 0; i < want.lines.size(); ++i) {
    const TextLine& a = got.lines[i];
    const TextLine& b = want.lines[i];
    SCOPED_TRACE(label + ", line " + std::to_string(i));
    EXPECT_EQ(a.text_start, b.text_start);
    EXPECT_EQ(a.text_length, b.text_length);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.final_line, b.final_line);
    ASSERT_EQ(a.glyphs.has_value(), b.glyphs.has_value());
    if (!a.glyphs) continue;
    ASSERT_EQ(a.glyphs->size(), b.glyphs->size());
    for (std::size_t g = 0; g < b.glyphs->size(); ++g) {
      const ShapedGlyph& x = (*a.glyphs)[g];
      const ShapedGlyph& y = (*b.glyphs)[g];
      EXPECT_TRUE(x.cluster == y.cluster && x.glyph == y.glyph && x.x == y.x && x.y == y.y &&
                  x.advance == y.advance && x.is_space == y.is_space)
          << "glyph " << g;
      // Style tables may list fallback faces in another order; the face and size must agree.
      EXPECT_EQ(got.glyph_styles[x.style].font, want.glyph_styles[y.style].font) << "glyph " << g;
      EXPECT_EQ(got.glyph_styles[x.style].size, want.glyph_styles[y.style].size) << "glyph " << g;
    }
  }
}

TEST(TextBlockLayout, ARelayoutAfterAnEditGivesTheLinesOfAFreshLayout) {
  FontRegistry registry(test::installed_families());
  const SharedFontFace latin = installed_face("DejaVu Sans");
  if (!latin || !installed_regular("Noto Sans CJK JP")) GTEST_SKIP() << "needs DejaVu Sans and Noto Sans CJK";
  const std::string base =
      "The quick brown fox jumps over the lazy dog again and again\n"
      "A second paragraph of words that wraps over several lines\n"
      "\n"
      "caf\xC3\xA9 na\xC3\xAFve words then a long unbreakablewordthatrunspastthebox end";
  struct Edit {
    const char* name;
    std::string before, after;
  };
  auto replaced = [&](std::size_t at, std::size_t n, std::string_view with) {
    std::string t = base;
    return t.replace(at, n, with);
  };
  const std::size_t second = base.find("A second"), cafe = base.find("caf");
  const std::vector<Edit> edits = {
      {"a letter typed mid-paragraph", base, replaced(base.find("brown"), 0, "x")},
      {"a letter deleted at a paragraph start", base, replaced(second, 1, "")},
      {"a line feed splits a paragraph", base, replaced(base.find("jumps"), 0, "\n")},
      {"a line feed joins two paragraphs", base, replaced(second - 1, 1, " ")},
      {"a line feed where no paragraph began", "abcd efgh", "abcd\n efgh"},
      {"typed at the very start", base, "Z" + base},
      {"typed at the very end", base, base + "s"},
      {"the end deleted", base, base.substr(0, base.size() - 3)},
      {"an accented letter changed (same lead byte)", base, replaced(cafe + 3, 2, "\xC3\xA8")},
      {"CJK typed, which needs a fallback face", base, replaced(second, 0, "\xE6\x97\xA5\xE6\x9C\xAC")},
      {"a word shortened so it fits the line above", base, replaced(base.find("again and"), 4, "a")},
      {"all of it deleted", base, ""},
      {"typed into an empty text", "", "Hello"},
      {"an unchanged text", base, base},
  };
  for (const bool wrapping : {true, false}) {
    TextLayoutParams params;
    if (wrapping) params.box_width = 160.0f;
    for (const Edit& e : edits) {
      TextBlock block;
      block.text = e.before;
      block.size = 16;
      const FontRunList runs = build_text_block_runs(block, latin, registry);
      const auto before = layout_text_block(e.before, runs, params);
      ASSERT_TRUE(before) << e.name;
      const auto fresh = layout_text_block(e.after, runs, params);
      const auto again = relayout_text_block(*before, e.before, e.after, runs, params);
      ASSERT_TRUE(fresh && again) << e.name;
      expect_same_layout(*again, *fresh, std::string(e.name) + (wrapping ? " (wrapped)" : " (unwrapped)"));
    }
  }
}

// A wrapped paragraph's lines are shaped once as the paragraph; each line still carries the
// glyphs, positions and width it gets shaped on its own, also where a kerning pair, a ligature
// or a combining mark meets the line's end, in another script, with tracking and kerning off.
TEST(TextBlockLayout, EachWrappedLineIsTheLineShapedAlone) {
  FontRegistry registry(test::installed_families());
  const SharedFontFace sans = installed_face("DejaVu Sans");
  const SharedFontFace serif = installed_face("DejaVu Serif");
  if (!sans || !serif) GTEST_SKIP() << "needs DejaVu Sans and DejaVu Serif";
  struct Case {
    const char* name;
    std::string text;
    float box;
    float tracking;
    bool kerning;
  };
  const std::vector<Case> cases = {
      {"words", "The quick brown fox jumps over the lazy dog, again and again and again", 120, 0, true},
      {"kerning pairs broken inside a word", "AVAVAVAVAVAVAVAVAVAVAVAV To To Ty Ty WAWAWAWAWAWAWA", 70, 0, true},
      {"kerning off", "AVAVAVAVAVAVAVAVAVAVAVAV To To Ty Ty WAWAWAWAWAWAWA", 70, 0, false},
      {"ligatures broken inside a word", "office affluent ffffffffffiiiiiiiffffflllll fifififififififi", 40, 0, true},
      {"combining marks at the breaks", "e\xCC\x81e\xCC\x81e\xCC\x81e\xCC\x81e\xCC\x81e\xCC\x81 a\xCC\x88a\xCC\x88a\xCC\x88", 25, 0, true},
      {"greek and cyrillic lines", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 Latin words \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 more 123 456 789 Latin", 60, 0, true},
      {"digits and punctuation alone on lines", "12345 67890 ... ,,, ;;; words 2027 (a) [b]", 40, 0, true},
      {"tracking", "The quick brown fox jumps over the lazy dog", 90, 1.5f, true},
  };
  for (const SharedFontFace& face : {sans, serif}) {
    for (const auto direction : {ParagraphDirection::FirstStrong, ParagraphDirection::RightToLeft}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + face->family_name +
                     (direction == ParagraphDirection::RightToLeft ? ", right to left" : ""));
        TextBlock block;
        block.text = c.text;
        block.size = 16;
        const FontRunList runs = build_text_block_runs(block, face, registry);
        TextLayoutParams params;
        params.box_width = c.box;
        params.tracking = c.tracking;
        params.kerning = c.kerning;
        params.direction = direction;
        const auto layout = layout_text_block(c.text, runs, params);
        ASSERT_TRUE(layout);
        ASSERT_GT(layout->lines.size(), 2u);
        TextLayoutParams alone = params;
        alone.box_width.reset();
        for (const TextLine& line : layout->lines) {
          const std::string text = c.text.substr(line.text_start, line.text_length);
          block.text = text;
          const auto own = layout_text_block(text, build_text_block_runs(block, face, registry), alone);
          ASSERT_TRUE(own && own->lines.size() == 1 && line.glyphs && own->lines[0].glyphs);
          SCOPED_TRACE("line \"" + text + "\"");
          EXPECT_EQ(line.width, own->lines[0].width);
          const auto& got = *line.glyphs;
          const auto& want = *own->lines[0].glyphs;
          ASSERT_EQ(got.size(), want.size());
          for (std::size_t g = 0; g < want.size(); ++g)
            EXPECT_TRUE(got[g].cluster == want[g].cluster && got[g].glyph == want[g].glyph && got[g].x == want[g].x &&
                        got[g].y == want[g].y && got[g].advance == want[g].advance &&
                        got[g].is_space == want[g].is_space &&
                        layout->glyph_styles[got[g].style].font == own->glyph_styles[want[g].style].font)
                << "glyph " << g;
        }
      }
    }
  }
}

TEST(MissingFontsNote, NamesEachMissingFamilyOnceAndReportsEachSetOnce) {
  const std::vector<std::string> installed = {"DejaVu Sans", "Noto Sans"};
  std::vector<std::string> reported;
  EXPECT_FALSE(missing_fonts_note({"Foo"}, {}, reported));  // fonts not known yet
  const auto one = missing_fonts_note({"Foo", "dejavu sans", "foo", ""}, installed, reported);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "Fonts unavailable");
  EXPECT_EQ(one->body,
            "This document uses 1 font family that is not installed:\n\nFoo\n\nSaved text pixels remain unchanged "
            "until you edit them. During editing, It is previewed with an installed fallback, and confirming may "
            "change the layout. Quoril keeps the missing family name unless you choose another font. Install the "
            "original font family, restart Quoril, and reopen the document before editing or exporting changed text.");
  EXPECT_FALSE(missing_fonts_note({"foo"}, installed, reported));  // the same set again
  const auto two = missing_fonts_note({"Zed", "Foo"}, installed, reported);
  ASSERT_TRUE(two);
  EXPECT_NE(two->body.find("uses 2 font families that are not installed:\n\nFoo, Zed\n"), std::string::npos);
  EXPECT_NE(two->body.find("They are previewed"), std::string::npos);
}

}  // namespace
}  // namespace quoril
