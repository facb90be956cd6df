/*
 * Checks cutting on whole layers. collect_cut_candidates turns a selection into the objects that
 * can be cut, or into an error text; run_path_cut applies a knife, scissors or shape builder
 * request and returns new layers, a selection and the next free id. The tests pass 40 as the first
 * free id, above the ids in their layers, so an object numbered 40 or more is new. Shapes are
 * mostly checked by area in world coordinates, which does not depend on where the anchors of a
 * piece fall.
 */
#include "vector/geometry/path_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vector/tree_walk.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// The defaults give a visible, painted fill, which the knife needs before it divides a closed
// path; with only a stroke row the path stays as it was.
AppearanceItem fill_row(std::uint8_t rule = 0, bool visible = true) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{};
  row.fill_rule = rule;
  row.visible = visible;
  return row;
}

AppearanceItem stroke_row() {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  row.paint = SolidPaint{};
  return row;
}

// The name is built from the id as "Shape 5", so a piece that keeps its source's name can be told
// from a new one, which the cut names "Path 40".
VectorNodeRef object_node(std::uint64_t id, std::vector<SubPath> subpaths, std::vector<AppearanceItem> rows,
                          VectorTransform transform = kIdentityTransform) {
  VectorObject o;
  o.id = id;
  o.name = "Shape " + std::to_string(id);
  o.subpaths = std::move(subpaths);
  o.appearance.rows = std::move(rows);
  o.transform = transform;
  return make_vector_node(std::move(o));
}

// This is a polygon of 32 sides, so its area is a little below that of a true circle: about 312
// instead of 314 for radius 10. Tests therefore compare pieces with the measured area of the
// source and not with pi times r squared.
SubPath circle_path(float cx, float cy, float r) {
  std::vector<VectorPoint> points;
  for (int i = 0; i < 32; ++i) {
    const double a = 2 * std::numbers::pi * i / 32;
    points.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
  }
  return test::polygon_path(points);
}

SubPath open_line(float x0, float y0, float x1, float y1) { return test::polygon_path({{x0, y0}, {x1, y1}}, false); }

// The pointers lead into the nodes of the list, so the list or cut result has to outlive them.
std::vector<const VectorObject*> objects_of(const VectorNodeList& layer) { return collect_leaf_objects(layer); }

// The object's transform is applied before measuring, so areas can be compared with gestures and
// sizes given in world coordinates.
double world_area(const VectorObject& o) { return test::area_of(paths_to_overlay_contours(o.subpaths, o.transform)); }

// Both ends lie outside a circle of radius 10 about the origin; a knife stroke that ends inside
// the shape does not divide it.
const std::vector<VectorPoint> kAcrossCircle{{-20, 0}, {20, 0}};

