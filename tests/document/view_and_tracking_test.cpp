#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "document/doc_fixture.h"

namespace quoril {
namespace {

ViewState view(float rotation, bool fh, bool fv) {
  ViewState v;
  v.pan_x = 0.1f;
  v.pan_y = -0.2f;
  v.half_extent_x = 0.7f;
  v.half_extent_y = 0.45f;
  v.rotation = rotation;
  v.flip_horizontal = fh;
  v.flip_vertical = fv;
  v.view_width = 1280;
  v.view_height = 720;
  v.canvas_width = 3000;
  v.canvas_height = 2000;
  return v;
}

TEST(ViewTransform, RoundTripsUnderRotationAndFlips) {
  for (float rot : {0.0f, 0.3f, float(std::numbers::pi / 2), -2.5f})
    for (bool fh : {false, true})
      for (bool fv : {false, true}) {
        ViewState v = view(rot, fh, fv);
        for (Point2 p : {Point2{0, 0}, Point2{3000, 2000}, Point2{1234.5f, 17.25f}}) {
          Point2 back = view_to_canvas(v, canvas_to_view(v, p));
          EXPECT_NEAR(back.x, p.x, 0.01f) << rot << fh << fv;
          EXPECT_NEAR(back.y, p.y, 0.01f) << rot << fh << fv;
        }
      }
}

TEST(ViewTransform, IdentityFlipAndEmptyView) {
  ViewState v;
  v.view_width = 800;
  v.view_height = 600;
  v.canvas_width = 400;
  v.canvas_height = 300;
  Quad q = canvas_quad_to_view(v, {Point2{0, 0}, Point2{400, 0}, Point2{400, 300}, Point2{0, 300}});
  EXPECT_FLOAT_EQ(q[0].x, 0);
  EXPECT_FLOAT_EQ(q[0].y, 0);
  EXPECT_FLOAT_EQ(q[2].x, 800);
  EXPECT_FLOAT_EQ(q[2].y, 600);
  ViewState flipped = v;
  flipped.flip_horizontal = true;
  EXPECT_FLOAT_EQ(canvas_to_view(flipped, {0, 100}).x, canvas_to_view(v, {400, 100}).x);
  EXPECT_EQ(view_zoom_factor(v), 2.0f);

  // A square canvas stays square when rotated a quarter turn in a wide view.
  ViewState wide;
  wide.view_width = 800;
  wide.view_height = 400;
  wide.canvas_width = wide.canvas_height = 100;
  wide.half_extent_x = 0.25f;
  wide.half_extent_y = 0.5f;
  wide.rotation = float(std::numbers::pi / 2);
  Point2 a = canvas_to_view(wide, {0, 0}), b = canvas_to_view(wide, {100, 0}), c = canvas_to_view(wide, {0, 100});
  EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - a.x, c.y - a.y), 0.01f);

  ViewState empty = v;
  empty.view_width = empty.view_height = 0;
  Point2 origin = canvas_to_view(empty, {123, 45});
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_FALSE(view_zoom_factor(empty));
}

TEST(ChangeTracking, ThresholdAndWholeLayer) {
  ChangeTracking t;
  std::vector<std::uint64_t> seventy;
  for (std::uint64_t i = 0; i < 70; ++i) seventy.push_back(i);
  record_changed_tiles(t, 100, 1, seventy);
  EXPECT_EQ(t.changed_tiles[1]->size(), 70u);
  record_changed_tiles(t, 100, 1, {99});
  EXPECT_FALSE(t.changed_tiles[1]);
  record_changed_tiles(t, 100, 1, {3});
  EXPECT_FALSE(t.changed_tiles[1]);

  std::vector<std::uint64_t> fifty(seventy.begin(), seventy.begin() + 50);
  for (int i = 0; i < 5; ++i) record_changed_tiles(t, 400, 2, fifty);
  ASSERT_TRUE(t.changed_tiles[2]);
  EXPECT_EQ(t.changed_tiles[2]->size(), 50u);
}

