#include "document_commands/linked_layers.h"

#include <algorithm>
#include <atomic>

#include "document_commands/colorize_solve.h"
#include "document_commands/structure_commands.h"
#include "document/tile_grid.h"
#include "edit/undo_snapshots.h"
#include "document_commands/command_fixture.h"
#include "records/doc_restore_records.h"

namespace quoril {
namespace {

using testing::CommandFixture;
using Px = std::array<std::uint8_t, 4>;

struct LinkedFixture : CommandFixture {
  LinkedLayers state;
  LinkedFixture(std::uint32_t w, std::uint32_t h) : CommandFixture(w, h) {}
  LinkedRefreshed resolve(bool animation = false, std::function<void(ColorizeSolveInput&&)> aside = {}) {
    LinkedRefreshContext c{doc, &history, store, width(), height(), animation,
                           [this](std::string_view t, std::string_view d, std::uint8_t) {
                             statuses.push_back(std::string(t) + ": " + std::string(d));
                           },
                           std::move(aside)};
    return resolve_linked_layers(state, c);
  }
  Px at(std::uint64_t layer, std::uint32_t x, std::uint32_t y) {
    auto px = pixels(layer);
    std::size_t i = (std::size_t{y} * width() + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  // Paints the rectangle and gives new tiles only to the cells it touches, as strokes do.
  void paint_cells(std::uint64_t index, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Px px) {
    const TileGrid old = doc.layers[index].tiles;
    paint(index, x0, y0, x1, y1, px);
    Layer& l = doc.layers[index];
    TileGrid fresh = std::move(l.tiles);
    l.tiles = old;
    const GridSize g = grid_size_for_canvas(width(), height());
    for (std::uint64_t cell : tiles_in_rect(x0, y0, x1 - 1, y1 - 1, g.tiles_across, g.tiles_down))
      l.tiles[cell] = fresh[cell];
    l.occupancy = tile_occupancy(l.tiles, doc.tiles_across);
  }
  // Ink on layer 1 and a clone of it on layer 2, seen once by the refresh.
  void make_clone() {
    new_layer_command(ctx);
    paint(1, 300, 10, 310, 20, {255, 0, 0, 255});
    create_clone_layer(ctx);
    resolve();
  }
};

TEST(LinkedLayers, CloneFollowsItsSourceAndOffset) {
  LinkedFixture f(600, 300);
  f.make_clone();
  ASSERT_TRUE(f.doc.layers[2].clone_source);
  EXPECT_EQ(f.pixels(2), f.pixels(1));

  // Only the cell that changed is rendered again.
  f.paint_cells(1, 20, 20, 30, 30, {0, 255, 0, 255});
  auto done = f.resolve();
  ASSERT_EQ(done.layers.size(), 1u);
  EXPECT_EQ(done.layers[0].second, (QueuedTiles{std::vector<std::uint64_t>{0}}));
  EXPECT_EQ(f.pixels(2), f.pixels(1));
  EXPECT_TRUE(f.resolve().layers.empty()) << "nothing changed since";

  // An offset of (100, 0) moves the copy; the source's cell 1 reaches target cells 1 and 2.
  set_clone_offset(f.ctx, pack_clone_offset(100, 0));
  f.resolve();
  EXPECT_EQ(f.at(2, 405, 15), (Px{255, 0, 0, 255}));
  EXPECT_EQ(f.at(2, 305, 15), (Px{0, 0, 0, 0}));
  EXPECT_EQ(f.at(2, 125, 25), (Px{0, 255, 0, 255}));
  f.paint_cells(1, 250, 100, 256, 110, {0, 0, 255, 255});  // cell 0's right edge lands in cell 1
  done = f.resolve();
  ASSERT_EQ(done.layers.size(), 1u);
  EXPECT_EQ(done.layers[0].second, (QueuedTiles{std::vector<std::uint64_t>{0, 1}}));
  EXPECT_EQ(f.at(2, 355, 105), (Px{0, 0, 255, 255}));

  // Moved entirely off the canvas, a change refreshes nothing and the clone is empty.
  set_clone_offset(f.ctx, pack_clone_offset(700, 0));
  f.resolve();
  EXPECT_EQ(f.doc.layers[2].occupancy.present, 0u);
  f.paint_cells(1, 0, 0, 5, 5, {9, 9, 9, 255});
  EXPECT_TRUE(f.resolve().layers.empty());
}

TEST(LinkedLayers, UndoOfASourceEditReachesTheClone) {
  LinkedFixture f(300, 200);
  f.make_clone();
  const auto before = f.pixels(2);
  ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, f.doc.layers[1], std::vector<std::uint64_t>{0}));
  f.paint_cells(1, 0, 0, 50, 50, {1, 2, 3, 255});
  f.resolve();
  EXPECT_EQ(f.pixels(2), f.pixels(1));
  ASSERT_TRUE(f.undo());
  f.resolve();
  EXPECT_EQ(f.pixels(2), before);
}

TEST(LinkedLayers, CloneWithoutAPlainSourceIsUnlinkedAndKeepsItsPixels) {
  LinkedFixture f(300, 200);
  f.make_clone();
  const auto shown = f.pixels(2);
  const std::uint64_t changes = f.history.change_counter;
  f.doc.layers[1].locked = false;
  f.doc.layers[1].fill = std::make_shared<const FillLayerRecord>();  // no longer plain
  f.paint(1, 0, 0, 10, 10, {5, 5, 5, 255});
  f.resolve();
  EXPECT_FALSE(f.doc.layers[2].clone_source);
  EXPECT_EQ(f.pixels(2), shown);
  ASSERT_FALSE(f.statuses.empty());
  EXPECT_EQ(f.statuses.back().rfind("Clone link removed: '", 0), 0u);
  EXPECT_GT(f.history.change_counter, changes);
  EXPECT_TRUE(has_unsaved_changes(f.history));
}

TEST(LinkedLayers, AnimationModeDropsQueuedWork) {
  LinkedFixture f(300, 200);
  f.make_clone();
  queue_all_clones_refresh(f.state.clone_refresh, f.doc, false);
  f.state.colour_solves.insert(99);
  EXPECT_TRUE(f.resolve(true).layers.empty());
  EXPECT_TRUE(f.state.clone_refresh.empty());
  EXPECT_TRUE(f.state.colour_solves.empty());
}

TEST(LinkedLayers, TileStoreFaultKeepsTheRequest) {
  LinkedFixture f(300, 200);
  f.make_clone();
  const TileGrid shown = f.doc.layers[2].tiles;
  f.paint(1, 0, 0, 10, 10, {5, 5, 5, 255});
  record_tile_fault(*f.store, GpuTileError::device_abandoned());
  EXPECT_TRUE(f.resolve().layers.empty());
  EXPECT_EQ(f.doc.layers[2].tiles, shown);
  EXPECT_TRUE(f.state.clone_refresh.contains(f.doc.layers[2].id));
}

// ---- Colour solver --------------------------------------------------------------------

ColorizeHintData hint(std::vector<Vec2f> points, Rgba8Bytes color, float width = 1) {
  return ColorizeHintData{color, width, std::move(points)};
}

// A w x h straight line image: paper, with a vertical black line at column `line_x`.
std::vector<std::uint8_t> paper_with_line(std::uint32_t w, std::uint32_t h, std::uint32_t line_x, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) px[(std::size_t{y} * w + line_x) * 4 + 3] = alpha;
  return px;
}

TEST(ColorizeSolve, InkLevels) {
  EXPECT_EQ(ink_of(0, 0, 0, 0), 0);
  EXPECT_EQ(ink_of(0, 0, 0, 255), 255);
  EXPECT_EQ(ink_of(255, 255, 255, 255), 0);
  EXPECT_EQ(ink_of(0, 0, 0, 128), 128);
}

TEST(ColorizeSolve, FloodsStopAtLinesAndSharpenAtTheBorder) {
  const std::uint32_t w = 20, h = 10;
  const Rgba8Bytes red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto colour = [&](const std::vector<std::uint8_t>& out, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return Rgba8Bytes{out[i], out[i + 1], out[i + 2], out[i + 3]};
  };
  const auto line = paper_with_line(w, h, 10);
  ColorizeSettings open;
  open.walls = false;
  // Walls off, hints on both sides: every pixel coloured, the border on the line.
  auto out = solve_colorize_pixels(line, w, h, std::vector{hint({{2, 5}}, red), hint({{17, 5}}, blue)}, open);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(colour(out, x, y)[3], 255) << x << "," << y;
    EXPECT_EQ(colour(out, 9, y), red);
    EXPECT_EQ(colour(out, 11, y), blue);
  }
  // Walls on: a single hint fills its side and the line, not the far side.
  ColorizeSettings walls;
  out = solve_colorize_pixels(line, w, h, std::vector{hint({{2, 5}}, red)}, walls);
  EXPECT_EQ(colour(out, 9, 3), red);
  EXPECT_EQ(colour(out, 10, 3), red);
  EXPECT_EQ(colour(out, 11, 3), (Rgba8Bytes{0, 0, 0, 0}));
  // Walls off, one hint floods everything.
  out = solve_colorize_pixels(line, w, h, std::vector{hint({{2, 5}}, red)}, open);
  EXPECT_EQ(colour(out, 19, 9), red);

