#include "app/tools/canvas_tool_input.h"
#include "app/frame/gpu_start.h"
#include "app/panels/color_panel_host.h"
#include "app/live_document.h"
#include "app/frame/resume.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app_gpu.h"
#include "canvas/compositor.h"
#include "app/dialogs/dialogs_host.h"
#include "app/dialogs/updates_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/frame/frame.h"
#include "app/documents/native_prompts.h"
#include "app/documents/recovery.h"
#include "app/frame/screen_pass.h"
#include "app/frame/settings_capture.h"
#include "settings/settings.h"
#include "app/frame/shutdown.h"
#include "app/frame/ui_host.h"
#include "app/selection/selection_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/vector_tools_state.h"
#include "app/dialogs/proofing_host.h"
#include "common/assert.h"
#include "diagnostics/crash_log.h"
#include "platform/gtk_start.h"
#include "platform/sdl_translate.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "app/reference/reference_host.h"

namespace quoril {

namespace {

// A failure the program cannot start without: reported in a message box (when a display
// takes one), on stderr and in the crash log, then the process ends with status 1.
// The language was chosen from the settings before the window, so the box is in it. The
// start-up worker ends first: the process's end would take what it works with from under it.
[[noreturn]] void fail_startup(AppShell& shell, const std::string& english_body) {
  shell.fonts.reset();
  const std::string title(tr("start.cannot_start"));
  const std::string body = tr_error_text(english_body);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
  append_crash_log_line(fmt::format("{}: {}", title, body));
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), body.c_str(), nullptr);
  std::exit(1);
}

void show_native_alert(const std::string& title, const std::string& message) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), message.c_str(), nullptr);
}

int ask_native(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
               bool warning) {
  std::vector<SDL_MessageBoxButtonData> data;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    data.push_back({i == 0 ? Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT} : Uint32{0}, static_cast<int>(i),
                    buttons[i].c_str()});
  const SDL_MessageBoxData box{warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(),
                               message.c_str(), static_cast<int>(data.size()), data.data(), nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
  return pressed;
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
  if (auto made = create_app_gpu(*app); !made) fail_startup(shell, made.error());
  app->frame = make_gpu_frame_backend(*app);
  app->canvas = make_canvas_view_input(*app);
  app->show_file_dialog = show_native_file_dialog;
  AppShell* shell_ptr = &shell;
  EventLoop* loop_ptr = &loop;
  app->request_redraw = [shell_ptr, loop_ptr] {
    mark_dirty(shell_ptr->main_pacer);
    request_main_frame(*shell_ptr, *loop_ptr);
  };
  app->press_waiting = [loop_ptr] { return loop_ptr->press_waiting(); };
  app->input_waiting = [loop_ptr] { return loop_ptr->input_waiting(); };

  raster_tools_state(*app).wake_loop = [wake = loop.wake_source()] { wake->wake(); };
  vector_tools_state(*app).wake_loop = [wake = loop.wake_source()] { wake->wake(); };
  app->gpu->compositor->coarse_ready_wake = [wake = loop.wake_source()] { wake->wake(); };
  shell.pen = make_tablet_monitor(loop.wake_source());
  shell.pen->attach_to_window(*window);
  // Core pointer events carry no tablet data: a sample is the pen's when a tablet sample was
  // reported at its position just before, or while the pen touches or has just reported.
  PenInputSource* pen = shell.pen.get();
  // Judged at the sample's own time: a busy main thread reads it late.
  shell.translator->set_pointer_device_hook([pen](WindowKey, double x, double y, double time) {
    const double taken = time > 0 ? time : input_clock_seconds();
    const bool from_pen = pen->reading_for_pointer(x, y, taken) ||
                          pointer_sample_is_pen(pen->current_pen_reading(), taken);
    return from_pen ? PointingDevice::Tablet : PointingDevice::Mouse;
  });
  show_window(*window);
  shell.main_pacer.visible = true;
  mark_dirty(shell.main_pacer);

  // The preferences: the session's record, written once now that the App exists; a session
  // in settings recovery says where its changes go.
  if (shell.settings) app->settings = std::move(*shell.settings);
  shell.settings.reset();
  app->settings_ready = true;
  // Preferences from before the Home list existed bring their recent files into it once; the
  // save below keeps that.
  (void)seed_home_recent(app->settings);
  restore_paint_colors(*app);
  // The press profile the preferences name, ready for soft proof and CMYK export, and soft
  // proof as the last session left it.
  restore_soft_proof(*app);
  // The first document to arrive opens the system clipboard (so Paste knows what it offers),
  // and GTK starting for it held that frame 70 to 100 ms. With files to open the clipboard is
  // opened now, before anything is shown and while the fonts still bake on their worker.
  if (!shell.arguments.empty()) (void)app_system_clipboard(*app);
  // The interface, restored from the preferences; it draws the notices and prompts itself,
  // the crash-recovery prompt among them (message boxes only while it has no interface).
  app->ui = create_ui_host(*app, std::move(shell.fonts));
  app->ui_hooks.run_ui_frame = [](App& a) {
    UiFrameOutput out = run_native_prompts(a);
    if (a.ui && a.gpu) {
      const auto& config = a.gpu->surface.configuration;
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      out.repaint_delay = run_ui_host_frame(a, now, config.width, config.height);
      out.canvas_area = ui_host_canvas_area(a);
    }
    return out;
  };
  app->ui_hooks.paint_ui = paint_ui_host;
  app->ui_hooks.ui_draw_key = ui_host_draw_key;
  app->ui_hooks.ui_damage = ui_host_damage;
  app->home.set_home_thumb_texture = [](App& a, HomeThumbnail t) { a.home.arrived.push_back(std::move(t)); };
  save_settings_or_notify(*app);
  show_settings_recovery_notice(*app);
  // The own session lock, and the snapshots of sessions that died.
  scan_sessions_at_start(*app);
  // An installer waiting for this start, an earlier install's leftovers, the automatic check.
  start_app_updates(*app);

  for (const std::string& argument : shell.arguments) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argument, error);
    if (error) path = argument;
    queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, std::move(path)});
  }
  // The Home screen at start-up unless switched off; a document opened now hides it.
  if (app->settings.show_home_on_startup.value_or(true)) {
    show_home_screen(*app);
  } else if (shell.pending_open.empty() && !(app->recovery && app->recovery->prompt)) {
    offer_welcome_back(*app);
  }
  // The Reference window open at the last quit opens again where it was.
  if (app->settings.reference_popped_out) request_reference_window(*app, {ReferenceWindowRequest::Open});
  app->canvas_preparation.early_picture = std::move(shell.early_picture);
  shell.app = std::move(app);
  open_pending_files(shell);
  request_main_frame(shell, loop);
}

FrameOutcome update_frame(AppShell& shell, EventLoop& loop) {
  if (!shell.app) return {std::nullopt, kFrameNotShown};
  return update_frame(*shell.app, loop.now());
}

ShellServices program_services() {
  ShellServices services;
  services.resume_app = resume_app;
  services.update_frame = static_cast<FrameOutcome (*)(AppShell&, EventLoop&)>(update_frame);
  services.resize_surface = [](AppShell& shell, std::uint32_t w, std::uint32_t h) {
    if (shell.app) resize_app_surface(*shell.app, w, h);
  };
  services.show_alert = show_native_alert;
  services.ask = ask_native;
  // Started with the first document's clipboard instead, GTK held its first frames ~200 ms.
  services.when_first_idle = [] { (void)gtk_started(); };
  return services;
}

}  // namespace quoril
