/*
 * Follows the liquefy tool from stroke arithmetic up to undo. The stroke tests feed moves and
 * clock times into a LiquefyStroke and read the dabs it queues, without touching pixels, and the
 * dab test applies one planned dab to a bare RGBA buffer. The session tests join both on a striped
 * document: moves queue dabs, render_liquefy_dabs draws them, show_liquefy_changes puts the result
 * into the layers, and a commit or cancel ends the session. Times are passed in as arguments, so
 * no test waits on a real clock.
 */
#include "tools/liquefy/liquefy_dab.h"
#include "tools/liquefy/liquefy_session.h"
#include "tools/liquefy/liquefy_stroke.h"

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_apply.h"
#include "edit/undo_history.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

using namespace std::chrono_literals;

LiquefyStroke stroke_at(float size, LiquefyMode mode, LiquefyClock::time_point now = {}, float x = 0, float y = 0) {
  LiquefyPress press;
  press.size = size;
  press.strength = 1;
  press.mode = mode;
  press.at = {x, y, 1};
  press.now = now;
  return start_liquefy_stroke(press);
}

// The radius is half the clamped size and the spacing a tenth of the radius, but at least 1: size
// 5 becomes 12, radius 6, and 0.6 is raised to 1. The first dab comes after 8 pixels or one
// spacing, whichever is shorter, and its weight is the share of a spacing covered. Size 400 has
// spacing 20, so it starts at 8 with weight 8 / 20 = 0.4.
TEST(LiquefyStroke, SpacingFirstDabAndWeight) {
  struct Case {
    float size, radius, spacing, first_x, first_weight;
  } cases[] = {
      {5, 6, 1, 1, 1},          // the size is clamped to 12
      {5000, 512, 51.2f, 8, 8 / 51.2f},  // and to 1024
      {100, 50, 5, 5, 1},
      {400, 200, 20, 8, 0.4f},
  };
  for (const Case& c : cases) {
    LiquefyStroke s = stroke_at(c.size, LiquefyMode::Push);
    EXPECT_FLOAT_EQ(s.radius, c.radius) << c.size;
    EXPECT_FLOAT_EQ(s.spacing, c.spacing) << c.size;
    // Moves of one pixel are mostly shorter than a spacing, so travel has to add up across calls.
    // Dabs also fall between two moves: at spacing 51.2 the second belongs at 59.2, inside the
    // move from 59 to 60.
    for (int x = 1; x <= 200; ++x) liquefy_move(s, {float(x), 0, 1}, float(x), 0, false, {});
    ASSERT_FALSE(s.queue.empty()) << c.size;
    EXPECT_NEAR(s.queue[0].x, c.first_x, 1e-3) << c.size;
    EXPECT_NEAR(s.queue[0].weight, c.first_weight, 1e-5) << c.size;
    EXPECT_NEAR(s.queue[0].dx, c.first_x, 1e-3) << "measured from the press";
    for (std::size_t i = 1; i < s.queue.size(); ++i) {
      EXPECT_NEAR(s.queue[i].x - s.queue[i - 1].x, c.spacing, 1e-3) << c.size;
      EXPECT_FLOAT_EQ(s.queue[i].weight, 1) << c.size;
    }
    // The release places the remainder as a partial dab at the last point.
    const std::size_t before = s.queue.size();
    // At size 5000 the dabs stand at 8, 59.2, 110.4 and 161.6, which leaves 38.4 of a 51.2 spacing
    // for the release. At size 100 a regular dab already falls on 200, so there may be no
    // remainder to place.
    liquefy_end_stroke(s);
    if (s.queue.size() > before) {
      EXPECT_FLOAT_EQ(s.queue.back().x, 200);
      EXPECT_LE(s.queue.back().weight, 1);
    }
    EXPECT_FALSE(s.last_point);
  }
}

