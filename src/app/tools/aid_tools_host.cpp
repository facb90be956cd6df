/*
 * Connects the drawing aids of the live document (rulers, guides, symmetry and perspective) to
 * pointer events, menu actions, brush strokes and the canvas overlay. Pointer drags change the
 * aids directly and are recorded on release; actions go through record, snapshot_edit or
 * plain_edit, which differ in whether an undo step is kept but all finish by storing the aids.
 * Strokes and the overlay read those same aids, combined with the tool settings that hold the
 * sector count, the mirror switch and the perspective grid. Most entry points do nothing without a
 * live document.
 */
#include "app/tools/canvas_tool_input.h"
#include "app/tools/aid_tools_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/app.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/tool_host.h"
#include "app/canvas/view_aids_host.h"
#include "document/view_aids.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "tools/aids/aid_pointer.h"
#include "tools/paint/stroke_snap.h"
#include "ui/commands/dispatcher.h"
#include "ui/gui/ui_rect.h"
#include "ui/tools/tool_options_view.h"
#include "ui/tools/tool_settings.h"
#include "vector/symmetry_map.h"

namespace quoril {

// Kept between pointer events because the snap is worked out over a whole stroke, not from one
// point.
struct AidToolsState {
  PerspectiveSnapState perspective;  // of the brush stroke in progress
};

namespace {

using T = ActionTag;

// Creates the state on first use, so callers need no set-up step.
AidToolsState& aid_state_of(ToolsPart& app) {
  if (!app.aid_tools) app.aid_tools = std::make_shared<AidToolsState>();
  return *app.aid_tools;
}

// An aid edit's undo step; the stored aids follow and the canvas is drawn again.
void record(DocumentsPart& app, std::optional<AidsUndo> undo) {
  if (!app.live) return;
  // An empty undo means the edit changed nothing worth a step, so the history stays as it was
  // while the aids are still stored below.
  if (undo) push_undo_entry(*app.live->content.undo_history, ViewAidsEntry{std::move(*undo)});
  store_view_aids(app);
}

// A change compared before and after: one undo step when anything the undo keeps changed;
// the stored aids follow either way (the armed vanishing point is not kept by the undo).
template <class F>
void snapshot_edit(DocumentsPart& app, F&& change) {
  run_aid_edit(app, change);
  store_view_aids(app);
}

// A change that keeps no undo step (switches, modes, the armed point).
template <class F>
void plain_edit(DocumentsPart& app, F&& change) {
  // Without live aids the change is not run and nothing is stored.
  if (ViewAids* aids = live_view_aids(app)) {
    change(*aids);
    store_view_aids(app);
  }
}

// Window pixels per canvas pixel, or 1 when there is no view to ask.
float view_zoom(const CanvasPart& app) {
  const auto mapping = view_mapping(app);
  return mapping ? static_cast<float>(mapping->scale) : 1.0f;
}

// Makes `tool` the active tool in the middle of an aid drag (a pressed handle belongs to it).
void switch_tool(App& app, ToolId tool) {
  // The tool settings and the canvas input each hold an active tool, so both are set together.
  app_tool_settings(app).active = tool;
  set_canvas_tool(app, tool);
}

}  // namespace

bool aid_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (!is_aid_tool(tool)) return false;
  ViewAids* aids = live_view_aids(app);
  const auto at = app_window_to_canvas(app, e.x, e.y);
  // The event still counts as handled without a document or a canvas point, so it does not fall
  // through to another tool.
  if (!aids || !at) return true;
  const LoadedDocument& doc = app.live->content;
  // Reduces the event to 0 for press, 2 for release and 1 for everything between.
  const std::uint8_t phase = e.phase == kPointerDown ? 0 : e.phase == kPointerUp ? 2 : 1;
  // A ruler tool still active over a layer that never took its kind (another document, or the
  // tool restored at start-up) gives it now, as choosing the tool would have.
  if (phase == 0 && ruler_kind_of_tool(tool) != 0 && aids->live_ruler.kind == 0) aid_tool_chosen(app, tool);
  // Works on the live aids in place, so the overlay shows the drag as it moves; the undo step it
  // returns is used only on release.
  AidPointerOutcome out = handle_aid_pointer(*aids, doc.layers_state, {tool, phase, *at, view_zoom(app), doc.width, doc.height});
  // The handler may name another tool when the press lands on a handle of a different aid.
  if (out.tool != tool) switch_tool(app, out.tool);
  // A whole drag becomes one undo step: press and moves only ask for a redraw, and the release
  // records and stores the result.
  if (phase == 2) {
    record(app, std::move(out.undo));
  } else {
    request_app_redraw(app);
  }
  return true;
}

