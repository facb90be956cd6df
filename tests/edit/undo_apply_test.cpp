// Undo then redo of every entry kind that applies returns the document to identical state,
// compared through a deep dump of layers, tiles, masks, folders and document records.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"
#include "vector/document_records.h"

namespace quoril {
namespace {

// Writes the index and a hash of the unpacked pixels for each cell that has a tile. Hashing pixels
// instead of the packed blob or the tile pointer lets a tile that was rebuilt from a snapshot
// count as equal. Empty cells are skipped, so an absent tile and a tile full of zeros give
// different dumps.
std::string grid_dump(const TileGrid& grid) {
  std::ostringstream out;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!grid[i]) continue;
    std::lock_guard lock(grid[i]->mutex);
    auto px = unpack_tile_blob(grid[i]->state.packed);
    out << i << ':' << std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(px.data()), px.size())) << ' ';
  }
  return out.str();
}

// A layer without a mask gives "-", while a mask with no tiles still gives its enabled flag, so
// losing an empty mask shows up.
std::string mask_dump(const std::optional<LayerMask>& m) {
  return m ? "mask(" + std::to_string(m->enabled) + ' ' + grid_dump(m->tiles) + ")" : "-";
}

// Shared records are written as addresses, so undo has to bring back the very same object; an
// equal copy would fail. Graphics are written as a node count, and panels, artboards, symbols,
// gradients and channels as list sizes, so a change inside them that keeps the count does not
// show. The fallbacks mark absence: -1 for no folder, 999 for no clone source, 99 for no graphic.
std::string deep_dump(const DocumentLayers& d, const SharedRecord<Timeline>& timeline = nullptr) {
  std::ostringstream out;
  for (const auto& l : d.layers) {
    out << "L" << l.id << ' ' << l.name << ' ' << l.opacity << ' ' << int(l.blend_mode) << ' ' << l.visible
        << l.locked << l.transparency_locked << l.clipped << l.reference << ' ' << (l.folder ? int(*l.folder) : -1)
        << ' ' << (l.clone_source ? l.clone_source->source_id : 999) << ' ' << mask_dump(l.mask) << ' '
        << mask_dump(l.painted_mask) << ' ' << l.vector_mask.get() << l.text.get() << l.vector_strokes.get()
        << l.fill.get() << l.adjustment.get() << l.placed_image.get() << l.retained_transform.get()
        << l.colorize.get() << l.live_effects.get() << ' ' << (l.graphic ? l.graphic->nodes.size() : 99) << ' '
        << grid_dump(l.tiles) << " occ" << l.occupancy.present << '\n';
  }
  for (const auto& f : d.folders)
    out << "F" << f.id << ' ' << (f.parent ? int(*f.parent) : -1) << ' ' << f.name << ' ' << f.opacity << ' '
        << int(f.blend_mode) << f.visible << '\n';
  for (const auto& [id, m] : d.folder_masks) out << "FM" << id << ' ' << mask_dump(m) << '\n';
  // Selection and id counters are left out: undo moves the selection to what it restores,
  // and ids handed out are never handed out again.
  out << " page "
      << d.page_color << " mixing " << int(d.color_mixing) << " panels " << d.panels.size() << " art " << d.artboards.size() << " sym "
      << d.symbols.size() << " grad " << d.shared_gradients.size() << " ch " << d.selection_channels.size()
      << " tiles " << d.tile_count << " tl " << timeline.get() << '\n';
  return out.str();
}

std::vector<std::uint8_t> filled(std::uint8_t v) { return std::vector<std::uint8_t>(kTileBytes, v); }

// At 700 by 520 the grid is 3 by 3, nine tiles of 256 pixels a side. Layer 0 is the paper, layer 1
// has pixels in cell 2 and an empty graphic, layer 2 has a mask with cell 1 filled, and of the two
// folders just folder 0 has a mask. The cases below rely on this layout, for instance on cell 0
// being empty and folder 1 having no mask.
struct Fixture {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  UndoHistory history;
  SharedRecord<Timeline> timeline;
  std::uint32_t width = 700, height = 520;
  float resolution = 72;