TEST(LiquefyStroke, HeldStillRepeatsAtSixtyPerSecondAtMostFourAFrame) {
  const LiquefyClock::time_point t0{};
  LiquefyStroke s = stroke_at(100, LiquefyMode::Twirl, t0, 10, 10);
  EXPECT_FALSE(liquefy_repeat_tick(s, t0 + 449ms));
  // One second of frames after the first 450 ms.
  std::size_t most = 0;
  // Frame 0 falls right on the 450 ms deadline and frame 60 one second later, so both ends count:
  // 61 repeats, give or take rounding.
  for (int f = 0; f <= 60; ++f) {
    const std::size_t before = s.queue.size();
    liquefy_repeat_tick(s, t0 + 450ms + std::chrono::nanoseconds(16'666'667LL * f));
    most = std::max(most, s.queue.size() - before);
  }
  EXPECT_NEAR(double(s.queue.size()), 61.0, 2.0);
  EXPECT_EQ(most, 1u);
  // A stalled frame catches up by at most four.
  s.queue.clear();
  // The loop ended 1.45 s after the press, so this call comes about 1.55 s late, some 93 repeats
  // at sixty per second. The queue was emptied first so that the count below is this call's alone.
  liquefy_repeat_tick(s, t0 + 3s);
  EXPECT_EQ(s.queue.size(), 4u);
  for (const LiquefyDab& d : s.queue) {
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.dx, 0) << "a repeat does not push";
  }

  // Moving 3 view pixels keeps the deadline; 5 re-arms it 450 ms on.
  LiquefyStroke r = stroke_at(100, LiquefyMode::Pinch, t0, 10, 10);
  // The canvas point is 10, 10 in both moves, so it is the view position, passed separately, that
  // decides. The second move comes at 300 ms, and a fresh 450 ms makes 750.
  liquefy_move(r, {10, 10, 1}, 3, 0, false, t0 + 300ms);
  EXPECT_EQ(*r.repeat_deadline, t0 + 450ms);
  liquefy_move(r, {10, 10, 1}, 5, 0, false, t0 + 300ms);
  EXPECT_EQ(*r.repeat_deadline, t0 + 750ms);
  // Push never repeats.
  EXPECT_FALSE(stroke_at(100, LiquefyMode::Push, t0).repeat_deadline);
}

// Layers: 0 the bottom (Paper), then painted raster layers with ids 1.., on a 512 x 512 canvas.
struct Doc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 64);
  DocumentLayers layers;
  // Ids are index + 1, so the layer at index 1 has id 2. active_layer and selected_layers hold
  // indices, while a session's targets are ids: selecting 1 and 2 gives targets 2 and 3.
  explicit Doc(int painted = 2) {
    const GridSize g = grid_size_for_canvas(512, 512);
    layers.tile_count = g.tile_count;
    layers.tiles_across = g.tiles_across;
    for (int i = 0; i <= painted; ++i) {
      Layer l;
      l.id = std::uint64_t(i + 1);
      l.tiles.resize(g.tile_count);
      l.occupancy = new_tile_occupancy(g.tile_count, g.tiles_across);
      // Stripes, so any deformation shows.
      TilePixels px(kTileBytes, 0);
      // Bands 8 pixels wide run down the tile, opaque and clear in turn, so the test drag along x
      // shifts their edges. The channel i % 3 tells the layers apart: red for the bottom, then
      // green, then blue.
      for (std::size_t p = 0; p < kTileSize * kTileSize; ++p)
        if ((p % kTileSize) / 8 % 2 == 0) px[p * 4 + i % 3] = px[p * 4 + 3] = 255;
      for (std::uint64_t c = 0; c < g.tile_count; ++c) set_layer_cell(l, c, tile_from_pixels(store, px));
      layers.layers.push_back(std::move(l));
    }
    layers.next_layer_id = std::uint64_t(painted + 2);
    layers.active_layer = 1;
    layers.selected_layers = {1};
  }
  std::vector<std::uint8_t> pixels(std::size_t i) { return read_grid_pixels(store, layers.layers[i].tiles, 512, 512).value(); }
};