TEST(CutCandidates, Limits) {
  // The object has an ordinary square sub-path as well, so it is the live text that keeps it from
  // being cut, not a lack of geometry.
  auto text = [] {
    VectorObject o;
    o.id = 9;
    o.subpaths = {test::square_path(0, 0, 5)};
    o.live = LiveData{LiveText{}};
    return make_vector_node(std::move(o));
  };
  const VectorNodeList path_and_text{object_node(1, {test::square_path(0, 0, 10)}, {fill_row()}), text()};
  // Text beside a path that can be cut is left out without an error. The table below shows that
  // text alone is refused.
  auto both = collect_cut_candidates({&path_and_text, 1}, std::vector<std::uint64_t>{1, 9}, true, true);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 1u);
  EXPECT_EQ(both->front().object.id, 1u);

  VectorNodeRef hidden = object_node(3, {test::square_path(0, 0, 10)}, {fill_row()});
  make_node_editable(hidden).object()->hidden = true;
  const VectorNodeList grouped{test::group_node(2, {hidden})};
  const VectorNodeList plain_group{test::group_node(2, {object_node(3, {test::square_path(0, 0, 10)}, {})})};

  // The anchors all share one position, so these two paths test the number of anchors and nothing
  // about their shape: 20000 pass and one more is refused.
  std::vector<SubPath> many_anchors{test::polygon_path(std::vector<VectorPoint>(20000, VectorPoint{1, 1}), false)};
  std::vector<SubPath> too_many = many_anchors;
  too_many[0].anchors.push_back(test::corner(2, 2));
  // Both lists are used with all 257 ids. The shorter layer lacks object 257 and is still
  // accepted, so the limit counts the objects found and not the ids asked for.
  VectorNodeList candidates_256, candidates_257;
  for (std::uint64_t i = 1; i <= 257; ++i) {
    auto node = object_node(i, {open_line(0, 0, 1, 0)}, {});
    if (i <= 256) candidates_256.push_back(node);
    candidates_257.push_back(node);
  }
  std::vector<std::uint64_t> ids_257;
  for (std::uint64_t i = 1; i <= 257; ++i) ids_257.push_back(i);

  // The flag is passed for both trailing arguments of collect_cut_candidates. A group is entered
  // only when it is true, and a group with nothing but hidden paths is still refused. The "zero
  // width" transform has an x scale of 0, which flattens the square to a line. A float holds
  // 10000001 exactly, being below 2^24 = 16777216, so the far anchor does not round down to
  // 10000000. An empty selection is not an error.
  struct Case {
    const char* name;
    VectorNodeList layer;
    std::vector<std::uint64_t> ids;
    bool skip_and_descend;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"text alone", {text()}, {9}, true, kConvertBeforeCutting},
      {"text without skip", {text()}, {9}, false, kConvertBeforeCutting},
      {"group for scissors", plain_group, {2}, false, kEnterGroupsBeforeCutting},
      {"group of hidden paths", grouped, {2}, true, kEnterGroupsBeforeCutting},
      {"group entered", plain_group, {2}, true, nullptr},
      {"256 paths", candidates_256, ids_257, true, nullptr},
      {"257 paths", candidates_257, ids_257, true, kCutSmallerSelection},
      {"20000 anchors", {object_node(1, many_anchors, {})}, {1}, true, nullptr},
      {"20001 anchors", {object_node(1, too_many, {})}, {1}, true, kCutSmallerSelection},
      {"zero width", {object_node(1, {test::square_path(0, 0, 10)}, {}, {0, 0, 0, 1, 0, 0})}, {1}, true,
       kInvalidCutGeometry},
      {"far anchor", {object_node(1, {open_line(0, 0, 10000001, 0)}, {})}, {1}, true, kInvalidCutGeometry},
      {"nothing selected", {object_node(1, {test::square_path(0, 0, 10)}, {})}, {}, true, nullptr},
  };
  for (const Case& c : cases) {
    auto r = collect_cut_candidates({&c.layer, 1}, c.ids, c.skip_and_descend, c.skip_and_descend);
    if (c.error) {
      // error() may be read only when there is no value. An unexpected success becomes an empty
      // string, which then fails the comparison under the name of its case.
      EXPECT_EQ(r.has_value() ? std::string() : r.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error());
    }
  }

  // A group's members carry the group's transform; a live offset is cut along its outline.
  VectorNodeRef moved = test::group_node(2, {object_node(3, {test::square_path(0, 0, 10)}, {})});
  make_node_editable(moved).group()->transform = {1, 0, 0, 1, 100, 0};
  VectorObject offset;
  offset.id = 4;
  offset.subpaths = {test::square_path(0, 0, 10)};
  // The stored outline runs from -2 to 12 and the source square from 0 to 10, so the last check
  // can tell which of them was taken.
  offset.live = LiveData{LiveOffset{{test::square_path(-2, -2, 14)}, 1, 2}};
  const VectorNodeList layer{moved, make_vector_node(offset)};
  auto r = collect_cut_candidates({&layer, 1}, std::vector<std::uint64_t>{2, 4}, true, true);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  // Entry 4 is the x shift, which the member has taken over from its group.
  EXPECT_EQ((*r)[0].object.transform[4], 100.0f);
  EXPECT_EQ((*r)[1].object.subpaths.front(), test::square_path(-2, -2, 14));
}

