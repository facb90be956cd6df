#include "app/live_document.h"
#include "app/frame/app_shell.h"
#include "app/canvas/sharp_view_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/vectorize_host.h"
#include "app/book/book_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "app/commands/app_commands.h"
#include "app/documents/document_save.h"
#include "app/frame/background_tick.h"
#include "app/frame/graphics_stopped.h"
#include "app/documents/recovery.h"
#include "app/frame/shutdown.h"
#include "app/frame/reference_window.h"
#include "app/panels/export_sets_host.h"
#include "tiles/tile_store.h"
#include "common/assert.h"
#include "ui/commands/native_menu_model.h"
#include "diagnostics/crash_log.h"
#include "ui/commands/localisation.h"

namespace quoril {

using namespace std::chrono_literals;

namespace {

bool request_main_redraw(AppShell& shell, EventLoop& loop) {
  if (!shell.main_window) return false;
  loop.request_window_redraw(window_id(shell.main_window));
  return true;
}

std::optional<PenReading> current_pen(AppShell& shell) {
  return shell.pen ? shell.pen->current_pen_reading() : std::nullopt;
}

// The wake-up's background tick: the tools' timed effects and the backup at every wake-up,
// the jobs' polls once the poll time has passed (none set: at every wake-up, where they all
// return at once).
void handle_background_wakeup(AppShell& shell, EventLoop& loop) {
  App* app = shell.app.get();
  if (!app) return;
  const Instant now = loop.now();
  const bool poll_due = !shell.next_background_poll || *shell.next_background_poll <= now;
  if (poll_due) shell.next_background_poll.reset();
  app->press_held = shell.buttons_down != 0 || shell.pen_press_open;
  if (background_tick(*app, poll_due, now, loop.input_read_until())) {
    mark_dirty(shell.main_pacer);
    request_main_frame(shell, loop);
  }
}

void on_iteration_start(AppShell& shell, EventLoop& loop) {
  if (shell.wake_observer) shell.wake_observer->check();
  if (shell.graphics_stopped) return;
  if (handle_gpu_faults(shell, loop)) return;
  advance_loop_timers(shell, loop);
  handle_background_wakeup(shell, loop);
}

void handle_menu_command(AppShell& shell, EventLoop& loop, std::uint32_t tag) {
  auto action = native_menu_tag_action(tag);
  if (!action || !shell.app) return;
  run_app_action(*shell.app, std::move(*action));
  mark_dirty(shell.main_pacer);
  request_main_frame(shell, loop);
}

void handle_terminate_request(AppShell& shell, EventLoop& loop) {
  if (!shell.bridge || shell.bridge->flags->terminate_reply != kTerminateWaiting) return;
  if (act_on_end_signal(shell, loop)) return;
  if (quit_held_back(shell)) {
    abandon_quit(shell, loop);  // work arrived that must be handled first
    return;
  }
  if (!shell.app || shell.app->shutdown_deadline) {
    run_shutdown_checks(shell, loop);
    return;
  }
  if (request_quit(shell)) {
    run_shutdown_checks(shell, loop);
  } else {
    mark_dirty(shell.main_pacer);
    request_main_frame(shell, loop);
    request_app_quit(shell, loop);
  }
}


}  // namespace

bool handle_gpu_faults(AppShell& shell, EventLoop& loop) {
  if (shell.stopped_fault) return true;
  App* app = shell.app.get();
  if (!app) return false;
  std::optional<GpuTileError> tile_fault;
  if (app->store && !shell.store_fault_reported) {
    tile_fault = recorded_tile_fault(*app->store);
    if (tile_fault) shell.store_fault_reported = true;
  }
  std::optional<GpuFault> report = app->faults ? take_gpu_fault(*app->faults) : std::nullopt;
  if (report && report->kind != GpuFaultKind::Validation) {
    enter_graphics_stopped_state(shell, std::move(*report));
    show_graphics_stopped_dialog(shell, loop);
    return true;
  }
  if (tile_fault) {
    enter_graphics_stopped_state(shell, GpuFault{sanitize_fault_detail(tile_fault->message()), GpuFaultKind::Internal});
    show_graphics_stopped_dialog(shell, loop);
    return true;
  }
  if (!report) return false;
  if (shell.validation_failures < 255) ++shell.validation_failures;
  if (shell.validation_failures >= 2) {
    enter_graphics_stopped_state(shell, std::move(*report));
    show_graphics_stopped_dialog(shell, loop);
    return true;
  }
  if (shell.services.show_alert)
    shell.services.show_alert(
        std::string(tr("graphics_recovery.title")), std::string(tr("graphics_recovery.text")));
  for (FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
    p->dirty = true;
    p->blocked = false;
    p->blocked_until.reset();
  }
  request_main_frame(shell, loop);
  return false;
}

void request_main_frame(AppShell& shell, EventLoop& loop) {
  request_frame(shell.main_pacer, loop.now(), [&] { return request_main_redraw(shell, loop); });
}

void request_reference_frame(AppShell& shell, EventLoop& loop) {
  request_frame(shell.reference_pacer, loop.now(), [&] { return request_reference_window_redraw(shell, loop); });
}

void request_redraw(AppShell& shell, EventLoop& loop) {
  // Only a pending panel-tool gesture makes this visible; there is none before tools exist.
  (void)shell;
  (void)loop;
}

void redraw_after_release(AppShell& shell, EventLoop& loop) { request_redraw(shell, loop); }

bool reset_frame_state_once(AppShell& shell, EventLoop& loop) {
  if (!shell.quit_wait_pending) {
    shell.input_reset_done = false;
    return false;
  }
  if (shell.input_reset_done) return true;
  shell.input_reset_done = true;
  request_redraw(shell, loop);
  const auto pen = current_pen(shell);
  if (shell.pen_press_open || (pen && pen->pen_down)) shell.pen_guard = true;
  shell.pen_press_open = false;
  shell.modifiers = {};
  shell.space_held = shell.pan_drag = shell.zoom_drag = shell.mouse_drag = false;
  shell.buttons_down = 0;
  reset_trackpad_streams(shell.trackpad);
  shell.hover.reset();
  if (App* app = shell.app.get()) {
    app->space_held = app->pan_drag = app->zoom_drag = false;
    app->modifier_mode = 255;
    app->shift = app->control = app->alt = false;
    app->pointer_capture = false;
  }
  return true;
}

void after_frame_housekeeping(AppShell& shell) {
  const auto pen = current_pen(shell);
  if (shell.pen_press_open || (pen && pen->pen_down)) shell.pen_guard = true;
  shell.pan_drag = shell.zoom_drag = shell.mouse_drag = shell.pen_press_open = false;
  shell.buttons_down = 0;
  if (App* app = shell.app.get()) {
    if (app->canvas) app->canvas->clear_hover();
  }
}

void request_app_quit(AppShell& shell, EventLoop& loop) {
  if (!shell.bridge || shell.bridge->flags->terminate_reply != kTerminateWaiting) return;
  if (act_on_end_signal(shell, loop)) return;
  if (quit_held_back(shell)) {
    abandon_quit(shell, loop);
    return;
  }
  App* app = shell.app.get();
  if (!app || app->shutdown_deadline) {
    run_shutdown_checks(shell, loop);  // waits on, or finishes, a shutdown under way
    return;
  }
  if (app->quit_confirmed) {
    run_shutdown_checks(shell, loop);
  } else if (!app->quitting) {
    abandon_quit(shell, loop);  // the walk over unsaved tabs was cancelled
  }
}

void advance_loop_timers(AppShell& shell, EventLoop& loop) {
  const Instant now = loop.now();
  auto passed = [&](const std::optional<Instant>& t) { return t && *t <= now; };
  for (FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
    if (passed(p->blocked_until)) {
      p->blocked = false;
      p->blocked_until.reset();
      p->dirty = true;
    }
    if (passed(p->repaint_at)) {
      p->repaint_at.reset();
      mark_dirty(*p);
    }
    if (passed(p->next_redraw_at)) {
      p->next_redraw_at.reset();
      mark_dirty(*p);
    }
  }
  request_main_frame(shell, loop);
  request_reference_frame(shell, loop);
}

void dispatch_app_event(AppShell& shell, AppEvent event, EventLoop& loop) {
  if (shell.graphics_stopped) {
    // Drawing is stopped for good: a quit asks what to do with the open work.
    if (std::holds_alternative<app_event::TerminateRequested>(event)) {
      if (shell.graphics_quit_confirmed) {
        quit_after_graphics_stop(shell, loop);
      } else {
        show_graphics_stopped_dialog(shell, loop);
      }
    }
    return;
  }
  if (handle_gpu_faults(shell, loop)) return;
  struct Visitor {
    AppShell& shell;
    EventLoop& loop;
    void operator()(const app_event::Accessibility& a) {
      // The accessibility bridge is not built; a request still refreshes its window.
      if (shell.main_window && a.window == window_id(shell.main_window)) {
        mark_dirty(shell.main_pacer);
        request_main_frame(shell, loop);
      }
    }
    void operator()(const app_event::TerminateRequested&) { handle_terminate_request(shell, loop); }
    void operator()(app_event::OpenUrls& open) {
      QUORIL_ASSERT(shell.bridge.has_value(), "the macOS application bridge is retained");
      abandon_quit(shell, loop);
      for (OpenUrlItem& item : open.items) {
        PendingOpen request;
        switch (item.kind) {
          case OpenUrlItem::Kind::File:
            request.path = std::filesystem::path(std::move(item.bytes));
            break;
          case OpenUrlItem::Kind::Url: request.kind = PendingOpen::Kind::NotLocalFile; break;
          default: request.kind = PendingOpen::Kind::Unreadable; break;
        }
        queue_pending_open(shell, std::move(request));
      }
      shell.show_main_window_requested = true;
      show_main_window_if_requested(shell);
      decrement_pending_intents(*shell.bridge->flags);
      open_pending_files(shell);
      mark_dirty(shell.main_pacer);
      request_main_frame(shell, loop);
    }
    void operator()(const app_event::Reopen&) {
      QUORIL_ASSERT(shell.bridge.has_value(), "the macOS application bridge is retained");
      abandon_quit(shell, loop);
      shell.show_main_window_requested = true;
      show_main_window_if_requested(shell);
      decrement_pending_intents(*shell.bridge->flags);
    }
    void operator()(const app_event::SystemWoke&) {
      mark_dirty(shell.main_pacer);
      request_main_frame(shell, loop);
      mark_dirty(shell.reference_pacer);
      request_reference_frame(shell, loop);
    }
    void operator()(const app_event::NativeMenuCommand& m) { handle_menu_command(shell, loop, m.tag); }
  } visit{shell, loop};
  std::visit(visit, event);
  reset_frame_state_once(shell, loop);
}

void before_wait(AppShell& shell, EventLoop& loop) {
  // 1. The native menu state byte.
  std::uint8_t menu = 0;
  if (const App* app = shell.app.get()) {
    if (app->live) menu |= 1;
    if (app->book_open) menu |= 2;
  }
  shell.native_menu_state = menu;
  // 2. A stopped graphics state sleeps until something wakes the loop.
  if (shell.graphics_stopped) {
    loop.set_loop_mode(LoopMode::sleep());
    return;
  }
  const bool reset = reset_frame_state_once(shell, loop);
  // 4. Lost pen contact: end the stroke whose release never arrived.
  if (shell.pen) {
    if (auto up = shell.pen->take_pen_up(); up && shell.pen_press_open) {
      shell.pen_press_open = false;
      if (App* app = shell.app.get()) {
        app->pointer_capture = false;
        CanvasPointerEvent e;
        e.x = shell.pen_position_x;
        e.y = shell.pen_position_y;
        e.time = up->timestamp;
        e.device = pen_device_of(*up);
        e.pressure = 0;
        e.tilt_x = up->tilt_x;
        e.tilt_y = up->tilt_y;
        e.phase = kPointerUp;
        e.pen = 1;
        if (app->canvas) app->canvas->route_canvas_pointer_event(e);
        request_main_frame(shell, loop);
      }
    }
  }
  // 5. Files waiting to open, and a quit the documents have let through.
  show_main_window_if_requested(shell);
  if (!shell.pending_open.empty() && shell.app) {
    open_pending_files(shell);
    mark_dirty(shell.main_pacer);
  }
  request_app_quit(shell, loop);
  if (App* app = shell.app.get(); app && !quit_held_back(shell)) {
    const bool settled = app->shutdown_deadline && app->shutdown_settled;
    if (settled || (!app->shutdown_deadline && app->quit_confirmed)) continue_quit_through_bridge(shell, loop);
  }
  advance_loop_timers(shell, loop);
  const Instant now = loop.now();
  // 6. A redraw requested 20 ms ago whose RedrawDue never came is requested again.
  auto wants_frame = [](const FramePacer& p) { return p.visible && !p.blocked && (p.dirty || p.in_flight); };
  if (wants_frame(shell.main_pacer) || wants_frame(shell.reference_pacer)) {
    for (FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
      if (p->last_request && now - *p->last_request >= 20ms) {
        p->in_flight = false;
        p->last_request.reset();
      }
    }
    request_main_frame(shell, loop);
    request_reference_frame(shell, loop);
  }
  // 7. Redraw timers of the App: the marching selection outline, playback and the timeline's
  // pictures still to make come back from each frame as its repaint delay (the pacer's
  // repaint_at); strokes are stamped on this thread, so none waits on a worker here.
  shell.main_pacer.next_redraw_at.reset();
  request_main_frame(shell, loop);
  if (shell.services.when_first_idle && shell.app && shell.app->frames_presented > 0 && !wants_frame(shell.main_pacer))
    std::exchange(shell.services.when_first_idle, nullptr)();
  // 8 to 11. The loop sleeps until the earliest pacer deadline or in-flight guard.
  std::optional<std::chrono::nanoseconds> wait;
  auto consider = [&](std::chrono::nanoseconds d) {
    if (d < 0ns) d = 0ns;
    if (!wait || d < *wait) wait = d;
  };
  for (const FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
    if (!p->visible) continue;
    std::optional<Instant> deadline;
    if (p->blocked) {
      deadline = p->blocked_until;
    } else {
      for (const auto& t : {p->repaint_at, p->next_redraw_at})
        if (t && (!deadline || *t < *deadline)) deadline = t;
    }
    if (deadline) consider(*deadline - now);
  }
  for (const FramePacer* p : {&shell.main_pacer, &shell.reference_pacer}) {
    if (!p->visible || p->blocked || !(p->dirty || p->in_flight)) continue;
    consider(p->last_request ? 20ms - (now - *p->last_request) : 1ms);
  }
  // A repaint a while off (a status line's fade) leaves the loop quiet until then.
  bool work_due = wait && *wait < kSettleDelay;
  // Background work: a running save every 100 ms (50 ms during a shutdown), an open file
  // panel's GTK events about once a frame.
  if (const App* app = shell.app.get()) {
    std::optional<std::chrono::milliseconds> poll;
    if (app->running_save || app->running_export || app->animation_export || app->home.channel) poll = app->shutdown_deadline ? 50ms : 100ms;
    if (raster_tools_working(*app) && (!poll || *poll > 50ms)) poll = 50ms;  // a fill on its worker
    if (vectorize_working(*app) && (!poll || *poll > 50ms)) poll = 50ms;      // a trace on its worker
    if (page_thumbnails_pending(*app) && (!poll || *poll > 50ms)) poll = 50ms;  // Book page cards
    if (book_save_running(*app) && (!poll || *poll > 50ms)) poll = 50ms;       // Save Book on its worker
    if (book_page_copy_running(*app) && (!poll || *poll > 50ms)) poll = 50ms;  // Duplicate Page on its worker
    if (export_sets_running(*app) && (!poll || *poll > 50ms)) poll = 50ms;      // export sets on their worker
    const auto& opening = app->canvas_preparation;
    if (!opening.openings.empty() && (!poll || *poll > 30ms)) poll = 30ms;  // documents being read
    if (opening.resize && (!poll || *poll > 30ms)) poll = 30ms;             // a canvas resize being staged
    if (!opening.dropped_resizes.empty() && !poll) poll = 100ms;            // cancelled ones still stopping
    if (colour_solves_running(*app) && (!poll || *poll > 30ms)) poll = 30ms;  // Colorize solves on workers
    if (sharp_view_pending(*app) && (!poll || *poll > 30ms)) poll = 30ms;      // a close view's sharp picture
    if (app->shutdown_deadline && !app->shutdown_settled && !poll) poll = 0ms;
    work_due = work_due || poll.has_value();  // what follows polls the system, not work of ours
    if (app->file_dialog && (!poll || *poll > 16ms)) poll = 16ms;
    if (const auto clipboard = selection_host_poll_interval(*app); clipboard && (!poll || *poll > *clipboard))
      poll = *clipboard;  // the system clipboard
    if (poll) {
      if (!shell.next_background_poll) shell.next_background_poll = instant_after(now, *poll);
      if (shell.next_background_poll) consider(*shell.next_background_poll - now);
    }
    // Nothing of ours is due and nothing is held down: what the last work let go of goes back.
    const auto pen_now = current_pen(shell);
    const bool held = shell.buttons_down != 0 || (pen_now && pen_now->pen_down);
    settle_memory(*shell.app, shell.memory_settle, !work_due && !held, now);
    if (const auto due = memory_settle_due(*shell.app, shell.memory_settle)) consider(*due - now);
    // A due backup that something holds back would have the loop wake at once again and
    // again while the program sits idle: it waits for what holds it to end.
    if (const auto backup = next_backup_due(*app, now); backup && !(*backup <= 0ns && backup_held_back(*app)))
      consider(*backup);
  }
  if (!wait) {
    loop.set_loop_mode(LoopMode::sleep());
  } else if (auto until = instant_after(now, *wait)) {
    loop.set_loop_mode(LoopMode::sleep_until(*until));
  } else {
    loop.set_loop_mode(LoopMode::sleep());
  }
  // 12. The pen guard.
  const auto pen = current_pen(shell);
  if (pen && pen->pen_down) {
    redraw_after_release(shell, loop);
    if (reset) {
      shell.pen_guard = true;
      shell.pen_press_open = false;
    }
  } else if (reset || shell.pen_guard) {
    shell.pen_guard = false;
    shell.pen_press_open = false;
  }
}

void dispatch_loop_event(AppShell& shell, const LoopEvent& event, EventLoop& loop) {
  struct Visitor {
    AppShell& shell;
    EventLoop& loop;
    void operator()(const loop_event::IterationStart&) { on_iteration_start(shell, loop); }
    void operator()(const loop_event::Window& w) { handle_window_event(shell, loop, w.window, w.event); }
    void operator()(const loop_event::AppEventsReady&) {}
    void operator()(const loop_event::Ready&) {
      if (shell.services.resume_app) shell.services.resume_app(shell, loop);
    }
    void operator()(const loop_event::BeforeWait&) { before_wait(shell, loop); }
    void operator()(const loop_event::Exiting&) { request_redraw(shell, loop); }
  } visit{shell, loop};
  std::visit(visit, event);
}

namespace {

void dispatch_event(AppShell& shell, const LoopEvent& event, EventLoop& loop) {
  if (!std::holds_alternative<loop_event::AppEventsReady>(event)) {
    dispatch_loop_event(shell, event, loop);
    return;
  }
  if (!shell.events) return;
  for (;;) {
    auto received = shell.events->try_recv();
    if (!received) break;
    dispatch_app_event(shell, std::move(*received), loop);
  }
}

// Work that ran out of memory ends there, with a notice, rather than the program with every
// unsaved document: the memory it held is back once its frames unwound.
void note_out_of_memory(AppShell& shell, EventLoop& loop) {
  try {
    append_crash_log_line("out of memory in an event handler: its work was given up");
    if (!shell.app) return;
    show_notice(*shell.app, std::string(tr("notice.out_of_memory.title")), std::string(tr("notice.out_of_memory.text")));
    request_redraw(shell, loop);
  } catch (const std::bad_alloc&) {
    // No room even for the notice: the next event tries again.
  }
}

}  // namespace

void event_loop_callback(AppShell& shell, const LoopEvent& event, EventLoop& loop) {
  try {
    dispatch_event(shell, event, loop);
  } catch (const std::bad_alloc&) {
    note_out_of_memory(shell, loop);
  } catch (const std::system_error& error) {
    // A thread the work needed could not be made: the system's limit on memory or tasks.
    if (error.code() != std::errc::resource_unavailable_try_again && error.code() != std::errc::not_enough_memory)
      throw;
    note_out_of_memory(shell, loop);
  }
}

}  // namespace quoril
