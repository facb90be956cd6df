#include "document_commands/canvas_resize.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <tbb/task_arena.h>

#include "document_commands/mask_commands.h"
#include "document_commands/resize_dialogs.h"
#include "document_commands/structure_commands.h"
#include "document/view_aids.h"
#include "records/scene_side_records.h"
#include "document_commands/command_fixture.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"

namespace quoril {
namespace {

using testing::CommandFixture;

struct ResizeFixture : CommandFixture {
  DocumentCanvas canvas;
  SharedRecord<Timeline> timeline;
  CanvasResizeHooks resize_hooks;
  CanvasResizeContext rctx{ctx, canvas, timeline, resize_hooks};

  ResizeFixture(std::uint32_t w, std::uint32_t h) : CommandFixture(w, h) { canvas = {w, h, 72.0f}; }
  bool undo_resize() {
    bool r = undo();
    canvas = {width(), height(), dpi};
    return r;
  }
  std::array<std::uint8_t, 4> at(std::uint64_t layer, std::uint32_t x, std::uint32_t y) {
    auto px = pixels(layer);
    std::size_t i = (std::size_t{y} * width() + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

constexpr std::array<std::uint8_t, 4> kPaper{200, 210, 220, 255};
constexpr std::array<std::uint8_t, 4> kEdge{10, 20, 30, 255};
constexpr std::array<std::uint8_t, 4> kMark{255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};

TEST(CanvasResize, CanvasSizeWithEachAnchor) {
  for (std::uint8_t anchor = 0; anchor < 9; ++anchor) {
    ResizeFixture f(40, 30);
    f.paint(0, 0, 0, 40, 30, kPaper);
    f.paint(0, 39, 0, 40, 30, kEdge);  // the right column
    new_layer_command(f.ctx);
    f.paint(1, 0, 0, 1, 1, kMark);
    add_blank_layer_mask(f.ctx);
    const auto before = f.saved_bytes();

    CanvasSizeDialog dialog;
    open_canvas_size_dialog(dialog, f.canvas);
    dialog.anchor = anchor;
    dialog.width = 61.4f;  // 61 made even
    dialog.height = 50;
    ResizeCanvasAction action = canvas_size_action(dialog);
    ASSERT_EQ(action.width, 60u);
    ASSERT_TRUE(apply_resize_canvas(f.rctx, action)) << int(anchor);
    ASSERT_EQ(f.width(), 60u);
    ASSERT_EQ(f.height(), 50u);
    EXPECT_EQ(f.broken_invariant(), "");
    const std::uint32_t dx = 10 * (anchor % 3), dy = 10 * (anchor / 3);
    EXPECT_EQ(f.at(1, dx, dy), kMark) << int(anchor);
    // The paper repeats its edge outward; the upper layer is clear there and its mask shows.
    if (dx > 0 || dy > 0) {
      EXPECT_EQ(f.at(1, 0, 0), kClear);
    }
    EXPECT_EQ(f.at(0, 59, 49), kEdge);
    EXPECT_EQ(f.at(0, 0, 0), kPaper);
    auto mask = read_grid_mask_plane(f.store, f.doc.layers[1].mask->tiles, 60, 50).value();
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 255; }));
    EXPECT_EQ(f.history.undo.size(), 3u);

    ASSERT_TRUE(f.undo_resize());
    EXPECT_EQ(f.width(), 40u);
    EXPECT_EQ(f.saved_bytes(), before) << int(anchor);
  }
}

TEST(CanvasResize, AnchorOffsets) {
  EXPECT_EQ(anchor_offset(0.5f, 1000, 1200), 100);
  EXPECT_EQ(anchor_offset(1.0f, 1000, 1200), 200);
  EXPECT_EQ(anchor_offset(2.0f, 1000, 1200), 200);
  EXPECT_EQ(anchor_offset(-1.0f, 800, 1000), 0);
  EXPECT_EQ(anchor_offset(0.5f, 1001, 1000), -1);
  EXPECT_EQ(anchor_offset(std::numeric_limits<float>::quiet_NaN(), 10, 20), 0);
  EXPECT_EQ(map_clone_offset({1, 20000, 0}, {}).offset_x, 16384);
  EXPECT_EQ(map_clone_offset({1, 20000, 0}, {-1, -1, 0, 0, false}).offset_x, -16384);
  EXPECT_EQ(map_clone_offset({1, 5, 7}, {-1, 1, 0, 0, true}).offset_x, -7);
}

TEST(CanvasResize, ImageSizeWithEachKernel) {
  ResizeFixture f(2, 1);
  f.paint(0, 0, 0, 1, 1, {0, 0, 0, 255});
  f.paint(0, 1, 0, 2, 1, {255, 255, 255, 255});
  // Growth: bilinear.
  ASSERT_TRUE(resample_canvas(f.rctx, {4, 1, 72}));
  std::vector<std::uint8_t> expect;
  for (std::uint8_t v : {0, 64, 191, 255}) expect.insert(expect.end(), {v, v, v, 255});
  EXPECT_EQ(f.pixels(0), expect);
  // Shrinking: box average.
  ASSERT_TRUE(resample_canvas(f.rctx, {2, 1, 72}));
  std::vector<std::uint8_t> boxed;
  for (std::uint8_t v : {32, 223}) boxed.insert(boxed.end(), {v, v, v, 255});
  EXPECT_EQ(f.pixels(0), boxed);
  ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(f.pixels(0), expect);
}

TEST(CanvasResize, ImageSizeDialogValues) {
  ImageSizeDraft d = open_image_size_draft({3000, 2000, 300});
  EXPECT_FALSE(image_size_view(d).apply_enabled);
  d.width = 1001;
  auto v = image_size_view(d);
  EXPECT_EQ(v.width, 1000u);
  EXPECT_EQ(v.height, 666u);
  d.width = 5;
  EXPECT_EQ(image_size_view(d).width, 16u);
  d.width = 20000;
  EXPECT_EQ(image_size_view(d).width, 16384u);
  d.width = 3000;
  d.resample = false;
  d.dpi = 150;
  v = image_size_view(d);
  EXPECT_TRUE(v.apply_enabled);
  EXPECT_EQ(v.width, 3000u);
  EXPECT_FLOAT_EQ(v.print_width_in, 20.0f);
  EXPECT_EQ(image_size_action(d), (ApplyImageSize{false, 3000, 2000, 150}));
  EXPECT_EQ(dialog_pixel_size(16.5f), 16u);
  EXPECT_EQ(dialog_pixel_size(18.5f), 18u);
  EXPECT_EQ(dialog_pixel_size(777), 776u);
  EXPECT_EQ(canvas_anchor_label(12), "Bottom-Right");
}

TEST(CanvasResize, PastTheCapIsRefusedWithItsText) {
  ResizeFixture f(40, 30);
  new_layer_command(f.ctx);
  const auto before = f.saved_bytes();
  const std::size_t entries = f.history.undo.size();
  EXPECT_FALSE(resize_canvas_anchored(f.rctx, {40000, 30000, 72}, 0, 0));
  const std::uint64_t bytes = 4 * (std::uint64_t{40} * 30 + std::uint64_t{40000} * 30000);
  EXPECT_EQ(f.notices.back(),
            "Canvas resize is too large: Resizing this document needs about " +
                std::to_string((bytes + 1048575) / 1048576) +
                " MiB to hold every layer at once, which is more than Quoril can safely allocate. Flatten or delete "
                "some layers first, or resize to a smaller canvas.");
  EXPECT_EQ(f.history.undo.size(), entries);
  EXPECT_EQ(f.width(), 40u);
  EXPECT_EQ(f.saved_bytes(), before);
}

// A new canvas that would pass the memory limit only once its tiles are made is refused as
// soon as they pass it, not after every tile exists: the notice names what was counted then
// (the canvas buffers and the tiles kept, one a thread past the limit at most), and nothing of
// the document changes. Noise is stored as raw tiles, so each one counts its full size.
TEST(CanvasResize, AnImageSizePastTheLimitStopsBeforeItsTilesAreMade) {
  ResizeFixture f(256, 256);
  std::vector<std::uint8_t> px(std::size_t{256} * 256 * 4);
  std::uint32_t seed = 11;
  for (auto& b : px) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    b = static_cast<std::uint8_t>(seed | 1);  // every pixel shows
  }
  f.doc.layers[0].tiles = grid_from_rgba(f.store, px, 256, 256);
  const auto before = f.saved_bytes();
  const std::size_t entries = f.history.undo.size();
  // 2048^2 is 64 tiles; the limit leaves room for the two canvas buffers and 8 tiles.
  const std::uint64_t buffers = 4 * (std::uint64_t{256} * 256 + std::uint64_t{2048} * 2048);
  f.rctx.working_limit = buffers + 8 * kRawBlobBytes;
  EXPECT_FALSE(resample_canvas(f.rctx, {2048, 2048, 72}));
  ASSERT_FALSE(f.notices.empty());
  const std::string& notice = f.notices.back();
  const std::string head = "Canvas resize is too large: Resizing this document needs about ";
  ASSERT_EQ(notice.rfind(head, 0), 0u) << notice;
  const std::uint64_t mib = std::stoull(notice.substr(head.size()));
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  EXPECT_LE(mib, (f.rctx.working_limit + threads * kRawBlobBytes + 1048575) / 1048576)
      << "the tiles past the limit were made before it was checked";
  EXPECT_GT(mib * 1048576, f.rctx.working_limit - 1048576);
  EXPECT_EQ(f.width(), 256u);
  EXPECT_EQ(f.history.undo.size(), entries);
  EXPECT_EQ(f.saved_bytes(), before);
  // Room for every tile: the same resize lands.
  f.rctx.working_limit = buffers + 64 * kRawBlobBytes;
  EXPECT_TRUE(resample_canvas(f.rctx, {2048, 2048, 72}));
  EXPECT_EQ(f.width(), 2048u);
}

// A 40 x 30 paper, a layer with a mark and a mask, and a selection channel; the channel.
SelectionChannel paint_marked_layers(ResizeFixture& f) {
  f.paint(0, 0, 0, 40, 30, kPaper);
  new_layer_command(f.ctx);
  f.paint(1, 3, 2, 9, 4, kMark);
  std::vector<std::uint8_t> cover(40 * 30, 255);
  cover[41] = 7;
  f.doc.layers[1].mask = mask_tiles_from_coverage(f.store, cover, 40, 30, true);
  SelectionChannel ch{"ink", std::vector<std::uint8_t>(40 * 30, 0), 1, 40, 30};
  ch.plane[5] = 255;
  f.doc.selection_channels.push_back(ch);
  return ch;
}

TEST(CanvasResize, QuarterTurnsAndChannelsRoundTrip) {
  ResizeFixture f(40, 30);
  const SelectionChannel ch = paint_marked_layers(f);
  const auto before = f.saved_bytes();
  const auto pixels = f.pixels(1);
  ASSERT_TRUE(reorient_canvas(f.rctx, 0));
  EXPECT_EQ(f.width(), 30u);
  EXPECT_EQ(f.at(1, 30 - 1 - 2, 3), kMark);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(reorient_canvas(f.rctx, 0));
  EXPECT_EQ(f.pixels(1), pixels);
  EXPECT_EQ(f.doc.selection_channels.at(0), ch);
  EXPECT_EQ(f.saved_bytes(), before);
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(f.saved_bytes(), before);

  f.resize_hooks.book_open = [] { return true; };
  EXPECT_FALSE(reorient_canvas(f.rctx, 1));
  EXPECT_EQ(f.notices.back().rfind("Book page size is fixed", 0), 0u);
  EXPECT_TRUE(reorient_canvas(f.rctx, 2));
}

// Pixels of every value, alpha included, so any change on the way (a round trip through
// straight colour) shows; `seed` makes each layer its own.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t v = seed * 2654435761u + 1;
  for (auto& b : px) {
    v = v * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(v >> 24);
  }
  return px;
}