TEST(PathCut, KnifeOnFilledAndOpenPaths) {
  const VectorNodeList circle{object_node(5, {circle_path(0, 0, 10)}, {fill_row()})};
  auto cut = run_path_cut({&circle, 1}, std::vector<std::uint64_t>{5}, KnifeCut{kAcrossCircle}, 40);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  const auto pieces = objects_of(cut->layers[0]);
  ASSERT_EQ(pieces.size(), 2u);
  // The first piece keeps the id and name of its source, and only the second takes a new id, so
  // the counter moves from 40 to 41.
  EXPECT_EQ(pieces[0]->id, 5u);
  EXPECT_EQ(pieces[0]->name, "Shape 5");
  EXPECT_EQ(pieces[1]->id, 40u);
  EXPECT_EQ(pieces[1]->name, "Path 40");
  EXPECT_EQ(cut->selection, (std::vector<std::uint64_t>{5, 40}));
  EXPECT_EQ(cut->next_id, 41u);
  const double whole = world_area(*objects_of(circle)[0]);
  EXPECT_NEAR(world_area(*pieces[0]) + world_area(*pieces[1]), whole, whole * 0.02);
  // The sum alone would also fit an uneven cut, so one half is measured by itself.
  EXPECT_NEAR(world_area(*pieces[0]), whole / 2, whole * 0.02);

  // A circle under a transform keeps its pieces in its own coordinates.
  const VectorNodeList moved{object_node(5, {circle_path(0, 0, 10)}, {fill_row()}, {2, 0, 0, 2, 50, 0})};
  // The gesture is in world coordinates. The transform turns the circle into one of radius 20
  // about (50, 0), so a stroke from x = 30 to 70 at y = 1 just spans it.
  auto moved_cut = run_path_cut({&moved, 1}, std::vector<std::uint64_t>{5}, KnifeCut{{{30, 1}, {70, 1}}}, 40);
  ASSERT_TRUE(moved_cut.has_value());
  const auto moved_pieces = objects_of(moved_cut->layers[0]);
  ASSERT_EQ(moved_pieces.size(), 2u);
  EXPECT_EQ(moved_pieces[0]->transform, (VectorTransform{2, 0, 0, 2, 50, 0}));
  EXPECT_NEAR(world_area(*moved_pieces[0]) + world_area(*moved_pieces[1]), world_area(*objects_of(moved)[0]), 15);

  // A knife that divides nothing is a success and not an error: the layer comes back equal to the
  // input and no id is used up.
  struct Unchanged {
    const char* name;
    VectorNodeList layer;
    std::vector<VectorPoint> gesture;
  } unchanged[] = {
      {"ends inside", circle, {{-20, 0}, {0, 0}}},
      {"misses", circle, {{-20, 30}, {20, 30}}},
      {"unfilled closed", {object_node(5, {test::square_path(-5, -5, 10)}, {stroke_row()})}, kAcrossCircle},
      {"one point", circle, {{0, 0}}},
  };
  for (const Unchanged& u : unchanged) {
    auto r = run_path_cut({&u.layer, 1}, std::vector<std::uint64_t>{5}, KnifeCut{u.gesture}, 40);
    ASSERT_TRUE(r.has_value()) << u.name;
    EXPECT_EQ(r->layers[0], u.layer) << u.name;
    EXPECT_EQ(r->next_id, 40u) << u.name;
  }

  // Two open sub-paths, one crossed: the halves and the uncrossed sub-path.
  const VectorNodeList lines{object_node(5, {open_line(-10, 0, 10, 0), open_line(-10, 50, 10, 50)}, {stroke_row()})};
  auto split = run_path_cut({&lines, 1}, std::vector<std::uint64_t>{5}, KnifeCut{{{0, -5}, {0, 5}}}, 40);
  ASSERT_TRUE(split.has_value());
  const auto parts = objects_of(split->layers[0]);
  // The halves take ids 5 and 40, and the uncrossed line becomes an object of its own with id 41,
  // last in the list.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->subpaths.front().anchors.back().pos[0], 0.0f);
  EXPECT_EQ(parts[2]->subpaths.front(), open_line(-10, 50, 10, 50));
  EXPECT_EQ(split->selection, (std::vector<std::uint64_t>{5, 40, 41}));
}

