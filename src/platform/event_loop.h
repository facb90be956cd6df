// The main-thread event loop: one handler receives every LoopEvent, pass after pass.
//
// Pass: AppEventsReady, one RedrawDue per queued window (in order of first request, each
// window once), BeforeWait; then the loop sleeps in the driver until the LoopMode's deadline,
// an input event or a wake-up, delivers IterationStart with the reason, and the window events
// that came in. Invariants:
// - the handler is never entered twice: a nested delivery from inside the handler is fatal;
//   window events raised while it runs are deferred to the next pass, in order;
// - request_window_redraw and the wake source never block, from any thread, so a worker the
//   main thread waits for can still ask for redraws;
// - a failure (exception) thrown by the handler stops the loop and is raised again from
//   run(), without the Exiting event.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/app_delegate.h"
#include "platform/loop_event.h"

namespace quoril {

class EventLoop;

// Where the loop sleeps and where native events come from: SDL in the program, a scripted
// driver on a virtual clock in tests.
class LoopDriver {
 public:
  virtual ~LoopDriver() = default;
  virtual Instant now() = 0;
  // Sleeps until a native event or a wake-up is ready, or until the deadline (none: no
  // deadline). Never polls.
  virtual void wait(std::optional<Instant> deadline) = 0;
  // Hands every native event that is ready to the loop, without blocking.
  virtual void pump(EventLoop& loop) = 0;
  // Any thread, never blocks: makes a sleeping wait() return.
  virtual void wake() = 0;
  // The moment up to which every native input event has been handed to the loop: the last
  // time the driver found none waiting. None when the driver cannot tell. What the input did
  // after it is not known yet, however late the clock is (a busy pass leaves input waiting).
  virtual std::optional<Instant> input_read_until() { return std::nullopt; }
  // Main thread: a button or key press (or release) has come from the window system that the
  // loop has not been handed yet. It stays queued, in order, for the next pump: long work of a
  // pass asks this between its pieces to leave the rest for later and answer the press first.
  virtual bool press_waiting() { return false; }
  // Main thread: input of any kind (pointer moves and wheels too, key and window events) has
  // come that the loop has not been handed yet; wake-ups from other threads are none. Work
  // that may run on while the user does nothing asks this to stop as soon as they do.
  virtual bool input_waiting() { return false; }
};

// A wake handle that other threads keep; it outlives the driver and does nothing once the
// driver is gone.
class WakeSource {
 public:
  void wake();

 private:
  friend class EventLoop;
  std::mutex mutex_;
  LoopDriver* driver_ = nullptr;
};

using LoopHandler = std::function<void(const LoopEvent&, EventLoop&)>;

class EventLoop {
 public:
  // Main thread only: the thread that builds the loop is its main thread.
  explicit EventLoop(LoopDriver& driver);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Installs the handler, runs passes until an exit is requested, delivers Exiting and
  // removes the handler.
  void run(LoopHandler handler);

  // Operations of the running loop, for the handler.
  void set_loop_mode(LoopMode mode) { mode_ = mode; }
  LoopMode loop_mode() const { return mode_; }
  void request_exit() { exit_requested_ = true; }
  bool exit_requested() const { return exit_requested_; }
  Instant now() { return driver_.now(); }
  std::optional<Instant> input_read_until() { return driver_.input_read_until(); }
  bool press_waiting() { return driver_.press_waiting(); }
  bool input_waiting() { return driver_.input_waiting(); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Delivery from the platform layer: at once when the handler is idle, else deferred.
  void deliver_window_event(WindowKey window, WindowEvent event);
  // Immediate delivery, for platform steps that must see the handler's answer at once (a
  // scale change's size reply). Fatal when called from inside the handler.
  void run_event_handler(const LoopEvent& event);

  // Any thread, never blocks: one RedrawDue for the window at the end of this or the next
  // pass.
  void request_window_redraw(WindowKey window);
  // Any thread: runs the job on the main thread during the next pass.
  void post_to_main(std::function<void()> job);
  std::shared_ptr<WakeSource> wake_source() const { return wake_; }

  // The application bridge and the requests answered through it.
  std::expected<void, BridgeInstallError> install_bridge(std::unique_ptr<ApplicationBridge> bridge);
  TerminateReply application_should_terminate();
  void application_open_urls(std::vector<OpenUrlItem> items);
  bool application_should_handle_reopen(bool has_visible_windows);
  // Asks for termination from a later pass (the program's own quit), through the same path
  // as a quit request from outside.
  void terminate_app_soon();
  // Completes an earlier TerminateReply::Later: true ends the loop after this pass.
  void reply_to_should_terminate(bool terminate);

 private:
  void run_pass_tail();
  void run_posted_jobs();
  void run_deferred_events();
  void act_on_terminate_reply(TerminateReply reply);

  LoopDriver& driver_;
  std::thread::id main_thread_;
  std::shared_ptr<WakeSource> wake_;
  LoopHandler handler_;
  bool handler_busy_ = false;
  bool running_ = false;
  bool exit_requested_ = false;
  bool redraws_taken_ = false;  // this pass has taken the redraw queue
  LoopMode mode_;
  std::deque<std::pair<WindowKey, WindowEvent>> deferred_;

  std::mutex cross_thread_;  // guards the two queues below
  std::vector<WindowKey> redraw_queue_;
  std::vector<std::function<void()>> posted_jobs_;

  std::unique_ptr<ApplicationBridge> bridge_;
  bool bridge_busy_ = false;
};

// Runs `job` on the loop's main thread and waits for it; runs it directly on the main
// thread. The main thread must never wait for a thread that calls this.
void run_on_main_sync(EventLoop& loop, const std::function<void()>& job);

}  // namespace quoril
