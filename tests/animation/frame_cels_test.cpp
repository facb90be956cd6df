// The live-frame rule and the frame commands replayed through the undo history: each
// command is one undo step, and undo then redo gives back exactly the drawings each frame
// showed, whichever frame is current when the step runs.
#include "animation/frame_cels.h"

#include <gtest/gtest.h>

#include <random>

#include "animation/timeline_ops.h"
#include "support/exposure_keys.h"
#include "tiles/tile.h"
#include "document/tile_copy.h"
#include "color/adjustment_layer.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

std::uint8_t tile_value(const TileRef& tile) {
  if (!tile) return 0;
  std::lock_guard lock(tile->mutex);
  return unpack_tile_blob(tile->state.packed)[0];
}

TileRef painted(const std::shared_ptr<TileStore>& store, std::uint8_t v) {
  return tile_from_pixels(store, std::vector<std::uint8_t>(kTileBytes, v));
}

struct Animation {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  Timeline timeline;
  UndoHistory history;

  explicit Animation(std::size_t layers) {
    doc.tile_count = 2;
    doc.tiles_across = 2;
    for (std::size_t i = 0; i < layers; ++i) {
      Layer l;
      l.id = 10 + i;
      l.tiles = TileGrid(2);
      doc.layers.push_back(std::move(l));
    }
  }

  // The transaction as the application runs it: store, snapshot, change, load.
  template <class F>
  bool run(F&& change) {
    store_frame_tiles(timeline, doc);
    auto copy = copy_timeline(timeline, store);
    if (!copy) return false;
    push_undo_entry(history, TimelineSnapshotEntry{std::move(*copy)});
    const bool changed = change(timeline);
    load_frame_into_layers(timeline, doc);
    return changed;
  }

  void step(bool redo) {
    store_frame_tiles(timeline, doc);
    SharedRecord<Timeline> shared = std::make_shared<const Timeline>(std::move(timeline));
    UndoStepInputs in{doc, shared, store, 512, 256, 72, nullptr};
    if (redo) {
      redo_last_entry(history, std::move(in));
    } else {
      undo_last_entry(history, std::move(in));
    }
    timeline = *shared;
    load_frame_into_layers(timeline, doc);
  }

  void go_to(std::uint32_t frame) {
    store_frame_tiles(timeline, doc);
    timeline.current_frame = std::min(frame, timeline.frame_count - 1);
    load_frame_into_layers(timeline, doc);
  }

  // Every layer's first tile value on every frame, visiting frames and coming back.
  std::vector<std::vector<std::uint8_t>> drawings() {
    const std::uint32_t back = timeline.current_frame;
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t f = 0; f < timeline.frame_count; ++f) {
      go_to(f);
      std::vector<std::uint8_t> row;
      for (const Layer& l : doc.layers) row.push_back(tile_value(l.tiles[0]));
      out.push_back(row);
    }
    go_to(back);
    return out;
  }

  void paint(std::size_t layer, std::uint8_t v) { set_layer_cell(doc.layers[layer], 0, painted(store, v)); }
};

// Every exposure names a stored cel of its own layer, every stored cel is shown, the
// playhead is inside the timeline and the layers hold the cels of the current frame.
void expect_invariants(const Animation& a) {
  const Timeline& t = a.timeline;
  ASSERT_GE(t.frame_count, 1u);
  ASSERT_LE(t.frame_count, kMaxTimelineFrames);
  ASSERT_LT(t.current_frame, t.frame_count);
  std::map<std::uint64_t, std::uint64_t> owner;
  for (const auto& [layer, keys] : t.exposures) {
    ASSERT_FALSE(keys.empty()) << "layer " << layer << " keeps an empty exposure map";
    for (const auto& [frame, cel] : keys) {
      ASSERT_LT(frame, t.frame_count);
      ASSERT_NE(find_cel(t, cel), nullptr);
      auto [it, fresh] = owner.emplace(cel, layer);
      ASSERT_EQ(it->second, layer) << "cel " << cel << " shared between layers";
    }
  }
  for (const auto& [id, pixels] : t.cels) ASSERT_TRUE(owner.contains(id)) << "cel " << id << " not shown";
  for (const Layer& l : a.doc.layers) {
    const auto shown = cel_shown_at_frame(t, l.id, t.current_frame);
    if (shown) {
      EXPECT_TRUE(find_cel(t, *shown)->empty()) << "the live cel's tiles are in the layer";
    }
  }
}

