/*
 * Tests the text forms, object visitors, artboard comparison and scene passes of vector artwork.
 * The editing passes share one flow: snapshots of layers' node lists go in, a callback edits a
 * list and reports whether it found its target, and the layers it touched come back with their new
 * lists. Nodes are held by shared references, so several checks compare pointers or use counts to
 * tell what was copied from what was not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/layer_tree.h"
#include "document/layers.h"
#include "records/doc_extension_records.h"
#include "vector/artboards.h"
#include "vector/object_visitors.h"
#include "vector/scene_passes.h"
#include "vector/tree_walk.h"
#include "vector/vector_text_forms.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::vector_records_forms_test {
namespace {

TEST(VectorTextForms, FloatsAnchorsSubPathsAndIds) {
  struct FloatCase {
    float value;
    const char* text;
  };
  // The cases bracket the switch to exponent form: 123456.79 is still written out while 1e16 is
  // not, and 0.0001 is written out while 2.5e-5 is not. Whole numbers keep a ".0".
  for (FloatCase c : {FloatCase{1, "1.0"}, {0.5f, "0.5"}, {-3.25f, "-3.25"}, {0, "0.0"}, {1e16f, "1e16"},
                      {2.5e-5f, "2.5e-5"}, {0.1f, "0.1"}, {1e-4f, "0.0001"}, {123456.79f, "123456.79"}})
    EXPECT_EQ(float_text(c.value), c.text) << c.value;

  SubPath sp{{Anchor{}}, true};
  EXPECT_EQ(subpath_text(sp),
            "SubPath { anchors: [Anchor { pos: [0.0, 0.0], in_handle: [0.0, 0.0], out_handle: [0.0, 0.0], kind: "
            "Corner, corner_radius: 0.0, corner_style: Round }], closed: true }");
  EXPECT_EQ(anchors_text({}), "[]");
  EXPECT_EQ(subpath_text(SubPath{}, TextForm::Expanded), "SubPath {\n    anchors: [],\n    closed: false,\n}");
  std::string expanded = subpath_text(sp, TextForm::Expanded);
  // Four spaces are added per level: the anchor sits two levels deep at eight, its fields at
  // twelve and the numbers of a point at sixteen.
  EXPECT_NE(expanded.find("\n        Anchor {\n            pos: [\n                0.0,"), std::string::npos) << expanded;

  EXPECT_EQ(group_id_text(42), "GroupId(42)");
  EXPECT_EQ(group_id_text(42, TextForm::Expanded), "GroupId(\n    42,\n)");
  EXPECT_EQ(group_id_text(255, TextForm::Compact, IdRadix::LowerHex), "GroupId(0xff)");
  EXPECT_EQ(group_id_text(255, TextForm::Compact, IdRadix::UpperHex), "GroupId(0xFF)");
}

TEST(VectorVisitors, SharedGradientsAndCloneContent) {
  GradientPaint linked;
  linked.link = 5;
  linked.ramp.stops = {{0, {1, 2, 3}, 255, false}, {1, {4, 5, 6}, 255, false}};
  // The copy differs from its source in the link alone, so whatever treats the two rows
  // differently must go by the link.
  GradientPaint other = linked;
  other.link = 6;
  AppearanceItem a, b, c;
  a.paint = linked;
  b.paint = other;
  c.paint = SolidPaint{};
  std::vector<AppearanceItem> rows{a, b, c};
  EXPECT_TRUE(uses_shared_gradient(rows, 5));
  EXPECT_FALSE(uses_shared_gradient(rows, 7));

  SharedGradient shared;
  shared.id = 5;
  shared.kind = 1;
  shared.ramp.stops = {{0, {9, 9, 9}, 255, false}, {1, {8, 8, 8}, 0, false}};
  // The shared gradient's stops and kind are copied into the row that links to it; the stored kind
  // 1 becomes Radial.
  relink_shared_gradient(rows, 5, &shared);
  EXPECT_EQ(std::get<GradientPaint>(rows[0].paint).ramp, shared.ramp);
  EXPECT_EQ(std::get<GradientPaint>(rows[0].paint).kind, GradientPaintKind::Radial);
  EXPECT_EQ(std::get<GradientPaint>(rows[1].paint).ramp, linked.ramp) << "other links untouched";

  // A null gradient stands for a deleted one: the link is cleared and the stops copied by the
  // previous call remain.
  relink_shared_gradient(rows, 5, nullptr);
  EXPECT_FALSE(std::get<GradientPaint>(rows[0].paint).link.has_value());
  EXPECT_EQ(std::get<GradientPaint>(rows[0].paint).ramp, shared.ramp) << "a deleted gradient leaves the look as it was";

  VectorObject clone;
  clone.id = 9;
  clone.transform = {2, 0, 0, 2, 1, 1};
  clone.live = LiveData(LiveClone{3});
  clone.name = "Clone";
  CloneContent content{{SubPath{{Anchor{}}, false}}, rows, 0.5f, BlendMode::Multiply};
  // The content is moved out, which leaves its sub-path list empty. The clone takes the geometry
  // and appearance but keeps its own transform and live source, so it still follows object 3 from
  // its own place.
  move_clone_content(content, clone);
  EXPECT_TRUE(content.subpaths.empty());
  EXPECT_EQ(clone.subpaths.size(), 1u);
  EXPECT_EQ(clone.appearance.opacity, 0.5f);
  EXPECT_EQ(std::get<LiveClone>(*clone.live).source_id, 3u);
  EXPECT_EQ(clone.transform, (VectorTransform{2, 0, 0, 2, 1, 1}));
}

TEST(VectorArtboards, EqualityDecidesWhetherAnEditIsRecorded) {
  Deliverables base;
  base.artboards = {Artboard{1, "A", {0, 0, 10, 10}}};
  base.sets = {ExportSet{2, "S", std::vector<std::uint64_t>{4, 5}, 0, 1.0f}};
  base.next_id = 3;
  struct Case {
    const char* name;
    std::function<void(Deliverables&)> edit;
    bool equal;
  };
  const std::vector<Case> cases{
      {"move and move back", [](Deliverables& d) { d.artboards[0].rect[0] += 5, d.artboards[0].rect[0] -= 5; }, true},
      {"same name", [](Deliverables& d) { d.sets[0].name = "S"; }, true},
      {"NaN rectangle", [](Deliverables& d) { d.artboards[0].rect[2] = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"objects reordered", [](Deliverables& d) { d.sets[0].scope = std::vector<std::uint64_t>{5, 4}; }, false},
      {"next id only", [](Deliverables& d) { ++d.next_id; }, false},
      {"active set", [](Deliverables& d) { d.active = 1; }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps one edit from leaking into the next.
    Deliverables copy = clone_artboards(base);
    c.edit(copy);
    // A set holding a NaN differs even from its own clone, so this case is checked against a copy
    // of itself and leaves the loop before the general comparison.
    if (std::isnan(copy.artboards[0].rect[2])) {
      EXPECT_FALSE(artboard_set_eq(copy, clone_artboards(copy))) << c.name;
      continue;
    }
    EXPECT_EQ(artboard_set_eq(base, copy), c.equal) << c.name;
  }
  Deliverables copy = clone_artboards(base);
  // The scope list must be duplicated along with its set: base still has two ids after the copy
  // grows to three.
  std::get<std::vector<std::uint64_t>>(copy.sets[0].scope).push_back(6);
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(base.sets[0].scope).size(), 2u);
}

VectorNodeRef obj(std::uint64_t id) {
  VectorObject o;
  o.id = id;
  return make_vector_node(std::move(o));
}

TEST(ScenePasses, OnlyChangedLayersComeBack) {
  std::vector<SceneSnapshot> snapshots{{{obj(1)}, 10}, {{obj(2), obj(3)}, 11}, {{obj(4)}, 12}};
  std::vector<std::uint64_t> ids{3};
  // The callback's result decides which layers return. Object 3 is found in layer 11 alone, so
  // layers 10 and 12 are left out.
  auto changes = edit_scene_by_id_list(snapshots, ids, [](VectorNodeList& nodes, std::uint64_t id) {
    return toggle_hidden_by_id(nodes, id).found;
  });
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].layer_id, 11u);
  EXPECT_EQ(changes[0].after[0], snapshots[1].nodes[0]) << "unedited nodes stay shared";
  EXPECT_TRUE(changes[0].after[1]->hidden());
  EXPECT_FALSE(snapshots[1].nodes[1]->hidden());
  // This has to be read before the lists below are built, since they take further references to
  // the same nodes and would raise the count.
  EXPECT_EQ(snapshots[0].nodes[0].use_count(), 1) << "dropped copies release their references";

  std::vector<VectorNodeList> same{snapshots[0].nodes, snapshots[1].nodes, snapshots[2].nodes};
  EXPECT_FALSE(first_mismatched_pair(snapshots, same).has_value());
  // The new node carries the same id and default contents as the old one, but the comparison goes
  // by pointer, so layer 12 is reported.
  same[2] = {obj(4)};
  auto pair = first_mismatched_pair(snapshots, same);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first->layer_id, 12u) << "an equal-looking new node still mismatches";
}

TEST(ScenePasses, ScopeFollowsVisibilityLocksAndIsolation) {
  auto group = [](std::uint64_t id, VectorNodeList children, bool locked) {
    VectorGroup g;
    g.id = id;
    g.children = std::move(children);
    g.locked = locked;
    // Moves the contents by 10 in x, which lets the test see whether a group's transform reaches
    // the objects copied out of it.
    g.transform = {1, 0, 0, 1, 10, 0};
    return make_vector_node(std::move(g));
  };
  auto layer = [](std::uint64_t id, VectorNodeList nodes, bool visible) {
    Layer l;
    l.id = id;
    l.visible = visible;
    auto content = std::make_shared<GraphicContent>();
    content->nodes = std::move(nodes);
    l.graphic = content;
    return l;
  };
  DocumentLayers doc;
  doc.layers.push_back(layer(1, {obj(1), group(20, {obj(2)}, false)}, true));
  doc.layers.push_back(layer(2, {obj(3)}, false));
  doc.layers.push_back(layer(3, {group(30, {group(31, {obj(4)}, true)}, false)}, true));
  doc.active_layer = 0;
  std::set<std::uint64_t> ids{1, 2, 3, 4};
  // With an empty path the search covers every visible layer. Object 4 is found although its group
  // is locked; the same group gives nothing once it lies on the isolation path, as checked at the
  // end.
  auto scoped = collect_scoped_objects(doc, {}, ids);
  std::vector<std::uint64_t> found;
  for (const ScopedObject& s : scoped) found.push_back(s.object->id());
  EXPECT_EQ(found, (std::vector<std::uint64_t>{1, 2, 4})) << "the hidden layer gives nothing";
  EXPECT_EQ(scoped[1].object->object()->transform[4], 10.0f) << "copied in the layer's space";

  // The path narrows the search to group 20 in the active layer, so objects 1 and 4 drop out
  // although their ids are still asked for.
  std::vector<std::uint64_t> path{20};
  scoped = collect_scoped_objects(doc, path, ids);
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_EQ(scoped[0].object->id(), 2u);
  // The active layer is an index, not an id: 2 selects the third layer, which holds groups 30 and
  // 31.
  doc.active_layer = 2;
  path = {30, 31};
  EXPECT_TRUE(collect_scoped_objects(doc, path, ids).empty()) << "a locked group on the path";
}

}  // namespace
}  // namespace quoril::vector_records_forms_test

namespace quoril::vector_records_forms_test {
namespace {

TEST(ScenePasses, MapPassesSnapshotsAndFlatWalks) {
  std::vector<SceneSnapshot> snapshots{{{obj(1), obj(2)}, 10}, {{obj(3)}, 11}};
  // Id 4 has a move but no entry in the other map, so the callback never sees it. The two ids left
  // are tried in both layers, which makes four calls.
  std::map<std::uint64_t, float> moves{{1, 5.0f}, {3, 7.0f}, {4, 1.0f}};
  std::map<std::uint64_t, int> known{{1, 0}, {3, 0}};
  std::vector<std::uint64_t> order;
  auto changes = edit_scene_by_id_map<int, float>(
      snapshots, moves, known, [&](VectorNodeList& nodes, std::uint64_t id, const int&, const float& dx) {
        order.push_back(id);
        return translate_node_by_id(nodes, id, dx, 0).found;
      });
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3, 1, 3})) << "keys in ascending order, only those both maps hold";
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].after[0]->object()->transform[4], 7.0f);

  DocumentLayers doc;
  Layer layer;
  layer.id = 11;
  layer.graphic = std::make_shared<GraphicContent>(GraphicContent{{obj(9)}, 0, 0});
  // The document holds layer 11 but not layer 10, so one of the two snapshots has no layer to be
  // compared with.
  doc.layers.push_back(std::move(layer));
  EXPECT_TRUE(snapshot_current_scene(snapshots, doc, false).empty());
  auto current = snapshot_current_scene(snapshots, doc, true);
  ASSERT_EQ(current.size(), 1u) << "the layer that went is skipped";
  EXPECT_EQ(current[0].after[0]->id(), 9u);

  std::vector<VectorNodeList> lists{snapshots[0].nodes, snapshots[1].nodes};
  auto flat = collect_flat_objects(lists, {2, 3});
  ASSERT_EQ(flat.size(), 2u);
  // Object 3 lies in the second list, and the first half of the pair is that list's index.
  EXPECT_EQ(flat[1].first, 1u);
  VectorObject moved;
  moved.id = 5;
  moved.transform = {1, 0, 0, 1, 3, 0};
  moved.subpaths = {SubPath{{Anchor{{1, 1}, {1, 1}, {1, 1}}}, false}};
  std::vector<const VectorObject*> objects{&moved};
  // The outline comes back with the object's transform applied: x is 1 + 3 = 4 and y stays 1.
  EXPECT_EQ(transformed_outlines(objects)[0][0].anchors[0].pos, (VectorPoint{4, 1}));
}

}  // namespace
}  // namespace quoril::vector_records_forms_test