  Fixture() {
    doc = build_new_document(store, width, height, PaperColor{});
    add_raster_layer(doc, 1);
    add_raster_layer(doc, 2);
    set_layer_cell(doc.layers[1], 2, tile_from_pixels(store, filled(40)));
    doc.layers[2].mask = LayerMask{TileGrid(doc.tile_count), true};
    doc.layers[2].mask->tiles[1] = tile_from_pixels(store, filled(90));
    new_folder_node(doc);
    new_folder_node(doc);
    doc.folder_masks[0] = LayerMask{TileGrid(doc.tile_count), true};
    doc.layers[1].graphic = std::make_shared<const GraphicContent>();
  }
  UndoStepInputs inputs() { return UndoStepInputs{doc, timeline, store, width, height, resolution, nullptr}; }
  // True when an entry was applied. The outcome itself is dropped, so tests that need a new size
  // or resolution call undo_last_entry directly or set the fields by hand.
  bool undo() { return !std::holds_alternative<UndoNothing>(undo_last_entry(history, inputs())); }
  bool redo() { return !std::holds_alternative<UndoNothing>(redo_last_entry(history, inputs())); }
};

struct KindCase {
  const char* name;
  std::function<void(Fixture&)> edit;  // changes the document and pushes its entry
};

std::vector<KindCase> kind_cases() {
  auto layer = [](Fixture& f, std::size_t i) -> Layer& { return f.doc.layers[i]; };
  return {
      {"layer tiles", [=](Fixture& f) {
         // Cell 2 has pixels while 0 and 5 are empty. The edit fills 0, clears 2 and leaves 5
         // alone, so undo has to remove a tile, bring one back and leave an empty cell empty.
         std::vector<std::uint64_t> cells = {0, 2, 5};
         ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, layer(f, 1), cells));
         set_layer_cell(layer(f, 1), 0, tile_from_pixels(f.store, filled(7)));
         set_layer_cell(layer(f, 1), 2, nullptr);
       }},
      {"layer added", [](Fixture& f) {
         auto at = add_raster_layer(f.doc, 2);
         push_undo_entry(f.history, LayerAddedEntry{at, f.doc.layers[at].id});
       }},
      {"layer removed", [](Fixture& f) {
         auto layer = take_layer_at(f.doc, 1);
         push_undo_entry(f.history, LayerRemovedEntry{std::make_unique<Layer>(std::move(*layer)), 1});
       }},
      {"properties", [=](Fixture& f) {
         push_undo_entry(f.history, LayerPropertiesEntry{snapshot_layer_properties(layer(f, 2)), layer(f, 2).id});
         layer(f, 2).opacity = 0.25f;
         layer(f, 2).mask->enabled = false;
         layer(f, 2).name = "renamed";
       }},
      {"mask tiles", [=](Fixture& f) {
         std::vector<std::uint64_t> cells = {1, 3};
         ASSERT_TRUE(push_mask_tiles_undo(f.history, *f.store, layer(f, 2), cells));
         layer(f, 2).mask->tiles[1] = nullptr;
         layer(f, 2).mask->tiles[3] = tile_from_pixels(f.store, filled(5));
       }},
      {"mask added", [=](Fixture& f) {
         layer(f, 1).mask = LayerMask{TileGrid(f.doc.tile_count), true};
         layer(f, 1).mask->tiles[0] = tile_from_pixels(f.store, filled(1));
         push_undo_entry(f.history, LayerMaskAddedEntry{layer(f, 1).id});
       }},
      {"folder mask toggle", [](Fixture& f) {
         push_undo_entry(f.history, FolderMaskToggleEntry{0, 1});
         f.doc.folder_masks[0].enabled = false;
       }},
      {"folder mask added", [](Fixture& f) {
         replace_folder_mask(f.doc, 1, LayerMask{TileGrid(f.doc.tile_count), true});
         push_undo_entry(f.history, FolderMaskAddedEntry{1});
       }},
      {"layer structure", [](Fixture& f) {
         auto snap = snapshot_layer_tree(f.doc, f.store, false);
         f.doc.selected_layers = {1, 2};
         ASSERT_TRUE(group_into_new_folder(f.doc));
         push_undo_entry(f.history, LayerStructureEntry{std::move(*snap)});
       }},
      {"folder properties", [](Fixture& f) {
         push_undo_entry(f.history, FolderPropertiesEntry{folder_props_of(f.doc.folders[0])});
         f.doc.folders[0].opacity = 1.5f;  // restored exactly, never clamped
         f.doc.folders[0].name = "x";
       }},
      {"records", [=](Fixture& f) {
         begin_undo_group(f.history);
         push_undo_entry(f.history, CloneLinkEntry{layer(f, 1).clone_source, layer(f, 1).id});
         layer(f, 1).clone_source = CloneLink{2, 3, 4};
         push_undo_entry(f.history, GraphicContentEntry{layer(f, 1).graphic, layer(f, 1).id});
         layer(f, 1).graphic = nullptr;
         push_undo_entry(f.history, PaperColorEntry{f.doc.page_color});
         f.doc.page_color = 0xFF0000FF;
         push_undo_entry(f.history, PanelsEntry{f.doc.panels});
         f.doc.panels.push_back(Panel{});
         end_undo_group(f.history);
       }},
      {"colour mixing", [=](Fixture& f) {
         push_undo_entry(f.history, ColorMixingEntry{f.doc.color_mixing});
         f.doc.color_mixing = ColorMixing::StoredValues;
       }},
      {"artwork", [=](Fixture& f) {
         // The dump writes the fixture's empty graphic as 0 nodes, so undo has to give a graphic
         // with no nodes; a missing graphic would be written as 99. The redo then has to return
         // the three nodes.
         push_undo_entry(f.history, VectorLayerArtworkEntry{{}, nullptr, layer(f, 1).id});
         auto g = std::make_shared<GraphicContent>();
         g->nodes.resize(3);
         layer(f, 1).graphic = g;
       }},
      {"compound", [=](Fixture& f) {
         begin_undo_group(f.history);
         std::vector<std::uint64_t> cells = {2};
         ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, layer(f, 1), cells));
         set_layer_cell(layer(f, 1), 2, tile_from_pixels(f.store, filled(200)));
         push_undo_entry(f.history, LayerPropertiesEntry{snapshot_layer_properties(layer(f, 1)), layer(f, 1).id});
         layer(f, 1).visible = false;
         auto at = add_raster_layer(f.doc, 3);
         push_undo_entry(f.history, LayerAddedEntry{at, f.doc.layers[at].id});
         end_undo_group(f.history);
       }},
      {"resolution", [](Fixture& f) {
         push_undo_entry(f.history, ResolutionEntry{f.resolution});
         // Resolution is held outside the document, so deep_dump cannot see it; the step reports
         // the restored value in an UndoViewOutcome, and the caller has to store it.
         f.resolution = 300;
       }},
  };
}