TEST(FrameCels, StoreAndLoadMoveTileReferences) {
  Animation a(2);
  a.paint(0, 40);
  const Tile* before = a.doc.layers[0].tiles[0].get();
  store_frame_tiles(a.timeline, a.doc);
  EXPECT_TRUE(layer_has_exposures(a.timeline, 10));
  EXPECT_TRUE(layer_has_exposures(a.timeline, 11));  // every layer gets a blank cel at frame 0
  EXPECT_EQ(a.doc.layers[0].tiles[0], nullptr);
  load_frame_into_layers(a.timeline, a.doc);
  EXPECT_EQ(a.doc.layers[0].tiles[0].get(), before);  // moved, not copied
  EXPECT_EQ(a.doc.layers[0].occupancy.present, 1u);

  a.doc.layers[1].adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{});
  store_frame_tiles(a.timeline, a.doc);
  EXPECT_FALSE(layer_has_exposures(a.timeline, 11));  // an adjustment layer shows no cels
}

TEST(FrameCels, AFrameChangeTouchesOnlyTheCellsWhoseDrawingsDiffer) {
  Animation a(2);
  a.paint(0, 40);  // cell 0 of the bottom layer, held on both frames
  ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, true); }));
  set_layer_cell(a.doc.layers[1], 1, painted(a.store, 90));  // cell 1, frame 2 only
  const LayerTileIds before = layer_tile_ids(a.doc);
  a.go_to(0);
  EXPECT_EQ(changed_cells(before, a.doc), std::vector<std::uint64_t>{1});
  a.doc.layers.pop_back();
  EXPECT_EQ(changed_cells(before, a.doc).size(), 2u) << "another layer list: every cell";
}

// The frames ahead are read without moving a tile: each frame's layers share the tiles its
// cels hold, the current frame's the layers' own, and nothing of the timeline changes.
TEST(FrameCels, LayersAtAFrameShareItsDrawingsAndLeaveTheTimeline) {
  Animation a(2);
  a.paint(0, 40);  // bottom layer, held on every frame
  ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, true); }));
  a.paint(1, 90);  // top layer, frame 2 only
  ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, true); }));
  a.paint(1, 120);  // top layer, frame 3
  ASSERT_GT(a.timeline.current_frame, 0u) << "a held drawing is the live one on other frames too";
  const std::vector<std::vector<std::uint8_t>> expected = a.drawings();
  const LayerTileIds live = layer_tile_ids(a.doc);
  for (std::uint32_t f = 0; f < a.timeline.frame_count; ++f) {
    const DocumentLayers at = layers_at_frame(a.timeline, a.doc, f);
    ASSERT_EQ(at.layers.size(), 2u);
    for (std::size_t l = 0; l < 2; ++l) EXPECT_EQ(tile_value(at.layers[l].tiles[0]), expected[f][l]) << f << " " << l;
    if (f == a.timeline.current_frame) {
      EXPECT_EQ(layer_tile_ids(at), live) << "the current frame is the layers' own tiles";
    }
  }
  EXPECT_EQ(layer_tile_ids(a.doc), live) << "the layers kept their tiles";
  EXPECT_NO_FATAL_FAILURE(expect_invariants(a));
  EXPECT_EQ(a.drawings(), expected);
}

TEST(FrameCels, PaintingBeforeALayersFirstDrawingMakesACel) {
  Animation a(1);
  a.timeline.frame_count = 3;
  a.timeline.exposures[10][2] = 7;
  a.timeline.cels[7] = TileGrid(2);
  a.paint(0, 90);
  EXPECT_EQ(store_frame_tiles(a.timeline, a.doc), std::vector<std::uint64_t>{10});
  EXPECT_EQ(test::exposure_keys(a.timeline, 10).front().first, 0u);
}