void aid_tool_chosen(DocumentsPart& app, ToolId tool) {
  if (!is_aid_tool(tool)) return;
  ViewAids* aids = live_view_aids(app);
  if (!aids) return;
  const LoadedDocument& doc = app.live->content;
  // A ruler tool gives the layer's live ruler its kind through an undoable edit, while the
  // symmetry tool below only turns its switches on and keeps no step.
  if (const std::uint8_t kind = ruler_kind_of_tool(tool); kind != 0) {
    record(app, set_ruler_kind(*aids, doc.layers_state, kind, doc.width, doc.height));
  } else if (tool == tool::kSymmetry && (!aids->symmetry_on || aids->symmetry_mode == 0)) {
    aids->symmetry_on = true;
    // Mode 0 draws no axis, so choosing the tool picks mode 1; a mode chosen earlier is kept.
    if (aids->symmetry_mode == 0) aids->symmetry_mode = 1;
    store_view_aids(app);
  }
}

// Ends a drag in progress as if the pointer had been released here, keeping its result as an undo
// step.
void flush_aid_drag(DocumentsPart& app) {
  if (!app.live || !app.live->aids || !app.live->aids->pending) return;
  record(app, end_aid_drag(*app.live->aids, app.live->content.layers_state));
}

bool aid_drag_pending(DocumentsPart& app) { return app.live && app.live->aids && app.live->aids->pending; }

void cancel_aid_drag(DocumentsPart& app) {
  if (!aid_drag_pending(app)) return;
  ViewAids& aids = *app.live->aids;
  const DocumentLayers& layers = app.live->content.layers_state;
  // Ending the drag yields the step that would undo it. Applying that step at once, rather than
  // pushing it, puts the aids back to where the drag began and leaves no trace in the history.
  if (auto changed = end_aid_drag(aids, layers)) apply_aids_undo(std::move(*changed), layers, aids);
  store_view_aids(app);
}

