#include "app/commands/manual_page.h"
#include "app/frame/ui_host.h"
#include "app/ui_host_state.h"

#include <imgui.h>

#include <sys/wait.h>
#include <unistd.h>

#include <span>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/canvas/canvas_scroll.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/native_prompts.h"
#include "app/documents/document_tabs.h"
#include "app/documents/picture_opening.h"
#include "app/frame/frame_bodies.h"
#include "app/frame/pointer_cursor.h"
#include "common/bytes_digest.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "app/animation/timelapse_host.h"
#include "app/selection/selection_host.h"
#include "document_commands/resize_dialogs.h"
#include "platform/gpu/gpu.h"
#include "platform/system_open.h"
#include "platform/gpu/surface.h"
#include "settings/settings.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/navigator_panel.h"
#include "ui/gui/fonts.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/theme.h"
#include "ui/main_ui.h"

namespace quoril {




namespace {

// Moves the dispatcher's status line into the status bar; true when there was one.
bool take_status(AppCore& app, UiHost& host) {
  auto status = take_dispatch_status(app);
  if (!status) return false;
  host.ui.status = StatusBarMessage{std::move(status->title), std::move(status->detail),
                                 static_cast<std::uint8_t>(status->warning ? 1 : 0), std::nullopt};
  return true;
}

// What the menus read of the App and the interface this frame.
MenuInputs menu_inputs(App& app, const UiHost& host) {
  MenuInputs in;
  fill_menu_inputs(app, in);
  in.prefs.light_theme = host.ui.theme.palette.light;
  in.window = window_menu_state(host.ui, app.settings.workspaces);
  return in;
}

// Without a window (an App driven headless) the interface is laid out at scale 1, windowed.
double display_scale_of(const AppCore& app) { return app.main_window ? window_scale_factor(app.main_window) : 1.0; }

}  // namespace

UiHostPtr create_ui_host(App& app) { return create_ui_host(app, nullptr); }

UiHostPtr create_ui_host(App& app, std::unique_ptr<FontPreparation> fonts) {
  UiHostPtr host(new UiHost);
  const AppSettings& settings = app.settings;
  MainUi& ui = host->ui;
  const float display_scale = display_scale_of(app);
  ui.ui.set_scale(static_cast<float>(display_scale), settings.ui_scale.value_or(1.0f));
  // The interface language is set at start-up; the fonts follow it (Japanese needs the CJK
  // glyphs baked), then the dark preset, then the saved theme and layouts.
  host->cjk_glyphs = current_ui_language() == "ja";
  if (!ui.ui.install_prepared_fonts(std::move(fonts), host->cjk_glyphs))
    ui.ui.install_fonts(setup_ui_fonts(), host->cjk_glyphs);
  apply_ui_theme(dark_palette(), ui.ui);
  restore_ui_from_settings(ui, settings);
  register_main_ui_routes(app_dispatcher(app).routes, ui, app.settings, [&app] { save_settings_or_notify(app); });
  return host;
}


std::optional<std::chrono::nanoseconds> run_ui_host_frame(App& app, double now_seconds, std::uint32_t width,
                                                          std::uint32_t height) {
  if (!app.ui) return std::nullopt;
  UiHost& host = *app.ui;
  host.draw_data = nullptr;
  // The zoom follows the display and the interface scale; a new zoom bakes the fonts again,
  // and a new atlas reaches the GPU before the frame refers to it.
  if (host.ui.ui.set_scale(static_cast<float>(display_scale_of(app)), app.settings.ui_scale.value_or(1.0f)))
    host.ui.ui.rebuild_fonts();
  // A language chosen in the menu applies at once: Japanese needs its glyphs in the fonts. A
  // worker bakes them from the font files in use, this frame waiting only for the glyphs of the
  // interface's texts (thousands of Japanese glyphs fewer), the rest taken a few frames later.
  if (const bool cjk = current_ui_language() == "ja"; cjk != host.cjk_glyphs) {
    host.cjk_glyphs = cjk;
    FontPreparation::Read read;
    if (auto definitions = host.ui.ui.font_definitions()) read = [definitions] { return *definitions; };
    const AtlasOptions options{host.ui.ui.pixels_per_point(), cjk, false, std::string(current_ui_language())};
    if (!host.ui.ui.install_prepared_fonts(std::make_unique<FontPreparation>(options, std::move(read)), cjk))
      host.ui.ui.install_fonts(setup_ui_fonts(), cjk);
  }
  // The whole atlas, once the worker that baked the first one has it.
  (void)host.ui.ui.take_prepared_fonts();
  host.ui.ui.make_current();
  if (host.ui.ui.fonts_changed()) {
    host.renderer.upload_font_atlas(*ImGui::GetIO().Fonts);
    host.ui.ui.clear_fonts_changed();
  }
  host.renderer.use_font_atlas(*ImGui::GetIO().Fonts);

  (void)take_status(app, host);
  // A running export says so in the status bar until it ends, with how far its steps are.
  if (app.running_export && app.status &&
      (!host.ui.status || host.ui.status->title != app.status->title || host.ui.status->detail != app.status->detail)) {
    host.ui.status = StatusBarMessage{app.status->title, app.status->detail, 0, std::nullopt};
    host.export_status = app.status->title;
  } else if (!app.running_export && host.export_status) {
    if (host.ui.status && host.ui.status->title == *host.export_status) host.ui.status.reset();
    host.export_status.reset();
  }
  // Any other line the App states (where the manual is, what a command left undone) shows in
  // the bar once, as the commands' own lines do.
  const auto same = [](const StatusLine& a, const StatusLine& b) {
    return a.title == b.title && a.detail == b.detail && a.warning == b.warning && a.stated_at == b.stated_at;
  };
  if (!app.running_export && app.status && !(host.app_status_shown && same(*host.app_status_shown, *app.status)))
    host.ui.status = StatusBarMessage{app.status->title, app.status->detail,
                                      static_cast<std::uint8_t>(app.status->warning ? 1 : 0), std::nullopt};
  host.app_status_shown = app.status;
  MainFrameInput in;
  in.size_px = {width, height};
  in.now_seconds = now_seconds;
  in.now = std::chrono::steady_clock::now();
  // A picture shown while it decodes lays the window out as its document will be, so it lands
  // where it showed.
  in.document_open = app.live != nullptr || shown_opening_picture(app) != nullptr;
  in.home_visible = app.home_visible;
  in.start_prompt_up =
      new_document_dialog_open(app) || welcome_back_offer(app).has_value() || offered_recovery_prompt(app).has_value();
  in.fullscreen = app.main_window && window_fullscreen_state(app.main_window).has_value();
  // The view follows this frame's layout before anything reads it: fitted to last frame's
  // viewport, the frame a document arrives in would show the zoom and the overlays of a
  // layout without its scrollbars or tab row, and the next frame would change them. The
  // scrollbars read the part of the document in that same viewport.
  in.canvas_viewport_laid_out = [&app](const UiRect& viewport_px) -> std::optional<VisibleRegionQuad> {
    const float w = viewport_px.max.x - viewport_px.min.x, h = viewport_px.max.y - viewport_px.min.y;
    if (w >= 1.0f && h >= 1.0f) app.canvas_area = std::array<float, 4>{viewport_px.min.x, viewport_px.min.y, w, h};
    if (!live_document_canvas(app)) return std::nullopt;
    return visible_document_region(app, viewport_px);
  };
  if (const auto size = live_document_canvas(app)) {
    in.doc_width = size->width;
    in.doc_height = size->height;
  }
  in.workspaces = &app.settings.workspaces;
  if (app.live) {
    in.document_tabs.reserve(app.tabs.size());
    for (std::size_t i = 0; i < app.tabs.size(); ++i)
      in.document_tabs.push_back({app.tabs[i].title, app.tabs[i].id, document_tab_unsaved(app, i)});
    in.active_document_tab = app.active_tab;
  }
  // The palette's rows for the query it holds, while it is open.
  PaletteState& palette = app_palette_state(app);
  std::vector<PaletteRow> palette_rows;
  if (palette.open) {
    PaletteInputs rows_in;
    rows_in.query = palette.query;
    rows_in.favorites = app.settings.command_favorites;
    rows_in.recents = app.settings.command_recents;
    rows_in.specs = command_specs();
    rows_in.context = &app_command_context(app);
    rows_in.bindings = &app_bindings(app);
    palette_rows = build_palette_rows(rows_in);
    mark_unrouted_palette_rows(app, palette_rows);
  }
  in.palette = &palette;
  in.palette_rows = palette.open ? &palette_rows : nullptr;
  const MenuInputs menus = menu_inputs(app, host);
  in.menus = &menus;
  const FrameBodies bodies = app_frame_bodies(app);
  in.bodies = &bodies;
  MainFrameOutput out = run_main_frame(host.ui, in);
  const float ppp = host.ui.ui.pixels_per_point();
  // What the pointer's shape is chosen from, once the frame's commands have run.
  if (const ImGuiIO& io = ImGui::GetIO(); ImGui::IsMousePosValid()) {
    PointerCursorSeen seen;
    seen.toolkit_cursor = ImGui::GetMouseCursor();
    seen.x = io.MousePos.x * ppp;
    seen.y = io.MousePos.y * ppp;
    seen.over_canvas = host.ui.canvas_viewport.contains({io.MousePos.x, io.MousePos.y}) &&
                       !ui_host_takes_pointer(app, seen.x, seen.y);
    host.pointer_seen = seen;
  }
  // A right press that opened the canvas menu also selects the object under the pointer.
  if (const ImGuiIO& io = ImGui::GetIO();
      io.MouseClicked[ImGuiMouseButton_Right] && ImGui::IsMousePosValid() &&
      host.ui.canvas_viewport.contains({io.MousePos.x, io.MousePos.y}) &&
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    vector_context_click(app, io.MousePos.x * ppp, io.MousePos.y * ppp);
  // The chord path reads the keyboard state of this frame: no chord while a text field
  // has the keyboard. The toolkit says a field wants text until the frame after the one in
  // which Enter closed it; a field that has let go holds no active item any more.
  set_app_keyboard_state(app, AppKeyboardState{ImGui::GetIO().WantTextInput && ImGui::IsAnyItemActive(), palette.open,
                                               host.ui.ui.modals().any()});

  // After the frame: its actions through the dispatcher in order, the dialogs the menus
  // asked for, the web pages to show.
  if (out.centre_view_on) centre_view_on_document_point(app, *out.centre_view_on, out.canvas_viewport_px);
  const bool ran_actions =
      std::ranges::any_of(out.actions, [](const AppAction& a) { return action_changes_the_window(a.tag); });
  drain_app_actions(app, std::move(out.actions));
  handle_menu_requests(app, out.menu_requests);
  // Web links, and the pages of the manual shipped with the program.
  if (!out.urls.empty()) {
    const auto& manual = installed_manual_page();
    const std::optional<std::filesystem::path> pages = manual ? std::optional(manual->parent_path()) : std::nullopt;
    for (const std::string& url : out.urls)
      if (!open_url_or_shipped_page(url, pages, system_process_launcher())) show_web_page_unopened(app, url);
  }
  // A status raised after the frame was built shows in the next one, at once; so does what
  // the frame's actions changed (a closed dialog, a new canvas size): this frame was built
  // before they ran.
  if (take_status(app, host) || ran_actions) out.repaint_after = std::chrono::nanoseconds{0};
  // Playback wakes the window when its next frame is due.
  if (const auto due = timeline_repaint_delay(app)) out.repaint_after = std::min(out.repaint_after.value_or(*due), *due);
  // The selection outline marches while it shows.
  if (const auto due = selection_outline_redraw_delay(app))
    out.repaint_after = std::min(out.repaint_after.value_or(*due), std::chrono::nanoseconds(*due));
  // A recording's status counts on, and a timelapse export is polled, without input.
  if (const auto due = timelapse_repaint_delay(app)) out.repaint_after = std::min(out.repaint_after.value_or(*due), *due);
  // Looked for again soon while the whole atlas is being baked: an idle window would draw
  // only the interface's own glyphs until the next input.
  if (host.ui.ui.fonts_pending()) {
    constexpr std::chrono::nanoseconds poll = std::chrono::milliseconds(20);
    out.repaint_after = std::min(out.repaint_after.value_or(poll), poll);
  }
  host.draw_data = out.draw_data;
  return out.repaint_after;
}

void show_ui_host_pointer(ToolsPart& app) {
  if (app.ui && app.ui->pointer_seen) show_frame_pointer(app, *app.ui->pointer_seen);
}

std::optional<std::uint64_t> ui_host_draw_key(const AppCore& app) {
  if (!app.ui || !app.ui->draw_data) return std::nullopt;
  const ImDrawData& data = *app.ui->draw_data;
  BytesDigest d;
  d.value(data.DisplayPos);
  d.value(data.DisplaySize);
  d.value(data.FramebufferScale);
  d.word(static_cast<std::uint64_t>(data.CmdListsCount));
  d.word(GuiRenderer::texture_writes());
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    d.bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    d.bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) return std::nullopt;
      d.value(cmd.ClipRect);
      d.value(cmd.GetTexID());
      d.word(cmd.VtxOffset);
      d.word(cmd.IdxOffset);
      d.word(cmd.ElemCount);
    }
  }
  return d.digest();
}

