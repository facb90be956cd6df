// The onion skin on the screen composite: the drawings of the frames around the current one
// show tinted (earlier frames red, later ones blue by default) where the current frame has
// nothing, and go while playback runs or the onion skin is off.
#include <gtest/gtest.h>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "document/tile_grid.h"
#include "platform_gpu/headless_device.h"

namespace quoril {
namespace {

struct Pixel {
  int r, g, b, a;
};

TEST(OnionComposite, NeighbourFramesShowTinted) {
  auto dev = testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 16);
  auto comp = create_compositor(dev, store);
  ASSERT_TRUE(comp.has_value());
  DocumentLayers doc;
  doc.tile_count = 1;
  doc.tiles_across = 1;
  Layer layer;
  layer.id = 7;
  layer.tiles = TileGrid(1);
  doc.layers.push_back(std::move(layer));

  // Frame 0: white on the left half; frame 1: nothing; frame 2: white on the right half.
  auto half = [&](bool left) {
    std::vector<std::uint8_t> px(kTileBytes, 0);
    for (std::size_t y = 0; y < 256; ++y)
      for (std::size_t x = left ? 0 : 128; x < (left ? 128u : 256u); ++x)
        for (std::size_t c = 0; c < 4; ++c) px[(y * 256 + x) * 4 + c] = 255;
    return tile_from_pixels(store, px);
  };
  Timeline t;
  set_layer_cell(doc.layers[0], 0, half(true));
  store_frame_tiles(t, doc);
  ASSERT_TRUE(add_blank_frame(t, doc, false));
  ASSERT_TRUE(add_blank_frame(t, doc, false));
  load_frame_into_layers(t, doc);
  set_layer_cell(doc.layers[0], 0, half(false));  // frame 2
  store_frame_tiles(t, doc);
  t.current_frame = 1;
  load_frame_into_layers(t, doc);
  ASSERT_EQ(t.frame_count, 3u);

  AnimationInputs anim;
  anim.animation_mode = true;
  anim.frame_count = t.frame_count;
  anim.current_frame = t.current_frame;
  anim.timeline = &t;
  anim.onion = t.onion;  // the defaults: one frame each side, red before, blue after
  anim.onion.enabled = true;
  auto composite = [&] {
    ++doc.revision;
    reset_canvas(**comp, 256, 256);
    EXPECT_TRUE(composite_canvas(**comp, doc, {nullptr, &anim, 0}).has_value());
    return read_back_composite(**comp).value();
  };
  auto at = [](const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 256 + x) * 4;
    return Pixel{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  const auto ghosts = composite();
  const Pixel before = at(ghosts, 40, 100);
  const Pixel after = at(ghosts, 200, 100);
  EXPECT_GT(before.a, 0);
  EXPECT_GT(before.r, before.b) << "the earlier frame is tinted red";
  EXPECT_GT(after.a, 0);
  EXPECT_GT(after.b, after.r) << "the later frame is tinted blue";
  EXPECT_LT(before.a, 255) << "a ghost is see-through";

  anim.playing = true;
  EXPECT_EQ(at(composite(), 40, 100).a, 0) << "no ghosts while playing";
  anim.playing = false;
  anim.onion.enabled = false;
  EXPECT_EQ(at(composite(), 40, 100).a, 0);
  anim.onion.enabled = true;
  anim.onion.frames_before = 0;
  const auto after_only = composite();
  EXPECT_EQ(at(after_only, 40, 100).a, 0);
  EXPECT_GT(at(after_only, 200, 100).a, 0);
}

}  // namespace
}  // namespace quoril
