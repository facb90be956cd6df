// The event-loop shell: everything the handler keeps between loop events, the App inside
// it (absent until the first Ready), and the per-event dispatcher.
//
// All of it lives on the main thread. Other threads reach it only through the AppEvent
// channel and request_window_redraw. The shell is built in place by program_main and never
// moved once the loop holds a pointer to it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/app_event.h"
#include "app/frame/frame_pacer.h"
#include "app/frame/memory_settle.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/event_loop.h"
#include "platform/pen_input.h"
#include "platform/trackpad_router.h"
#include "platform/window_event.h"
#include "settings/app_settings.h"
#include "ui/gui/font_preparation.h"

namespace quoril {

class SdlEventTranslator;

// A request waiting to be opened: a path, or a marker for an item that is not a local file.
struct PendingOpen {
  enum class Kind : std::uint8_t { Path, NotLocalFile, Unreadable };
  Kind kind = Kind::Path;
  std::filesystem::path path;
};

// How the first Ready brings the application up and how a frame is drawn; the program's
// own versions create the main window and its surface (resume.cpp), tests replace them.
struct ShellServices {
  std::function<void(struct AppShell&, EventLoop&)> resume_app;
  std::function<FrameOutcome(struct AppShell&, EventLoop&)> update_frame;
  std::function<void(struct AppShell&, std::uint32_t, std::uint32_t)> resize_surface;
  // A native modal alert (title, message); waits until the user dismisses it.
  std::function<void(const std::string&, const std::string&)> show_alert;
  // A native modal choice (title, message, buttons in order, warning style): the index of the
  // button pressed, or -1 when the box was closed otherwise.
  std::function<int(const std::string&, const std::string&, const std::vector<std::string>&, bool)> ask;
  // Run once, at the first moment after the window has drawn when no frame is awaited: slow
  // start-up work that would otherwise hold a frame (the system clipboard's toolkit).
  std::function<void()> when_first_idle;
};

struct AppShell {
  std::unique_ptr<App> app;
  std::optional<AppSettings> settings;  // taken by the first resume
  std::optional<BridgeHandle> bridge;
  std::unique_ptr<Receiver<AppEvent>> events;
  std::unique_ptr<SystemWakeObserver> wake_observer;
  SdlEventTranslator* translator = nullptr;
  ShellServices services;
  std::vector<std::string> arguments;  // the command line after the program path
  // The interface's fonts, baked on a worker from before the window exists; taken by the first
  // resume.
  std::unique_ptr<FontPreparation> fonts;
  // The first file named, when it is a picture, read and looked at from before the window
  // exists (app/documents/picture_opening.h); taken by the first resume.
  std::shared_ptr<EarlyPictureOpen> early_picture;

  WindowRef main_window;
  FramePacer main_pacer;
  FramePacer reference_pacer;
  std::deque<PendingOpen> pending_open;
  bool show_main_window_requested = false;
  bool graphics_stopped = false;
  bool graphics_quit_confirmed = false;  // a quit was chosen in the graphics-stopped dialog
  std::unique_ptr<PenInputSource> pen;
  TrackpadRouter trackpad;

  // Pointer state of the main window.
  double pen_position_x = 0, pen_position_y = 0;
  bool pointer_from_pen = false;
  bool pen_press_open = false;
  bool pen_guard = false;
  bool space_held = false;
  bool pan_drag = false;
  MouseButton pan_button;
  bool zoom_drag = false;
  double zoom_anchor_x = 0, zoom_anchor_y = 0;
  bool mouse_drag = false;
  std::uint8_t buttons_down = 0;  // the mouse buttons held in the main window, a bit per kind
  std::optional<std::pair<double, double>> hover;
  ModifiersSet modifiers;
  bool cursor_hidden_for_pen = false;
  MouseTracker mouse;
  // An Enter went to a text field the interface has not read it in yet, or a key or click
  // came while typed keys still waited for the interface: the keys, text and pointer input
  // from there on wait here, in order, until a frame has taken what came before (and closed
  // the field, most often), so they reach what has the keyboard then.
  bool input_held_for_field = false;
  std::vector<WindowEvent> held_input;
  int frames_holding_input = 0;
  // A file command's chord (Ctrl+S) came while a field had the keyboard: the field was asked
  // to let go, and the chord waits among the held input; when it comes through it runs.
  bool chord_left_field = false;
  bool input_reset_done = false;
  bool quit_wait_pending = false;  // a quit waits for background work
  bool ending_on_signal = false;   // the quit was asked by SIGTERM or SIGINT

  // The native menu state byte: document open 1, Book open 2, undo 4, redo 8.
  std::uint8_t native_menu_state = 0;

  // GPU faults: validation reports taken so far (never reset), the report that stopped
  // drawing for good, and whether the tile store's recorded fault was looked at.
  std::uint8_t validation_failures = 0;
  std::optional<GpuFault> stopped_fault;
  bool store_fault_reported = false;
  MemorySettle memory_settle;
  // The next between-frames poll of background work.
  std::optional<Instant> next_background_poll;
};

// The loop's handler: AppEventsReady drains the AppEvent channel; every other loop event
// goes to dispatch_loop_event.
void event_loop_callback(AppShell& shell, const LoopEvent& event, EventLoop& loop);
void dispatch_loop_event(AppShell& shell, const LoopEvent& event, EventLoop& loop);
void dispatch_app_event(AppShell& shell, AppEvent event, EventLoop& loop);

// Shell operations other parts call.
void request_main_frame(AppShell& shell, EventLoop& loop);
// Asks the Reference window for a frame when its pacer lets it (visible, dirty, unblocked,
// none in flight); a closed window resets the pacer.
void request_reference_frame(AppShell& shell, EventLoop& loop);
void request_redraw(AppShell& shell, EventLoop& loop);
void redraw_after_release(AppShell& shell, EventLoop& loop);
bool reset_frame_state_once(AppShell& shell, EventLoop& loop);
void after_frame_housekeeping(AppShell& shell);
void request_app_quit(AppShell& shell, EventLoop& loop);

// The before-wait step: publishes the menu state, ends lost pen contact, re-requests stale
// redraws, and sets the loop's mode from the pacers and timers.
void before_wait(AppShell& shell, EventLoop& loop);
// Marks pacers dirty whose repaint, redraw or block instant has passed, and requests frames.
void advance_loop_timers(AppShell& shell, EventLoop& loop);

// The main thread's side of the GPU fault mailbox, once per turn and around each event: true
// when drawing is stopped (or has just been stopped) and the caller skips its work.
bool handle_gpu_faults(AppShell& shell, EventLoop& loop);

// Window events of the program's windows.
void handle_window_event(AppShell& shell, EventLoop& loop, WindowKey window, const WindowEvent& event);

}  // namespace quoril