// The cells a canvas step holds of its own, over its layers, their masks and the folder masks.
std::uint64_t held_cells(const CanvasResizeState& s) {
  auto present = [](const TileGrid& g) { return std::uint64_t(std::count_if(g.begin(), g.end(), [](const TileRef& t) { return t != nullptr; })); };
  std::uint64_t n = 0;
  for (const Layer& l : s.layers) {
    n += present(l.tiles);
    if (l.mask) n += present(l.mask->tiles);
  }
  for (const auto& [id, m] : s.folder_masks) n += present(m.tiles);
  return n;
}

// A canvas that grows keeps none of its pixels in the step and a crop only the cells it cut
// into or away (the offsets are not tile-aligned, so kept and rebuilt cells meet inside
// tiles); undo and redo, twice over, give back the same pixels, masks, layer list and size.
TEST(CanvasResize, AMovedCanvasKeepsOnlyWhatItCutAndComesBackExactly) {
  struct Case {
    const char* name;
    DocumentCanvas target;
    CanvasMap map;
    std::uint64_t held;  // cells the step keeps
  };
  const Case cases[] = {
      {"grown about the centre", {1000, 800, 72}, {1, 1, 150, 150, false}, 0},
      {"grown to the right only", {900, 500, 72}, {1, 1, 0, 0, false}, 0},
      // 700 x 500 is 3 x 2 cells; a 300 x 200 window from (200, 150) cuts through all six.
      // (Three full grids, and the top-left cell of the layer painted only there.)
      {"cropped inside", {300, 200, 72}, {1, 1, -200, -150, false}, 3 * 6 + 1},
      // Cut 100 from the left: only the left column of cells is cut.
      {"cropped from the left", {600, 500, 72}, {1, 1, -100, 0, false}, 3 * 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResizeFixture f(700, 500);
    f.doc.layers[0].tiles = grid_from_rgba(f.store, noise(700, 500, 1), 700, 500);
    new_layer_command(f.ctx);
    f.doc.layers[1].tiles = grid_from_rgba(f.store, noise(700, 500, 2), 700, 500);
    std::vector<std::uint8_t> cover(700 * 500);
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<std::uint8_t>(i * 7);
    f.doc.layers[1].mask = mask_tiles_from_coverage(f.store, cover, 700, 500, true);
    new_layer_command(f.ctx);
    f.paint(2, 10, 10, 20, 20, kMark);
    for (Layer& l : f.doc.layers) l.occupancy = tile_occupancy(l.tiles, f.doc.tiles_across);
    const auto before = f.saved_bytes();
    const std::size_t layers = f.doc.layers.size();

    ASSERT_TRUE(resize_canvas(f.rctx, c.target, c.map));
    const auto after = f.saved_bytes();
    const auto* step = f.history.undo.back().as<CanvasResizeEntry>();
    ASSERT_TRUE(step && step->state);
    EXPECT_EQ(held_cells(*step->state), c.held);
    if (c.held == 0) {
      EXPECT_LT(undo_entry_size(f.history.undo.back()), 4096u);
    }
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(f.undo_resize());
      EXPECT_EQ(f.width(), 700u);
      EXPECT_EQ(f.doc.layers.size(), layers);
      EXPECT_EQ(f.broken_invariant(), "");
      EXPECT_EQ(f.saved_bytes(), before) << "undo, round " << round;
      ASSERT_TRUE(f.redo());
      f.canvas = {f.width(), f.height(), f.dpi};
      EXPECT_EQ(f.width(), c.target.width);
      EXPECT_EQ(f.broken_invariant(), "");
      EXPECT_EQ(f.saved_bytes(), after) << "redo, round " << round;
    }
    EXPECT_EQ(f.history.undo_bytes, [&] {
      std::uint64_t n = 0;
      for (const auto& e : f.history.undo) n += undo_entry_size(e);
      return n;
    }());
  }
}

