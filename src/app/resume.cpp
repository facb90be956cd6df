#include "app/resume.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/main_surface.h"
#include "app/shutdown.h"
#include "app/ui_host.h"
#include "common/assert.h"
#include "diagnostics/crash_log.h"
#include "platform/sdl_translate.h"

namespace quoril {

namespace {

// A failure the program cannot start without: reported in a message box (when a display
// takes one), on stderr and in the crash log, then the process ends with status 1.
[[noreturn]] void fail_startup(const std::string& body) {
  constexpr const char* kTitle = "Quoril can't start";
  std::fprintf(stderr, "%s: %s\n", kTitle, body.c_str());
  append_crash_log_line(fmt::format("{}: {}", kTitle, body));
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, body.c_str(), nullptr);
  std::exit(1);
}

}  // namespace

void resume_app(AppShell& shell, EventLoop& loop) {
  if (shell.app) return;  // later resumes keep what exists
  WindowConfig config;
  config.title = "Quoril";
  config.content_size = PixelSize{1280, 800};
  config.min_content_size = PixelSize{480, 360};
  config.visible = false;
  prepare_main_window_gl();
  auto window = create_window(loop, *shell.translator, std::move(config));
  if (!window) panic(fmt::format("failed to create window: {}", window.error().text()));
  shell.main_window = *window;

  auto app = std::make_unique<App>();
  app->main_window = *window;
  if (auto surface = create_main_surface(*app); !surface) fail_startup(surface.error());

  shell.pen = make_tablet_monitor(loop.wake_source());
  shell.pen->attach_to_window(*window);
  // Core pointer events carry no tablet data: a sample is the pen's when a tablet sample was
  // reported at its position just before, or while the pen touches or has just reported.
  PenInputSource* pen = shell.pen.get();
  shell.translator->set_pointer_device_hook([pen](WindowKey, double x, double y) {
    const bool from_pen = pen->reading_for_pointer(x, y) ||
                          pointer_sample_is_pen(pen->current_pen_reading(), input_clock_seconds());
    return from_pen ? PointingDevice::Tablet : PointingDevice::Mouse;
  });
  show_window(*window);
  shell.main_pacer.visible = true;
  mark_dirty(shell.main_pacer);

  if (!shell.arguments.empty()) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(shell.arguments.front(), error);
    if (error) path = shell.arguments.front();
    queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, std::move(path)});
  }
  // The interface takes the session's preferences: it applies and saves them.
  app->ui = create_ui_host(*app, shell.settings ? std::move(*shell.settings) : AppSettings{});
  shell.settings.reset();
  shell.app = std::move(app);
  request_main_frame(shell, loop);
}

FrameOutcome update_frame(AppShell& shell, EventLoop& loop) {
  if (!shell.app) return {std::nullopt, kFrameNotShown};
  if (shell.app->ui) return present_frame_with_ui(*shell.app, std::chrono::duration<double>(loop.now().time_since_epoch()).count());
  return present_cleared_frame(*shell.app);
}

ShellServices program_services() {
  ShellServices services;
  services.resume_app = resume_app;
  services.update_frame = update_frame;
  services.resize_surface = [](AppShell& shell, std::uint32_t w, std::uint32_t h) {
    if (shell.app) resize_main_surface(*shell.app, w, h);
  };
  return services;
}

}  // namespace quoril
