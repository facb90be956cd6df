/*
 * Drives the layer structure commands (new, duplicate, delete, merge, group, move, dissolve) on a
 * CommandFixture document and checks three things: the resulting layer order, the text shown to
 * the user, and the undo history. Commands act on active_layer and selected_layers, so the tests
 * set both before a call, and a newly made layer becomes active by itself. Successful edits are
 * expected to undo in one step, while refusals must leave layers and history as they were. Where a
 * whole document matters, saved_bytes is compared before and after; where only the picture
 * matters, composite is.
 */
#include "document_commands/structure_commands.h"

#include "document_commands/command_fixture.h"

namespace quoril {
namespace {

using testing::CommandFixture;

constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kHalfBlue{0, 0, 188, 128};

TEST(StructureCommands, NewDuplicateDeleteEachUndoInOneStep) {
  CommandFixture f;
  const auto start = f.saved_bytes();
  new_layer_command(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 2u);
  EXPECT_EQ(f.doc.active_layer, 1u);
  f.paint(1, 10, 10, 280, 60, kRed);
  duplicate_layer(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 3u);
  EXPECT_EQ(f.doc.layers[2].name, "Layer 1 copy");
  EXPECT_EQ(f.doc.active_layer, 2u);
  EXPECT_EQ(f.pixels(2), f.pixels(1));
  delete_active_layer(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 2u);
  // New, duplicate and delete recorded one step each. The refusals below must add none, because
  // the undo calls at the end count on exactly these three.
  EXPECT_EQ(f.history.undo.size(), 3u);
  EXPECT_EQ(f.broken_invariant(), "");

  f.doc.active_layer = 0;
  f.doc.selected_layers = {0};
  delete_active_layer(f.ctx);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0], "Layer could not be deleted: The base paper and the last remaining layer cannot be deleted.");
  EXPECT_EQ(f.doc.layers.size(), 2u);

  // A guard that returns false stops the command before a layer is added. Clearing the hook
  // afterwards lets the rest of the test run without it.
  f.hooks.layer_command_guard = [] { return false; };
  new_layer_command(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 2u);
  f.hooks.layer_command_guard = nullptr;

  // Steps come back newest first: the deleted copy returns (3 layers), then the duplicate is taken
  // away, then the new layer, leaving 1.
  EXPECT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 3u);
  EXPECT_TRUE(f.undo());
  EXPECT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 1u);
  f.paint(0, 0, 0, 0, 0, kRed);  // no pixels: same grid
  EXPECT_EQ(f.saved_bytes(), start);
}

// A new layer made on the base of a clipping group goes above the layers clipped to it, so
// they keep their base; undo takes it away.
TEST(StructureCommands, ANewLayerOnAClippingBaseGoesAboveTheGroup) {
  CommandFixture f;
  new_layer_command(f.ctx);
  new_layer_command(f.ctx);
  new_layer_command(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 4u);
  f.doc.layers[2].clipped = f.doc.layers[3].clipped = true;  // clipped to layer 1
  const std::uint64_t base = f.doc.layers[1].id;
  f.doc.active_layer = 1;
  f.doc.selected_layers = {1};
  new_layer_command(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 5u);
  // With the base at 1 and its clipped layers at 2 and 3, the first place above the group is 4.
  // Index 2 would have made the new layer the base of the clipped ones.
  EXPECT_EQ(f.doc.active_layer, 4u) << "the new layer sits above the clipped layers";
  EXPECT_EQ(f.doc.layers[1].id, base);
  EXPECT_TRUE(f.doc.layers[2].clipped && f.doc.layers[3].clipped) << "the group keeps its layers";
  EXPECT_FALSE(f.doc.layers[4].clipped);
  EXPECT_EQ(f.broken_invariant(), "");
  EXPECT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 4u);
  EXPECT_EQ(f.doc.layers[1].id, base);
}