// Each case starts from a fresh document that may be liquefied and changes only what its setup
// names, so a refusal comes from that change. The mask case also sets a selection: both rules
// apply, and the mask's title must win.
TEST(LiquefyStart, RefusalsInOrder) {
  struct Case {
    const char* what;
    void (*setup)(Doc&, LiquefyStartContext&);
    const char* title;  // nullptr: the stroke may start
  } cases[] = {
      {"a painted layer", [](Doc&, LiquefyStartContext&) {}, nullptr},
      {"mask editing", [](Doc&, LiquefyStartContext& c) { c.mask_editing = c.has_selection = true; }, "Liquefy layer pixels"},
      {"a selection", [](Doc&, LiquefyStartContext& c) { c.has_selection = true; }, "Liquefy selection"},
      {"a locked layer", [](Doc& d, LiquefyStartContext&) { d.layers.layers[1].locked = true; }, "Liquefy locked layer"},
      {"a locked bottom layer",
       [](Doc& d, LiquefyStartContext&) {
         d.layers.layers[0].locked = true;
         d.layers.selected_layers = {0, 1};
       },
       nullptr},
      {"two layers in an animation",
       [](Doc& d, LiquefyStartContext& c) {
         c.animation = true;
         d.layers.selected_layers = {1, 2};
       },
       "Liquefy animation layers"},
      {"a keyed transform", [](Doc&, LiquefyStartContext& c) { c.animation = c.active_transform_keyed = true; },
       "Liquefy transform keyframe"},
      {"no cel here",
       [](Doc&, LiquefyStartContext& c) {
         c.animation = true;
         c.active_has_key = false;
       },
       "Liquefy animation cel"},
      {"Paper", [](Doc& d, LiquefyStartContext&) { d.layers.active_layer = 0, d.layers.selected_layers = {0}; },
       "Liquefy raster layer"},
      {"a clone layer", [](Doc& d, LiquefyStartContext&) { d.layers.layers[1].clone_source = CloneLink{}; },
       "Liquefy raster layer"},
      {"an empty layer", [](Doc& d, LiquefyStartContext&) { d.layers.layers[1].tiles.assign(4, TileRef{}); },
       "Liquefy painted layers"},
      {"16384 square with two layers",
       [](Doc& d, LiquefyStartContext& c) {
         c.width = c.height = 16384;
         d.layers.selected_layers = {1, 2};
       },
       "Liquefy memory limit"},
  };
  for (const Case& c : cases) {
    Doc d;
    LiquefyStartContext ctx;
    ctx.width = ctx.height = 512;
    c.setup(d, ctx);
    const auto refused = liquefy_refusal(d.layers, ctx, 96);
    if (c.title == nullptr) {
      EXPECT_FALSE(refused) << c.what << ": " << refused->title;
    } else {
      ASSERT_TRUE(refused) << c.what;
      EXPECT_EQ(refused->title, c.title) << c.what;
    }
  }
  // The memory rule is a step of its own, after the layer rules (the live-effects check runs
  // between them).
  {
    Doc d;
    LiquefyStartContext ctx;
    ctx.width = ctx.height = 16384;
    d.layers.selected_layers = {1, 2};
    EXPECT_FALSE(liquefy_layer_refusal(d.layers, ctx));
    EXPECT_TRUE(liquefy_memory_refusal(ctx, 2, 96));
    EXPECT_FALSE(liquefy_memory_refusal(ctx, 0, 96));
  }
  EXPECT_GT(liquefy_memory_estimate(8192, 8192, 1, 48), kLiquefyMemoryLimit);
  EXPECT_LT(liquefy_memory_estimate(4096, 4096, 1, 48), kLiquefyMemoryLimit);
  // The product of the largest inputs does not fit in 64 bits. The estimate has to stop at the
  // maximum, because a wrapped value could come out small and pass the limit check.
  EXPECT_EQ(liquefy_memory_estimate(UINT32_MAX, UINT32_MAX, UINT64_MAX, 512), UINT64_MAX);
}

