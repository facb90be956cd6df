/*
 * Holds the program steady after a GPU fault: entering the state stops frame timing for both
 * windows, ends held pointer gestures and stores the fault, and the dialog then chooses between
 * copying the work, quitting and staying open. The dialog does nothing until a fault is stored, so
 * entry has to come first. The copy pass tallies its attempts in one counts struct, which alone
 * decides the result text and whether staying open is offered again. Both endings also answer a
 * terminate request that may be waiting.
 */
#include "app/frame/graphics_stopped.h"

#include <fmt/format.h>

#include "app/book/book_host.h"
#include "app/documents/document_tabs.h"
#include "app/frame/end_signal.h"
#include "app/live_document.h"
#include "app/documents/recovery.h"
#include "app/frame/shutdown.h"
#include "tiles/tile_store.h"
#include "diagnostics/crash_log.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {


// An error is counted and logged and the caller goes on with the next tab. The snapshot is named
// by the tab's id, not its position: id 7 gives "tab7".
void count_copy(App& app, RecoveryCopyCounts& counts, const OpenDocument& doc, std::uint64_t tab_id) {
  if (auto saved = save_gpu_failure_snapshot(app, doc, fmt::format("tab{}", tab_id))) {
    ++counts.saved;
  } else {
    ++counts.failed;
    // The dialog counts failures; the log keeps why.
    append_crash_log_line(fmt::format("graphics stopped: recovery copy of tab {} failed: {}", tab_id, saved.error()));
  }
}

void show_result(AppShell& shell, EventLoop& loop, const RecoveryCopyCounts& counts) {
  const bool keep_offered = recovery_result_offers_keep_open(counts);
  // 0 is the Quit button, so with no ask service the program quits once the copies are made. Any
  // other answer keeps the session.
  int pressed = 0;
  if (shell.services.ask) {
    std::vector<std::string> buttons{std::string(tr("graphics_stopped.quit"))};
    if (keep_offered) buttons.emplace_back(tr("graphics_stopped.keep_open"));
    pressed = shell.services.ask(std::string(tr("graphics_stopped.result_title")), recovery_result_message(counts), buttons, keep_offered);
  }
  if (pressed == 0) {
    quit_after_graphics_stop(shell, loop);
  } else {
    keep_session_after_graphics_stop(shell, loop);
  }
}

}  // namespace

void enter_graphics_stopped_state(AppShell& shell, GpuFault fault) {
  append_crash_log_line(fmt::format("graphics stopped: {}", fault.detail));
  // Timed wake-ups go, and with `visible` false a RedrawDue for the Reference window returns
  // before it draws.
  for (FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
    p->repaint_at.reset();
    p->next_redraw_at.reset();
    p->blocked_until.reset();
    p->visible = false;
    p->dirty = true;
  }
  shell.next_background_poll.reset();
  if (App* app = shell.app.get()) {
    // A quit or close prompt already under way is dropped, since the dialog to come asks about the
    // same work.
    cancel_quit(*app);
    app->close_prompt.reset();
    shell.quit_wait_pending = false;
    // The snapshots on disk are all that protects the work now: a quit deletes none of them.
    if (!app->recovery) app->recovery = std::make_unique<AppRecovery>();
    app->recovery->pending = true;
  }
  // Presses and drags end here, so no later pointer move continues a gesture begun before the
  // stop.
  shell.pen_press_open = false;
  shell.pan_drag = false;
  shell.zoom_drag = false;
  shell.mouse_drag = false;
  shell.buttons_down = 0;
  if (shell.main_window) {
    set_window_title(shell.main_window, std::string(tr("graphics_stopped.window_title")));
    request_window_attention(shell.main_window, false);
  }
  // Moved only now: the log line at the top still needed `fault.detail`.
  shell.stopped_fault = std::move(fault);
  shell.graphics_stopped = true;
}

std::string graphics_stopped_message(GpuFaultKind kind) {
  return tr_args("graphics_stopped.text", {{"fault", gpu_fault_description(kind)}});
}

