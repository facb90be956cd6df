// The drawing aids' model: rulers follow the active layer lazily, snapshots compare into undo
// records, and applying a record swaps it with the live state so it serves undo and redo.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "common/pixel_resize.h"
#include "doc_fixture.h"
#include "document/view_aids.h"

namespace quoril {
namespace {

using testing::doc_with_layers;

// Point B lies 50 to the right of A at the same height, so a kind and one coordinate are enough to
// tell two rulers apart.
LayerEditState ruler(std::uint8_t kind, float ax, bool visible = true, bool all_layers = false) {
  LayerEditState r;
  r.kind = kind;
  r.present = true;
  r.point_a = {ax, 10};
  r.point_b = {ax + 50, 10};
  r.visible = visible;
  r.all_layers = all_layers;
  return r;
}

// One aid edit as the App makes it: a snapshot before, the change, the record after.
template <class F>
std::optional<AidsUndo> edit(ViewAids& aids, const DocumentLayers& doc, F&& change) {
  // The live ruler catches up with the active layer before the first snapshot, so a pending layer
  // switch is not mistaken for part of the edit.
  swap_layer_edit_state(aids, doc);
  const AidsSnapshot before = capture_aids_snapshot(aids, doc);
  change();
  return diff_aids_snapshots(before, capture_aids_snapshot(aids, doc));
}

TEST(ViewAids, RulersFollowTheActiveLayerAndAreCollectedForSaving) {
  DocumentLayers doc = doc_with_layers(3);
  ViewAids aids;
  doc.active_layer = 1;
  // Layer 1 is active, so its ruler becomes the live one and only layer 2's goes into
  // layer_rulers.
  restore_layer_edit_states(aids, doc, {{1, ruler(1, 5)}, {2, ruler(3, 7, false, true)}, {0, LayerEditState{}}}, {});
  EXPECT_EQ(aids.live_ruler, ruler(1, 5));
  EXPECT_EQ(aids.layer_rulers.size(), 1u) << "a layer whose ruler has kind 0 keeps none";

  doc.active_layer = 2;
  // Changing active_layer alone moves nothing. This call stores the live ruler under the layer it
  // belongs to and loads the new layer's.
  swap_layer_edit_state(aids, doc);
  EXPECT_EQ(aids.live_ruler, ruler(3, 7, false, true)) << "visibility and scope come along";
  doc.active_layer = 0;
  swap_layer_edit_state(aids, doc);
  EXPECT_FALSE(aids.live_ruler.present);
  doc.active_layer = 1;
  swap_layer_edit_state(aids, doc);
  EXPECT_EQ(aids.live_ruler, ruler(1, 5));
  // Reads a stored ruler without making its layer active.
  EXPECT_EQ(layer_edit_state(aids, doc, 2), ruler(3, 7, false, true));
  EXPECT_EQ(layer_edit_state(aids, doc, 0), std::nullopt);

  const auto saved = collect_layer_edit_states(aids, doc);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.back().first, 1u) << "the live ruler under the active layer, after the stored ones";

  doc.layers.pop_back();  // layer 2 is deleted with its ruler
  // The swap also drops stored rulers whose layer no longer exists, even though the active layer
  // has not changed.
  swap_layer_edit_state(aids, doc);
  EXPECT_TRUE(aids.layer_rulers.empty());
}

TEST(ViewAids, GuideAtAPointTakesItsAxisClampedToTheCanvas) {
  struct Case {
    const char* what;
    bool vertical;
    float x, y;
    std::optional<float> position;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"vertical takes x", true, 30, 70, 30.0f},
      {"horizontal takes y", false, 30, 70, 70.0f},
      {"left of the canvas", true, -5, 70, 0.0f},
      {"below the canvas", false, 30, 500, 200.0f},
      {"the other axis may be anything", true, 30, nan, 30.0f},
      {"not finite", false, 30, nan, std::nullopt},
  };
  for (const Case& c : cases) {
    ViewAids aids;
    // The canvas is 100 wide and 200 high, so y = 500 clamps to 200 and x = -5 to 0. A NaN on the
    // guide's own axis is refused and no guide is added.
    EXPECT_EQ(add_guide_at_point(aids, c.vertical, c.x, c.y, 100, 200), c.position.has_value()) << c.what;
    if (!c.position) continue;
    ASSERT_EQ(aids.guides.size(), 1u) << c.what;
    EXPECT_EQ(aids.guides[0], (Guide{*c.position, c.vertical, true})) << c.what;
  }
}

TEST(ViewAids, GuideEditsRecordOnlyRealChangesAndUndoAndRedo) {
  DocumentLayers doc = doc_with_layers(2);
  ViewAids aids;
  // Fills the list to its limit of 16, with each guide's position equal to its index; guide 3
  // below therefore starts at 3.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(add_guide(aids, i % 2 == 0, float(i)));
  EXPECT_FALSE(edit(aids, doc, [&] { EXPECT_FALSE(add_guide(aids, true, 99)); })) << "a 17th guide";
  EXPECT_FALSE(edit(aids, doc, [&] {
    // Snapshots compare the end states only, so the detour through 40 leaves no record.
    aids.guides[3].position = 40;
    aids.guides[3].position = 3;
  })) << "a guide dragged back to where it was";
  EXPECT_FALSE(edit(aids, doc, [&] { aids.symmetry_segments = 9; })) << "segment counts are not undone";

  const std::vector<Guide> all = aids.guides;
  // The record holds the guides from before the change. Applying it restores them and returns a
  // record with the empty list, and applying that one clears them again and hands back the full
  // list.
  auto record = edit(aids, doc, [&] { aids.guides.clear(); });
  ASSERT_TRUE(record && record->guides);
  auto redo = apply_aids_undo(std::move(*record), doc, aids);
  EXPECT_EQ(aids.guides, all);
  ASSERT_TRUE(redo);
  auto undo = apply_aids_undo(std::move(*redo), doc, aids);
  EXPECT_TRUE(aids.guides.empty());
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->guides, all);
}

