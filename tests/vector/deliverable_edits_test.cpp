// Edits of the artboards and export sets: names and ids of new entries, the active artboard
// after a delete, moves clamped to the list, refusals with their texts (a vanished artboard,
// no selection, exhausted ids, the 257th artboard) that leave the lists untouched.
#include <gtest/gtest.h>

#include "vector/deliverable_edits.h"

namespace quoril {
namespace {

Deliverables two_boards() {
  Deliverables d;
  d.artboards = {Artboard{1, "Artboard 1", {0, 0, 100, 100}}, Artboard{2, "Poster", {10, 10, 60, 90}}};
  d.active = 2;
  d.next_id = 3;
  return d;
}

DeliverableContext canvas_context() {
  DeliverableContext c;
  c.canvas = {200, 150};
  c.selection_rect = std::unexpected(std::string(kNoSelectedBounds));
  return c;
}

TEST(DeliverableEdits, NewEntriesTakeTheNextIdAndTheirNumberedNames) {
  const DeliverableContext context = canvas_context();
  auto added = edit_deliverables(two_boards(), AddArtboard{}, context);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->artboards.back().name, "Artboard 3");
  EXPECT_EQ(added->artboards.back().id, 3u);
  EXPECT_EQ(added->artboards.back().rect, (ArtboardRect{0, 0, 200, 150})) << "the whole canvas";
  EXPECT_EQ(added->active, 3u);
  EXPECT_EQ(added->next_id, 4u);

  auto copy = edit_deliverables(*added, DuplicateArtboard{2}, context);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->artboards.back().name, "Poster copy");
  EXPECT_EQ(copy->artboards.back().rect, two_boards().artboards[1].rect);
  EXPECT_EQ(copy->active, 4u);

  auto set = edit_deliverables(*copy, AddExportSet{ExportScopeDocument{}}, context);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->sets.back().name, "Asset 1");
  EXPECT_EQ(set->sets.back().id, 5u) << "artboards and sets share one counter";
  EXPECT_EQ(set->sets.back().scale, 1.0f);
}

TEST(DeliverableEdits, DeletesAndMovesKeepTheListConsistent) {
  const DeliverableContext context = canvas_context();
  auto deleted = edit_deliverables(two_boards(), DeleteArtboard{2}, context);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->active, 1u) << "the first remaining artboard";
  auto last = edit_deliverables(*deleted, DeleteArtboard{1}, context);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->active);

  struct Move {
    std::int64_t step;
    std::uint64_t first;
  };
  for (const Move m : {Move{-5, 1}, Move{0, 1}, Move{5, 2}}) {
    auto moved = edit_deliverables(two_boards(), MoveArtboard{1, m.step}, context);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->artboards.front().id, m.first) << "step " << m.step;
  }
}

TEST(DeliverableEdits, RefusalsSayWhyAndChangeNothing) {
  DeliverableContext context = canvas_context();
  Deliverables exhausted = two_boards();
  exhausted.next_id = ~std::uint64_t{0};
  Deliverables full;
  full.next_id = 1;
  for (std::uint64_t i = 0; i < kMaxArtboards; ++i)
    full.artboards.push_back(Artboard{full.next_id++, "A", {0, 0, 10, 10}});

  struct Case {
    const char* what;
    Deliverables start;
    DeliverableEdit edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"duplicate of a deleted artboard", two_boards(), DuplicateArtboard{9}, std::string(kArtboardGone)},
      {"update of a deleted artboard", two_boards(), UpdateArtboard{false, 0, Artboard{9, "X", {0, 0, 5, 5}}},
       std::string(kArtboardGone)},
      {"update of a deleted set", two_boards(), UpdateExportSet{false, 0, ExportSet{9, "X", ExportScopeDocument{}, 0, 1}},
       std::string(kExportSetGone)},
      {"fit with nothing selected", two_boards(), FitArtboardToSelection{1}, std::string(kNoSelectedBounds)},
      {"object set with nothing selected", two_boards(), AddExportSet{std::vector<std::uint64_t>{}},
       std::string(kNoSelectedObjects)},
      {"ids used up", exhausted, AddArtboard{}, std::string(kDeliverableIdsExhausted)},
      {"the 257th artboard", full, AddArtboard{}, "A document supports at most 256 artboards and 256 export sets."},
      {"an artboard past the canvas", two_boards(), UpdateArtboard{false, 0, Artboard{1, "Big", {0, 0, 5000, 10}}},
       "Artboards must have positive dimensions and fit inside the document canvas. For more space, enlarge the "
       "canvas with Canvas Size in the command palette."},
      {"an artboard of zero size", two_boards(), UpdateArtboard{false, 0, Artboard{1, "Flat", {5, 5, 5, 50}}},
       "Artboards must have positive dimensions and fit inside the document canvas. For more space, enlarge the "
       "canvas with Canvas Size in the command palette."},
  };
  for (const Case& c : cases) {
    auto result = edit_deliverables(c.start, c.edit, context);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
}

TEST(DeliverableEdits, TheSelectionGivesArtboardsAndObjectScopes) {
  const std::vector<ArtboardRect> bounds = {{10.4f, -3.0f, 40.2f, 20.0f}, {30.0f, 5.0f, 250.5f, 60.7f}};
  auto rect = artboard_rect_from_bounds(bounds, CanvasBounds{200, 150});
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (ArtboardRect{10, 0, 200, 61})) << "floored, ceiled and kept on the canvas";
  EXPECT_FALSE(artboard_rect_from_bounds(std::vector<ArtboardRect>{{5, 5, 5, 9}}, CanvasBounds{200, 150}));

  DeliverableContext context = canvas_context();
  context.selection_rect = *rect;
  context.selected_ids = {7, 8};
  auto fitted = edit_deliverables(two_boards(), FitArtboardToSelection{2}, context);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->artboards[1].rect, *rect);
  auto set = edit_deliverables(two_boards(), AddExportSet{std::vector<std::uint64_t>{}}, context);
  ASSERT_TRUE(set);
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(set->sets.back().scope), (std::vector<std::uint64_t>{7, 8}));
}

}  // namespace
}  // namespace quoril