// Each case gets a fresh fixture and goes through undo, redo and undo again. The second undo uses
// the entry that the redo recorded, so a wrong inverse of an inverse shows up as well.
TEST(UndoApply, UndoThenRedoRestoresIdenticalState) {
  for (const auto& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::string before = deep_dump(f.doc);
    float res_before = f.resolution;
    c.edit(f);
    // A failed ASSERT inside the lambda returns from the lambda alone, so the test has to look for
    // it here before it goes on.
    ASSERT_FALSE(HasFatalFailure());
    std::string after = deep_dump(f.doc);
    float res_after = f.resolution;
    // Proves that the edit had an effect, or the comparisons below would pass for nothing. The
    // resolution is appended because its case leaves the dump unchanged.
    ASSERT_NE(before + std::to_string(res_before), after + std::to_string(res_after));
    ASSERT_EQ(f.history.undo.size(), 1u);

    auto outcome = undo_last_entry(f.history, f.inputs());
    ASSERT_FALSE(std::holds_alternative<UndoNothing>(outcome));
    if (auto* v = std::get_if<UndoViewOutcome>(&outcome)) f.resolution = v->resolution;
    EXPECT_EQ(deep_dump(f.doc), before);
    EXPECT_EQ(f.resolution, res_before);
    EXPECT_TRUE(f.history.undo.empty());
    ASSERT_EQ(f.history.redo.size(), 1u);

    outcome = redo_last_entry(f.history, f.inputs());
    ASSERT_FALSE(std::holds_alternative<UndoNothing>(outcome));
    if (auto* v = std::get_if<UndoViewOutcome>(&outcome)) f.resolution = v->resolution;
    EXPECT_EQ(deep_dump(f.doc), after);
    EXPECT_EQ(f.resolution, res_after);

    ASSERT_TRUE(f.undo());
    EXPECT_EQ(deep_dump(f.doc), before);
  }
}

