/*
 * Runs the separate window that shows the reference board, with its own surface, interface context
 * and renderer. A pending request opens, raises or closes it, and its events pass a pacing filter
 * before they are handled; a redraw event that gets through draws one frame. Changes do not draw
 * directly: they mark the window's pacer dirty and ask for a frame. Drawing moves the current GL
 * context and the current interface context to this window, so both are handed back to the main
 * window before any resulting actions run.
 */
#include "app/frame/reference_window.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/commands/app_commands.h"
#include "app/frame/app_shell.h"
#include "app/app_gpu.h"
#include "app/panels/brush_panel_host.h"
#include "app/reference/reference_host_state.h"
#include "app/frame/settings_capture.h"
#include "app/tools/pending_sessions.h"
#include "app/frame/surface_config.h"
#include "canvas/window_surface.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "settings/settings.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

// Owned by the ReferenceHost's `window` pointer: the window counts as open exactly while that
// pointer is set. Members are destroyed in reverse order, so the renderer, interface and surface
// go before the window they serve.
struct ReferenceWindow {
  WindowRef window;
  WindowSurface surface;  // its colour contract breaches are reported as "reference"
  UiContext ui;
  GuiRenderer renderer;
  std::uint32_t modifiers = 0;  // the modifier keys held, as this window last heard them
};


