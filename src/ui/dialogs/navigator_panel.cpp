/*
 * Draws both tabs with ImGui from the arguments of each call. The picture is first fitted to the
 * panel, then an invisible button takes the pointer, and the picture, its border and the view
 * outline are painted over that button through the window's draw list. The rectangle used for
 * painting also maps the pointer back to canvas pixels, so drawing and picking agree. Zoom clicks
 * leave through the action list, while the point to centre on leaves as the return value.
 */
#include "ui/dialogs/navigator_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr float kMaxPictureHeight = 260.0f;
constexpr float kMinAreaHeight = 40.0f;

ImVec2 v(UiPoint p) { return ImVec2(p.x, p.y); }

}  // namespace

UiPoint navigator_picture_size(float available_width, std::uint32_t w, std::uint32_t h) {
  // The negated comparison also turns away NaN, which fails every ordering test.
  if (w == 0 || h == 0 || !(available_width > 0.0f) || !std::isfinite(available_width)) return {1.0f, 1.0f};
  // The smaller scale wins, so both limits hold and the proportions stay. A 1000 x 2000 canvas in
  // 300 points gets min(0.3, 0.13) and becomes 130 x 260.
  float s = std::min(available_width / static_cast<float>(w), kMaxPictureHeight / static_cast<float>(h));
  if (!std::isfinite(s)) s = available_width / static_cast<float>(w);
  return {static_cast<float>(w) * s, static_cast<float>(h) * s};
}

UiPoint navigator_canvas_point(UiPoint pointer, const UiRect& picture, std::uint32_t w, std::uint32_t h) {
  const float pw = picture.width(), ph = picture.height();
  // Clamping keeps a drag that leaves the picture on the nearest edge. With a picture 200 wide
  // starting at x 50, a pointer at 100 gives 0.25, or 250 on a canvas 1000 wide. The far edge
  // gives w itself, one past the last pixel index.
  const float tx = pw > 0.0f ? std::clamp((pointer.x - picture.min.x) / pw, 0.0f, 1.0f) : 0.0f;
  const float ty = ph > 0.0f ? std::clamp((pointer.y - picture.min.y) / ph, 0.0f, 1.0f) : 0.0f;
  return {tx * static_cast<float>(w), ty * static_cast<float>(h)};
}

std::string navigator_zoom_text(float magnification) {
  // NaN and infinity read as 100%, because casting them to an integer is undefined.
  const double percent = std::isfinite(magnification) ? std::round(double{magnification} * 100.0) : 100.0;
  return fmt::format("{}%", static_cast<long long>(percent));
}

std::optional<UiPoint> navigator_panel(UiContext& context, const NavigatorInput& in, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 4));
  const UiPalette p = ui_palette(context);
  // The outline below dereferences visible and divides by both canvas sides, so these checks must
  // come first.
  if (in.picture == nullptr || !in.visible || in.canvas_width == 0 || in.canvas_height == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_color(p.text_weak_color)));
    ImGui::TextUnformatted(std::string(tr("dialog.navigator.no_document")).c_str());
    ImGui::PopStyleColor();
    return std::nullopt;
  }
  const UiPoint size = navigator_picture_size(ImGui::GetContentRegionAvail().x, in.canvas_width, in.canvas_height);
  // Read before the button is placed, because placing it moves the cursor on.
  const ImVec2 area_min = ImGui::GetCursorScreenPos();
  // A very wide canvas gives a thin picture; the pressable area still keeps 40 points of height.
  const float area_h = std::max(size.y, kMinAreaHeight);
  ImGui::InvisibleButton("##navigator_picture", ImVec2(std::max(size.x, 1.0f), area_h));
  // Refers to the item just submitted, so it must directly follow the button. It stays true while
  // the mouse button is held, even outside the area.
  const bool pressed = ImGui::IsItemActive();
  // Centres the picture in the area: a height of 10 in an area of 40 starts 15 points down.
  const UiRect picture = UiRect::from_min_size(area_min.x, area_min.y + area_h * 0.5f - size.y * 0.5f, size.x, size.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddImage(in.picture, v(picture.min), v(picture.max));
  list->AddRect(ImVec2(picture.min.x - 1.0f, picture.min.y - 1.0f), ImVec2(picture.max.x + 1.0f, picture.max.y + 1.0f),
                straight_color(p.border_strong_color), 4.0f, 0, 1.0f);
  // The part of the canvas the view shows, turned and mirrored with it.
  list->PushClipRect(ImVec2(picture.min.x - 1.0f, picture.min.y - 1.0f), ImVec2(picture.max.x + 1.0f, picture.max.y + 1.0f),
                     true);
  // Corners beyond the canvas are not clamped, so the outline keeps its true shape and the clip
  // rectangle cuts it off.
  std::array<ImVec2, 4> quad;
  for (std::size_t i = 0; i < 4; ++i) {
    const UiPoint c = (*in.visible)[i];
    quad[i] = ImVec2(picture.min.x + c.x / static_cast<float>(in.canvas_width) * size.x,
                     picture.min.y + c.y / static_cast<float>(in.canvas_height) * size.y);
  }
  list->AddPolyline(quad.data(), 4, straight_color(p.accent_color), ImDrawFlags_Closed, 1.5f);
  list->PopClipRect();
  std::optional<UiPoint> centre;
  if (pressed) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    centre = navigator_canvas_point({m.x, m.y}, picture, in.canvas_width, in.canvas_height);
  }
  // The zoom row.
  ImGui::Dummy(ImVec2(0, 6));
  if (ImGui::SmallButton((icon_utf8(0xE30E) + "##navigator_zoom_out").c_str()))
    actions.push_back(make_action<ActionTag::ZoomOut>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.navigator.zoom_out")).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton((navigator_zoom_text(in.magnification) + "##navigator_fit").c_str()))
    actions.push_back(make_action<ActionTag::FitView>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.navigator.fit")).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton((icon_utf8(0xE310) + "##navigator_zoom_in").c_str()))
    actions.push_back(make_action<ActionTag::ZoomIn>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.navigator.zoom_in")).c_str());
  return centre;
}

void stats_panel(UiContext& context, const TimelapseStats& stats) {
  // The drawing time keeps up while the tab shows.
  context.repaint().request_after(std::chrono::seconds(1));
  ImGui::Dummy(ImVec2(0, 4));
  const float w = ImGui::GetContentRegionAvail().x;
  const float label = timelapse_stats_label_width();
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
  if (ImGui::BeginTable("##stats", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label);
    // Takes what the label column leaves, but at least 40: a width of 200 and a label of 80 give
    // 110.
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, std::max(w - label - 10.0f, 40.0f));
    timelapse_stats_rows(stats);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6));
  const UiPalette p = ui_palette(context);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_color(p.text_weak_color)));
  // The wrap position is measured from the window's left side, not from the cursor, so the
  // cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  ImGui::TextUnformatted(std::string(tr("dialog.stats.time_note")).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace quoril
