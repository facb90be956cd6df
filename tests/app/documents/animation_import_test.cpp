// Import > Image Sequence with a window to keep drawing: the frames are decoded on a worker,
// the command returns with the live document as it was and the opening's progress shown, the
// new Animation tab lands on a later tick, and Cancel drops it with nothing opened.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/documents/animation_import.h"
#include "app/documents/document_open.h"
#include "app/documents/opening_wait.h"
#include "app/live_document.h"
#include "io/raster/export_encoders.h"
#include "platform/window_internal.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

TEST(SequenceImport, FramesAreDecodedOnAWorkerAndCancelDropsThem) {
  test::TempFolder folder{"quoril-sequence-worker"};
  const fs::path frames = folder.path / "walk";
  fs::create_directory(frames);
  for (int i = 1; i <= 3; ++i) {
    auto png = encode_png_rgba(std::vector<std::uint8_t>(std::size_t{48} * 32 * 4, std::uint8_t(60 * i)), 48, 32);
    ASSERT_TRUE(png);
    std::ofstream(frames / ("walk_" + std::to_string(i) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  test::FakeApp f;
  App& app = f.app;
  app.main_window = std::make_shared<WindowHandle>();
  const std::size_t tabs = app.tabs.size();
  import_image_sequence_from(app, frames);
  EXPECT_FALSE(app.live) << "nothing lands until the worker is done";
  ASSERT_TRUE(document_opening_progress(app));
  ASSERT_TRUE(test::opening_landed(app));
  EXPECT_FALSE(app.notice.has_value()) << (app.notice ? app.notice->body : "");
  ASSERT_TRUE(app.live);
  EXPECT_EQ(app.tabs.size(), tabs + 1);
  EXPECT_EQ(app.live->content.width, 48u);
  EXPECT_EQ(app.live->content.timeline.frame_count, 3u);

  import_image_sequence_from(app, frames);
  cancel_document_openings(app);
  EXPECT_FALSE(document_opening_progress(app));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(finish_document_openings(app)) << "a cancelled import lands nowhere";
  EXPECT_EQ(app.tabs.size(), tabs + 1);
  app.main_window.reset();
}

}  // namespace
}  // namespace quoril
