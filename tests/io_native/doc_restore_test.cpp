/*
 * Builds small decoded documents, damages or varies one part of the record, and compares what
 * loading returns with exact values and texts. Most tests go through restore(), which hands the
 * document to restore_document with one tile store shared by the whole file; the run decoder and
 * the hint clipper are also called directly. Three outcomes are told apart: the document is
 * refused with an error text, it opens with a part dropped and a warning, or it opens with a value
 * repaired silently. The texts are compared word for word, so changing a message in the loader
 * means changing it here too.
 */
#include "io/native/load/doc_restore.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "animation/timeline_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tiles/tile.h"
#include "doc_restore_test_support.h"
#include "io/native/load/doc_repair.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/native/load/doc_restore_steps.h"
#include "effects/layer_effect_entries.h"
#include "vector/document_records.h"
#include "vector/vector_node.h"
#include "vector/vector_paint.h"

namespace quoril {
namespace {

using test::decoded_with_layers;
using test::solid_blob;
using test::stored_layer;

// The store is created on the first call and then shared by the tests of this file, so none of
// them may assume that it starts empty.
std::shared_ptr<TileStore> store() {
  static auto s = make_tile_store(nullptr, 8);
  return s;
}

// Consumes the document. A test that loads several times assigns a fresh one to its variable
// before it touches the record again.
std::expected<LoadedDocument, std::string> restore(DecodedDocument d) {
  return restore_document(std::move(d), store());
}

// Ids come back in layer order, so comparing the result also checks that loading did not reorder
// the layers.
std::vector<std::uint64_t> layer_ids(const LoadedDocument& doc) {
  std::vector<std::uint64_t> ids;
  for (const auto& l : doc.layers_state.layers) ids.push_back(l.id);
  return ids;
}

// The lock is held until the return value has been built, so the packed bytes cannot change under
// a holder of the same mutex while they are unpacked.
TilePixels pixels_of(const TileRef& tile) {
  std::lock_guard lock(tile->mutex);
  return unpack_tile_blob(tile->state.packed);
}

// The frame count is part of the text, so this constant fits only the case with 10001 frames; the
// case with 0 frames spells out its own.
const std::string kTooManyFrames =
    "This animation has 10001 frames. Quoril currently supports 1 to 10000 frames per document. "
    "The original file has not been changed. Keep it for recovery; this version cannot safely "
    "open or split an oversized timeline.";

// The first layer with an id keeps it and later ones move to the smallest id not in use. In {5, 0,
// 5} the last layer gets 1, because 0 is taken; in {7, 7} the second gets 0.
TEST(DocRestoreIds, RepeatedLiveIdsGetTheSmallestFreeIdsInLayerOrder) {
  struct Case {
    std::vector<std::uint64_t> saved;
    std::vector<std::uint64_t> loaded;
  };
  for (const Case& c : {Case{{0, 1, 1, 1}, {0, 1, 2, 3}}, Case{{7, 7}, {7, 0}},
                        Case{{5, 0, 5}, {5, 0, 1}}, Case{{3, 4}, {3, 4}}}) {
    auto doc = restore(decoded_with_layers(c.saved));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(layer_ids(*doc), c.loaded);
    // Ids handed out later start above the largest loaded one: after {7, 0} the next id must be at
    // least 8, although 1 is free.
    EXPECT_GT(doc->layers_state.next_layer_id, *std::ranges::max_element(c.loaded));
  }
}

// Once two layers share id 7, an entry that names 7 could mean either of them. Attaching it to the
// first would be a guess, so the lock and the mask are dropped.
TEST(DocRestoreIds, SideEntriesOfRepeatedIdsLandOnNeitherLayerAndTheHistoryGoes) {
  auto d = decoded_with_layers({7, 7});
  d.record.locked_layer_ids = {7};
  d.record.masks.push_back(MaskData{7, true, {solid_blob(9, 9, 9, 255)}});
  // This step on its own names no layer id, yet it goes too: repeated live ids cost the document
  // its whole undo history.
  d.record.history.undo.emplace_back(std::in_place_type<SavedLayerAdded>, 1u);
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  for (const auto& l : doc->layers_state.layers) {
    EXPECT_FALSE(l.locked);
    EXPECT_FALSE(l.mask.has_value());
  }
  EXPECT_TRUE(undo_history_is_empty(*doc->undo_history));
  EXPECT_EQ(doc->warnings.size(), 2u);  // the history, the attachments
}

// The reserved id is the one collision that cannot be repaired: no larger id would be left for the
// next layer, so the document is refused. An id shared with a removed layer in the history is
// milder, and the live layer keeps its number.
TEST(DocRestoreIds, ReservedIdFailsAndHistoryCollisionKeepsTheLiveId) {
  auto reserved = restore(decoded_with_layers({kReservedLayerId}));
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error(), "file has no monotonic layer id available after a live layer");

