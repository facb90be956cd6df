// Timelapse recording as a user meets it. On a fake App (no GPU, so no frame is captured):
// the commands' refusals and notices, what stop, pause and discard leave, the settings'
// clamps, and that a recording holds the documents in place. In the real window (a private
// virtual display, synthetic input): the Timelapse tab beside Color, Record, three strokes,
// then Stop and save… writes an MP4 of the first frame and one per stroke; and a saved
// recording comes back with its document. FFmpeg's ffprobe counts the frames (skipped
// without it). Set QUORIL_TEST_SHOTS to keep screenshots.
// (One file: the window tests compile outside the unity batches, and so does this one.)
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

#include <cstdlib>

#include "io/timelapse/timelapse_recorder.h"
#include "app/animation/timelapse_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_new.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "ui/dialogs/new_document.h"
#include "ui/dialogs/prompts.h"
#include "ui/timeline/timelapse_panel.h"
#include "tiles/tile_store.h"
#include "app/app_gpu.h"
#include "canvas/compositor.h"
#include "files/bounded_read.h"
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
// The offer to record a new drawing: its Record button.
constexpr std::array<int, 2> kOfferRecord{795, 601};

struct TimelapseHost : ::testing::Test {
  test::TempFolder folder{"quoril-timelapse-host"};
  test::FakeApp f;
  App& app = f.app;
  std::filesystem::path a = folder.path / "a.quoril", b = folder.path / "b.quoril";
  std::string saved_tmpdir;
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir = t;
    ::setenv("TMPDIR", folder.path.c_str(), 1);  // the segment files go here
    test::write_solid_document(a, 64, 48, 1, 2, 3);
    test::write_solid_document(b, 32, 32, 4, 5, 6);
  }
  void TearDown() override {
    if (saved_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  }
  std::size_t segment_files() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path))
      n += e.path().filename().string().starts_with("quoril_timelapse_");
    return n;
  }
};

TEST_F(TimelapseHost, RecordingHoldsTheDocumentsAndStoppingWithoutFramesLeavesNothing) {
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Timelapse couldn't start");  // no document
  app.notice.reset();

  open_path(app, a, OpenedBy::Command);
  open_path(app, b, OpenedBy::Command);
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app));
  EXPECT_EQ(segment_files(), 1u);
  EXPECT_EQ(live_timelapse(app)->video_size, std::pair(32u, 32u));
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "a timelapse is already recording");
  app.notice.reset();

  // Switching to the other tab, closing this one and quitting wait for the recording.
  activate_document_tab(app, 0);
  EXPECT_EQ(app.active_tab, 1u);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Timelapse is recording");
  app.notice.reset();
  close_document_tab(app, 1);
  EXPECT_EQ(app.tabs.size(), 2u);
  EXPECT_FALSE(request_quit(app));

  run_app_action(app, AppAction{ActionTag::PauseTimelapse, std::uint8_t{0}});
  EXPECT_TRUE(live_timelapse(app)->paused());
  EXPECT_TRUE(timelapse_panel_view(app).paused);
  run_app_action(app, AppAction{ActionTag::PauseTimelapse, std::uint8_t{1}});
  EXPECT_FALSE(live_timelapse(app)->paused());

  // No frame reached the segment: stopping keeps nothing and changes nothing.
  const bool unsaved_before = document_unsaved(*app.live);
  run_app_action(app, make_action<ActionTag::StopTimelapse>());
  EXPECT_FALSE(timelapse_recording(app));
  EXPECT_TRUE(live_timelapse(app)->segments.empty());
  EXPECT_EQ(segment_files(), 0u);
  EXPECT_EQ(document_unsaved(*app.live), unsaved_before);
  activate_document_tab(app, 0);
  EXPECT_EQ(app.active_tab, 0u);
}

// A frame smaller than the canvas copies a smaller level of its composite. Where a tab brought
// back holds its tiles at coarser kept levels, that level shows a look drawn from them: the
// frame waits until the tiles it asked for have composited, rather than record the look.
TEST_F(TimelapseHost, AFrameWaitsForTheCompositeOfTheLevelItCopies) {
  constexpr std::uint32_t kWide = 2560, kHigh = 2304;
  if (!test::attach_headless_gpu(app, kWide, kHigh)) GTEST_SKIP() << "no headless GPU";
  app.live = test::make_document(app, kWide, kHigh, a, false);
  Compositor& c = test::show_zoomed_out_in_tab(app, 7, a);
  const DocumentLayers& doc = app.live->content.layers_state;
  mark_all_tiles_dirty(c);
  ASSERT_TRUE(composite_canvas(c, doc, {}));
  app.canvas_needs_composite = false;
  constexpr std::uint32_t kKept = 3;  // coarser than level 1, which frames of 1280 pixels copy
  ASSERT_TRUE(test::bring_back_at_level(c, doc, kKept));
  CompositeInputs shown;
  shown.view_level = kKept;
  ASSERT_EQ(tiles_awaiting_composite(c), 0u);

  run_app_action(app, AppAction{ActionTag::SetTimelapseResolution, std::uint8_t{2}});
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app));
  const TimelapseRecorder& r = *live_timelapse(app);
  ASSERT_EQ(r.video_size, std::pair(1280u, 1152u));
  timelapse_frame_upkeep(app);
  EXPECT_FALSE(r.last_capture) << "the frame recorded the look";
  EXPECT_GT(tiles_awaiting_composite(c), 0u) << "the tiles held were not asked for";
  ASSERT_TRUE(composite_canvas(c, doc, shown));
  timelapse_frame_upkeep(app);
  EXPECT_TRUE(r.last_capture) << "the frame did not come once the tiles had composited";
}

