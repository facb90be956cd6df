// Displays and fullscreen. A display is named by its connector name and bounds: SDL2 keeps
// no stable display id across hot-plugging.
#include <SDL.h>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace quoril {

namespace {

std::optional<DisplayRef> display_at(int index) {
  SDL_Rect r;
  if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return std::nullopt;
  const char* name = SDL_GetDisplayName(index);
  return DisplayRef{name ? name : "", r.x, r.y, static_cast<std::uint32_t>(std::max(r.w, 0)),
                    static_cast<std::uint32_t>(std::max(r.h, 0))};
}

int index_of_display(const DisplayRef& display) {
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i)
    if (display_at(i) == display) return i;
  return -1;
}

}  // namespace

std::vector<DisplayRef> active_displays() {
  std::vector<DisplayRef> out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i)
    if (auto d = display_at(i)) out.push_back(std::move(*d));
  return out;
}

std::optional<DisplayRef> primary_display() { return display_at(0); }

std::optional<FullscreenMode> window_fullscreen_state(const WindowRef& window) {
  return on_main(window, [&] { return window->fullscreen; });
}

void set_window_fullscreen(const WindowRef& window, std::optional<FullscreenMode> request) {
  on_main(window, [&] {
    if (window->fullscreen == request) return;
    if (request) {
      // Borderless on the requested display, else the window's own; a display that has
      // gone, or a window on none, leaves the window as it is.
      const int index = request->display ? index_of_display(*request->display)
                                         : SDL_GetWindowDisplayIndex(window->window);
      if (index < 0) return;
      if (index != SDL_GetWindowDisplayIndex(window->window)) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(index, &r) == 0) SDL_SetWindowPosition(window->window, r.x, r.y);
      }
      window->fullscreen = request;
      if (!request->display || (SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
        SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    window->fullscreen.reset();
    SDL_SetWindowFullscreen(window->window, 0);
    if (window->maximized) SDL_MaximizeWindow(window->window);
  });
}

}  // namespace quoril
