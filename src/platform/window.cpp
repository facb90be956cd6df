#include "platform/window.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cmath>
#include <thread>
#include <type_traits>

#include "common/assert.h"
#include "common/numeric.h"
#include "platform/event_loop.h"
#include "platform/sdl_translate.h"
#include "platform/window_internal.h"

namespace quoril {

std::uint32_t points_to_pixels_u32(double points, double scale) {
  return saturating_round<std::uint32_t>(points * scale);
}

std::int32_t points_to_pixels_i32(double points, double scale) {
  return saturating_round<std::int32_t>(points * scale);
}

std::string WindowCreateError::text() const { return fmt::format("os error at {}:{}: {}", file, line, message); }

WindowHandle::~WindowHandle() {
  SDL_Window* w = window;
  if (!w) return;
  if (std::this_thread::get_id() == main_thread) {
    SDL_DestroyWindow(w);
  } else if (auto wake = loop_wake.lock()) {
    // Released on a worker: the window is destroyed on the main thread.
    loop->post_to_main([w] { SDL_DestroyWindow(w); });
  }
}

namespace {

double scale_of_sdl_window(SDL_Window* w) {
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(w, &pw, &ph);
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww <= 0 || pw <= 0) return 1.0;
  return static_cast<double>(pw) / ww;
}

// Window sizes in points for SDL; a pixel size is divided by the scale. SDL takes ints.
int to_sdl_points(double v) {
  if (!(v >= 1)) return 1;
  return v > (1 << 30) ? (1 << 30) : static_cast<int>(std::lround(v));
}

std::pair<int, int> size_in_points(const WindowSize& size, double scale) {
  if (auto* px = std::get_if<PixelSize>(&size))
    return {to_sdl_points(px->width / scale), to_sdl_points(px->height / scale)};
  const auto& pt = std::get<PointSize>(size);
  return {to_sdl_points(pt.width), to_sdl_points(pt.height)};
}

std::pair<int, int> point_in_points(const WindowPoint& p, double scale) {
  auto clamp_int = [](double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
  };
  if (auto* px = std::get_if<PixelPoint>(&p)) return {clamp_int(px->x / scale), clamp_int(px->y / scale)};
  const auto& pt = std::get<PointPoint>(p);
  return {clamp_int(pt.x), clamp_int(pt.y)};
}

}  // namespace

std::expected<WindowRef, WindowCreateError> create_window(EventLoop& loop, SdlEventTranslator& translator,
                                                          WindowConfig config) {
  QUORIL_ASSERT(loop.on_main_thread(), "windows are created on the main thread");
  const double main_scale = 1.0;  // SDL2 offers no display scale before a window exists
  auto [w_pt, h_pt] = config.content_size ? size_in_points(*config.content_size, main_scale)
                                          : std::pair{800, 600};
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (config.origin) std::tie(x, y) = point_in_points(*config.origin, main_scale);

  std::uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!config.decorated) flags |= SDL_WINDOW_BORDERLESS;
  if (config.stacking == StackLevel::Top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* sdl = SDL_CreateWindow(config.title.c_str(), x, y, w_pt, h_pt, flags);
  if (!sdl) return std::unexpected(WindowCreateError{__FILE__, __LINE__, SDL_GetError()});

  auto handle = std::make_shared<WindowHandle>();
  handle->loop = &loop;
  handle->loop_wake = loop.wake_source();
  handle->translator = &translator;
  handle->window = sdl;
  handle->key = WindowKey{SDL_GetWindowID(sdl)};
  handle->main_thread = std::this_thread::get_id();
  handle->resizable = config.resizable;
  const double scale = scale_of_sdl_window(sdl);

  if (config.min_content_size) {
    auto [mw, mh] = size_in_points(*config.min_content_size, scale);
    SDL_SetWindowMinimumSize(sdl, mw, mh);
    if (w_pt < mw || h_pt < mh) SDL_SetWindowSize(sdl, w_pt = std::max(w_pt, mw), h_pt = std::max(h_pt, mh));
  }
  if (config.max_content_size) {
    auto [mw, mh] = size_in_points(*config.max_content_size, scale);
    SDL_SetWindowMaximumSize(sdl, mw, mh);
    if (w_pt > mw || h_pt > mh) SDL_SetWindowSize(sdl, w_pt = std::min(w_pt, mw), h_pt = std::min(h_pt, mh));
  }
  translator.note_window(handle->key, static_cast<std::uint32_t>(w_pt), static_cast<std::uint32_t>(h_pt));
  set_window_cursor(handle, config.cursor);

  // The first events of a new window; inside the handler they wait for the next pass.
  if (scale != 1.0) {
    loop.deliver_window_event(handle->key, window_event::ScaleChanged{scale, {}});
    loop.deliver_window_event(handle->key, window_event::SizeChanged{points_to_pixels_u32(w_pt, scale),
                                                                     points_to_pixels_u32(h_pt, scale)});
  }
  loop.deliver_window_event(handle->key, window_event::FocusChanged{false});
  if (config.fullscreen) set_window_fullscreen(handle, config.fullscreen);
  if (config.visible) {
    SDL_ShowWindow(sdl);
    if (config.take_focus) SDL_RaiseWindow(sdl);
  }
  if (config.maximized) set_window_maximized(handle, true);
  return handle;
}