  // A clear hint claims its side and leaves it transparent.
  out = solve_colorize_pixels(line, w, h, std::vector{hint({{2, 5}}, red), hint({{17, 5}}, Rgba8Bytes{0, 0, 0, 0})}, open);
  EXPECT_EQ(colour(out, 17, 5), (Rgba8Bytes{0, 0, 0, 0}));
  EXPECT_EQ(colour(out, 2, 5), red);

  // Overlapping hints: the later one wins where they overlap.
  out = solve_colorize_pixels(line, w, h, std::vector{hint({{2, 5}}, red, 6), hint({{3, 5}}, blue, 1)}, open);
  EXPECT_EQ(colour(out, 3, 5), blue);

  // No hints, or hints off the canvas: all transparent.
  for (const auto& hints : {std::vector<ColorizeHintData>{}, std::vector{hint({{-50, -50}}, red)}}) {
    out = solve_colorize_pixels(line, w, h, hints, open);
    ASSERT_EQ(out.size(), std::size_t{w} * h * 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0; }));
  }
  EXPECT_TRUE(solve_colorize_pixels(line, w + 1, h, {}, open).empty()) << "a line image of another size";
}

// A watched solve tells how far it got as it floods, and the same colours come of it; stopped
// partway (the window's Cancel), it answers nothing rather than the part it had flooded.
TEST(ColorizeSolve, AWatchedSolveReportsItsProgressAndAStoppedOneAnswersNothing) {
  const std::uint32_t w = 512, h = 512;
  const auto line = paper_with_line(w, h, 300);
  const std::vector hints{hint({{20, 20}}, Rgba8Bytes{255, 0, 0, 255}), hint({{400, 20}}, Rgba8Bytes{0, 0, 255, 255})};
  const ColorizeSettings settings;
  const auto unwatched = solve_colorize_pixels(line, w, h, hints, settings);
  ASSERT_FALSE(unwatched.empty());

  for (const bool stop_midway : {false, true}) {
    SCOPED_TRACE(stop_midway ? "stopped partway" : "let run");
    std::atomic<bool> stop{false};
    std::vector<std::uint32_t> reports;
    ColorizeSolveWatch watch{&stop, [&](std::uint32_t thousandths) {
                               reports.push_back(thousandths);
                               if (stop_midway && reports.size() == 2) stop.store(true);
                             }};
    const auto watched = solve_colorize_pixels(line, w, h, hints, settings, watch);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    if (stop_midway) {
      EXPECT_TRUE(watched.empty()) << "a stopped solve answered its half-flooded colours";
      EXPECT_EQ(reports.size(), 2u) << "the solve went on after its stop";
    } else {
      EXPECT_EQ(watched, unwatched);
      EXPECT_GT(reports.size(), 3u) << "the flood told nothing of its way";
    }
  }
}