TEST(PathCut, Refusals) {
  // The clash is within object 5, whose two visible fills have different rules. In the next layer
  // objects 5 and 6 also differ from each other, but each agrees within itself, so both are cut.
  const VectorNodeList mixed{object_node(5, {circle_path(0, 0, 10)}, {fill_row(0), fill_row(1)}),
                             object_node(6, {circle_path(0, 30, 10)}, {fill_row(0)})};
  const VectorNodeList consistent{object_node(5, {circle_path(0, 0, 10)}, {fill_row(1), fill_row(1, false)}),
                                  object_node(6, {circle_path(0, 0, 10)}, {fill_row(0)})};
  auto both = run_path_cut({&consistent, 1}, std::vector<std::uint64_t>{5, 6}, KnifeCut{kAcrossCircle}, 40);
  ASSERT_TRUE(both.has_value());
  // The two circles coincide and the stroke halves each of them, which gives four objects.
  EXPECT_EQ(objects_of(both->layers[0]).size(), 4u);

  // The points are all at the origin, so only their number can be the reason for the refusal.
  std::vector<VectorPoint> long_gesture(4097, VectorPoint{0, 0});
  VectorObject clone;
  clone.id = 7;
  clone.live = LiveData{LiveClone{5}};
  const VectorNodeList cloned{object_node(5, {circle_path(0, 0, 10)}, {fill_row()}), make_vector_node(clone)};
  // Of these members only object 5, the last child of the clip group, is among the ids used below,
  // and splitting it in two is refused.
  const VectorNodeList clipped{test::group_node(
      2, {object_node(4, {circle_path(0, 0, 30)}, {fill_row()}), object_node(5, {circle_path(0, 0, 10)}, {fill_row()})},
      kIdentityTransform, true)};
  const VectorNodeList stroked{object_node(5, {circle_path(0, 0, 10)}, {stroke_row()})};

  // The scissors fields are sub-path, segment and t. The circle has one sub-path with segments 0
  // to 31, so segment 32 and sub-path 1 do not exist, and a t of 1.5 lies past the end of a
  // segment. The layers are held by reference and must outlive the table.
  struct Case {
    const char* name;
    const VectorNodeList& layer;
    PathCutRequest request;
    const char* error;
  } cases[] = {
      {"mixed rules", mixed, KnifeCut{kAcrossCircle}, kMixedFillRules},
      {"long gesture", consistent, KnifeCut{long_gesture}, kGestureOutOfRange},
      {"far gesture", consistent, KnifeCut{{{0, 0}, {10000001, 0}}}, kGestureOutOfRange},
      {"clone source", cloned, KnifeCut{kAcrossCircle}, kCloneDependsOnCut},
      {"clip mask split", clipped, KnifeCut{kAcrossCircle}, kClipGroupBroken},
      {"scissors on two", consistent, ScissorsCut{0, 0, 0.5f}, kSelectOneSegment},
      {"scissors t", stroked, ScissorsCut{0, 0, 1.5f}, kSelectOneSegment},
      {"scissors segment", stroked, ScissorsCut{0, 32, 0.5f}, kSegmentChanged},
      {"scissors sub-path", stroked, ScissorsCut{1, 0, 0.5f}, kSegmentChanged},
      {"builder on stroke", stroked, ShapeBuilderCut{kAcrossCircle, false}, kShapeBuilderNeedsFill},
  };
  for (const Case& c : cases) {
    // One id list serves all cases, since ids that a layer lacks are ignored. The stroked layer
    // holds only object 5, so its scissors cases get past the check for a single object.
    const std::vector<std::uint64_t> ids{5, 6, 7};
    auto r = run_path_cut({&c.layer, 1}, ids, c.request, 40);
    EXPECT_EQ(r.has_value() ? std::string() : r.error(), c.error) << c.name;
  }
}

