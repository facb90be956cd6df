// The timeline's cel and filmstrip pictures as the panel's refresh makes them: one per
// drawing however many frames show it, a few at a time on their intervals, the active
// layer's drawing again on every refresh while the others keep theirs, and frame pictures
// dropped after an edit and made again lowest frames first, without hidden layers and
// whatever the layer's opacity.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "animation/timeline.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/animation/timeline_host.h"
#include "document/canvas_raster.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kThumbCanvas = 64;

struct TimelinePictures : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  TimelineThumbnails thumbs;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

  void SetUp() override { app.live = test::make_document(app, kThumbCanvas, kThumbCanvas, std::nullopt, false); }
  LoadedDocument& doc() { return app.live->content; }
  Layer& layer() { return doc().layers_state.layers.front(); }
  TileGrid solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba(std::size_t{kThumbCanvas} * kThumbCanvas * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
    return grid_from_rgba(app.store, rgba, kThumbCanvas, kThumbCanvas);
  }
  // The layer's drawings: cel 1 from frame 0 (on the layer now, red), then one stored cel on
  // each frame given (blue), on a timeline of `frames`.
  void drawings(std::uint32_t frames, const std::vector<std::uint32_t>& stored_at) {
    Timeline& t = doc().timeline;
    t.frame_count = frames;
    layer().tiles = solid(255, 0, 0);
    t.exposures = {{layer().id, {{0, 1}}}};
    t.cels = {{1, {}}};
    std::uint64_t id = 2;
    for (const std::uint32_t f : stored_at) {
      t.exposures[layer().id][f] = id;
      t.cels[id++] = solid(0, 0, 255);
    }
  }
  void refresh(std::chrono::milliseconds later) {
    now += later;
    refresh_cel_thumbnails(app, thumbs, now);
    refresh_frame_thumbnails(app, thumbs, now);
  }
  std::set<std::uint32_t> frames_made() const {
    std::set<std::uint32_t> out;
    for (const auto& [frame, thumb] : thumbs.frames) out.insert(frame);
    return out;
  }
};

TEST_F(TimelinePictures, OneCelPicturePerDrawingAndNoneOnASingleFrame) {
  drawings(1, {});
  thumbs.filmstrip_shown = true;
  refresh(0ms);
  EXPECT_TRUE(thumbs.cels.empty());
  EXPECT_TRUE(thumbs.frames.empty());

  // Frames 0..9 hold cel 1, frames 10 and 11 cel 2: two pictures, each of the fitted size.
  drawings(12, {10});
  refresh(0ms);
  ASSERT_EQ(thumbs.cels.size(), 2u);
  for (const auto& [cel, thumb] : thumbs.cels) {
    EXPECT_EQ(thumb.made, 1u) << cel;
    EXPECT_EQ(thumb.width, 40u);
    EXPECT_EQ(thumb.height, 40u);
  }
  EXPECT_NE(thumbs.cels[1].pixels, thumbs.cels[2].pixels) << "red and blue";
  EXPECT_FALSE(thumbs.cels_pending);
}

TEST_F(TimelinePictures, TheActiveDrawingIsMadeAgainOnItsIntervalWhileOthersKeepTheirs) {
  drawings(12, {6});
  refresh(0ms);
  refresh(100ms);
  EXPECT_EQ(thumbs.cels[1].made, 1u) << "not before 300 ms";
  refresh(200ms);
  EXPECT_EQ(thumbs.cels[1].made, 2u) << "the active layer's drawing at frame 0";
  EXPECT_EQ(thumbs.cels[2].made, 1u) << "the stored drawing keeps its picture";

  // Painted over: the new pixels show at the next refresh; the stored drawing still waits.
  const std::uint64_t red = thumbs.cels[1].pixels;
  layer().tiles = solid(0, 255, 0);
  refresh(300ms);
  EXPECT_NE(thumbs.cels[1].pixels, red);
  EXPECT_EQ(thumbs.cels[2].made, 1u);
  // Its stored tiles replaced (an undo, a paste): that drawing is made again too.
  doc().timeline.cels.at(2) = solid(255, 255, 0);
  refresh(300ms);
  EXPECT_EQ(thumbs.cels[2].made, 2u);
}