TEST(ColorizeSolve, LineThresholdAndWidthZeroHint) {
  const std::uint32_t w = 9, h = 3;
  ColorizeSettings s;
  s.walls = true;
  s.wall_threshold = 17;
  // A line of ink exactly the threshold is paper (the hint crosses it and is not walled off);
  // one level above is a wall the flood does not leave.
  for (auto [alpha, crosses] : {std::pair{std::uint8_t(16), true}, std::pair{std::uint8_t(17), false}}) {
    auto line = paper_with_line(w, h, 4, alpha);
    ASSERT_EQ(ink_of(0, 0, 0, alpha), alpha);
    auto out = solve_colorize_pixels(line, w, h, std::vector{hint({{0.5f, 1.5f}}, Rgba8Bytes{9, 9, 9, 255}, 0)}, s);
    EXPECT_EQ(out[(1 * w + 0) * 4 + 3], 255) << "a width-0 hint labels the pixel under it";
    EXPECT_EQ(out[(1 * w + 8) * 4 + 3] == 255, crosses) << int(alpha);
  }
}

TEST(ColorizeSolve, DropLeaksClearsAreasMostlyBorderingAnotherHint) {
  // Three rooms between two lines of ink 100: red and blue each cross a line into the middle
  // room and meet there. Both middle areas are leaks whose edge is half ink, half the other
  // colour; the outer rooms were reached without crossing ink and are never leaks.
  const std::uint32_t w = 16, h = 5;
  std::vector<std::uint8_t> line(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x : {4u, 11u}) line[(std::size_t{y} * w + x) * 4 + 3] = 100;
  ColorizeSettings s;
  s.walls = false;
  const auto hints = std::vector{hint({{1, 2}}, Rgba8Bytes{255, 0, 0, 255}), hint({{14, 2}}, Rgba8Bytes{0, 0, 255, 255})};
  auto alpha_at = [&](std::optional<float> amount, std::uint32_t x) {
    s.drop_leaks = amount;
    return solve_colorize_pixels(line, w, h, hints, s)[(2 * w + x) * 4 + 3];
  };
  for (std::uint32_t x : {6u, 9u}) {
    EXPECT_EQ(alpha_at(std::nullopt, x), 255) << x;
    EXPECT_EQ(alpha_at(0.5f, x), 255) << x << ": exactly half contested stays";
    EXPECT_EQ(alpha_at(0.4f, x), 0) << x << ": more than 0.4 contested is cleared";
  }
  EXPECT_EQ(alpha_at(0.0f, 1), 255);
  EXPECT_EQ(alpha_at(0.0f, 4), 255) << "line pixels are not paper, so never leaks";
}

