// The text block rasteriser: the distance transform against brute force, and blocks drawn
// into small canvases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include <tbb/task_arena.h>

#include "installed_fonts.h"
#include "text/glyph_outline.h"
#include "text/text_raster.h"

namespace quoril {
namespace {

TEST(DistanceTransform, MatchesBruteForceOnRandomGrids) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    const std::size_t w = 1 + rng() % 12, h = 1 + rng() % 12;
    std::vector<float> grid(w * h);
    for (float& f : grid) f = rng() % 5 == 0 ? static_cast<float>(rng() % 4) * 0.1f : 1e12f;
    const std::vector<float> input = grid;
    distance_transform_2d(grid, w, h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        double best = 1e30;
        for (std::size_t sy = 0; sy < h; ++sy)
          for (std::size_t sx = 0; sx < w; ++sx) {
            const double dx = double(x) - double(sx), dy = double(y) - double(sy);
            best = std::min(best, dx * dx + dy * dy + input[sy * w + sx]);
          }
        EXPECT_NEAR(grid[y * w + x], best, best * 1e-5 + 1e-4) << x << "," << y;
      }
  }
  distance_transform_1d(nullptr, nullptr, nullptr, nullptr, 0);  // nothing to do
}

struct Canvas {
  std::size_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::size_t width, std::size_t height) : w(width), h(height), px(width * height * 4, 0) {}
  const std::uint8_t* at(std::size_t x, std::size_t y) const { return px.data() + (y * w + x) * 4; }
  std::size_t count(auto pred) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < w * h; ++i)
      if (pred(px.data() + i * 4)) ++n;
    return n;
  }
};

TextBlock block_of(std::string text, float size, std::array<float, 2> position) {
  TextBlock b;
  b.text = std::move(text);
  b.size = size;
  b.color = {10, 20, 200};
  b.position = position;
  return b;
}

FontRunList runs_for(const TextBlock& block, SharedFontFace face) {
  FontRunList runs;
  runs.runs.push_back(FontRun{face, 0, kRunToEnd, block.size, 0, block.bold, block.italic, block.color});
  return runs;
}

// A bold drawn from a regular face widens each glyph; a mark whose contours FreeType cannot
// widen (they enclose no area as a whole) keeps the face's own outline instead of vanishing.
TEST(GlyphOutline, WidenedGlyphsGrowAndOnesThatCannotKeepTheirOutline) {
  const SharedFontFace face = test::installed_face("Noto Sans");
  if (!face || face->glyph_index(U'\uAB5B') == 0) GTEST_SKIP() << "Noto Sans is not installed";
  const auto width = [](const std::vector<GlyphContour>& contours) {
    float lo = INFINITY, hi = -INFINITY;
    for (const GlyphContour& c : contours)
      for (const auto& p : c.points) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
    return hi - lo;
  };
  const double em = face->units_per_em;
  for (const char32_t c : {U'o', U'\uAB5B'}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    const auto regular = glyph_outline(*face, face->glyph_index(c), 1.0 / em);
    const auto bold = glyph_outline(*face, face->glyph_index(c), 1.0 / em, em / 24);
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(bold.empty());
    if (c == U'o') EXPECT_NEAR(width(bold) - width(regular), 1.0 / 24, 0.01);
    else EXPECT_EQ(width(bold), width(regular));
  }
}

TEST(TextRaster, DrawsTheBlockAroundItsCentreInItsColour) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  Canvas canvas(200, 100);
  const TextBlock block = block_of("Lil", 40, {100, 50});
  const auto rect = render_text_block(canvas.px, canvas.w, canvas.h, block, runs_for(block, face));
  ASSERT_TRUE(rect);
  EXPECT_LT(rect->x0, 100u);
  EXPECT_GT(rect->x1, 100u);
  EXPECT_LT(rect->y0, 50u);
  EXPECT_GT(rect->y1, 40u);
  const std::size_t opaque = canvas.count([](const std::uint8_t* p) { return p[3] == 255; });
  EXPECT_GT(opaque, 50u);
  EXPECT_EQ(canvas.count([](const std::uint8_t* p) { return p[3] != 0 && (p[0] != 10 || p[2] != 200); }), 0u);

  // Rotated by a half turn the same pixels appear mirrored through the centre.
  Canvas turned(200, 100);
  TextBlock rotated = block;
  rotated.rotation = static_cast<float>(M_PI);
  ASSERT_TRUE(render_text_block(turned.px, turned.w, turned.h, rotated, runs_for(rotated, face)));
  EXPECT_NEAR(static_cast<double>(turned.count([](const std::uint8_t* p) { return p[3] == 255; })),
              static_cast<double>(opaque), opaque * 0.15);
}

