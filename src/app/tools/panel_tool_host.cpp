// The Panel tool in the live document.
#include "app/tools/panel_tool_host.h"

#include "app/book/book_host.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/workspace_state.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/commands/app_action.h"
#include "ui/tools/panel_tool_options.h"

namespace quoril {

namespace {

using Clock = std::chrono::steady_clock;

// Style edits closer together than this make one undo step (a slider drag).
constexpr auto kStyleUndoWindow = std::chrono::milliseconds(900);

PanelToolSession& session(ToolsPart& app) { return raster_tools_state(app).panels; }

std::vector<Panel>* live_panels(DocumentsPart& app) { return app.live ? &app.live->content.layers_state.panels : nullptr; }

// The selection, dropped when an undo or redo took its panel away.
std::optional<std::size_t> valid_selection(ToolsPart& app) {
  // The selection is an index, so it is checked against the list's current size: with three panels
  // index 2 holds, while index 3 is cleared in the session itself and not just in the result.
  PanelToolSession& s = session(app);
  const std::vector<Panel>* panels = live_panels(app);
  if (s.selected && (!panels || *s.selected >= panels->size())) s.selected.reset();
  return s.selected;
}

// `before` is the whole panel list, so callers must hand over a copy taken before their change;
// pushed afterwards, the entry would restore the changed list.
void push_panels_undo(DocumentsPart& app, std::vector<Panel> before) {
  if (!app.live || !app.live->content.undo_history) return;
  push_undo_entry(*app.live->content.undo_history, PanelsEntry{std::move(before)});
}

// A point the view cannot map becomes NaN rather than an optional, so it can pass through the hit
// test's callback; the overlay tests for finite values before it draws an outline.
PanelPoint to_window(const CanvasPart& app, PanelPoint p) {
  const auto w = canvas_point_to_window(app, Vec2{p[0], p[1]});
  return w ? PanelPoint{w->x, w->y} : PanelPoint{NAN, NAN};
}

// Needs a live document, which panel_tool_event has checked. The point is clamped to the canvas,
// so a drag past the border stops there: on a canvas 800 wide, x = 950 becomes 800.
std::optional<PanelPoint> panel_point(const CanvasPart& app, const CanvasPointerEvent& e) {
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return std::nullopt;
  const auto& doc = app.live->content;
  return PanelPoint{std::clamp((*at)[0], 0.0f, float(doc.width)), std::clamp((*at)[1], 0.0f, float(doc.height))};
}

// `exclude` is the panel being dragged: it is still in the live list, and without the exclusion it
// would snap to its own old edges. Turned panels are not snapped.
void snap_if_on(CanvasPart& app, Panel& p, std::optional<std::size_t> exclude) {
  if (!app_panel_defaults(app).snap || p.rotation != 0.0f) return;
  // Without a Book there are no page lines: only the other panels' edges.
  snap_panel_edges(p, panel_snap_lines(app.live->content.layers_state.panels, exclude), canvas_view_scale(app));
}

// Decides what a press starts, in this order: a handle of the selected panel, the selected panel's
// body, the topmost panel under the pointer, and last a new panel. Clearing `undo_time` makes the
// next style edit open an undo step of its own.
void press(App& app, const CanvasPointerEvent& e, PanelPoint at) {
  PanelToolSession& s = session(app);
  std::vector<Panel>& panels = *live_panels(app);
  s.undo_time.reset();
  s.hover.reset();
  auto start_edit = [&](std::size_t index, PanelHandleHit handle) {
    s.selected = index;
    // The list is copied before the drag touches it, because moves write straight into the live
    // panels; the copy becomes the undo entry at release.
    s.before_edit = panels;
    // The edit keeps the press point and the panel as it was then, so each move is worked out from
    // the start and snapping or rounding does not add up over the drag.
    s.edit = PanelEditStart{handle, at, normalised_panel(panels[index])};
  };
  if (const auto selected = valid_selection(app)) {
    const Panel& p = panels[*selected];
    const float scale = canvas_view_scale(app);
    // Handles are tested in window pixels, with the corners mapped through to_window, while the
    // body test below uses the canvas point.
    if (const auto hit = panel_handle_at(p, {float(e.x), float(e.y)}, scale, [&](PanelPoint q) { return to_window(app, q); })) {
      start_edit(*selected, *hit);
      return;
    }
    // Inside the selected panel the drag moves it, even where another panel lies above.
    if (point_in_panel(p, at)) {
      start_edit(*selected, PanelHandleHit{});
      return;
    }
  }
  if (const auto top = topmost_panel_at(panels, at)) {
    start_edit(*top, PanelHandleHit{});
    return;
  }
  s.selected.reset();
  // Both ends start at the press point, so the draft can be drawn at once and a click without a
  // move still has two points to commit.
  s.draw_start = s.draw_current = at;
}

void move(App& app, PanelPoint at) {
  PanelToolSession& s = session(app);
  // At most one branch runs: a new panel only stretches its draft and leaves the document alone,
  // while an edit rewrites the selected panel in place, its undo step waiting for
  // commit_panel_gesture.
  if (s.draw_start) {
    s.draw_current = at;
  } else if (s.edit && valid_selection(app)) {
    Panel next = dragged_panel(*s.edit, at);
    if (next.rotation == 0.0f) snap_if_on(app, next, s.selected);
    (*live_panels(app))[*s.selected] = next;
  } else {
    return;
  }
  request_app_redraw(app);
}

}  // namespace

// The old hover is kept for comparison, so pointer moves that stay on the same handle, or off all
// of them, ask for no redraw.
void update_panel_hover(ToolsPart& app, double x, double y) {
  if (!app.live || !app.raster_tools) return;
  PanelToolSession& s = app.raster_tools->panels;
  const std::optional<PanelHandleHit> before = s.hover;
  s.hover.reset();
  const auto selected = valid_selection(app);
  if (selected && !s.edit && !s.draw_start && canvas_tool(app) == tool::kPanel)
    s.hover = panel_handle_at((*live_panels(app))[*selected], {float(x), float(y)}, canvas_view_scale(app),
                              [&](PanelPoint q) { return to_window(app, q); });
  if (s.hover != before) request_app_redraw(app);
}

void panel_tool_event(App& app, const CanvasPointerEvent& e) {
  if (!app.live) return;
  if (e.hover) return;  // hover reaches the handles through update_panel_hover
  const auto at = panel_point(app, e);
  if (e.phase == kPointerDown) {
    // A gesture whose release never arrived is ended first, so press does not overwrite its draft
    // or its saved list.
    commit_panel_gesture(app);
    if (at) press(app, e, *at);
    request_app_redraw(app);
  } else if (e.phase == kPointerMoved) {
    if (at) move(app, *at);
  } else {
    // The release position counts as a last move. When it cannot be mapped the gesture still ends,
    // with the last point that could.
    if (at) move(app, *at);
    commit_panel_gesture(app);
  }
}

// Closes either a draft or an edit and returns true even when no panel or undo step came of it.
// The gesture fields are cleared before the result is worked out, so a second call finds nothing
// open.
bool commit_panel_gesture(ToolsPart& app) {
  if (!app.raster_tools) return false;
  PanelToolSession& s = app.raster_tools->panels;
  std::vector<Panel>* panels = live_panels(app);
  if (s.draw_start) {
    const PanelPoint a = *s.draw_start, b = s.draw_current.value_or(a);
    s.draw_start.reset(), s.draw_current.reset();
    if (panels) {
      if (auto p = drawn_panel(a, b)) {
        snap_if_on(app, *p, std::nullopt);
        const PanelToolDefaults& d = app_panel_defaults(app);
        p->rotation = 0.0f;
        p->border_width = std::clamp(d.border_width, 0.0f, 100.0f);
        p->border_rgba = d.border_color;
        p->fill_rgba = d.fill;
        // The snapshot goes in before the panel is added: with two panels, undo gets a list of
        // two, and the new panel is then selected as index 2.
        push_panels_undo(app, *panels);
        panels->push_back(*p);
        s.selected = panels->size() - 1;
      }
    }
    request_app_redraw(app);
    return true;
  }
  if (s.edit) {
    s.edit.reset();
    // The saved list is moved out and its slot emptied in one step, so no later gesture can meet a
    // stale copy.
    std::optional<std::vector<Panel>> before = std::exchange(s.before_edit, std::nullopt);
    if (panels && valid_selection(app)) {
      Panel& p = (*panels)[*s.selected];
      // Normalised before the comparison below, so the list is compared in the form in which it
      // will stay.
      p = normalised_panel(p);
      // A drag that put the panel back exactly where it was leaves no step.
      if (before && *before != *panels) push_panels_undo(app, std::move(*before));
    }
    request_app_redraw(app);
    return true;
  }
  s.before_edit.reset();
  return false;
}

void leave_panel_tool(ToolsPart& app) {
  if (!app.raster_tools) return;
  // The commit must come before the selection is cleared: it finds the dragged panel through the
  // selection and would otherwise record no undo step.
  commit_panel_gesture(app);
  app.raster_tools->panels.selected.reset();
  app.raster_tools->panels.before_edit.reset();
  app.raster_tools->panels.hover.reset();
  request_app_redraw(app);
}

void apply_panel_style_action(ToolsPart& app, const AppAction& action) {
  if (!app.live || !app.raster_tools) return;
  const auto index = valid_selection(app);
  if (!index) return;
  std::vector<Panel>& panels = *live_panels(app);
  Panel& p = panels[*index];
  // The action read as the tool options read it, on the panel's own values.
  PanelToolDefaults as_panel;
  as_panel.border_width = p.border_width;
  as_panel.border_color = p.border_rgba;
  as_panel.fill = p.fill_rgba;
  // The action works on a copy of the style, so one that is not a panel style action leaves the
  // panel, the history and `undo_time` untouched.
  if (!apply_panel_tool_action(as_panel, action)) return;
  PanelToolSession& s = session(app);
  const auto now = Clock::now();
  // The window runs from the previous edit, not the first. Edits at 0, 500 and 1200 ms share one
  // step, and one at 2100 ms, 900 ms after the last, starts another. The list is pushed before the
  // new style is written.
  if (!s.undo_time || now - *s.undo_time >= kStyleUndoWindow) push_panels_undo(app, panels);
  s.undo_time = now;
  p.border_width = as_panel.border_width;
  p.border_rgba = as_panel.border_color;
  p.fill_rgba = as_panel.fill;
  request_app_redraw(app);
}

// Fields not overwritten here keep the defaults' values, and `editing` tells the caller that the
// style shown belongs to a selected panel.
PanelToolState with_selected_panel(ToolsPart& app, PanelToolState defaults) {
  if (!app.live || !app.raster_tools) return defaults;
  const auto index = valid_selection(app);
  if (!index) return defaults;
  const Panel& p = (*live_panels(app))[*index];
  defaults.editing = true;
  defaults.border_width = p.border_width;
  defaults.border_color = p.border_rgba;
  defaults.fill = p.fill_rgba;
  return defaults;
}

void draw_panel_overlay(ToolsPart& app) {
  if (!app.live) return;
  const std::vector<Panel>& panels = app.live->content.layers_state.panels;
  const PanelToolSession* s = app.raster_tools ? &app.raster_tools->panels : nullptr;
  const bool drafting = s && s->draw_start && s->draw_current;
  if (panels.empty() && !drafting) return;
  // Borders are drawn with any tool, but the selection outline and handles only while the Panel
  // tool is active.
  const std::optional<std::size_t> selected =
      s && canvas_tool(app) == tool::kPanel ? valid_selection(app) : std::nullopt;
  const float scale = canvas_view_scale(app);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 selection = IM_COL32(21, 214, 209, 255), white = IM_COL32(255, 255, 255, 255);
  auto outline = [&](const std::array<PanelPoint, 4>& corners, ImVec2 (&out)[4]) {
    for (int i = 0; i < 4; ++i) {
      const PanelPoint w = to_window(app, corners[i]);
      if (!std::isfinite(w[0]) || !std::isfinite(w[1])) return false;
      out[i] = ImVec2(w[0], w[1]);
    }
    return true;
  };
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    ImVec2 c[4];
    if (!outline(panel_corners(p), c)) continue;
    // A border thinner than a pixel on screen is drawn one pixel wide, so it stays visible when
    // zoomed out: width 3 at scale 0.1 gives 0.3, raised to 1.
    if (p.border_rgba[3] != 0 && p.border_width > 0.0f)
      list->AddPolyline(c, 4, IM_COL32(p.border_rgba[0], p.border_rgba[1], p.border_rgba[2], p.border_rgba[3]),
                        ImDrawFlags_Closed, std::max(p.border_width * scale, 1.0f));
    // An empty selection differs from every index, so below this line there is a selection and `s`
    // is not null.
    if (selected != i) continue;
    list->AddPolyline(c, 4, selection, ImDrawFlags_Closed, 1.5f);
    const PanelPoint knob = to_window(app, panel_rotate_handle(p, scale));
    const ImVec2 top((c[0].x + c[1].x) * 0.5f, (c[0].y + c[1].y) * 0.5f), k(knob[0], knob[1]);
    list->AddLine(top, k, selection, 1.5f);
    const bool knob_hot = s->hover && s->hover->kind == PanelDragKind::Rotate;
    list->AddCircleFilled(k, 5.0f, knob_hot ? selection : white);
    list->AddCircle(k, 5.0f, selection, 0, 1.5f);
    ImVec2 handles[8];
    // Slots 0 to 3 are the corners and 4 to 7 the middles of the sides; side 3 wraps round, so
    // slot 7 lies between corners 3 and 0.
    for (int h = 0; h < 4; ++h) {
      handles[h] = c[h];
      handles[4 + h] = ImVec2((c[h].x + c[(h + 1) % 4].x) * 0.5f, (c[h].y + c[(h + 1) % 4].y) * 0.5f);
    }
    // The handle under the pointer is filled with the selection colour: a press there grabs it.
    const std::optional<PanelHandleHit> hover = s->hover;
    // The hovered handle's index counts within its kind: corner 2 is slot 2, and side 1 is slot 4
    // + 1 = 5.
    for (int h = 0; h < 8; ++h) {
      const bool hot = hover && hover->kind != PanelDragKind::Rotate &&
                       h == (hover->kind == PanelDragKind::Corner ? 0 : 4) + hover->index;
      const ImVec2& at = handles[h];
      list->AddRectFilled(ImVec2(at.x - 4, at.y - 4), ImVec2(at.x + 4, at.y + 4), hot ? selection : white, 1.0f);
      list->AddRect(ImVec2(at.x - 4, at.y - 4), ImVec2(at.x + 4, at.y + 4), selection, 1.0f, 0, 1.5f);
    }
  }
  if (drafting) {
    Panel draft;
    draft.x0 = (*s->draw_start)[0], draft.y0 = (*s->draw_start)[1];
    draft.x1 = (*s->draw_current)[0], draft.y1 = (*s->draw_current)[1];
    ImVec2 c[4];
    if (outline(panel_corners(draft), c)) list->AddPolyline(c, 4, selection, ImDrawFlags_Closed, 1.5f);
  }
}