// The animation is taken before any copy exists: when its drawings cannot be read back the
// document keeps its layers and history; otherwise each copy gets its own member's.
TEST(StructureCommands, DuplicateCarriesTheAnimationOrChangesNothing) {
  CommandFixture f;
  new_layer_command(f.ctx);
  const std::uint64_t member = f.doc.layers[1].id;
  const std::size_t steps = f.history.undo.size();
  // The hook fails at once, so the command has to give up before it inserts a copy or records a
  // step. The error's own text ends up in the notice.
  f.hooks.capture_layer_animation = [](const std::vector<std::uint64_t>&) -> std::expected<LayerAnimationGift, GpuTileError> {
    return std::unexpected(GpuTileError::device_abandoned());
  };
  duplicate_layer(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 2u);
  EXPECT_EQ(f.history.undo.size(), steps);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0], "Layer could not be duplicated: GPU tile device has been abandoned");

  std::vector<std::uint64_t> asked;
  std::map<std::uint64_t, std::uint64_t> given;
  f.hooks.capture_layer_animation = [&](const std::vector<std::uint64_t>& ids) -> std::expected<LayerAnimationGift, GpuTileError> {
    asked = ids;
    // The hook returns a function that the command calls later, once the copies have ids, with a
    // map from source id to copy id. It writes to a variable of the test body, which outlives the
    // command.
    return [&](const std::map<std::uint64_t, std::uint64_t>& copies) { given = copies; };
  };
  duplicate_layer(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 3u);
  EXPECT_EQ(asked, std::vector<std::uint64_t>{member});
  EXPECT_EQ(given, (std::map<std::uint64_t, std::uint64_t>{{member, f.doc.layers[2].id}}));
  EXPECT_EQ(f.history.undo.size(), steps + 1);
}

TEST(StructureCommands, DeleteLockedAndStyledBundles) {
  CommandFixture f;
  for (int i = 0; i < 3; ++i) new_layer_command(f.ctx);
  // Layer 3 (index 3) owns the generated layers at 1 and 2 through a stand-in stack.
  std::map<const LayerEffects*, LiveEffectOutputs> stacks;
  auto fx = std::shared_ptr<const LayerEffects>(reinterpret_cast<const LayerEffects*>(new char[1]),
                                                [](const LayerEffects* p) { delete[] reinterpret_cast<const char*>(p); });
  stacks[fx.get()] = {{f.doc.layers[1].id, f.doc.layers[2].id}, 2};
  f.hooks.live_effect_outputs = [&](const LayerEffects& e) { return stacks.at(&e); };
  f.doc.layers[3].live_effects = fx;

  // Layer 3 is still active from its creation. Deleting it would take layers 1 and 2 along, so a
  // lock on one generated layer is enough to refuse the whole deletion.
  f.doc.layers[2].locked = true;
  delete_active_layer(f.ctx);
  EXPECT_EQ(f.notices.back(), "Layer could not be deleted: Unlock every layer that would be deleted, then try again.");
  EXPECT_EQ(f.doc.layers.size(), 4u);
  f.doc.layers[2].locked = false;

  // A generated layer alone: its owner loses the binding.
  select_single_layer(f.doc, 1);
  delete_active_layer(f.ctx);
  EXPECT_EQ(f.doc.layers.size(), 3u);
  // The owner moved from index 3 to 2 when layer 1 went. It stays in the document as a layer
  // without live effects.
  EXPECT_FALSE(f.doc.layers[2].live_effects);
  EXPECT_EQ(f.statuses.back().rfind("Live effects rasterized", 0), 0u);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 4u);
  EXPECT_TRUE(f.doc.layers[3].live_effects);

  // The styled layer takes its whole bundle.
  select_single_layer(f.doc, 3);
  delete_active_layer(f.ctx);
  // Layers 1, 2 and 3 go together and only the base layer is left.
  EXPECT_EQ(f.doc.layers.size(), 1u);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 4u);
  EXPECT_EQ(f.broken_invariant(), "");

  // A new layer never lands inside the bundle: from a generated layer or the styled layer it
  // goes above the whole bundle; from a plain layer, above that layer.
  for (const std::uint64_t active : {1u, 2u, 3u}) {
    select_single_layer(f.doc, active);
    // Position 4 is just above the styled layer at 3, whichever member of the bundle is active.
    EXPECT_EQ(new_layer_position(f.ctx), 4u) << active;
  }
  select_single_layer(f.doc, 1);
  new_layer_command(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 5u);
  EXPECT_EQ(f.doc.active_layer, 4u);
  EXPECT_TRUE(f.doc.layers[3].live_effects) << "the styled layer stays right above its generated layers";
  ASSERT_TRUE(f.undo());
  select_single_layer(f.doc, 0);
  EXPECT_EQ(new_layer_position(f.ctx), 1u);
  EXPECT_EQ(f.broken_invariant(), "");
}

