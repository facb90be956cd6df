// The per-frame update on a fake App: what each road returns, and when a save starts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/app_fixture.h"
#include "io/native/container/zip_reader.h"
#include "io/raster/image_import.h"
#include "platform/gpu/surface.h"
#include "platform/loop_event.h"
#include "platform_gpu/headless_device.h"
#include "settings/settings.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::FakeApp;

const Instant kNow = Instant{} + std::chrono::hours(1);

TEST(Frame, OutcomeTable) {
  struct Row {
    const char* name;
    bool faulted, surface;
    std::optional<std::uint8_t> recreate_failure;
    bool composite_ok;
    std::uint8_t acquire;
    FrameOutcome want;
  };
  const auto ui_delay = std::optional<std::chrono::nanoseconds>(500ms);
  const Row rows[] = {
      {"presented", false, true, {}, true, kFramePresented, {ui_delay, kFramePresented}},
      {"tile store fault", true, true, {}, true, kFramePresented, {std::nullopt, kFrameGpuFault}},
      {"surface not made again", false, false, kFrameRetry, true, kFramePresented, {std::nullopt, kFrameRetry}},
      {"surface fault reported", false, false, kFrameGpuFault, true, kFramePresented, {std::nullopt, kFrameGpuFault}},
      {"surface made again", false, false, {}, true, kFramePresented, {ui_delay, kFramePresented}},
      {"composite fault", false, true, {}, false, kFramePresented, {std::nullopt, kFrameGpuFault}},
      {"outdated", false, true, {}, true, kFrameRetry, {ui_delay, kFrameRetry}},
      {"timed out", false, true, {}, true, kFrameTimedOut, {ui_delay, kFrameTimedOut}},
      {"occluded", false, true, {}, true, kFrameNotShown, {ui_delay, kFrameNotShown}},
      {"acquire validation", false, true, {}, true, kFrameGpuFault, {ui_delay, kFrameGpuFault}},
  };
  for (const Row& row : rows) {
    FakeApp f;
    install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, std::nullopt, false));
    f.backend->faulted = row.faulted;
    f.backend->surface = row.surface;
    f.backend->recreate_failure = row.recreate_failure;
    f.backend->composite_ok = row.composite_ok;
    f.backend->acquire = row.acquire;
    const auto began = std::chrono::steady_clock::now();
    const FrameOutcome got = update_frame(f.app, kNow);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(got.code, row.want.code) << row.name;
    // The delay the interface asked for, less what the rest of the frame took after it.
    ASSERT_EQ(got.repaint_delay.has_value(), row.want.repaint_delay.has_value()) << row.name;
    if (row.want.repaint_delay) {
      EXPECT_LE(*got.repaint_delay, *row.want.repaint_delay) << row.name;
      EXPECT_GE(*got.repaint_delay, *row.want.repaint_delay - took) << row.name;
    }
    EXPECT_EQ(f.backend->presented, row.want.code == kFramePresented ? 1 : 0) << row.name;
  }
}

TEST(Frame, CanvasOnlyFrameSkipsTheInterfaceAndGivesNoDelay) {
  FakeApp f;
  install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, std::nullopt, false));
  f.app.canvas_only_redraw = true;
  const FrameOutcome got = update_frame(f.app, kNow);
  EXPECT_EQ(got.code, kFramePresented);
  EXPECT_FALSE(got.repaint_delay.has_value());
  EXPECT_EQ(f.ui_runs, 0);
  EXPECT_FALSE(f.app.canvas_only_redraw) << "the request lives for one frame";

  // A pending notice is on screen too: the full frame runs.
  f.app.canvas_only_redraw = true;
  show_notice(f.app, "t", "b");
  update_frame(f.app, kNow);
  EXPECT_EQ(f.ui_runs, 1);
}

// A frame after which large GPU storage let go of (a closed document's canvas) still waits to
// be freed asks for the next one, so an idle window does not keep it; once it has gone, frames
// stop asking.
TEST(Frame, AFrameAsksForTheNextWhileLargeGpuStorageWaitsToBeFreed) {
  auto device = testing::shared_test_device();
  if (!device) GTEST_SKIP() << "no headless OpenGL 4.5 device here";
  FakeApp f;
  f.app.device = device;
  install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, std::nullopt, false));
  auto redraws_of_a_frame = [&, now = kNow]() mutable {
    const int before = f.redraws;
    update_frame(f.app, now += 16ms);
    return f.redraws - before;
  };
  redraws_of_a_frame();
  const int idle = redraws_of_a_frame();

  gpu::TextureDesc desc;
  desc.label = "closed canvas";
  desc.size = {4096, 4096, 1};
  desc.usage = gpu::TextureUsage::TextureBinding;
  device->create_texture(desc).reset();
  ASSERT_EQ(device->large_releases_outstanding(), 1u);
  EXPECT_GT(redraws_of_a_frame(), idle) << "the frame did not ask for the next";

  // The window's next frame presents, and its end gives the storage to the worker.
  auto surface = gpu::Surface::create_headless(16, 16);
  gpu::SurfaceConfiguration config;
  config.width = config.height = 16;
  surface->configure(*device, config);
  surface->present();
  device->process_deferred_releases();
  for (const test::HangDeadline deadline; device->large_releases_outstanding() > 0 && deadline.left();) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(device->large_releases_outstanding(), 0u);
  EXPECT_EQ(redraws_of_a_frame(), idle);
}

