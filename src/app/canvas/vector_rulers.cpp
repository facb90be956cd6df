/*
 * Draws a ruler strip along the top and left of the canvas area each frame, and turns a press on a
 * strip into a guide drag. draw_vector_rulers maps three canvas corners into the window to get the
 * scale, draws the strips and the corner, then advances the drag. The drag and the strip hovered
 * last live in the App, since they must outlast a frame. A release over the canvas only queues
 * AddGuideAtPoint; the route registered at the end maps that point back to the canvas and adds the
 * guide through run_aid_edit.
 */
#include "app/canvas/vector_rulers.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/view_aids_host.h"
#include "app/ui_access.h"
#include "document/view_aids.h"
#include "tools/vector/ruler_ticks.h"
#include "ui/commands/app_action.h"
#include "ui/commands/dispatcher.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace {

constexpr float kRulerThickness = 20.0f;
// Stands for "neither strip" in both ruler_drag_state and ruler_hover, where 0 is the top ruler
// and 1 the left one.
constexpr std::uint8_t kNoRulerDrag = 2;

ImU32 ruler_colour(Rgba8 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

struct RulerColours {
  ImU32 background, line, weak, accent;
};

// The text of a tick value: rounded half away from zero.
void tick_label(double value, char (&out)[32]) {
  // A long long takes at most 20 characters with its sign, so the 32 always hold the text and its
  // terminator.
  std::snprintf(out, sizeof out, "%lld", static_cast<long long>(std::llround(value)));
}

enum class RulerSide : std::uint8_t { Top = 0, Left = 1 };

// One ruler strip as a fixed window of its own, so the canvas tools do not take presses on
// it. True while the pointer hovers it.
bool draw_ruler(RulerSide side, const ImVec2& min, const ImVec2& max, const RulerScale& s, float step,
                std::optional<ImVec2> pointer, const RulerColours& c) {
  const bool top = side == RulerSide::Top;
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  // Without padding the button below starts at the strip's very corner. Begin reads these styles,
  // so all three are popped straight after it and do not reach later windows.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground;
  ImGui::Begin(top ? "vector_ruler_top" : "vector_ruler_left", nullptr, kFlags);
  ImGui::PopStyleVar(3);
  // Covers the whole strip, so that the hover test sees the pointer anywhere on it.
  ImGui::InvisibleButton("##ruler", ImVec2(max.x - min.x, max.y - min.y));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Tick positions and these corners are absolute screen coordinates, as the draw list takes them,
  // not offsets into the window.
  list->AddRectFilled(min, max, c.background);
  if (top) list->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), c.line, 1.0f);
  else list->AddLine(ImVec2(max.x - 0.5f, min.y), ImVec2(max.x - 0.5f, max.y), c.line, 1.0f);
  const float scale = top ? s.sx : s.sy;
  const float origin = top ? s.origin_x : s.origin_y;
  // Minor marks need at least 4 points between them: a step of 50 at scale 0.5 gives 5 and draws
  // them, at scale 0.3 it gives 3 and leaves them out. fabs lets a negative scale pass the same
  // test.
  const bool minor = std::fabs(step / 5.0f * scale) >= 4.0f;
  constexpr float kLabelSize = 9.0f;
  char label[32];
  for (const RulerTick& t : ruler_ticks(top ? min.x : min.y, top ? max.x : max.y, origin, scale, step)) {
    tick_label(t.value, label);
    if (top) {
      list->AddLine(ImVec2(t.position, max.y - 8), ImVec2(t.position, max.y), c.weak, 1.0f);
      list->AddText(ImGui::GetFont(), kLabelSize, ImVec2(t.position + 3, min.y + 1), c.weak, label);
    } else {
      list->AddLine(ImVec2(max.x - 8, t.position), ImVec2(max.x, t.position), c.weak, 1.0f);
      // The left ruler's labels read upwards: laid out level at the anchor, then turned a
      // quarter round it.
      const float width = ImGui::GetFont()->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, label).x;
      // The anchor lies a text width further down, because the turned text runs upwards from it
      // and so ends 3 points below the tick.
      const ImVec2 anchor(min.x + 2, t.position + 3 + width);
      // Only vertices added from here on belong to this label; those before it must not be turned.
      const int first = list->VtxBuffer.Size;
      list->AddText(ImGui::GetFont(), kLabelSize, anchor, c.weak, label);
      for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImVec2& v = list->VtxBuffer[i].pos;
        const float dx = v.x - anchor.x, dy = v.y - anchor.y;
        // A vertex at the text's right end, dx = width and dy = 0, lands at anchor.y - width,
        // straight above the anchor.
        v = ImVec2(anchor.x + dy, anchor.y - dx);
      }
    }
    if (!minor) continue;
    for (int k = 1; k <= 4; ++k) {
      // Four marks split the step in five: from 100 with a step of 50 they stand at 110, 120, 130
      // and 140. k = 5 would be the next labelled tick.
      const float p = float(origin + (t.value + k * step / 5.0) * scale);
      if (top) list->AddLine(ImVec2(p, max.y - 3), ImVec2(p, max.y), c.weak, 1.0f);
      else list->AddLine(ImVec2(max.x - 3, p), ImVec2(max.x, p), c.weak, 1.0f);
    }
  }
  if (pointer) {
    if (top) list->AddLine(ImVec2(pointer->x, min.y), ImVec2(pointer->x, max.y), c.accent, 1.0f);
    else list->AddLine(ImVec2(min.x, pointer->y), ImVec2(max.x, pointer->y), c.accent, 1.0f);
  }
  ImGui::End();
  if (hovered) ImGui::SetMouseCursor(top ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  return hovered;
}