TEST(StructureCommands, RemovingACloneSourceBreaksLinksUndoably) {
  CommandFixture f;
  new_layer_command(f.ctx);
  for (int i = 0; i < 3; ++i) {
    new_layer_command(f.ctx);
    // Layers 2, 3 and 4 all link to layer 1 by its id, so deleting that one layer has to clear
    // three links.
    f.doc.layers.back().clone_source = CloneLink{f.doc.layers[1].id, 0, 0};
  }
  select_single_layer(f.doc, 1);
  // Taken after the selection is set, so the comparison after undo covers the links and everything
  // else that is saved.
  const auto before = f.saved_bytes();
  delete_active_layer(f.ctx);
  EXPECT_EQ(f.statuses.back().substr(0, 21), "3 clone links broken:");
  for (const auto& l : f.doc.layers) EXPECT_FALSE(l.clone_source);
  ASSERT_TRUE(f.undo());
  for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(f.doc.layers[i].clone_source);
  EXPECT_EQ(f.saved_bytes(), before);
}

// Merging keeps the picture: the composite after Merge Down equals the composite before, for
// every blend mode of the upper layer over an opaque lower layer, mixed in linear light or on
// the stored values.
TEST(StructureCommands, MergeDownMatchesTheReferenceCompositePerBlendMode) {
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues})
    for (std::uint8_t m = 0; m < kBlendModeCount; ++m) {
      BlendMode mode = *blend_mode_from_byte(m);
      // PassThrough and Dissolve are left out; every other mode is tried under both ways of
      // mixing.
      if (mode == BlendMode::PassThrough || mode == BlendMode::Dissolve) continue;
      SCOPED_TRACE(mixing == ColorMixing::LinearLight ? "linear light" : "stored values");
      CommandFixture f(40, 30);
      f.doc.color_mixing = mixing;
      f.paint(0, 0, 0, 40, 30, {200, 180, 40, 255});
      new_layer_command(f.ctx);
      f.paint(1, 5, 5, 35, 25, kHalfBlue);
      // The upper layer now has bare, half covered and fully opaque areas, and its 0.75 opacity
      // applies on top of these, so one merge covers several alpha cases.
      f.paint(1, 10, 10, 20, 20, {90, 30, 160, 255});
      f.doc.layers[1].blend_mode = mode;
      f.doc.layers[1].opacity = 0.75f;
      const auto picture = f.composite();
      merge_down(f.ctx);
      // The streamed text is evaluated only when the assertion fails, that is, when a notice
      // exists, so front() is not reached on an empty list.
      ASSERT_TRUE(f.notices.empty()) << blend_mode_name(mode) << " " << f.notices.front();
      ASSERT_EQ(f.doc.layers.size(), 1u) << blend_mode_name(mode);
      EXPECT_EQ(f.doc.layers[0].blend_mode, BlendMode::Normal);
      // The comparison is exact. Any rounding in the merge that differs from the compositor's
      // shows up here, even by one step in one channel.
      EXPECT_EQ(f.composite(), picture) << blend_mode_name(mode);
      ASSERT_TRUE(f.undo());
      EXPECT_EQ(f.doc.layers.size(), 2u);
      EXPECT_EQ(f.doc.layers[1].blend_mode, mode);
      EXPECT_EQ(f.composite(), picture);
    }
}

