/*
 * Checks the layer and folder property commands mainly through what they leave in the undo
 * history: how many entries, of which kind, and with which earlier values. Slider-like edits of
 * opacity and fill merge into one entry that holds the value from before the drag, while toggles
 * add an entry each time. The document revision is followed separately, because some edits are
 * recorded without moving it. Set-up often changes the document directly, so that only the command
 * under test appears in the history.
 */
#include "document_commands/layer_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

// A fixed 512 by 512 document with a notice collector; the remaining hooks stay unset until a test
// needs one.
struct Fixture {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  UndoHistory history;
  LayerCommandHooks hooks;
  std::vector<std::string> notices;
  LayerCommandContext ctx{doc, history, store, hooks};

  explicit Fixture(std::size_t layers = 3) {
    doc = build_new_document(store, 512, 512, std::nullopt);
    // Starts at 1 because the new document already has a layer. Each layer goes above the active
    // one straight into the document, so the history begins empty.
    for (std::size_t i = 1; i < layers; ++i) add_raster_layer(doc, doc.active_layer + 1);
    hooks.show_notice = [this](std::string_view t, std::string_view b) {
      notices.push_back(std::string(t) + ": " + std::string(b));
    };
  }
  bool undo() {
    SharedRecord<Timeline> timeline;
    return !std::holds_alternative<UndoNothing>(
        undo_last_entry(history, UndoStepInputs{doc, timeline, store, 512, 512, 72, nullptr}));
  }
  // Gives null when the history is empty or its newest entry is of another kind. The pointer leads
  // into the history, so it is fetched again after each command.
  const LayerPropertiesEntry* newest_props() const {
    return history.undo.empty() ? nullptr : history.undo.back().as<LayerPropertiesEntry>();
  }
};

TEST(LayerCommands, AddLayerBelowNeverGoesUnderTheBottom) {
  Fixture f(1);
  // With a single layer, below would mean index 0, but the new layer is placed at index 1 above
  // the bottom one.
  add_layer_below(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 2u);
  EXPECT_EQ(f.doc.active_layer, 1u);
  ASSERT_EQ(f.history.undo.size(), 1u);
  auto* added = f.history.undo.back().as<LayerAddedEntry>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->index, 1u);
  EXPECT_EQ(added->layer_id, f.doc.layers[1].id);
  // The active layer is at index 1 now, so the new one takes that place and pushes Layer 1 up to
  // index 2.
  add_layer_below(f.ctx);
  EXPECT_EQ(f.doc.active_layer, 1u);
  EXPECT_EQ(f.doc.layers[2].name, "Layer 1");

  f.hooks.layer_command_guard = [] { return false; };
  add_layer_below(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 3u);
}

TEST(LayerCommands, AddFolderRecordsTheTreeAndRefusesWithoutIds) {
  Fixture f;
  add_folder(f.ctx);
  ASSERT_EQ(f.history.undo.size(), 1u);
  EXPECT_TRUE(f.history.undo.back().as<LayerStructureEntry>());
  EXPECT_EQ(f.doc.folders.back().name, "Group 1");
  // With the largest 64-bit value as the next id there is no further id to hand out. The command
  // leaves the folders and the history alone and shows one notice.
  f.doc.next_folder_id = ~std::uint64_t{0};
  add_folder(f.ctx);
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.doc.folders.size(), 1u);
  EXPECT_EQ(f.notices.size(), 1u);
  // The ids are still used up, yet the notice names the device, so the store is checked before the
  // ids.
  f.store->abandoned = true;
  add_folder(f.ctx);
  EXPECT_EQ(f.notices.back(), "Layer structure could not be changed: GPU tile device has been abandoned");
}

TEST(LayerCommands, RenamesRecordOnlyWhereTheyShould) {
  Fixture f;
  // Giving a layer the name it already has records nothing.
  rename_layer(f.ctx, 1, "Layer 1");
  EXPECT_TRUE(f.history.undo.empty());
  rename_layer(f.ctx, 1, "Sky");
  ASSERT_TRUE(f.newest_props());
  EXPECT_EQ(f.newest_props()->props.name, "Layer 1");
  // Index 9 is outside the three layers and is ignored, so the two entries counted below are the
  // rename to Sky and the folder rename.
  rename_layer(f.ctx, 9, "nowhere");
  auto id = *new_folder_node(f.doc);
  rename_folder(f.ctx, id, "Group 1");
  EXPECT_EQ(f.history.undo.size(), 2u);
  EXPECT_TRUE(f.history.undo.back().as<FolderPropertiesEntry>());
}

