// The Crop tool in the live document: its box follows the pointer, shows over the canvas with
// thirds, handles and an Apply / Cancel toolbar, and applying it resizes the canvas (one undo
// step, through the canvas resize).
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "edit/selection_mask.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_rect.h"
#include "ui/commands/localisation.h"

#include <imgui.h>

namespace quoril {

namespace {

bool crop_tool_active(const CanvasPart& app) { return canvas_tool(app) == tool::kCrop; }

// The smallest frame Apply takes, in canvas pixels on each side.
constexpr float kCropMinFrame = 4.0f;

void reset_box(DocumentsPart& app, RasterToolsState& st) {
  const bool live = app.live != nullptr;
  reset_crop_box(st.crop, live, live ? app.live->content.width : 0, live ? app.live->content.height : 0);
  if (live) {
    st.crop_canvas_w = app.live->content.width;
    st.crop_canvas_h = app.live->content.height;
  }
  request_app_redraw(app);
}

// The box's corners in window pixels, each mapped on its own so the box follows a turned or
// mirrored view.
std::optional<CropQuad> window_corners(const CanvasPart& app, const CropBox& box) {
  CropQuad q = crop_corners(box);
  for (Vec2& p : q) {
    const auto w = canvas_point_to_window(app, p);
    if (!w) return std::nullopt;
    p = *w;
  }
  return q;
}

void cancel_crop(ToolsPart& app) {
  RasterToolsState& st = raster_tools_state(app);
  reset_box(app, st);
}

void crop_to_selection(App& app) {
  SelectionMask* mask = live_selection_mask(app);
  if (!mask || !mask->non_empty || !mask->selection_box) return;
  RasterToolsState& st = raster_tools_state(app);
  const PixelRect& r = *mask->selection_box;
  st.crop.state = kCropIdle;
  st.crop.a = Vec2{float(r.x0), float(r.y0)};
  st.crop.b = Vec2{float(r.x1 + 1), float(r.y1 + 1)};
  apply_crop(app);
  // Outside the Crop tool no box stays on screen.
  if (!crop_tool_active(app)) st.crop.state = kCropNoBox;
}

}  // namespace

void apply_crop(App& app) {
  RasterToolsState& st = raster_tools_state(app);
  if (app.book_open) {
    st.crop.state = kCropNoBox;
    show_notice_keys(app, "notice.crop.book.title", "notice.crop.book.text");
    request_app_redraw(app);
    return;
  }
  if (st.crop.state == kCropNoBox || !app.live) return;
  // A frame of a few pixels is a slip, not a crop: applying it would leave a canvas of the
  // smallest size with almost nothing on it. The frame stays for the user to fix.
  const CropQuad corners = crop_corners(st.crop);
  if (corners[2].x - corners[0].x < kCropMinFrame || corners[2].y - corners[0].y < kCropMinFrame) {
    show_notice(app, std::string(tr("notice.crop.too_small.title")),
                tr_args("notice.crop.too_small.text", {{"min", std::to_string(int(kCropMinFrame))}}));
    request_app_redraw(app);
    return;
  }
  const CropBox box = std::exchange(st.crop, CropBox{});
  const LoadedDocument& doc = app.live->content;
  if (const auto resize = crop_resize_of(box, doc.width, doc.height))
    (void)crop_live_canvas(app, resize->width, resize->height, float(resize->offset_x), float(resize->offset_y));
  // Whether or not the resize went through, the box frames the whole canvas now.
  if (st.crop.state == kCropNoBox && app.live) reset_box(app, st);
}

bool crop_tool_event(ToolsPart& app, const CanvasPointerEvent& e) {
  if (!app.live) return false;
  RasterToolsState& st = raster_tools_state(app);
  const LoadedDocument& doc = app.live->content;
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at) return true;
  const Vec2 p{std::clamp((*at)[0], 0.0f, float(doc.width)), std::clamp((*at)[1], 0.0f, float(doc.height))};
  if (e.phase == kPointerDown) {
    crop_press(st.crop, p, canvas_view_scale(app));
  } else if (e.phase == kPointerMoved) {
    if (!crop_move(st.crop, p)) return true;
  } else {
    crop_release(st.crop);
  }
  request_app_redraw(app);
  return true;
}