namespace {


// NaN is caught first because casting it to an integer is undefined. The rest is rounded, halves
// away from zero, then limited: -2.5 gives -3 and 3e9 gives 2147483647.
std::int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return static_cast<std::int32_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Null when the App, its reference host or the window is absent; callers use this as the test for
// an open window.
ReferenceWindow* window_of(AppShell& shell) {
  return shell.app && shell.app->reference ? shell.app->reference->window.get() : nullptr;
}

void redraw_main(AppShell& shell, EventLoop& loop) {
  mark_dirty(shell.main_pacer);
  request_main_frame(shell, loop);
}

// Something in the window changed: its pacer asks for a frame when it may.
void redraw_reference(AppShell& shell, EventLoop& loop) {
  mark_dirty(shell.reference_pacer);
  request_reference_frame(shell, loop);
}

// Puts the App's GL context back on the main window (drawing into the Reference window
// moved it there).
void main_context_current(const AppShell& shell) {
  if (!shell.main_window) return;
  SDL_Window* main = sdl_window_of(shell.main_window);
  // Rebinds whichever context is current; with none current there is nothing to move.
  if (SDL_GLContext context = SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(main, context);
}

// Takes back the popped-out state in both the App and its settings, so neither claims a window
// that was not made. `text` is the technical reason, added untranslated below the localised
// notice.
void fail_open(AppShell& shell, EventLoop& loop, const std::string& text) {
  if (App* app = shell.app.get()) {
    set_reference_popped_out(*app, false);
    app->settings.reference_popped_out = false;
    show_notice(*app, std::string(tr("notice.reference_window_unavailable.title")),
                std::string(tr("notice.reference_window_unavailable.text")) + "\n\n" + text);
  }
  redraw_main(shell, loop);
}

// Needs an App and no window already open, which open_reference_window checks. The new window
// reaches the host only after its surface is made, so an early return leaves the host without one.
void open_window(AppShell& shell, EventLoop& loop, const ReferenceWindowAsk& ask) {
  App& app = *shell.app;
  const bool at_point = ask.kind == ReferenceWindowRequest::OpenAtPoint;
  std::optional<PixelPoint> main_origin;
  if (shell.main_window) main_origin = window_content_position(shell.main_window);
  // The asked point is in the main window's interface points; this factor turns it into screen
  // pixels. 1.0 stands in while there is no interface context.
  const double scale = ui_host_context(app) ? ui_host_context(app)->pixels_per_point() : 1.0;
  const ReferencePlacement place =
      reference_window_placement(at_point, {ask.x, ask.y}, main_origin, scale, app.settings.reference_popout_geometry,
                                 active_displays(), primary_display());
  WindowConfig config;
  config.title = "Reference";
  // A computed size is in pixels, the fallback of 900 by 700 in points.
  config.content_size = place.size ? WindowSize{*place.size} : WindowSize{PointSize{900, 700}};
  if (place.position) config.origin = *place.position;
  if (!shell.translator) return fail_open(shell, loop, "create_window: no window system");
  auto made = create_window(loop, *shell.translator, std::move(config));
  if (!made) return fail_open(shell, loop, "create_window: " + made.error().text());
  // The deleter is made here, where ReferenceWindow is a complete type, so the pointer's holder
  // can destroy it without knowing its members.
  auto w = ReferenceWindowPtr(new ReferenceWindow, ReferenceWindowDeleter{[](ReferenceWindow* window) { delete window; }});
  w->window = *made;
  auto surface = gpu::Surface::create_for_sdl_window(sdl_window_of(w->window));
  if (!surface) {
    // Making the surface may have moved the GL context to the new window, which is destroyed on
    // return.
    main_context_current(shell);
    return fail_open(shell, loop, "create_surface: " + surface.error());
  }
  w->surface.surface = *surface;
  w->surface.device = app.device;
  w->surface.label = "reference";
  // Shares the main surface's fault sink, so faults in either window are reported to the same
  // place.
  if (app.gpu) w->surface.fault_sink = app.gpu->surface.fault_sink;
  const PixelSize inner = window_inner_size(w->window);
  w->surface.configuration = main_surface_configuration(inner.width, inner.height);
  if (app.device) reconfigure_surface(w->surface);
  w->ui.set_scale(static_cast<float>(window_scale_factor(w->window)), app.settings.ui_scale.value_or(1.0f));
  // Baked beside the window from the main window's font files: the window draws the glyphs of
  // the interface's texts at once and takes the whole atlas a few frames later, where a bake on
  // this thread held both windows for a fifth of a second.
  const std::string language(current_ui_language());
  const bool cjk = language == "ja";
  // The reader captures the font definitions' handle, not the main interface context. It stays
  // empty when the main window has no definitions.
  FontPreparation::Read read;
  if (const UiContext* main = ui_host_context(app); main && main->font_definitions())
    read = [definitions = main->font_definitions()] { return *definitions; };
  // If the prepared fonts cannot be installed, the set from setup_ui_fonts is installed instead.
  if (!w->ui.install_prepared_fonts(std::make_unique<FontPreparation>(
                                        AtlasOptions{w->ui.pixels_per_point(), cjk, false, language}, std::move(read)),
                                    cjk))
    w->ui.install_fonts(setup_ui_fonts(), cjk);
  if (UiContext* main = ui_host_context(app)) apply_ui_theme(ui_palette(*main), w->ui);
  // The keyboard and pointer move to the new window: nothing stays held on the canvas.
  commit_sessions_for_page_switch(app);
  show_window(w->window);
  focus_window(w->window);
  // From here window_of finds the window. `w` is empty after the move, so nothing below may use
  // it.
  reference_host(app).window = std::move(w);
  // Shown now; the window system's occlusion reports move the pacer from here on.
  reset_pacer(shell.reference_pacer);
  // Has to follow the reset and come before any redraw event, which draws nothing while `visible`
  // is false.
  shell.reference_pacer.visible = true;
  redraw_reference(shell, loop);
  set_reference_popped_out(app, true);
  app.settings.reference_popped_out = true;
  redraw_main(shell, loop);
}

// Also valid with no window open: the popped-out flags are still cleared and saved.
void close_window(AppShell& shell, EventLoop& loop) {
  App& app = *shell.app;
  ReferenceHost& host = reference_host(app);
  if (host.window) {
    // The window's last place is kept for the next opening.
    capture_reference_window_geometry(app);
    // The context leaves this window before the window is destroyed on the next line.
    main_context_current(shell);
    host.window.reset();
    reset_pacer(shell.reference_pacer);
    // The keyboard goes back to the main window (it would otherwise stay with nobody).
    if (shell.main_window) focus_window(shell.main_window);
  }
  set_reference_popped_out(app, false);
  app.settings.reference_popped_out = false;
  // Saved after both the geometry and the flag have changed, so one write holds the two.
  save_settings_or_notify(app);
  redraw_main(shell, loop);
}

// One frame of the window: the board over its whole content, then presented. A frame that
// could not be shown says so, and the pacer backs off before the next try.
FrameOutcome draw_window(AppShell& shell, EventLoop& loop, ReferenceWindow& w) {
  App& app = *shell.app;
  if (!app.device || !w.surface.surface) return {std::nullopt, kFrameNotShown};
  const PixelSize inner = window_inner_size(w.window);
  if (inner.width == 0 || inner.height == 0) return {std::nullopt, kFrameNotShown};
  const auto& config = w.surface.surface->configuration();
  // The surface follows the window even if no size event came first: configured at 900 by 700 with
  // the window now 1000 by 700, it is reconfigured before a texture is taken from it.
  if (!config || config->width != inner.width || config->height != inner.height) {
    w.surface.configuration = main_surface_configuration(inner.width, inner.height);
    reconfigure_surface(w.surface);
  }
  // Glyphs are baked for one pixel density, so a changed scale needs the fonts rebuilt.
  if (w.ui.set_scale(static_cast<float>(window_scale_factor(w.window)), app.settings.ui_scale.value_or(1.0f)))
    w.ui.rebuild_fonts();
  // A theme changed in the main window reaches this one too.
  if (UiContext* main = ui_host_context(app); main && !(ui_palette(*main) == ui_palette(w.ui)))
    apply_ui_theme(ui_palette(*main), w.ui);
  (void)w.ui.take_prepared_fonts();
  // ImGui calls act on the current context, so this precedes every ImGui call below; until it runs
  // they would reach the main window's interface.
  w.ui.make_current();
  // The flag is cleared only after the upload, so the renderer has the new atlas before it is put
  // to use.
  if (w.ui.fonts_changed()) {
    w.renderer.upload_font_atlas(*ImGui::GetIO().Fonts);
    w.ui.clear_fonts_changed();
  }
  w.renderer.use_font_atlas(*ImGui::GetIO().Fonts);
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const InputBatchResult batch = w.ui.begin_frame(FrameSize{inner.width, inner.height}, now, InputBlocking::Open);
  // The board only records what it wants done. The actions run at the end, when the frame is
  // finished and the main window's contexts are current again.
  std::vector<AppAction> actions;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  // One panel over the whole window: an 8-point margin, the panel colour made opaque, a
  // 1-point border and square corners.
  const UiPalette palette = ui_palette(w.ui);
  const Rgba8 fill = palette.panel_color;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, straight_color(Rgba8{fill.r, fill.g, fill.b, 255}));
  ImGui::PushStyleColor(ImGuiCol_Border, straight_color(palette.border_color));
  // ImGui requires End even when Begin returns false, so only the body is conditional. The pops
  // below must match the two colours and three style variables pushed above.
  if (ImGui::Begin("##reference_window", nullptr, kFlags)) reference_board_body(app, w.ui, actions, true);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImDrawData* draw = w.ui.end_frame();
  // Looked for again soon while the whole atlas is being baked.
  if (w.ui.fonts_pending()) w.ui.repaint().request_after(std::chrono::milliseconds(20));
  // Only short delays are passed on: 16 ms becomes the repaint delay, while 500 ms leaves none
  // set. Pending input overrides both with zero.
  const auto repaint = w.ui.repaint().take();
  FrameOutcome outcome;
  // Input still queued is drawn at once; an animation of the interface at its own pace.
  if (batch.more_pending)
    outcome.repaint_delay = std::chrono::nanoseconds::zero();
  else if (repaint && *repaint <= std::chrono::milliseconds(100))
    outcome.repaint_delay = *repaint;
  // Restored before the surface is used; `draw` stays valid, as ImGui keeps a context's draw data
  // until that context begins its next frame.
  if (UiContext* main = ui_host_context(app)) main->make_current();

  const gpu::SurfaceTexture frame = w.surface.surface->get_current_texture();
  // A suboptimal texture can still be drawn to, so it counts as acquired.
  const bool acquired = frame.status == gpu::SurfaceStatus::Success || frame.status == gpu::SurfaceStatus::Suboptimal;
  if (acquired && frame.raw_view && draw) {
    w.renderer.render(*draw, frame.raw_view->framebuffer(), frame.texture->width(), frame.texture->height());
    w.surface.surface->present();
  } else {
    if (frame.status == gpu::SurfaceStatus::Validation)
      report_surface_acquisition_validation(w.surface.fault_sink, "reference");
    // Replaces any repaint delay set above, so an animation cannot hurry the retry of a frame that
    // was not shown.
    outcome = {std::nullopt, kFrameNotShown};
  }
  main_context_current(shell);
  if (!actions.empty()) {
    drain_app_actions(app, std::move(actions));
    redraw_main(shell, loop);
  }
  return outcome;
}

}  // namespace