// The painter's print canvas: 6000 x 4000 with 24 layers, a hundred strokes, a Canvas Size
// that grows it and a Crop back. Every stroke stays undoable, and the figures are printed.
TEST(CanvasResize, APrintCanvasKeepsItsStrokesThroughCanvasSizeAndCrop) {
  ResizeFixture f(6000, 4000);
  const auto solid = [&](std::uint64_t layer, std::uint8_t v) {
    std::vector<std::uint8_t> px(kTileBytes);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = v;
      px[i + 1] = 128;
      px[i + 2] = 64;
      px[i + 3] = 255;
    }
    const TileBlob blob = pack_tile(px);
    for (auto& cell : f.doc.layers[layer].tiles) cell = tile_from_packed(f.store, blob).value();
    f.doc.layers[layer].occupancy = tile_occupancy(f.doc.layers[layer].tiles, f.doc.tiles_across);
  };
  solid(0, 200);
  for (int i = 1; i < 24; ++i) {
    new_layer_command(f.ctx);
    solid(static_cast<std::uint64_t>(i), static_cast<std::uint8_t>(i * 10));
  }
  // A stroke: a few raw cells of one layer, as a brush records them.
  const TileBlob painted = pack_tile(noise(256, 256, 9));
  std::vector<std::uint64_t> strokes;
  for (std::uint64_t k = 0; k < 100; ++k) {
    const std::uint64_t layer = k % 24;
    std::vector<TileSnapshot> cells;
    for (std::uint64_t c = 0; c < 2; ++c) cells.push_back({(k * 3 + c) % f.doc.tile_count, painted});
    push_undo_entry(f.history, LayerTilesEntry{std::move(cells), std::nullopt, f.doc.layers[layer].id});
  }
  const std::uint64_t strokes_bytes = f.history.undo_bytes;
  const std::size_t steps = f.history.undo.size();
  std::uint64_t present = 0;
  for (const Layer& l : f.doc.layers) present += l.occupancy.present;

  ASSERT_TRUE(resize_canvas_anchored(f.rctx, {6400, 4400, 72}, 0.5f, 0.5f));
  const std::uint64_t grow = undo_entry_size(f.history.undo.back());
  ASSERT_TRUE(resize_canvas(f.rctx, {6000, 4000, 72}, {1, 1, -200, -200, false}));
  const std::uint64_t crop = undo_entry_size(f.history.undo.back());
  std::printf("6000x4000, 24 layers: a step holding every layer's tiles at 262,144 bytes each: %llu MiB; "
              "100 strokes: %.1f MiB; Canvas Size to 6400x4400: %llu bytes; Crop back: %.2f MiB\n",
              static_cast<unsigned long long>(present * kTileBytes / 1048576), strokes_bytes / 1048576.0,
              static_cast<unsigned long long>(grow), crop / 1048576.0);
  EXPECT_EQ(f.history.undo.size(), steps + 2);
  EXPECT_LE(f.history.undo_bytes, kUndoByteCap);
  EXPECT_EQ(f.history.dropped_for_memory, 0u);
  ASSERT_TRUE(f.undo_resize());
  ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(f.width(), 6000u);
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(f.undo()) << "stroke " << k;
}

