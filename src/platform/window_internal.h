// The state behind a WindowRef, shared by the window, display and cursor operations.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/event_loop.h"
#include "platform/window.h"

namespace quoril {

struct WindowHandle {
  EventLoop* loop = nullptr;
  std::weak_ptr<WakeSource> loop_wake;  // gone once the loop is
  SdlEventTranslator* translator = nullptr;
  SDL_Window* window = nullptr;
  WindowKey key;
  std::thread::id main_thread;
  bool resizable = true;
  bool maximized = false;
  std::optional<SDL_Rect> standard_frame;
  std::optional<FullscreenMode> fullscreen;
  std::uint8_t cursor = 0;
  bool cursor_visible = true;

  WindowHandle() = default;
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;
  ~WindowHandle();
};

// Runs the operation on the main thread: directly there, else queued and waited for.
template <typename F>
auto on_main(const WindowRef& window, F&& op) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (window->loop->on_main_thread()) return op();
  if constexpr (std::is_void_v<R>) {
    run_on_main_sync(*window->loop, [&] { op(); });
  } else {
    std::optional<R> result;
    run_on_main_sync(*window->loop, [&] { result.emplace(op()); });
    return std::move(*result);
  }
}

}  // namespace quoril