void register_aid_tool_routes(ToolsPart& app, ActionRoutes& r) {
  // The routes capture this pointer, so the app has to outlive them.
  ToolsPart* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) {
    // A tag that already has a route keeps it, so whatever was registered earlier wins and calling
    // this twice adds nothing.
    if (!r.has(tag)) r.add(action_owner(tag), tag, std::move(route));
  };
  // A guide through the pointer's last canvas point: 0 horizontal, 1 vertical.
  add(T::SetGuideValue, [a](AppAction&& action) {
    const auto* axis = action.get<std::uint8_t>();
    // The pointer is remembered in window coordinates and converted when the action runs, so the
    // guide lands correctly even if the view has moved since.
    const auto pointer = last_canvas_pointer(*a);
    if (axis == nullptr || *axis > 1 || !pointer) return;
    const auto at = app_window_to_canvas(*a, (*pointer)[0], (*pointer)[1]);
    if (!at) return;
    snapshot_edit(*a, [vertical = *axis == 1, at = *at](ViewAids& aids, const LoadedDocument& doc) {
      add_guide_at_point(aids, vertical, at[0], at[1], doc.width, doc.height);
    });
  });
  // ---- rulers
  add(T::RecenterRuler, [a](AppAction&&) {
    snapshot_edit(*a, [](ViewAids& aids, const LoadedDocument& doc) {
      const std::uint8_t kind = aids.live_ruler.kind;
      // Returning without touching the aids leaves both sides of the comparison equal, so no undo
      // step is made.
      if (kind == 0 || kind > kMaxRulerKind) return;
      // Starts from the default ruler of the same kind and carries over only its visibility and
      // scope; its points go back to their default places.
      LayerEditState centred = default_ruler(kind, doc.width, doc.height);
      centred.visible = aids.live_ruler.visible;
      centred.all_layers = aids.live_ruler.all_layers;
      aids.live_ruler = centred;
    });
  });
  add(T::DeleteRuler, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    ViewAids* aids = live_view_aids(*a);
    if (id && aids) record(*a, delete_ruler(*aids, a->live->content.layers_state, *id));
  });
  add(T::SetRulerVisibility, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    ViewAids* aids = live_view_aids(*a);
    if (v && aids) record(*a, set_ruler_visible(*aids, a->live->content.layers_state, v->a, v->b != 0));
  });
  add(T::ShowRulerInAllLayers, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    ViewAids* aids = live_view_aids(*a);
    if (v && aids) record(*a, set_ruler_scope(*aids, a->live->content.layers_state, v->a, v->b != 0));
  });
  add(T::MoveRulerToActiveLayer, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    ViewAids* aids = live_view_aids(*a);
    if (id && aids) record(*a, move_ruler_to_active(*aids, a->live->content.layers_state, *id));
  });
  // ---- symmetry
  add(T::SetSymmetryMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (mode == nullptr || *mode > 4) return;
    plain_edit(*a, [m = *mode](ViewAids& aids) {
      // Mode and switch are set together: 0 turns symmetry off, 1 to 4 choose a mode and turn it
      // on.
      aids.symmetry_mode = m;
      aids.symmetry_on = m != 0;
    });
  });
  add(T::ToggleSymmetryVisible, [a](AppAction&&) {
    plain_edit(*a, [](ViewAids& aids) { aids.symmetry_visible = !aids.symmetry_visible; });
  });
  add(T::RecenterSymmetry, [a](AppAction&&) {
    snapshot_edit(*a, [](ViewAids& aids, const LoadedDocument& doc) {
      // On a 1920 x 1080 document the centre becomes (960, 540), and the axis angle is cleared
      // with it in the same undo step.
      aids.symmetry_centre = {0.5f * float(doc.width), 0.5f * float(doc.height)};
      aids.symmetry_angle = 0;
    });
  });
  // ---- perspective
  add(T::SetPerspectiveKind, [a](AppAction&& action) {
    const auto* kind = action.get<std::uint8_t>();
    if (kind != nullptr) plain_edit(*a, [k = *kind](ViewAids& aids) { set_perspective_points(aids, k); });
  });
  add(T::ArmVanishingPoint, [a](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    if (index != nullptr) plain_edit(*a, [i = *index](ViewAids& aids) { arm_vanishing_point(aids, i); });
  });
  add(T::ToggleSnapToPerspective, [a](AppAction&&) {
    plain_edit(*a, [](ViewAids& aids) { aids.perspective_snap = !aids.perspective_snap; });
  });
  add(T::TogglePerspectiveVisible, [a](AppAction&&) {
    plain_edit(*a, [](ViewAids& aids) { aids.perspective_visible = !aids.perspective_visible; });
  });
  add(T::ClearVanishingPoints, [a](AppAction&&) {
    snapshot_edit(*a, [](ViewAids& aids, const LoadedDocument&) { clear_vanishing_points(aids); });
  });
  add(T::ResetEyeLevel, [a](AppAction&&) {
    snapshot_edit(*a, [](ViewAids& aids, const LoadedDocument& doc) { aids.eye_level = 0.5f * float(doc.height); });
  });

  // ---- typed values: one field of an aid set to a number, as one undo step
  // The live ruler's ends: 0 and 1 the first point's x and y, 2 and 3 the second's.
  add(T::SetRulerValue, [a](AppAction&& action) {
    const auto* v = action.get<payload::U8F32>();
    // The finite check matters because clamp passes NaN through, which would leave the ruler with
    // an unusable point.
    if (!v || v->a > 3 || !std::isfinite(v->b)) return;
    snapshot_edit(*a, [v = *v](ViewAids& aids, const LoadedDocument& doc) {
      if (aids.live_ruler.kind == 0) return;
      // Index 3 picks point_b and, as 3 % 2 = 1, its y, which is limited to the document's height;
      // index 0 picks point_a's x, limited to the width.
      auto& point = v.a < 2 ? aids.live_ruler.point_a : aids.live_ruler.point_b;
      point[v.a % 2] = std::clamp(v.b, 0.0f, float(v.a % 2 == 0 ? doc.width : doc.height));
    });
  });
  // 0 and 1 the centre's x and y (kept on the canvas), 2 the axis angle in radians.
  add(T::SetSymmetryValue, [a](AppAction&& action) {
    const auto* v = action.get<payload::U8F32>();
    if (!v || v->a > 2 || !std::isfinite(v->b)) return;
    snapshot_edit(*a, [v = *v](ViewAids& aids, const LoadedDocument& doc) {
      if (v.a == 2) {
        // Brings the angle into the range from -pi to pi: 7 radians becomes about 0.717, the same
        // direction one turn back.
        aids.symmetry_angle = std::remainder(v.b, 2.0f * std::numbers::pi_v<float>);
        return;
      }
      aids.symmetry_centre[v.a] = std::clamp(v.b, 0.0f, float(v.a == 0 ? doc.width : doc.height));
    });
  });
  // 0 the eye level; 1 + 2i and 2 + 2i the x and y of vanishing point i, which may lie off the
  // canvas but must be placed.
  add(T::SetPerspectiveValue, [a](AppAction&& action) {
    const auto* v = action.get<payload::U8F32>();
    if (!v || v->a > 6 || !std::isfinite(v->b)) return;
    snapshot_edit(*a, [v = *v](ViewAids& aids, const LoadedDocument&) {
      if (v.a == 0) {
        aids.eye_level = v.b;
        return;
      }
      // Index 5 gives (5 - 1) / 2 = 2, the third point, and an even remainder, so its x. The limit
      // of 6 above keeps the point index at 2 or less.
      VanishingPoint& p = aids.vanishing_points[(v.a - 1) / 2];
      if (p.present) ((v.a - 1) % 2 == 0 ? p.x : p.y) = v.b;
    });
  });
  // The ruler's kind (1 linear to 4 concentric), as choosing its tool sets it.
  add(T::SetRulerEditMode, [a](AppAction&& action) {
    const auto* kind = action.get<std::uint8_t>();
    ViewAids* aids = live_view_aids(*a);
    // Kind 0 is refused here, so this action can change a ruler's kind but not remove the ruler.
    // The active tool is left alone.
    if (!kind || *kind == 0 || *kind > kMaxRulerKind || !aids) return;
    const LoadedDocument& doc = a->live->content;
    record(*a, set_ruler_kind(*aids, doc.layers_state, *kind, doc.width, doc.height));
  });

  // ---- switches set to a value: the tool options' own toggles, run only when the value differs,
  // so the checkbox and the action are one setting.
  auto set_switch = [&](ActionTag tag, bool ToolSettings::*field, ActionTag toggle) {
    // The field and the toggle are captured by value, since the route runs long after set_switch
    // has returned.
    add(tag, [a, field, toggle](AppAction&& action) {
      const auto* on = action.get<std::uint8_t>();
      // The toggle flips whatever is there, so running it when the value already matches would set
      // the opposite of what was asked.
      if (on && app_tool_settings(*a).*field != (*on != 0)) run_app_action(*a, AppAction{toggle, std::monostate{}});
    });
  };
  set_switch(T::SetGridSnap, &ToolSettings::grid_snap, T::ToggleGridSnap);
  set_switch(T::SetSnapToRuler, &ToolSettings::snap_enabled, T::ToggleSnap);
  set_switch(T::SetKaleidoscope, &ToolSettings::symmetry_mirror, T::ToggleSymmetryMirror);
  set_switch(T::SetPerspectiveGrid, &ToolSettings::perspective_grid, T::TogglePerspectiveGrid);
  // The symmetry's sector count (2 to 24), the tool options' segments field.
  add(T::SetSymmetryAxes, [a](AppAction&& action) {
    const auto* n = action.get<std::uint32_t>();
    if (!n) return;
    (void)app_tool_settings(*a);  // the tool host routes the segments once it is made
    run_app_action(*a, make_action<T::SetSymmetrySegments>(*n));
  });
}