void show_graphics_stopped_dialog(AppShell& shell, EventLoop& loop) {
  // Keeping the session open does not set `graphics_quit_confirmed`, so a later call asks again.
  if (shell.graphics_quit_confirmed || !shell.stopped_fault) return;
  // The signal is kept in a flag, and the flag is cleared before the copying: if the user then
  // keeps the session, the next call shows the three-way dialog.
  if (take_end_signal()) shell.ending_on_signal = true;
  if (shell.ending_on_signal) {
    // Asked to end from outside the window: nobody may be there to answer, so the work is
    // copied and the program ends. Only work that could not be copied still asks.
    shell.ending_on_signal = false;
    const RecoveryCopyCounts counts = save_recovery_copies(shell);
    if (recovery_result_offers_keep_open(counts)) return show_result(shell, loop, counts);
    return quit_after_graphics_stop(shell, loop);
  }
  // -1 matches no button: without an ask service the default branch keeps the session, so nothing
  // quits unasked.
  int pressed = -1;
  if (shell.services.ask)
    pressed = shell.services.ask(std::string(tr("graphics_stopped.title")),
                                 graphics_stopped_message(shell.stopped_fault->kind),
                                 {std::string(tr("graphics_stopped.save_and_quit")),
                                  std::string(tr("graphics_stopped.quit_without")),
                                  std::string(tr("graphics_stopped.keep_open"))},
                                 true);
  switch (pressed) {
    // The copies are written while the argument is evaluated, before the result dialog opens.
    case 0: show_result(shell, loop, save_recovery_copies(shell)); break;
    case 1: quit_after_graphics_stop(shell, loop); break;
    default: keep_session_after_graphics_stop(shell, loop); break;
  }
}

RecoveryCopyCounts save_recovery_copies(AppShell& shell) {
  RecoveryCopyCounts counts;
  App* app = shell.app.get();
  if (!app) return counts;
  // From here every tile is read from its CPU-held copy. The store keeps no record of tiles
  // whose newest pixels were on the GPU only, so none are counted.
  if (app->store) abandon_tile_device(*app->store);
  // The document in front is held by `app->live`, not by its tab. Its index is noted even when it
  // has nothing unsaved, so the loop below passes over it either way.
  std::optional<std::size_t> live_index;
  if (!app->book_open && app->live && app->active_tab < app->tabs.size() && !app->tabs[app->active_tab].suspended) {
    live_index = app->active_tab;
    if (document_unsaved(*app->live)) count_copy(*app, counts, *app->live, app->tabs[app->active_tab].id);
  }
  for (std::size_t i = 0; i < app->tabs.size(); ++i) {
    const DocumentTab& tab = app->tabs[i];
    // An empty `live_index` equals no `i`. With tab 0 live, tab 1 suspended and dirty and tab 2
    // suspended but unmodified, the loop copies tab 1 alone.
    if (live_index == i || !tab.suspended || !tab.dirty) continue;
    count_copy(*app, counts, *tab.suspended, tab.id);
  }
  // The outer optional tells whether there is a Book result to count at all, the inner one whether
  // the copy was written.
  if (auto book = save_book_gpu_failure_copy(*app, counts.recordings_omitted)) {
    if (*book) {
      ++counts.saved;
    } else {
      ++counts.failed;
      append_crash_log_line(fmt::format("graphics stopped: recovery copy of the Book failed: {}", book->error()));
    }
  }
  return counts;
}

// Failures take precedence: 2 saved and 1 failed gives the "some_failed" text with both numbers, 2
// saved and none failed the "saved" text, and two zeros the bare note. Omitted recordings are
// appended to whichever was chosen.
std::string recovery_result_message(const RecoveryCopyCounts& counts) {
  const std::string note =
      counts.gpu_only_tiles > 0
          ? tr_args("graphics_stopped.gpu_only_note", {{"count", std::to_string(counts.gpu_only_tiles)}})
          : std::string(tr("graphics_stopped.all_on_cpu"));
  std::string message;
  if (counts.failed > 0) {
    message = tr_args("graphics_stopped.some_failed", {{"saved", std::to_string(counts.saved)},
                                                       {"failed", std::to_string(counts.failed)},
                                                       {"note", note}});
  } else if (counts.saved > 0) {
    message = tr_args("graphics_stopped.saved", {{"saved", std::to_string(counts.saved)}, {"note", note}});
  } else {
    message = note;
  }
  if (counts.recordings_omitted > 0)
    message += tr_args("graphics_stopped.recordings_omitted", {{"count", std::to_string(counts.recordings_omitted)}});
  return message;
}

// True when some work did not reach the disk: 3 saved, 0 failed and 1 recording omitted still
// offers to stay.
bool recovery_result_offers_keep_open(const RecoveryCopyCounts& counts) {
  return counts.failed != 0 || counts.recordings_omitted != 0;
}

void quit_after_graphics_stop(AppShell& shell, EventLoop& loop) {
  // Set first, so the dialog returns at once if it is reached again before the loop ends.
  shell.graphics_quit_confirmed = true;
  // The exit is requested here only when no waiting terminate request took the answer.
  if (!answer_waiting_terminate(shell, loop, true)) loop.request_exit();
}

void keep_session_after_graphics_stop(AppShell& shell, EventLoop& loop) {
  answer_waiting_terminate(shell, loop, false);
}

}  // namespace quoril
