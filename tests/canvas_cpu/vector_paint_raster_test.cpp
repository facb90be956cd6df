// Pattern tiles, arrowheads, gradient stop rules and advanced pieces as the CPU rasteriser
// draws them.
#include <gtest/gtest.h>

#include <cstring>

#include "canvas/cpu/vector_raster.h"
#include "vector/document_records.h"

namespace quoril {
namespace {

using Px = std::array<std::uint8_t, 4>;

// Three equal points in each anchor make every segment straight, so expected pixels can be worked
// out from the corner coordinates.
SubPath polygon(std::initializer_list<VectorPoint> points, bool closed) {
  SubPath sp;
  for (VectorPoint p : points) sp.anchors.push_back({p, p, p});
  sp.closed = closed;
  return sp;
}

VectorObject shape(SubPath sp, AppearanceItem row) {
  VectorObject o;
  o.id = 1;
  o.subpaths = {std::move(sp)};
  o.appearance.rows = {std::move(row)};
  return o;
}

AppearanceItem fill(VectorPaint paint) {
  AppearanceItem r;
  r.paint = std::move(paint);
  return r;
}

// No bounds are checked: x must be below w, and y within the rendered rows.
Px at(const std::vector<std::uint8_t>& px, int w, int x, int y) {
  const std::uint8_t* p = &px[std::size_t(4 * (y * w + x))];
  return {p[0], p[1], p[2], p[3]};
}

// Builds a fresh node and draw list from the object at each call, so edits made to it between
// calls show in the next picture. With no tile cache, pattern fills take their grey fallback.
std::vector<std::uint8_t> render(const VectorObject& o, int side, const PatternTileCache* tiles = nullptr) {
  return render_vector_region(build_draw_list({make_vector_node(o)}), {0, 0, side, side}, tiles);
}

// Each case names one pixel that must have ink and one that must stay empty. The 2-wide line
// covers y 19 to 21, so ink in row 21 or 22 can only come from a marker.
TEST(VectorPaintRaster, ArrowheadsSitOnOpenEndsOnly) {
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  stroke.width = 2;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> start, end;
    float width;
    bool closed;
    VectorPoint inked, clear;  // pixel centres
  };
  // A line from (8, 20) to (40, 20): a triangle of width 2 has its base corners at (32, 17)
  // and (32, 23), so (33.5, 22.5) is inside it and off the 2-wide line.
  const std::vector<Case> cases{
      {"end triangle", std::nullopt, 2, 2, false, {33.5f, 21.5f}, {20.5f, 22.5f}},
      {"no marker", std::nullopt, std::nullopt, 2, false, {20.5f, 20.5f}, {33.5f, 21.5f}},
      {"unknown code", std::nullopt, 9, 2, false, {20.5f, 20.5f}, {33.5f, 21.5f}},
      {"start square", 4, std::nullopt, 2, false, {10.5f, 22.5f}, {40.5f, 22.5f}},
      {"thin width draws as width 1", 3, std::nullopt, 0.25f, false, {8.5f, 21.2f}, {8.5f, 23.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppearanceItem row = stroke;
    row.start_marker = c.start;
    row.end_marker = c.end;
    row.width = c.width;
    auto px = render(shape(polygon({{8, 20}, {40, 20}}, c.closed), row), 48);
    // Truncating a pixel centre gives its pixel, 33.5 becoming 33. Inked pixels may be partly
    // covered, so a low threshold is enough, whereas clear ones must be exactly 0.
    EXPECT_GT(at(px, 48, int(c.inked[0]), int(c.inked[1]))[3], 60);
    EXPECT_EQ(at(px, 48, int(c.clear[0]), int(c.clear[1]))[3], 0);
  }
  AppearanceItem row = stroke;
  // The outline's right side reaches about x 41, so ink at (43, 19) would have to come from a
  // marker.
  row.end_marker = 2;
  auto closed = render(shape(polygon({{8, 20}, {40, 20}, {40, 30}}, true), row), 48);
  EXPECT_EQ(at(closed, 48, 43, 19)[3], 0) << "a closed sub-path gets no marker";
  // Zero is not raised to width 1 for the markers as the thin width 0.25 is.
  row.width = 0;
  auto zero = render(shape(polygon({{8, 20}, {40, 20}}, false), row), 48);
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](std::uint8_t b) { return b == 0; }))
      << "a zero-width stroke draws no markers either";
}