TEST(UndoApply, CanvasResizeAndTimelineRestoreTogether) {
  Fixture f;
  std::string before = deep_dump(f.doc, f.timeline);
  auto state = std::make_unique<CanvasResizeState>();
  state->width = f.width;
  state->height = f.height;
  state->resolution = f.resolution;
  state->active_layer = f.doc.active_layer;
  state->folder_masks = f.doc.folder_masks;
  state->timeline = f.timeline;
  for (const auto& l : f.doc.layers) state->layers.push_back(l);
  push_undo_entry(f.history, CanvasResizeEntry{std::move(state)});
  std::vector<Layer> bigger;
  bigger.push_back(make_layer(0, "Paper", 12));
  replace_all_layers(f.doc, std::move(bigger), 0, 1024, 768);
  f.doc.folder_masks.clear();
  f.width = 1024;
  f.height = 768;
  f.doc.layers[0].locked = true;  // not part of the history: survives the undo
  auto outcome = undo_last_entry(f.history, f.inputs());
  auto* view = std::get_if<UndoViewOutcome>(&outcome);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width, 700u);
  // Nine tiles are the 3 by 3 grid of the restored 700 by 520 page, not the 4 by 3 grid of the
  // 1024 by 768 page being left.
  EXPECT_EQ(view->refresh.dirty_tiles.size(), 9u);
  EXPECT_TRUE(f.doc.layers[0].locked);
  f.doc.layers[0].locked = false;
  EXPECT_EQ(deep_dump(f.doc, f.timeline), before);
}

