#include "platform/event_loop.h"

#include <exception>
#include <future>
#include <utility>

#include "common/assert.h"

namespace quoril {

const char* bridge_install_error_name(BridgeInstallError error) {
  switch (error) {
    case BridgeInstallError::AlreadyInstalled: return "AlreadyInstalled";
    case BridgeInstallError::CallbackInProgress: return "CallbackInProgress";
    case BridgeInstallError::CallbacksUnavailable: return "CallbacksUnavailable";
  }
  return "unknown";
}

void WakeSource::wake() {
  std::lock_guard lock(mutex_);
  if (driver_) driver_->wake();
}

EventLoop::EventLoop(LoopDriver& driver)
    : driver_(driver), main_thread_(std::this_thread::get_id()), wake_(std::make_shared<WakeSource>()) {
  std::lock_guard lock(wake_->mutex_);
  wake_->driver_ = &driver_;
}

EventLoop::~EventLoop() {
  std::lock_guard lock(wake_->mutex_);
  wake_->driver_ = nullptr;
}

namespace {

// Clears a busy flag however the guarded call ends.
struct BusyGuard {
  bool& flag;
  explicit BusyGuard(bool& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

}  // namespace

void EventLoop::run_event_handler(const LoopEvent& event) {
  QUORIL_ASSERT(!handler_busy_, "tried to handle event while another event is currently being handled");
  if (!handler_) return;
  BusyGuard busy(handler_busy_);
  handler_(event, *this);
}

void EventLoop::deliver_window_event(WindowKey window, WindowEvent event) {
  if (handler_busy_) {
    deferred_.emplace_back(window, std::move(event));
    driver_.wake();
    return;
  }
  run_event_handler(loop_event::Window{window, std::move(event)});
}

void EventLoop::request_window_redraw(WindowKey window) {
  {
    std::lock_guard lock(cross_thread_);
    for (WindowKey k : redraw_queue_)
      if (k == window) return;
    redraw_queue_.push_back(window);
  }
  // A request made on the main thread before this pass has taken the queue is served by
  // this pass; any other needs the next one.
  if (!on_main_thread() || redraws_taken_) wake_->wake();
}

void EventLoop::post_to_main(std::function<void()> job) {
  {
    std::lock_guard lock(cross_thread_);
    posted_jobs_.push_back(std::move(job));
  }
  wake_->wake();
}

void EventLoop::run_posted_jobs() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(cross_thread_);
    jobs.swap(posted_jobs_);
  }
  for (auto& job : jobs) job();
}

void EventLoop::run_deferred_events() {
  // Events deferred while these run are queued behind them and still run in this pass.
  while (!deferred_.empty() && !handler_busy_) {
    auto [window, event] = std::move(deferred_.front());
    deferred_.pop_front();
    run_event_handler(loop_event::Window{window, std::move(event)});
  }
}

void EventLoop::run_pass_tail() {
  run_event_handler(loop_event::AppEventsReady{});
  std::vector<WindowKey> redraws;
  {
    std::lock_guard lock(cross_thread_);
    redraws.swap(redraw_queue_);
  }
  redraws_taken_ = true;
  for (WindowKey k : redraws) run_event_handler(loop_event::Window{k, window_event::RedrawDue{}});
  run_event_handler(loop_event::BeforeWait{});
}

void EventLoop::run(LoopHandler handler) {
  QUORIL_ASSERT(on_main_thread(), "the event loop must run on the thread that created it");
  QUORIL_ASSERT(!handler_busy_, "tried to set handler that is currently in use");
  QUORIL_ASSERT(!handler_, "tried to set handler while another was already set");
  handler_ = std::move(handler);
  running_ = true;
  std::exception_ptr failure;
  try {
    run_event_handler(loop_event::IterationStart{WakeStartup{}});
    run_event_handler(loop_event::Ready{});
    for (;;) {
      run_pass_tail();
      if (exit_requested_) break;
      const Instant start = driver_.now();
      const std::optional<Instant> deadline = mode_.until;
      driver_.wait(deadline);
      redraws_taken_ = false;
      WakeReason reason = WakeSleepInterrupted{start, deadline};
      if (deadline && driver_.now() >= *deadline) reason = WakeDeadlineReached{start, *deadline};
      run_event_handler(loop_event::IterationStart{reason});
      driver_.pump(*this);
      run_posted_jobs();
      run_deferred_events();
      if (exit_requested_) {
        // An exit decided between passes (a terminate-now answer) still ends after a
        // complete pass, so the handler sees BeforeWait last.
        run_pass_tail();
        break;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  running_ = false;
  if (failure) {
    handler_ = nullptr;
    std::rethrow_exception(failure);
  }
  run_event_handler(loop_event::Exiting{});
  QUORIL_ASSERT(!handler_busy_, "tried to clear handler that is currently in use");
  handler_ = nullptr;
}

std::expected<void, BridgeInstallError> EventLoop::install_bridge(std::unique_ptr<ApplicationBridge> bridge) {
  if (bridge_busy_) return std::unexpected(BridgeInstallError::CallbackInProgress);
  if (bridge_) return std::unexpected(BridgeInstallError::AlreadyInstalled);
  bridge_ = std::move(bridge);
  return {};
}

void EventLoop::act_on_terminate_reply(TerminateReply reply) {
  if (reply == TerminateReply::Now) exit_requested_ = true;
}

TerminateReply EventLoop::application_should_terminate() {
  if (bridge_busy_) return TerminateReply::Cancel;
  TerminateReply reply = TerminateReply::Now;
  if (bridge_) {
    BusyGuard busy(bridge_busy_);
    reply = bridge_->should_terminate();
  }
  act_on_terminate_reply(reply);
  return reply;
}

void EventLoop::application_open_urls(std::vector<OpenUrlItem> items) {
  if (bridge_busy_ || !bridge_) return;
  BusyGuard busy(bridge_busy_);
  bridge_->open_urls(std::move(items));
}

bool EventLoop::application_should_handle_reopen(bool has_visible_windows) {
  if (bridge_busy_ || !bridge_) return false;
  BusyGuard busy(bridge_busy_);
  return bridge_->should_handle_reopen(has_visible_windows);
}

void EventLoop::terminate_app_soon() {
  post_to_main([this] { application_should_terminate(); });
}

void EventLoop::reply_to_should_terminate(bool terminate) {
  if (terminate) exit_requested_ = true;
}

void run_on_main_sync(EventLoop& loop, const std::function<void()>& job) {
  if (loop.on_main_thread()) {
    job();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  loop.post_to_main([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

}  // namespace quoril