// A resize handed over for a worker leaves the document untouched until it is finished; then
// it lands as the very step the direct resize makes. Cancelled, refused for a changed document
// or dropped, it leaves no step and the document exactly as it was.
TEST(CanvasResize, AResizeStagedAsideLandsWholeOrNotAtAll) {
  enum class End { Finish, CancelFirst, CancelAfter, DocumentChanged };
  for (const bool resample : {false, true}) {
    ResizeFixture direct(40, 30);
    paint_marked_layers(direct);
    const DocumentCanvas target{resample ? 64u : 50u, resample ? 48u : 36u, 72};
    const auto run = [&](CanvasResizeContext& ctx) {
      return resample ? resample_canvas(ctx, target) : resize_canvas_anchored(ctx, target, 1.0f, 0.5f);
    };
    ASSERT_TRUE(run(direct.rctx));
    const auto resized = direct.saved_bytes();
    for (const End end : {End::Finish, End::CancelFirst, End::CancelAfter, End::DocumentChanged}) {
      SCOPED_TRACE(::testing::Message() << "resample " << resample << " end " << int(end));
      ResizeFixture f(40, 30);
      paint_marked_layers(f);
      const auto before = f.saved_bytes();
      const std::size_t entries = f.history.undo.size();
      std::shared_ptr<CanvasResizeJob> job;
      f.rctx.deferred = &job;
      ASSERT_TRUE(run(f.rctx));
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(canvas_resize_resamples(*job), resample);
      EXPECT_EQ(f.saved_bytes(), before);
      EXPECT_EQ(f.history.undo.size(), entries);
      if (end == End::CancelFirst) cancel_canvas_resize(*job);
      stage_canvas_resize(*job);
      EXPECT_EQ(canvas_resize_progress(*job) == 1.0f, end != End::CancelFirst);
      if (end == End::CancelAfter) cancel_canvas_resize(*job);
      if (end == End::DocumentChanged) new_layer_command(f.ctx);
      const std::size_t entries_now = f.history.undo.size();
      const auto bytes_now = f.saved_bytes();
      f.rctx.deferred = nullptr;
      const bool landed = finish_canvas_resize(f.rctx, *job);
      EXPECT_EQ(landed, end == End::Finish);
      if (!landed) {
        EXPECT_EQ(f.history.undo.size(), entries_now);
        EXPECT_EQ(f.saved_bytes(), bytes_now);
        continue;
      }
      EXPECT_EQ(f.saved_bytes(), resized);
      EXPECT_EQ(f.broken_invariant(), "");
      EXPECT_EQ(f.history.undo.size(), entries + 1);
      ASSERT_TRUE(f.undo_resize());
      EXPECT_EQ(f.saved_bytes(), before);
      ASSERT_TRUE(f.redo());
      f.canvas = {f.width(), f.height(), f.dpi};
      EXPECT_EQ(f.saved_bytes(), resized);
    }
  }
}