TEST(VectorPaintRaster, WidthProfilesNarrowTheStroke) {
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  stroke.width = 12;
  stroke.dash = {2, 2};  // a variable-width stroke is never dashed
  // Each pair is a position along the path and a factor on the width. About nine tenths along,
  // near x 40, the factor is roughly 0.18, so the 12-wide stroke is only some 2 pixels across and
  // leaves row 19 clear.
  stroke.width_profile = std::vector<std::array<float, 2>>{{0, 1}, {1, 0.1f}};
  auto px = render(shape(polygon({{4, 24}, {44, 24}}, false), stroke), 48);
  EXPECT_GT(at(px, 48, 6, 19)[3], 200) << "full width near the start";
  // With dashes of 2 on and 2 off from x 4, pixel 7 would fall in a gap, so ink here shows that
  // the dash is ignored.
  EXPECT_GT(at(px, 48, 7, 24)[3], 200);
  EXPECT_EQ(at(px, 48, 40, 19)[3], 0) << "thin near the end";
  EXPECT_GT(at(px, 48, 40, 24)[3], 0);
}

TEST(VectorPaintRaster, PatternsRepeatTheirTileOrFallBackToGrey) {
  // A symbol of a 4 x 4 red square in the top-left of an 8 x 8 tile.
  SymbolDefinition symbol;
  symbol.id = 70;
  symbol.roots = {make_vector_node(shape(polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true),
                                         fill(SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f})))};
  std::vector<std::shared_ptr<const SymbolDefinition>> symbols{std::make_shared<SymbolDefinition>(symbol)};
  // The tile starts at (0, 0) and is 8 by 8, so the red square fills only a quarter of it and the
  // rest stays transparent.
  PatternPaint pattern{70, {0, 0}, {8, 8}, kIdentityPaintXform, 1.0f};
  VectorObject o = shape(polygon({{0, 0}, {32, 0}, {32, 32}, {0, 32}}, true), fill(pattern));
  VectorNodeList roots{make_vector_node(o)};

  // Tiles are rendered from the symbols beforehand and handed to the rasteriser, which looks them
  // up while filling.
  PatternTileCache tiles = render_pattern_tiles(roots, symbols);
  ASSERT_EQ(tiles.size(), 1u);
  auto px = render(o, 32, &tiles);
  EXPECT_EQ(at(px, 32, 2, 2), (Px{255, 0, 0, 255}));
  // Both coordinates leave 2 when divided by the tile side of 8, so this is the same tile pixel as
  // (2, 2).
  EXPECT_EQ(at(px, 32, 10, 18), (Px{255, 0, 0, 255})) << "the tile repeats";
  EXPECT_EQ(at(px, 32, 6, 6)[3], 0);

  struct Fallback {
    const char* name;
    float opacity;
    std::uint8_t alpha;
  };
  // Opacity 0.5 gives 127.5, rounded to 128, and 3.0 is held to full alpha.
  for (Fallback f : {Fallback{"half", 0.5f, 128}, Fallback{"above one", 3.0f, 255}}) {
    PatternPaint faded = pattern;
    faded.opacity = f.opacity;
    auto grey = render(shape(o.subpaths[0], fill(faded)), 32, nullptr);
    // The pattern itself is empty at (6, 6), so alpha here can only come from the fallback.
    EXPECT_EQ(at(grey, 32, 6, 6)[3], f.alpha) << f.name;
  }

  // A side of 0.3 must still give one pixel, and one of 5000 is cut to the largest side allowed.
  PatternPaint thin{70, {0, 0}, {0.3f, 5000}, kIdentityPaintXform, 1.0f};
  PatternPaint moved = pattern;
  // The origin is part of what tells tiles apart, so shifting it by 1 asks for a tile of its own.
  moved.origin = {1, 0};
  PatternPaint missing = pattern;
  missing.symbol = 71;
  // Its origin differs from the others, so if hidden objects were not skipped it would add a
  // fourth tile instead of sharing one.
  VectorObject hidden = shape(o.subpaths[0], fill(PatternPaint{70, {2, 2}, {8, 8}, kIdentityPaintXform, 1.0f}));
  hidden.hidden = true;
  VectorNodeList many{make_vector_node(o), make_vector_node(o), make_vector_node(shape(o.subpaths[0], fill(thin))),
                      make_vector_node(shape(o.subpaths[0], fill(moved))),
                      make_vector_node(shape(o.subpaths[0], fill(missing))), make_vector_node(hidden)};
  tiles = render_pattern_tiles(many, symbols);
  EXPECT_EQ(tiles.size(), 3u) << "shared, thin and moved: one tile each; the missing symbol and hidden object none";
  const PatternTile& t = tiles.at(pattern_key(thin));
  EXPECT_EQ(t.width, 1u);
  EXPECT_EQ(t.height, kMaxPatternTileSide);
}