// Locks, labels and the reference flag belong to the layer as it is now, not to the stored
// canvas; at most one layer ends up as the reference, the one that held it before the step.
TEST(UndoApply, CanvasRestoresKeepTheFlagsTheHistoryDoesNotOwn) {
  Fixture f;
  // Layer 77 exists in the stored canvas alone, so the undo brings it back as the fourth layer.
  // Its stored copy has the reference flag set, while the layer at index 2 holds the flag in the
  // live document, and the live one has to win.
  auto gone = make_layer(77, "removed since", f.doc.tile_count);
  gone.reference = true;  // was the reference when the canvas was stored
  auto state = std::make_unique<CanvasResizeState>();
  state->width = f.width;
  state->height = f.height;
  for (const auto& l : f.doc.layers) state->layers.push_back(l);
  state->layers.push_back(std::move(gone));
  push_undo_entry(f.history, CanvasResizeEntry{std::move(state)});
  std::vector<Layer> now;
  for (const auto& l : f.doc.layers) now.push_back(l);
  replace_all_layers(f.doc, std::move(now), 0, 1024, 768);
  f.width = 1024;
  f.height = 768;
  ASSERT_TRUE(set_reference_layer(f.doc, 2, true));  // marked after the resize
  f.doc.layers[1].color_label = 4;

  ASSERT_TRUE(f.undo());
  ASSERT_EQ(f.doc.layers.size(), 4u);
  EXPECT_TRUE(f.doc.layers[2].reference);
  EXPECT_FALSE(f.doc.layers[3].reference);
  EXPECT_EQ(f.doc.layers[1].color_label, std::optional<std::uint8_t>(4));

  // undo() dropped the outcome with the restored size, so the fields go back to 700 by 520 by
  // hand; the redo reads them as the current canvas.
  f.width = 700;
  f.height = 520;
  ASSERT_TRUE(f.redo());
  ASSERT_EQ(f.doc.layers.size(), 3u);
  EXPECT_TRUE(f.doc.layers[2].reference);
}

// Restoring shared gradients or symbols never lets an id come back that is already in use.
TEST(UndoApply, RestoredGradientsAndSymbolsRaiseTheNextId) {
  Fixture f;
  f.doc.next_shared_gradient_id = 5;
  f.doc.next_symbol_id = 0;
  auto gradient = std::make_shared<SharedGradient>();
  gradient->id = 41;
  auto symbol = std::make_shared<SymbolDefinition>();
  symbol->id = 9;
  push_undo_entry(f.history, SharedGradientsEntry{{gradient}});
  push_undo_entry(f.history, SymbolDefinitionsEntry{{symbol}});
  // Entries come off newest first, symbols and then gradients. Restoring symbol 9 lifts its
  // counter from 0 to 10, and gradient 41 lifts the other from 5 to 42.
  ASSERT_TRUE(f.undo());
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.next_shared_gradient_id, 42u);
  EXPECT_EQ(f.doc.next_symbol_id, 10u);
  ASSERT_TRUE(f.redo());  // back to the empty lists: the counters never go down
  EXPECT_TRUE(f.doc.shared_gradients.empty());
  EXPECT_EQ(f.doc.next_shared_gradient_id, 42u);

  Fixture empty;
  empty.doc.next_symbol_id = 0;
  push_undo_entry(empty.history, SymbolDefinitionsEntry{});
  ASSERT_TRUE(empty.undo());
  EXPECT_EQ(empty.doc.next_symbol_id, 1u);  // at least 1
}

TEST(UndoApply, MissingTargetsAreConsumed) {
  Fixture f;
  std::vector<std::uint64_t> cells = {2};
  ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, f.doc.layers[1], cells));
  push_undo_entry(f.history, LayerTilesEntry{{TileSnapshot{2, std::nullopt}}, std::nullopt, 555});
  mark_history_saved(f.history);
  EXPECT_FALSE(f.undo());
  EXPECT_TRUE(f.history.redo.empty());
  // The history was marked saved with both entries in place. Once one is dropped with no redo to
  // match, stepping can no longer lead back to that point.
  EXPECT_TRUE(f.history.saved_state_lost);
  EXPECT_TRUE(f.undo());  // the entry before it
  EXPECT_FALSE(f.undo());
  EXPECT_EQ(f.history.change_counter, 4u);
}