// Image Size makes the new canvas in bands of tile rows on the pool: every layer and mask must
// come out byte for byte as the whole canvas resampled at once on one thread, over tiles cut
// at odd sizes, by each filter, and the step must undo and redo as a whole.
TEST(CanvasResize, AnImageSizeInBandsOnThePoolIsTheWholeResampleOnOneThread) {
  const auto noise = [](std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> v(bytes);
    for (auto& b : v) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      b = static_cast<std::uint8_t>(seed);
    }
    return v;
  };
  struct Case {
    std::uint32_t w, h;
  };
  // Growth (bilinear), shrink (box), one axis each way (bilinear), one row.
  for (const Case target : {Case{777, 515}, Case{123, 97}, Case{601, 129}, Case{333, 1}}) {
    SCOPED_TRACE(::testing::Message() << "to " << target.w << "x" << target.h);
    const std::uint32_t w = 301, h = 259;
    ResizeFixture f(w, h);
    auto px = noise(std::size_t{w} * h * 4, 7);
    for (std::size_t i = 3; i < px.size(); i += 4)
      if (px[i] < 40) px[i] = 0;  // clear pixels, so whole cells of the new canvas may be empty
    f.doc.layers[0].tiles = grid_from_rgba(f.store, px, w, h);
    new_layer_command(f.ctx);
    f.paint(1, 10, 10, 90, 40, {120, 30, 200, 180});
    f.doc.layers[1].mask = mask_tiles_from_coverage(f.store, noise(std::size_t{w} * h, 9), w, h, true);
    new_layer_command(f.ctx);  // an empty layer stays empty
    const auto before = f.saved_bytes();
    std::vector<std::vector<std::uint8_t>> want;
    tbb::task_arena one(1);
    one.execute([&] {
      for (std::uint64_t i = 0; i < 3; ++i) {
        auto straight = f.pixels(i);
        unpremultiply_linear_pixels(straight);
        auto out = resample_rgba(straight, w, h, target.w, target.h);
        premultiply_linear_pixels(out);
        want.emplace_back(out.begin(), out.end());
      }
      const auto mask = read_grid_mask_plane(f.store, f.doc.layers[1].mask->tiles, w, h).value();
      const auto out = resample_byte_plane(mask, w, h, target.w, target.h);
      want.emplace_back(out.begin(), out.end());
    });
    std::shared_ptr<CanvasResizeJob> job;
    f.rctx.deferred = &job;
    ASSERT_TRUE(resample_canvas(f.rctx, {target.w, target.h, 72}));
    ASSERT_NE(job, nullptr);
    stage_canvas_resize(*job);
    EXPECT_EQ(canvas_resize_progress(*job), 1.0f);
    f.rctx.deferred = nullptr;
    ASSERT_TRUE(finish_canvas_resize(f.rctx, *job));
    ASSERT_EQ(f.width(), target.w);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(f.pixels(i), want[i]) << "layer " << i;
    EXPECT_EQ(read_grid_mask_plane(f.store, f.doc.layers[1].mask->tiles, target.w, target.h).value(), want[3]);
    EXPECT_EQ(std::count_if(f.doc.layers[2].tiles.begin(), f.doc.layers[2].tiles.end(), [](const TileRef& t) { return t != nullptr; }), 0);
    EXPECT_EQ(f.broken_invariant(), "");
    const auto resized = f.saved_bytes();
    ASSERT_TRUE(f.undo_resize());
    EXPECT_EQ(f.saved_bytes(), before);
    ASSERT_TRUE(f.redo());
    f.canvas = {f.width(), f.height(), f.dpi};
    EXPECT_EQ(f.saved_bytes(), resized);
  }
}

