#include "app/ui_access.h"

#include <imgui.h>

#include "app/app.h"
#include "app/ui_host_state.h"
#include "settings/settings.h"

namespace quoril {

void UiHostDeleter::operator()(UiHost* host) const { delete host; }

UiContext* ui_host_context(AppCore& app) { return app.ui ? &app.ui->ui.ui : nullptr; }

std::optional<UiHostStatus> ui_host_status(const AppCore& app) {
  if (!app.ui || !app.ui->ui.status) return std::nullopt;
  const StatusBarMessage& s = *app.ui->ui.status;
  return UiHostStatus{s.title, s.detail, s.level};
}

float ui_host_canvas_centre_x(const AppCore& app) {
  if (!app.ui) return 0;
  const UiRect& r = app.ui->ui.canvas_viewport;
  return r.max.x > r.min.x ? (r.min.x + r.max.x) / 2.0f : 0.0f;
}

GuiRenderer* ui_host_renderer(AppCore& app) { return app.ui ? &app.ui->renderer : nullptr; }

void ui_host_window_event(AppCore& app, const WindowEvent& event) {
  if (app.ui) app.ui->ui.ui.input().push_window_event(event);
}

bool ui_host_input_pending(const AppCore& app) { return app.ui && !app.ui->ui.ui.input().empty(); }

bool ui_host_keyboard_pending(const AppCore& app) { return app.ui && app.ui->ui.ui.input().keyboard_pending(); }

bool ui_host_field_may_open(const AppCore& app) { return app.ui && app.ui->ui.ui.field_may_open_on_double_click(); }

void ui_host_let_go_of_keyboard(AppCore& app) {
  if (app.ui) app.ui->ui.ui.let_go_of_keyboard();
}

bool ui_host_field_may_take_keyboard(AppCore& app) {
  if (!app.ui) return true;
  InputQueue& input = app.ui->ui.ui.input();
  if (!input.button_pending() && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) return true;
  input.wait_for_field_focus();
  return false;
}

bool ui_host_popup_open(const AppCore& app) { return app.ui && app.ui->ui.ui.any_popup_open(); }

bool ui_host_answering_input(const AppCore& app) { return app.ui && app.ui->ui.ui.answering_input(); }

MainUi* ui_host_main_ui(AppCore& app) { return app.ui ? &app.ui->ui : nullptr; }

void capture_ui_host_settings(AppCore& app) {
  if (app.ui) capture_ui_settings(app.ui->ui, app.settings);
}

UiTexture make_ui_texture(AppCore& app, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (!app.ui) return {};
  return app.ui->renderer.create_texture(width, height, rgba);
}

std::optional<std::array<float, 4>> ui_host_canvas_area(const AppCore& app) {
  if (!app.ui) return std::nullopt;
  const UiHost& host = *app.ui;
  const float ppp = host.ui.ui.pixels_per_point();
  const UiRect& vp = host.ui.canvas_viewport;
  const float w = (vp.max.x - vp.min.x) * ppp, h = (vp.max.y - vp.min.y) * ppp;
  if (!(w >= 1.0f && h >= 1.0f)) return std::nullopt;
  return std::array<float, 4>{vp.min.x * ppp, vp.min.y * ppp, w, h};
}

bool ui_host_takes_pointer(const CanvasPart& app, double x, double y) {
  // A filter's preview or the layer effects editor stands in for the layer until it closes:
  // the canvas under it takes no stroke, pan or zoom meanwhile.
  if (app.canvas_asks.layer_held_by_dialog && app.canvas_asks.layer_held_by_dialog(app)) return true;
  if (!app.ui) return false;
  return pointer_taken_by_interface(app.ui->ui, static_cast<float>(x), static_cast<float>(y));
}

}  // namespace quoril
