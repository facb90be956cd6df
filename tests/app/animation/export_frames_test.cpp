// The animation export's frames as the files hold them: each written frame is the frame's own
// composite, whether it was made whole or from the frame before it with only its changed
// cells composited again (cut at the canvas edge), and a keyed opacity that changes with no
// tile changing reaches every cell.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "animation/camera_keys.h"
#include "animation/frame_cels.h"
#include "app/animation/animation_export_host.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "ui/commands/localisation.h"
#include "app/documents/animation_import.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "canvas/cpu/compositor_inputs.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_import.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

// 3 x 2 cells, the last column and row cut short.
constexpr std::uint32_t kExportW = 600, kExportH = 300, kExportFrames = 5;

// Grain everywhere; frame k repaints one cell of its own (edge cells among them), so frames
// differ from the one before in a cell or two.
constexpr std::uint32_t kRepainted[kExportFrames][2] = {{0, 0}, {2, 1}, {1, 0}, {2, 0}, {0, 1}};

std::vector<std::uint8_t> exported_sequence_frame(std::uint32_t k) {
  std::vector<std::uint8_t> rgba(std::size_t{kExportW} * kExportH * 4);
  for (std::uint32_t y = 0; y < kExportH; ++y)
    for (std::uint32_t x = 0; x < kExportW; ++x) {
      std::uint8_t* p = rgba.data() + (std::size_t{y} * kExportW + x) * 4;
      std::uint32_t h = (x * 73856093u) ^ (y * 19349663u);
      for (std::uint32_t j = 0; j <= k; ++j)
        if (x / 256 == kRepainted[j][0] && y / 256 == kRepainted[j][1]) h ^= (j + 1) * 83492791u;
      h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
      p[0] = std::uint8_t(h), p[1] = std::uint8_t(h >> 8), p[2] = std::uint8_t(h >> 16);
      p[3] = std::uint8_t(128 + (h >> 25));
    }
  return rgba;
}

struct ExportedFrames : ::testing::Test {
  test::TempFolder folder{"quoril-export-frames"};
  test::FakeApp fake;
  App& app = fake.app;

  void SetUp() override {
    const fs::path frames = folder.path / "in";
    fs::create_directories(frames);
    for (std::uint32_t k = 0; k < kExportFrames; ++k)
      ASSERT_TRUE(export_png_file({exported_sequence_frame(k), kExportW, kExportH}, std::nullopt, {}, 0.0f, std::nullopt,
                                  frames / fmt::format("frame_{:04}.png", k + 1)));
    import_image_sequence_from(app, frames);
    ASSERT_TRUE(app.live);
    set_windowless_mode(app, DocumentMode::Animation);
    ASSERT_EQ(app.live->content.timeline.frame_count, kExportFrames);
    // Each drawing as an artist's next one is: the one before with one cell repainted (the
    // cells it keeps are the same tiles).
    Timeline& t = app.live->content.timeline;
    const Layer& drawn = app.live->content.layers_state.layers.back();
    ASSERT_TRUE(t.exposures.contains(drawn.id));
    TileGrid kept = drawn.tiles;
    for (const auto& [frame, cel] : t.exposures.at(drawn.id)) {
      if (frame == 0) continue;
      const std::size_t cell = kRepainted[frame][1] * app.live->content.layers_state.tiles_across + kRepainted[frame][0];
      TileGrid& grid = t.cels.at(cel);
      kept[cell] = grid[cell];
      grid = kept;
    }
  }

  // Every frame of a PNG-folder export against the composite of that frame made whole.
  std::vector<std::vector<std::uint8_t>> written;  // the frames the export wrote