// Guides and every layer's ruler follow the canvas, come back with the undo and move again
// with the redo.
TEST(CanvasResize, DrawingAidsFollowUndoAndRedo) {
  ResizeFixture f(40, 30);
  new_layer_command(f.ctx);  // layer 1 is active
  ViewAids aids;
  add_guide(aids, true, 10);
  add_guide(aids, false, 5);
  LayerEditState ruler;
  ruler.present = true;
  ruler.kind = 1;
  ruler.point_a = {1, 2};
  ruler.point_b = {30, 20};
  LayerEditState other = ruler;
  other.point_a = {4, 4};
  restore_layer_edit_states(aids, f.doc, {{f.doc.layers[0].id, other}, {f.doc.layers[1].id, ruler}}, aids.guides);
  f.aids = &aids;
  f.resize_hooks.transform_canvas_aids = [&](const CanvasMap& map) {
    return transform_view_aids_recorded(aids, f.doc, map);
  };
  const auto rulers = [&] { return collect_layer_edit_states(aids, f.doc); };
  const auto guides_before = aids.guides;
  const auto rulers_before = rulers();

  ASSERT_TRUE(reorient_canvas(f.rctx, 0));  // a quarter turn clockwise: (x, y) -> (30 - y, x)
  const std::vector<Guide> turned{{10, false, true}, {25, true, true}};
  EXPECT_EQ(aids.guides, turned);
  EXPECT_EQ(layer_edit_state(aids, f.doc, f.doc.layers[0].id)->point_a, (std::array<float, 2>{26, 4}));
  const auto rulers_after = rulers();

  ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(aids.guides, guides_before);
  EXPECT_EQ(rulers(), rulers_before);
  ASSERT_TRUE(f.redo());
  f.canvas = {f.width(), f.height(), f.dpi};
  EXPECT_EQ(aids.guides, turned);
  EXPECT_EQ(rulers(), rulers_after);

  // A resize that moves no aid keeps no record.
  aids.guides.clear();
  restore_layer_edit_states(aids, f.doc, {}, {});
  ASSERT_TRUE(resize_canvas(f.rctx, {30, 40, 300}, {}));
  EXPECT_FALSE(f.history.undo.back().as<CanvasResizeEntry>()->state->aids.has_value());
}