// Where a small opaque square placed off the dab's centre ends up, as its alpha-weighted centroid.
std::array<double, 2> centroid_after(LiquefyMode mode, bool reverse, float strength = 1) {
  const std::uint32_t w = 200, h = 200;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 90; y < 100; ++y)
    for (std::uint32_t x = 120; x < 130; ++x) px[(std::size_t{y} * w + x) * 4 + 3] = px[(std::size_t{y} * w + x) * 4] = 255;
  LiquefyStroke s = stroke_at(120, mode);
  s.strength = strength;
  s.reverse = reverse;
  const LiquefyDab dab{100, 100, 6, 0, 1, 1, false};
  const auto plan = plan_liquefy_dab(dab, s, w, h);
  const auto before = px;
  std::vector<std::uint8_t> scratch;
  if (plan) {
    // Applying the same plan four times lets the shift add up, since each pass works on the pixels
    // the last one left. The caller's bounds are set for this total, not for one dab.
    for (int i = 0; i < 4; ++i) apply_liquefy_dab(px, w, *plan, scratch);
    // Nothing outside the write rectangle changes.
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (x < plan->dst_x0 || x >= plan->dst_x1 || y < plan->dst_y0 || y >= plan->dst_y1) {
          EXPECT_EQ(px[(std::size_t{y} * w + x) * 4 + 3], before[(std::size_t{y} * w + x) * 4 + 3]);
        }
  }
  double sx = 0, sy = 0, sa = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double a = px[(std::size_t{y} * w + x) * 4 + 3];
      // Half a pixel is added to weigh pixel centres: columns 120 to 129 then average exactly 125,
      // and rows 90 to 99 average 95.
      sx += a * (x + 0.5);
      sy += a * (y + 0.5);
      sa += a;
    }
  return {sx / sa - 100, sy / sa - 100};  // relative to the dab's centre
}

TEST(LiquefyDab, EachModeMovesPixelsItsWayAndReverseFlipsIt) {
  const auto rest = centroid_after(LiquefyMode::Push, false, 0);
  EXPECT_NEAR(rest[0], 25, 1e-9);
  EXPECT_NEAR(rest[1], -5, 1e-9);
  const double r0 = std::hypot(rest[0], rest[1]), a0 = std::atan2(rest[1], rest[0]);
  // Push moves along the displacement (+x), Pinch toward the centre, Expand away from it,
  // Twirl around it at about the same distance; reverse flips each.
  for (const bool reverse : {false, true}) {
    // Multiplying a change by flip turns the reversed direction back, so one bound serves both
    // passes: Pinch must shorten the distance by more than 1, and reversed it must lengthen it by
    // more than 1.
    const double flip = reverse ? -1 : 1;
    const auto push = centroid_after(LiquefyMode::Push, reverse);
    EXPECT_GT((push[0] - rest[0]) * flip, 1) << reverse;
    const auto pinch = centroid_after(LiquefyMode::Pinch, reverse);
    EXPECT_LT((std::hypot(pinch[0], pinch[1]) - r0) * flip, -1) << reverse;
    const auto expand = centroid_after(LiquefyMode::Expand, reverse);
    EXPECT_GT((std::hypot(expand[0], expand[1]) - r0) * flip, 1) << reverse;
    const auto twirl = centroid_after(LiquefyMode::Twirl, reverse);
    // The resting angle is about -0.2 radians, far from the jump of atan2 at pi, so the plain
    // difference is the turn. With y growing downward, a positive turn is clockwise.
    EXPECT_GT((std::atan2(twirl[1], twirl[0]) - a0) * flip, 0.1) << reverse;
    EXPECT_NEAR(std::hypot(twirl[0], twirl[1]), r0, 1.5) << reverse;
  }
  // An effective strength of 0, or a Push that does not move, draws nothing.
  LiquefyStroke s = stroke_at(120, LiquefyMode::Twirl);
  EXPECT_FALSE(plan_liquefy_dab({100, 100, 0, 0, 0, 1, false}, s, 200, 200));
  EXPECT_FALSE(plan_liquefy_dab({100, 100, 0, 0, 1, 0, false}, s, 200, 200));
  EXPECT_FALSE(plan_liquefy_dab({100, 100, 0, 0, 1, 1, false}, stroke_at(120, LiquefyMode::Push), 200, 200));
  EXPECT_FALSE(plan_liquefy_dab({NAN, 100, 0, 0, 1, 1, false}, s, 200, 200));
  EXPECT_TRUE(plan_liquefy_dab({100, 100, 0, 0, 1, 1, false}, s, 200, 200));
  // Alt flips the stored reverse.
  EXPECT_TRUE(plan_liquefy_dab({100, 100, 0, 0, 1, 1, true}, s, 200, 200)->reverse);
}