void update_crop_box(ToolsPart& app, ToolId tool, ToolId previous) {
  RasterToolsState& st = raster_tools_state(app);
  if (tool != tool::kCrop) {
    st.crop.state = kCropNoBox;
    return;
  }
  if (!app.live) {
    st.crop.state = kCropNoBox;
    return;
  }
  // Entering the tool, or a canvas of another size (a resize, an undo, another document):
  // the box frames the whole canvas.
  const LoadedDocument& doc = app.live->content;
  if (previous != tool::kCrop || st.crop_canvas_w != doc.width || st.crop_canvas_h != doc.height)
    reset_box(app, st);
}

void frame_whole_canvas_for_crop(ToolsPart& app) { reset_box(app, raster_tools_state(app)); }

bool crop_key(App& app, std::string_view code) {
  RasterToolsState& st = raster_tools_state(app);
  if (!crop_tool_active(app) || st.crop.state == kCropNoBox) return false;
  if (code == "Enter" || code == "NumpadEnter") {
    apply_crop(app);
    return true;
  }
  if (code == "Escape") {
    cancel_crop(app);
    return true;
  }
  return false;
}

void draw_crop_overlay(ToolsPart& app) {
  if (!app.raster_tools || !app.live || !crop_tool_active(app) || app.raster_tools->crop.state == kCropNoBox) return;
  const auto q = window_corners(app, app.raster_tools->crop);
  if (!q) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 edge = IM_COL32(60, 200, 255, 255), guide = IM_COL32(60, 200, 255, 110), white = IM_COL32(255, 255, 255, 255);
  const auto v = [](Vec2 p) { return ImVec2(p.x, p.y); };
  for (int i = 0; i < 4; ++i) list->AddLine(v((*q)[i]), v((*q)[(i + 1) % 4]), edge, 1.5f);
  for (const auto& s : crop_thirds(*q)) list->AddLine(v(s[0]), v(s[1]), guide, 1.0f);
  const auto handles = crop_handles(*q);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const float half = i < 4 ? 4.5f : 3.5f;
    const ImVec2 lo(handles[i].x - half, handles[i].y - half), hi(handles[i].x + half, handles[i].y + half);
    list->AddRectFilled(lo, hi, white, 1.0f);
    // The outline lies inside the square.
    list->AddRect(ImVec2(lo.x + 0.7f, lo.y + 0.7f), ImVec2(hi.x - 0.7f, hi.y - 0.7f), edge, 1.0f, 0, 1.4f);
  }
}

void draw_crop_toolbar(ToolsPart& app, std::vector<AppAction>& actions) {
  if (!app.raster_tools || !app.live || !crop_tool_active(app) || app.raster_tools->crop.state == kCropNoBox) return;
  const auto q = window_corners(app, app.raster_tools->crop);
  if (!q) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const Vec2 at = crop_toolbar_position(
      (*q)[2], (*q)[3], Vec2{viewport->Pos.x, viewport->Pos.y},
      Vec2{viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y});
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("crop_toolbar", nullptr, kFlags)) {
    if (ImGui::Button(icon_label(0xE182, tr("crop.apply")).c_str())) actions.push_back(make_action<ActionTag::ApplyCrop>());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("crop.apply.hover")).c_str());
    ImGui::SameLine();
    if (ImGui::Button(icon_label(0xE4F8, tr("crop.cancel")).c_str())) actions.push_back(make_action<ActionTag::CancelCrop>());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("crop.cancel.hover")).c_str());
  }
  ImGui::End();
}

void register_crop_routes(App& app) {
  app.asks.add_app_route(app, ActionTag::ApplyCrop, [a = &app](AppAction&&) { apply_crop(*a); });
  app.asks.add_app_route(app, ActionTag::CancelCrop, [a = &app](AppAction&&) { cancel_crop(*a); });
  app.asks.add_app_route(app, ActionTag::CropToSelection, [a = &app](AppAction&&) { crop_to_selection(*a); });
}

}  // namespace quoril