// However the block is turned, the resample carries all of its coverage (no row or end of a
// row is lost), and repeated letters drawn from one rendering each keep their full shape.
TEST(TextRaster, TurnedBlocksKeepTheirCoverage) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  auto coverage = [](const Canvas& c) {
    double sum = 0;
    for (std::size_t i = 0; i < c.w * c.h; ++i) sum += c.px[i * 4 + 3];
    return sum;
  };
  TextBlock block = block_of("mmmm Wolf\nmmmm Wolf", 30, {150, 150});
  Canvas upright(300, 300);
  ASSERT_TRUE(render_text_block(upright.px, upright.w, upright.h, block, runs_for(block, face)));
  const double expected = coverage(upright);
  for (const float turn : {0.3f, 1.5707964f, 2.5f, -1.0f}) {
    Canvas turned(300, 300);
    block.rotation = turn;
    ASSERT_TRUE(render_text_block(turned.px, turned.w, turned.h, block, runs_for(block, face)));
    EXPECT_NEAR(coverage(turned), expected, expected * 0.03) << turn;
  }
}

TEST(TextRaster, AnOutlineSurroundsGlyphsAndKeepsEachGlyphsOwnColour) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  Canvas canvas(200, 100);
  TextBlock block = block_of("Lil", 40, {100, 50});
  block.outline = TextOutline{{250, 0, 0}, 200.0f};  // drawn as 128 at most
  FontRunList runs = runs_for(block, face);
  runs.runs.push_back(FontRun{face, 0, 1, 40, 0, false, false, {0, 255, 0}});  // "L" in green
  Canvas wide(600, 400);
  block.position = {300, 200};
  ASSERT_TRUE(render_text_block(wide.px, wide.w, wide.h, block, runs));
  EXPECT_GT(wide.count([](const std::uint8_t* p) { return p[3] == 255 && p[0] == 250 && p[1] == 0; }), 1000u);
  block.outline->width = 3.0f;
  Canvas narrow(200, 100);
  block.position = {100, 50};
  ASSERT_TRUE(render_text_block(narrow.px, narrow.w, narrow.h, block, runs));
  EXPECT_GT(narrow.count([](const std::uint8_t* p) { return p[3] == 255 && p[0] == 250; }), 50u);
  EXPECT_GT(narrow.count([](const std::uint8_t* p) { return p[3] == 255 && p[1] == 255; }), 10u);  // green kept
}

// A large block is drawn and resampled in bands on the task pool: the pixels and the written
// rectangle are those of a single thread, upright and turned, with a second colour, a box for
// a missing glyph, underlines and an outline over overlapping lines.
TEST(TextRaster, BandsOnThePoolDrawWhatOneThreadDraws) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  TextBlock block = block_of("", 34, {300, 260});
  for (int i = 0; i < 12; ++i) block.text += "Wolf mmm \xEE\x80\x80 jagged quay\n";
  block.line_spacing = 0.6f;  // lines overlap, so bands meet glyphs of two lines
  block.underline = true;
  FontRunList runs = runs_for(block, face);
  runs.runs.push_back(FontRun{face, 3, 40, 34, 0, false, false, {0, 255, 0}});
  for (const float turn : {0.0f, 0.4f}) {
    for (const bool outline : {false, true}) {
      block.rotation = turn;
      block.outline = outline ? std::optional(TextOutline{{250, 0, 0}, 2.0f}) : std::nullopt;
      Canvas serial(600, 520), pooled(600, 520);
      std::optional<PixelRect> serial_rect, pooled_rect;
      tbb::task_arena one(1);
      one.execute([&] { serial_rect = render_text_block(serial.px, serial.w, serial.h, block, runs); });
      pooled_rect = render_text_block(pooled.px, pooled.w, pooled.h, block, runs);
      ASSERT_TRUE(serial_rect && pooled_rect);
      EXPECT_EQ(std::tie(serial_rect->x0, serial_rect->y0, serial_rect->x1, serial_rect->y1),
                std::tie(pooled_rect->x0, pooled_rect->y0, pooled_rect->x1, pooled_rect->y1))
          << turn << " " << outline;
      EXPECT_TRUE(serial.px == pooled.px) << turn << " " << outline;
      EXPECT_GT(pooled.count([](const std::uint8_t* p) { return p[3] == 255 && p[1] == 255; }), 20u) << "green kept";
    }
  }
}