void paint_ui_host(AppCore& app, const gpu::SurfaceTexture& frame, const std::vector<std::array<std::uint32_t, 4>>* only) {
  if (!app.ui || !app.ui->draw_data || !frame.texture || !frame.raw_view) return;
  // The draw data stays until the next interface frame: a frame that only moves the canvas
  // view draws the same interface again.
  app.ui->renderer.render(*app.ui->draw_data, frame.raw_view->framebuffer(), frame.texture->width(),
                          frame.texture->height(), only);
  app.ui->painted.take(*app.ui->draw_data);
  app.ui->painted_texture_writes = GuiRenderer::texture_writes();
}

std::optional<std::vector<std::array<std::uint32_t, 4>>> ui_host_damage(const AppCore& app, bool images_changed) {
  if (!app.ui || !app.ui->draw_data) return std::nullopt;
  // A texture of the interface's own uploaded since (a thumbnail, a waveform, the font atlas
  // every text reads) damages where it is drawn; so does any other (the canvas's, drawn under
  // a tool's overlay) when the GPU's textures were written.
  const std::uint64_t painted = app.ui->painted_texture_writes;
  return app.ui->painted.damage(*app.ui->draw_data, [images_changed, painted](ImTextureID id) {
    return GuiRenderer::made_here(id) ? GuiRenderer::written_after(id, painted) : images_changed;
  });
}