// Save copy closes the segment and records on in a fresh one, unpaused; a save seals the
// same way and keeps a paused recording paused.
TEST_F(TimelapseHost, SaveCopyAndSaveRecordOnInAFreshSegment) {
  open_path(app, a, OpenedBy::Command);
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app));
  const auto first = live_timelapse(app)->active->path;
  run_app_action(app, AppAction{ActionTag::PauseTimelapse, std::uint8_t{0}});
  run_app_action(app, make_action<ActionTag::SaveTimelapseCopy>());
  ASSERT_TRUE(timelapse_recording(app));
  EXPECT_FALSE(live_timelapse(app)->paused());
  EXPECT_NE(live_timelapse(app)->active->path, first);
  EXPECT_EQ(segment_files(), 1u);  // the empty segment left no file

  run_app_action(app, AppAction{ActionTag::PauseTimelapse, std::uint8_t{0}});
  const auto second = live_timelapse(app)->active->path;
  std::uint64_t left_out = 7;
  ASSERT_TRUE(prepare_timelapse_for_save(app, left_out));
  EXPECT_EQ(left_out, 0u);
  ASSERT_TRUE(timelapse_recording(app));
  EXPECT_TRUE(live_timelapse(app)->paused());
  EXPECT_NE(live_timelapse(app)->active->path, second);
  EXPECT_TRUE(app.live->content.timelapse_segments.empty());
}

TEST_F(TimelapseHost, SettingsAreClampedAndShownInThePanel) {
  open_path(app, a, OpenedBy::Command);
  run_app_action(app, AppAction{ActionTag::SetTimelapseQuality, std::int32_t{5}});
  run_app_action(app, AppAction{ActionTag::SetTimelapseExportRate, 900.0f});
  run_app_action(app, AppAction{ActionTag::SetTimelapseTargetLength, 0.0f});
  run_app_action(app, AppAction{ActionTag::SetTimelapseEndCard, 30.0f});
  run_app_action(app, AppAction{ActionTag::SetTimelapseInterval, 50.0f});
  run_app_action(app, AppAction{ActionTag::SetTimelapseExportOption, std::uint8_t{2}});
  run_app_action(app, AppAction{ActionTag::SetTimelapseCaptureOption, std::uint8_t{2}});
  run_app_action(app, AppAction{ActionTag::SetTimelapseCaptureMode, std::uint8_t{9}});  // out of range: kept
  const TimelapsePanelView v = timelapse_panel_view(app);
  EXPECT_EQ(v.options.quality, 12);
  EXPECT_FLOAT_EQ(v.speed, 200.0f);
  EXPECT_FLOAT_EQ(v.target_length_s, 1.0f);
  EXPECT_FLOAT_EQ(v.end_card_s, 10.0f);
  EXPECT_FLOAT_EQ(v.options.interval_s, 10.0f);
  run_app_action(app, AppAction{ActionTag::SetTimelapseSpeed, 0.01f});
  EXPECT_FLOAT_EQ(timelapse_panel_view(app).options.interval_s, 0.2f);
  run_app_action(app, AppAction{ActionTag::SetTimelapseSpeed, 50.0f});
  EXPECT_FLOAT_EQ(timelapse_panel_view(app).options.interval_s, 10.0f);
  EXPECT_EQ(v.timing, 2);
  EXPECT_EQ(v.aspect, 2);
  EXPECT_EQ(v.options.capture, 0);
}

TEST_F(TimelapseHost, DiscardAndExportWithNothingRecorded) {
  open_path(app, a, OpenedBy::Command);
  const bool unsaved_before = document_unsaved(*app.live);
  run_app_action(app, make_action<ActionTag::DeleteTimelapse>());
  EXPECT_EQ(document_unsaved(*app.live), unsaved_before);  // nothing to throw away
  export_timelapse_to(app, folder.path / "out.mp4");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "Record something first.");
  EXPECT_FALSE(poll_timelapse_export(app));

  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app));
  run_app_action(app, make_action<ActionTag::DeleteTimelapse>());
  EXPECT_FALSE(timelapse_recording(app));
  EXPECT_EQ(segment_files(), 0u);
  EXPECT_TRUE(document_unsaved(*app.live));
}

