// Application events: requests that arise outside the event-loop handler (quit requests,
// files to open, reopen, the system waking, native menu commands) reach it as AppEvent
// values on one channel, and the bridge that answers the windowing layer's application
// requests agrees with the application on termination through shared atomic flags.
//
// Posting never blocks and works from any thread. A post that finds the loop gone gives the
// event back; the poster drops it and lowers any counter it raised for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "platform/app_delegate.h"
#include "platform/window_event.h"

namespace quoril {

class WakeSource;

namespace app_event {
// Kinds 0 to 10: an accessibility request for one window (8 asks for the initial tree, 10
// says accessibility was switched off). Never posted on this platform; kept for routing.
struct Accessibility {
  std::uint32_t kind = 8;
  WindowKey window;
};
struct TerminateRequested {};  // 11
struct OpenUrls {              // 12
  std::vector<OpenUrlItem> items;
};
struct Reopen {  // 13
  bool has_visible_windows = false;
};
struct SystemWoke {};  // 14
struct NativeMenuCommand {  // 15
  std::uint32_t tag = 0;
};
}  // namespace app_event

using AppEvent = std::variant<app_event::Accessibility, app_event::TerminateRequested,
                              app_event::OpenUrls, app_event::Reopen, app_event::SystemWoke,
                              app_event::NativeMenuCommand>;

std::uint32_t app_event_kind(const AppEvent& event);

// A posting handle: a sending end of the channel and a wake-up of the main loop.
struct AppEventProxy {
  Sender<AppEvent> sender;
  std::shared_ptr<WakeSource> wake;
};

// Queues the event, then wakes the loop; gives the event back when the loop is gone.
std::expected<void, AppEvent> send_app_event(const AppEventProxy& proxy, AppEvent event);
// A new handle on the same channel; making it wakes the loop once.
AppEventProxy clone_app_event_proxy(const AppEventProxy& proxy);

// 0: no answer pending; 1: the windowing layer waits for the application's answer; 2: the
// application is replying.
inline constexpr std::uint8_t kTerminateIdle = 0;
inline constexpr std::uint8_t kTerminateWaiting = 1;
inline constexpr std::uint8_t kTerminateReplying = 2;

struct BridgeFlags {
  std::atomic<bool> app_handles_terminate{false};
  std::atomic<bool> quit_started{false};
  std::atomic<bool> intent_during_quit{false};
  std::atomic<std::uint8_t> terminate_reply{kTerminateIdle};
  std::atomic<std::uint32_t> pending_intents{0};
};

// The shell's copy of the bridge state.
struct BridgeHandle {
  AppEventProxy proxy;
  std::shared_ptr<BridgeFlags> flags;
};

TerminateReply bridge_should_terminate(const AppEventProxy& proxy, BridgeFlags& flags);
void bridge_open_urls(const AppEventProxy& proxy, BridgeFlags& flags, std::vector<OpenUrlItem> items);
bool bridge_should_handle_reopen(const AppEventProxy& proxy, BridgeFlags& flags, bool has_visible_windows);
void post_system_wake(const AppEventProxy& proxy);
// Lowers the count of unhandled intents by one, never below 0.
void decrement_pending_intents(BridgeFlags& flags);

// The application bridge the windowing layer calls.
class AppBridge final : public ApplicationBridge {
 public:
  AppBridge(AppEventProxy proxy, std::shared_ptr<BridgeFlags> flags)
      : proxy_(std::move(proxy)), flags_(std::move(flags)) {}
  bool supports_secure_restorable_state() override { return true; }
  TerminateReply should_terminate() override { return bridge_should_terminate(proxy_, *flags_); }
  void open_urls(std::vector<OpenUrlItem> items) override { bridge_open_urls(proxy_, *flags_, std::move(items)); }
  bool should_handle_reopen(bool has_visible_windows) override {
    return bridge_should_handle_reopen(proxy_, *flags_, has_visible_windows);
  }

 private:
  AppEventProxy proxy_;
  std::shared_ptr<BridgeFlags> flags_;
};

// Posts SystemWoke when the machine has slept: the boot clock (which counts suspended time)
// has drawn more than 2 seconds ahead of the monotonic clock (which does not) since the last
// check. Checked at every loop wake-up, so it costs no thread and no timer.
class SystemWakeObserver {
 public:
  explicit SystemWakeObserver(AppEventProxy proxy);
  void check();
  // The comparison itself, on the two clocks' readings in nanoseconds.
  bool suspended_since_last(std::int64_t boot_ns, std::int64_t monotonic_ns);

 private:
  AppEventProxy proxy_;
  std::int64_t last_gap_ns_ = 0;
  bool have_gap_ = false;
};

}  // namespace quoril