TEST(PathCut, Scissors) {
  const VectorNodeList closed{object_node(5, {test::square_path(0, 0, 10)}, {stroke_row()})};
  auto opened = run_path_cut({&closed, 1}, std::vector<std::uint64_t>{5}, ScissorsCut{0, 1, 0.5f}, 40);
  ASSERT_TRUE(opened.has_value());
  auto objects = objects_of(opened->layers[0]);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FALSE(objects[0]->subpaths.front().closed);
  // Opening a closed path leaves one object, so no new id is spent.
  EXPECT_EQ(opened->next_id, 40u);

  const VectorNodeList open{object_node(5, {open_line(0, 0, 10, 0), open_line(0, 5, 10, 5)}, {stroke_row()})};
  auto halves = run_path_cut({&open, 1}, std::vector<std::uint64_t>{5}, ScissorsCut{0, 0, 0.5f}, 40);
  ASSERT_TRUE(halves.has_value());
  objects = objects_of(halves->layers[0]);
  ASSERT_EQ(objects.size(), 2u);
  // The uncut second line stays with the first half, so that object has two sub-paths and the new
  // one has one. The knife, by contrast, makes such a line a separate object.
  EXPECT_EQ(objects[0]->subpaths.size(), 2u);
  EXPECT_EQ(objects[1]->subpaths.size(), 1u);
  EXPECT_EQ(objects[1]->name, "Path 40");
}

TEST(PathCut, ShapeBuilder) {
  AppearanceItem red = fill_row();
  std::get<SolidPaint>(red.paint).rgba = {255, 0, 0, 255};
  // The squares cover x from 0 to 10 and from 5 to 15, which makes three regions of area 50: left,
  // overlap and right. The stroke from x = 2 to 13 touches all three.
  const VectorNodeList squares{object_node(5, {test::square_path(0, 0, 10)}, {fill_row()}),
                               object_node(6, {test::square_path(5, 0, 10)}, {red})};
  const std::vector<std::uint64_t> ids{5, 6};
  const std::vector<VectorPoint> through_all{{2, 5}, {13, 5}};

  auto merged = run_path_cut({&squares, 1}, ids, ShapeBuilderCut{through_all, false}, 40);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  auto objects = objects_of(merged->layers[0]);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->name, "Path 40");
  // The union is 100 + 100 - 50 = 150, and the one new object replaces both squares.
  EXPECT_NEAR(world_area(*objects[0]), 150, 1);
  EXPECT_EQ(merged->selection, (std::vector<std::uint64_t>{40}));

  // With the second field true the touched regions are removed instead of joined, and here that
  // empties the layer.
  auto removed = run_path_cut({&squares, 1}, ids, ShapeBuilderCut{through_all, true}, 40);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->layers[0].empty());

  // This stroke stays within the overlap, x from 5 to 10, so the overlap becomes a shape of its
  // own and each square is left with 50. The last object has the red of object 6.
  auto overlap = run_path_cut({&squares, 1}, ids, ShapeBuilderCut{{{7, 2}, {8, 8}}, false}, 40);
  ASSERT_TRUE(overlap.has_value());
  objects = objects_of(overlap->layers[0]);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_NEAR(world_area(*objects[0]), 50, 1);
  EXPECT_NEAR(world_area(*objects[1]), 50, 1);
  EXPECT_NEAR(world_area(*objects[2]), 50, 1);
  EXPECT_EQ(std::get<SolidPaint>(objects[2]->appearance.rows[0].paint).rgba[0], 255);

  // The stroke lies beyond both squares, so it touches no region and the layer is returned as it
  // was.
  auto nothing = run_path_cut({&squares, 1}, ids, ShapeBuilderCut{{{30, 30}, {40, 40}}, false}, 40);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->layers[0], squares);
}

}  // namespace
}  // namespace quoril
