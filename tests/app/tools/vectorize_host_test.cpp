// Vectorize Layer over the live document without a window: a layer's visible pixels become
// filled objects on a new layer above it in one undo step, refusals say why, and a trace
// whose layer went away while it ran changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/effects/filter_host.h"
#include "app/tools/vectorize_host.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

// The document and the buffer in paint_disc share this size. The buffer holds 300 x 200 x 4 =
// 240,000 bytes, and grid_from_rgba reads it with the same two numbers, so they must change
// together.
constexpr std::uint32_t kTraceWidth = 300, kTraceHeight = 200;

struct VectorizeHost : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;

  void SetUp() override { app.live = test::make_document(app, kTraceWidth, kTraceHeight, std::nullopt, false); }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  void paint_disc(float cx, float cy, float r) {
    std::vector<std::uint8_t> rgba(std::size_t{kTraceWidth} * kTraceHeight * 4, 0);
    for (std::uint32_t y = 0; y < kTraceHeight; ++y)
      for (std::uint32_t x = 0; x < kTraceWidth; ++x) {
        // Distance is measured from the pixel's centre, and a pixel is either opaque red or fully
        // transparent. This hard edge keeps the disc's outline close to radius r, which the
        // tolerance on the traced anchors relies on.
        if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) >= r) continue;
        std::uint8_t* p = &rgba[(std::size_t{y} * kTraceWidth + x) * 4];
        p[0] = 220, p[1] = 30, p[2] = 30, p[3] = 255;
      }
    Layer& layer = layers().layers[layers().active_layer];
    layer.tiles = grid_from_rgba(app.store, rgba, kTraceWidth, kTraceHeight);
    set_layer_name(layers(), layers().active_layer, "Ink");
  }
};

TEST_F(VectorizeHost, ApplyAddsATracedLayerAboveTheSourceAsOneStep) {
  paint_disc(150, 100, 40);
  const std::size_t count = layers().layers.size();
  // active_layer is an index into layers, not an id. Read before the trace adds a layer, it keeps
  // source + 1 just above the painted layer even if another layer becomes active.
  const std::uint64_t source = layers().active_layer;
  open_vectorize_layer(app);
  ASSERT_TRUE(vectorize_session_open(app));
  // Finishes what opening the session started, so the settle after apply has only the applied
  // trace to wait for.
  settle_vectorize_work(app);
  VectorizeSettings settings;
  apply_vectorize_trace(app, settings);
  settle_vectorize_work(app);
  EXPECT_FALSE(vectorize_session_open(app));
  ASSERT_EQ(layers().layers.size(), count + 1);
  const Layer& traced = layers().layers[source + 1];
  EXPECT_EQ(traced.name, "Trace of Ink");
  ASSERT_TRUE(traced.graphic);
  ASSERT_EQ(traced.graphic->nodes.size(), 1u);
  const VectorObject* shape = traced.graphic->nodes[0]->object();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->name, "Shape 1");
  const auto& paint = std::get<SolidPaint>(shape->appearance.rows.at(0).paint);
  EXPECT_GT(paint.rgba[0], 200);
  // Each anchor must lie 38.5 to 41.5 pixels from the disc's centre. Only anchors are measured,
  // not the curves between them.
  for (const Anchor& a : shape->subpaths.at(0).anchors) EXPECT_NEAR(std::hypot(a.pos[0] - 150, a.pos[1] - 100), 40, 1.5);

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(layers().layers.size(), count) << "one undo removes the layer and its objects";
}

TEST_F(VectorizeHost, AResultArrivingUnderAFilterDialogWaitsForIt) {
  paint_disc(150, 100, 30);
  const std::size_t count = layers().layers.size();
  open_vectorize_layer(app);
  settle_vectorize_work(app);
  apply_vectorize_trace(app, VectorizeSettings{});
  // The dialog opens after apply but before the next settle, so the result is still outstanding
  // when it has to wait.
  open_filter_dialog(app, FilterOpenRequest{11});
  ASSERT_TRUE(filter_dialog_open(app));
  settle_vectorize_work(app);
  EXPECT_EQ(layers().layers.size(), count) << "nothing lands under the dialog";
  EXPECT_TRUE(vectorize_working(app)) << "the result is held, not dropped";
  cancel_filter_dialog(app);
  settle_vectorize_work(app);
  EXPECT_EQ(layers().layers.size(), count + 1);
  EXPECT_FALSE(vectorize_working(app));
}

TEST_F(VectorizeHost, RefusalsAndAVanishedLayer) {
  open_vectorize_layer(app);  // the layer holds no pixels
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Nothing to trace");
  EXPECT_FALSE(vectorize_session_open(app));

  paint_disc(60, 60, 20);
  app.notice.reset();
  open_vectorize_layer(app);
  ASSERT_TRUE(vectorize_session_open(app));
  const std::size_t count = layers().layers.size();
  // The session was opened under the old id. Changing the id in place makes the layer unfindable
  // but keeps the number of layers, so an equal count afterwards proves that nothing was added.
  layers().layers[layers().active_layer].id += 1000;  // as if the layer were deleted meanwhile
  apply_vectorize_trace(app, VectorizeSettings{});
  settle_vectorize_work(app);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Layer is gone");
  EXPECT_EQ(layers().layers.size(), count);

  app.notice.reset();
  // The layer still has its pixels under its new id, so the session can open again. Cancelling
  // before the settle checks that leftover work ends without a notice.
  open_vectorize_layer(app);
  cancel_vectorize_layer(app);
  EXPECT_FALSE(vectorize_session_open(app));
  settle_vectorize_work(app);
  EXPECT_FALSE(app.notice);
}

}  // namespace
}  // namespace quoril
