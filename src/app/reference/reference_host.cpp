/*
 * Connects the reference board to the interface: it draws the board in the dock or its own window,
 * answers the board's actions, and takes image files dragged onto either. One lazily created
 * ReferenceHost holds the shared state. Drawing binds the board to the live document, refreshes
 * textures, runs the panel and then stores the changes. Requests for the separate window and for a
 * redraw are left in the host as single slots, which their take functions empty. While the board
 * is popped out, the dock's panel takes neither drops nor pastes.
 */
#include "app/reference/reference_host.h"
#include "app/ui_access.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/app.h"
#include "app/panels/color_panel_host.h"
#include "app/documents/file_panels.h"
#include "app/reference/reference_host_state.h"
#include "app/tools/tool_host.h"
#include "color/paint/swatch_palettes.h"
#include "io/native/save/save_outcome.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "tools/tool_id.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/reference_panel.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/ui_rect.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace fs = std::filesystem;

// Defined here because deleting needs the complete ReferenceHost, which the public header only
// declares.
void ReferenceHostDeleter::operator()(ReferenceHost* host) const { delete host; }

// Creates the host on first use. Functions that only query test `app.reference` instead, so asking
// a question creates nothing.
ReferenceHost& reference_host(AppCore& app) {
  if (!app.reference) app.reference.reset(new ReferenceHost);
  return *app.reference;
}

namespace {

using T = ActionTag;

// The extensions the board takes, lower case, as the open panel offers them.
const std::vector<std::string>& reference_extensions() {
  static const std::vector<std::string> list{"png",  "jpg", "jpeg", "gif",  "webp", "bmp",
                                             "tga",  "tif", "tiff", "heic", "heif", "avif"};
  return list;
}

// Looks at the name only, never at the content. "a.PNG" becomes "png" and passes; "a." yields just
// the dot and fails, as does a name without an extension.
bool has_image_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& list = reference_extensions();
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// Textures for images that have none (or whose pixels were replaced); those of removed
// images go. Inside a frame only (GL current).
void refresh_textures(AppCore& app, ReferenceHost& host) {
  std::unordered_set<std::uint64_t> shown;
  for (const ReferenceImage& image : host.board.images) {
    shown.insert(image.id);
    // Indexing adds an empty entry for a new image, so one skipped below stays listed without a
    // texture.
    ReferenceTexture& t = host.textures[image.id];
    // The buffer's address stands for its content: a texture is made again only when the image
    // points to another buffer.
    if (t.texture && t.pixels == image.pixels.get()) continue;
    // A buffer shorter than width * height * 4 is not uploaded. The size_t operand keeps the
    // product out of 32-bit arithmetic.
    if (!image.pixels || image.pixels->size() < std::size_t{image.width} * image.height * 4) continue;
    t.texture = make_ui_texture(app, image.width, image.height, *image.pixels);
    t.pixels = image.pixels.get();
  }
  std::erase_if(host.textures, [&](const auto& entry) { return !shown.contains(entry.first); });
}

// The open panel for images (one file: the native panel chooses one).
void pick_reference_images(DocumentsPart& app) {
  if (!app.live) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("reference.add_images"));
  request.filters = {{std::string(tr("open.filter.image")), reference_extensions()}, {std::string(tr("reference.all_files")), {"*"}}};
  std::error_code error;
  // The last folder is used only if it still exists; the error code keeps a failed lookup from
  // throwing. Otherwise Pictures under HOME is offered, and without HOME the folder stays unset.
  if (app.settings.last_image_dir && fs::is_directory(*app.settings.last_image_dir, error)) {
    request.folder = app.settings.last_image_dir;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    request.folder = fs::path(home) / "Pictures";
  }
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  (void)show_file_panel(app, PendingFileDialog::Purpose::ReferenceImages, 0, request);
}

// An armed gradient stop pick counts as the eyedropper even while another tool is active.
bool eyedropper_active(ToolsPart& app) {
  return app_tool_settings(app).active == tool::kEyedropper || gradient_stop_pick_armed(app);
}

}  // namespace

// The order matters: binding may replace the whole board, so textures are refreshed after it, and
// the panel's changes are stored once it has run.
void reference_board_body(ToolsPart& app, UiContext& context, std::vector<AppAction>& actions, bool in_window) {
  ReferenceHost& host = reference_host(app);
  bind_reference_board(app);
  refresh_textures(app, host);
  const auto texture = [&host](const ReferenceImage& image) -> void* {
    const auto found = host.textures.find(image.id);
    // Null tells the panel that the image has no texture entry.
    return found == host.textures.end() ? nullptr : found->second.texture.id();
  };
  const bool document_open = app.live != nullptr;
  const ReferenceToolOutcome outcome =
      reference_board_panel(context, host.board, actions, texture, in_window, document_open, eyedropper_active(app));
  if (!in_window) host.board.paste_target = document_open && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  if (outcome.clear) {
    host.board.images.clear();
    host.board.selected.reset();
    // `changed` gets the emptied board written to the record by the store below, `modified` marks
    // the document unsaved.
    host.board.changed = host.board.modified = true;
  }
  store_reference_board(app);
  if (outcome.add_images) pick_reference_images(app);
  if (host.popped_out && !in_window && host.board.changed) request_reference_redraw(app);
}