TEST(StructureCommands, MergeDownRefusals) {
  // Each case changes a document whose merge is set up with opaque lower layers. The expected text
  // is a prefix, and a leading "status:" marks a message that goes to the status line instead of a
  // notice.
  struct Case {
    const char* what;
    std::function<void(CommandFixture&)> setup;
    std::string expected;
  };
  const std::string preserve = "Cannot preserve this merge";
  std::vector<Case> cases = {
      {"bottom active", [](CommandFixture& f) { select_single_layer(f.doc, 0); },
       "status:The bottom layer has nothing below it"},
      {"locked", [](CommandFixture& f) { f.doc.layers[1].locked = true; },
       "status:Unlock this layer and the one below it to merge them"},
      {"hidden upper", [](CommandFixture& f) { f.doc.layers[2].visible = false; }, preserve},
      {"multiply over translucent", [](CommandFixture& f) {
         f.doc.layers[2].blend_mode = BlendMode::Multiply;
         // One pixel of alpha 254 is enough to refuse, even at 0,0, outside the upper layer's
         // painted area that starts at 5,5.
         f.paint(1, 0, 0, 1, 1, {0, 0, 0, 254});
       }, preserve},
      {"multiply over opacity 0.99", [](CommandFixture& f) {
         f.doc.layers[2].blend_mode = BlendMode::Multiply;
         // Every stored pixel is still opaque here; the layer's opacity alone makes the lower
         // layer translucent.
         f.doc.layers[1].opacity = 0.99f;
       }, preserve},
      {"clipped above", [](CommandFixture& f) {
         new_layer_command(f.ctx);
         f.doc.layers[3].clipped = true;
         // The clipped layer became active when it was made, so layer 2 is selected again to be
         // the one merged down.
         select_single_layer(f.doc, 2);
       }, preserve},
      {"lower has mask", [](CommandFixture& f) { f.doc.layers[1].mask = LayerMask{TileGrid(f.doc.tile_count), true}; },
       "Cannot merge into this layer"},
      {"folder boundary", [](CommandFixture& f) {
         FolderNode n;
         n.id = f.doc.next_folder_id++;
         f.doc.folders.push_back(n);
         // Only the upper layer enters the folder, which leaves the boundary between the two
         // layers to be merged.
         f.doc.layers[2].folder = n.id;
       }, "Cannot merge across a folder boundary"},
      {"animation", [](CommandFixture& f) { f.hooks.timeline_frame_count = [] { return 2u; }; },
       "Unavailable with a multi-frame animation"},
  };
  for (auto& c : cases) {
    CommandFixture f;
    f.paint(0, 0, 0, 300, 200, {255, 255, 255, 255});
    new_layer_command(f.ctx);
    f.paint(1, 0, 0, 300, 200, {255, 255, 255, 255});
    new_layer_command(f.ctx);
    f.paint(2, 5, 5, 50, 50, kRed);
    c.setup(f);
    // Taken after the setup has made its own changes and history steps, so only what merge_down
    // does is measured.
    const auto before = f.saved_bytes();
    const std::size_t entries = f.history.undo.size();
    merge_down(f.ctx);
    // A notice wins over a status, and if the command said nothing the text is empty and the
    // prefix check fails.
    std::string got = !f.notices.empty() ? f.notices.back() : (!f.statuses.empty() ? "status:" + f.statuses.back() : "");
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what;
    EXPECT_EQ(f.history.undo.size(), entries) << c.what;
    EXPECT_EQ(f.saved_bytes(), before) << c.what;
  }
}

TEST(StructureCommands, MergeOntoACloneLeavesAPlainLayerAndUndoRestoresTheLink) {
  CommandFixture f;
  new_layer_command(f.ctx);
  f.paint(1, 0, 0, 100, 100, kRed);
  new_layer_command(f.ctx);
  f.doc.layers[2].clone_source = CloneLink{f.doc.layers[1].id, 0, 0};
  f.paint(2, 0, 0, 100, 100, kRed);
  f.doc.layers[2].opacity = 0.5f;
  new_layer_command(f.ctx);
  // The last layer made is active, so merge_down merges layer 3 into the clone at index 2.
  f.paint(3, 50, 50, 150, 150, kHalfBlue);
  merge_down(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 3u);
  EXPECT_FALSE(f.doc.layers[2].clone_source);
  // The old opacity of 0.5 is now part of the merged pixels. Keeping it on the layer as well would
  // fade them twice.
  EXPECT_EQ(f.doc.layers[2].opacity, 1.0f);
  ASSERT_TRUE(f.undo());
  ASSERT_EQ(f.doc.layers.size(), 4u);
  EXPECT_TRUE(f.doc.layers[2].clone_source);
  EXPECT_EQ(f.doc.layers[2].opacity, 0.5f);
}