// A graphic layer's objects mix among themselves as the document mixes: undoing or redoing
// the mixing asks for every graphic layer to be drawn again, whole, and for no other layer.
TEST(UndoApply, AMixingChangeRedrawsTheGraphicLayers) {
  Fixture f;
  push_undo_entry(f.history, ColorMixingEntry{f.doc.color_mixing});
  f.doc.color_mixing = ColorMixing::StoredValues;
  // Undo has to run first, since it fills the redo list for the second round. Just layer 1 of the
  // fixture has a graphic, so a single region is expected, with at least 700 and 520 in its last
  // two values.
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo);
    const UndoStepOutcome outcome = undo ? undo_last_entry(f.history, f.inputs()) : redo_last_entry(f.history, f.inputs());
    const auto* refreshed = std::get_if<UndoRefreshOutcome>(&outcome);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(f.doc.color_mixing, undo ? ColorMixing::LinearLight : ColorMixing::StoredValues);
    ASSERT_EQ(refreshed->refresh.layer_regions.size(), 1u);
    EXPECT_EQ(refreshed->refresh.layer_regions[0].layer_id, f.doc.layers[1].id);
    EXPECT_GE(refreshed->refresh.layer_regions[0].rect[2], float(f.width));
    EXPECT_GE(refreshed->refresh.layer_regions[0].rect[3], float(f.height));
  }
}

TEST(UndoApply, UndoingAnAddedLayerRemovesThatLayerWhereverItMoved) {
  Fixture f;
  auto at = add_raster_layer(f.doc, 1);
  std::uint64_t id = f.doc.layers[at].id;
  push_undo_entry(f.history, LayerAddedEntry{at, id});
  // After the move, the index 1 stored in the entry belongs to a different layer, so an undo that
  // went by index would remove the wrong one; it has to go by id. The redo puts the layer back at
  // 3, where the undo found it, not at the stored 1.
  move_layer_to(f.doc, at, 3, 1);
  ASSERT_NE(f.doc.layers[at].id, id);
  ASSERT_TRUE(f.undo());
  EXPECT_FALSE(layer_index_of(f.doc, id));
  ASSERT_TRUE(f.redo());
  EXPECT_EQ(layer_index_of(f.doc, id), 3u);
}

TEST(UndoApply, CompoundWithAMissingMiddleLayer) {
  Fixture f;
  add_raster_layer(f.doc, 3);
  begin_undo_group(f.history);
  for (std::size_t i : {1u, 2u, 3u}) {
    std::vector<std::uint64_t> cells = {0};
    ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, f.doc.layers[i], cells));
    set_layer_cell(f.doc.layers[i], 0, tile_from_pixels(f.store, filled(std::uint8_t(i))));
  }
  end_undo_group(f.history);
  // Taking out index 2 moves the layer at 3 down to 2, so the checks on layers[2] below concern
  // the third edited layer, which its entry has to find by id.
  take_layer_at(f.doc, 2);
  ASSERT_TRUE(f.undo());
  EXPECT_FALSE(f.doc.layers[1].tiles[0]);
  EXPECT_FALSE(f.doc.layers[2].tiles[0]);
  const auto* inverse = f.history.redo.back().as<GroupEntry>();
  ASSERT_TRUE(inverse);
  // The entry for the removed layer yields no inverse, which leaves two. The group is undone
  // newest first, so the inverse starts with the layer edited last.
  ASSERT_EQ(inverse->entries.size(), 2u);
  EXPECT_EQ(inverse->entries[0].as<LayerTilesEntry>()->layer_id, f.doc.layers[2].id);
  ASSERT_TRUE(f.redo());
  EXPECT_TRUE(f.doc.layers[1].tiles[0]);
  EXPECT_TRUE(f.doc.layers[2].tiles[0]);
}

TEST(UndoApply, DamagedBlobsRestoreWhatTheyCan) {
  Fixture f;
  TileBlob raw = {0};
  auto half = filled(77);
  // The blob breaks off after half a tile of pixels. The undo still counts as applied: the bytes
  // that are there come back as 77 and the missing end reads as 0.
  raw.insert(raw.end(), half.begin(), half.begin() + kTileBytes / 2);
  push_undo_entry(f.history, LayerTilesEntry{{TileSnapshot{4, raw}}, std::nullopt, f.doc.layers[1].id});
  ASSERT_TRUE(f.undo());
  std::lock_guard lock(f.doc.layers[1].tiles[4]->mutex);
  auto px = unpack_tile_blob(f.doc.layers[1].tiles[4]->state.packed);
  EXPECT_EQ(px[0], 77);
  EXPECT_EQ(px[kTileBytes - 1], 0);
}