TEST(FrameCels, EachCommandIsOneUndoStep) {
  struct Case {
    const char* name;
    std::function<bool(Animation&, Timeline&)> command;
  };
  const Case cases[] = {
      {"blank frame", [](Animation& a, Timeline& t) { return add_blank_frame(t, a.doc, true); }},
      {"held frame", [](Animation&, Timeline& t) { return add_held_frame(t, t.current_frame); }},
      {"duplicate", [](Animation& a, Timeline& t) { return *duplicate_frame(t, a.doc, true, 1, a.store); }},
      {"linked clone", [](Animation&, Timeline& t) { return clone_frame_linked(t, 11, 0); }},
      {"delete", [](Animation&, Timeline& t) { return delete_frame_range(t, 1, 1); }},
      {"move", [](Animation&, Timeline& t) { move_frame(t, 0, 2); return true; }},
      {"exposure key move", [](Animation&, Timeline& t) { move_exposure_key(t, 11, 2, 1); return true; }},
  };
  for (const Case& c : cases) {
    Animation a(2);
    for (std::uint8_t v = 0; v < 3; ++v) {
      if (v > 0) {
        ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, false); }));
      }
      a.paint(0, 100 + v);
      a.paint(1, 200 + v);
    }
    a.go_to(1);
    const auto before = a.drawings();
    const Timeline shape = a.timeline;
    const std::size_t steps = a.history.undo.size();
    ASSERT_TRUE(a.run([&](Timeline& t) { return c.command(a, t); })) << c.name;
    EXPECT_EQ(a.history.undo.size(), steps + 1) << c.name;
    expect_invariants(a);
    const auto after = a.drawings();
    EXPECT_NE(after, before) << c.name;
    a.go_to(0);  // undo from another frame than the command's
    a.step(false);
    EXPECT_EQ(a.drawings(), before) << c.name;
    EXPECT_EQ(a.timeline.exposures, shape.exposures) << c.name;
    EXPECT_EQ(a.timeline.current_frame, 1u) << c.name;
    expect_invariants(a);
    a.step(true);
    EXPECT_EQ(a.drawings(), after) << c.name;
    expect_invariants(a);
  }
}

TEST(FrameCels, LinkedCloneSharesOneDrawingAndDuplicateCopiesIt) {
  Animation a(1);
  a.paint(0, 50);
  ASSERT_TRUE(a.run([&](Timeline& t) { return clone_frame_linked(t, 10, 0); }));
  ASSERT_TRUE(a.run([&](Timeline& t) { return *duplicate_frame(t, a.doc, false, 0, a.store); }));
  // Frames: 0 the drawing, 1 its duplicate, 2 the linked clone of frame 0.
  EXPECT_EQ(a.timeline.current_frame, 1u);
  a.paint(0, 60);  // on the duplicate: frames 0 and 2 keep 50
  a.go_to(2);
  a.paint(0, 70);  // on the linked clone: frame 0 shows it too
  EXPECT_EQ(a.drawings(), (std::vector<std::vector<std::uint8_t>>{{70}, {60}, {70}}));
}

// A duplicated layer takes its member's animation: drawings of its own, the same holds and
// repeats, the keys and the parent link.
TEST(FrameCels, ADuplicatedLayerTakesIndependentDrawingsWithTheirRepeats) {
  Animation a(2);
  a.paint(0, 50);
  ASSERT_TRUE(a.run([&](Timeline& t) { return clone_frame_linked(t, 10, 0); }));
  ASSERT_TRUE(a.run([&](Timeline& t) { return *duplicate_frame(t, a.doc, false, 0, a.store); }));
  a.paint(0, 60);  // frames: 0 and 2 show drawing A (50), 1 drawing B (60, current)
  track_for_layer_mut(a.timeline, 10).channels[0][1] = ChannelKey{4.0f, KeyInterpolation::Hold};
  a.timeline.transform_parents[10] = 11;

  auto snapshot = layer_cel_snapshots(a.timeline, 10, a.store);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  using K = LayerCelRecord::Kind;
  std::vector<std::pair<std::uint32_t, K>> kinds;
  for (const LayerCelRecord& c : snapshot->cels) kinds.emplace_back(c.frame, c.kind);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::uint32_t, K>>{{0, K::Copied}, {1, K::Live}, {2, K::Reference}}));
  EXPECT_TRUE(snapshot->cels[1].pixels.empty()) << "the live drawing is the layer's own tiles";

  // The copy as duplicate_layers leaves it: on top, holding the current frame's tiles.
  Layer copy;
  copy.id = 20;
  copy.tiles = *copy_grid_through_packed(a.store, a.doc.layers[0].tiles, false);
  a.doc.layers.push_back(std::move(copy));
  give_layer_cel_snapshot(a.timeline, std::move(*snapshot), 20);
  expect_invariants(a);
  EXPECT_EQ(a.drawings(), (std::vector<std::vector<std::uint8_t>>{{50, 0, 50}, {60, 0, 60}, {50, 0, 50}}));
  EXPECT_EQ(a.timeline.transform_tracks.at(20), a.timeline.transform_tracks.at(10));
  EXPECT_EQ(a.timeline.transform_parents.at(20), 11u);

  a.go_to(2);
  a.paint(2, 70);  // the copy's repeat: its frame 0 follows, the member keeps its own
  EXPECT_EQ(a.drawings(), (std::vector<std::vector<std::uint8_t>>{{50, 0, 70}, {60, 0, 60}, {50, 0, 70}}));
}