void fill_aid_tool_options(DocumentsPart& app, ToolOptionsBarInput& in) {
  const ViewAids* aids = live_view_aids(app);
  if (!aids) return;
  // Reports 0 while symmetry is off, although the aids still remember the mode for when it is
  // turned on again.
  in.symmetry_kind = aids->symmetry_on ? aids->symmetry_mode : 0;
  in.perspective_mode = aids->perspective_points;
  for (std::size_t i = 0; i < 3; ++i) in.vanishing_placed[i] = aids->vanishing_points[i].present;
  // Cleared first so that a point armed in an earlier fill does not linger once none is armed.
  in.vanishing_armed.reset();
  if (aids->perspective_placing) in.vanishing_armed = *aids->perspective_placing;
  in.perspective_snap = aids->perspective_snap;
}

SymmetrySettings stroke_symmetry(ToolsPart& app) {
  SymmetrySettings s;
  const ViewAids* aids = live_view_aids(app);
  // With symmetry off the stroke gets default settings, not the stored centre and angle.
  if (!aids || !aids->symmetry_on) return s;
  const ToolSettings& tools = app_tool_settings(app);
  s.mode = aids->symmetry_mode;
  s.centre = aids->symmetry_centre;
  s.axis_angle = aids->symmetry_angle;
  // The sector count and the mirror switch belong to the tool settings; the mode, centre and angle
  // come from the document's aids.
  s.sectors = tools.symmetry_segments;
  s.mirror = tools.symmetry_mirror ? 1 : 0;
  s.mirror_dab_shape = 1;  // a mirrored copy paints the mirror image of the tip
  return s;
}