// A drag over two layers through the session, from the press to the commit or the cancel.
LiquefySession drag(Doc& d, LiquefyMode mode, bool move) {
  d.layers.selected_layers = {1, 2};
  const auto targets = liquefy_target_layers(d.layers, {});
  EXPECT_EQ(targets, (std::vector<std::uint64_t>{2, 3}));
  // At size 60 the radius is 30, so a stroke from 250, 250 reaches over the cell borders at 256
  // and involves all four cells of both layers.
  auto s = open_liquefy_session(d.layers, d.store, 512, 512, targets, stroke_at(60, mode, {}, 250, 250));
  EXPECT_TRUE(s);
  for (int i = 1; move && i <= 30; ++i) {
    // The spacing is 3, so 30 moves of one pixel give about ten dabs, and most passes find no new
    // dab to render.
    liquefy_move(s->stroke, {250.0f + i, 250, 1}, 0, 0, false, {});
    render_liquefy_dabs(*s);
    show_liquefy_changes(*s, d.layers, d.store);
  }
  return std::move(*s);
}

TEST(LiquefySession, CommitIsOneUndoStepAndCancelRestoresEveryTile) {
  {
    Doc d;
    const auto a = d.pixels(1), b = d.pixels(2);
    LiquefySession s = drag(d, LiquefyMode::Push, true);
    EXPECT_NE(d.pixels(1), a) << "the canvas shows the stroke while it runs";
    cancel_liquefy_session(s, d.layers);
    EXPECT_EQ(d.pixels(1), a);
    EXPECT_EQ(d.pixels(2), b);
  }
  {
    Doc d;
    UndoHistory h;
    const auto a = d.pixels(1), b = d.pixels(2);
    LiquefySession s = drag(d, LiquefyMode::Push, true);
    const auto r = commit_liquefy_session(s, d.layers, h, d.store);
    EXPECT_EQ(r.outcome, LiquefyCommit::Committed);
    EXPECT_NE(d.pixels(1), a);
    EXPECT_NE(d.pixels(2), b);
    ASSERT_EQ(h.undo.size(), 1u) << "both layers undo in one step";
    // The entry is taken off the stack before it is applied, because apply_undo_entry consumes it
    // and is handed the same history.
    UndoEntry entry = std::move(h.undo.back());
    h.undo.pop_back();
    UndoApplyContext ctx;
    ctx.tile_count = 4;
    ASSERT_TRUE(apply_undo_entry(d.layers, h, d.store, std::move(entry), ctx));
    EXPECT_EQ(d.pixels(1), a);
    EXPECT_EQ(d.pixels(2), b);
  }
  {
    // A Push click without movement commits nothing and leaves no undo step.
    Doc d;
    UndoHistory h;
    const auto a = d.pixels(1);
    LiquefySession s = drag(d, LiquefyMode::Push, false);
    EXPECT_EQ(commit_liquefy_session(s, d.layers, h, d.store).outcome, LiquefyCommit::Nothing);
    EXPECT_TRUE(h.undo.empty());
    EXPECT_EQ(d.pixels(1), a);
  }
  {
    // A target that vanished keeps the session open.
    Doc d;
    UndoHistory h;
    LiquefySession s = drag(d, LiquefyMode::Push, true);
    // Removes the layer with id 3, the second target. The first is still there, yet nothing may be
    // recorded for it: the commit covers both layers or leaves the history alone.
    d.layers.layers.pop_back();
    EXPECT_EQ(commit_liquefy_session(s, d.layers, h, d.store).outcome, LiquefyCommit::LayerMissing);
    EXPECT_TRUE(h.undo.empty());
  }
}

}  // namespace
}  // namespace quoril