TEST(StructureCommands, MergeVisibleKeepsHiddenLayersAndRefusesAcrossFolders) {
  CommandFixture f;
  f.paint(0, 0, 0, 300, 200, {255, 255, 255, 255});
  for (int i = 0; i < 3; ++i) new_layer_command(f.ctx);
  f.paint(1, 0, 0, 80, 80, kRed);
  f.paint(3, 40, 40, 120, 120, kHalfBlue);
  f.doc.layers[2].visible = false;
  const std::uint64_t hidden = f.doc.layers[2].id;
  const auto picture = f.composite();
  merge_visible(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 2u);
  // Layers 0, 1 and 3 become one layer at the bottom, and the hidden layer, skipped by the merge,
  // follows at index 1 with its id intact.
  EXPECT_EQ(f.doc.layers[1].id, hidden);
  EXPECT_EQ(f.composite(), picture);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 4u);

  FolderNode n;
  n.id = f.doc.next_folder_id++;
  f.doc.folders.push_back(n);
  f.doc.layers[3].folder = n.id;
  merge_visible(f.ctx);
  EXPECT_EQ(f.notices.back().rfind("Cannot flatten across a folder boundary", 0), 0u);
  EXPECT_EQ(f.doc.layers.size(), 4u);
}

TEST(StructureCommands, GroupMoveAndDissolve) {
  CommandFixture f;
  for (int i = 0; i < 4; ++i) new_layer_command(f.ctx);
  f.doc.selected_layers = {1, 3};
  f.doc.active_layer = 3;
  group_selected_layers(f.ctx);
  ASSERT_EQ(f.doc.folders.size(), 1u);
  const std::uint64_t g = f.doc.folders[0].id;
  EXPECT_EQ(f.broken_invariant(), "");
  // Layers 1 and 3 were not neighbours. The run of 2 shows that grouping moved them together, as a
  // folder's layers have to be contiguous.
  EXPECT_EQ(folder_run(f.doc, g).count, 2u);

  // Into another folder is refused by the tree and restores the selection.
  const std::uint64_t outer = f.doc.layers[4].id;
  f.doc.selected_layers = {2, 4};
  f.doc.active_layer = 4;
  group_selected_layers(f.ctx);
  EXPECT_EQ(f.notices.back().rfind("Cannot group these layers", 0), 0u);
  EXPECT_EQ(f.doc.selected_layers, (std::vector<std::uint64_t>{2, 4}));

  move_layer_to_folder(f.ctx, outer, true, g);
  EXPECT_EQ(folder_run(f.doc, g).count, 3u);
  const std::size_t entries = f.history.undo.size();
  // Dropping a layer on itself records nothing.
  reorder_layer(f.ctx, outer, outer, 1);
  EXPECT_EQ(f.history.undo.size(), entries);

  // The move into the folder may have changed the layer's index, so it is looked up again by id.
  select_single_layer(f.doc, *layer_index_of(f.doc, outer));
  // Masks are kept apart from the folder nodes under the folder's id, so dissolving has to remove
  // both and undo has to restore both.
  f.doc.folder_masks[g] = LayerMask{TileGrid(f.doc.tile_count), true};
  dissolve_active_folder(f.ctx);
  EXPECT_TRUE(f.doc.folders.empty());
  EXPECT_TRUE(f.doc.folder_masks.empty());
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.folders.size(), 1u);
  EXPECT_EQ(f.doc.folder_masks.size(), 1u);
  EXPECT_EQ(f.broken_invariant(), "");

  delete_folder(f.ctx, g);
  EXPECT_TRUE(f.doc.folders.empty());
  // Unlike dissolving, deleting the folder takes its 3 layers along: 5 - 3 = 2.
  EXPECT_EQ(f.doc.layers.size(), 2u);
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.doc.layers.size(), 5u);
  EXPECT_EQ(folder_run(f.doc, g).count, 3u);
}

}  // namespace
}  // namespace quoril
