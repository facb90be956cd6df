#include "platform/sdl_loop_driver.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/XInput2.h>

#include "common/system_libraries/system_library.h"
#include "platform/pen_input.h"
#include "platform/xdnd_hover.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace quoril {

namespace {

double window_scale(WindowKey key) {
  SDL_Window* w = SDL_GetWindowFromID(key.id);
  if (!w) return 1.0;
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(w, &pw, &ph);
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww <= 0 || pw <= 0) return 1.0;
  return static_cast<double>(pw) / ww;
}

std::atomic<bool> loop_started{false};

void set_content_size_px(WindowKey key, std::uint32_t w, std::uint32_t h) {
  SDL_Window* win = SDL_GetWindowFromID(key.id);
  if (!win) return;
  const double s = window_scale(key);
  SDL_SetWindowSize(win, static_cast<int>(std::min<double>(w / s, 1 << 30)),
                    static_cast<int>(std::min<double>(h / s, 1 << 30)));
}

}  // namespace

bool window_loop_started() { return loop_started; }

int wait_timeout_ms(Instant now, Instant deadline) {
  if (deadline <= now) return 0;
  const auto left = deadline - now;
  constexpr auto kMax = std::chrono::hours(24);
  if (left >= kMax) return static_cast<int>(std::chrono::milliseconds(kMax).count());
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::expected<std::unique_ptr<SdlLoopDriver>, std::string> SdlLoopDriver::create() {
  // SDL is loaded here, with the window, not at the program's start: a conversion on the
  // command line never maps it nor what it brings (the sound servers' clients, Wayland, D-Bus).
  if (auto missing = load_system_libraries({SystemLibrary::Sdl})) {
    return std::unexpected("the window needs SDL, which cannot be loaded: " + *missing);
  }
  // Closing the last window is a request the program decides on, never an automatic quit.
  SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A press that gives the window the keyboard is a press like any other. Left to itself SDL
  // drops a press read within 10 ms of the focus it came with (and then its release): the
  // stroke of a click into the window from another one, or made while the program was busy
  // as the keyboard came back to it (after a file panel), would paint nothing.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  std::unique_ptr<SdlLoopDriver> driver(new SdlLoopDriver());
  // SDL2 reports a drag only once it is dropped; the X drag messages come as raw events.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(&SdlLoopDriver::watch_event, driver.get());
  driver->wake_event_type_ = SDL_RegisterEvents(1);
  if (driver->wake_event_type_ == static_cast<std::uint32_t>(-1)) {
    return std::unexpected(std::string("no SDL user event is left for the loop's wake-ups"));
  }
  // A library missing is reported by the feature that needs it (gtk_start.h).
  driver->gtk_loading_ = std::thread([] { (void)load_system_libraries({SystemLibrary::Gtk}); });
  loop_started = true;
  return driver;
}

SdlLoopDriver::SdlLoopDriver()
    : pending_(std::make_unique<SDL_Event>()),
      translator_(TranslatorHooks{window_scale, set_content_size_px, {}}),
      drag_hover_(std::make_unique<XdndHover>()) {}

SdlLoopDriver::~SdlLoopDriver() {
  if (gtk_loading_.joinable()) gtk_loading_.join();
  SDL_DelEventWatch(&SdlLoopDriver::watch_event, this);
  drag_hover_->release();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Instant SdlLoopDriver::now() { return std::chrono::steady_clock::now(); }

void SdlLoopDriver::wait(std::optional<Instant> deadline) {
  if (has_pending_) return;
  int got;
  if (!deadline) {
    got = SDL_WaitEvent(pending_.get());
  } else {
    const int ms = wait_timeout_ms(now(), *deadline);
    const Instant before = now();
    got = ms == 0 ? SDL_PollEvent(pending_.get()) : SDL_WaitEventTimeout(pending_.get(), ms);
    // Nothing came until the deadline: all input up to it has been read.
    if (got != 1) read_until_ = ms == 0 ? before : now();
  }
  has_pending_ = got == 1;
}

bool SdlLoopDriver::press_waiting() {
  const auto is_press = [](std::uint32_t type) {
    return type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP || type == SDL_KEYDOWN || type == SDL_KEYUP;
  };
  if (has_pending_ && is_press(pending_->type)) return true;
  // Reads what the X connection holds into SDL's queue (the event watch times the pointer's
  // events as they are queued, as in a pump); nothing is taken from the queue.
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0 ||
         SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) > 0;
}

bool SdlLoopDriver::input_waiting() {
  // What the user does: keys, text, the pointer and its wheel, touches, drops and a quit; not
  // the window system's own notes (a present can bring some) nor wake-ups.
  static constexpr std::pair<std::uint32_t, std::uint32_t> kInput[] = {
      {SDL_QUIT, SDL_QUIT}, {SDL_KEYDOWN, SDL_MOUSEWHEEL}, {SDL_FINGERDOWN, SDL_MULTIGESTURE},
      {SDL_DROPFILE, SDL_DROPCOMPLETE}};
  const auto is_input = [](std::uint32_t type) {
    return std::ranges::any_of(kInput, [type](const auto& r) { return type >= r.first && type <= r.second; });
  };
  if (has_pending_ && is_input(pending_->type)) return true;
  SDL_PumpEvents();
  return std::ranges::any_of(kInput, [](const auto& r) { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, r.first, r.second) > 0; });
}