  auto d = decoded_with_layers({4});
  d.record.history.undo.emplace_back(std::in_place_type<SavedLayerRemoved>, 0u, stored_layer(4));
  d.record.reference_layer_ids = {4};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(layer_ids(*doc), std::vector<std::uint64_t>{4});
  // The reference flag is lost even though only one live layer has id 4, because the removed layer
  // in the history makes the number ambiguous.
  EXPECT_FALSE(doc->layers_state.layers[0].reference);
  EXPECT_TRUE(undo_history_is_empty(*doc->undo_history));
}

// Frames count from 0, so with 10000 frames the last valid active frame is 9999, and with 5 frames
// an active frame of 5 is already one past the end.
TEST(DocRestoreChecks, AnimationHeaderAndLayerListTexts) {
  struct Case {
    bool meta;
    std::uint32_t frames, active;
    bool camera_key_at_end, cels_without_meta, no_layers;
    std::string error;  // empty: loads
  };
  const std::string keys =
      "The saved animation contains keyframes outside its timeline. Keep the original file for "
      "recovery.";
  const std::string active =
      "The saved animation's active frame is outside its timeline. The original file has not "
      "been changed; keep it for recovery.";
  // Each refused row breaks a single rule, so the expected text does not depend on the order of
  // the checks. The row with the late camera key uses active frame 4 of 5 for that reason.
  for (const Case& c : {
           Case{true, 10000, 9999, false, false, false, ""},
           Case{true, 10001, 0, false, false, false, kTooManyFrames},
           Case{true, 0, 0, false, false, false,
                "This animation has 0 frames. Quoril currently supports 1 to 10000 frames per "
                "document. The original file has not been changed. Keep it for recovery; this "
                "version cannot safely open or split an oversized timeline."},
           Case{true, 5, 5, false, false, false, active},
           Case{true, 5, 4, true, false, false, keys},
           Case{false, 0, 0, false, true, false,
                "The file contains animation cels without timeline metadata. Keep the original "
                "file for recovery."},
           Case{false, 0, 0, false, false, true, "file has no layers"},
       }) {
    auto d = decoded_with_layers(c.no_layers ? std::vector<std::uint64_t>{}
                                             : std::vector<std::uint64_t>{1});
    if (c.meta) d.record.anim_meta = AnimMeta{c.frames, 12, 0, c.active, {}};
    // A key at frame c.frames is the first one outside: with 5 frames the valid ones are 0 to 4.
    if (c.camera_key_at_end) d.record.camera_keys.push_back(CameraKeyData{c.frames});
    // The cel track is stored while anim_meta stays unset, so there is no frame count to check its
    // keys against.
    if (c.cels_without_meta) d.record.cel_tracks.push_back(CelTrackEntry{1, 0, 3});
    auto doc = restore(std::move(d));
    if (c.error.empty()) {
      EXPECT_TRUE(doc) << doc.error();
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error(), c.error);
    }
  }
}

// The version is compared with what the entry needs, not just with what the loader can read: the
// same adjustment would be allowed from version 34 on.
TEST(DocRestoreChecks, AdjustmentNewerThanTheFileIsRefused) {
  auto d = decoded_with_layers({1});
  d.record.version = 33;
  // Picks the adjustment by its position in the variant. Inserting an alternative before it would
  // make this test use another kind.
  d.record.adjustment_layers.emplace_back(1, AdjustmentKind{std::in_place_index<13>});
  auto doc = restore(std::move(d));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "document version 33 contains an adjustment that requires version 34");
}

TEST(DocRestoreChecks, AColorLookupWhoseTableDoesNotParseRefusesTheDocument) {
  // The stored cube text is the only copy of the table: one that no longer parses would
  // otherwise open as an identity lookup and silently change the picture.
  auto d = decoded_with_layers({1});
  ColorLookupWire lookup;
  lookup.name = "Warm";
  // Only the size line is stored. Size 2 asks for 2 x 2 x 2 = 8 samples and none follow, which
  // gives the two numbers in the error.
  lookup.cube = {'L', 'U', 'T', '_', '3', 'D', '_', 'S', 'I', 'Z', 'E', ' ', '2', '\n'};
  d.record.adjustment_layers.emplace_back(1, lookup);
  auto doc = restore(std::move(d));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "Color Lookup cube has 0 samples; a 2x2x2 cube needs 8");
}

// Epoch entries are pairs of layer and epoch, spacing entries are pairs of brush index and
// coefficient. Epoch 2 opens and 3 is refused; a coefficient of 2.0 opens and 2.01 is refused.
TEST(DocRestoreChecks, Version31ListsFailOnTheirFirstBadEntry) {
  struct Case {
    std::vector<TextLayoutEpoch> epochs;
    std::vector<VectorAutoSpacingData> spacing;
    std::string error;
  };
  // Two rows hold two faults and so pin the order of the checks. For {2, 9.0} the index is
  // reported before the coefficient, and for the second {1, 9.0} the duplicate is.
  for (const Case& c : {
           Case{{{1, 2}}, {{0, 0.25f}, {1, 2.0f}}, ""},
           Case{{{1, 3}}, {}, "unsupported text layout epoch 3 for layer 1"},
           Case{{{1, 0}, {1, 1}}, {}, "duplicate v31 text layout epoch for layer 1"},
           Case{{}, {{2, 9.0f}}, "invalid v31 vector auto-spacing brush index 2"},
           Case{{}, {{1, 1.0f}, {1, 9.0f}}, "duplicate v31 vector auto-spacing brush index 1"},
           Case{{}, {{0, 2.01f}}, "invalid v31 vector auto-spacing coefficient for brush 0"},
       }) {
    auto d = decoded_with_layers({1});
    // Two brushes make 0 and 1 the valid indexes, so 2 is the first one out of range.
    d.record.brushes.resize(2);
    d.record.text_layout_epochs = c.epochs;
    d.record.auto_spacing = c.spacing;
    auto doc = restore(std::move(d));
    // A document that opens counts as an empty text, so one comparison serves both outcomes.
    // error() may only be called when there is no value, hence the condition.
    EXPECT_EQ(doc ? std::string() : doc.error(), c.error);
  }
}

// Artboards are checked against the canvas once it is known: one that reaches past the
// canvas (5,000 px wide on a 256 px canvas) refuses the document with the artboard text.
TEST(DocRestoreChecks, ArtboardsMustFitTheCanvas) {
  const std::string rect =
      "Artboards must have positive dimensions and fit inside the document canvas. For more "
      "space, enlarge the canvas with Canvas Size in the command palette.";
  struct Case {
    std::array<float, 4> rect;
    std::string error;
  };
  // The full canvas of 256 by 256 is allowed and half a pixel more is not: 256.5 is refused
  // without being rounded down.
  for (const Case& c : {Case{{0, 0, 256, 256}, ""}, Case{{0, 0, 5000, 100}, rect}, Case{{10, 0, 20, 256.5f}, rect},
                        Case{{0, 0, 300, 300}, rect}}) {
    // Both versions have to give the same result, so the check may not depend on which of the two
    // wrote the artboards.
    for (const std::uint32_t version : {61u, 70u}) {
      auto d = decoded_with_layers({1});
      d.record.version = version;
      Deliverables& boards = d.record.advanced.deliverables;
      boards.artboards = {{1, "Cover", c.rect}};
      // Kept above the artboard's id 1, so that the rectangle is the only thing that differs
      // between the cases.
      boards.next_id = 2;
      auto doc = restore(std::move(d));
      EXPECT_EQ(doc ? std::string() : doc.error(), c.error) << version << " " << c.rect[2];
    }
  }
}