// Fills the square both strips leave free. It takes no input, so no drag can start from it.
void draw_ruler_corner(const ImVec2& min, const RulerColours& c) {
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(kRulerThickness, kRulerThickness));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("vector_ruler_corner", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoInputs);
  ImGui::PopStyleVar(2);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + kRulerThickness, min.y + kRulerThickness);
  list->AddRectFilled(min, max, c.background);
  list->AddLine(ImVec2(max.x - 0.5f, min.y), ImVec2(max.x - 0.5f, max.y), c.line, 1.0f);
  list->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), c.line, 1.0f);
  ImGui::End();
}

}  // namespace

// Call it once a frame while the canvas's ImGui window is the current one: the guide preview goes
// into that window's draw list.
void draw_vector_rulers(App& app, const UiRect& canvas, std::vector<AppAction>& actions) {
  std::uint8_t& drag = app.ruler_drag_state;
  if (!app.live || !app.settings.vector_rulers.value_or(false)) {
    drag = kNoRulerDrag;
    return;
  }
  UiContext* ui = ui_host_context(app);
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  // The canvas origin, the far end of its top edge and the far end of its left edge; together they
  // show the scale along each axis and any turn.
  const auto p0 = app_canvas_to_window(app, 0, 0), p1 = app_canvas_to_window(app, float(w), 0),
             p3 = app_canvas_to_window(app, 0, float(h));
  const auto scale = ui && p0 && p1 && p3 ? ruler_scale(*p0, *p1, *p3, w, h) : std::nullopt;
  if (!scale) {
    drag = kNoRulerDrag;  // a turned view, or none: no rulers
    return;
  }
  const UiPalette palette = ui_palette(*ui);
  const RulerColours colours{ruler_colour(palette.panel_raised_color), ruler_colour(palette.border_color),
                             ruler_colour(palette.text_weak_color), ruler_colour(palette.accent_color)};
  const float x0 = canvas.min.x, y0 = canvas.min.y, x1 = canvas.max.x, y1 = canvas.max.y;
  const ImGuiIO& io = ImGui::GetIO();
  // Stays empty when the pointer is outside the canvas area or ImGui has no position for it, and
  // the strips then show no mark.
  std::optional<ImVec2> pointer;
  if (ImGui::IsMousePosValid(&io.MousePos) && io.MousePos.x >= x0 && io.MousePos.x <= x1 && io.MousePos.y >= y0 &&
      io.MousePos.y <= y1)
    pointer = io.MousePos;
  // Both strips share one step, chosen for the axis with the smaller scale, where the marks lie
  // closest together.
  const float step = ruler_step(std::min(std::fabs(scale->sx), std::fabs(scale->sy)));
  // The guide preview belongs to the canvas's own layer, under the rulers.
  ImDrawList* canvas_list = ImGui::GetWindowDrawList();
  // The strips start one thickness in from the corner, so they never overlap and at most one is
  // hovered.
  const bool over_top = draw_ruler(RulerSide::Top, ImVec2(x0 + kRulerThickness, y0), ImVec2(x1, y0 + kRulerThickness),
                                   *scale, step, pointer, colours);
  const bool over_left = draw_ruler(RulerSide::Left, ImVec2(x0, y0 + kRulerThickness), ImVec2(x0 + kRulerThickness, y1),
                                    *scale, step, pointer, colours);
  draw_ruler_corner(ImVec2(x0, y0), colours);
  // A press reaches the toolkit a frame after the move that brought the pointer, together
  // with the moves after it: the ruler under the pointer in the frame before is the one
  // pressed, even when a quick drag has already left it.
  std::uint8_t& hovered_before = app.ruler_hover;
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && hovered_before != kNoRulerDrag) drag = hovered_before;
  // Stored only after the press test above has read the previous frame's value.
  hovered_before = over_top ? 0 : over_left ? 1 : kNoRulerDrag;
  if (drag == kNoRulerDrag) return;
  const bool top = drag == 0;
  ImGui::SetMouseCursor(top ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  // Asks for another frame as long as the drag lasts, so the preview keeps up with the pointer and
  // the release is noticed.
  request_app_redraw(app);
  // With no pointer position the drag waits while a button is held, and ends without a guide once
  // none is.
  if (!ImGui::IsMousePosValid(&io.MousePos)) {
    if (!ImGui::IsAnyMouseDown()) drag = kNoRulerDrag;
    return;
  }
  const ImVec2 m = io.MousePos;
  if (top) canvas_list->AddLine(ImVec2(x0, m.y), ImVec2(x1, m.y), colours.accent, 1.0f);
  else canvas_list->AddLine(ImVec2(m.x, y0), ImVec2(m.x, y1), colours.accent, 1.0f);
  // Any held button keeps the drag going; the code below runs in the first frame with all of them
  // up.
  if (ImGui::IsAnyMouseDown()) return;
  // A release on a strip, on the corner or outside the canvas area adds nothing. With the area
  // starting at (0, 0), y = 20 still counts as the ruler.
  if (m.x >= x0 && m.x <= x1 && m.y >= y0 && m.y <= y1 && m.x > x0 + kRulerThickness && m.y > y0 + kRulerThickness) {
    // ImGui works in points but the request carries window pixels: at 2 pixels per point, a
    // release at (300, 150) is sent as (600, 300).
    const float ppp = ui->pixels_per_point();
    actions.push_back(make_action<ActionTag::AddGuideAtPoint>(
        RecordPayload::of(GuideDropRequest{std::uint8_t(top ? 0 : 1), m.x * ppp, m.y * ppp})));
  }
  // Reached with or without a guide, so each drag ends at its release.
  drag = kNoRulerDrag;
}

// The route keeps a pointer to `app`, which must therefore outlive `routes`.
void register_vector_ruler_routes(CanvasPart& app, ActionRoutes& routes) {
  CanvasPart* a = &app;
  routes.add(action_owner(ActionTag::AddGuideAtPoint), ActionTag::AddGuideAtPoint, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* drop = record ? record->get<GuideDropRequest>() : nullptr;
    // Drops an action that has no document to act on, carries another payload or names an axis
    // other than 0 or 1.
    if (!a->live || !drop || drop->vertical > 1) return;
    // Uses the view as it stands when the action runs, not as it was at the release.
    const auto at = app_window_to_canvas(*a, drop->x, drop->y);
    if (!at) return;
    // run_aid_edit compares the aids before and after, so a guide that is refused leaves no undo
    // step.
    run_aid_edit(*a, [vertical = drop->vertical == 1, at = *at](ViewAids& aids, const LoadedDocument& doc) {
      (void)add_guide_at_point(aids, vertical, at[0], at[1], doc.width, doc.height);
    });
  });
}

}  // namespace quoril
