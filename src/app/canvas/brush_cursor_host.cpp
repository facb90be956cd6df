#include "app/canvas/brush_cursor_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/view_mapping.h"
#include "brush/brush_preset.h"
#include "tools/paint/pointer_hover.h"
#include "ui/commands/dispatcher.h"
#include "ui/gui/ui_rect.h"
#include "ui/menus/menu_inputs.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

struct PointerHoverState {
  PointerHover hover;
  float pressure = 1.0f;  // the pen's last pressure (the mouse presses at full)
};

namespace {

PointerHoverState& hover_state_of(CanvasPart& app) {
  if (!app.pointer_hover) app.pointer_hover = std::make_shared<PointerHoverState>();
  return *app.pointer_hover;
}

bool cursor_option_on(const AppCore& app) { return app.settings.show_brush_cursor.value_or(true); }

// The outline's radius in window pixels at window scale `zoom`, or none for a tool without one.
std::optional<float> cursor_radius(App& app, ToolId tool, float zoom, float pressure) {
  if (tool == tool::kLiquefy) return brush_cursor_radius(app.canvas_asks.app_tool_settings(app).liquefy_size, zoom);
  if (!tool_shows_brush_cursor(tool)) return std::nullopt;
  // The stroke's own brush: a size set in screen pixels arrives in canvas pixels at this zoom.
  const BrushPreset brush = app.canvas_brush.stroke_brush(app, zoom);
  return brush_cursor_radius(brush.size * pressure_size_factor(brush.size_dynamics, pressure), zoom);
}

}  // namespace

void note_canvas_pointer(CanvasPart& app, bool pressed, double x, double y, float pressure) {
  PointerHoverState& st = hover_state_of(app);
  if (std::isfinite(pressure) && pressure > 0.0f) st.pressure = std::min(pressure, 1.0f);
  const auto tool = canvas_tool(app);
  if (!tool) return;
  if (update_pointer_hover(st.hover, pressed, {x, y}, *tool, cursor_option_on(app) && app.live != nullptr))
    request_app_redraw(app);
}

void leave_canvas_pointer(CanvasPart& app) {
  if (app.pointer_hover && clear_pointer_hover(app.pointer_hover->hover)) request_app_redraw(app);
}

std::optional<std::array<double, 2>> last_canvas_pointer(const CanvasPart& app) {
  if (!app.pointer_hover) return std::nullopt;
  return app.pointer_hover->hover.sample;
}

std::optional<StabilizerString> app_stabilizer_string(App& app) {
  if (!app.pointer_hover || !app.live || !cursor_option_on(app)) return std::nullopt;
  const auto tool = canvas_tool(app);
  const auto lag = open_stroke_lag(app);
  const auto mapping = view_mapping(app);
  if (!tool || !lag || !mapping || !(mapping->scale > 0.0)) return std::nullopt;
  const PointerHover& hover = app.pointer_hover->hover;
  const BrushPreset& brush = app.canvas_brush.current_preset(app);
  StabilizerStringInput in;
  in.tool = *tool;
  in.stroke_erases = lag->erases;
  const auto lagging = mapping->to_window(lag->point[0], lag->point[1]);
  in.lagging_point = HoverPoint{lagging[0], lagging[1]};
  in.cursor_shown = hover.cursor_shown;
  in.pointer = hover.cursor_point;
  in.zoom = static_cast<float>(mapping->scale);
  in.size = brush.size;
  in.size_on_screen = brush.size_on_screen;
  in.stabilizer = brush.stabilization;
  in.smudges = brush.smudge;
  in.blurs = brush.blur;
  in.color = app.main_color;
  return stabilizer_string(in);
}

namespace {

// Three pieces that thin towards the pointer, in the paint colour at a light alpha.
void draw_stabilizer_string(ImDrawList* list, const StabilizerString& s) {
  const ImVec2 p0(s.from[0], s.from[1]);
  const ImVec2 d(s.to[0] - s.from[0], s.to[1] - s.from[1]);
  const auto along = [&](float t) { return ImVec2(p0.x + d.x * t, p0.y + d.y * t); };
  const ImU32 colour = IM_COL32(s.color[0], s.color[1], s.color[2], 96);
  const float w = std::max(s.width, 1.0f);
  list->AddLine(p0, along(0.5f), colour, w);
  list->AddLine(along(0.5f), along(0.8f), colour, std::max(0.65f * w, 1.0f));
  list->AddLine(along(0.8f), along(1.0f), colour, std::max(0.35f * w, 1.0f));
}

}  // namespace