// The composite as the screen shows it (app_gpu.h, whose canvas headers clash with the
// settings header this file needs).
std::shared_ptr<const std::vector<std::uint8_t>> app_composite_pixels(DocumentsPart& app);
// The same pixels laid over the live document's page as the canvas lays them, and what that
// page is (another page colour or mixing, another key).
void lay_over_live_page(DocumentsPart& app, std::span<std::uint8_t> rgba);
std::uint64_t live_page_key(const DocumentsPart& app);

namespace {

constexpr std::uint32_t kNavigatorPictureSide = 256;
// A new picture at most this often: the composite is read back from the GPU after each edit.
constexpr std::chrono::milliseconds kNavigatorRefresh{500};

UiRect canvas_viewport_px(const UiHost& host) {
  const float ppp = host.ui.ui.pixels_per_point();
  return UiRect{{host.ui.canvas_viewport.min.x * ppp, host.ui.canvas_viewport.min.y * ppp},
                {host.ui.canvas_viewport.max.x * ppp, host.ui.canvas_viewport.max.y * ppp}};
}

// The picture follows the composite, scaled down (nearest pixel) to at most 256 pixels a side
// and laid over the page as the canvas shows it; not while a press is on the canvas, so a
// stroke in progress costs no read-back.
void refresh_navigator_picture(ToolsPart& app, UiHost& host, std::uint32_t w, std::uint32_t h) {
  const auto now = std::chrono::steady_clock::now();
  if (app.drawing_since || (host.navigator_checked && now - *host.navigator_checked < kNavigatorRefresh)) {
    host.ui.ui.repaint().request_after(kNavigatorRefresh);
    return;
  }
  host.navigator_checked = now;
  auto pixels = app_composite_pixels(app);
  const std::uint64_t page = live_page_key(app);
  if (!pixels || (pixels == host.navigator_source && page == host.navigator_page) ||
      pixels->size() != std::size_t{w} * h * 4)
    return;
  const std::uint32_t side = std::max(w, h);
  const std::uint32_t tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{w} * std::min(side, kNavigatorPictureSide) / side));
  const std::uint32_t th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{h} * std::min(side, kNavigatorPictureSide) / side));
  std::vector<std::uint8_t> picture(std::size_t{tw} * th * 4);
  for (std::uint32_t y = 0; y < th; ++y) {
    const std::size_t sy = std::uint64_t{y} * h / th;
    for (std::uint32_t x = 0; x < tw; ++x) {
      const std::size_t sx = std::uint64_t{x} * w / tw;
      std::copy_n(pixels->data() + (sy * w + sx) * 4, 4, picture.data() + (std::size_t{y} * tw + x) * 4);
    }
  }
  lay_over_live_page(app, picture);
  if (host.navigator_picture) {
    host.navigator_picture.update(tw, th, picture);
  } else {
    host.navigator_picture = host.renderer.create_texture(tw, th, picture);
  }
  host.navigator_source = std::move(pixels);
  host.navigator_page = page;
}

}  // namespace

