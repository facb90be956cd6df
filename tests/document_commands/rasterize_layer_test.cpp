/*
 * Runs rasterize_layer on fill, adjustment and graphic layers and checks that the special record
 * goes, that the expected pixels stay, and that a single undo brings the record back. The tests
 * build a CommandFixture document with a base layer at index 0, add layers through
 * new_layer_command and attach records by hand, so the command sees exactly the state under test.
 * The backdrop queries and detach_vector_tree are also checked directly.
 */
#include "document_commands/rasterize_layer.h"

#include "document_commands/structure_commands.h"
#include "document_commands/command_fixture.h"
#include "records/doc_restore_records.h"

namespace quoril {
namespace {

using testing::CommandFixture;

// Adjustment records are opaque here; a stand-in pointer is enough to mark the layer.
SharedRecord<AdjustmentLayerRecord> stand_in_adjustment() {
  // The record is never constructed, so its pointer may be tested and passed on but not read. The
  // deleter casts back to char because a char array is what was allocated.
  return std::shared_ptr<const AdjustmentLayerRecord>(
      reinterpret_cast<const AdjustmentLayerRecord*>(new char[1]),
      [](const AdjustmentLayerRecord* p) { delete[] reinterpret_cast<const char*>(p); });
}

TEST(RasterizeLayer, FillLayerKeepsItsPixelsAndLosesItsRecord) {
  CommandFixture f;
  new_layer_command(f.ctx);
  f.paint(1, 0, 0, 300, 200, {10, 200, 30, 255});
  f.doc.layers[1].fill = std::make_shared<const FillLayerRecord>();
  const auto px = f.pixels(1);
  rasterize_layer(f.ctx, {});
  EXPECT_FALSE(f.doc.layers[1].fill);
  EXPECT_EQ(f.pixels(1), px);
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.layers[1].fill);
}

TEST(RasterizeLayer, AdjustmentBakesTheAdjustedBackdrop) {
  CommandFixture f(40, 30);
  f.paint(0, 0, 0, 40, 30, {100, 150, 200, 255});
  new_layer_command(f.ctx);
  f.doc.layers[1].adjustment = stand_in_adjustment();
  f.doc.layers[1].blend_mode = BlendMode::Screen;
  RasterizeHooks hooks;
  // The hook inverts the red byte alone, stepping four bytes per pixel, so an adjusted backdrop
  // can be told from a plain copy.
  hooks.apply_adjustment = [](const AdjustmentLayerRecord&, std::vector<std::uint8_t>& px) {
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = static_cast<std::uint8_t>(255 - px[i]);
  };
  new_layer_command(f.ctx);
  f.doc.layers[2].clipped = true;
  // Adding layer 2 made it the active layer, so layer 1 has to be selected again before the
  // command runs.
  select_single_layer(f.doc, 1);
  rasterize_layer(f.ctx, hooks);
  EXPECT_EQ(f.notices.back().rfind("Rasterize Layer unavailable: A layer above this one is clipped", 0), 0u);
  EXPECT_TRUE(f.doc.layers[1].adjustment);

  f.doc.layers[2].clipped = false;
  rasterize_layer(f.ctx, hooks);
  EXPECT_FALSE(f.doc.layers[1].adjustment);
  EXPECT_EQ(f.doc.layers[1].blend_mode, BlendMode::Normal);
  auto px = f.pixels(1);
  // Red 100 becomes 255 - 100 = 155 while green stays 150, which shows the layer now holds the
  // adjusted pixels of layer 0.
  EXPECT_EQ(px[0], 155);
  EXPECT_EQ(px[1], 150);
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.layers[1].adjustment);
  EXPECT_EQ(f.doc.layers[1].blend_mode, BlendMode::Screen);
  // Alpha 0 shows that undo also restores the layer's own empty pixels.
  EXPECT_EQ(f.pixels(1)[3], 0);
}

TEST(RasterizeLayer, BackdropQueries) {
  CommandFixture f;
  for (int i = 0; i < 4; ++i) new_layer_command(f.ctx);
  FolderNode g;
  g.id = f.doc.next_folder_id++;
  g.blend_mode = BlendMode::Normal;
  f.doc.folders.push_back(g);
  f.doc.layers[2].folder = g.id;
  f.doc.layers[3].folder = g.id;
  // A Normal folder isolates its members, so the backdrop of layer 3 stops at layer 2. Under
  // PassThrough the same layer sees 0, 1 and 2.
  EXPECT_EQ(isolating_folder_of(f.doc, 3), g.id);
  EXPECT_EQ(backdrop_layers(f.doc, 3), (std::vector<std::uint64_t>{2}));
  f.doc.folders[0].blend_mode = BlendMode::PassThrough;
  EXPECT_FALSE(isolating_folder_of(f.doc, 3));
  EXPECT_EQ(backdrop_layers(f.doc, 3), (std::vector<std::uint64_t>{0, 1, 2}));
}

}  // namespace
// Rasterize on a graphic layer drops its objects and keeps the pixels they drew; the
// refusals change nothing and leave the history alone.
TEST(RasterizeLayer, GraphicLayerLosesItsObjectsAsOneUndoStep) {
  struct Case {
    const char* name;
    bool graphic, locked, wrong_id, detached;
  };
  const Case cases[] = {
      {"graphic layer", true, false, false, true},
      {"locked graphic layer", true, true, false, false},
      {"raster layer", false, false, false, false},
      {"no layer with the id", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    new_layer_command(f.ctx);
    f.paint(1, 0, 0, 30, 20, {200, 10, 10, 255});
    Layer& layer = f.doc.layers[1];
    // Kept outside the layer so the check after undo can compare pointers and prove the same
    // object returned.
    auto content = std::make_shared<const GraphicContent>();
    if (c.graphic) layer.graphic = content;
    layer.locked = c.locked;
    const auto px = f.pixels(1);
    const std::uint64_t revision = f.doc.revision, steps = f.history.undo.size();
    const std::uint64_t id = c.wrong_id ? layer.id + 100 : layer.id;
    EXPECT_EQ(detach_vector_tree(f.doc, f.history, id), c.detached);
    EXPECT_EQ(f.doc.layers[1].graphic == nullptr, c.detached || !c.graphic);
    EXPECT_EQ(f.history.undo.size(), steps + (c.detached ? 1 : 0));
    EXPECT_EQ(f.doc.revision, revision + (c.detached ? 1 : 0));
    EXPECT_EQ(f.pixels(1), px);
    if (!c.detached) continue;
    ASSERT_TRUE(f.undo());
    EXPECT_EQ(f.doc.layers[1].graphic, content);
  }
  // The command runs the same operation on the active graphic layer.
  CommandFixture f;
  new_layer_command(f.ctx);
  f.doc.layers[1].graphic = std::make_shared<const GraphicContent>();
  rasterize_layer(f.ctx, {});
  EXPECT_FALSE(f.doc.layers[1].graphic);
  ASSERT_TRUE(f.undo());
  EXPECT_TRUE(f.doc.layers[1].graphic);
}

}  // namespace quoril