void reference_panel_body(ToolsPart& app, std::vector<AppAction>& actions) {
  ReferenceHost& host = reference_host(app);
  if (host.popped_out) {
    // The board shows in its own window; the tab says where it went and brings it back.
    ImGui::TextWrapped("%s", std::string(tr("reference.in_window")).c_str());
    if (ImGui::Button(std::string(tr("reference.bring_back")).c_str())) actions.push_back(make_action<T::RestoreReferencePanel>());
    ImGui::SameLine();
    if (ImGui::Button(std::string(tr("reference.show_window")).c_str())) actions.push_back(make_action<T::OpenReferenceWindow>());
    return;
  }
  if (UiContext* context = ui_host_context(app)) reference_board_body(app, *context, actions, false);
}

void show_reference_panel_tab(AppCore& app) {
  run_app_action(app, make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::Reference), 1}));
}

// The routes keep a pointer to the app, so it must outlive them.
void register_reference_routes(ToolsPart& app, ActionRoutes& r) {
  ToolsPart* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::OpenReferenceWindow, [a](AppAction&&) {
    request_reference_window(*a, {reference_popped_out(*a) ? ReferenceWindowRequest::BringToFront
                                                           : ReferenceWindowRequest::Open});
    request_app_redraw(*a);
  });
  // A Reference tab or window dragged out of the main window: the board opens in its own
  // window at the point where it was let go (points over the main window's content).
  add(T::PopOutReferenceBoard, [a](AppAction&& action) {
    const RecordPayload* record = action.get<RecordPayload>();
    const UiPoint* at = record ? record->get<UiPoint>() : nullptr;
    // A missing payload or a coordinate that is not finite falls back to a plain open; a board
    // already in its window is brought to the front.
    if (reference_popped_out(*a) || !at || !std::isfinite(at->x) || !std::isfinite(at->y)) {
      request_reference_window(*a, {reference_popped_out(*a) ? ReferenceWindowRequest::BringToFront
                                                             : ReferenceWindowRequest::Open});
    } else {
      request_reference_window(*a, {ReferenceWindowRequest::OpenAtPoint, at->x, at->y});
    }
    request_app_redraw(*a);
  });
  add(T::RestoreReferencePanel, [a](AppAction&&) {
    request_reference_window(*a, {ReferenceWindowRequest::Close});
    request_app_redraw(*a);
  });
  // The board window's frame as the preferences keep it: the position packed in the 64-bit
  // value (x in the low half, y in the high half, each signed), the size in the 32-bit one
  // (width low, height high). A frame with no area is not kept; it is written with the
  // preferences, not here.
  add(T::SetReferenceWindowGeometry, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U32>();
    if (!v) return;
    // For example, a = 0x00000064FFFFFFF6 gives x = -10 and y = 100, and b = 600 * 65536 + 800
    // gives width 800 and height 600. Going through uint32_t first cuts out each half before it is
    // read as signed.
    const ReferencePopoutGeometry geometry{static_cast<std::int32_t>(static_cast<std::uint32_t>(v->a)),
                                           static_cast<std::int32_t>(static_cast<std::uint32_t>(v->a >> 32)),
                                           v->b & 0xFFFFu, v->b >> 16};
    if (geometry.width > 0 && geometry.height > 0) a->settings.reference_popout_geometry = geometry;
  });
  // Both windows are asked to redraw, since the board may be showing in either.
  add(T::FitReferenceImages, [a](AppAction&&) {
    reference_host(*a).board.fit_request = true;
    request_reference_redraw(*a);
    request_app_redraw(*a);
  });
  add(T::PickReferenceColor, [a](AppAction&& action) {
    const auto* c = action.get<payload::U8x3>();
    if (!c) return;
    // An armed gradient stop pick takes the colour first; the main colour and the remembered
    // colours then stay as they were.
    if (take_gradient_stop_pick(*a, {c->a, c->b, c->c})) {
      request_app_redraw(*a);
      return;
    }
    a->main_color = {c->a, c->b, c->c};
    (void)remember_color(a->settings, a->main_color);
    request_app_redraw(*a);
  });
}

