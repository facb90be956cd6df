/*
 * Checks mask commands by what they leave in the document: which tiles a mask stores, what baking
 * does to pixel bytes, what undo brings back. Each test runs commands on a CommandFixture context,
 * then reads the layers, the undo list or the messages. The layer commands act on the active
 * layer, which after new_layer_command is the new one at index 1.
 */
#include "document_commands/mask_commands.h"

#include "document_commands/structure_commands.h"
#include "document_commands/command_fixture.h"

namespace quoril {
namespace {

using testing::CommandFixture;

// Counts the cells that hold a tile. In a mask a cell without one means fully shown, so a mask
// that hides nothing counts zero.
std::size_t tile_count_of(const TileGrid& g) {
  return std::count_if(g.begin(), g.end(), [](const TileRef& t) { return static_cast<bool>(t); });
}

TEST(MaskCommands, SelectionMasksKeepOrHideTheSelectedRegion) {
  CommandFixture f;
  new_layer_command(f.ctx);
  std::vector<std::uint8_t> sel(std::size_t{f.width()} * f.height(), 255);
  // The plane is captured by reference, so the refill further down reaches the second mask without
  // setting the hook again.
  f.hooks.selection_plane = [&] { return std::optional(sel); };
  add_mask_from_selection(f.ctx, false);
  ASSERT_TRUE(f.doc.layers[1].mask);
  EXPECT_EQ(tile_count_of(f.doc.layers[1].mask->tiles), 0u) << "all-selected keeps everything: no tiles";
  ASSERT_TRUE(f.undo());
  EXPECT_FALSE(f.doc.layers[1].mask);

  std::fill(sel.begin(), sel.end(), 0);
  sel[5] = 255;  // the first tile holds one selected pixel
  add_mask_from_selection(f.ctx, true);
  auto plane = read_grid_mask_plane(f.store, f.doc.layers[1].mask->tiles, f.width(), f.height()).value();
  EXPECT_EQ(plane[5], 0);    // hidden
  EXPECT_EQ(plane[6], 255);  // shown
  EXPECT_EQ(tile_count_of(f.doc.layers[1].mask->tiles), 1u);

  // A second mask, or a locked layer, changes nothing.
  const std::size_t entries = f.history.undo.size();
  add_blank_layer_mask(f.ctx);
  // With the mask taken off, the lock alone can be what stops the next call.
  f.doc.layers[1].mask.reset();
  f.doc.layers[1].locked = true;
  add_blank_layer_mask(f.ctx);
  EXPECT_EQ(f.history.undo.size(), entries);
}

TEST(MaskCommands, ApplyScalesAlphaAndKeepsColourPremultiplied) {
  CommandFixture f(64, 64);
  new_layer_command(f.ctx);
  f.paint(1, 0, 0, 1, 1, {255, 0, 0, 255});
  f.paint(1, 1, 0, 2, 1, {10, 10, 10, 1});
  f.paint(1, 2, 0, 3, 1, {0, 0, 0, 0});
  f.paint(1, 3, 0, 4, 1, {150, 40, 40, 200});
  f.paint(1, 4, 0, 5, 1, {150, 40, 40, 200});
  std::vector<std::uint8_t> cover(64 * 64, 128);
  cover[4] = 255;
  f.doc.layers[1].mask = mask_tiles_from_coverage(f.store, cover, 64, 64, true);
  const auto before = f.pixels(1);
  bake_layer_mask(f.ctx);
  ASSERT_FALSE(f.doc.layers[1].mask);
  auto px = f.pixels(1);
  EXPECT_EQ(px[3], 128);
  // The expected alpha is (alpha * coverage + 127) / 255, where the 127 rounds to nearest. Here 1
  // * 128 + 127 is 255, which gives 1; without it the division would drop this pixel to 0. Alpha
  // 200 gives 25727 / 255, so 100.
  EXPECT_EQ(px[7], 1);
  EXPECT_EQ(px[11], 0);
  EXPECT_EQ(px[15], (200 * 128 + 127) / 255);
  // The straight colour is kept, so the premultiplied bytes darken, never brighten.
  EXPECT_LT(px[12], before[12]);
  // Coverage 255 must leave all four bytes of pixel 4 exactly as they were.
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 16, px.begin() + 20),
            std::vector<std::uint8_t>(before.begin() + 16, before.begin() + 20));
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.layers[1].mask);
  EXPECT_EQ(f.pixels(1), before);

  // A disabled mask is just removed; on a text-like layer an enabled one is refused.
  f.doc.layers[1].mask->enabled = false;
  bake_layer_mask(f.ctx);
  EXPECT_FALSE(f.doc.layers[1].mask);
  EXPECT_EQ(f.pixels(1), before);
  ASSERT_TRUE(f.undo());
  f.doc.layers[1].mask->enabled = true;
  // A clone takes its pixels from its source, so baking into them is refused and the mask stays.
  f.doc.layers[1].clone_source = CloneLink{f.doc.layers[0].id, 0, 0};
  bake_layer_mask(f.ctx);
  EXPECT_EQ(f.notices.back().rfind("Rasterize the layer first", 0), 0u);
  EXPECT_TRUE(f.doc.layers[1].mask);
}

TEST(MaskCommands, FolderMasksAddToggleDelete) {
  CommandFixture f;
  new_layer_command(f.ctx);
  f.doc.selected_layers = {1};
  group_selected_layers(f.ctx);
  const std::uint64_t g = f.doc.folders.at(0).id;
  add_folder_mask(f.ctx, g);
  add_folder_mask(f.ctx, g);
  EXPECT_EQ(f.statuses.back(), "This folder already has a mask: Delete the existing folder mask first to replace it.");
  const std::size_t entries = f.history.undo.size();
  toggle_folder_mask(f.ctx, g);
  toggle_folder_mask(f.ctx, g);
  // Each toggle is an undo step of its own, even though the two cancel out.
  EXPECT_EQ(f.history.undo.size(), entries + 2);
  EXPECT_TRUE(f.doc.folder_masks.at(g).enabled);
  delete_folder_mask(f.ctx, g);
  EXPECT_FALSE(f.doc.folder_masks.contains(g));
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.folder_masks.contains(g));
  EXPECT_EQ(f.broken_invariant(), "");
}

}  // namespace
}  // namespace quoril