TEST(LayerCommands, OpacityDragsCoalesce) {
  Fixture f;
  // All the steps share one entry, which keeps 1.0 from before the drag, so a single undo returns
  // to full opacity.
  for (float v = 0.95f; v >= 0.5f; v -= 0.05f) set_layer_opacity(f.ctx, v);
  ASSERT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.newest_props()->props.opacity, 1.0f);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(active_layer(f.doc).opacity, 1.0f);
  set_layer_opacity(f.ctx, 0.5f);
  set_layer_opacity(f.ctx, std::nanf(""));
  EXPECT_FALSE(std::isnan(active_layer(f.doc).opacity));
  // Another kind of entry in between ends the stream.
  push_undo_entry(f.history, LayerTilesEntry{{}, std::nullopt, active_layer(f.doc).id});
  set_layer_opacity(f.ctx, 0.3f);
  set_layer_opacity(f.ctx, 0.2f);
  // The three entries are the 0.5 edit, the tiles entry, and the pair 0.3 and 0.2 merged into one.
  EXPECT_EQ(f.history.undo.size(), 3u);
}

TEST(LayerCommands, NudgeBlendClippingAndReset) {
  Fixture f;
  // Set directly, so it is not recorded. The first nudge would reach 1.05 and is cut to 1.0; the
  // second changes nothing and adds no entry.
  active_layer(f.doc).opacity = 0.95f;
  nudge_layer_opacity(f.ctx, 0.1f);
  EXPECT_EQ(active_layer(f.doc).opacity, 1.0f);
  EXPECT_EQ(f.history.undo.size(), 1u);
  nudge_layer_opacity(f.ctx, 0.1f);
  EXPECT_EQ(f.history.undo.size(), 1u);

  set_layer_blend_mode(f.ctx, BlendMode::Normal);
  EXPECT_EQ(f.history.undo.size(), 1u);
  auto rev = f.doc.revision;
  // Two toggles restore the original state but do not merge: the count goes from 1 to 3, and each
  // moves the revision by one.
  toggle_layer_clipping(f.ctx, 1);
  toggle_layer_clipping(f.ctx, 1);
  EXPECT_EQ(f.history.undo.size(), 3u);
  EXPECT_EQ(f.doc.revision, rev + 2);
  // The layer is already Normal at opacity 1.0, and the reset still records an entry.
  reset_layer_blend_and_opacity(f.ctx, active_layer(f.doc).id);
  EXPECT_EQ(f.history.undo.size(), 4u);
}

TEST(LayerCommands, BlendModeCycle) {
  struct Case {
    BlendMode from, to;
  };
  // HardMixSoft wraps round to Normal. PassThrough continues at Multiply, just as Normal does.
  // Each case gets a new fixture, so the entry checked comes from its own cycle step.
  for (auto c : std::vector<Case>{{BlendMode::HardMixSoft, BlendMode::Normal},
                                  {BlendMode::LighterColor, BlendMode::Dissolve},
                                  {BlendMode::PassThrough, BlendMode::Multiply},
                                  {BlendMode::Normal, BlendMode::Multiply}}) {
    Fixture f;
    active_layer(f.doc).blend_mode = c.from;
    cycle_blend_mode(f.ctx);
    EXPECT_EQ(active_layer(f.doc).blend_mode, c.to) << blend_mode_name(c.from);
    ASSERT_TRUE(f.newest_props());
    EXPECT_EQ(f.newest_props()->props.blend_mode, c.from);
  }
}

TEST(LayerCommands, FolderEditsAlwaysRecord) {
  Fixture f;
  auto id = *new_folder_node(f.doc);
  auto rev = f.doc.revision;
  // Recording and revision are separate here: setting Normal adds an entry but leaves the revision
  // alone, while the change to Pass Through moves both.
  set_folder_blend_mode(f.ctx, id, BlendMode::Normal);
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.doc.revision, rev);
  set_folder_blend_mode(f.ctx, id, BlendMode::PassThrough);
  EXPECT_EQ(f.doc.revision, rev + 1);
  toggle_folder_visibility(f.ctx, id);
  EXPECT_EQ(f.doc.revision, rev + 2);
  EXPECT_EQ(f.history.undo.size(), 3u);
  // An id that matches no folder adds no entry.
  set_folder_blend_mode(f.ctx, 999, BlendMode::Multiply);
  EXPECT_EQ(f.history.undo.size(), 3u);
}