// Several independent loads share the variables d and doc. Each load moves d away, so each block
// starts by assigning a new document.
TEST(DocRestoreLayers, BlankLayerWarningsTileCountsAndBlendCodes) {
  auto d = decoded_with_layers({});
  d.record.layers.push_back(stored_layer(1, "Sky", 0));
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->warnings,
            std::vector<std::string>{"layer \"Sky\": its pixels were missing and it opened blank"});

  d = decoded_with_layers({});
  d.record.layers.push_back(stored_layer(1, "Sky", 0));
  // With a timeline the warning names the active frame as well. Frames are stored from 0 and shown
  // from 1, so active frame 4 reads as frame 5.
  d.record.anim_meta = AnimMeta{8, 12, 0, 4, {}};
  doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->warnings, std::vector<std::string>{
                               "layer \"Sky\": its drawing on frame 5 was missing and opened blank"});

  d = decoded_with_layers({1});
  // An empty entry still counts as a tile, so one more than the canvas needs is enough to refuse
  // the layer.
  d.record.layers[0].tiles.emplace_back(std::nullopt);
  EXPECT_EQ(restore(std::move(d)).error(), "file has a corrupt layer (wrong tile count)");
  d = decoded_with_layers({1});
  // Before version 7 tiles are stored raw and must have exactly kTileBytes bytes, so one byte less
  // is corrupt.
  d.record.version = 6;
  d.record.layers[0].tiles[0] = std::vector<std::uint8_t>(kTileBytes - 1);
  EXPECT_EQ(restore(std::move(d)).error(), "file has a corrupt tile");

  // Codes 26, 29 and 30 each have a mode of their own. 31 is past the known codes and opens as
  // Normal instead of failing the document.
  d = decoded_with_layers({1, 2, 3, 4});
  d.record.layers[0].blend = 26;
  d.record.layers[1].blend = 29;
  d.record.layers[2].blend = 30;
  d.record.layers[3].blend = 31;
  // Far past the four layers. It is clamped to the last index, 3, and the selection follows with
  // the same number; the id of that layer is 4.
  d.record.active_layer = 50;
  doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& ls = doc->layers_state;
  EXPECT_EQ(ls.layers[0].blend_mode, BlendMode::Dissolve);
  EXPECT_EQ(ls.layers[1].blend_mode, BlendMode::HardMixSoft);
  EXPECT_EQ(ls.layers[2].blend_mode, BlendMode::SoftLightPhotoshop);
  EXPECT_EQ(ls.layers[3].blend_mode, BlendMode::Normal);
  EXPECT_EQ(ls.active_layer, 3u);
  EXPECT_EQ(ls.selected_layers, std::vector<std::uint64_t>{3});
}