void SdlLoopDriver::wake() {
  SDL_Event e{};
  e.type = wake_event_type_;
  SDL_PushEvent(&e);
}

int SdlLoopDriver::watch_event(void* self, SDL_Event* event) {
  static_cast<SdlLoopDriver*>(self)->time_pointer_event(*event);
  return 0;
}

// SDL queues its pointer events and the X events they came from side by side, and for an
// XInput2 event it frees the event's data (its time among it) as soon as it has queued it:
// only this watch, called as each is queued, can read it. A core X event comes just before
// the SDL event made of it, an XInput2 event just after.
void SdlLoopDriver::time_pointer_event(const SDL_Event& event) {
  // Wake-ups are pushed from other threads; everything else is queued on this one.
  if (event.type == wake_event_type_) return;
  if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    if (pointer_times_.size() >= kMostTimedEvents) pointer_times_.clear();  // never taken: dropped
    pointer_times_.push_back(std::exchange(core_time_, std::nullopt).value_or(PointerTime{}));
    return;
  }
  if (event.type == SDL_MOUSEWHEEL || event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    core_time_.reset();  // its X event made a wheel step or a key: no sample takes its time
    return;
  }
  if (event.type != SDL_SYSWMEVENT) return;  // an entering pointer's window event comes first
  if (!event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  std::optional<Time> stamp;
  bool after = false;
  if (x.type == MotionNotify) stamp = x.xmotion.time;
  if (x.type == ButtonPress || x.type == ButtonRelease) stamp = x.xbutton.time;
  if (x.type == EnterNotify) stamp = x.xcrossing.time;  // SDL places the pointer where it entered
  if (x.type == GenericEvent && x.xcookie.data) {
    const int kind = x.xcookie.evtype;
    if (kind == XI_Motion || kind == XI_ButtonPress || kind == XI_ButtonRelease) {
      stamp = static_cast<const XIDeviceEvent*>(x.xcookie.data)->time;
      after = true;
    }
  }
  if (!stamp) return;
  const double read = input_clock_seconds();
  const PointerTime time{server_time_.learn(std::uint32_t(*stamp), read), read, true};
  if (!after) {
    core_time_ = time;
  } else if (!pointer_times_.empty() && !pointer_times_.back().known) {
    pointer_times_.back() = time;
  }
}

void SdlLoopDriver::handle(const SDL_Event& event, EventLoop& loop) {
  if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    // Placed now, when everything SDL read with it has been learnt.
    double time = 0;
    if (!pointer_times_.empty()) {
      const PointerTime t = pointer_times_.front();
      pointer_times_.pop_front();
      if (t.known) time = server_time_.place(t.stamp, t.read);
    }
    translator_.stamp_next_event(time);
  }
  if (event.type == wake_event_type_) return;
  if (event.type == SDL_QUIT) {
    translator_.flush([&](WindowKey k, WindowEvent e) { loop.deliver_window_event(k, std::move(e)); });
    loop.application_should_terminate();
    return;
  }
  if (event.type == SDL_SYSWMEVENT) {
    handle_system_event(event, loop);
    return;
  }
  translator_.translate(event, [&](WindowKey k, WindowEvent e) { loop.deliver_window_event(k, std::move(e)); });
  if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

void SdlLoopDriver::handle_system_event(const SDL_Event& event, EventLoop& loop) {
  const SDL_SysWMmsg* message = event.syswm.msg;
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
  for (DragHover& hover : drag_hover_->on_x_event(message->msg.x11.event)) {
    std::optional<WindowKey> window;
    for (const WindowKey key : translator_.windows()) {
      SDL_Window* w = SDL_GetWindowFromID(key.id);
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (w && SDL_GetWindowWMInfo(w, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
          info.info.x11.window == hover.x_window)
        window = key;
    }
    if (!window) continue;
    translator_.flush([&](WindowKey k, WindowEvent e) { loop.deliver_window_event(k, std::move(e)); });
    if (hover.kind == DragHover::Kind::Cancelled) {
      loop.deliver_window_event(*window, window_event::FileHoverCancelled{});
      continue;
    }
    // The drag holds the pointer, so its position comes with the drag's own messages.
    int x = 0, y = 0;
    SDL_GetWindowPosition(SDL_GetWindowFromID(window->id), &x, &y);
    const double scale = window_scale(*window);
    const std::pair<double, double> at{(hover.root_x - x) * scale, (hover.root_y - y) * scale};
    for (std::string& path : hover.paths)
      loop.deliver_window_event(*window, window_event::FileHovered{std::move(path), at});
  }
}

void SdlLoopDriver::pump(EventLoop& loop) {
  if (has_pending_) {
    has_pending_ = false;
    handle(*pending_, loop);
  }
  SDL_Event event;
  for (;;) {
    // Taken before the look: input that arrives while the queue is found empty is not yet read.
    const Instant looked = now();
    if (SDL_PollEvent(&event) != 1) {
      read_until_ = looked;
      break;
    }
    handle(event, loop);
  }
  translator_.flush([&](WindowKey k, WindowEvent e) { loop.deliver_window_event(k, std::move(e)); });
}

}  // namespace quoril
