#include "app/frame/shutdown.h"

#include <fmt/format.h>

#include "app/animation/timelapse_host.h"
#include "app/book/book_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_open.h"
#include "app/panels/export_sets_host.h"
#include "app/documents/document_save.h"
#include "app/dialogs/updates_host.h"
#include "app/documents/document_tabs.h"
#include "app/frame/end_signal.h"
#include "app/documents/recovery.h"
#include "common/quit_record.h"
#include "diagnostics/recovery_files.h"
#include "io/native/save/save_outcome.h"
#include "app/frame/settings_capture.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

void clear_quit_state(AppShell& shell) {
  if (App* app = shell.app.get()) {
    cancel_quit(*app);
    app->close_prompt.reset();
  }
  shell.quit_wait_pending = false;
  shell.ending_on_signal = false;  // a quit given up asks again next time
}

void keep_open(AppShell& shell, EventLoop& loop, std::string title, std::string body) {
  if (shell.app) show_notice(*shell.app, std::move(title), std::move(body));
  abandon_quit(shell, loop);
}

// Work that did not stop in the quit wait keeps the program open, named in the user's words.
void keep_open_for_work(AppShell& shell, EventLoop& loop, std::string_view work_key) {
  const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kShutdownWait).count());
  keep_open(shell, loop, std::string(tr("notice.shutdown.busy.title")),
            tr_args("notice.shutdown.busy.text", {{"work", tr(work_key)}, {"seconds", seconds}}));
}

}  // namespace

bool answer_waiting_terminate(AppShell& shell, EventLoop& loop, bool terminate) {
  if (!shell.bridge) return false;
  BridgeFlags& flags = *shell.bridge->flags;
  std::uint8_t waiting = kTerminateWaiting;
  if (!flags.terminate_reply.compare_exchange_strong(waiting, kTerminateReplying)) return false;
  loop.reply_to_should_terminate(terminate);
  flags.terminate_reply = kTerminateIdle;
  return true;
}

bool quit_held_back(const AppShell& shell) {
  return !shell.pending_open.empty() || shell.show_main_window_requested ||
         (shell.bridge && shell.bridge->flags->pending_intents != 0);
}

bool request_quit(AppShell& shell) { return !shell.app || request_quit(*shell.app); }

void abandon_quit(AppShell& shell, EventLoop& loop) {
  clear_quit_state(shell);
  answer_waiting_terminate(shell, loop, false);
  if (shell.app) request_app_redraw(*shell.app);
}

bool act_on_end_signal(AppShell& shell, EventLoop& loop) {
  if (take_end_signal()) shell.ending_on_signal = true;
  if (!shell.ending_on_signal || !shell.bridge) return false;
  // Until SDL's quit event has reached the bridge, no request waits; it comes next.
  if (shell.bridge->flags->terminate_reply != kTerminateWaiting) return false;
  if (App* app = shell.app.get(); app && !app->shutdown_deadline) {
    // The prompts of a quit already under way give way: the work is kept instead.
    app->close_prompt.reset();
    app->quitting = false;
    settle_canvas_paint(*app);         // a stroke still finishing is part of the work kept
    (void)finish_pending_edits(*app);  // a faulted store fails the snapshot with its reason
    request_app_redraw(*app);
  }
  run_shutdown_checks(shell, loop);
  return true;
}

void run_shutdown_checks(AppShell& shell, EventLoop& loop) {
  // Files or windows asked for hold a quit the user started, not one asked from outside.
  if (quit_held_back(shell) && !shell.ending_on_signal) return abandon_quit(shell, loop);
  if (App* app = shell.app.get()) {
    // Background work gets 3 seconds to stop; the loop comes back every 50 ms meanwhile.
    if (app->job && shell.ending_on_signal) {
      // Not begun: nothing of it is on disk yet, and the snapshot below keeps the work.
      app->job.reset();
      app->job_armed = false;
    } else if (app->job) {
      return keep_open(shell, loop, std::string(tr("notice.shutdown.starting.title")),
                       std::string(tr("notice.shutdown.starting.text")));
    }
    const Instant now = loop.now();
    // A document still being read is dropped: nothing of it is open yet, and its worker would
    // otherwise go on to make its Home picture while the program waits to end.
    cancel_document_openings(*app);
    end_save_hold(*app);  // a save held for a test goes on, so the wait below can end
    if (!app->shutdown_deadline) {
      app->shutdown_deadline = instant_after(now, kShutdownWait);
      app->shutdown_settled = false;
    }
    shell.quit_wait_pending = true;
    report_save_outcome(*app);
    run_periodic_backup(*app, now);  // collects a finished recovery save; starts none while quitting
    const bool backup_running = app->recovery && app->recovery->backup.worker;
    // A Book export is cancelled; the wait lets its worker take back what it had published.
    // A timelapse export is waited for: it writes its file whole or not at all.
    // Export sets publish each folder whole with one rename, so they are waited for too.
    const bool book_export = book_export_settling_for_quit(*app);
    const bool export_sets = export_sets_running(*app);
    if (book_export || export_sets || timelapse_export_settling_for_quit(*app)) {
      const char* work = book_export   ? "notice.shutdown.work.book_export"
                         : export_sets ? "notice.shutdown.work.export_sets"
                                       : "notice.shutdown.work.timelapse_export";
      record_quit_step(std::string("waited: ") + work);
      if (app->shutdown_deadline && now < *app->shutdown_deadline) return;  // wait on
      return keep_open_for_work(shell, loop, work);
    }
    if (app->running_save || backup_running) {
      const char* work = app->running_save ? "notice.shutdown.work.document_save" : "notice.shutdown.work.recovery_save";
      record_quit_step(std::string("waited: ") + work);
      if (app->shutdown_deadline && now < *app->shutdown_deadline) return;  // wait on
      return keep_open_for_work(shell, loop, work);
    }
    app->shutdown_settled = true;
    if (shell.ending_on_signal) {
      // Nobody may be there to answer a prompt: the work goes into recovery snapshots,
      // which the next start offers (the open Book's too: its prompt is not asked either).
      if (const auto failure = keep_all_unsaved_as_recovery(*app)) {
        return keep_open(shell, loop, std::string(tr("notice.shutdown.unkept.title")),
                         tr_args("notice.shutdown.unkept.text", {{"name", *failure}}));
      }
    } else if (any_tab_unsaved(*app)) {
      // The question is where the quit stops for the user: recorded, so that a check of a quit
      // under load can tell it was asked from a key not handled yet.
      record_quit_step("asked: notice.shutdown.changed");
      return keep_open(shell, loop, std::string(tr("notice.shutdown.changed.title")),
                       std::string(tr("notice.shutdown.changed.text")));
    }
    save_brush_library_at_shutdown(*app);
    if (const auto failure = capture_settings_from_app(*app)) {
      return keep_open(shell, loop, std::string(tr("notice.shutdown.settings.title")),
                       tr_args("notice.shutdown.settings.text", {{"reason", tr_error_text(*failure)}}));
    }
    // A downloaded update replaces the program now; when it cannot, the program stays open.
    if (std::optional<UpdateNotice> notice; !shell.ending_on_signal && !apply_staged_update(*app, notice))
      return keep_open(shell, loop, notice->title, notice->body);
    remove_session_snapshots_at_shutdown(*app, shell.ending_on_signal);
  }
  clear_quit_state(shell);
  if (!answer_waiting_terminate(shell, loop, true)) loop.request_exit();
}

