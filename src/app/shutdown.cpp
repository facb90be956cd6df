/*
 * Carries a quit between the program and the windowing layer, and drains the queue of files
 * waiting to be opened. A terminate request from the windowing layer must get one reply, so the
 * quit paths first try to answer a waiting one and act on the event loop themselves only when
 * there is none. The atomic flags shared through the bridge decide which caller replies and which
 * call starts the quit.
 */
#include "app/shutdown.h"

#include <fmt/format.h>

#include <cstdio>

#include "app/ui_host.h"
#include "diagnostics/crash_log.h"

namespace quoril {

namespace {

// Sends the answer to a waiting terminate request; false when none waits.
bool answer_waiting_terminate(AppShell& shell, EventLoop& loop, bool terminate) {
  if (!shell.bridge) return false;
  BridgeFlags& flags = *shell.bridge->flags;
  std::uint8_t waiting = kTerminateWaiting;
  // The exchange succeeds only from the waiting state, so of two callers one replies and the other
  // gets false. The flag returns to idle after the reply has gone out.
  if (!flags.terminate_reply.compare_exchange_strong(waiting, kTerminateReplying)) return false;
  loop.reply_to_should_terminate(terminate);
  flags.terminate_reply = kTerminateIdle;
  return true;
}

}  // namespace

bool request_quit(AppShell&) { return true; }

void run_shutdown_sequence(AppShell& shell, EventLoop& loop) {
  if (shell.app) save_ui_settings(*shell.app);  // the live layout into the preferences
  if (!answer_waiting_terminate(shell, loop, true)) loop.request_exit();
}

void cancel_pending_quit(AppShell& shell, EventLoop& loop) { answer_waiting_terminate(shell, loop, false); }

void quit_application(AppShell& shell, EventLoop& loop) {
  if (answer_waiting_terminate(shell, loop, true)) return;
  // With no bridge, or one whose application does not handle termination, no request would come
  // back to be answered, so the loop is ended directly.
  if (!shell.bridge || !shell.bridge->flags->app_handles_terminate) {
    loop.request_exit();
    return;
  }
  BridgeFlags& flags = *shell.bridge->flags;
  bool expected = false;
  // Only the call that turns the flag from false to true asks the loop to terminate; repeated
  // quits stop here.
  if (!flags.quit_started.compare_exchange_strong(expected, true)) return;
  flags.intent_during_quit = false;
  loop.terminate_app_soon();
}

void queue_pending_open(AppShell& shell, PendingOpen request) {
  if (request.kind == PendingOpen::Kind::Path) {
    // A path already queued is dropped, while the other kinds carry no path to compare and are
    // queued each time.
    for (const PendingOpen& queued : shell.pending_open)
      if (queued.kind == PendingOpen::Kind::Path && queued.path == request.path) return;
  }
  shell.pending_open.push_back(std::move(request));
}

void open_pending_files(AppShell& shell) {
  while (!shell.pending_open.empty()) {
    PendingOpen request = std::move(shell.pending_open.front());
    shell.pending_open.pop_front();
    const std::string what = request.kind == PendingOpen::Kind::Path ? request.path.string()
                             : request.kind == PendingOpen::Kind::NotLocalFile ? "an item that is not a local file"
                                                                               : "an unreadable item";
    const std::string line = fmt::format("could not open {}: this build cannot open documents yet", what);
    std::fprintf(stderr, "Quoril: %s\n", line.c_str());
    append_crash_log_line(line);
  }
}

void show_main_window_if_requested(AppShell& shell) {
  // The request stays set while there is no main window, so a later call can still honour it.
  if (!shell.show_main_window_requested || !shell.main_window) return;
  restore_minimized_window(shell.main_window);
  show_window(shell.main_window);
  focus_window(shell.main_window);
  shell.show_main_window_requested = false;
}

}  // namespace quoril