TEST(UndoApply, ReinsertedLayerGivesUpTheReferenceFlag) {
  Fixture f;
  f.doc.layers[1].reference = true;
  auto layer = take_layer_at(f.doc, 1);
  push_undo_entry(f.history, LayerRemovedEntry{std::make_unique<Layer>(std::move(*layer)), 9});
  // With one layer taken out, index 1 is now the former layer 2. It holds the flag when the undo
  // runs, so the returning layer, stored with the flag as well, has to give it up.
  f.doc.layers[1].reference = true;
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.active_layer, 2u);  // a stored index past the end goes to the top
  EXPECT_FALSE(f.doc.layers[2].reference);
  EXPECT_EQ(f.doc.selected_layers, (std::vector<std::uint64_t>{2}));
}

// The test never closes the group: rollback_undo_group takes it while open, reverts its document
// edits and brings group_depth to 0 itself. The view aids entry is not dropped with the others but
// stays as the one undo entry.
TEST(UndoRollback, CancelledSessionsRestoreEverythingOnce) {
  Fixture f;
  auto before = deep_dump(f.doc);
  begin_undo_group(f.history);
  std::vector<std::uint64_t> cells = {0, 2};
  // By the second pass cell 0 already holds the fill of 1. The rollback has to go back past that
  // to the empty cell from before the first pass; stopping at the second snapshot would leave the
  // 1 in place.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(push_layer_tiles_undo(f.history, *f.store, f.doc.layers[1], cells));
    set_layer_cell(f.doc.layers[1], 0, tile_from_pixels(f.store, filled(std::uint8_t(pass + 1))));
  }
  push_undo_entry(f.history, LayerPropertiesEntry{snapshot_layer_properties(f.doc.layers[1]), f.doc.layers[1].id});
  f.doc.layers[1].opacity = 0.1f;
  ViewAidsEntry aids;
  aids.aids.eye_level = 1.0f;
  push_undo_entry(f.history, std::move(aids));
  auto tiles = rollback_undo_group(f.history, f.doc, f.store, f.doc.tile_count);
  EXPECT_EQ(tiles, identity_index_list(f.doc.tile_count));  // properties ask for every tile
  auto after = deep_dump(f.doc);
  EXPECT_EQ(after, before);
  EXPECT_EQ(f.history.group_depth, 0u);
  ASSERT_EQ(f.history.undo.size(), 1u);
  EXPECT_TRUE(undo_entry_is_view_aids_only(f.history.undo.back()));
  EXPECT_TRUE(f.history.saved_state_lost);

  UndoHistory empty;
  EXPECT_TRUE(rollback_undo_group(empty, f.doc, f.store, f.doc.tile_count).empty());
}