// A line at x 100 on layer 1 and, on layer 2, a colour layer solved over it with one green
// hint at the top left; its link.
ColorizeLayerData link_green_colour_layer(LinkedFixture& f) {
  new_layer_command(f.ctx);  // the line layer, index 1
  f.paint(1, 100, 0, 102, 200, {0, 0, 0, 255});
  new_layer_command(f.ctx);  // the colour layer, index 2
  ColorizeLayerData data;
  data.layer_id = f.doc.layers[2].id;
  data.source_id = f.doc.layers[1].id;
  data.hints = {hint({{10, 10}}, Rgba8Bytes{0, 200, 0, 255}, 4)};
  data.mode = 1;
  f.doc.layers[2].colorize = std::make_shared<const ColorizeLink>(ColorizeLink{data});
  return data;
}

TEST(ColorizeSolve, SolvedLayerUnlinksWhenItsLineLayerIsGone) {
  LinkedFixture f(300, 200);
  link_green_colour_layer(f);
  auto done = f.resolve();
  ASSERT_EQ(done.layers.size(), 1u);
  EXPECT_EQ(f.at(2, 50, 150), (Px{0, 200, 0, 255}));
  EXPECT_EQ(f.at(2, 101, 150), (Px{0, 200, 0, 255})) << "colour reaches under the line";
  EXPECT_EQ(f.at(2, 200, 150), (Px{0, 0, 0, 0})) << "and stops there";

  // Redrawing the line moves the border.
  f.paint(1, 100, 0, 102, 200, {0, 0, 0, 0});
  f.paint(1, 150, 0, 152, 200, {0, 0, 0, 255});
  f.resolve();
  EXPECT_EQ(f.at(2, 120, 150), (Px{0, 200, 0, 255}));

  // The line layer gone without the commands unlinking first: unlinked at the next solve.
  const auto shown = f.pixels(2);
  f.history.saved_state_lost = false;
  auto taken = take_layer_at(f.doc, 1);
  ASSERT_TRUE(taken);
  f.resolve();
  EXPECT_FALSE(f.doc.layers[1].colorize);
  EXPECT_EQ(f.pixels(1), shown);
  EXPECT_EQ(f.statuses.back(),
            "Colorize hints removed: 'Layer 2' solved over a line layer that is no longer there, so it keeps the color "
            "it shows as an ordinary raster layer.");
  EXPECT_TRUE(f.history.saved_state_lost);
}