// Decides from its arguments alone, in order: at the asked point, on the display that holds the
// stored frame's centre, or centred on the primary display. A field left empty leaves that choice
// to the caller's default.
ReferencePlacement reference_window_placement(bool at_point, std::pair<float, float> point,
                                              std::optional<PixelPoint> main_origin, double scale,
                                              const std::optional<ReferencePopoutGeometry>& stored,
                                              const std::vector<DisplayRef>& displays,
                                              const std::optional<DisplayRef>& primary) {
  ReferencePlacement out;
  // The corner goes 60 pixels left of the point and 20 above it. With the main window at (100,
  // 50), point (200, 100) and scale 2, x is 100 + 400 - 60 = 440 and y is 50 + 200 - 20 = 230.
  if (at_point && main_origin)
    out.position = PixelPoint{clamp_i32(main_origin->x + point.first * scale - 60.0),
                              clamp_i32(main_origin->y + point.second * scale - 20.0)};
  if (!stored) return out;
  // A stored side of 0 becomes 1, so the size is never empty.
  const std::uint32_t sw = std::max(stored->width, 1u), sh = std::max(stored->height, 1u);
  if (at_point) {
    out.size = PixelSize{sw, sh};
    return out;
  }
  // The centre picks the display, in 64 bits so that the sum cannot overflow. A frame at x 1800
  // and 400 wide has its centre at 2000, so it belongs to a display starting at 1920 though its
  // left edge lies on the one before.
  const std::int64_t cx = stored->x + static_cast<std::int64_t>(stored->width / 2);
  const std::int64_t cy = stored->y + static_cast<std::int64_t>(stored->height / 2);
  for (const DisplayRef& d : displays) {
    if (d.width == 0 || d.height == 0) continue;
    // Right and bottom edges are exclusive: a centre at 1920 is outside a display covering 0 to
    // 1919, so neighbours never both claim it.
    if (cx < d.x || cy < d.y || cx >= std::int64_t{d.x} + d.width || cy >= std::int64_t{d.y} + d.height) continue;
    // Shrinking to the display first keeps the clamp's upper bound from falling below its lower
    // one, which std::clamp requires. On a 1920-wide display at 0, a stored x of 1700 with width
    // 400 moves to 1520.
    const std::uint32_t w = std::min(sw, d.width), h = std::min(sh, d.height);
    out.size = PixelSize{w, h};
    out.position = PixelPoint{
        static_cast<std::int32_t>(std::clamp<std::int64_t>(stored->x, d.x, std::int64_t{d.x} + d.width - w)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(stored->y, d.y, std::int64_t{d.y} + d.height - h))};
    return out;
  }
  // Reached when no display holds the stored centre; the stored size is then ignored. On a 1920 by
  // 1080 primary at (0, 0) the window is 900 by 700 at (510, 190).
  if (!primary) return out;
  const std::uint32_t dw = std::max(primary->width, 1u), dh = std::max(primary->height, 1u);
  const std::uint32_t w = std::min(dw, 900u), h = std::min(dh, 700u);
  out.size = PixelSize{w, h};
  out.position = PixelPoint{clamp_i32(static_cast<double>(primary->x + std::int64_t{dw - w} / 2)),
                            clamp_i32(static_cast<double>(primary->y + std::int64_t{dh - h} / 2))};
  return out;
}

