// Window events of the main window: pen and mouse input to the canvas, view navigation
// (pan, zoom, rotate), keys, drops, size changes, close requests, and the redraw that runs
// a frame. The Reference window does not exist yet; events of any other window are ignored.
#include <cmath>
#include <numbers>

#include "app/animation/timeline_host.h"
#include "app/commands/app_commands.h"
#include "app/frame/app_shell.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/frame/reference_window.h"
#include "app/frame/graphics_stopped.h"
#include "app/panels/layers_panel_host.h"
#include "app/frame/shutdown.h"
#include "app/frame/ui_host.h"
#include "app/tools/vectorize_host.h"
#include "platform/pen_input.h"
#include "app/panels/brush_panel_host.h"
#include "app/reference/reference_host.h"

namespace quoril {

namespace {

// Named one by one: a whole-namespace using would make KeyInput and its siblings ambiguous
// for every file compiled after this one in a batch.
using window_event::SizeChanged;
using window_event::PositionChanged;
using window_event::CloseAsked;
using window_event::FileDropped;
using window_event::FileHovered;
using window_event::FileHoverCancelled;
using window_event::FocusChanged;
using window_event::PointerMotion;
using window_event::PointerLeft;
using window_event::ButtonChanged;
using window_event::TouchPoints;
using window_event::ScaleChanged;
using window_event::OcclusionChanged;
using window_event::RedrawDue;

constexpr float kPenPressFloor = 0.05f;
constexpr double kWheelZoomStep = 1.12;
constexpr double kZoomDragBase = 1.0075;

CanvasInput* canvas_of(AppShell& shell) { return shell.app ? shell.app->canvas.get() : nullptr; }

void refresh_cursor_rects(AppShell& shell, bool pen_in_use) {
  const bool hidden = pen_in_use && shell.main_window && window_has_focus(shell.main_window);
  if (hidden == shell.cursor_hidden_for_pen) return;
  shell.cursor_hidden_for_pen = hidden;
  if (shell.main_window) set_cursor_visible(shell.main_window, !hidden);
}

// The pointer position over the main window, unless the pen drives the pointer.
void pointer_position_in_view(AppShell& shell) {
  if (shell.pointer_from_pen || !shell.main_window) {
    shell.hover.reset();
    return;
  }
  if (auto p = pointer_position_in_window(shell.main_window); p && std::isfinite(p->first) && std::isfinite(p->second)) {
    shell.hover = *p;
    shell.pen_position_x = p->first;
    shell.pen_position_y = p->second;
  }
}

void main_redraw(AppShell& shell, EventLoop& loop) {
  mark_dirty(shell.main_pacer);
  request_main_frame(shell, loop);
}

void zoom_about(AppShell& shell, double factor, double x, double y) {
  if (!std::isfinite(factor) || factor <= 0 || factor == 1.0) return;
  if (CanvasInput* canvas = canvas_of(shell)) {
    canvas->zoom_view_about_point(factor, x, y);
    shell.app->view_changed = true;
  }
}

void pan_by(AppShell& shell, double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  if (CanvasInput* canvas = canvas_of(shell)) {
    canvas->pan_view_by(dx, dy);
    shell.app->view_changed = true;
  }
}

// A finger on a touch screen arrives as a mouse of its own. Without Finger Painting, fingers
// only operate controls (the interface reads them on its own) and hold to pick colours.
bool fingers_reach_tools(const AppShell& shell, PointingDevice device) {
  return device != PointingDevice::Other || (shell.app && shell.app->settings.finger_painting);
}

// When the system took a pointer sample (seconds on the input clock); 0 when it did not say.
double sample_time(const WindowEvent& event) {
  if (auto* m = std::get_if<PointerMotion>(&event)) return m->time;
  if (auto* b = std::get_if<ButtonChanged>(&event)) return b->time;
  return 0;
}

// The time a mouse sample takes: its own, else the moment it is read.
double taken_at(double time) { return time > 0 ? time : input_clock_seconds(); }

bool is_pen_pointer(const WindowEvent& event) {
  if (auto* m = std::get_if<PointerMotion>(&event)) return m->device == PointingDevice::Tablet;
  if (auto* b = std::get_if<ButtonChanged>(&event)) return b->device == PointingDevice::Tablet;
  return false;
}

// Pen motion and left-button changes go to the canvas with the pen's reading; true when
// the event was taken.
bool handle_pen_pointer(AppShell& shell, EventLoop& loop, const WindowEvent& event,
                        const std::optional<PenReading>& reading) {
  if (shell.pen_guard) {
    auto* b = std::get_if<ButtonChanged>(&event);
    const bool left_release = b && b->button.kind == MouseButton::Kind::Left && b->state == ElementState::Released;
    if (left_release || !reading || !reading->pen_down) shell.pen_guard = shell.pen_press_open = false;
    return true;
  }
  if (shell.pan_drag || shell.zoom_drag) return false;
  CanvasPointerEvent e;
  e.pen = 1;
  const PenReading r = reading.value_or(PenReading{});
  e.time = reading ? r.timestamp : input_clock_seconds();
  // The sample's own time, as the system took it: a reading found for it is another
  // thread's, and the current one may be a later sample's.
  if (const double taken = sample_time(event); taken > 0) e.time = taken;
  e.device = pen_device_of(r);
  e.pressure = r.pressure;
  e.tilt_x = r.tilt_x;
  e.tilt_y = r.tilt_y;
  const bool tip_down = r.pen_down;
  bool redraw = false;
  if (auto* m = std::get_if<PointerMotion>(&event)) {
    shell.pen_position_x = e.x = m->x;
    shell.pen_position_y = e.y = m->y;
    e.phase = kPointerMoved;
    if (!tip_down && !shell.pen_press_open) {
      e.hover = 1;
      e.pressure = 0;
    } else {
      redraw = true;
    }
  } else {
    const auto& b = std::get<ButtonChanged>(event);
    if (b.button.kind != MouseButton::Kind::Left) return false;
    e.x = shell.pen_position_x;
    e.y = shell.pen_position_y;
    if (b.state == ElementState::Pressed) {
      // A pen press the interface takes (a panel, a modal's backdrop) is held away from the
      // canvas until the pen lifts.
      if (CanvasInput* canvas = canvas_of(shell); canvas && canvas->pointer_blocked_from_canvas(e.x, e.y)) {
        shell.pen_guard = true;
        return true;
      }
      shell.pen_press_open = true;
      e.phase = kPointerDown;
      if (!(e.pressure > kPenPressFloor)) e.pressure = kPenPressFloor;
    } else {
      if (!shell.pen_press_open) return false;
      shell.pen_press_open = false;
      e.phase = kPointerUp;
      e.pressure = 0;
    }
    redraw = true;
  }
  if (App* app = shell.app.get()) {
    app->pointer_capture = false;
    if (app->canvas) app->canvas->route_canvas_pointer_event(e);
  }
  if (redraw) request_main_frame(shell, loop);
  return true;
}

void toggle_fullscreen(AppShell& shell) {
  if (!shell.main_window) return;
  if (window_fullscreen_state(shell.main_window)) {
    set_window_fullscreen(shell.main_window, std::nullopt);
  } else {
    set_window_fullscreen(shell.main_window, FullscreenMode{});
  }
}

void handle_key(AppShell& shell, EventLoop& loop, const quoril::KeyInput& key) {
  const bool pressed = key.state == ElementState::Pressed;
  if (key.physical.code == "Space") {
    shell.space_held = pressed;
    return;
  }
  if (key.physical.code == "AltLeft" || key.physical.code == "AltRight") {
    if (App* app = shell.app.get()) app->alt = pressed;
    main_redraw(shell, loop);
    return;
  }
  if (!pressed) return;
  if (key.physical.code == "CapsLock") {
    if (App* app = shell.app.get()) app->precise_cursor = !app->precise_cursor;
    main_redraw(shell, loop);
  }
  if (key.repeat) {
    // The keyboard's repeat of a held key: only the keys that act again while held take it.
    if (App* app = shell.app.get(); app && dispatch_app_key(*app, key, shell.modifiers.state)) main_redraw(shell, loop);
    return;
  }
  const std::uint32_t held = shell.modifiers.state & (kModControl | kModCommand | kModShift | kModAlt);
  if (key.physical.code == "F11" && held == 0) {
    toggle_fullscreen(shell);
    main_redraw(shell, loop);
    return;
  }
  // The interface closes its open popup or the Vectorize Layer window on Escape (in its next
  // frame); no tool or command takes that Escape too.
  if (App* app = shell.app.get();
      app && key.physical.code == "Escape" && (ui_host_popup_open(*app) || vectorize_window_shown(*app))) {
    main_redraw(shell, loop);
    return;
  }
  // The key chain: the chord's command through the dispatcher (not while a text field,
  // the palette or a modal window has the keyboard).
  if (App* app = shell.app.get(); app && dispatch_app_key(*app, key, shell.modifiers.state)) main_redraw(shell, loop);
}

void handle_mouse_motion(AppShell& shell, const PointerMotion& m) {
  const double prev_x = shell.pen_position_x, prev_y = shell.pen_position_y;
  shell.pen_position_x = m.x;
  shell.pen_position_y = m.y;
  if (shell.zoom_drag) {
    zoom_about(shell, std::pow(kZoomDragBase, m.x - prev_x), shell.zoom_anchor_x, shell.zoom_anchor_y);
    return;
  }
  if (shell.pan_drag) {
    pan_by(shell, m.x - prev_x, m.y - prev_y);
    return;
  }
  auto sample = mouse_motion_sample(shell.mouse, m.x, m.y, taken_at(m.time));
  CanvasInput* canvas = canvas_of(shell);
  if (!canvas) return;
  if (sample) {
    canvas->dispatch_tool_event(*sample);
  } else if (!canvas->pointer_blocked_from_canvas(m.x, m.y)) {
    canvas->update_pointer_hover(m.x, m.y);
  } else {
    canvas->clear_hover();
  }
}

// The Pan tool drags the view as Space does, from a press on the canvas (not on a panel).
bool pan_tool_press(AppShell& shell) {
  CanvasInput* canvas = canvas_of(shell);
  return canvas && shell.app->live && canvas_tool(*shell.app) == tool::kPan && !shell.mouse_drag &&
         !canvas->pointer_blocked_from_canvas(shell.pen_position_x, shell.pen_position_y);
}

void handle_mouse_button(AppShell& shell, EventLoop& loop, const ButtonChanged& b) {
  const bool pressed = b.state == ElementState::Pressed;
  const bool left = b.button.kind == MouseButton::Kind::Left;
  const auto bit = std::uint8_t(1u << unsigned(b.button.kind));
  shell.buttons_down = pressed ? std::uint8_t(shell.buttons_down | bit) : std::uint8_t(shell.buttons_down & ~bit);
  if (pressed) redraw_after_release(shell, loop);
  const bool command = (shell.modifiers.state & (kModControl | kModCommand)) != 0;
  if (pressed && left && shell.space_held && command) {
    shell.zoom_drag = true;
    shell.zoom_anchor_x = shell.pen_position_x;
    shell.zoom_anchor_y = shell.pen_position_y;
  } else if (pressed && ((left && (shell.space_held || pan_tool_press(shell))) ||
                          (b.button.kind == MouseButton::Kind::Middle && !shell.mouse_drag))) {
    shell.pan_drag = true;
    shell.pan_button = b.button;
  }
  if (!pressed && shell.pan_drag && b.button == shell.pan_button) shell.pan_drag = false;
  if (!pressed && left) shell.zoom_drag = false;
  if ((!shell.pan_drag && !shell.zoom_drag) || !pressed) {
    auto sample = mouse_button_sample(shell.mouse, b.button, !pressed, taken_at(b.time));
    CanvasInput* canvas = canvas_of(shell);
    if (sample && canvas) {
      if (pressed && !shell.pan_drag && !shell.zoom_drag &&
          !canvas->pointer_blocked_from_canvas(sample->x, sample->y)) {
        canvas->dispatch_tool_event(*sample);
        shell.mouse_drag = true;
      } else if (pressed) {
        // A press the interface took (a panel, a modal's backdrop) is no stroke: its drag
        // must not reach the tool either, even after the interface lets go.
        shell.mouse.pressed = false;
      } else if (!pressed && shell.mouse_drag) {
        canvas->dispatch_tool_event(*sample);
        shell.mouse_drag = false;
      }
    }
  }
  main_redraw(shell, loop);
}

// Where a trackpad gesture stream begins: the mouse pointer over the content (the pen's
// place while the pen points), or the point between two fingers of a touch screen; it
// belongs to the interface when a panel or popup is there.
GestureRoute gesture_anchor(AppShell& shell, const std::optional<std::array<double, 2>>& at) {
  pointer_position_in_view(shell);
  GestureRoute anchor{shell.pen_position_x, shell.pen_position_y, RouteTarget::Canvas};
  if (at) {
    anchor.x = (*at)[0];
    anchor.y = (*at)[1];
  } else if (!shell.pointer_from_pen && shell.hover) {
    anchor.x = shell.hover->first;
    anchor.y = shell.hover->second;
  } else {
    return anchor;
  }
  CanvasInput* canvas = canvas_of(shell);
  if (canvas && canvas->pointer_blocked_from_canvas(anchor.x, anchor.y)) anchor.target = RouteTarget::Interface;
  return anchor;
}

// A pinch zooms the canvas about where it began, by e^delta; a rotation turns the view (the
// view counts clockwise, the gesture counter-clockwise); a smart magnify goes back to zoom 1
// and no pan. A stream that began over the interface is the interface's to read.
void handle_view_gesture(AppShell& shell, EventLoop& loop, const WindowEvent& event) {
  std::optional<GestureRoute> route;
  if (auto* pinch = std::get_if<window_event::PinchInput>(&event)) {
    route = route_trackpad_gesture(shell.trackpad, GestureKind::Pinch, pinch->phase, GestureSource::Direct,
                                   gesture_anchor(shell, pinch->at));
    if (!route || route->target != RouteTarget::Canvas) return;
    if (pinch->phase == MotionPhase::Move && pinch->delta != 0.0) zoom_about(shell, std::exp(pinch->delta), route->x, route->y);
  } else if (auto* turn = std::get_if<window_event::RotationInput>(&event)) {
    route = route_trackpad_gesture(shell.trackpad, GestureKind::Rotation, turn->phase, GestureSource::Direct,
                                   gesture_anchor(shell, turn->at));
    if (!route || route->target != RouteTarget::Canvas) return;
    CanvasInput* canvas = canvas_of(shell);
    if (canvas && turn->phase == MotionPhase::Move && turn->delta != 0.0f && std::isfinite(turn->delta)) {
      canvas->rotate_view_by(-static_cast<double>(turn->delta) * std::numbers::pi / 180.0);
      shell.app->view_changed = true;
    }
  } else {
    route = route_smart_magnify(shell.trackpad, gesture_anchor(shell, std::nullopt));
    if (route->target != RouteTarget::Canvas) return;
    if (CanvasInput* canvas = canvas_of(shell)) {
      canvas->reset_view();
      shell.app->view_changed = true;
    }
  }
  main_redraw(shell, loop);
}

void handle_wheel(AppShell& shell, EventLoop& loop, const quoril::WheelInput& w) {
  if (auto* lines = std::get_if<LineDelta>(&w.delta)) {
    // A wheel over a panel scrolls the panel (the interface has the event), not the canvas.
    // The test reads the point the zoom would anchor on: a click clears the hover position,
    // so a wheel right after a click on a panel would otherwise zoom the canvas.
    CanvasInput* canvas = canvas_of(shell);
    const bool over_interface = canvas && canvas->pointer_blocked_from_canvas(shell.pen_position_x, shell.pen_position_y);
    if (lines->y != 0 && std::isfinite(lines->y) && !over_interface)
      zoom_about(shell, std::pow(kWheelZoomStep, static_cast<double>(lines->y)), shell.pen_position_x,
                 shell.pen_position_y);
    main_redraw(shell, loop);
    return;
  }
  const auto& px = std::get<PixelDelta>(w.delta);
  if (w.source == kPhaseSourceUnknown) {
    reset_trackpad_streams(shell.trackpad);
    return;
  }
  const GestureRoute anchor = gesture_anchor(shell, std::nullopt);
  const GestureSource source = w.source == kPhaseSourceGesture    ? GestureSource::Phased
                               : w.source == kPhaseSourceMomentum ? GestureSource::Momentum
                                                                  : GestureSource::Unphased;
  const auto route = route_trackpad_gesture(shell.trackpad, GestureKind::Scroll, w.phase, source, anchor);
  // The interface is not built yet: only the canvas receives routed scrolls.
  if (!route || route->target != RouteTarget::Canvas || w.phase == MotionPhase::Cancel) return;
  if (!std::isfinite(px.x) || !std::isfinite(px.y)) return;
  pan_by(shell, px.x, px.y);
  main_redraw(shell, loop);
}

// Input that waits behind an Enter given to a text field: what the keyboard, the pointer or
// the text reach. Window changes, redraws and the pen pass (a pen reading belongs to its
// moment).
bool waits_behind_field_enter(const WindowEvent& event) {
  if (is_pen_pointer(event)) return false;
  return std::holds_alternative<window_event::KeyInput>(event) || std::holds_alternative<window_event::TextInput>(event) ||
         std::holds_alternative<window_event::ModifiersSet>(event) || std::holds_alternative<ButtonChanged>(event) ||
         std::holds_alternative<PointerMotion>(event) || std::holds_alternative<PointerLeft>(event) ||
         std::holds_alternative<window_event::WheelInput>(event) || std::holds_alternative<FocusChanged>(event);
}

bool is_enter_press(const quoril::KeyInput& key) {
  return key.state == ElementState::Pressed && !key.repeat &&
         (key.physical.code == "Enter" || key.physical.code == "NumpadEnter");
}

void handle_main_event(AppShell& shell, EventLoop& loop, const WindowEvent& event, bool quit_wait);

// Once the interface has read everything queued before (the Enter among it) and a frame has
// run on it, the held input goes through in its order, against the keyboard as it stands now.
// A pen moving all the while keeps the interface's queue from emptying: after a few frames the
// Enter has been read in any case, and the input goes through then.
constexpr int kMostFramesHoldingInput = 6;
// After a double-click, once the field it opens has the keyboard or the interface has seen that
// it opened none, which it tells within a few frames of reading it. The bound only keeps input
// from waiting on frames that never reach the interface.
constexpr int kMostFramesHoldingForDoubleClick = 60;

void release_held_input(AppShell& shell, EventLoop& loop, bool frame_ran) {
  if (!shell.input_held_for_field) return;
  if (frame_ran && shell.app) {
    ++shell.frames_holding_input;
    const bool for_double_click =
        ui_host_field_may_open(*shell.app) && shell.frames_holding_input < kMostFramesHoldingForDoubleClick;
    const bool for_queue = ui_host_input_pending(*shell.app) && shell.frames_holding_input < kMostFramesHoldingInput;
    if (for_double_click || for_queue) {
      main_redraw(shell, loop);
      return;
    }
  }
  shell.input_held_for_field = false;
  shell.frames_holding_input = 0;
  std::vector<WindowEvent> held = std::move(shell.held_input);
  shell.held_input.clear();
  // A quit that began to wait meanwhile (a held Ctrl+Q among them) holds back what follows it.
  for (const WindowEvent& event : held) handle_main_event(shell, loop, event, reset_frame_state_once(shell, loop));
}

void handle_redraw(AppShell& shell, EventLoop& loop) {
  FramePacer& pacer = shell.main_pacer;
  pacer.in_flight = false;
  pacer.last_request.reset();
  if (!pacer.visible || pacer.blocked) {
    // No frame reads the field while the window is hidden: nothing waits for one.
    release_held_input(shell, loop, false);
    return;
  }
  begin_frame(pacer);
  if (shell.app && shell.services.update_frame) {
    App& app = *shell.app;
    app.space_held = shell.space_held;
    app.pan_drag = shell.pan_drag;
    app.zoom_drag = shell.zoom_drag;
    step_playback_for_frame(app, loop.now());
    const FrameOutcome outcome = shell.services.update_frame(shell, loop);
    finish_frame_pacing(pacer, outcome, loop.now());
    request_main_frame(shell, loop);
    release_held_input(shell, loop, true);
  } else {
    release_held_input(shell, loop, false);
  }
  request_app_quit(shell, loop);
}

// Input the program acts on at once that must wait while the interface has keys or typed
// text still unread: a shortcut or a click on the canvas would otherwise act before the text
// typed ahead of it reached its field (a Ctrl+S right after quick typing saved the text
// without its last letters, a click placed the block without them). The interface reads its
// queue a frame at a time, so typing faster than frames are drawn leaves some of it queued.
bool acts_behind_typing(const WindowEvent& event) {
  if (is_pen_pointer(event)) return false;
  return std::holds_alternative<window_event::KeyInput>(event) || std::holds_alternative<ButtonChanged>(event);
}

// A key typed right behind a double-click that opens a field (a number typed on the opacity)
// waits for that field: until the interface has read the double-click and the field has
// taken the keyboard, nothing has it, and the key would act as a shortcut instead.
bool waits_for_double_click_field(const AppCore& app, const WindowEvent& event) {
  return std::holds_alternative<window_event::KeyInput>(event) && ui_host_field_may_open(app);
}

void handle_main_event(AppShell& shell, EventLoop& loop, const WindowEvent& event, bool quit_wait) {
  // Only while frames are drawn: a hidden window reads nothing, and its input would never go.
  if (!shell.input_held_for_field && shell.app && shell.main_pacer.visible && !shell.main_pacer.blocked &&
      ((acts_behind_typing(event) && ui_host_keyboard_pending(*shell.app)) ||
       waits_for_double_click_field(*shell.app, event)))
    shell.input_held_for_field = true;
  if (shell.input_held_for_field && waits_behind_field_enter(event)) {
    shell.held_input.push_back(event);
    main_redraw(shell, loop);
    return;
  }
  // Ctrl+S in a panel's or a dialog's field: the field lets go first, its text kept, and the
  // save comes once a frame has taken that text in, so it saves what was typed, and once.
  if (auto* key = std::get_if<window_event::KeyInput>(&event);
      key && key->state == ElementState::Pressed && !key->repeat && shell.app) {
    if (std::exchange(shell.chord_left_field, false)) {
      // The chord itself, let through: it runs as any other (or meets a quit's wait).
    } else if (!quit_wait && shell.main_pacer.visible && !shell.main_pacer.blocked &&
               file_chord_leaves_field(*shell.app, *key, shell.modifiers.state)) {
      ui_host_let_go_of_keyboard(*shell.app);
      shell.chord_left_field = true;
      shell.input_held_for_field = true;
      shell.held_input.push_back(event);
      main_redraw(shell, loop);
      return;
    }
  }
  // Pre-step: the hover position.
  if (std::holds_alternative<PositionChanged>(event) ||
      (std::holds_alternative<FocusChanged>(event) && std::get<FocusChanged>(event).focused)) {
    pointer_position_in_view(shell);
  } else if (auto* o = std::get_if<OcclusionChanged>(&event)) {
    if (o->hidden) {
      shell.hover.reset();
      reset_trackpad_streams(shell.trackpad);
    } else {
      pointer_position_in_view(shell);
    }
  } else if (std::holds_alternative<FocusChanged>(event) || std::holds_alternative<PointerLeft>(event)) {
    shell.hover.reset();
  } else if (std::holds_alternative<ScaleChanged>(event)) {
    shell.hover.reset();
    reset_trackpad_streams(shell.trackpad);
  }

  // The interface sees every event of the main window (it filters what it reads).
  if (shell.app) ui_host_window_event(*shell.app, event);

  // Visibility and dirtiness.
  FramePacer& pacer = shell.main_pacer;
  if (auto* o = std::get_if<OcclusionChanged>(&event)) {
    if (pacer.visible == o->hidden) {
      reset_pacer(pacer);
      pacer.visible = !o->hidden;
      mark_dirty(pacer);
    }
    if (!o->hidden) request_main_frame(shell, loop);
  }
  const bool redraw_due = std::holds_alternative<RedrawDue>(event);
  const bool hidden = std::holds_alternative<OcclusionChanged>(event) && std::get<OcclusionChanged>(event).hidden;
  if (!redraw_due && !hidden) mark_dirty(pacer);

  // Pen bookkeeping.
  const auto reading = shell.pen ? shell.pen->current_pen_reading() : std::nullopt;
  if (auto* m = std::get_if<PointerMotion>(&event)) {
    shell.pointer_from_pen = m->device == PointingDevice::Tablet;
    if (shell.app) note_touch_pointer(*shell.app, m->device == PointingDevice::Other);
    if (m->device == PointingDevice::Mouse) {
      shell.hover = std::pair{m->x, m->y};
    } else {
      shell.hover.reset();
    }
  } else if (auto* b = std::get_if<ButtonChanged>(&event)) {
    shell.pointer_from_pen = b->device == PointingDevice::Tablet;
    if (shell.app) note_touch_pointer(*shell.app, b->device == PointingDevice::Other);
    shell.hover.reset();
  }
  if (auto* t = std::get_if<window_event::TouchPoints>(&event); t && shell.app) {
    note_touch_points(*shell.app, t->fingers, t->cancelled);
    if (handle_canvas_touch(*shell.app, *t, input_clock_seconds())) main_redraw(shell, loop);
  }
  refresh_cursor_rects(shell, shell.pointer_from_pen && reading.has_value());

  if (quit_wait && !std::holds_alternative<SizeChanged>(event) && !std::holds_alternative<PositionChanged>(event) &&
      !std::holds_alternative<ScaleChanged>(event) && !redraw_due)
    return;
  // While a file panel is open it is modal: the window takes no input.
  const bool input = is_pen_pointer(event) || std::holds_alternative<window_event::KeyInput>(event) ||
                     std::holds_alternative<ButtonChanged>(event) || std::holds_alternative<PointerMotion>(event) ||
                     std::holds_alternative<window_event::WheelInput>(event) || std::holds_alternative<FileDropped>(event) ||
                     std::holds_alternative<window_event::PinchInput>(event) ||
                     std::holds_alternative<window_event::RotationInput>(event) ||
                     std::holds_alternative<window_event::SmartMagnifyInput>(event);
  if (input && shell.app && shell.app->file_dialog) return;

  if (is_pen_pointer(event)) {
    // A motion takes the reading the tablet reported at its own position, when there is one.
    std::optional<PenReading> own = reading;
    if (auto* m = std::get_if<PointerMotion>(&event); m && shell.pen) {
      if (auto matched = shell.pen->reading_for_pointer(m->x, m->y, taken_at(m->time))) own = matched;
    }
    if (handle_pen_pointer(shell, loop, event, own)) return;
  }

  if (auto* size = std::get_if<SizeChanged>(&event)) {
    request_redraw(shell, loop);
    if (shell.app && size->width > 0 && size->height > 0) {
      if (shell.services.resize_surface) shell.services.resize_surface(shell, size->width, size->height);
      if (CanvasInput* canvas = canvas_of(shell)) canvas->resize_canvas_view(size->width, size->height);
    }
    pointer_position_in_view(shell);
  } else if (std::holds_alternative<CloseAsked>(event)) {
    request_redraw(shell, loop);
    reset_trackpad_streams(shell.trackpad);
    if (shell.app && shell.app->file_dialog) return;  // the panel in front is modal
    if (request_quit(shell) && !quit_held_back(shell)) {
      continue_quit_through_bridge(shell, loop);
    } else {
      main_redraw(shell, loop);  // the close prompt of the first unsaved tab
    }
  } else if (auto* hover = std::get_if<window_event::FileHovered>(&event)) {
    if (shell.app && hover_over_reference_panel(*shell.app, std::filesystem::path(hover->path), hover->position))
      main_redraw(shell, loop);
  } else if (std::holds_alternative<window_event::FileHoverCancelled>(event)) {
    if (shell.app && hover_over_reference_panel(*shell.app, std::nullopt)) main_redraw(shell, loop);
  } else if (auto* drop = std::get_if<FileDropped>(&event)) {
    if (shell.app && drop_on_reference_panel(*shell.app, drop->path)) {
      main_redraw(shell, loop);
    } else if (shell.app) {
      queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, drop->path});
      open_pending_files(shell);
      main_redraw(shell, loop);
    }
  } else if (auto* focus = std::get_if<FocusChanged>(&event); focus && !focus->focused) {
    request_redraw(shell, loop);
    shell.space_held = false;
    after_frame_housekeeping(shell);
    if (App* app = shell.app.get()) app->control = false;
    reset_trackpad_streams(shell.trackpad);
    shell.hover.reset();
    refresh_cursor_rects(shell, false);
  } else if (auto* key = std::get_if<window_event::KeyInput>(&event)) {
    // An Enter a focused field takes closes it in the frame that reads it; until then the
    // keyboard state says the field has it, so the next keys would go to the closing field.
    const bool to_field = is_enter_press(*key) && shell.app && app_text_field_focused(*shell.app);
    handle_key(shell, loop, *key);
    if (to_field) shell.input_held_for_field = true;
  } else if (auto* mods = std::get_if<window_event::ModifiersSet>(&event)) {
    shell.modifiers = *mods;
    if (App* app = shell.app.get()) {
      const bool shift = mods->state & kModShift;
      const bool ctrl_or_alt = mods->state & (kModControl | kModAlt);
      app->modifier_mode = shift && !ctrl_or_alt ? 1 : shift ? 3 : ctrl_or_alt ? 2 : 255;
      app->shift = shift;
      app->control = (mods->state & kModControl) != 0;
    }
  } else if (auto* motion = std::get_if<PointerMotion>(&event)) {
    if (fingers_reach_tools(shell, motion->device)) handle_mouse_motion(shell, *motion);
  } else if (std::holds_alternative<PointerLeft>(event)) {
    after_frame_housekeeping(shell);
    main_redraw(shell, loop);
  } else if (auto* wheel = std::get_if<window_event::WheelInput>(&event)) {
    handle_wheel(shell, loop, *wheel);
  } else if (std::holds_alternative<window_event::PinchInput>(event) ||
             std::holds_alternative<window_event::RotationInput>(event) ||
             std::holds_alternative<window_event::SmartMagnifyInput>(event)) {
    handle_view_gesture(shell, loop, event);
  } else if (auto* button = std::get_if<ButtonChanged>(&event)) {
    if (fingers_reach_tools(shell, button->device)) handle_mouse_button(shell, loop, *button);
  } else if (std::holds_alternative<ScaleChanged>(event)) {
    main_redraw(shell, loop);
  } else if (redraw_due) {
    handle_redraw(shell, loop);
  }
}

}  // namespace

void handle_window_event(AppShell& shell, EventLoop& loop, WindowKey window, const WindowEvent& event) {
  const bool main = shell.main_window && window == window_id(shell.main_window);
  if (shell.graphics_stopped || handle_gpu_faults(shell, loop)) {
    // Drawing has stopped for good; closing the window still quits.
    if (main && std::holds_alternative<CloseAsked>(event)) show_graphics_stopped_dialog(shell, loop);
    return;
  }
  const bool quit_wait = reset_frame_state_once(shell, loop);
  if (main) {
    handle_main_event(shell, loop, event, quit_wait);
  } else {
    (void)handle_reference_window_event(shell, loop, window, event, quit_wait);
  }
  open_reference_window(shell, loop);
  handle_gpu_faults(shell, loop);
}

}  // namespace quoril