SDL_Window* sdl_window_of(const WindowRef& window) { return window->window; }
WindowKey window_id(const WindowRef& window) { return window->key; }

PixelSize window_inner_size(const WindowRef& window) {
  return on_main(window, [&] {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->window, &w, &h);
    return PixelSize{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  });
}

PixelSize window_outer_frame(const WindowRef& window) {
  return on_main(window, [&] {
    int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(window->window, &w, &h);
    SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right);
    const double s = scale_of_sdl_window(window->window);
    return PixelSize{points_to_pixels_u32(double(w) + left + right, s),
                     points_to_pixels_u32(double(h) + top + bottom, s)};
  });
}

PixelPoint window_content_position(const WindowRef& window) {
  return on_main(window, [&] {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->window, &x, &y);
    const double s = scale_of_sdl_window(window->window);
    return PixelPoint{points_to_pixels_i32(x, s), points_to_pixels_i32(y, s)};
  });
}

PixelPoint window_frame_position(const WindowRef& window) {
  return on_main(window, [&] {
    int x = 0, y = 0, top = 0, left = 0;
    SDL_GetWindowPosition(window->window, &x, &y);
    SDL_GetWindowBordersSize(window->window, &top, &left, nullptr, nullptr);
    const double s = scale_of_sdl_window(window->window);
    return PixelPoint{points_to_pixels_i32(double(x) - left, s), points_to_pixels_i32(double(y) - top, s)};
  });
}

void set_window_content_size(const WindowRef& window, WindowSize size) {
  on_main(window, [&] {
    auto [w, h] = size_in_points(size, scale_of_sdl_window(window->window));
    SDL_SetWindowSize(window->window, w, h);
  });
}

double window_scale_factor(const WindowRef& window) {
  return on_main(window, [&] { return scale_of_sdl_window(window->window); });
}

bool window_is_visible(const WindowRef& window) {
  return on_main(window, [&] { return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN) != 0; });
}

bool window_is_minimized(const WindowRef& window) {
  return on_main(window, [&] { return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED) != 0; });
}

bool window_has_focus(const WindowRef& window) {
  return on_main(window, [&] { return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_INPUT_FOCUS) != 0; });
}

void show_window(const WindowRef& window) {
  on_main(window, [&] {
    SDL_ShowWindow(window->window);
    SDL_RaiseWindow(window->window);
  });
}

void focus_window(const WindowRef& window) {
  on_main(window, [&] {
    const std::uint32_t f = SDL_GetWindowFlags(window->window);
    if ((f & SDL_WINDOW_MINIMIZED) || !(f & SDL_WINDOW_SHOWN)) return;
    SDL_RaiseWindow(window->window);
  });
}

void restore_minimized_window(const WindowRef& window) {
  on_main(window, [&] {
    if (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window->window);
  });
}

void request_window_attention(const WindowRef& window, bool informational) {
  on_main(window, [&] {
    SDL_FlashWindow(window->window, informational ? SDL_FLASH_BRIEFLY : SDL_FLASH_UNTIL_FOCUSED);
  });
}

void set_window_title(const WindowRef& window, const std::string& title) {
  on_main(window, [&] { SDL_SetWindowTitle(window->window, title.c_str()); });
}

void set_window_maximized(const WindowRef& window, bool maximized) {
  on_main(window, [&] {
    const bool zoomed = (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (zoomed == maximized) return;
    if (!zoomed) {
      int x, y, w, h;
      SDL_GetWindowPosition(window->window, &x, &y);
      SDL_GetWindowSize(window->window, &w, &h);
      window->standard_frame = SDL_Rect{x, y, w, h};
    }
    window->maximized = maximized;
    if (window->fullscreen) return;
    if (window->resizable) {
      maximized ? SDL_MaximizeWindow(window->window) : SDL_RestoreWindow(window->window);
      return;
    }
    // Window managers refuse to maximise fixed-size windows: set the frame directly.
    SDL_Rect r{50, 50, 800, 600};
    if (maximized) {
      const int d = std::max(SDL_GetWindowDisplayIndex(window->window), 0);
      SDL_GetDisplayUsableBounds(d, &r);
    } else if (window->standard_frame) {
      r = *window->standard_frame;
    }
    SDL_SetWindowPosition(window->window, r.x, r.y);
    SDL_SetWindowSize(window->window, r.w, r.h);
  });
}

void request_window_redraw(const WindowRef& window) { window->loop->request_window_redraw(window->key); }

void set_text_input_allowed(const WindowRef& window, bool allowed) {
  QUORIL_ASSERT(window->loop->on_main_thread(), "text input is switched on the main thread");
  window->translator->set_text_input_allowed(window->key, allowed, [&](WindowKey k, WindowEvent e) {
    window->loop->deliver_window_event(k, std::move(e));
  });
}

std::optional<std::pair<double, double>> pointer_position_in_window(const WindowRef& window) {
  return on_main(window, [&]() -> std::optional<std::pair<double, double>> {
    if (SDL_GetMouseFocus() != window->window) return std::nullopt;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    const double s = scale_of_sdl_window(window->window);
    return std::pair{x * s, y * s};
  });
}

}  // namespace quoril