// Comic panels frame the artwork: Canvas Size, the turns and the flips move them with the
// pixels, in the same undo step. An unrotated panel stays unrotated, so it still snaps.
TEST(CanvasResize, ComicPanelsFollowTheCanvas) {
  ResizeFixture f(40, 30);
  Panel flat;
  flat.x0 = 5, flat.y0 = 5, flat.x1 = 15, flat.y1 = 10;
  flat.border_width = 3;
  Panel turned;
  turned.x0 = 20, turned.y0 = 10, turned.x1 = 30, turned.y1 = 20;
  turned.rotation = 0.3f;
  f.doc.panels = {flat, turned};
  const auto before = f.doc.panels;

  ASSERT_TRUE(resize_canvas(f.rctx, {140, 30, 72}, CanvasMap{1, 1, 100, 0, false}));  // 100 px more on the left
  EXPECT_EQ(f.doc.panels[0].x0, 105.0f);
  EXPECT_EQ(f.doc.panels[0].x1, 115.0f);
  EXPECT_EQ(f.doc.panels[0].y0, 5.0f);
  EXPECT_EQ(f.doc.panels[0].border_width, 3.0f);
  EXPECT_NEAR(f.doc.panels[1].x0, 120.0f, 1e-4);
  EXPECT_NEAR(f.doc.panels[1].y1, 20.0f, 1e-4);
  EXPECT_NEAR(f.doc.panels[1].rotation, 0.3f, 1e-6);
  const auto moved = f.doc.panels;
  ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(f.doc.panels, before);
  ASSERT_TRUE(f.redo());
  f.canvas = {f.width(), f.height(), f.dpi};
  EXPECT_EQ(f.doc.panels, moved);
  ASSERT_TRUE(f.undo_resize());

  struct Case {
    std::uint8_t type;
    std::array<float, 4> flat;  // x0, y0, x1, y1 after the command
    float turned_rotation;
  };
  const float pi = 3.14159265f;
  const Case cases[] = {
      {0, {20, 5, 25, 15}, 0.3f + pi / 2},  // a quarter turn clockwise: (x, y) -> (30 - y, x)
      {2, {25, 20, 35, 25}, 0.3f - pi},     // a half turn
      {3, {25, 5, 35, 10}, pi - 0.3f},      // flipped horizontally
      {4, {5, 20, 15, 25}, -0.3f},          // flipped vertically
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(reorient_canvas(f.rctx, c.type)) << int(c.type);
    const Panel& p = f.doc.panels[0];
    EXPECT_EQ((std::array<float, 4>{p.x0, p.y0, p.x1, p.y1}), c.flat) << int(c.type);
    EXPECT_EQ(p.rotation, 0.0f) << int(c.type);
    EXPECT_NEAR(std::remainder(f.doc.panels[1].rotation - c.turned_rotation, 2 * pi), 0.0f, 1e-5) << int(c.type);
    EXPECT_NEAR(f.doc.panels[1].x1 - f.doc.panels[1].x0, 10.0f, 1e-4) << "the turned panel keeps its size";
    ASSERT_TRUE(f.undo_resize());
    EXPECT_EQ(f.doc.panels, before) << int(c.type);
  }

  // Without panels nothing about them is kept.
  f.doc.panels.clear();
  ASSERT_TRUE(reorient_canvas(f.rctx, 2));
  EXPECT_FALSE(f.history.undo.back().as<CanvasResizeEntry>()->state->panels.has_value());
}