TEST(LayerCommands, FolderOpacityDragClampsAndCoalesces) {
  Fixture f;
  auto id = *new_folder_node(f.doc);
  // The entry keeps the opacity of 1.0 from before the first value of the drag.
  for (float v = 0.9f; v > 0.2f; v -= 0.1f) set_folder_opacity(f.ctx, id, v);
  ASSERT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.history.undo.back().as<FolderPropertiesEntry>()->props.opacity, 1.0f);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(find_folder(f.doc, id)->opacity, 1.0f);
  set_folder_opacity(f.ctx, id, 0.5f);
  set_folder_opacity(f.ctx, id, 1.7f);
  EXPECT_EQ(find_folder(f.doc, id)->opacity, 1.0f);
  set_folder_opacity(f.ctx, id, -0.3f);
  EXPECT_EQ(find_folder(f.doc, id)->opacity, 0.0f);
  set_folder_opacity(f.ctx, id, std::nanf(""));
  EXPECT_EQ(find_folder(f.doc, id)->opacity, 0.0f);
  EXPECT_EQ(f.history.undo.size(), 1u);  // the drag after the undo coalesced into one step
  // Pass Through folders change the revision when the opacity crosses 1.
  find_folder(f.doc, id)->blend_mode = BlendMode::PassThrough;
  auto rev = f.doc.revision;
  set_folder_opacity(f.ctx, id, 1.0f);
  EXPECT_EQ(f.doc.revision, rev + 1);
}

// A folder's Fill clamps, coalesces a drag into one step and comes back whole with an undo; every
// change moves the revision, since the layers in a Pass Through folder blend by it.
TEST(LayerCommands, FolderFillDragClampsCoalescesAndUndoes) {
  Fixture f;
  auto id = *new_folder_node(f.doc);
  find_folder(f.doc, id)->blend_mode = BlendMode::PassThrough;
  auto rev = f.doc.revision;
  for (float v = 0.9f; v > 0.2f; v -= 0.1f) set_folder_fill(f.ctx, id, v);
  EXPECT_GT(f.doc.revision, rev);
  ASSERT_EQ(f.history.undo.size(), 1u);
  // Repeatedly subtracting 0.1f gathers rounding error, so the last value is compared with a
  // tolerance. Opacity stays at 1.0 because the fill is a separate property.
  EXPECT_NEAR(find_folder(f.doc, id)->fill, 0.3f, 1e-5f);
  EXPECT_EQ(find_folder(f.doc, id)->opacity, 1.0f);
  rev = f.doc.revision;
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(find_folder(f.doc, id)->fill, 1.0f);
  // Undo moves the revision forward instead of restoring the old number, so anything comparing
  // revisions notices the change.
  EXPECT_GT(f.doc.revision, rev);
  for (const auto& [given, kept] : {std::pair{1.7f, 1.0f}, {-0.3f, 0.0f}, {std::nanf(""), 0.0f}}) {
    set_folder_fill(f.ctx, id, given);
    EXPECT_EQ(find_folder(f.doc, id)->fill, kept) << given;
  }
}

TEST(LayerCommands, GeneratedLayersReleaseTheirOwnerInTheSameStep) {
  Fixture f;
  std::vector<std::string> released;
  // Layer 2 has the single owner 1, and every other layer reports ambiguous owners.
  f.hooks.find_effect_owner = [](std::uint64_t id) {
    return id == 2 ? EffectOwner{EffectOwner::Kind::Owner, 1} : EffectOwner{EffectOwner::Kind::Ambiguous, 0};
  };
  f.hooks.release_owner_binding = [&](std::uint64_t owner, std::uint64_t layer) {
    released.push_back(std::to_string(owner) + "->" + std::to_string(layer));
  };
  select_single_layer(f.doc, 2);
  toggle_active_layer_visibility(f.ctx);
  // The release and the visibility change are held in one group entry, so the history grows by one
  // step rather than two.
  EXPECT_EQ(released, (std::vector<std::string>{"1->2"}));
  ASSERT_EQ(f.history.undo.size(), 1u);
  EXPECT_TRUE(f.history.undo.back().as<GroupEntry>());
  // With ambiguous owners the command stops before touching the layer: it stays visible, and only
  // the notice is added.
  toggle_layer_visibility(f.ctx, 1);
  EXPECT_EQ(f.notices.back(), "Layer visibility could not be changed: This generated effect layer is shared by ambiguous owners.");
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_TRUE(f.doc.layers[1].visible);
}

}  // namespace
}  // namespace quoril