TEST(ChangeTracking, DependentsAndSkip) {
  std::vector<std::string> log;
  ChangeDependents deps;
  deps.mark_layer_effects_dirty = [&](std::uint64_t id, std::uint8_t bits) { log.push_back("fx " + std::to_string(id) + "/" + std::to_string(bits)); };
  deps.release_generated_layers_of = [&](std::uint64_t id) { log.push_back("release " + std::to_string(id)); };
  deps.queue_clones_refresh = [&](std::uint64_t id, const QueuedTiles& cells) {
    log.push_back("clones " + std::to_string(id) + (cells ? "" : " whole"));
  };
  deps.queue_colour_layers_over = [&](std::uint64_t id) { log.push_back("colour " + std::to_string(id)); };
  ChangeTracking t;
  mark_layer_tiles_changed(t, deps, 16, 7, {1, 2}, true, OwnerHandling::ReleaseGenerated, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(t.content_changed);
  mark_layer_tiles_changed(t, deps, 16, 7, {3}, false, OwnerHandling::ReleaseGenerated, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"release 7", "fx 7/1", "clones 7", "colour 7"}));
  log.clear();
  mark_layer_changed(t, deps, 8, false);
  EXPECT_EQ(log, (std::vector<std::string>{"release 8", "clones 8 whole", "colour 8"}));
  EXPECT_FALSE(t.changed_tiles[8]);
  EXPECT_TRUE(t.frame_thumbnails_reset);
}

TEST(BudgetedSort, SortsWithinBudgetAndStopsOutsideIt) {
  std::vector<FillWorkItem> items(300);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].position = std::uint32_t(i);
    items[i].key4 = {std::uint8_t(i * 37 % 5), 0, 0, std::uint8_t(i % 3)};
    items[i].values[5] = std::uint32_t(i * 7919 % 301);
  }
  auto work = items;
  WorkBudget budget;
  budget.step_limit = 1u << 20;
  EXPECT_EQ(sort_fill_work_items(work, budget), WorkResult::Done);
  EXPECT_TRUE(std::is_sorted(work.begin(), work.end(), fill_work_item_less));

  work = items;
  WorkBudget small;
  small.step_limit = 100;
  EXPECT_EQ(sort_fill_work_items(work, small), WorkResult::TooManySteps);

  work = items;
  WorkBudget late;
  late.step_limit = 1u << 20;
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(sort_fill_work_items(work, late), WorkResult::DeadlinePassed);
  for (std::size_t i = 0; i < work.size(); ++i) EXPECT_EQ(work[i].position, i);

  WorkBudget disabled;
  disabled.steps = WorkBudget::kDisabled;
  std::vector<FillWorkItem> one(1);
  EXPECT_EQ(sort_fill_work_items(one, disabled), WorkResult::Done);
}

TEST(DocumentTitle, UntitledCounterAndFileStems) {
  DocumentTitleCounters counters;
  EXPECT_EQ(assign_document_title(counters, std::nullopt).title, "Untitled 1");
  auto opened = assign_document_title(counters, std::filesystem::path("/art/sketch.old.ext"));
  EXPECT_EQ(opened.title, "sketch.old");
  EXPECT_EQ(assign_document_title(counters, std::nullopt).title, "Untitled 2");
  EXPECT_EQ(counters.next_tab_id, 3u);
  for (auto [path, title] : std::vector<std::pair<std::string, std::string>>{
           {"/a/.hidden", ".hidden"}, {"noext", "noext"}, {"/a/..", ".."}, {"/a/b/", "/a/b/"},
           {"/a/bad\xff.png", "bad\xEF\xBF\xBD"}, {"/a/sketch.quoril", "sketch"},
           {"/a/art.psd.quoril", "art.psd.quoril"}, {"/a/Art.PNG.Quoril", "Art.PNG.Quoril"},
           {"/a/sketch.final.quoril", "sketch.final"}}) {
    EXPECT_EQ(title_for_path(path), title) << path;
  }
}

}  // namespace
}  // namespace quoril
