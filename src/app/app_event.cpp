#include "app/app_event.h"

#include <time.h>

#include "common/assert.h"
#include "platform/event_loop.h"

namespace quoril {

std::uint32_t app_event_kind(const AppEvent& event) {
  struct {
    std::uint32_t operator()(const app_event::Accessibility& a) const { return a.kind; }
    std::uint32_t operator()(const app_event::TerminateRequested&) const { return 11; }
    std::uint32_t operator()(const app_event::OpenUrls&) const { return 12; }
    std::uint32_t operator()(const app_event::Reopen&) const { return 13; }
    std::uint32_t operator()(const app_event::SystemWoke&) const { return 14; }
    std::uint32_t operator()(const app_event::NativeMenuCommand&) const { return 15; }
  } kind;
  return std::visit(kind, event);
}

std::expected<void, AppEvent> send_app_event(const AppEventProxy& proxy, AppEvent event) {
  auto sent = proxy.sender.send(std::move(event));
  if (sent && proxy.wake) proxy.wake->wake();
  return sent;
}

AppEventProxy clone_app_event_proxy(const AppEventProxy& proxy) {
  AppEventProxy copy{proxy.sender, proxy.wake};
  if (copy.wake) copy.wake->wake();
  return copy;
}

TerminateReply bridge_should_terminate(const AppEventProxy& proxy, BridgeFlags& flags) {
  const bool quit_started = flags.quit_started.exchange(false);
  const bool intent = flags.intent_during_quit.exchange(false);
  // A new intent arrived while the application was quitting on its own: drop the quit so
  // the intent is handled.
  if (quit_started && intent) return TerminateReply::Cancel;
  if (!flags.app_handles_terminate) {
    (void)send_app_event(proxy, app_event::TerminateRequested{});
    return TerminateReply::Now;
  }
  std::uint8_t expected = kTerminateIdle;
  if (flags.terminate_reply.compare_exchange_strong(expected, kTerminateWaiting)) {
    if (send_app_event(proxy, app_event::TerminateRequested{})) return TerminateReply::Later;
    std::uint8_t waiting = kTerminateWaiting;
    flags.terminate_reply.compare_exchange_strong(waiting, kTerminateIdle);
    return TerminateReply::Cancel;
  }
  return expected == kTerminateWaiting ? TerminateReply::Later : TerminateReply::Cancel;
}

namespace {

void raise_pending_intents(BridgeFlags& flags) {
  std::uint32_t n = flags.pending_intents.load();
  do {
    QUORIL_ASSERT(n != UINT32_MAX, "too many pending application intents");
  } while (!flags.pending_intents.compare_exchange_weak(n, n + 1));
}

bool post_intent(const AppEventProxy& proxy, BridgeFlags& flags, AppEvent event) {
  if (flags.quit_started) flags.intent_during_quit = true;
  raise_pending_intents(flags);
  if (send_app_event(proxy, std::move(event))) return true;
  decrement_pending_intents(flags);
  return false;
}

}  // namespace

void decrement_pending_intents(BridgeFlags& flags) {
  std::uint32_t n = flags.pending_intents.load();
  while (n > 0 && !flags.pending_intents.compare_exchange_weak(n, n - 1)) {
  }
}

void bridge_open_urls(const AppEventProxy& proxy, BridgeFlags& flags, std::vector<OpenUrlItem> items) {
  post_intent(proxy, flags, app_event::OpenUrls{std::move(items)});
}

bool bridge_should_handle_reopen(const AppEventProxy& proxy, BridgeFlags& flags, bool has_visible_windows) {
  return post_intent(proxy, flags, app_event::Reopen{has_visible_windows});
}

void post_system_wake(const AppEventProxy& proxy) { (void)send_app_event(proxy, app_event::SystemWoke{}); }

SystemWakeObserver::SystemWakeObserver(AppEventProxy proxy) : proxy_(std::move(proxy)) { check(); }

bool SystemWakeObserver::suspended_since_last(std::int64_t boot_ns, std::int64_t monotonic_ns) {
  const std::int64_t gap = boot_ns - monotonic_ns;
  const bool jumped = have_gap_ && gap - last_gap_ns_ > 2'000'000'000;
  last_gap_ns_ = gap;
  have_gap_ = true;
  return jumped;
}

void SystemWakeObserver::check() {
  timespec boot{}, mono{};
  if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_MONOTONIC, &mono) != 0) return;
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  if (suspended_since_last(ns(boot), ns(mono))) post_system_wake(proxy_);
}

}  // namespace quoril
