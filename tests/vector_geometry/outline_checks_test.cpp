/*
 * Tests the checks made before strokes are outlined and the merging of regions that look alike.
 * The first test runs a table of appearances, where each one is either accepted, with or without a
 * planned stroke, or refused with an exact message. The second gives adjoining regions of several
 * objects and expects only those with equal appearance to become one.
 */
#include "vector/geometry/outline_checks.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::outline_checks_test {
namespace {

AppearanceItem row(AppearanceRowKind kind, std::array<std::uint8_t, 4> rgba = {255, 0, 0, 255}) {
  AppearanceItem r;
  r.kind = kind;
  r.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  r.width = 2;
  return r;
}

// The closed form is a square and the open one a single line. Arrowheads are refused only on the
// open path, so the choice matters to the table.
VectorObject with_rows(std::uint64_t id, std::vector<AppearanceItem> rows, bool closed = true) {
  VectorObject o;
  o.id = id;
  o.appearance.rows = std::move(rows);
  o.subpaths = {closed ? test::square_path(0, 0, 10) : test::polygon_path({{0, 0}, {10, 0}}, false)};
  return o;
}

TEST(OutlineChecks, PlanTable) {
  const auto S = AppearanceRowKind::Stroke, F = AppearanceRowKind::Fill;
  AppearanceItem hidden = row(S);
  hidden.visible = false;
  AppearanceItem dashed = row(S);
  // Even a negative dash entry makes the row count as dashed.
  dashed.dash = {-1};
  AppearanceItem profiled = row(S);
  // One stop at the plain width of 1 is enough to count as variable width.
  profiled.width_profile = std::vector<std::array<float, 2>>{{0, 1}};
  AppearanceItem arrow = row(S);
  arrow.end_marker = 2;
  // Fill below stroke is accepted at full opacity, as the last case shows. At half opacity the
  // same two rows are refused.
  VectorObject faded = with_rows(1, {row(F), row(S)});
  faded.appearance.opacity = 0.5f;
  struct Case {
    const char* name;
    VectorObject object;
    std::string refusal;  // empty: accepted
    // Acceptance does not imply a plan: an object whose only stroke is hidden passes without an
    // entry in the plan. Refused cases never read this field.
    bool planned;
  } cases[] = {
      {"hidden stroke skipped", with_rows(1, {hidden}), "", false},
      {"two strokes", with_rows(1, {row(S), row(S)}), "Outlining multiple visible stroke rows is not supported yet. Select one row or rasterize a copy.", false},
      {"variable width", with_rows(1, {profiled}), "Outlining a variable-width stroke is not supported yet. Keep the editable stroke or rasterize a copy.", false},
      {"dashed", with_rows(1, {dashed}), "Outlining dashed strokes is not supported yet. Keep the editable stroke or rasterize a copy.", false},
      {"arrow on a closed path", with_rows(1, {arrow}), "", true},
      {"arrow on an open path", with_rows(1, {arrow}, false), "Outlining visible arrowheads or end markers is not supported yet.", false},
      {"fill above", with_rows(1, {row(S), row(F)}), "Outlining a stroke below a visible fill row is not supported yet.", false},
      {"fill below, faded", faded, "Outlining a combined fill and stroke with object opacity or blending is not supported yet.", false},
      {"fill below, opaque", with_rows(1, {row(F), row(S)}), "", true},
  };
  for (const Case& c : cases) {
    // The check takes pointers, so the objects in the table have to outlive the call and the use
    // of its result.
    const VectorObject* list[] = {&c.object};
    const auto plan = check_outline_stroke(list, {1});
    if (c.refusal.empty()) {
      ASSERT_TRUE(plan) << c.name;
      EXPECT_EQ(plan->contains(1), c.planned) << c.name;
    } else {
      // Must stop the test here, since error() may only be read when there is no plan.
      ASSERT_FALSE(plan) << c.name;
      // The text is compared word for word, so rewording a message means changing the table too.
      EXPECT_EQ(plan.error(), c.refusal) << c.name;
    }
  }
}

TEST(OutlineChecks, MergeSameLook) {
  const VectorObject red1 = with_rows(1, {row(AppearanceRowKind::Fill)});
  const VectorObject red2 = with_rows(2, {row(AppearanceRowKind::Fill)});
  const VectorObject blue = with_rows(3, {row(AppearanceRowKind::Fill, {0, 0, 255, 255})});
  // Copies red2 with its id and fill, so opacity is the only thing that sets it apart.
  VectorObject faint = red2;
  faint.appearance.opacity = 0.5f;
  const VectorObject* objects[] = {&red1, &red2, &blue, &faint};
  // The first number in each region is an index into objects, not an object id. The four squares
  // form a row in which neighbours share an edge, so only appearance can keep them apart.
  std::vector<MergeRegion> regions = {{0, {test::square_ring(0, 0, 10)}}, {1, {test::square_ring(10, 0, 10)}},
                                      {2, {test::square_ring(20, 0, 10)}}, {3, {test::square_ring(30, 0, 10)}}};
  const auto merged = merge_equal_appearance_regions(regions, objects);
  ASSERT_EQ(merged.size(), 3u);
  // The two red squares of 10 x 10 join into one region of 200, although their objects have
  // different ids.
  EXPECT_NEAR(test::area_of(merged[0].polygons), 200, 1e-6);
  // The regions that did not merge keep their order and their object index.
  EXPECT_EQ(merged[1].object, 2u);
  EXPECT_EQ(merged[2].object, 3u);
}

}  // namespace
}  // namespace quoril::outline_checks_test