// A block replaces the canvas pixels it covers and leaves every other pixel as it was, upright
// and turned, in one colour (drawn as coverage alone) and in two.
TEST(TextRaster, PixelsTheBlockLeavesClearKeepTheCanvas) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  TextBlock block = block_of("", 15, {250, 120});
  for (int i = 0; i < 6; ++i) block.text += "Wolf jagged quay mmm lorem ipsum dolor sit amet ";
  block.box_width = 420.0f;
  // Upright, one of the four lands the image on whole canvas pixels (a straight copy).
  const std::vector<std::tuple<float, float, float>> placements = {
      {0.0f, 250.0f, 120.0f}, {0.0f, 250.5f, 120.0f}, {0.0f, 250.0f, 120.5f}, {0.0f, 250.5f, 120.5f}, {0.4f, 250.0f, 120.0f}};
  for (const auto& [turn, x, y] : placements) {
    for (const bool two_colours : {false, true}) {
      SCOPED_TRACE(std::to_string(turn) + " at " + std::to_string(x) + "," + std::to_string(y) +
                   (two_colours ? " two colours" : " one colour"));
      block.rotation = turn;
      block.position = {x, y};
      FontRunList runs = runs_for(block, face);
      if (two_colours) runs.runs.push_back(FontRun{face, 5, 60, 15, 0, false, false, {0, 255, 0}});
      Canvas clear(500, 240), painted(500, 240);
      for (std::size_t i = 0; i < painted.px.size(); ++i) painted.px[i] = static_cast<std::uint8_t>(i * 7 + i / 997);
      const Canvas before = painted;
      const auto clear_rect = render_text_block(clear.px, clear.w, clear.h, block, runs);
      const auto painted_rect = render_text_block(painted.px, painted.w, painted.h, block, runs);
      ASSERT_TRUE(clear_rect && painted_rect);
      EXPECT_EQ(std::tie(clear_rect->x0, clear_rect->y0, clear_rect->x1, clear_rect->y1),
                std::tie(painted_rect->x0, painted_rect->y0, painted_rect->x1, painted_rect->y1));
      std::size_t covered = 0, kept = 0;
      for (std::size_t y = 0; y < clear.h; ++y)
        for (std::size_t x = 0; x < clear.w; ++x) {
          const bool drawn = clear.at(x, y)[3] != 0;
          const std::uint8_t* want = drawn ? clear.at(x, y) : before.at(x, y);
          ASSERT_TRUE(std::equal(want, want + 4, painted.at(x, y))) << x << "," << y;
          (drawn ? covered : kept) += 1;
        }
      EXPECT_GT(covered, 5000u);
      EXPECT_GT(kept, 50000u);
    }
  }
}

TEST(TextRaster, BlankHugeOrDegenerateBlocksWriteNothing) {
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "needs fonts-dejavu-core";
  Canvas canvas(64, 64);
  auto render = [&](const TextBlock& b) { return render_text_block(canvas.px, canvas.w, canvas.h, b, runs_for(b, face)); };
  EXPECT_FALSE(render(block_of(" \t\n ", 40, {32, 32})));
  EXPECT_FALSE(render(block_of("Lil", 40, {-500, 32})));  // outside the canvas
  std::string tall;
  for (int i = 0; i < 400; ++i) tall += "W\n";
  EXPECT_FALSE(render(block_of(tall, 48, {32, 32})));  // taller than 16,384 px
  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += "lorem ipsum ";
  EXPECT_FALSE(render(block_of(megabyte, 12, {32, 32})));
  TextBlock bad = block_of("Lil", 40, {32, 32});
  bad.rotation = NAN;
  EXPECT_FALSE(render(bad));
  render(block_of("Lil", 0, {32, 32}));  // the smallest size: drawn or not, never a crash
  TextBlock empty_runs = block_of("Lil", 40, {32, 32});
  EXPECT_FALSE(render_text_block(canvas.px, canvas.w, canvas.h, empty_runs, FontRunList{}));
}

}  // namespace
}  // namespace quoril
