// The Layers panel's thumbnails while an animation plays, on the program's whole interface
// on a headless GPU device: playback steps make no thumbnail, and once it stops the active
// layer shows the drawing of the frame it stopped on.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_fixture.h"
#include "app/animation/timeline_host.h"
#include "app/documents/document_open.h"
#include "app/frame/ui_host.h"
#include "app/layers_panel_state.h"
#include "app/live_document.h"
#include "document/canvas_raster.h"

namespace quoril {
namespace {

constexpr std::uint32_t kWindowW = 1280, kWindowH = 800, kCanvas = 256, kFrames = 4;

struct PlayedLayer : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-layer-thumbnails-playback"};
  double now = 1000;

  // False without a GPU device (the test skips): a document whose layer shows a drawing of
  // its own colour on each of four frames, on the whole interface.
  bool start() {
    if (!test::attach_headless_gpu(app, kWindowW, kWindowH)) return false;
    const auto path = folder.path / "frames.quoril";
    test::write_solid_document(path, kCanvas, kCanvas, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    Timeline& t = app.live->content.timeline;
    Layer& l = layer();
    t.frame_count = kFrames;
    t.exposures[l.id] = {};
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      std::vector<std::uint8_t> rgba(std::size_t{kCanvas} * kCanvas * 4, 255);
      for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(60 * f);
      TileGrid drawing = grid_from_rgba(app.store, rgba, kCanvas, kCanvas);
      t.exposures[l.id][f] = f + 1;
      if (f == 0) l.tiles = drawing;  // the frame shown holds its drawing on the layer
      t.cels[f + 1] = f == 0 ? CelPixels{} : drawing;
    }
    app.ui = create_ui_host(app);
    return app.ui != nullptr;
  }
  Layer& layer() {
    DocumentLayers& l = app.live->content.layers_state;
    return l.layers[l.active_layer];
  }
  void frame() {
    now += 1.0 / 60;
    run_ui_host_frame(app, now, kWindowW, kWindowH);
  }
  LayersPanelState& panel() { return panel_state(app); }
  // Frames until the active layer's thumbnail is made and nothing more is asked for (a
  // count of frames, not a time: each frame samples part of it).
  const PanelThumb* settled() {
    for (int i = 0; i < 200; ++i) {
      frame();
      const auto t = panel().layers.find(layer().id);
      if (t != panel().layers.end() && t->second.texture && !t->second.build && !panel().more_wanted) return &t->second;
    }
    return nullptr;
  }
};

TEST_F(PlayedLayer, PlaybackStepsMakeNoThumbnailAndTheStoppedFrameShowsItsOwn) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  const PanelThumb* first = settled();
  ASSERT_TRUE(first) << "the thumbnail of frame 0 is made";
  const std::uint64_t frame0_key = first->key;
  go_to_frame(app, 1);
  const PanelThumb* second = settled();
  ASSERT_TRUE(second);
  const std::uint64_t frame1_key = second->key;
  ASSERT_NE(frame1_key, frame0_key) << "each frame's drawing has its own thumbnail";
  go_to_frame(app, 0);
  ASSERT_TRUE(settled());
  ASSERT_EQ(panel().layers[layer().id].key, frame0_key);

  // Thirteen steps through the four frames, ending on frame 1.
  Timeline& t = app.live->content.timeline;
  t.playing = true;
  const std::uint64_t made_before = panel().thumbnails_made;
  for (int step = 1; step <= 13; ++step) {
    go_to_frame(app, static_cast<std::uint32_t>(step) % kFrames);
    frame();
    frame();
  }
  ASSERT_EQ(t.current_frame, 1u);
  EXPECT_EQ(panel().thumbnails_made, made_before) << "no thumbnail made while playing";
  EXPECT_EQ(panel().layers[layer().id].key, frame0_key) << "the picture from when play began stays";

  t.playing = false;
  const PanelThumb* stopped = settled();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->key, frame1_key) << "stopped on frame 1, the panel shows frame 1's drawing";
  EXPECT_EQ(panel().thumbnails_made, made_before + 1);
}

}  // namespace
}  // namespace quoril
