// The lines of the active editable stroke layer drawn over the canvas: their centre lines
// (the selected ones brighter and wider) with the Object tool, the Line Edit tool, the Eraser
// cutting lines, or with View > Show Editable Stroke Paths; the selected lines' box with the
// Object tool.
#include <imgui.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/layers_panel_state.h"
#include "app/tools/stroke_lines_host.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace {

// The last value is alpha: unselected lines let the artwork show through a little, while selected
// ones are opaque and stand out where the two cross.
constexpr ImU32 kLineOverlayBlue = IM_COL32(30, 144, 255, 200);
constexpr ImU32 kSelectedLineBlue = IM_COL32(0, 200, 255, 255);

}  // namespace

// The integer division keeps every sample of lines below 1024 samples, so the result holds at most
// 1023 indices. With 1500 samples the step is 2: indices 0 to 1498 are taken, then 1499 is
// appended so that the drawn line ends where the real one does.
std::vector<std::uint32_t> overlay_sample_indices(std::size_t count) {
  std::vector<std::uint32_t> out;
  if (count == 0) return out;
  const std::size_t step = std::max<std::size_t>(count / 512, 1);
  for (std::size_t i = 0; i < count; i += step) out.push_back(static_cast<std::uint32_t>(i));
  if (out.back() != count - 1) out.push_back(static_cast<std::uint32_t>(count - 1));
  return out;
}

// The result runs parallel to `lines`, which the drawing loop relies on when it indexes both with
// the same `i`. The binary search needs the selection's line indices sorted in ascending order.
std::vector<std::size_t> line_edit_overlay_counts(ToolsPart& app, std::span<const VStrokeData> lines) {
  const LineSelection& selection = current_line_selection(app);
  const bool all = stroke_lines_of(app).edit_all_lines;
  std::vector<std::size_t> sizes(lines.size());
  // Plain flags: std::vector<bool> gives no span.
  const std::unique_ptr<bool[]> shown(new bool[lines.size()]);
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    sizes[i] = lines[i].points.size();
    shown[i] = all || std::binary_search(selection.lines.begin(), selection.lines.end(), i);
  }
  return line_edit_point_counts(sizes, std::span<const bool>(shown.get(), lines.size()));
}

bool stroke_lines_overlay_shown(ToolsPart& app) {
  // This test comes before the View option, so show_paths can't bring up an overlay on a layer
  // that holds no lines.
  if (!active_line_set(app)) return false;
  const auto tool = canvas_tool(app);
  if (stroke_lines_of(app).show_paths) return true;
  if (!tool) return false;
  return *tool == tool::kOperate || *tool == tool::kLineEdit || (*tool == tool::kEraser && !painting_on_layer_mask(app));
}

void draw_stroke_lines_overlay(ToolsPart& app, const UiRect&) {
  if (!stroke_lines_overlay_shown(app)) return;
  // The selection stores positions in the line list, so the loop index below is also the key
  // looked up in it.
  const std::span<const VStrokeData> shown = shown_lines(app);
  const LineSelection& selection = current_line_selection(app);
  ImDrawList* list = ImGui::GetWindowDrawList();
  std::vector<ImVec2> points;
  for (std::uint32_t i = 0; i < shown.size(); ++i) {
    const VStrokeData& line = shown[i];
    points.clear();
    // A sample with no window position is left out, and the samples on either side of it are then
    // joined directly.
    for (std::uint32_t k : overlay_sample_indices(line.points.size()))
      if (const auto w = app_canvas_to_window(app, line.points[k].x, line.points[k].y)) points.emplace_back((*w)[0], (*w)[1]);
    if (line.closed && !points.empty()) points.push_back(points.front());
    const bool selected = std::binary_search(selection.lines.begin(), selection.lines.end(), i);
    // A polyline needs two points, so a line reduced to one visible point is drawn as a dot and
    // stays findable.
    if (points.size() >= 2)
      list->AddPolyline(points.data(), static_cast<int>(points.size()), selected ? kSelectedLineBlue : kLineOverlayBlue,
                        ImDrawFlags_None, selected ? 2.0f : 1.0f);
    else if (points.size() == 1)
      list->AddCircleFilled(points[0], selected ? 2.5f : 1.5f, selected ? kSelectedLineBlue : kLineOverlayBlue);
  }
  // The Line Edit tool shows the control points of the lines it edits.
  if (canvas_tool(app) == tool::kLineEdit) {
    // Each count is the length of a prefix: points 0 to counts[i] - 1 get a square, so a count
    // must not exceed the line's own number of points.
    const std::vector<std::size_t> counts = line_edit_overlay_counts(app, shown);
    for (std::uint32_t i = 0; i < shown.size(); ++i)
      for (std::size_t k = 0; k < counts[i]; ++k)
        if (const auto w = app_canvas_to_window(app, shown[i].points[k].x, shown[i].points[k].y)) {
          const ImVec2 c((*w)[0], (*w)[1]);
          list->AddRectFilled(ImVec2(c.x - 2.5f, c.y - 2.5f), ImVec2(c.x + 2.5f, c.y + 2.5f), IM_COL32(255, 255, 255, 255));
          list->AddRect(ImVec2(c.x - 2.5f, c.y - 2.5f), ImVec2(c.x + 2.5f, c.y + 2.5f), kSelectedLineBlue);
        }
  }
  // The box selection being drawn.
  if (const auto& marquee = stroke_lines_of(app).marquee) {
    // Both corners need a window position; with one missing, no box is drawn this frame.
    const auto a = app_canvas_to_window(app, (*marquee)[0].x, (*marquee)[0].y);
    const auto b = app_canvas_to_window(app, (*marquee)[1].x, (*marquee)[1].y);
    if (a && b) list->AddRect(ImVec2((*a)[0], (*a)[1]), ImVec2((*b)[0], (*b)[1]), kSelectedLineBlue);
  }
  // The Object tool frames the selected lines: corner handles scale, the knob beyond an edge
  // rotates.
  if (canvas_tool(app) != tool::kOperate) return;
  const auto handles = line_box_handles(app);
  if (!handles) return;
  ImVec2 corners[4];
  for (int c = 0; c < 4; ++c) corners[c] = ImVec2(handles->corners[c][0], handles->corners[c][1]);
  // The closing flag joins the fourth corner to the first, so the corners must come in order
  // around the box; swapping two of them would draw a crossed frame.
  list->AddPolyline(corners, 4, kSelectedLineBlue, ImDrawFlags_Closed, 1.0f);
  for (const ImVec2& c : corners) {
    // Sizes are window units, not canvas pixels, so the 8 by 8 handles look the same at every
    // zoom.
    list->AddRectFilled(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), IM_COL32(255, 255, 255, 255));
    list->AddRect(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), kSelectedLineBlue);
  }
  const ImVec2 knob(handles->rotation[0], handles->rotation[1]);
  list->AddCircleFilled(knob, 5, IM_COL32(255, 255, 255, 255));
  list->AddCircle(knob, 5, kSelectedLineBlue);
}

}  // namespace quoril