std::array<float, 2> perspective_brush_point(ToolsPart& app, std::uint8_t phase, std::array<float, 2> raw,
                                             std::array<float, 2> snapped, float zoom) {
  const ViewAids* aids = live_view_aids(app);
  if (!aids) return snapped;
  std::vector<SnapPoint> points;
  // Points that have not been placed are left out, so the snap may be given fewer points than the
  // perspective mode names.
  for (std::size_t i = 0; i < std::min<std::size_t>(aids->perspective_points, 3); ++i)
    if (aids->vanishing_points[i].present) points.push_back({aids->vanishing_points[i].x, aids->vanishing_points[i].y});
  const bool on = aids->perspective_points != 0 && aids->perspective_visible && aids->perspective_snap;
  // Runs before the choice below and also while snapping is off, so its state sees each phase of
  // the stroke even when another snap decides the point.
  const SnapPoint p = snap_point_to_perspective(aid_state_of(app).perspective, points, on, zoom, phase, {raw[0], raw[1]});
  if (snapped != raw) return snapped;  // a ruler or guide holds the stroke
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// ---- drawing over the canvas

namespace {

constexpr ImU32 kRulerColor = IM_COL32(255, 170, 60, 210);
constexpr ImU32 kSymmetryColor = IM_COL32(110, 240, 160, 190);
constexpr ImU32 kPerspectiveColor = IM_COL32(240, 120, 210, 170);
constexpr ImU32 kHandleFill = IM_COL32(20, 20, 24, 220);

// Draws in canvas coordinates through a copy of the view mapping, while line widths and handle
// sizes stay in window pixels.
struct AidPen {
  ImDrawList* list;
  ViewMapping m;
  ImVec2 at(std::array<float, 2> p) const {
    const auto w = m.to_window(p[0], p[1]);
    return ImVec2(float(w[0]), float(w[1]));
  }
  // A canvas angle as a unit direction in the window (the view may be turned or mirrored).
  ImVec2 heading(float angle) const {
    // The mapped direction is divided by its own length, so zoom does not affect how far a line
    // reaches. A zero length falls back to pointing right.
    const auto d = m.direction(std::cos(angle), std::sin(angle));
    const double length = std::hypot(d[0], d[1]);
    return length > 0.0 ? ImVec2(float(d[0] / length), float(d[1] / length)) : ImVec2(1.0f, 0.0f);
  }
  // The line through p at `angle`, long enough to cross any canvas view.
  void line_through(std::array<float, 2> p, float angle, ImU32 color, float reach = 1e5f) const {
    // Extends the line by reach pixels to both sides of p; ray goes to one side only.
    const ImVec2 c = at(p), d = heading(angle);
    list->AddLine(ImVec2(c.x - d.x * reach, c.y - d.y * reach), ImVec2(c.x + d.x * reach, c.y + d.y * reach), color, 1.0f);
  }
  void ray(std::array<float, 2> p, float angle, ImU32 color) const {
    const ImVec2 c = at(p), d = heading(angle);
    list->AddLine(c, ImVec2(c.x + d.x * 1e5f, c.y + d.y * 1e5f), color, 1.0f);
  }
  void handle(std::array<float, 2> p, ImU32 color) const {
    // The dark fill keeps the ring readable over artwork, and its radius of 5 is the same at any
    // zoom.
    list->AddCircleFilled(at(p), 5.0f, kHandleFill);
    list->AddCircle(at(p), 5.0f, color, 0, 1.5f);
  }
};

void draw_ruler(const AidPen& pen, const LayerEditState& r, bool handles) {
  // The angle is taken on the canvas and turned into the window by the pen, so it follows a
  // rotated or mirrored view.
  const float angle = std::atan2(r.point_b[1] - r.point_a[1], r.point_b[0] - r.point_a[0]);
  switch (r.kind) {
    case 1: pen.line_through(r.point_a, angle, kRulerColor); break;
    case 2:
      pen.list->AddLine(pen.at(r.point_a), pen.at(r.point_b), kRulerColor, 2.0f);
      break;
    case 3:
      // Sixteen rays, pi / 8 or 22.5 degrees apart, cover the full circle around the first point.
      for (int i = 0; i < 16; ++i) pen.ray(r.point_a, float(i) * std::numbers::pi_v<float> / 8.0f, kRulerColor);
      break;
    case 4:
      // These radii are window pixels, so the circles keep their size on screen when the view is
      // zoomed; only their centre follows the canvas.
      for (float radius : {40.0f, 90.0f, 160.0f, 260.0f}) pen.list->AddCircle(pen.at(r.point_a), radius, kRulerColor, 0, 1.0f);
      break;
    default: return;
  }
  if (!handles) return;
  pen.handle(r.point_a, kRulerColor);
  // Kinds 3 and 4 are drawn from point_a alone, so they show no second handle.
  if (r.kind <= 2) pen.handle(r.point_b, kRulerColor);
}

void draw_symmetry(const AidPen& pen, const ViewAids& aids, std::uint32_t sectors, bool handles) {
  const float a = aids.symmetry_angle, quarter = std::numbers::pi_v<float> / 2.0f;
  switch (aids.symmetry_mode) {
    // At angle 0 mode 1 draws a vertical axis on an unturned view and mode 2 a horizontal one;
    // mode 3 draws both.
    case 1: pen.line_through(aids.symmetry_centre, a + quarter, kSymmetryColor); break;
    case 2: pen.line_through(aids.symmetry_centre, a, kSymmetryColor); break;
    case 3:
      pen.line_through(aids.symmetry_centre, a, kSymmetryColor);
      pen.line_through(aids.symmetry_centre, a + quarter, kSymmetryColor);
      break;
    case 4: {
      // Six sectors give a ray every 60 degrees and 40 are drawn as 24. Fewer than three fall back
      // to two opposite rays, which look like one line.
      const std::uint32_t g = sectors >= 3 ? std::min<std::uint32_t>(sectors, 24) : 2;
      for (std::uint32_t i = 0; i < g; ++i)
        pen.ray(aids.symmetry_centre, a + float(i) * 2.0f * std::numbers::pi_v<float> / float(g), kSymmetryColor);
      break;
    }
    default: return;
  }
  if (!handles) return;
  pen.handle(aids.symmetry_centre, kSymmetryColor);
  const float zoom = static_cast<float>(pen.m.scale);
  // The angle handle's place depends on the zoom, so the line and the handle must be given the
  // same value to meet.
  pen.list->AddLine(pen.at(aids.symmetry_centre), pen.at(symmetry_angle_handle(aids, zoom)), kSymmetryColor, 2.0f);
  pen.handle(symmetry_angle_handle(aids, zoom), kSymmetryColor);
}

void draw_perspective(const AidPen& pen, const ViewAids& aids, const ToolSettings& tools, bool handles) {
  // The eye level is drawn even when none of the vanishing points has been placed yet.
  pen.line_through({0.0f, aids.eye_level}, 0.0f, kPerspectiveColor);
  for (std::size_t i = 0; i < std::min<std::size_t>(aids.perspective_points, 3); ++i) {
    const VanishingPoint& v = aids.vanishing_points[i];
    if (!v.present) continue;
    if (tools.perspective_grid) {
      // A density of 8 gives 16 rays, 22.5 degrees apart. The clamp comes before the doubling, so
      // there are between 4 and 48 rays for each point.
      const std::uint32_t lines = std::clamp<std::uint32_t>(tools.perspective_grid_density, 2, 24) * 2;
      for (std::uint32_t k = 0; k < lines; ++k)
        pen.ray({v.x, v.y}, float(k) * 2.0f * std::numbers::pi_v<float> / float(lines), kPerspectiveColor);
    }
    if (handles) pen.handle({v.x, v.y}, kPerspectiveColor);
  }
}

}  // namespace

void draw_aids_overlay(ToolsPart& app, const UiRect& canvas) {
  ViewAids* aids = live_view_aids(app);
  const auto mapping = view_mapping(app);
  if (!aids || !mapping) return;
  const ToolSettings& tools = app_tool_settings(app);
  // Handles appear only while an aid tool is active, as only those tools can drag them.
  const bool handles = is_aid_tool(tools.active);
  const AidPen pen{ImGui::GetWindowDrawList(), *mapping};
  // Lines run far past the view, so they are cut to the canvas area here. The matching pop at the
  // end must be reached, or later drawing in this window would stay clipped.
  pen.list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  const LayerEditState& live = aids->live_ruler;
  if (live.present && live.visible) draw_ruler(pen, live, handles);
  // Rulers of other layers are shown only when set to all layers, and without handles, because
  // editing acts on the live ruler.
  for (const auto& [id, r] : aids->layer_rulers)
    if (r.present && r.visible && r.all_layers) draw_ruler(pen, r, false);
  if (aids->symmetry_on && aids->symmetry_visible) draw_symmetry(pen, *aids, tools.symmetry_segments, handles);
  if (aids->perspective_points != 0 && aids->perspective_visible) draw_perspective(pen, *aids, tools, handles);
  pen.list->PopClipRect();
}

}  // namespace quoril