// A solve handed aside leaves the layer's last colours until it is installed, and is taken
// only over the lines and hints it read; a stale one is refused and the change queues anew.
TEST(ColorizeSolve, ASolveHandedAsideLandsOnlyOverWhatItRead) {
  LinkedFixture f(300, 200);
  const ColorizeLayerData data = link_green_colour_layer(f);
  std::vector<ColorizeSolveInput> aside;
  const auto hand_aside = [&aside](ColorizeSolveInput&& in) { aside.push_back(std::move(in)); };
  EXPECT_TRUE(f.resolve(false, hand_aside).layers.empty());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(f.at(2, 50, 150), (Px{0, 0, 0, 0})) << "the last colours show meanwhile";
  auto solved = run_colorize_solve(aside[0]);
  ASSERT_TRUE(solved);
  ASSERT_TRUE(install_colorize_solve(f.doc, aside[0], std::move(*solved)));
  EXPECT_EQ(f.at(2, 50, 150), (Px{0, 200, 0, 255}));
  EXPECT_EQ(f.at(2, 200, 150), (Px{0, 0, 0, 0}));
  const auto landed = f.pixels(2);

  // The lines move while a solve runs: its colours are refused, and the change is solved again.
  aside.clear();
  f.paint(1, 100, 0, 102, 200, {0, 0, 0, 0});
  f.paint(1, 150, 0, 152, 200, {0, 0, 0, 255});
  f.resolve(false, hand_aside);
  ASSERT_EQ(aside.size(), 1u);
  const ColorizeSolveInput stale = aside[0];
  f.paint(1, 150, 0, 152, 200, {0, 0, 0, 0});
  EXPECT_FALSE(install_colorize_solve(f.doc, stale, *run_colorize_solve(stale)));
  EXPECT_EQ(f.pixels(2), landed);
  aside.clear();
  f.resolve(false, hand_aside);
  ASSERT_EQ(aside.size(), 1u);
  // So are colours solved for hints that have changed since.
  ColorizeLayerData recoloured = data;
  recoloured.hints = {hint({{10, 10}}, Rgba8Bytes{200, 0, 0, 255}, 4)};
  f.doc.layers[2].colorize = std::make_shared<const ColorizeLink>(ColorizeLink{recoloured});
  EXPECT_FALSE(install_colorize_solve(f.doc, aside[0], *run_colorize_solve(aside[0])));
  EXPECT_EQ(f.pixels(2), landed);
}

TEST(ColorizeSolve, CanvasOverTheBudgetIsRefusedWithItsSize) {
  CommandFixture f(8, 8);
  new_layer_command(f.ctx);
  ColorizeLayerData data;
  data.source_id = f.doc.layers[0].id;
  f.doc.layers[1].colorize = std::make_shared<const ColorizeLink>(ColorizeLink{data});
  ColorizeSolveContext c{f.doc, &f.history, f.store, 23171, 23171,
                         [&](std::string_view t, std::string_view d, std::uint8_t) {
                           f.statuses.push_back(std::string(t) + ": " + std::string(d));
                         }};
  EXPECT_EQ(solve_colorize_layer(c, f.doc.layers[1].id), ColorizeSolve::Unchanged);
  ASSERT_EQ(f.statuses.size(), 1u);
  EXPECT_NE(f.statuses[0].find("needs about 4097 MiB of temporary memory, more than the 4096 MiB"), std::string::npos)
      << f.statuses[0];
}

}  // namespace
}  // namespace quoril