TEST(VectorPaintRaster, GradientStopRules) {
  auto gradient = [](std::vector<ToolGradientStop> stops, bool reverse) {
    GradientPaint g;
    g.ramp.stops = std::move(stops);
    g.ramp.reverse = reverse;
    // The placement stretches the ramp over 32 pixels from x 0, so a pixel's position on the ramp
    // is about x / 32.
    g.xform = {32, 0, 0, 32, 0, 0};
    return g;
  };
  VectorObject o = shape(polygon({{0, 0}, {32, 0}, {32, 4}, {0, 4}}, true), AppearanceItem{});
  o.appearance.rows = {fill(gradient({{0, {255, 0, 0}, 255, false}}, false))};
  auto px = render(o, 32);
  EXPECT_EQ(at(px, 32, 16, 2)[3], 0) << "one stop draws nothing";

  // Reversed (0 red, 0.25 blue): blue from 0.75 on, red at the end.
  o.appearance.rows = {fill(gradient({{0, {255, 0, 0}, 255, false}, {0.25f, {0, 0, 255}, 255, false}}, true))};
  // Reversing turns position p into 1 - p, so blue moves from 0.25 to 0.75 and red from 0 to 1.
  // Pixel 2 lies before the first stop and takes its blue; pixel 31, at about 0.98, is nearly all
  // red.
  px = render(o, 32);
  EXPECT_EQ(at(px, 32, 2, 2), (Px{0, 0, 255, 255}));
  EXPECT_GT(at(px, 32, 31, 2)[0], 200);

  // The last field makes a stop follow the main colour, so the red stored in it is not used.
  o.appearance.rows = {fill(gradient({{0, {255, 0, 0}, 255, true}, {1, {255, 0, 0}, 255, true}}, false))};
  px = render(o, 32);
  EXPECT_EQ(at(px, 32, 16, 2), (Px{128, 128, 128, 255})) << "stops following the main colour draw mid-grey";

  GradientPaint flat = gradient({{0, {255, 0, 0}, 255, false}, {1, {0, 0, 255}, 255, false}}, false);
  // With the second axis zero the determinant is 0, and no pixel can be mapped back to a place on
  // the ramp.
  flat.xform = {32, 0, 0, 0, 0, 0};
  o.appearance.rows = {fill(flat)};
  px = render(o, 32);
  EXPECT_EQ(at(px, 32, 16, 2)[3], 0) << "a placement flattened to a line draws nothing";
}

// What draws is chosen in order: pieces if there are some, otherwise a generated outline,
// otherwise the object's own geometry. The three shapes lie apart, so one pixel in each shows
// which was used.
TEST(VectorPaintRaster, AdvancedPiecesDrawInsteadOfTheirSource) {
  VectorObject o = shape(polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}}, true), fill(SolidPaint{{0, 255, 0, 255}, std::nullopt, 1.0f}));
  AdvancedLive live;
  AdvancedPiece piece;
  piece.subpaths = {polygon({{16, 16}, {24, 16}, {24, 24}, {16, 24}}, true)};
  piece.rows = {fill(SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f})};
  piece.opacity = 0.5f;
  live.pieces = {piece};
  o.live = LiveData(AdvancedBox(live));
  auto px = render(o, 32);
  EXPECT_EQ(at(px, 32, 4, 4)[3], 0);
  // The piece's opaque blue at opacity 0.5 gives alpha 127.5, rounded to 128.
  EXPECT_EQ(at(px, 32, 20, 20)[3], 128);

  // The edit goes through the object's own box, since the local value was copied into it.
  std::get<AdvancedBox>(*o.live)->pieces.clear();
  px = render(o, 32);
  EXPECT_EQ(at(px, 32, 4, 4), (Px{0, 255, 0, 255})) << "without pieces the source geometry draws";

  // A generated outline (a live effect's, an envelope's) draws in place of the source it keeps.
  std::get<AdvancedBox>(*o.live)->output = {polygon({{16, 0}, {24, 0}, {24, 8}, {16, 8}}, true)};
  px = render(o, 32);
  EXPECT_EQ(at(px, 32, 4, 4)[3], 0) << "the source stays hidden";
  EXPECT_EQ(at(px, 32, 20, 4), (Px{0, 255, 0, 255})) << "the output draws with the object's rows";
}

}  // namespace
}  // namespace quoril