TEST_F(TimelinePictures, FourCelsAtATimeTheRestAtTheNextInterval) {
  drawings(12, {1, 2, 3, 4, 5, 6});
  refresh(0ms);
  EXPECT_EQ(thumbs.cels.size(), 4u);
  EXPECT_TRUE(thumbs.cels_pending);
  const auto due = timeline_thumbnails_due(thumbs, 12, now);
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, std::chrono::nanoseconds(300ms)) << "the window wakes for the rest";
  refresh(300ms);
  EXPECT_EQ(thumbs.cels.size(), 7u);
  EXPECT_FALSE(thumbs.cels_pending);
  EXPECT_FALSE(timeline_thumbnails_due(thumbs, 12, now)) << "nothing left to wake for";
  // A drawing taken off the timeline loses its picture.
  ExposureMap& keys = doc().timeline.exposures.at(layer().id);
  keys.erase(std::prev(keys.end()));
  doc().timeline.cels.erase(std::prev(doc().timeline.cels.end()));
  refresh(300ms);
  EXPECT_EQ(thumbs.cels.size(), 6u);
}

TEST_F(TimelinePictures, FramesComeBackLowestFirstAfterAnEdit) {
  drawings(8, {4});
  refresh(0ms);
  EXPECT_TRUE(thumbs.frames.empty()) << "only while the filmstrip shows";
  thumbs.filmstrip_shown = true;
  refresh(0ms);
  EXPECT_EQ(frames_made(), (std::set<std::uint32_t>{0, 1, 2}));
  refresh(100ms);
  EXPECT_EQ(frames_made().size(), 3u) << "not before 200 ms";
  refresh(100ms);
  refresh(200ms);
  EXPECT_EQ(frames_made().size(), 8u);
  EXPECT_EQ(thumbs.frames[0].pixels, thumbs.frames[3].pixels) << "both show the red drawing";
  EXPECT_NE(thumbs.frames[3].pixels, thumbs.frames[4].pixels);

  ++doc().undo_history->change_counter;  // any edit
  refresh(200ms);
  EXPECT_EQ(frames_made(), (std::set<std::uint32_t>{0, 1, 2}));
}

TEST_F(TimelinePictures, FramesLeaveHiddenLayersOutAndIgnoreOpacity) {
  drawings(4, {2});
  doc().timeline.cels.at(2) = {};  // frame 2 on: a blank drawing
  thumbs.filmstrip_shown = true;
  refresh(0ms);
  refresh(200ms);
  const std::uint64_t shown = thumbs.frames[0].pixels, blank = thumbs.frames[2].pixels;
  ASSERT_NE(shown, blank);

  layer().opacity = 0.5f;
  thumbs.frames_reset = true;  // as a change of what frames show asks
  refresh(200ms);
  refresh(200ms);
  EXPECT_EQ(thumbs.frames[0].pixels, shown) << "layer opacity is not applied";

  layer().visible = false;
  refresh(200ms);
  refresh(200ms);
  ASSERT_EQ(frames_made().size(), 4u);
  EXPECT_EQ(thumbs.frames[0].pixels, blank) << "a hidden layer is left out";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A new thumbnail size drops the pictures of the old one at once, whether or not the
// timeline shows; choosing the size already set keeps them.
TEST_F(TimelinePictures, ANewThumbnailSizeDropsThePicturesAtOnce) {
  drawings(12, {10});
  TimelineThumbnails& kept = timeline_thumbnails(app);
  kept.filmstrip_shown = true;
  refresh_cel_thumbnails(app, kept, now);
  refresh_frame_thumbnails(app, kept, now);
  ASSERT_FALSE(kept.cels.empty());
  ASSERT_FALSE(kept.frames.empty());
  app.settings.anim_thumb_size = AnimThumbSize::Medium;

  run_app_action(app, AppAction{ActionTag::SetTimelineThumbnailSize, std::uint8_t{1}});
  EXPECT_FALSE(kept.cels.empty()) << "the same size changes nothing";
  run_app_action(app, AppAction{ActionTag::SetTimelineThumbnailSize, std::uint8_t{2}});
  EXPECT_EQ(app.settings.anim_thumb_size, AnimThumbSize::Large);
  EXPECT_TRUE(kept.cels.empty());
  EXPECT_TRUE(kept.frames.empty());
}

}  // namespace
}  // namespace quoril