void register_panel_routes(App& app) {
  app.asks.add_app_route(app, ActionTag::DeletePanel, [a = &app](AppAction&&) {
    if (!a->live || !a->raster_tools) return;
    // An open gesture lands first, so its undo step precedes the deletion's; a panel still being
    // drawn becomes the selection and is the one deleted.
    commit_panel_gesture(*a);
    const auto index = valid_selection(*a);
    if (!index) return;
    std::vector<Panel>& panels = *live_panels(*a);
    PanelToolSession& s = session(*a);
    s.undo_time.reset();
    push_panels_undo(*a, panels);
    panels.erase(panels.begin() + std::ptrdiff_t(*index));
    s.selected.reset();
    request_app_redraw(*a);
  });
}

// Works on a copy and returns it unchanged when no Book is open or some slot already holds the
// Panel tool, so the tool is not added twice.
ToolStripLayout strip_with_book_tools(const BookPart& app, const ToolStripLayout& layout) {
  ToolStripLayout out = layout;
  if (!open_book(app)) return out;
  for (const ToolSlot& slot : out)
    if (std::find(slot.begin(), slot.end(), tool::kPanel) != slot.end()) return out;
  // Last, so the stored strip's slot numbers (which the strip's own edits use) stay valid.
  out.push_back(ToolSlot{tool::kPanel});
  return out;
}

PanelToolState app_panel_tool_state(ToolsPart& app) { return with_selected_panel(app, panel_state_of(app_workspace(app).panel)); }

}  // namespace quoril