// A command that changes the documents after the interface laid the frame out (a tab closed or
// switched to) leaves that frame undrawn and asks for the next one at once, which lays out for
// the documents now open and is drawn.
TEST(Frame, AFrameWhoseCommandsChangeTheDocumentsIsDrawnAgainAtOnce) {
  struct Row {
    const char* name;
    std::optional<AppCommand::Kind> command;
    bool drawn_at_once;
  };
  const Row rows[] = {
      {"no command", std::nullopt, true},
      {"tab closed", AppCommand::Kind::CloseActiveTab, false},
      {"tab switched", AppCommand::Kind::NextTab, false},
  };
  for (const Row& row : rows) {
    FakeApp f;
    install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, std::nullopt, false));
    install_document_in_new_tab(f.app, test::make_document(f.app, 200, 300, std::nullopt, false));
    update_frame(f.app, kNow);
    const int presented = f.backend->presented;
    if (row.command) f.app.commands.push_back({*row.command});
    const FrameOutcome got = update_frame(f.app, kNow);
    EXPECT_EQ(got.code, kFramePresented) << row.name;
    EXPECT_EQ(f.backend->presented, presented + (row.drawn_at_once ? 1 : 0)) << row.name;
    if (row.drawn_at_once) continue;
    EXPECT_EQ(got.repaint_delay, std::optional(std::chrono::nanoseconds::zero())) << row.name;
    update_frame(f.app, kNow);
    EXPECT_EQ(f.backend->presented, presented + 1) << row.name << ": the next frame is drawn";
  }
}

// Frames until the save started by the frame's commands has written its file.
void finish_save(FakeApp& f) {
  for (const test::HangDeadline deadline; f.app.running_save && deadline.left();) {
    std::this_thread::sleep_for(10ms);
    report_save_outcome(f.app);
  }
  ASSERT_FALSE(f.app.running_save) << "the save never finished";
}

TEST(Frame, ASaveWaitsOnePresentedFrameAndStartsAtOnceWhenNothingIsShown) {
  test::TempFolder folder("quoril-frame-save");
  {
    FakeApp f;
    const auto path = folder.path / "a.quoril";
    install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, path, true));
    f.app.commands.push_back({AppCommand::Kind::Save});
    update_frame(f.app, kNow);
    EXPECT_TRUE(f.app.job.has_value()) << "the frame that asked only shows it";
    EXPECT_FALSE(f.app.running_save);
    EXPECT_EQ(f.app.status, std::nullopt);
    update_frame(f.app, kNow + 16ms);
    EXPECT_FALSE(f.app.job.has_value());
    ASSERT_TRUE(f.app.running_save) << "the next presented frame starts it";
    EXPECT_FALSE(document_unsaved(*f.app.live)) << "committed to the destination";
    finish_save(f);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(document_unsaved(*f.app.live));
    EXPECT_FALSE(f.app.notice.has_value());
    // The container carries the document's thumbnail, its longer side 256.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const auto entries = read_zip_archive(file);
    ASSERT_TRUE(entries) << entries.error();
    const auto png = find_zip_entry(*entries, "Thumbnails/thumbnail.png");
    ASSERT_TRUE(png) << "no thumbnail in the saved file";
    const auto thumbnail = decode_import_bytes(*png);
    ASSERT_TRUE(thumbnail) << thumbnail.error().display();
    EXPECT_EQ(thumbnail->width, 256u);
    EXPECT_EQ(thumbnail->height, 170u);
  }
  {
    FakeApp f;
    const auto path = folder.path / "b.quoril";
    install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, path, true));
    f.app.commands.push_back({AppCommand::Kind::Save});
    f.backend->acquire = kFrameNotShown;
    EXPECT_EQ(update_frame(f.app, kNow).code, kFrameNotShown);
    EXPECT_TRUE(f.app.running_save) << "an occluded window never holds a save back";
    finish_save(f);
  }
}

TEST(Frame, AFaultStopsTheFrameBeforeTheSaveStarts) {
  FakeApp f;
  install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, "/tmp/never.quoril", true));
  f.app.commands.push_back({AppCommand::Kind::Save});
  update_frame(f.app, kNow);
  f.backend->faulted = true;
  EXPECT_EQ(update_frame(f.app, kNow).code, kFrameGpuFault);
  EXPECT_FALSE(f.app.running_save) << "nothing is written from a faulted device";
}

TEST(Frame, AFailedSaveKeepsTheDocumentUnsavedWithItsOldName) {
  test::TempFolder folder("quoril-frame-failed");
  FakeApp f;
  const auto old_path = folder.path / "kept.quoril";
  install_document_in_new_tab(f.app, test::make_document(f.app, 300, 200, old_path, true));
  // A folder nobody can create files in, root included; the Home screen already lists it.
  const std::filesystem::path unwritable = "/proc/quoril-cannot-write/x.quoril";
  note_home_recent(f.app.settings, unwritable, HomeRecentKind::Document, std::nullopt, std::nullopt);
  queue_save_or_export(f.app, {SaveOrExportJob::Kind::Save, unwritable, current_tab_id(f.app)});
  start_pending_save_or_export(f.app);
  ASSERT_TRUE(f.app.running_save);
  finish_save(f);
  EXPECT_TRUE(document_unsaved(*f.app.live));
  EXPECT_EQ(f.app.live->path, old_path);
  EXPECT_EQ(f.app.tabs[0].title, "kept");
  ASSERT_EQ(f.app.settings.home_recent.size(), 1u) << "the Home entry it had stays";
  EXPECT_EQ(f.app.settings.home_recent[0].path, unwritable);
  ASSERT_TRUE(f.app.notice.has_value());
  EXPECT_FALSE(f.app.notice->body.empty());
  EXPECT_TRUE(f.app.home.arrived.empty()) << "the Home screen keeps the picture of the file on disk";
}

}  // namespace
}  // namespace quoril