void open_reference_window(AppShell& shell, EventLoop& loop) {
  if (!shell.app) return;
  App& app = *shell.app;
  // Taking the request removes it, so each is acted on once.
  if (const auto ask = take_reference_window_request(app)) {
    ReferenceWindow* w = window_of(shell);
    switch (ask->kind) {
      case ReferenceWindowRequest::Open:
      case ReferenceWindowRequest::OpenAtPoint:
        // Asking to open a window that is already open does nothing; raising it is a request of
        // its own.
        if (!w) open_window(shell, loop, *ask);
        break;
      case ReferenceWindowRequest::BringToFront:
        if (w) {
          if (window_is_minimized(w->window)) restore_minimized_window(w->window);
          // Focus is about to leave the canvas, so its pending sessions are committed first, as
          // when the window opens.
          commit_sessions_for_page_switch(app);
          focus_window(w->window);
          // The window system may refuse to move the focus; the window then asks for attention
          // instead.
          if (!window_has_focus(w->window)) request_window_attention(w->window, true);
          redraw_reference(shell, loop);
        }
        break;
      case ReferenceWindowRequest::Close: close_window(shell, loop); break;
    }
  }
  // Another document in front shows its own board.
  const bool other_document = app.reference && app.reference->bound != app.live.get();
  // The take stands first in the condition so that a pending redraw is used up even when another
  // document has come to the front.
  if (take_reference_redraw(app) || other_document)
    if (window_of(shell)) redraw_reference(shell, loop);
}