// The limit of eight applies to color labels: 7 is the highest one kept, and 8 leaves the layer
// without a label.
TEST(DocRestoreLayers, FlagsAndLabelsAttachOnlyBelowEight) {
  auto d = decoded_with_layers({1, 2});
  d.record.alpha_locked_layer_ids = {2};
  // No layer has id 99. The entry is skipped and the flag for layer 1 still attaches.
  d.record.clipped_layer_ids = {1, 99};
  d.record.layer_color_labels = {{1, 7}, {2, 8}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& l = doc->layers_state.layers;
  EXPECT_TRUE(l[1].transparency_locked);
  EXPECT_TRUE(l[0].clipped);
  EXPECT_EQ(l[0].color_label, std::optional<std::uint8_t>{7});
  EXPECT_FALSE(l[1].color_label.has_value());
}

// A kept transform that no longer fits the canvas is dropped as the file opens, so Edit
// Transform never reopens numbers it cannot trust.
TEST(DocRestoreExtras, RetainedTransformsThatDoNotFitAreDropped) {
  auto d = decoded_with_layers({1, 2, 3});
  // Only the scale and the source width vary, so each dropped transform has one cause. Layer 1 has
  // a scale of 1 and a width that fits, and shows that the other values are acceptable.
  auto kept = [](std::uint64_t layer, float scale, std::uint32_t width) {
    RetainedTransformData r;
    r.layer_id = layer;
    r.source_box = {0, 0, width, 10};
    r.tiles = {{0, std::nullopt}};
    r.params = RetainedAffine{{0, 0, 9, 9}, {0, 0, 0, 0, scale, scale, 0}, 0, std::nullopt};
    return r;
  };
  // The canvas is 256 pixels wide, so a width of 257 is the smallest whole width that no longer
  // fits. A scale of 0 flattens the source to nothing and has no inverse.
  d.record.retained_transforms = {kept(1, 1.0f, 10), kept(2, 0.0f, 10), kept(3, 1.0f, 257)};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& l = doc->layers_state.layers;
  EXPECT_TRUE(l[0].retained_transform);
  EXPECT_FALSE(l[1].retained_transform) << "a scale of 0";
  EXPECT_FALSE(l[2].retained_transform) << "a source past the canvas";
}

TEST(DocRestoreMasks, MasksBeforeVersion30AreLinearized) {
  struct Case {
    std::uint32_t version;
    std::uint8_t stored, loaded;
  };
  for (const Case& c : {Case{29, 128, 55}, Case{29, 10, 1}, Case{29, 0, 0}, Case{29, 255, 255},
                        Case{30, 128, 128}}) {
    auto d = decoded_with_layers({1});
    d.record.version = c.version;
    // The alpha of 77 differs from the color values so that the checks below can tell the channels
    // apart: converting all four would change it as well.
    d.record.masks.push_back(MaskData{1, true, {solid_blob(c.stored, c.stored, c.stored, 77)}});
    auto doc = restore(std::move(d));
    ASSERT_TRUE(doc) << doc.error();
    const auto& mask = doc->layers_state.layers[0].mask;
    ASSERT_TRUE(mask);
    TilePixels px = pixels_of(mask->tiles[0]);
    EXPECT_EQ(px[0], c.loaded) << c.version << " " << int(c.stored);
    EXPECT_EQ(px[2], c.loaded);
    EXPECT_EQ(px[3], 77);
  }
}

// Three bytes do not unpack to a tile. Damage in a layer's own tile refuses the document, but a
// mask can be given up, so the layer opens without it.
TEST(DocRestoreMasks, UndecodableMasksAreDroppedWithOneWarning) {
  auto d = decoded_with_layers({1});
  d.record.masks.push_back(MaskData{1, true, {std::vector<std::uint8_t>{1, 2, 3}}});
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_FALSE(doc->layers_state.layers[0].mask);
  EXPECT_EQ(doc->warnings.size(), 1u);
}

TEST(DocRestoreFolders, CyclesSplitFoldersAndDoubleListedChildrenAreRepaired) {
  // Folder 10 (parent 11) and 11 (parent 10): 10 loses its parent, 11 stays inside 10.
  auto d = decoded_with_layers({1, 2, 3, 4});
  // Folders read blend codes differently from layers: 26 is PassThrough here, while a layer with
  // 26 opens as Dissolve. 32 is unknown and falls back to Normal.
  d.record.groups = {GroupData{10, "A", 26, 1.0f, true, {1}}, GroupData{11, "B", 32, 1.0f, true, {2}},
                     // 12's members sit at 2 and 4 with 3 between them: dissolved.
                     GroupData{12, "C", 0, 1.0f, true, {3}}, GroupData{13, "D", 0, 1.0f, true, {4}}};
  // Each pair is a folder followed by its parent.
  d.record.folder_parents = {{10, 11}, {11, 10}, {13, 12}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& ls = doc->layers_state;
  const FolderNode* a = find_folder(ls, 10);
  const FolderNode* b = find_folder(ls, 11);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->parent);
  EXPECT_EQ(b->parent, std::optional<std::uint64_t>{10});
  EXPECT_EQ(a->blend_mode, BlendMode::PassThrough);
  EXPECT_EQ(b->blend_mode, BlendMode::Normal);

  // 20's members sit at 0 and 2 with a layer of 21 between them: 20 is dissolved. Layer 4
  // is listed by two folders: it belongs to neither.
  d = decoded_with_layers({1, 2, 3, 4});
  // Folder 21 lists layers 2 and 4 with layer 3 between them, yet it survives. Layer 4 is taken
  // out first because 22 lists it too, and what remains, layer 2 alone, is contiguous. Looking for
  // split folders before double listings would dissolve 21.
  d.record.groups = {GroupData{20, "E", 0, 1.0f, true, {1, 3}},
                     GroupData{21, "F", 0, 1.0f, true, {2, 4}},
                     GroupData{22, "G", 0, 1.0f, true, {4}}};
  doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& layers = doc->layers_state.layers;
  EXPECT_FALSE(find_folder(doc->layers_state, 20));
  EXPECT_FALSE(layers[0].folder);
  EXPECT_FALSE(layers[2].folder);
  EXPECT_EQ(layers[1].folder, std::optional<std::uint64_t>{21});
  EXPECT_FALSE(layers[3].folder);
}

// A folder that lists a layer twice is still the only folder listing it: the layer stays in
// it, listed once.
TEST(DocRestoreFolders, ALayerListedTwiceByOneFolderStaysInIt) {
  // Counting how often a layer is listed is not enough; what matters is the number of different
  // folders that list it. The order in {4, 3, 4} does not matter either, since layers keep their
  // place in the layer list.
  auto d = decoded_with_layers({1, 2, 3, 4});
  d.record.groups = {GroupData{30, "A", 0, 1.0f, true, {2, 2}},
                     GroupData{31, "B", 0, 1.0f, true, {4, 3, 4}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& layers = doc->layers_state.layers;
  EXPECT_FALSE(layers[0].folder);
  EXPECT_EQ(layers[1].folder, std::optional<std::uint64_t>{30});
  EXPECT_EQ(layers[2].folder, std::optional<std::uint64_t>{31});
  EXPECT_EQ(layers[3].folder, std::optional<std::uint64_t>{31});
}

// A damaged tile in the saved history never stops the document opening: the history is dropped
// with a warning that names the damage, with the same texts as a layer's tile (a removed layer)
// or a history tile (a tile edit).
TEST(DocRestoreHistory, DamagedTilesOfRemovedLayersAndTileEdits) {
  auto damaged = solid_blob(1, 2, 3, 255);
  // Without its last byte the packed blob no longer unpacks.
  damaged.pop_back();
  const struct {
    const char* what;
    std::uint32_t version;
    SavedEdit edit;
    std::string error;
  } cases[] = {
      {"packed removed layer", 70, SavedLayerRemoved{0, stored_layer(5)}, "file has a corrupt tile"},
      {"raw removed layer", 6, SavedLayerRemoved{0, stored_layer(5)}, "file has a corrupt tile"},
      {"tile edit", 70, SavedTilesChanged{1, {{0, damaged}}}, "file has a corrupt history tile"},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to the output of a failed check.
    SCOPED_TRACE(c.what);
    auto d = decoded_with_layers({1});
    d.record.version = c.version;
    // The table is const, so the edit is copied before it is damaged and moved into the history.
    SavedEdit edit = c.edit;
    // Only a removed layer gets its damage here, in the form its version stores: packed from
    // version 7 on, raw before. The tile edit already carries the damaged blob from the table, and
    // get_if returns null for it.
    if (auto* removed = std::get_if<SavedLayerRemoved>(&edit))
      removed->layer.tiles[0] = c.version >= 7 ? damaged : std::vector<std::uint8_t>(kTileBytes - 1);
    d.record.history.undo.push_back(std::move(edit));
    auto doc = restore(std::move(d));
    ASSERT_TRUE(doc) << doc.error();
    // Compares the whole list, so a second warning about the same damage would fail as well.
    EXPECT_EQ(doc->warnings,
              std::vector<std::string>{fmt::format(
                  "the saved undo history was discarded ({}); the document opens without undo", c.error)});
  }
}

// A first byte of 0x80 or more repeats the next byte: its low seven bits plus 3 give the count, so
// 0x80 stands for 3 and 0xFF for 130. A smaller first byte n is followed by n + 1 literal bytes,
// so 0x01 takes two and 0x05 wants six. The decoded length has to match the plane exactly.
TEST(DocRestoreChannels, RunsDecodeWithinTheirBounds) {
  struct Case {
    std::vector<std::uint8_t> runs;
    std::uint64_t pixels;
    std::optional<std::vector<std::uint8_t>> plane;
  };
  using V = std::vector<std::uint8_t>;
  for (const Case& c : {Case{{0x80, 0x09}, 3, V{9, 9, 9}}, Case{{0x01, 4, 5}, 2, V{4, 5}},
                        Case{{0x80, 0x09}, 2, std::nullopt},       // more pixels than the plane
                        Case{{0x80, 0x09}, 4, std::nullopt},       // fewer
                        Case{{0x05, 1, 2}, 6, std::nullopt},       // literal past the data
                        Case{{0xFF}, 130, std::nullopt}}) {         // repeat byte missing
    // Compares optionals: a refused run equals nullopt, never an empty or partly filled plane.
    EXPECT_EQ(decode_selection_runs(c.runs, c.pixels), c.plane);
  }
}

// Two channels with one id refuse the whole document, while a channel that cannot be decoded is
// just left out and named in a warning.
TEST(DocRestoreChannels, DuplicateIdsFailAndUnusableChannelsAreNamed) {
  auto d = decoded_with_layers({1});
  // Both planes are sound, 1 by 3 pixels filled by one run of three, so the shared id is the only
  // thing to object to.
  d.record.selections = {NamedSelectionData{4, "a", 1, 3, {0x80, 1}},
                         NamedSelectionData{4, "b", 1, 3, {0x80, 1}}};
  EXPECT_EQ(restore(std::move(d)).error(), "Selection channels contain a duplicate ID.");

  d = decoded_with_layers({1});
  // Channel 7 has a side of 0 and no name, so the warning calls it by its id. Channel 9 lacks the
  // byte to repeat and is called by its name.
  d.record.selections = {NamedSelectionData{7, "", 0, 10, {}},
                         NamedSelectionData{8, "Ink", 1, 3, {0x80, 1}},
                         NamedSelectionData{9, "Bad", 1, 3, {0x80}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.selection_channels.size(), 1u);
  EXPECT_EQ(doc->layers_state.selection_channels[0].plane, (std::vector<std::uint8_t>{1, 1, 1}));
  // The next id follows the kept channels: 8 + 1 = 9. The dropped channel 9 does not hold on to
  // its number.
  EXPECT_EQ(doc->layers_state.next_channel_id, 9u);
  EXPECT_EQ(doc->warnings,
            std::vector<std::string>{
                "2 saved selection channel(s) could not be restored and were left out: channel 7, "
                "Bad. The artwork is intact and the file is unchanged until you save."});
}

TEST(DocRestoreTimeline, MarkersKeysAudioAndBlankCels) {
  auto d = decoded_with_layers({1, 2});
  d.record.anim_meta = AnimMeta{10, 12, 0, 6, {}};
  // The marker at 3,000,000,000 lies far past the 10 frames and is dropped. The other one has its
  // flag set, which opens as Pinned.
  d.record.onion_markers = {OnionMarkerData{false, 3'000'000'000u, 0.5f},
                            OnionMarkerData{true, 3, 0.5f}};
  // Interpolation code 9 is unknown and opens as Linear, and the key itself stays.
  d.record.camera_keys = {CameraKeyData{2, {0.5f, 0.5f}, 1.0f, 0.0f, 9}};
  // The stored start frame is the signed frame's bits: 36 frames before the first one.
  d.record.audio_tracks = {AudioTrackData{"", "", {1}, static_cast<std::uint64_t>(std::int64_t{-36}), 0, 0, 1, false},
                           AudioTrackData{"second", "", {2}, 0, 0, 0, 1, false}};
  // Layer 1 shows cel 5 from frame 0 and cel 6 from frame 8; neither has pixels saved. Cel 5
  // is the active one (frame 6); cel 6 opens blank with a warning naming frame 9.
  d.record.cel_tracks = {CelTrackEntry{1, 0, 5}, CelTrackEntry{1, 8, 6}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const Timeline& t = doc->timeline;
  ASSERT_EQ(t.onion_markers.size(), 1u);
  EXPECT_EQ(t.onion_markers[0].kind, OnionMarkerKind::Pinned);
  EXPECT_EQ(t.camera.channels[0].at(2).interpolation, KeyInterpolation::Linear);
  // The timeline holds a single track. The first stored one wins, and its empty name is replaced
  // by "audio".
  ASSERT_TRUE(t.audio);
  EXPECT_EQ(std::get<EmbeddedAudio>(t.audio->source).name, "audio");
  EXPECT_EQ(t.audio->start_frame, -36);
  EXPECT_EQ(doc->warnings, std::vector<std::string>{
                               "layer \"Layer\": its drawing on frame 9 was missing and opened blank"});
}

// A stored animation that breaks the timeline's rules is refused with its recovery text;
// values merely out of range open clamped, and keys of layers the file lacks are dropped.
TEST(DocRestoreTimeline, BrokenAnimationsAreRefusedAndOutOfRangeValuesClamped) {
  const std::string keep = " Keep the original file for recovery.";
  using Setup = void (*)(DocFile&);
  // The setup is a plain function pointer, so the lambdas in the table cannot capture anything and
  // work only on the record passed in.
  struct Case {
    const char* what;
    Setup setup;
    std::string error;  // empty: opens
  };
  // Cel track entries are layer, frame and cel. With 10 frames, a key or tag at frame 10 is the
  // first one outside. The largest 64-bit cel id is refused because no higher one is left for the
  // next cel.
  const Case cases[] = {
      {"cel ids twice", [](DocFile& r) { r.cels = {CelData{5, {std::nullopt}}, CelData{5, {std::nullopt}}}; r.cel_tracks = {{1, 0, 5}}; },
       "The saved animation contains duplicate cel IDs." + keep},
      {"a key past the end", [](DocFile& r) { r.cel_tracks = {{1, 0, 5}, {1, 10, 6}}; },
       "The saved animation contains a cel outside its timeline." + keep},
      {"two keys on a frame", [](DocFile& r) { r.cel_tracks = {{1, 2, 5}, {1, 2, 6}}; },
       "The saved animation contains duplicate cel keys." + keep},
      {"a cel of two layers", [](DocFile& r) { r.cels = {CelData{5, {std::nullopt}}}; r.cel_tracks = {{1, 0, 5}, {2, 3, 5}}; },
       "The saved animation shares a cel between different layers." + keep},
      {"a tag past the end", [](DocFile& r) { r.frame_tags = {{10, 1}}; },
       "The saved animation contains tags outside its timeline." + keep},
      {"cel ids used up", [](DocFile& r) { r.cels = {CelData{~std::uint64_t{0}, {std::nullopt}}}; r.cel_tracks = {{1, 0, ~std::uint64_t{0}}}; },
       "The saved animation has exhausted its cel IDs." + keep},
      {"keys of a missing layer", [](DocFile& r) { r.cel_tracks = {{1, 0, 5}, {99, 0, 7}}; }, ""},
      {"keys out of order", [](DocFile& r) { r.camera_keys = {CameraKeyData{7, {0.1f, 0.1f}, 2, 0, 1}, CameraKeyData{2, {0.2f, 0.2f}, 1, 0, 1}}; }, ""},
      {"frame rate 0", [](DocFile& r) { r.anim_meta->frame_rate = 0; }, ""},
      {"frame rate 120", [](DocFile& r) { r.anim_meta->frame_rate = 120; }, ""},
      {"onion values", [](DocFile& r) { r.anim_meta->onion = OnionData{true, 30, 2, 0, {std::nanf(""), 2, -1}, {0.5f, 0.5f, 0.5f}}; r.frame_tags = {{1, 7}, {2, 3}}; r.frame_pair = FramePair{8, 3}; }, ""},
  };
  for (const Case& c : cases) {
    auto d = decoded_with_layers({1, 2});
    // Has to come before the setup, because some setups write through anim_meta and would
    // otherwise dereference an empty optional.
    d.record.anim_meta = AnimMeta{10, 12, 0, 0, {}};
    c.setup(d.record);
    auto doc = restore(std::move(d));
    if (!c.error.empty()) {
      EXPECT_EQ(doc ? std::string() : doc.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(doc) << c.what << ": " << doc.error();
    const Timeline& t = doc->timeline;
    // Holds for each case that opens, but only the case with a key for layer 99 puts it to the
    // test.
    EXPECT_FALSE(layer_has_exposures(t, 99)) << c.what;
    // The frame rate is clamped to the range 1 to 60, so 0 becomes 1 and 120 becomes 60.
    if (std::string(c.what) == "frame rate 0") EXPECT_EQ(t.frame_rate, 1u);
    if (std::string(c.what) == "frame rate 120") EXPECT_EQ(t.frame_rate, 60u);
    // The keys were stored as 7, then 2. The channel is ordered by frame, so the first and last
    // entries show that both survived.
    if (std::string(c.what) == "keys out of order") {
      EXPECT_EQ(t.camera.channels[2].begin()->first, 2u);
      EXPECT_EQ(t.camera.channels[2].rbegin()->first, 7u);
    }
    // An opacity of 0 rises to 0.05, and the tint {NaN, 2, -1} becomes {0, 1, 0}. The tag with
    // value 7 is dropped while value 3 stays. A loop from 8 to 3 has its start pulled down to its
    // end, which gives {3, 3}.
    if (std::string(c.what) == "onion values") {
      EXPECT_EQ(t.onion.frames_before, 30u);
      EXPECT_EQ(t.onion.opacity, 0.05f);
      EXPECT_EQ(t.onion.tint_before, (std::array<float, 3>{0, 1, 0}));
      EXPECT_EQ(t.tags, (std::map<std::uint32_t, std::uint8_t>{{2, 3}}));
      EXPECT_EQ(t.loop_range, (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}}));
    }
  }
}

// The next object id is the larger of the saved value and the highest kept id plus 1. Object 41
// gives 42, so a saved 100 stands and a saved 5 is raised.
TEST(DocRestoreCarried, ArtworkOfOneLayerIsKeptAndSetsTheNextObjectId) {
  struct Case {
    std::uint64_t saved_next;
    std::uint64_t expected;
  };
  for (const Case& c : {Case{100, 100}, Case{5, 42}}) {
    auto d = decoded_with_layers({1, 2, 2});
    ShadowGroup group;
    group.id = 7;
    ObjectWire object;
    object.id = 41;
    // The object sits inside group 7, so a search that stopped at the top level would find 7 and
    // hand out ids that are already used.
    group.children.push_back(Shadow{object});
    d.record.vector_trees = {VectorTreeEntry{1, c.saved_next, {Shadow{group}}},
                             VectorTreeEntry{2, 500, {}}};  // 2 is ambiguous: dropped
    auto doc = restore(std::move(d));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->next_object_id, c.expected);
  }
}

// Stroke lines of a damaged file keep what can be drawn: samples with a value that is not
// finite go, a line left without samples goes, and the size is repaired.
TEST(DocRestoreCarried, StrokeLinesKeepTheirDrawableSamplesAndASaneSize) {
  // Both kinds of non-finite value are needed: NaN in a coordinate and infinity in a tilt show
  // that the check is not limited to positions.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  auto d = decoded_with_layers({1});
  VPoint good{1, 2, 0.5f}, bad_x{nan, 2, 0.5f}, bad_tilt{3, 4, 0.5f};
  bad_tilt.tilt[1] = inf;
  auto line = [](std::vector<VPoint> points, float size) { return VStrokeData{std::move(points), false, {1, 2, 3}, size, 0}; };
  // Sizes are held between 0.05 and 32, so 0.01 and 100 move to the nearer limit, while NaN has no
  // nearer limit and becomes 1. The second line loses both samples and disappears, so the lines
  // checked below are the first, third and fourth saved ones.
  d.record.vector_strokes = {VStrokeSet{1, 9,
                                        {line({good, bad_x, good}, 0.01f), line({bad_x, bad_tilt}, 1.0f),
                                         line({good}, 100.0f), line({good}, nan)}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(doc->carried);
  ASSERT_EQ(doc->carried->record.vector_strokes.size(), 1u);
  const auto& lines = doc->carried->record.vector_strokes[0].strokes;
  ASSERT_EQ(lines.size(), 3u) << "the line without a drawable sample is gone";
  EXPECT_EQ(lines[0].points, (std::vector<VPoint>{good, good}));
  EXPECT_EQ(lines[0].size_scale, 0.05f);
  EXPECT_EQ(lines[1].size_scale, 32.0f);
  EXPECT_EQ(lines[2].size_scale, 1.0f);
}

// A line's id is its place in the saved list, dropped lines included: the next id stays above
// the last kept line's place, is at least 1, and never falls below the saved value. A later
// list for the same layer replaces an earlier one.
TEST(DocRestoreCarried, StrokeListsKeepTheirNextIdAboveTheirLinesAndTheLastListWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each line has a single sample, so passing NaN for x removes the whole line.
  auto line = [](float x) { return VStrokeData{{VPoint{x, 2, 0.5f}}, false, {1, 2, 3}, 1.0f, 0}; };
  struct Case {
    const char* what;
    std::uint64_t saved_next;
    std::vector<VStrokeData> lines;
    std::uint64_t next;
  } cases[] = {
      {"places 0 to 3, the last one dropped", 0, {line(1), line(2), line(3), line(nan)}, 3},
      {"a gap before the last kept line", 0, {line(nan), line(nan), line(1)}, 3},
      {"the saved value is larger", 9, {line(1), line(2)}, 9},
      {"no line kept", 0, {line(nan)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = decoded_with_layers({1});
    d.record.vector_strokes = {VStrokeSet{1, c.saved_next, c.lines}};
    auto doc = restore(std::move(d));
    ASSERT_TRUE(doc) << doc.error();
    // The list stays even when none of its lines do, as the last case needs.
    ASSERT_EQ(doc->carried->record.vector_strokes.size(), 1u);
    EXPECT_EQ(doc->carried->record.vector_strokes[0].next_stroke_id, c.next);
  }

  auto d = decoded_with_layers({1, 2});
  // The first list of layer 1 gives way to the third, which keeps its own later place. That is why
  // layer 2 comes first in the result.
  d.record.vector_strokes = {VStrokeSet{1, 5, {line(1)}}, VStrokeSet{2, 5, {line(2)}},
                             VStrokeSet{1, 7, {line(3), line(4)}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& sets = doc->carried->record.vector_strokes;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].layer_id, 2u);
  EXPECT_EQ(sets[1].layer_id, 1u);
  EXPECT_EQ(sets[1].strokes.size(), 2u);
  EXPECT_EQ(sets[1].next_stroke_id, 7u);
}

// Damaged hints are dropped one by one and the row survives, as on layer 2. Two rows for one layer
// lose both, since neither can be preferred. The first row of layer 3 also names its own layer,
// but the duplicate is what gets reported.
TEST(DocRestoreExtras, ColorizeRowsAndHints) {
  auto d = decoded_with_layers({1, 2, 3});
  // 70000 points are over the limit of 65536, so on loading the whole hint goes instead of being
  // shortened.
  ColorizeHintData huge{{1, 2, 3, 255}, 4.0f, std::vector<Vec2f>(70000, Vec2f{10, 10})};
  ColorizeHintData bad{{1, 2, 3, 255}, 4.0f, {Vec2f{std::nanf(""), 1}}};
  d.record.colorize_layers = {ColorizeLayerData{2, 1, {huge, bad}, 0, {}, {}},
                              ColorizeLayerData{3, 3, {}, 0, {}, {}},
                              ColorizeLayerData{3, 1, {}, 0, {}, {}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->warnings,
            (std::vector<std::string>{
                "layer 2: 2 of its Colorize hints could not be read and were dropped",
                "layer 3: its Colorize hints could not be restored (duplicate row); the layer "
                "keeps its pixels",
                "layer 3: its Colorize hints could not be restored (duplicate row); the layer "
                "keeps its pixels"}));
  EXPECT_TRUE(doc->layers_state.layers[1].colorize);
  EXPECT_FALSE(doc->layers_state.layers[2].colorize);
}

// Clipping shortens a hint that is too long and keeps it, unlike loading, which drops it.
TEST(DocRestoreExtras, ClippedHintsKeepTheirFirstPointsAndSplitAtTheEdge) {
  ColorizeHintData long_hint{{0, 0, 0, 255}, 2.0f, std::vector<Vec2f>(70000, Vec2f{5, 5})};
  auto clipped = clip_colorize_hints({long_hint}, 100, 100);
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0].points.size(), 65536u);

  // In, far out, back in: two pieces, each cut at the canvas plus the 2-pixel margin.
  ColorizeHintData out_and_back{{0, 0, 0, 255}, 2.0f, {{50, 50}, {1e6f, 50}, {50, 60}}};
  // The canvas is 100 wide, so the right edge for clipping is 100 + 2 = 102. The first piece ends
  // there and the second starts there on the way back.
  clipped = clip_colorize_hints({out_and_back}, 100, 100);
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_FLOAT_EQ(clipped[0].points.back()[0], 102.0f);
  EXPECT_FLOAT_EQ(clipped[1].points.front()[0], 102.0f);
}

// An effect entry is a layer, its output layers and its effects. Layer 1 has one shadow and one
// output and is kept; layer 3 has one overlay and no output, so its effects are dropped.
TEST(DocRestoreExtras, EffectsClonesAndFillsNeedSoundRows) {
  auto d = decoded_with_layers({1, 2, 3, 4, 5});
  LayerEffectEntry fx{1, {2}, {}};
  // Effects share the layers' blend codes: 26 opens as Dissolve.
  fx.effects.drop_shadows.push_back(EffectShadowWire{{0, 0, 0}, 26, {1, -360, 1000, 0, 1000}});
  LayerEffectEntry short_outputs{3, {}, {}};
  short_outputs.effects.overlays.push_back(EffectOverlayWire{{1, 1, 1}, 0, 1});
  d.record.layer_effects = {fx, short_outputs};
  d.record.clone_layer_links = {CloneLayerLink{4, 5, 16384, -16384}, CloneLayerLink{5, 4, 0, 0}};
  PatternFillData pattern{"p", "id", 1, 1, {1, 2, 3, 4}, 0.5, {0, 0}};
  d.record.fill_layers = {{4, FillKind{pattern}}};
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  const auto& l = doc->layers_state.layers;
  ASSERT_TRUE(l[0].live_effects);
  EXPECT_EQ(l[0].live_effects->drop_shadows[0].blend_mode, BlendMode::Dissolve);
  EXPECT_FALSE(l[2].live_effects);
  EXPECT_FALSE(l[3].clone_source);  // 4 and 5 clone each other: a chain
  EXPECT_FALSE(l[3].fill);
  // Counts this one text instead of comparing the list, because the other dropped entries may add
  // warnings of their own.
  EXPECT_EQ(std::ranges::count(doc->warnings,
                               std::string("layer 4: its pattern fill is unusable and was dropped; "
                                           "the layer keeps its pixels")),
            1);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// References a damaged file may point back along or chain without end open bounded: a
// symbol whose artwork is painted with its own pattern draws one tile deep, transform
// parents that follow each other lose the link that closes the loop, and a chain of them
// longer than the limit keeps only its first links.
TEST(DocRestoreReferences, SelfReferencesAndLongChainsLoadBounded) {
  // Fifteen layers leave room for the loop between 2 and 3 and for a chain from 4 to 15.
  auto d = decoded_with_layers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  ObjectWire square;
  square.id = 41;
  square.subpaths = {SubPathWire{{AnchorWire{{0, 0}, {0, 0}, {0, 0}, 0}, AnchorWire{{64, 0}, {64, 0}, {64, 0}, 0},
                                  AnchorWire{{64, 64}, {64, 64}, {64, 64}, 0}},
                                 true}};
  square.appearance.rows = {FillWire{PaintSolid{{255, 0, 0, 255}}, 0, true}};
  SymbolData symbol;
  symbol.id = 3;
  symbol.scene = {Shadow{square}};
  // Points object 41, inside symbol 3, at symbol 3 as its pattern. The paint takes the place of
  // the solid color in row 0.
  symbol.pattern_paints = {PatternPaintData{41, 0, 3, {0, 0}, {8, 8}, {1, 0, 0, 1, 0, 0}, 1.0f}};
  d.record.symbols = {symbol};
  ShadowGroup instance;
  instance.id = 40;
  instance.children = {Shadow{square}};
  d.record.vector_trees = {VectorTreeEntry{1, 100, {Shadow{instance}}}};
  // Ties group 40 to symbol 3; the restored group reports it in its symbol field.
  d.record.symbol_pairs = {{40, 3}};
  d.record.pattern_paints = {PatternPaintData{41, 0, 3, {0, 0}, {8, 8}, {1, 0, 0, 1, 0, 0}, 1.0f}};
  // 2 and 3 follow each other; 4 follows 5 follows 6 ... follows 15.
  d.record.layer_attachments = {{2, 3}, {3, 2}};
  // Adds 11 links, from 4 to 5 up to 14 to 15.
  for (std::uint64_t id = 4; id < 15; ++id) d.record.layer_attachments.push_back({id, id + 1});
  auto doc = restore(std::move(d));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.symbols.size(), 1u);
  const auto& symbol_rows = doc->layers_state.symbols[0]->roots.at(0)->object()->appearance.rows;
  EXPECT_TRUE(std::holds_alternative<PatternPaint>(symbol_rows.at(0).paint)) << "the pattern of itself is kept";
  ASSERT_TRUE(doc->layers_state.layers[0].graphic);
  const VectorGroup* group = doc->layers_state.layers[0].graphic->nodes.at(0)->group();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->symbol, std::optional<std::uint64_t>{3});
  const auto& parents = doc->timeline.transform_parents;
  // Dropping both links would also end the loop but lose more than needed, so exactly one has to
  // remain.
  EXPECT_EQ(parents.count(2) + parents.count(3), 1u) << "one of the two links that close the loop is kept";
  // Every chain of followed layers ends within the limit.
  for (const auto& [layer, parent] : parents) {
    std::size_t steps = 0;
    // The step limit also stops the walk when a loop is left, so that such a fault shows up as a
    // failed check instead of a test that never ends.
    for (auto at = parents.find(layer); at != parents.end() && steps <= kMaxParentChain; at = parents.find(at->second))
      ++steps;
    EXPECT_LE(steps, kMaxParentChain) << "layer " << layer;
  }
}

}  // namespace
}  // namespace quoril
