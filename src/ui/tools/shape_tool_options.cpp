// The Polygon, Star, Spiral and Vector Eraser tools' own rows, after the vector tools' common ones: each a
// parameter slider whose change is appended as its action. Inline they show only while the
// bar is not folded; in the overflow menu each has a line of its own.
#include <imgui.h>

#include <cmath>
#include <string>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/tools/vector_tool_options.h"

namespace quoril {

namespace {

// A parameter slider of the shape rows, at the bar's slider width.
bool shape_slider(UiContext& ui, std::string_view param, float& value, float lo, float hi, float width,
                  std::optional<std::string> hover = std::nullopt) {
  ImGui::PushID(param.data(), param.data() + param.size());
  ImGui::PushItemWidth(width);
  const bool changed =
      param_rows::percent_param_slider(ui, param_rows::param_by_name(param), value, lo, hi, false, std::move(hover));
  ImGui::PopItemWidth();
  ImGui::PopID();
  return changed;
}

}  // namespace

void shape_tool_options(UiContext& ui, const VectorToolBarState& s, ToolId tool, RenderMode mode, std::uint8_t fold,
                        float slider_width, std::vector<AppAction>& actions) {
  const bool stacked = mode == RenderMode::Overflow;
  if (mode == RenderMode::Measure || (!stacked && fold > 0)) return;
  if (tool != tool::kGraphicPolygon && tool != tool::kGraphicStar && tool != tool::kGraphicSpiral &&
      tool != tool::kVectorEraser)
    return;
  auto next = [&] {
    if (!stacked) ImGui::SameLine();
  };
  using T = ActionTag;
  if (tool == tool::kGraphicPolygon) {
    next();
    float sides = float(s.polygon_sides);
    if (shape_slider(ui, "ShapeSides", sides, 3, 20, slider_width))
      actions.push_back(make_action<T::SetPolygonSides>(std::uint32_t(std::lround(sides))));
  } else if (tool == tool::kGraphicStar) {
    next();
    float points = float(s.star_points);
    if (shape_slider(ui, "ShapePoints", points, 3, 20, slider_width))
      actions.push_back(make_action<T::SetStarPoints>(std::uint32_t(std::lround(points))));
    next();
    float inner = s.star_inner_radius * 100.0f;
    if (shape_slider(ui, "ShapeInnerRadius", inner, 10, 90, slider_width))
      actions.push_back(make_action<T::SetStarInnerRatio>(inner / 100.0f));
  } else if (tool == tool::kVectorEraser) {
    next();
    float size = s.vector_eraser_size;
    if (shape_slider(ui, "VectorEraserSize", size, 1, 100, slider_width))
      actions.push_back(make_action<T::SetVectorEraserSize>(float(std::lround(size))));
  } else {
    next();
    float turns = s.spiral_turns;
    if (shape_slider(ui, "SpiralTurns", turns, 0.5f, 20, slider_width))
      actions.push_back(make_action<T::SetSpiralTurns>(turns));
    next();
    float start = s.spiral_start * 100.0f;
    if (shape_slider(ui, "ShapeInnerRadius", start, 0, 90, slider_width,
                     std::string(tr("tooloptions.where_the_spiral_starts_as_a_7afe"))))
      actions.push_back(make_action<T::SetSpiralStart>(start / 100.0f));
  }
}

}  // namespace quoril
