// Quitting and GPU faults through the shell, on a fake App: unsaved work holds a quit until
// the user answers, one terminate request runs one shutdown, and validation failures get one
// retry before drawing stops.
#include <gtest/gtest.h>

#include <future>

#include "app/commands/app_commands.h"
#include "app/frame/app_shell.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/frame/shutdown.h"
#include "app/app_fixture.h"
#include "io/native/save/save_outcome.h"
#include "platform/scripted_loop_driver.h"
#include "platform/window_internal.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

struct Quit : ::testing::Test {
  testing::ScriptedLoopDriver driver;
  EventLoop loop{driver};
  AppShell shell;
  std::shared_ptr<BridgeFlags> flags = std::make_shared<BridgeFlags>();
  std::unique_ptr<Receiver<AppEvent>> events;
  int alerts = 0;

  Quit() {
    auto window = std::make_shared<WindowHandle>();
    window->loop = &loop;
    window->key = WindowKey{1};
    window->main_thread = std::this_thread::get_id();
    shell.main_window = window;
    shell.app = std::make_unique<App>();
    shell.app->store = make_tile_store(nullptr, kMinCachePages);
    shell.main_pacer.visible = true;
    auto [sender, receiver] = make_channel<AppEvent>();
    events = std::make_unique<Receiver<AppEvent>>(std::move(receiver));
    flags->app_handles_terminate = true;
    shell.bridge = BridgeHandle{AppEventProxy{sender, nullptr}, flags};
    shell.services.show_alert = [this](const std::string&, const std::string&) { ++alerts; };
  }
  App& app() { return *shell.app; }
  // The bridge's answer to a terminate call, and the event it posts.
  TerminateReply terminate() { return bridge_should_terminate(shell.bridge->proxy, *flags); }
  int posted() {
    int n = 0;
    while (events->try_recv()) ++n;
    return n;
  }
};

TEST_F(Quit, UnsavedWorkAsksAndCancelLeavesEverythingOpen) {
  install_document_in_new_tab(app(), test::make_document(app(), 64, 64, std::nullopt, true));
  ASSERT_EQ(terminate(), TerminateReply::Later);
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_FALSE(loop.exit_requested());
  ASSERT_TRUE(app().close_prompt.has_value()) << "the walk asks about the unsaved tab";
  EXPECT_EQ(flags->terminate_reply, kTerminateWaiting) << "the answer waits for the prompt";

  execute_app_command(app(), {AppCommand::Kind::CancelQuit});
  app().close_prompt.reset();
  request_app_quit(shell, loop);
  EXPECT_FALSE(loop.exit_requested());
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle) << "answered cancel";
  EXPECT_EQ(app().tabs.size(), 1u);
  EXPECT_TRUE(app().live);

  // Quitting again and discarding lets the quit through.
  ASSERT_EQ(terminate(), TerminateReply::Later);
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  ASSERT_TRUE(app().close_prompt.has_value());
  execute_app_command(app(), {AppCommand::Kind::DiscardTab, app().close_prompt->tab_id});
  request_app_quit(shell, loop);
  EXPECT_TRUE(app().tabs.empty());
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle);
}

TEST_F(Quit, ASecondTerminateStartsNoSecondShutdown) {
  // A save that finishes only when the test lets it.
  std::promise<void> release;
  auto gate = release.get_future().share();
  app().running_save = std::make_unique<RunningSave>();
  app().running_save->destination = "/tmp/never-written.quoril";
  app().running_save->worker = std::make_unique<SaveWorker>(
      [gate]() -> std::expected<SaveBody, std::string> {
        gate.wait();
        return std::unexpected(std::string("stopped by the test"));
      },
      "/tmp/never-written.quoril");

  ASSERT_EQ(terminate(), TerminateReply::Later);
  EXPECT_EQ(posted(), 1);
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  ASSERT_TRUE(app().shutdown_deadline.has_value()) << "the shutdown waits for the save";
  const Instant deadline = *app().shutdown_deadline;

  EXPECT_EQ(terminate(), TerminateReply::Later) << "the pending reply still stands";
  EXPECT_EQ(posted(), 0) << "no second terminate event";
  driver.clock += 100ms;
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_EQ(app().shutdown_deadline, deadline) << "the same shutdown goes on";
  EXPECT_FALSE(loop.exit_requested());

  release.set_value();
  for (const test::HangDeadline deadline; app().running_save && deadline.left();) {
    std::this_thread::sleep_for(10ms);
    request_app_quit(shell, loop);
  }
  EXPECT_FALSE(app().running_save);
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle);
}

TEST_F(Quit, AValidationFaultIsRetriedOnceThenDrawingStops) {
  app().faults = std::make_shared<GpuFaultMailbox>();
  shell.main_pacer.blocked = true;
  app().faults->store({"first", GpuFaultKind::Validation});
  EXPECT_FALSE(handle_gpu_faults(shell, loop));
  EXPECT_EQ(alerts, 1);
  EXPECT_FALSE(shell.main_pacer.blocked) << "the retry draws again at once";
  EXPECT_TRUE(shell.main_pacer.dirty);
  EXPECT_FALSE(handle_gpu_faults(shell, loop)) << "nothing new";

  app().faults->store({"second", GpuFaultKind::Validation});
  EXPECT_TRUE(handle_gpu_faults(shell, loop));
  EXPECT_EQ(alerts, 1) << "no second alert";
  EXPECT_TRUE(shell.graphics_stopped);
  ASSERT_TRUE(shell.stopped_fault.has_value());
  EXPECT_EQ(shell.stopped_fault->detail, "second");
  EXPECT_TRUE(handle_gpu_faults(shell, loop)) << "stopped for good";
}

TEST_F(Quit, DeviceLossStopsBeforeAValidationReportAndATileFaultIsReportedOnce) {
  app().faults = std::make_shared<GpuFaultMailbox>();
  app().faults->store({"validation", GpuFaultKind::Validation});
  app().faults->store({"lost", GpuFaultKind::DeviceLost});
  EXPECT_TRUE(handle_gpu_faults(shell, loop));
  EXPECT_EQ(shell.stopped_fault->detail, "lost");
  EXPECT_EQ(alerts, 0);

  AppShell other;
  other.app = std::make_unique<App>();
  other.app->store = make_tile_store(nullptr, kMinCachePages);
  record_tile_fault(*other.app->store, GpuTileError::readback("bad read"));
  EXPECT_TRUE(handle_gpu_faults(other, loop));
  EXPECT_TRUE(other.stopped_fault->detail.starts_with("GPU tile readback failed: ")) << other.stopped_fault->detail;
}

}  // namespace
}  // namespace quoril