// A new Illustration document offers to record its session (the window's mode is
// Illustration here: this fake app has no dock); a refused size, which leaves the document
// before in place, offers nothing, nor does a new document refused while a recording runs.
// The offer's Record starts the recording of the new document.
TEST_F(TimelapseHost, ANewIllustrationDocumentOffersToRecordIt) {
  auto create = [&](std::uint32_t width) {
    app_timelapse_start_prompt(app).reset();
    app.notice.reset();
    CreateDocumentRequest request;
    request.width = width;
    request.height = 48;
    request.mode = 0;
    run_app_action(app, make_action<ActionTag::NewDocument>(RecordPayload::of(request)));
    return app_timelapse_start_prompt(app).has_value();
  };
  EXPECT_FALSE(create(kNewDocumentMaxSide + 1));
  ASSERT_TRUE(app.notice);  // the size was refused
  ASSERT_TRUE(create(64));
  const auto& prompt = app_timelapse_start_prompt(app);
  EXPECT_FALSE(prompt->existing_frames);
  EXPECT_EQ(timelapse_start_prompt_text(*prompt).buttons.primary, "Record");
  run_app_action(app, make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app));
  EXPECT_EQ(live_timelapse(app)->video_size, std::pair(64u, 48u));
  const std::size_t tabs = app.tabs.size();
  EXPECT_FALSE(create(80));
  EXPECT_EQ(app.tabs.size(), tabs);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Timelapse is recording");
}

// The start prompt asks about the document it was made for: when another comes forward (restored
// copies open one after another) it goes, rather than showing the other document's size.
TEST_F(TimelapseHost, TheStartPromptGoesWhenAnotherDocumentComesForward) {
  CreateDocumentRequest request;
  request.width = 64;
  request.height = 48;
  run_app_action(app, make_action<ActionTag::NewDocument>(RecordPayload::of(request)));
  ASSERT_TRUE(app_timelapse_start_prompt(app).has_value());
  timelapse_frame_upkeep(app);
  EXPECT_TRUE(app_timelapse_start_prompt(app).has_value()) << "its own document is live";
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 300, 200, std::nullopt, false)));
  timelapse_frame_upkeep(app);
  EXPECT_FALSE(app_timelapse_start_prompt(app).has_value()) << "the prompt stayed over another document";
}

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
  // Stop and save…, the video named in the save panel, and the file written.
  void stop_and_export(const std::filesystem::path& out) {
    click(kStopAndSave[0], kStopAndSave[1]);
    ASSERT_TRUE(answer_file_panel("Export Timelapse", out)) << "the save panel never showed: nothing was recording";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the video was written";
  }
  // "codec,frames" as FFmpeg's ffprobe reads the video; empty without ffprobe.
  std::string video_facts(const std::filesystem::path& out) const {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) return {};
    return test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                                   "-of csv=p=0 '" + out.string() + "'");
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
  const auto out = folder.path / "drawing.mp4";
  stop_and_export(out);
  if (HasFatalFailure()) return;
  settle();
  shot("timelapse_exported");
  const std::string facts = video_facts(out);
  if (facts.empty()) GTEST_SKIP() << "ffprobe not installed";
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
  ASSERT_TRUE(answer_file_panel("Export Timelapse", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the video was written";
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                        out.string() + "'"),
            std::to_string(frames) + "\n");
}

// A drawing made from the Home screen's New Document is offered a recording: Record starts
// it at once, so the strokes that follow are in the exported video.
struct NewDrawingTimelapseWindow : TimelapseWindow {
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
};

TEST_F(NewDrawingTimelapseWindow, RecordOnTheOfferRecordsTheNewDrawing) {
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+n");
  click(787, 571);  // Create
  shot("new_drawing_offer");
  click(kOfferRecord[0], kOfferRecord[1]);
  shot("new_drawing_recording");
  drag(560, 300, 660, 420);
  drag(600, 300, 700, 420);
  click(kTimelapseTab[0], kTimelapseTab[1]);
  scroll_panel();
  shot("new_drawing_panel");
  const auto out = folder.path / "new_drawing.mp4";
  stop_and_export(out);
  if (HasFatalFailure()) return;
  const std::string facts = video_facts(out);
  if (facts.empty()) GTEST_SKIP() << "ffprobe not installed";
  ASSERT_TRUE(facts.starts_with("h264,")) << facts;
  EXPECT_GE(std::stoi(facts.substr(5)), 3) << facts;  // the first frame at Record and one per stroke
}

}  // namespace
}  // namespace quoril