TEST(FrameCels, ADuplicatedLayersDrawingsThatCannotBeReadBackGiveTheError) {
  Animation a(1);
  a.paint(0, 50);
  ASSERT_TRUE(a.run([&](Timeline& t) { return *duplicate_frame(t, a.doc, false, 0, a.store); }));
  a.store->abandoned = true;
  auto snapshot = layer_cel_snapshots(a.timeline, 10, a.store);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().message(), GpuTileError::device_abandoned().message());
}

TEST(FrameCels, DrawingOnAHeldFrameStartsADrawingOfItsOwn) {
  for (const bool copy : {false, true}) {
    Animation a(1);
    a.timeline.frame_count = 8;
    a.paint(0, 30);
    store_frame_tiles(a.timeline, a.doc);  // one drawing held on frames 0 to 6
    insert_new_cel(a.timeline, 10, 7, TileGrid(2));
    a.timeline.current_frame = 3;
    load_frame_into_layers(a.timeline, a.doc);
    EXPECT_FALSE(frame_is_held(a.timeline, a.doc.layers[0], 0));
    ASSERT_TRUE(frame_is_held(a.timeline, a.doc.layers[0], 3));
    EXPECT_FALSE(frame_is_held(a.timeline, a.doc.layers[0], 7));
    EXPECT_TRUE(a.run([&](Timeline& t) { return *start_own_drawing(t, 10, 3, copy, a.store) == copy; }));
    const std::uint8_t now = copy ? 30 : 0;
    EXPECT_EQ(a.drawings(), (std::vector<std::vector<std::uint8_t>>{{30}, {30}, {30}, {now}, {now}, {now}, {now}, {0}}));
    a.paint(0, 99);  // the new drawing only
    EXPECT_EQ(a.drawings()[2], std::vector<std::uint8_t>{30});
    EXPECT_EQ(a.drawings()[6], std::vector<std::uint8_t>{99});
    a.step(false);  // one undo brings the hold back
    EXPECT_EQ(a.drawings()[5], std::vector<std::uint8_t>{30});
  }
}