TEST(ViewAids, RulerChangesUndoAndADeletedLayersRecordIsDropped) {
  DocumentLayers doc = doc_with_layers(3);
  ViewAids aids;
  doc.active_layer = 1;
  restore_layer_edit_states(aids, doc, {{1, ruler(1, 5)}, {2, ruler(2, 8)}}, {});

  // Moving the active ruler's point A: one geometry change; undo puts it back, redo again.
  auto moved = edit(aids, doc, [&] { aids.live_ruler.point_a = {90, 90}; });
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->ruler_changes.size(), 1u);
  auto redo = apply_aids_undo(std::move(*moved), doc, aids);
  EXPECT_EQ(aids.live_ruler.point_a, (std::array<float, 2>{5, 10}));
  auto undo = apply_aids_undo(std::move(*redo), doc, aids);
  EXPECT_EQ(aids.live_ruler.point_a, (std::array<float, 2>{90, 90}));
  ASSERT_TRUE(undo);

  // Switching the active layer between two drags records nothing for the switch.
  const AidsSnapshot before = capture_aids_snapshot(aids, doc);
  // Layer 1's ruler moves from the live slot into storage and layer 2's the other way. Rulers are
  // compared by layer, not by where they are kept, so nothing has changed.
  doc.active_layer = 2;
  swap_layer_edit_state(aids, doc);
  EXPECT_FALSE(diff_aids_snapshots(before, capture_aids_snapshot(aids, doc)));

  // Deleting the ruler of an inactive layer and undoing it brings it back.
  const auto previous = layer_edit_state(aids, doc, 1);
  aids.layer_rulers.erase(1);
  auto deleted = apply_aids_undo(whole_ruler_change(1, previous), doc, aids);
  EXPECT_EQ(layer_edit_state(aids, doc, 1), previous);
  ASSERT_TRUE(deleted);
  // The returned record holds the state from before the undo, which was no ruler at all.
  apply_aids_undo(std::move(*deleted), doc, aids);
  EXPECT_EQ(layer_edit_state(aids, doc, 1), std::nullopt) << "redo deletes it again";

  // Kind and flag changes: a kind going to zero is a whole-ruler change, the flags their own.
  const auto live = aids.live_ruler;
  aids.live_ruler.visible = false;
  auto flags = record_ruler_change(aids, doc, 2, live);
  ASSERT_TRUE(flags);
  ASSERT_TRUE(std::holds_alternative<RulerFlagsChange>(flags->ruler_changes[0]));
  // The ruler is still hidden from the step above, so both a flag and the kind now differ from
  // live. The whole-ruler change covers both, and undoing it also makes the ruler visible again.
  aids.live_ruler.kind = 0;
  auto whole = record_ruler_change(aids, doc, 2, live);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(std::holds_alternative<WholeRulerChange>(whole->ruler_changes[0]));
  apply_aids_undo(std::move(*whole), doc, aids);
  EXPECT_EQ(aids.live_ruler, live);

  // A record whose only change names a layer that is gone is discarded.
  auto gone = whole_ruler_change(2, std::nullopt);
  doc.layers.pop_back();
  EXPECT_FALSE(apply_aids_undo(std::move(gone), doc, aids));
}

TEST(ViewAids, AidsFollowAQuarterTurnOfTheCanvas) {
  ViewAids aids;
  aids.guides = {Guide{10, true, true}, Guide{20, false, false}};
  aids.live_ruler = ruler(1, 10);
  // The two coordinates differ, so a turn that forgot to exchange the axes would be noticed.
  aids.live_ruler.point_a = {10, 20};
  aids.symmetry_centre = {10, 20};
  aids.vanishing_points[1] = VanishingPoint{true, 10, 20};
  const ViewAids before = aids;
  transform_view_aids(aids, CanvasMap{});
  EXPECT_EQ(aids.guides, before.guides) << "the identity map changes nothing";

  // The last flag exchanges the axes first, then scale and offset apply: (x, y) becomes (300 - y,
  // x), so (10, 20) lands on (280, 10). The vertical guide at 10 becomes horizontal at 10, and the
  // horizontal one at 20 becomes vertical at 280.
  transform_view_aids(aids, CanvasMap{-1, 1, 300, 0, true});
  EXPECT_EQ(aids.guides, (std::vector<Guide>{Guide{10, false, true}, Guide{280, true, false}}));
  EXPECT_EQ(aids.live_ruler.point_a, (std::array<float, 2>{280, 10}));
  EXPECT_EQ(aids.symmetry_centre, (std::array<float, 2>{280, 10}));
  EXPECT_EQ(aids.vanishing_points[1], (VanishingPoint{true, 280, 10}));
}

}  // namespace
}  // namespace quoril
