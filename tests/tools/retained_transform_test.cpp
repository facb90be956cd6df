/*
 * Builds one transform record and checks three things about it: that its numbers read back
 * unchanged, that its byte count adds up, and that the validity check accepts or refuses edited
 * copies. The shared record comes from a geometry turned into its retained affine form, plus a
 * source box, source bytes and tiles. A warp variant reuses the same record with other params. The
 * table then applies one edit or one canvas size per row, each to a fresh copy, so no row depends
 * on another.
 */
#include "tools/transform/retained_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

RetainedTransformData affine_record() {
  // The braces hold x, y, width and height. The edges 10..109 and 20..69 are inclusive, so the box
  // lies one pixel outside them on each side: 109 - 10 + 1 + 2 = 102 wide and 69 - 20 + 1 + 2 = 52
  // high.
  auto g = start_transform_geometry(10, 20, 109, 69, {9, 19, 102, 52}, TransformMode::Distort);
  // This and the scale and rotation below are exact in binary floating point, which lets the test
  // compare them with EXPECT_EQ.
  g.params.translation = {5, -3};
  g.params.scale = {1.5f, 0.5f};
  g.params.rotation = 0.25f;
  RetainedTransformData d;
  d.source_box = {9, 19, 102, 52};
  d.source.assign(9, 1);
  // Slot 0 is listed but carries no bytes, while slot 1 carries 100.
  d.tiles = {{0, std::nullopt}, {1, SharedBytes(std::vector<std::uint8_t>(100, 7))}};
  // Params must hold the affine form here: the table's edits call std::get<RetainedAffine>, which
  // throws on a warp.
  d.params = retained_affine(g.params, g.mode);
  return d;
}

TEST(RetainedTransform, NumbersComeBackAndTheRecordIsChecked) {
  const RetainedTransformData d = affine_record();
  const auto back = geometry_from_retained(std::get<RetainedAffine>(d.params), {9, 19, 102, 52});
  EXPECT_EQ(back.mode, TransformMode::Distort);
  EXPECT_EQ(back.params.translation.x, 5);
  EXPECT_EQ(back.params.scale.y, 0.5f);
  EXPECT_EQ(back.params.rotation, 0.25f);
  EXPECT_EQ(std::tie(back.params.left, back.params.top, back.params.right, back.params.bottom),
            std::make_tuple(10ull, 20ull, 109ull, 69ull));
  // The tile without bytes adds nothing to the sum.
  EXPECT_EQ(retained_transform_bytes(d), 9u + 100u);

  const MeshGrid rest = build_mesh_grid_points(0, 0, 30, 30, 3, 3);
  std::vector<Vec2> moved = rest.points;
  // Index 4 is the middle of the 3 x 3 grid.
  moved[4] = {18, 12};
  RetainedTransformData warp = d;
  warp.params = retained_warp(rest, moved);
  // One set of nine points is counted at 8 bytes each, two floats: 9 + 100 + 72 = 181.
  EXPECT_EQ(retained_transform_bytes(warp), 9u + 100u + 8u * 9u);
  // The mesh read back has the points at rest, not the moved one.
  EXPECT_EQ(mesh_from_retained(std::get<RetainedWarp>(warp.params)).points, rest.points);

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(RetainedTransformData&);
    // The canvas size given to the check. Some rows change only this: the source box ends at 9 +
    // 102 = 111, so a width of 111 passes and 110 fails.
    std::uint32_t width, height;
    bool valid;
  } cases[] = {
      {"as committed", [](RetainedTransformData&) {}, 256, 256, true},
      {"a canvas cut smaller", [](RetainedTransformData&) {}, 100, 256, false},
      {"a tile past the grid", [](RetainedTransformData& r) { r.tiles.push_back({4, std::nullopt}); }, 256, 256, false},
      {"a mode past Skew", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).mode = 4; }, 256, 256, false},
      {"a non-finite scale", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[4] = NAN; }, 256, 256, false},
      {"an empty source", [](RetainedTransformData& r) { r.source_box[2] = 0; }, 256, 256, false},
      {"a warp", [](RetainedTransformData& r) { r.params = RetainedWarp{{0, 0, 30, 30}, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}}; }, 256, 256, true},
      {"a warp missing a point", [](RetainedTransformData& r) { r.params = RetainedWarp{{0, 0, 30, 30}, 2, 2, {{0, 0}}}; }, 256, 256, false},
      {"a source ending at the canvas edge", [](RetainedTransformData&) {}, 111, 71, true},
      {"a source one pixel past it", [](RetainedTransformData&) {}, 110, 71, false},
      // On 1000 x 800 the coordinate limit is 1000 x 4 + 65,536.
      {"a pivot at the limit", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[0] = 69536; }, 1000, 800, true},
      {"a pivot past the limit", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[0] = 69537; }, 1000, 800, false},
      {"a corner past the limit", [](RetainedTransformData& r) {
         std::array<float, 8> quad{};
         // The other seven values stay zero, so this one alone breaks the limit, which holds for
         // negative coordinates too.
         quad[7] = -69537;
         std::get<RetainedAffine>(r.params).quad = quad;
       }, 1000, 800, false},
      {"a flipped half scale", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[4] = -0.5f; }, 256, 256, true},
      {"a scale below 1/1024", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[5] = 0.0005f; }, 256, 256, false},
      {"a scale above 1024", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[4] = 2048; }, 256, 256, false},
      {"a non-finite angle", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).values[6] = INFINITY; }, 256, 256, false},
      {"a box past the canvas", [](RetainedTransformData& r) { std::get<RetainedAffine>(r.params).box[2] = 300; }, 256, 256, false},
      {"the largest warp", [](RetainedTransformData& r) { r.params = RetainedWarp{{0, 0, 30, 30}, 64, 64, std::vector<Vec2f>(4096)}; }, 256, 256, true},
      {"a warp of 65 columns", [](RetainedTransformData& r) { r.params = RetainedWarp{{0, 0, 30, 30}, 65, 2, std::vector<Vec2f>(130)}; }, 256, 256, false},
      {"a warp with its bounds turned over", [](RetainedTransformData& r) { r.params = RetainedWarp{{30, 0, 0, 30}, 2, 2, std::vector<Vec2f>(4)}; }, 256, 256, false},
      {"a warp point past the limit", [](RetainedTransformData& r) { r.params = RetainedWarp{{0, 0, 30, 30}, 2, 2, {{0, 0}, {0, 0}, {0, 0}, {0, 67000}}}; }, 256, 256, false},
      {"no source tiles", [](RetainedTransformData& r) { r.tiles.clear(); }, 256, 256, false},
      {"one tile slot twice", [](RetainedTransformData& r) { r.tiles.push_back({0, std::nullopt}); }, 256, 256, false},
  };
  for (const Case& c : cases) {
    RetainedTransformData r = d;
    c.change(r);
    EXPECT_EQ(transform_state_is_valid(r, c.width, c.height, 4), c.valid) << c.what;
  }
  // Slot 0 is reported even though its tile has no bytes.
  EXPECT_EQ(retained_source_tile_slots(d.tiles), (std::vector<std::uint64_t>{0, 1}));
}

}  // namespace
}  // namespace quoril
