#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/scripted_loop_driver.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedLoopDriver;

// A readable trace of what the handler saw.
std::string describe(const LoopEvent& e) {
  struct {
    std::string operator()(const loop_event::IterationStart& s) const {
      if (std::holds_alternative<WakeStartup>(s.reason)) return "start:startup";
      if (std::holds_alternative<WakeDeadlineReached>(s.reason)) return "start:deadline";
      return "start:interrupted";
    }
    std::string operator()(const loop_event::Window& w) const {
      if (std::holds_alternative<window_event::RedrawDue>(w.event)) return "redraw:" + std::to_string(w.window.id);
      if (std::holds_alternative<window_event::CloseAsked>(w.event)) return "close:" + std::to_string(w.window.id);
      return "window:" + std::to_string(w.window.id);
    }
    std::string operator()(const loop_event::AppEventsReady&) const { return "app-events"; }
    std::string operator()(const loop_event::Ready&) const { return "ready"; }
    std::string operator()(const loop_event::BeforeWait&) const { return "before-wait"; }
    std::string operator()(const loop_event::Exiting&) const { return "exiting"; }
  } v;
  return std::visit(v, e);
}

TEST(EventLoop, PassOrderWithCoalescedRedrawsAndInputWhileAsleep) {
  ScriptedLoopDriver driver;
  EventLoop loop(driver);
  driver.script.push_back({5ms, [](EventLoop& l) { l.deliver_window_event(WindowKey{7}, window_event::CloseAsked{}); }});
  std::vector<std::string> trace;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    trace.push_back(describe(e));
    if (std::holds_alternative<loop_event::Ready>(e)) {
      l.request_window_redraw(WindowKey{2});
      l.request_window_redraw(WindowKey{1});
      l.request_window_redraw(WindowKey{2});
    }
    if (describe(e) == "close:7") l.request_exit();
  });
  const std::vector<std::string> expected = {
      "start:startup", "ready",       "app-events",        "redraw:2", "redraw:1", "before-wait",
      "start:interrupted", "close:7", "app-events", "before-wait", "exiting"};
  EXPECT_EQ(trace, expected);
  ASSERT_EQ(driver.waits.size(), 1u);
  EXPECT_FALSE(driver.waits[0].has_value());
}

TEST(EventLoop, WakeReasonFollowsTheDeadline) {
  ScriptedLoopDriver driver;
  EventLoop loop(driver);
  const Instant t0 = driver.clock;
  // First sleep: the deadline is already past, and the input not there yet. Second: the
  // input arrives before the deadline.
  driver.script.push_back({10ms, [](EventLoop&) {}});
  std::vector<WakeReason> reasons;
  int passes = 0;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (auto* s = std::get_if<loop_event::IterationStart>(&e)) reasons.push_back(s->reason);
    if (!std::holds_alternative<loop_event::BeforeWait>(e)) return;
    ++passes;
    if (passes == 1) l.set_loop_mode(LoopMode::sleep_until(t0 - 1ms));
    if (passes == 2) l.set_loop_mode(LoopMode::sleep_until(l.now() + 50ms));
    if (passes == 3) l.request_exit();
  });
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[1], WakeReason(WakeDeadlineReached{t0, t0 - 1ms}));
  EXPECT_EQ(reasons[2], WakeReason(WakeSleepInterrupted{t0, t0 + 50ms}));
}

TEST(EventLoop, EventsRaisedInsideTheHandlerAreDeferredInOrder) {
  ScriptedLoopDriver driver;
  EventLoop loop(driver);
  std::vector<std::string> trace;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    trace.push_back(describe(e));
    if (std::holds_alternative<loop_event::Ready>(e)) {
      l.deliver_window_event(WindowKey{3}, window_event::FocusChanged{false});
      l.deliver_window_event(WindowKey{3}, window_event::CloseAsked{});
    }
    if (describe(e) == "close:3") l.request_exit();
  });
  const std::vector<std::string> expected = {"start:startup", "ready", "app-events", "before-wait",
                                             "start:interrupted", "window:3", "close:3",
                                             "app-events", "before-wait", "exiting"};
  EXPECT_EQ(trace, expected);
}

TEST(EventLoop, ReenteringTheHandlerIsFatal) {
  EXPECT_DEATH(
      {
        ScriptedLoopDriver driver;
        EventLoop loop(driver);
        loop.run([](const LoopEvent& e, EventLoop& l) {
          if (std::holds_alternative<loop_event::Ready>(e)) l.run_event_handler(loop_event::BeforeWait{});
        });
      },
      "tried to handle event while another event is currently being handled");
}

TEST(EventLoop, HandlerFailureStopsTheLoopAndIsRaisedAgainWithoutExiting) {
  ScriptedLoopDriver driver;
  EventLoop loop(driver);
  bool exiting = false;
  EXPECT_THROW(loop.run([&](const LoopEvent& e, EventLoop&) {
    if (std::holds_alternative<loop_event::Exiting>(e)) exiting = true;
    if (std::holds_alternative<loop_event::BeforeWait>(e)) throw std::runtime_error("broken");
  }),
               std::runtime_error);
  EXPECT_FALSE(exiting);
}

TEST(EventLoop, WorkerRequestsRunOnTheMainThreadWithoutBlockingTheWorker) {
  ScriptedLoopDriver driver;
  EventLoop loop(driver);
  std::thread::id ran_on;
  std::vector<std::string> trace;
  std::thread worker;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    trace.push_back(describe(e));
    if (std::holds_alternative<loop_event::Ready>(e)) {
      worker = std::thread([&l, &ran_on] {
        l.request_window_redraw(WindowKey{9});
        l.post_to_main([&] { ran_on = std::this_thread::get_id(); });
      });
      worker.join();
    }
    if (std::holds_alternative<loop_event::BeforeWait>(e) && ran_on != std::thread::id{}) l.request_exit();
  });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "redraw:9"), trace.end());
}

struct FixedBridge : ApplicationBridge {
  TerminateReply reply;
  explicit FixedBridge(TerminateReply r) : reply(r) {}
  bool supports_secure_restorable_state() override { return true; }
  TerminateReply should_terminate() override { return reply; }
  void open_urls(std::vector<OpenUrlItem>) override {}
  bool should_handle_reopen(bool) override { return true; }
};

TEST(EventLoop, TerminateAnswersDecideWhetherTheLoopEnds) {
  {
    ScriptedLoopDriver driver;
    EventLoop loop(driver);
    EXPECT_EQ(loop.application_should_terminate(), TerminateReply::Now) << "no bridge: terminate now";
    EXPECT_TRUE(loop.exit_requested());
  }
  {
    ScriptedLoopDriver driver;
    EventLoop loop(driver);
    ASSERT_TRUE(loop.install_bridge(std::make_unique<FixedBridge>(TerminateReply::Later)));
    EXPECT_EQ(loop.install_bridge(std::make_unique<FixedBridge>(TerminateReply::Now)).error(),
              BridgeInstallError::AlreadyInstalled);
    EXPECT_EQ(loop.application_should_terminate(), TerminateReply::Later);
    EXPECT_FALSE(loop.exit_requested());
    loop.reply_to_should_terminate(true);
    EXPECT_TRUE(loop.exit_requested());
  }
}

}  // namespace
}  // namespace quoril
