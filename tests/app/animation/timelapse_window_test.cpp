// Timelapse recording as a user meets it in the real window (a private virtual display,
// synthetic input): the Timelapse tab beside Color, Record, three strokes, then Stop and
// save… opens the save panel, and the MP4 written holds the first frame and one per stroke.
// FFmpeg's ffprobe counts the frames (skipped without it). Set QUORIL_TEST_SHOTS to keep
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

#include "app/program_window.h"
#include "canvas/tiles/tile_store.h"
#include "io/files/bounded_read.h"
#include "io/native/load/doc_restore_load.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800).
constexpr std::array<int, 2> kTimelapseTab{1070, 468};
constexpr std::array<int, 2> kRecord{1127, 728};
constexpr std::array<int, 2> kStopAndSave{1222, 578};
constexpr std::array<int, 2> kExportVideo{1122, 658};

struct TimelapseWindow : test::ProgramWindow {
  TimelapseWindow() : ProgramWindow("quoril-timelapse-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    start_with(path);
  }
  // The panel's foot, with the Record button, is below the fold at this window size.
  void scroll_panel() {
    test::run(display.name, "xdotool mousemove --window " + window + " 1100 600 click --repeat 20 --delay 30 5");
    settle();
  }
};

TEST_F(TimelapseWindow, RecordThreeStrokesAndExportTheVideo) {
  shot("timelapse_start");
  click(kTimelapseTab[0], kTimelapseTab[1]);
  shot("timelapse_panel");
  scroll_panel();
  shot("timelapse_panel_scrolled");
  click(kRecord[0], kRecord[1]);
  shot("timelapse_recording");
  for (int i = 0; i < 3; ++i) {
    drag(560 + 30 * i, 300, 640 + 30 * i, 420);
    std::this_thread::sleep_for(200ms);
  }
  shot("timelapse_three_strokes");
  click(kStopAndSave[0], kStopAndSave[1]);
  const auto out = folder.path / "drawing.mp4";
  ASSERT_TRUE(answer_save_panel("Export Timelapse", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the video was written";
  settle();
  shot("timelapse_exported");
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
  const std::string facts = test::run(display.name, "ffprobe -v error -count_frames -show_entries "
                                                    "stream=codec_name,nb_read_frames -of csv=p=0 '" + out.string() + "'");
  ASSERT_TRUE(facts.starts_with("h264,")) << facts;
  // The first frame at Record, then at least one per stroke (the first stroke also made its
  // layer, which may land in a frame of its own); idle frames add nothing.
  const int frames = std::stoi(facts.substr(5));
  EXPECT_GE(frames, 4) << facts;
  EXPECT_LE(frames, 7) << facts;
}

// The recording is kept with the document: a save stores it, and the reopened document
// exports the same frames without recording again.
TEST_F(TimelapseWindow, TheRecordingIsSavedWithTheDocumentAndExportsAfterReopening) {
  click(kTimelapseTab[0], kTimelapseTab[1]);
  scroll_panel();
  click(kRecord[0], kRecord[1]);
  drag(560, 300, 660, 420);
  drag(600, 300, 700, 420);
  click(kStopAndSave[0], kStopAndSave[1]);
  // The save panel for the video is declined; the document is saved in place instead.
  const std::string panel = visible_panel("Export Timelapse");
  ASSERT_FALSE(panel.empty()) << "the save panel never showed";
  test::run(display.name, "xdotool windowfocus --sync " + panel + " key Escape");
  settle();
  const auto path = folder.path / "white.quoril";
  const auto before = std::filesystem::last_write_time(path);
  test::run(display.name, "xdotool windowfocus --sync " + window);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != before; })) << "the document was saved";
  std::this_thread::sleep_for(500ms);  // the worker's rename, then nothing more is written
  auto bytes = read_bounded_file(path, 1u << 30);
  ASSERT_TRUE(bytes);
  auto saved = load_document_from_bytes(*bytes, bytes->size(), make_tile_store(nullptr, 8));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->timelapse_segments.size(), 1u);
  const std::uint32_t frames = saved->timelapse_segments[0].frame_count;
  EXPECT_GE(frames, 3u);

  ASSERT_EQ(program->terminate(), 0);
  start_with(path);
  // The reopened document offers to continue its timelapse; "Not now" is Escape.
  shot("timelapse_continue_prompt");
  key("Escape");
  click(kTimelapseTab[0], kTimelapseTab[1]);
  scroll_panel();
  shot("timelapse_reopened");
  click(kExportVideo[0], kExportVideo[1]);
  const auto out = folder.path / "again.mp4";
  ASSERT_TRUE(answer_save_panel("Export Timelapse", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the video was written";
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                        out.string() + "'"),
            std::to_string(frames) + "\n");
}

}  // namespace
}  // namespace quoril
