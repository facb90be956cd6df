/*
 * Runs the clone layer commands, the clone refresh queue and the document mode switch on an
 * in-memory document, then checks the layer stack, the number of undo entries and the texts
 * collected by the fixture. The steps inside a test build on one another, so layer indexes,
 * history counts and the remembered tools depend on the calls before them. The mode switch reaches
 * the tool state through callbacks, and the tests read its choice back from local variables.
 */
#include "document_commands/clone_commands.h"
#include "document_commands/document_mode.h"
#include "document_commands/command_fixture.h"
#include "document_commands/structure_commands.h"

namespace quoril {
namespace {

using testing::CommandFixture;

TEST(CloneCommands, CreateBreakAndOffset) {
  CommandFixture f;
  // The fixture starts with one layer, so the new layer lands at index 1 and its clone directly
  // above it at index 2.
  new_layer_command(f.ctx);
  set_layer_name(f.doc, 1, "Ink");
  f.paint(1, 10, 10, 40, 40, {0, 0, 0, 255});
  create_clone_layer(f.ctx);
  ASSERT_EQ(f.doc.layers.size(), 3u);
  EXPECT_EQ(f.doc.layers[2].name, "Ink clone");
  ASSERT_TRUE(f.doc.layers[2].clone_source);
  EXPECT_EQ(f.doc.layers[2].clone_source->source_id, f.doc.layers[1].id);
  EXPECT_EQ(f.pixels(2), f.pixels(1));

  // Cloning a clone is refused with its own detail.
  create_clone_layer(f.ctx);
  EXPECT_EQ(f.statuses.back(),
            "Clone Layer is not available here: A clone cannot be cloned again: clone the source layer instead.");
  EXPECT_EQ(f.doc.layers.size(), 3u);

  // The offset is limited to 16384 either way: step 8 asks for 16000 and is kept, step 9 asks for
  // 18000 and is cut. All ten calls merge into one entry.
  const std::size_t entries = f.history.undo.size();
  for (int step = 1; step <= 10; ++step) set_clone_offset(f.ctx, pack_clone_offset(2000 * step, -2000 * step));
  EXPECT_EQ(f.doc.layers[2].clone_source->offset_x, 16384);
  EXPECT_EQ(f.doc.layers[2].clone_source->offset_y, -16384);
  EXPECT_EQ(f.history.undo.size(), entries + 1) << "a drag leaves one entry";

  // The lock is set directly, without a history entry, so the undo further down reverts the break
  // and nothing else.
  f.doc.layers[2].locked = true;
  break_clone_link(f.ctx, f.doc.layers[2].id);
  EXPECT_EQ(f.statuses.back(), "Layer is locked: Unlock the layer to break its clone link.");
  f.doc.layers[2].locked = false;
  break_clone_link(f.ctx, f.doc.layers[2].id);
  EXPECT_FALSE(f.doc.layers[2].clone_source);
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.layers[2].clone_source);