void navigator_panel_body(ToolsPart& app, std::vector<AppAction>& actions) {
  if (!app.ui) return;
  UiHost& host = *app.ui;
  NavigatorInput in;
  const UiRect viewport = canvas_viewport_px(host);
  if (const auto size = live_document_canvas(app)) {
    refresh_navigator_picture(app, host, size->width, size->height);
    in.canvas_width = size->width;
    in.canvas_height = size->height;
    in.visible = visible_document_region(app, viewport);
    in.magnification = app_view_zoom_factor(app).value_or(1.0f);
    if (host.navigator_picture && host.navigator_source) in.picture = host.navigator_picture.id();
  }
  if (const auto centre = navigator_panel(host.ui.ui, in, actions)) {
    centre_view_on_document_point(app, *centre, viewport);
    app.canvas_only_redraw = false;  // the view rectangle follows the drag
    request_app_redraw(app);
  }
}

void stats_panel_body(ToolsPart& app) {
  if (!app.ui) return;
  TimelapseStats stats;
  stats.drawing_ms = app.drawing_ms;
  stats.strokes = app.strokes_drawn;
  if (app.live) {
    stats.canvas_width = app.live->content.width;
    stats.canvas_height = app.live->content.height;
    stats.dpi = app.live->content.dpi;
    stats.layers = app.live->content.layers_state.layers.size();
  }
  stats_panel(app.ui->ui.ui, stats);
}

}  // namespace quoril
