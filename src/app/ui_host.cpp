/*
 * Ties the interface to the main window: it builds the GUI from the saved preferences, queues
 * window events, tells whether the interface claims a pointer, and draws the interface over a
 * cleared frame. present_frame_with_ui runs one interface frame, then applies the actions that
 * frame returned to the same MainUi and settings. When an action asks for it, the interface's
 * state is captured into the settings record and written out. While the App has no host, events
 * are dropped and no frame is shown.
 */
#include "app/ui_host.h"

#include <imgui.h>

#include <cstdio>

#include "app/app.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "settings/settings.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/theme.h"
#include "ui/main_ui.h"

namespace quoril {

namespace {

// The backdrop behind the canvas, a neutral dark grey.
constexpr gpu::Color kBackdrop{0.18, 0.18, 0.19, 1.0};

}  // namespace

struct UiHost {
  MainUi ui;
  GuiRenderer renderer;
  AppSettings settings;
};

// Defined here, where UiHost is complete: the header only declares the type, and a delete there
// could not run its destructor.
void UiHostDeleter::operator()(UiHost* host) const { delete host; }

UiHostPtr create_ui_host(App& app, AppSettings settings) {
  UiHostPtr host(new UiHost);
  host->settings = std::move(settings);
  MainUi& ui = host->ui;
  const float display_scale = window_scale_factor(app.main_window);
  ui.ui.set_scale(static_cast<float>(display_scale), host->settings.ui_scale.value_or(1.0f));
  // The interface language, then the fonts (Japanese needs the CJK glyphs baked), then the
  // dark preset, then the saved theme and layouts.
  if (host->settings.locale) {
    set_ui_language(std::string_view(*host->settings.locale));
  } else {
    set_ui_language(std::nullopt);
  }
  ui.ui.install_fonts(setup_ui_fonts(), current_ui_language() == "ja");
  apply_ui_theme(dark_palette(), ui.ui);
  restore_ui_from_settings(ui, host->settings);
  return host;
}

void ui_host_window_event(App& app, const WindowEvent& event) {
  if (app.ui) app.ui->ui.ui.input().push_window_event(event);
}

bool ui_host_takes_pointer(const App& app, double x, double y) {
  if (!app.ui) return false;
  return pointer_taken_by_interface(app.ui->ui, static_cast<float>(x), static_cast<float>(y));
}

void save_ui_settings(App& app) {
  if (!app.ui) return;
  // The capture has to come first, since save_settings sees only what the record holds.
  capture_ui_settings(app.ui->ui, app.ui->settings);
  if (auto saved = save_settings(app.ui->settings); !saved)
    std::fprintf(stderr, "Quoril: the preferences could not be saved: %s\n", saved.error().c_str());
}

FrameOutcome present_frame_with_ui(App& app, double now_seconds) {
  if (!app.surface || !app.device || !app.ui) return {std::nullopt, kFrameNotShown};
  UiHost& host = *app.ui;
  gpu::SurfaceTexture frame = app.surface->get_current_texture();
  // A status that yields no frame to draw on returns before the interface runs, so no action is
  // applied and nothing is presented; a suboptimal texture is still drawn to.
  switch (frame.status) {
    case gpu::SurfaceStatus::Success:
    case gpu::SurfaceStatus::Suboptimal: break;
    case gpu::SurfaceStatus::Timeout: return {std::nullopt, kFrameTimedOut};
    case gpu::SurfaceStatus::Occluded: return {std::nullopt, kFrameNotShown};
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost: return {std::nullopt, kFrameRetry};
    case gpu::SurfaceStatus::Validation: return {std::nullopt, kFrameGpuFault};
  }
  const std::uint32_t width = frame.texture->width(), height = frame.texture->height();

  // The zoom follows the display and the interface scale; a new zoom bakes the fonts again,
  // and a new atlas reaches the GPU before the frame refers to it.
  if (host.ui.ui.set_scale(static_cast<float>(window_scale_factor(app.main_window)), host.settings.ui_scale.value_or(1.0f)))
    host.ui.ui.rebuild_fonts();
  // ImGui::GetIO reads the current ImGui context, so this host's context has to be selected before
  // the atlas is fetched.
  host.ui.ui.make_current();
  if (host.ui.ui.fonts_changed()) {
    host.renderer.upload_font_atlas(*ImGui::GetIO().Fonts);
    host.ui.ui.clear_fonts_changed();
  }

  MainFrameInput in;
  in.size_px = {width, height};
  in.now_seconds = now_seconds;
  in.now = std::chrono::steady_clock::now();
  in.document_open = app.document_open;
  in.fullscreen = window_fullscreen_state(app.main_window).has_value();
  in.workspaces = &host.settings.workspaces;
  MainFrameOutput out = run_main_frame(host.ui, in);

  // The frame's actions, in order, after the frame.
  bool save = false;
  // The |= evaluates its right side each time, so a save requested by one action does not stop
  // later actions from running, and several requests still lead to one write.
  for (const UiAction& action : out.actions) save |= apply_ui_action(host.ui, host.settings, action);
  if (save) save_ui_settings(app);

  gpu::CommandEncoder encoder = app.device->create_command_encoder();
  {
    // The pass holds no draws; its clear alone fills the frame with the backdrop. It is submitted
    // before the renderer draws, because a clear after that would wipe the interface.
    gpu::RenderPass pass = encoder.begin_render_pass({"backdrop", frame.texture->create_view(), gpu::LoadOp::Clear, kBackdrop});
    pass.end();
  }
  app.device->queue().submit(encoder.finish());
  if (out.draw_data) host.renderer.render(*out.draw_data, frame.raw_view->framebuffer(), width, height);
  app.surface->present();
  return {out.repaint_after, kFramePresented};
}

}  // namespace quoril