  void expect_frames_are_their_composites() {
    const fs::path out = folder.path / "out" / "frame.png";
    fs::create_directories(out.parent_path());
    start_animation_export(app, AnimationExportFormat::PngSequence, out);
    ASSERT_TRUE(animation_export_running(app));
    const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
    while (animation_export_running(app) && std::chrono::steady_clock::now() < deadline)
      if (!pump_animation_export(app)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(animation_export_running(app));
    const LoadedDocument& doc = app.live->content;
    for (std::uint32_t k = 0; k < kExportFrames; ++k) {
      Timeline at = doc.timeline;
      at.current_frame = k;
      AnimationInputs in;
      fill_animation_inputs(in, at, kExportW, kExportH);
      auto whole = composite_animation_frame(layers_at_frame(doc.timeline, doc.layers_state, k), app.store, &in, kExportW, kExportH);
      ASSERT_TRUE(whole) << whole.error();
      auto image = load_raster_image(out.parent_path() / fmt::format("frame_{:04}.png", k + 1));
      ASSERT_TRUE(image) << image.error();
      EXPECT_TRUE(image->pixels == *whole) << "frame " << k + 1 << " is not that frame's composite";
      written.push_back(std::move(image->pixels));
    }
  }
};

TEST_F(ExportedFrames, FramesMadeFromTheirChangedCellsAreWholeComposites) { expect_frames_are_their_composites(); }

TEST_F(ExportedFrames, AKeyedOpacityReachesCellsWhoseTilesStay) {
  Timeline& t = app.live->content.timeline;
  const Layer& drawn = app.live->content.layers_state.layers.back();
  t.transform_tracks[drawn.id].channels[5] = {{0, ChannelKey{0.2f, KeyInterpolation::Linear}},
                                              {kExportFrames - 1, ChannelKey{1.0f, KeyInterpolation::Linear}}};
  expect_frames_are_their_composites();
  // The cell no frame repaints fades in with the key.
  ASSERT_EQ(written.size(), kExportFrames);
  const std::size_t still = (std::size_t{280} * kExportW + 300) * 4;
  int moved = 0;
  for (int c = 0; c < 3; ++c) moved += std::abs(int(written.front()[still + c]) - int(written.back()[still + c]));
  EXPECT_GT(moved, 30) << "the key did not change the cell's colour";
}

// A frame that shows what the frame before it shows (the same drawing held, the camera keyed
// but standing still) is that frame again: it is not composited a second time, and the file
// still holds its composite. Without a camera key the frames before and after it are made
// from their changed cells; with one, whole.
TEST_F(ExportedFrames, AHeldFrameIsNotCompositedAgain) {
  Timeline& t = app.live->content.timeline;
  const Layer& drawn = app.live->content.layers_state.layers.back();
  ASSERT_TRUE(t.exposures.at(drawn.id).contains(2));
  t.exposures.at(drawn.id).erase(2);  // frame 1's drawing holds over frame 2
  for (const bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "a still camera" : "no camera");
    if (camera)
      for (std::size_t c = 0; c < kCameraChannels; ++c)
        t.camera.channels[c] = {{0, ChannelKey{kCameraChannelDefaults[c], KeyInterpolation::Linear}},
                                {kExportFrames - 1, ChannelKey{kCameraChannelDefaults[c], KeyInterpolation::Linear}}};
    EXPECT_TRUE(frame_repeats(t, app.live->content.layers_state, 2, 1));
    EXPECT_FALSE(frame_repeats(t, app.live->content.layers_state, 3, 2));
    const std::uint64_t before = animation_export_composites();
    written.clear();
    expect_frames_are_their_composites();
    EXPECT_EQ(animation_export_composites() - before, kExportFrames - 1) << "every frame but the held one";
    ASSERT_EQ(written.size(), kExportFrames);
    EXPECT_TRUE(written[2] == written[1]);
  }
  // A key that moves between the two frames makes the held drawing a frame of its own.
  t.camera.channels[2] = {{1, ChannelKey{1.0f, KeyInterpolation::Linear}}, {2, ChannelKey{1.5f, KeyInterpolation::Linear}}};
  EXPECT_FALSE(frame_repeats(t, app.live->content.layers_state, 2, 1));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Canceled with no reason to give (the Cancel button), the status says so without a bare colon.
TEST_F(ExportedFrames, ACanceledExportSaysSoWithoutABareColon) {
  set_ui_language("en-US");
  const fs::path out = folder.path / "canceled" / "frame.png";
  fs::create_directories(out.parent_path());
  start_animation_export(app, AnimationExportFormat::PngSequence, out);
  ASSERT_TRUE(animation_export_running(app));
  run_app_action(app, make_action<ActionTag::CancelAnimationExport>());
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Export canceled");
}

}  // namespace
}  // namespace quoril