std::optional<std::chrono::milliseconds> quit_teardown_budget(const AppShell& shell) {
  if (shell.app && shell.app->running_export) return std::nullopt;
  return kQuitTeardownBudget;
}

void continue_quit_through_bridge(AppShell& shell, EventLoop& loop) {
  if (shell.bridge && shell.bridge->flags->terminate_reply == kTerminateWaiting) {
    run_shutdown_checks(shell, loop);
    return;
  }
  if (!shell.bridge || !shell.bridge->flags->app_handles_terminate) {
    run_shutdown_checks(shell, loop);
    return;
  }
  BridgeFlags& flags = *shell.bridge->flags;
  bool expected = false;
  if (!flags.quit_started.compare_exchange_strong(expected, true)) return;
  flags.intent_during_quit = false;
  loop.terminate_app_soon();
}

void queue_pending_open(AppShell& shell, PendingOpen request) {
  if (request.kind == PendingOpen::Kind::Path) {
    for (const PendingOpen& queued : shell.pending_open)
      if (queued.kind == PendingOpen::Kind::Path && paths_equal(queued.path, request.path)) return;
  }
  shell.pending_open.push_back(std::move(request));
}

void open_pending_files(AppShell& shell) {
  App* app = shell.app.get();
  if (!app) return;  // kept until the App exists
  // Only while nothing modal is up: a notice raised by one request holds the next one back.
  auto idle = [app] {
    return !app->notice && !app->close_prompt && !app->file_dialog && !app->job &&
           !(app->recovery && app->recovery->prompt);
  };
  while (!shell.pending_open.empty() && idle()) {
    PendingOpen request = std::move(shell.pending_open.front());
    shell.pending_open.pop_front();
    switch (request.kind) {
      case PendingOpen::Kind::Path: open_requested_path(*app, request.path); break;
      case PendingOpen::Kind::NotLocalFile:
        show_notice(*app, std::string(tr("notice.unsupported_link.title")), std::string(tr("notice.unsupported_link.text")));
        break;
      case PendingOpen::Kind::Unreadable:
        show_notice(*app, std::string(tr("notice.open_item_failed.title")), std::string(tr("notice.open_item_failed.text")));
        break;
    }
    request_app_redraw(*app);
  }
  // The command line's files are opened: a picture read ahead for one that did not open as a
  // picture lets its bytes go. So does one whose open a prompt holds back (the recovery prompt
  // at the start): its file and decode are not kept for as long as the prompt waits, and its
  // open reads it again once it is answered.
  if (shell.pending_open.empty() || !idle()) app->canvas_preparation.early_picture.reset();
}

void open_requested_path(App& app, const std::filesystem::path& path) {
  const std::string name = path.has_filename() ? save_display_name(path) : std::string(tr("notice.open_file_failed.unnamed"));
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    show_notice(app, std::string(tr("notice.open_file_failed.title")), tr_args("notice.open_file_failed.text", {{"name", name}}));
    return;
  }
  // Snapshots are reopened through the recovery prompt, which adopts them; opened as a file,
  // one would be saved over in the recovery folder and deleted at the next clean quit.
  if (is_inside_recovery_folder(path)) {
    show_notice(app, std::string(tr("notice.use_recovery.title")), std::string(tr("notice.use_recovery.text")));
    return;
  }
  open_path(app, path, OpenedBy::Command);
}

void show_main_window_if_requested(AppShell& shell) {
  if (!shell.show_main_window_requested || !shell.main_window) return;
  restore_minimized_window(shell.main_window);
  show_window(shell.main_window);
  focus_window(shell.main_window);
  shell.show_main_window_requested = false;
}

}  // namespace quoril