// Asks the loop directly and leaves the pacer's state untouched. False means there is no window to
// redraw.
bool request_reference_window_redraw(AppShell& shell, EventLoop& loop) {
  ReferenceWindow* w = window_of(shell);
  if (!w) return false;
  loop.request_window_redraw(window_id(w->window));
  return true;
}

// Updates the pacer for any event of the window and returns whether the event should be handled
// further. False means it ends here, as during a quit wait.
bool pace_reference_event(FramePacer& pacer, const WindowEvent& event, bool quit_wait, bool calibrating,
                          std::uint32_t& modifiers) {
  const auto* occlusion = std::get_if<window_event::OcclusionChanged>(&event);
  const bool redraw_due = std::holds_alternative<window_event::RedrawDue>(event);
  // Equal values mean a change: visible and now hidden, or hidden and now shown. A repeated report
  // leaves the pacer's timing alone.
  if (occlusion && pacer.visible == occlusion->hidden) {
    // Shown or hidden: what was timed or asked for the old state no longer holds.
    reset_pacer(pacer);
    pacer.visible = !occlusion->hidden;
    mark_dirty(pacer);
  }
  // A redraw must not mark the pacer dirty, or each frame would ask for another without end.
  if (!redraw_due && !(occlusion && occlusion->hidden)) mark_dirty(pacer);
  if (quit_wait) {
    // A quit waits for background work: the window draws nothing, and its redraw only
    // answers the request so that none stays in flight.
    if (redraw_due) {
      pacer.in_flight = false;
      pacer.last_request.reset();
      // A hidden or blocked window stays dirty, so the frame it owes is not forgotten.
      if (pacer.visible && !pacer.blocked) {
        pacer.dirty = false;
        pacer.blocked_until.reset();
      }
    }
    return false;
  }
  if (calibrating) {
    // The pen's pressure is being measured in the main window: this one only keeps its
    // shape and draws.
    const bool kept = std::holds_alternative<window_event::SizeChanged>(event) ||
                      std::holds_alternative<window_event::PositionChanged>(event) ||
                      std::holds_alternative<window_event::FocusChanged>(event) ||
                      std::holds_alternative<window_event::PointerLeft>(event) ||
                      std::holds_alternative<window_event::ScaleChanged>(event) ||
                      std::holds_alternative<window_event::AppearanceChanged>(event) || occlusion || redraw_due;
    if (!kept) {
      // Modifier changes are dropped here as well, so a Control released during the measuring
      // would otherwise still count as held, and a later plain V would paste.
      modifiers = 0;
      return false;
    }
  }
  return true;
}