// The recorded brush strokes are handed the canvas map (content scaling only for Image Size),
// and the strokes the resize found come back with its undo and go again with its redo.
TEST(CanvasResize, RecordedStrokesFollowUndoAndRedo) {
  ResizeFixture f(40, 30);
  auto stroke_set = [](float x) {
    VStrokeSet s;
    s.layer_id = 1;
    s.strokes.emplace_back().points.push_back(VPoint{x, 2});
    return s;
  };
  std::vector<VStrokeSet> live{stroke_set(5)};
  f.recorded_strokes = &live;
  std::vector<std::pair<CanvasMap, bool>> calls;
  f.resize_hooks.transform_recorded_strokes = [&](const CanvasMap& map, bool scaled) {
    calls.emplace_back(map, scaled);
    auto before = std::make_shared<const std::vector<VStrokeSet>>(live);
    live = {stroke_set(5 + map.offset_x)};
    return before;
  };
  ASSERT_TRUE(resize_canvas_anchored(f.rctx, {60, 30, 72}, 1.0f, 0.0f));  // 20 px more on the left
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].second);
  EXPECT_EQ(live, std::vector<VStrokeSet>{stroke_set(25)});
  ASSERT_TRUE(f.undo_resize());
  EXPECT_EQ(live, std::vector<VStrokeSet>{stroke_set(5)});
  ASSERT_TRUE(f.redo());
  f.canvas = {f.width(), f.height(), f.dpi};
  EXPECT_EQ(live, std::vector<VStrokeSet>{stroke_set(25)});
  ASSERT_TRUE(resample_canvas(f.rctx, {30, 15, 72}));
  EXPECT_TRUE(calls.back().second) << "Image Size resizes the content";
}

TEST(CanvasResize, ResolutionOnly) {
  ResizeFixture f(40, 30);
  for (float bad : {0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) set_document_dpi(f.rctx, false, bad);
  EXPECT_TRUE(f.history.undo.empty());
  for (float v : {100.0f, 110.0f, 120.0f}) set_document_dpi(f.rctx, true, v);
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.canvas.dpi, 120.0f);
  // Only the resolution through a resize still rebuilds and records the whole canvas.
  EXPECT_TRUE(resize_canvas(f.rctx, {40, 30, 300}, {}));
  EXPECT_EQ(f.history.undo.size(), 2u);
  EXPECT_FALSE(resize_canvas(f.rctx, {40, 30, 300}, {}));
}

}  // namespace
}  // namespace quoril