// A hold split before drawing on a held frame is one undo entry of its own: undo joins the
// hold again (the next frame's key goes with it), redo splits once more.
TEST(FrameCels, HeldCelSplitUndoesAndRedoesThroughTheHistory) {
  using Keys = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  for (const std::uint32_t frame : {5u, 7u}) {
    Animation a(1);
    a.timeline.frame_count = 8;
    insert_new_cel(a.timeline, 10, 1, TileGrid(2));
    const std::uint64_t held = *cel_shown_at_frame(a.timeline, 10, 1);
    a.go_to(1);
    a.paint(0, 30);
    a.go_to(frame);
    Layer& layer = a.doc.layers[0];
    auto split = split_held_cel(a.timeline, layer, frame, true, a.doc.tiles_across, a.store);
    ASSERT_TRUE(split && *split);
    const bool next = (*split)->next_key_added;
    EXPECT_EQ(next, frame + 1 < 8);
    push_undo_entry(a.history, HeldCelSplitEntry{10, frame, true, std::uint8_t(next ? 1 : 0)});
    const auto keys = test::exposure_keys(a.timeline, 10);
    ASSERT_EQ(keys.size(), next ? 3u : 2u);
    EXPECT_EQ(keys[1].first, frame);
    if (next) EXPECT_EQ(keys[2], (std::pair<std::uint32_t, std::uint64_t>{frame + 1, held}));
    // Nothing to split on a frame with a key of its own.
    EXPECT_FALSE(*split_held_cel(a.timeline, layer, frame, true, a.doc.tiles_across, a.store));
    a.paint(0, 99);
    EXPECT_EQ(a.drawings()[frame], std::vector<std::uint8_t>{99});
    EXPECT_EQ(a.drawings()[frame - 1], std::vector<std::uint8_t>{30});
    if (next) EXPECT_EQ(a.drawings()[frame + 1], std::vector<std::uint8_t>{30});

    // As the application steps an entry that is no timeline snapshot: on its frame, with the
    // current drawings in the layers.
    auto step = [&](bool redo) {
      SharedRecord<Timeline> shared = std::make_shared<const Timeline>(std::move(a.timeline));
      UndoStepInputs in{a.doc, shared, a.store, 512, 256, 72, nullptr};
      if (redo) {
        redo_last_entry(a.history, std::move(in));
      } else {
        undo_last_entry(a.history, std::move(in));
      }
      a.timeline = *shared;
    };
    step(false);
    EXPECT_EQ(test::exposure_keys(a.timeline, 10), (Keys{{1, held}}));
    EXPECT_EQ(tile_value(a.doc.layers[0].tiles[0]), 30);
    expect_invariants(a);
    EXPECT_EQ(a.drawings()[frame], std::vector<std::uint8_t>{30});
    step(true);
    EXPECT_EQ(test::exposure_keys(a.timeline, 10).size(), keys.size());
    expect_invariants(a);
    EXPECT_EQ(a.drawings()[frame - 1], std::vector<std::uint8_t>{30});
    EXPECT_EQ(a.drawings()[frame], std::vector<std::uint8_t>{30});
  }
}