void draw_brush_cursor_overlay(App& app, const UiRect& canvas, std::vector<AppAction>&) {
  if (!app.pointer_hover || !app.live || !cursor_option_on(app)) return;
  if (const auto rope = app_stabilizer_string(app)) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRectFullScreen();  // the string may run past the canvas edge
    draw_stabilizer_string(list, *rope);
    list->PopClipRect();
  }
  const PointerHoverState& st = *app.pointer_hover;
  const auto tool = canvas_tool(app);
  const auto mapping = view_mapping(app);
  if (!st.hover.cursor_shown || !tool || !mapping || !(mapping->scale > 0.0)) return;
  // The pointer's canvas point, kept only over the canvas, drawn back on the pixel grid.
  const double s = mapping->scale;
  const auto [cx, cy] = mapping->to_canvas(st.hover.cursor_point[0], st.hover.cursor_point[1]);
  const auto& doc = app.live->content;
  if (!(cx >= 0.0 && cy >= 0.0 && cx <= double(doc.width) && cy <= double(doc.height))) return;
  const auto radius = cursor_radius(app, *tool, float(s), st.pressure);
  if (!radius) return;
  const auto at = mapping->to_window(cx, cy);
  const ImVec2 c{float(at[0]), float(at[1])};
  // The system pointer hides while the outline stands for it. The outline shows only while
  // the pointer was last seen over the bare canvas (no panel or window over it).
  const ImVec2 m = ImGui::GetMousePos();
  if (m.x >= canvas.min.x && m.y >= canvas.min.y && m.x <= canvas.max.x && m.y <= canvas.max.y)
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);
  if (copy_touch_sample_loupe(app)) return;  // the colour loupe stands in for the outline
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRectFullScreen();  // the ring may run past the canvas edge
  const ImU32 dark = IM_COL32(0, 0, 0, 130), light = IM_COL32(200, 200, 200, 200);
  const float r = std::max(*radius, 1.0f);
  list->AddCircle(c, r, dark, 0, 2.0f);
  list->AddCircle(c, r, light, 0, 1.0f);
  if (app.settings.crosshair_in_brush_tip.value_or(false)) {
    const float arm = std::max(std::min(0.8f * r, 4.0f), 2.0f);
    for (const auto& [colour, width] : {std::pair{dark, 2.0f}, std::pair{light, 1.0f}}) {
      list->AddLine(ImVec2(c.x - arm, c.y), ImVec2(c.x + arm, c.y), colour, width);
      list->AddLine(ImVec2(c.x, c.y - arm), ImVec2(c.x, c.y + arm), colour, width);
    }
  }
  list->PopClipRect();
}

void register_brush_cursor_routes(AppCore& app, ActionRoutes& r) {
  AppCore* a = &app;
  const auto option = [a](std::optional<bool> AppSettings::*field) {
    return [a, field](AppAction&& action) {
      const auto* on = action.get<std::uint8_t>();
      if (on == nullptr) return;
      a->settings.*field = *on != 0;
      save_settings_or_notify(*a);
      request_app_redraw(*a);
    };
  };
  r.add(action_owner(ActionTag::SetBrushSizeCursor), ActionTag::SetBrushSizeCursor,
        option(&AppSettings::show_brush_cursor));
  r.add(action_owner(ActionTag::SetCrosshairInBrushTip), ActionTag::SetCrosshairInBrushTip,
        option(&AppSettings::crosshair_in_brush_tip));
}

void fill_brush_cursor_menu_inputs(const AppCore& app, MenuInputs& in) {
  in.view.brush_size_cursor = app.settings.show_brush_cursor.value_or(true);
  in.view.crosshair_in_brush_tip = app.settings.crosshair_in_brush_tip.value_or(false);
}

}  // namespace quoril