namespace {

// A drag from another program holds the pointer: its position is asked of the display
// (pixels over the main window's content).
std::optional<std::pair<double, double>> dragging_pointer(AppCore& app) {
  if (!app.main_window) return std::nullopt;
  int x = 0, y = 0;
  (void)SDL_GetGlobalMouseState(&x, &y);
  // The display's position is for the whole desktop, so the content's origin is subtracted: 500 on
  // screen with the origin at 120 gives 380.
  const PixelPoint origin = window_content_position(app.main_window);
  return std::pair{static_cast<double>(x - origin.x), static_cast<double>(y - origin.y)};
}

// An image file over the Reference panel's board, with a document open.
bool image_over_reference_panel(DocumentsPart& app, const fs::path& path, std::optional<std::pair<double, double>> pointer) {
  if (!app.live || !pointer || !has_image_extension(path)) return false;
  ReferenceHost& host = reference_host(app);
  UiContext* context = ui_host_context(app);
  if (host.popped_out || !host.board.panel_rect || !context) return false;
  const float ppp = context->pixels_per_point();
  // The panel's rectangle is in points, the pointer in pixels: at 2 pixels per point, pixel 300 is
  // point 150.
  const UiPoint at{static_cast<float>(pointer->first) / ppp, static_cast<float>(pointer->second) / ppp};
  return host.board.panel_rect->contains(at);
}

}  // namespace

bool drop_on_reference_panel(DocumentsPart& app, const fs::path& path) {
  // The told position is used up by this drop, so a later one can't land at an old place. Without
  // one the display is asked.
  const auto told = app.reference ? std::exchange(app.reference->drag_pointer, std::nullopt) : std::nullopt;
  return drop_on_reference_panel_at(app, path, told ? told : dragging_pointer(app));
}

bool drop_on_reference_panel_at(DocumentsPart& app, const fs::path& path, std::optional<std::pair<double, double>> pointer) {
  // Cleared before the test, so the overlay goes even when the drop lands elsewhere.
  if (app.reference) app.reference->board.drop_hover = false;
  if (!image_over_reference_panel(app, path, pointer)) return false;
  load_reference_images(app, {path});
  // Also true when the file could not be decoded or the board was full: the drop was still meant
  // for the board, and loading has already shown its notice.
  return true;
}

bool hover_over_reference_panel(DocumentsPart& app, const std::optional<fs::path>& path,
                                std::optional<std::pair<double, double>> pointer) {
  // Stored before the fallback below, so only a position the drag itself gave is kept. After a
  // drag that told none, the drop asks the display afresh. A drag that ended clears it.
  if (app.reference) app.reference->drag_pointer = path ? pointer : std::nullopt;
  if (path && !pointer) pointer = dragging_pointer(app);
  return hover_over_reference_panel_at(app, path, path ? pointer : std::nullopt);
}

bool hover_over_reference_panel_at(DocumentsPart& app, const std::optional<fs::path>& path,
                                   std::optional<std::pair<double, double>> pointer) {
  const bool over = path && image_over_reference_panel(app, *path, pointer);
  // Comes after the test above, which may itself create the host. Returning true only on a change
  // spares a redraw for each pointer move.
  if (!app.reference || app.reference->board.drop_hover == over) return false;
  app.reference->board.drop_hover = over;
  return true;
}

// The whole window is the target, so no position is needed; the extension alone decides between
// loading and the notice.
void drop_on_reference_window(DocumentsPart& app, const fs::path& path) {
  if (!app.live) return;
  if (!has_image_extension(path)) {
    show_notice(app, std::string(tr("notice.reference_unsupported.title")),
                tr_args("notice.reference_unsupported.text", {{"name", save_display_name(path)}}));
    return;
  }
  load_reference_images(app, {path});
}

bool hover_over_reference_window(DocumentsPart& app, const std::optional<fs::path>& path) {
  const bool over = app.live && path && has_image_extension(*path);
  ReferenceHost& host = reference_host(app);
  if (host.board.drop_hover == over) return false;
  host.board.drop_hover = over;
  return true;
}

bool reference_paste_target(const DocumentsPart& app) {
  return app.live && app.reference && !app.reference->popped_out && app.reference->board.paste_target;
}
void reference_frame_started(AppCore& app) {
  if (app.reference) app.reference->board.paste_target = false;
}

std::optional<ReferenceWindowAsk> take_reference_window_request(AppCore& app) {
  return app.reference ? std::exchange(app.reference->window_request, std::nullopt) : std::nullopt;
}
// There is one slot: a request made before the last was taken replaces it.
void request_reference_window(AppCore& app, ReferenceWindowAsk ask) { reference_host(app).window_request = ask; }
bool reference_popped_out(const AppCore& app) { return app.reference && app.reference->popped_out; }
void set_reference_popped_out(AppCore& app, bool popped_out) {
  ReferenceHost& host = reference_host(app);
  host.popped_out = popped_out;
  // The rectangle belongs to where the board was shown before. Until a new one is set, drops on
  // the main window find no panel to hit.
  host.board.panel_rect.reset();
  host.board.drop_hover = false;
}
// Reading clears the flag, so several requests before one read lead to a single redraw.
bool take_reference_redraw(AppCore& app) { return app.reference && std::exchange(app.reference->redraw, false); }
void request_reference_redraw(AppCore& app) { reference_host(app).redraw = true; }

}  // namespace quoril