// A frame command's snapshot is counted in the undo budget by the drawings it keeps, so the
// history's memory cap limits how many snapshots stay.
TEST(FrameCels, SnapshotsCountTheirDrawingsInTheUndoBudget) {
  Animation a(1);
  std::vector<std::uint64_t> sizes;
  for (std::uint8_t v = 1; v <= 3; ++v) {
    TilePixels noise(kTileBytes);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 7919 % 251 + v);
    set_layer_cell(a.doc.layers[0], 1, tile_from_pixels(a.store, noise));
    ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, false); }));
    sizes.push_back(undo_entry_size(a.history.undo.back()));
  }
  EXPECT_GT(sizes[0], 100'000u) << "a noisy tile packs to most of its size";
  EXPECT_GT(sizes[1], sizes[0] + 100'000u);
  EXPECT_GT(sizes[2], sizes[1] + 100'000u);
  EXPECT_GE(a.history.undo_bytes, sizes[0] + sizes[1] + sizes[2]);
}

TEST(FrameCels, CopiedFramesPasteAsIndependentDrawingsWithTheirHolds) {
  Animation a(2);
  a.paint(0, 11);
  a.paint(1, 21);
  ASSERT_TRUE(a.run([&](Timeline& t) { return add_held_frame(t, 0); }));  // both hold on frame 1
  ASSERT_TRUE(a.run([&](Timeline& t) { return add_blank_frame(t, a.doc, false); }));
  a.paint(0, 13);  // frame 2: layer 0 draws, layer 1 is blank
  store_frame_tiles(a.timeline, a.doc);
  auto copied = copy_frames(a.timeline, {10, 11}, 2, 0, a.store);  // either order
  load_frame_into_layers(a.timeline, a.doc);
  ASSERT_TRUE(copied.has_value());
  ASSERT_EQ(copied->frames.size(), 3u);
  EXPECT_TRUE(copied->frames[0][0].drawing.has_value());
  EXPECT_FALSE(copied->frames[1][0].drawing.has_value()) << "a held drawing is copied once";
  EXPECT_TRUE(copied->frames[2][1].drawing.has_value()) << "another drawing, even a blank one, is copied";

  Layer late;  // made after the copy: a blank drawing on the first pasted frame
  late.id = 12;
  late.tiles = TileGrid(2);
  a.doc.layers.push_back(std::move(late));
  auto paste = prepare_paste(*copied, {10, 11, 12}, a.store);
  ASSERT_TRUE(paste.has_value());
  ASSERT_TRUE(a.run([&](Timeline& t) { return paste_frames(t, std::move(*paste), 2); }));
  EXPECT_EQ(a.timeline.frame_count, 6u);
  EXPECT_EQ(a.timeline.current_frame, 5u);
  EXPECT_EQ(a.drawings(), (std::vector<std::vector<std::uint8_t>>{
                              {11, 21, 0}, {11, 21, 0}, {13, 0, 0}, {11, 21, 0}, {11, 21, 0}, {13, 0, 0}}));
  a.go_to(3);
  a.paint(0, 77);  // the pasted drawing is a copy: frame 0 keeps its own
  EXPECT_EQ(a.drawings()[0][0], 11);
  EXPECT_EQ(a.drawings()[4][0], 77);
  expect_invariants(a);

  a.timeline.frame_count = kMaxTimelineFrames - 2;
  EXPECT_TRUE(frames_fit(a.timeline, 2));
  EXPECT_FALSE(frames_fit(a.timeline, 3));
}

TEST(FrameCels, FrameCapRefusesWithoutChange) {
  Animation a(1);
  a.timeline.frame_count = kMaxTimelineFrames;
  store_frame_tiles(a.timeline, a.doc);
  const auto exposures = a.timeline.exposures;
  EXPECT_FALSE(add_blank_frame(a.timeline, a.doc, false));
  EXPECT_FALSE(*duplicate_frame(a.timeline, a.doc, false, 0, a.store));
  EXPECT_FALSE(clone_frame_linked(a.timeline, 10, 0));
  EXPECT_EQ(a.timeline.frame_count, kMaxTimelineFrames);
  EXPECT_EQ(a.timeline.exposures, exposures);
}

// Random commands, paint and frame changes; after each the invariants hold; undoing every
// command gives back the drawings from before the first one (painting is not in this
// history, so the snapshots carry it) and redoing them all gives back the end.
TEST(FrameCels, RandomCommandsUndoAndRedoExactly) {
  std::mt19937 rng(59);
  Animation a(3);
  a.paint(0, 1);
  std::optional<std::vector<std::vector<std::uint8_t>>> first_before;
  std::size_t commands = 0;
  auto command = [&](auto&& change) {
    if (!first_before) first_before = a.drawings();
    a.run(change);
    ++commands;
  };
  for (int i = 0; i < 150; ++i) {
    const std::uint32_t n = a.timeline.frame_count;
    const std::uint32_t f = rng() % n, g = rng() % n;
    const std::uint64_t layer = 10 + rng() % 3;
    switch (rng() % 8) {
      case 0: command([&](Timeline& t) { return add_blank_frame(t, a.doc, false); }); break;
      case 1: command([&](Timeline& t) { return add_held_frame(t, f); }); break;
      case 2: command([&](Timeline& t) { return *duplicate_frame(t, a.doc, false, f, a.store); }); break;
      case 3: command([&](Timeline& t) { return clone_frame_linked(t, layer, f); }); break;
      case 4: command([&](Timeline& t) { return delete_frame_range(t, f, g); }); break;
      case 5: command([&](Timeline& t) { move_frame(t, f, g); return true; }); break;
      case 6: a.go_to(f); break;
      default: a.paint(rng() % 3, static_cast<std::uint8_t>(2 + i)); break;
    }
    ASSERT_NO_FATAL_FAILURE(expect_invariants(a)) << "step " << i;
  }
  ASSERT_GT(commands, 20u);
  const auto end = a.drawings();
  for (std::size_t i = 0; i < commands; ++i) a.step(false);
  ASSERT_NO_FATAL_FAILURE(expect_invariants(a));
  EXPECT_EQ(a.drawings(), *first_before);
  for (std::size_t i = 0; i < commands; ++i) a.step(true);
  ASSERT_NO_FATAL_FAILURE(expect_invariants(a));
  EXPECT_EQ(a.drawings(), end);
}

}  // namespace
}  // namespace quoril