// True means the event was this window's, even if nothing came of it; false leaves it for the
// caller to place.
bool handle_reference_window_event(AppShell& shell, EventLoop& loop, WindowKey key, const WindowEvent& event,
                                   bool quit_wait) {
  ReferenceWindow* w = window_of(shell);
  if (!w || window_id(w->window) != key) return false;
  App& app = *shell.app;
  FramePacer& pacer = shell.reference_pacer;
  if (!pace_reference_event(pacer, event, quit_wait, app_pressure_calibration_open(app), w->modifiers)) return true;
  if (std::holds_alternative<window_event::CloseAsked>(event)) {
    // This destroys `*w`, so the handler must return without touching it again.
    close_window(shell, loop);
    return true;
  }
  if (std::holds_alternative<window_event::RedrawDue>(event)) {
    // Cleared before the visibility test: the request has been answered even if nothing is drawn,
    // and must not look outstanding.
    pacer.in_flight = false;
    pacer.last_request.reset();
    if (!pacer.visible || pacer.blocked) return true;
    begin_frame(pacer);
    const FrameOutcome outcome = draw_window(shell, loop, *w);
    finish_frame_pacing(pacer, outcome, loop.now());
    // Asked after the pacing has taken in the outcome, so a repaint delay or a back-off is already
    // known.
    request_reference_frame(shell, loop);
    return true;
  }
  if (const auto* drop = std::get_if<window_event::FileDropped>(&event)) {
    // A drop also ends the hover, so its mark is cleared before the file is taken.
    hover_over_reference_window(app, std::nullopt);
    drop_on_reference_window(app, drop->path);
    redraw_main(shell, loop);
  } else if (const auto* hover = std::get_if<window_event::FileHovered>(&event)) {
    if (hover_over_reference_window(app, std::filesystem::path(hover->path))) redraw_reference(shell, loop);
  } else if (std::holds_alternative<window_event::FileHoverCancelled>(event)) {
    if (hover_over_reference_window(app, std::nullopt)) redraw_reference(shell, loop);
  } else if (const auto* mods = std::get_if<window_event::ModifiersSet>(&event)) {
    w->modifiers = mods->state;
  } else if (const auto* size = std::get_if<window_event::SizeChanged>(&event)) {
    // A size with a zero side is not configured; the surface keeps its last one.
    if (size->width != 0 && size->height != 0 && app.device) {
      w->surface.configuration = main_surface_configuration(size->width, size->height);
      reconfigure_surface(w->surface);
    }
  } else if (std::holds_alternative<window_event::PositionChanged>(event) ||
             std::holds_alternative<window_event::ScaleChanged>(event) ||
             (std::holds_alternative<window_event::OcclusionChanged>(event) &&
              !std::get<window_event::OcclusionChanged>(event).hidden)) {
    // Moved to another screen, rescaled or shown again: the surface must still encode sRGB.
    recheck_surface_color(w->surface);
  } else if (const auto* key = std::get_if<window_event::KeyInput>(&event);
             key && key->state == ElementState::Pressed && key->physical.code == "KeyV" &&
             (w->modifiers & (kModControl | kModCommand)) && app.live) {
    // Control+V pastes the clipboard's image onto the board this window shows.
    drain_app_actions(app, {AppAction{ActionTag::PasteReferenceImage, std::monostate{}}});
    redraw_main(shell, loop);
    redraw_reference(shell, loop);
    // Returns before the event is queued for the interface, so the same key press is not handled
    // there too.
    return true;
  }
  // The event waits in the interface's queue until the next frame begins, so the frame asked for
  // below is what makes it take effect.
  w->ui.input().push_window_event(event);
  request_reference_frame(shell, loop);  // marked dirty above unless it was hidden
  return true;
}

// Without a window the stored geometry stays as it was. Only the settings in memory change;
// writing them out is left to the caller, as close_window does.
void capture_reference_window_geometry(AppCore& app) {
  if (!app.reference || !app.reference->window) return;
  const WindowRef& window = app.reference->window->window;
  const PixelPoint at = window_frame_position(window);
  const PixelSize outer = window_outer_frame(window);
  app.settings.reference_popout_geometry = ReferencePopoutGeometry{at.x, at.y, outer.width, outer.height};
}

}  // namespace quoril