  // The source layer is selected first, because with the clone active the refusal to clone a clone
  // could hide the animation refusal.
  f.hooks.animation_mode = [] { return true; };
  select_single_layer(f.doc, 1);
  create_clone_layer(f.ctx);
  EXPECT_EQ(f.notices.back().rfind("Clone layers are unavailable in Animation", 0), 0u);
  auto [title, detail] = clone_refusal_status(f.doc, "Brush");
  EXPECT_EQ(title, "Brush is not available on a clone layer");
  EXPECT_NE(detail.find("'the source layer'"), std::string::npos);
}

TEST(CloneCommands, RefreshQueueTurnsWholeWhenListsOutgrowTheCanvas) {
  CommandFixture f;  // 2 tiles
  new_layer_command(f.ctx);
  create_clone_layer(f.ctx);
  CloneRefreshMap map;
  // One listed cell stays a list. Adding two more gives 3, above the 2 tiles of the canvas even
  // though cell 0 is repeated, so the list gives way to an empty optional, which stands for the
  // whole layer.
  queue_clones_refresh(map, f.doc, f.doc.layers[1].id, std::vector<std::uint64_t>{0}, false);
  ASSERT_TRUE(map.begin()->second);
  queue_clones_refresh(map, f.doc, f.doc.layers[1].id, std::vector<std::uint64_t>{1, 0}, false);
  EXPECT_FALSE(map.begin()->second) << "3 cells past a 2-cell canvas: whole layer";
  CloneRefreshMap animated;
  queue_all_clones_refresh(animated, f.doc, true);
  EXPECT_TRUE(animated.empty());
}

TEST(DocumentMode, AnimationRefusalsAndTheSwitch) {
  CommandFixture f;
  new_layer_command(f.ctx);
  ModeState state;
  // The slots are indexed by mode: slot 0 belongs to Illustration and slot 1 to Vector, which is
  // why entering Vector below meets the Panel tool.
  state.remembered_tools = {1, kToolPanel, 5};
  int prepared = 0;
  f.hooks.prepare_layer_command = [&] { ++prepared; };
  ModeSwitchHooks hooks;
  std::uint8_t tool = 0, active = 7;
  hooks.active_tool = [&] { return active; };
  hooks.apply_mode = [&](DocumentMode, DocumentMode, std::uint8_t t) { tool = t; };

  EXPECT_FALSE(set_document_mode(f.ctx, state, DocumentMode::Illustration, hooks));
  EXPECT_EQ(prepared, 0) << "the current mode commits nothing";

  // Both obstacles are present at once, and the effects are reported first. The clone refusal
  // shows only after the effects are removed.
  f.doc.layers[1].clone_source = CloneLink{f.doc.layers[0].id, 0, 0};
  f.doc.layers[0].live_effects = std::shared_ptr<const LayerEffects>(
      reinterpret_cast<const LayerEffects*>(new char[1]), [](const LayerEffects* p) { delete[] reinterpret_cast<const char*>(p); });
  EXPECT_FALSE(set_document_mode(f.ctx, state, DocumentMode::Animation, hooks));
  EXPECT_EQ(f.notices.back().rfind("Animation cannot preserve live layer effects", 0), 0u);
  f.doc.layers[0].live_effects.reset();
  EXPECT_EQ(animation_refusal(f.doc)->title, "Animation cannot preserve clone layers");
  f.doc.layers[1].clone_source.reset();

  EXPECT_TRUE(set_document_mode(f.ctx, state, DocumentMode::Vector, hooks));
  EXPECT_EQ(tool, kToolGraphicSelect) << "a remembered Panel tool comes back as Graphic Select";
  EXPECT_EQ(state.remembered_tools[0], 7);
  // Leaving Vector stores 44 in its slot while Illustration gives back the 7 saved earlier, so the
  // return to Vector yields 44.
  active = 44;
  EXPECT_TRUE(set_document_mode(f.ctx, state, DocumentMode::Illustration, hooks));
  EXPECT_EQ(tool, 7);
  EXPECT_TRUE(set_document_mode(f.ctx, state, DocumentMode::Vector, hooks));
  EXPECT_EQ(tool, 44);

  EXPECT_EQ(next_mode_in_cycle(DocumentMode::Vector, true), DocumentMode::Illustration);
  EXPECT_EQ(next_mode_in_cycle(DocumentMode::Vector, false), DocumentMode::Animation);
  ModeConfirmationInputs in;
  EXPECT_TRUE(mode_switch_needs_confirmation(DocumentMode::Illustration, DocumentMode::Vector, in));
  in.document_blank = true;
  EXPECT_FALSE(mode_switch_needs_confirmation(DocumentMode::Illustration, DocumentMode::Vector, in));
  EXPECT_EQ(mode_confirmation_title(DocumentMode::Animation), "Start a new animation?");
}

}  // namespace
}  // namespace quoril