// Random edits, undos and redos: after every undo or redo the document equals the state
// recorded at that point of the history.
TEST(UndoApply, RandomSequencesWalkBackAndForth) {
  // states holds the dump for each point of the history and at is the current position in it; the
  // states past at are what redo can reach. The distribution's results depend on the standard
  // library, so a failing seed need not fail the same way elsewhere.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    Fixture f;
    std::vector<std::string> states = {deep_dump(f.doc)};
    std::size_t at = 0;
    for (int step = 0; step < 150; ++step) {
      int op = int(pick(9));
      std::size_t n = f.doc.layers.size();
      // Index 0, the paper, is never picked. Case 2 removes a layer just when there are three or
      // more, so at least two remain and n - 1 cannot reach 0, which would make the range in pick
      // wrap around.
      std::size_t layer = 1 + pick(n - 1);
      // A push changes this sum, so an equal sum after the switch means that the step recorded
      // nothing.
      std::size_t before_pushes = f.history.undo.size() + f.history.change_counter;
      switch (op) {
        case 0: {  // a stroke
          std::vector<std::uint64_t> cells = {pick(f.doc.tile_count), pick(f.doc.tile_count)};
          if (!push_layer_tiles_undo(f.history, *f.store, f.doc.layers[layer], cells)) break;
          set_layer_cell(f.doc.layers[layer], cells[0], pick(3) ? tile_from_pixels(f.store, filled(std::uint8_t(step))) : nullptr);
          break;
        }
        case 1: {
          auto idx = add_raster_layer(f.doc, f.doc.active_layer + 1);
          push_undo_entry(f.history, LayerAddedEntry{idx, f.doc.layers[idx].id});
          break;
        }
        case 2: {
          if (n < 3) break;
          auto removed = take_layer_at(f.doc, layer);
          push_undo_entry(f.history, LayerRemovedEntry{std::make_unique<Layer>(std::move(*removed)), layer});
          break;
        }
        case 3: {
          push_undo_entry(f.history, LayerPropertiesEntry{snapshot_layer_properties(f.doc.layers[layer]), f.doc.layers[layer].id});
          f.doc.layers[layer].opacity = float(pick(10)) / 10.0f;
          f.doc.layers[layer].visible = pick(2);
          break;
        }
        case 4: {
          auto snap = snapshot_layer_tree(f.doc, f.store, false);
          f.doc.selected_layers = {layer};
          // A refused grouping has to leave the tree as it was, as no entry is pushed and states
          // keeps the old dump.
          if (!group_into_new_folder(f.doc)) break;
          push_undo_entry(f.history, LayerStructureEntry{std::move(*snap)});
          break;
        }
        case 5: {
          if (f.doc.folders.empty()) break;
          auto& folder = f.doc.folders[pick(f.doc.folders.size())];
          push_undo_entry(f.history, FolderPropertiesEntry{folder_props_of(folder)});
          folder.visible = !folder.visible;
          break;
        }
        case 6: {  // a mask added or a mask stroke
          Layer& l = f.doc.layers[layer];
          if (!l.mask) {
            l.mask = LayerMask{TileGrid(f.doc.tile_count), true};
            push_undo_entry(f.history, LayerMaskAddedEntry{l.id});
          } else {
            std::vector<std::uint64_t> cells = {pick(f.doc.tile_count)};
            if (!push_mask_tiles_undo(f.history, *f.store, l, cells)) break;
            l.mask->tiles[cells[0]] = tile_from_pixels(f.store, filled(std::uint8_t(step)));
          }
          break;
        }
        case 7:
          // Both history cases end in continue, not break, to skip the recording below: undo and
          // redo move at along states and add none.
          if (at > 0) {
            ASSERT_TRUE(f.undo()) << "step " << step;
            --at;
            ASSERT_EQ(deep_dump(f.doc), states[at]) << "undo at step " << step;
          }
          continue;
        case 8:
          if (at + 1 < states.size()) {
            ASSERT_TRUE(f.redo()) << "step " << step;
            ++at;
            ASSERT_EQ(deep_dump(f.doc), states[at]) << "redo at step " << step;
          }
          continue;
      }
      if (f.history.undo.size() + f.history.change_counter == before_pushes) continue;  // refused
      // A new edit after some undos drops the redoable states. With 5 states and at = 2, the
      // resize keeps 3, the push makes 4 and at becomes 3.
      states.resize(at + 1);
      states.push_back(deep_dump(f.doc));
      ++at;
      // Each layer keeps an occupancy summary beside its tiles, and the edits above have to keep
      // it equal to one computed afresh from the grid.
      for (const auto& l : f.doc.layers) ASSERT_EQ(l.occupancy, tile_occupancy(l.tiles, f.doc.tiles_across));
    }
  }
}

}  // namespace
}  // namespace quoril
