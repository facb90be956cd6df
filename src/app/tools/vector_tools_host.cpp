// The vector tools' entry points: a pointer event handed to the active tool, the hover, the
// keys, finishing and cancelling what is open, the options bar's state and the routes. The
// tools' work is in pieces, one concern each, sharing their inside through
// vector_tools_parts.h: the document's side (vector_tools_document.cpp), the drawing tools
// (vector_tools_drawing.cpp), the Selection tool (vector_tools_selection.cpp), the Direct
// Selection tool (vector_tools_direct.cpp), a drag's preview and commit (vector_tools_drag.cpp),
// the object a move lifts (vector_tools_lift.cpp) and its landing (vector_tools_landing.cpp),
// the cutting tools (vector_tools_cuts.cpp), the Width tool (vector_tools_width.cpp), and
// Rotate, Scale and Reflect (vector_tools_pivot.cpp). The state is in vector_tools_state.h, the
// drawing over the canvas in vector_tools_overlay.cpp.
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/artboard_tool_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/vector_mask_points.h"
#include "document/layers.h"
#include "settings/app_settings.h"
#include "tiles/tile_store.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/pen_session.h"
#include "tools/vector/points.h"
#include "ui/commands/app_action.h"
#include "ui/commands/dispatcher.h"
#include "ui/dialogs/prompts.h"
#include "ui/dialogs/shape_size_dialog.h"
#include "ui/tools/vector_panel_state.h"
#include "ui/tools/vector_tool_options.h"
#include "vector/geometry/node_edits.h"
#include "vector/geometry/on_canvas.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

using namespace tool;

bool is_shape_tool(ToolId t) { return t >= kGraphicRectangle && t <= kGraphicSpiral; }
bool is_selection_tool(ToolId t) { return t == kGraphicSelect || t == kGraphicLasso || t == kPathfinder; }

// The arrow keys move the selection one unit (ten with Shift) as one undo step.
bool nudge_selection(ToolsPart& app, VectorPoint delta) {
  const ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  VectorToolsState::Drag d;
  d.layer_id = *s.layer;
  d.before = doc.layers[*index].graphic->nodes;
  d.offset = delta;
  if (canvas_tool(app) == kDirectSelect) {
    d.anchors = s.anchors;
  } else {
    d.ids = std::set<std::uint64_t>(s.ids.begin(), s.ids.end());
    d.scope = isolation_of(app);
  }
  state_of(app).drag = std::move(d);
  commit_drag(app);
  return true;
}

// Delete and Backspace with anchors selected: those anchors go; a path left without any is
// removed. One undo step.
bool delete_selected_anchors(ToolsPart& app) {
  const ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const auto index = selection_layer_index(app, s);
  if (s.anchors.empty() || !index) return false;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  VectorNodeList after = before;
  std::set<std::uint64_t> emptied;
  std::map<std::uint64_t, std::vector<SelectedAnchorEntry>> by_object;
  for (const SelectedAnchorEntry& a : s.anchors) by_object[a.object_id].push_back(a);
  for (auto& [id, anchors] : by_object) {
    (void)edit_node_by_id(after, id, [&](VectorNode& node) {
      VectorObject* o = node.object();
      if (o == nullptr) return;
      std::sort(anchors.begin(), anchors.end(), [](const SelectedAnchorEntry& x, const SelectedAnchorEntry& y) {
        return std::pair(x.subpath, x.anchor) > std::pair(y.subpath, y.anchor);
      });
      for (const SelectedAnchorEntry& a : anchors)
        if (a.subpath < o->subpaths.size() && a.anchor < o->subpaths[a.subpath].anchors.size())
          o->subpaths[a.subpath].anchors.erase(o->subpaths[a.subpath].anchors.begin() + std::ptrdiff_t(a.anchor));
      std::erase_if(o->subpaths, [](const SubPath& sp) { return sp.anchors.empty(); });
      o->live.reset();
      if (o->subpaths.empty()) emptied.insert(id);
    });
  }
  remove_objects_by_id(after, std::unordered_set<std::uint64_t>(emptied.begin(), emptied.end()));
  if (!commit_edited_objects(app, {SceneChange{before, *s.layer, std::move(after)}})) return true;
  std::vector<std::uint64_t> ids = s.ids;
  std::erase_if(ids, [&](std::uint64_t id) { return emptied.contains(id); });
  select_only(app, *s.layer, std::move(ids));
  return true;
}

// Counts below 4 become 3 (a triangle), above 100 become 100.
std::uint32_t shape_count(std::uint32_t v) { return v < 4 ? 3 : std::min<std::uint32_t>(v, 100); }
float clamped_or(float v, float lo, float hi, float otherwise) { return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise; }

template <typename P, typename F>
void shape_option_route(ToolsPart& app, ActionRoutes& routes, ActionTag tag, F&& set) {
  ToolsPart* a = &app;
  routes.add(action_owner(tag), tag, [a, set](AppAction&& action) {
    if (const auto* v = action.get<P>()) {
      set(state_of(*a).shape_options, *v);
      request_app_redraw(*a);
    }
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry points

bool vector_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  const bool gestures = tool == kKnife || tool == kShapeBuilder || tool == kGraphicLasso || tool == kVectorEraser;
  const bool pivots = tool >= kGraphicRotate && tool <= kGraphicReflect;
  const bool freehand = tool == kPencil || tool == kGraphicBrush;
  const bool ours = tool == kPen || tool == kCurvature || tool == kDirectSelect || is_selection_tool(tool) ||
                    is_shape_tool(tool) || tool == kScissors || tool == kJoin || tool == kGraphicWidth || gestures ||
                    pivots || freehand || tool == kGraphicGradient || tool == kGraphicStylePicker || tool == kArtboard;
  if (!ours) return false;
  if (e.phase == kPointerDown) (void)land_vector_redraw(app);  // a press edits what the tiles show
  // While a layer's vector mask is being edited, Direct Selection drags its points.
  if (tool == kDirectSelect && vector_mask_point_event(app, e)) return true;
  if (!vector_tools_have_history(app)) return true;
  auto p = canvas_point(app, e.x, e.y);
  if (!p) return true;
  // Tools receive points on the canvas: one outside is held at its edge.
  *p = {std::clamp((*p)[0], 0.0f, float(app.live->content.width)), std::clamp((*p)[1], 0.0f, float(app.live->content.height))};
  if (e.phase == kPointerDown) {
    state_of(app).last_snap.reset();
    // The drawing tools draw nothing on a locked layer and say so; the others still select and cut.
    if ((is_shape_tool(tool) || pivots || freehand || tool == kJoin) && refuse_on_locked_layer(app)) return true;
  }
  if (tool == kArtboard) {
    artboard_tool_event(app, e, *p);
  } else if (tool == kCurvature) {
    curvature_event(app, e, *p);
  } else if (tool == kScissors) {
    if (e.phase == kPointerDown) scissors_press(app, *p);
  } else if (tool == kJoin) {
    if (e.phase == kPointerDown) join_press(app, *p);
  } else if (tool == kGraphicWidth) {
    width_event(app, e, *p);
  } else if (tool == kGraphicGradient) {
    gradient_tool_event(app, e, *p);
  } else if (tool == kGraphicStylePicker) {
    if (e.phase == kPointerDown) pick_style_at_point(app, *p);
  } else if (gestures) {
    gesture_event(app, tool, e, *p);
  } else if (pivots) {
    pivot_event(app, tool, e, *p);
  } else if (freehand) {
    freehand_event(app, tool, e, *p);
  } else if (is_shape_tool(tool)) {
    shape_event(app, tool, e, *p);
  } else if (tool == kPen) {
    pen_event(app, e, *p);
  } else if (tool == kDirectSelect) {
    direct_event(app, e, *p);
  } else {
    selection_event(app, e, *p);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The hover

// The object under the pointer and what a Pen press there would meet, for the hover
// highlight and the Pen's label.
void update_vector_hover(ToolsPart& app, ToolId tool, double x, double y) {
  VectorToolsState& st = state_of(app);
  st.hover.reset();
  if (tool != kPen && tool != kDirectSelect && tool != kGraphicSelect) return;
  const auto p = canvas_point(app, x, y);
  if (!p || (*p)[0] < 0 || (*p)[1] < 0 || (*p)[0] > float(app.live->content.width) ||
      (*p)[1] > float(app.live->content.height))
    return;
  VectorToolsState::Hover h;
  h.window = {float(x), float(y)};
  // Inside an isolated group only its children, on the active layer, are offered.
  const std::vector<std::uint64_t>& path = isolation_of(app);
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i) || (!path.empty() && i != doc.active_layer)) continue;
    const Layer& layer = doc.layers[i];
    const VectorNodeList& nodes = layer.graphic->nodes;
    if (tool == kPen && !st.pen && !h.pen && path.empty())
      h.pen = pen_hit_test(nodes, *p, reach(app, 7.0f), reach(app, 5.0f));
    if (h.leaf) continue;
    const auto scope = resolve_isolation_path(nodes, path);
    const auto into_scope = scope ? invert_affine_2d(scope->world) : std::nullopt;
    if (!into_scope) continue;
    const auto id = leaf_object_at(*scope->children, apply_transform(*into_scope, *p), reach(app, 4.0f));
    if (!id) continue;
    std::vector<EditableLeaf> leaves;
    editable_node_leaves(*scope->children, scope->world, 0, leaves);
    for (const EditableLeaf& leaf : leaves)
      if (leaf.node->id() == *id) {
        h.layer_id = layer.id;
        h.graphic = layer.graphic;
        h.leaf = leaf.node;
        h.world = leaf.world;
        break;
      }
    if (tool != kPen || st.pen || h.pen) break;
  }
  st.hover = std::move(h);
}

void vector_tool_hover(ToolsPart& app, ToolId tool, double x, double y) {
  if (app.live && vector_tools_have_history(app)) {
    const bool had = app.vector_tools && app.vector_tools->hover;
    update_vector_hover(app, tool, x, y);
    if (had || state_of(app).hover) request_app_redraw(app);
  }
  if (tool == kGraphicWidth && app.live && vector_tools_have_history(app)) {
    // The width point a press would take is marked while the pointer hovers over it.
    VectorToolsState& st = state_of(app);
    const bool had = st.width_hover.has_value();
    st.width_hover.reset();
    if (const auto p = canvas_point(app, x, y); p && !st.width)
      if (auto picked = selected_width_spot(app, *p)) st.width_hover = picked->first;
    if (had || st.width_hover) request_app_redraw(app);
    return;
  }
  if (tool == kCurvature && app.vector_tools && app.vector_tools->curvature && app.live) {
    if (const auto p = canvas_point(app, x, y)) {
      app.vector_tools->curvature->pointer = snap_point(app, *p);
      request_app_redraw(app);
    }
    return;
  }
  if (tool != kPen || !app.vector_tools || !app.vector_tools->pen || !app.live) return;
  const auto p = canvas_point(app, x, y);
  if (!p) return;
  PenSession& s = *app.vector_tools->pen;
  s.preview = snap_pen_point(s.anchors, snap_point(app, *p), app.shift ? Constrain::Yes : Constrain::No, Snapping::Off,
                             pixel_scale(app));
  request_app_redraw(app);
}

bool vector_hover_shows(ToolsPart& app, ToolId tool) {
  if (!app.vector_tools || !app.vector_tools->hover) return false;
  const VectorToolsState& st = *app.vector_tools;
  if (tool != kPen && tool != kDirectSelect && tool != kGraphicSelect) return false;
  if (tool == kPen && (st.pen || pen_path_pending(app))) return false;
  return !st.drag && !st.marquee && !st.shape && !st.gesture && !st.width && !st.gradient && !st.curvature &&
         !st.freehand && !st.artboard;
}

std::string vector_pen_hover_label(ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->hover) return {};
  const VectorToolsState& st = *app.vector_tools;
  if (st.pen) {
    const PenSession& s = *st.pen;
    const bool near_first =
        s.anchors.size() >= 2 && !s.pressed && point_distance(s.preview, s.anchors.front().pos) <= points_reach(app, 16.0f);
    return near_first ? tr_text("canvas.pen.close") : std::string{};
  }
  if (pen_path_pending(app)) {
    const PendingPenPath& path = st.pen_path;
    const bool near_first = path.points.size() >= 2 && path.state != PenPathState::Dragging &&
                            point_distance(path.last_pointer, path.points.front().pos) <= points_reach(app, 16.0f);
    return near_first ? tr_text("canvas.pen.close") : std::string{};
  }
  const auto& hit = st.hover->pen;
  if (!hit) return {};
  switch (hit->kind) {
    case PenHit::Kind::Anchor: return app.alt ? tr_text("canvas.pen.convert") : std::string("-");
    case PenHit::Kind::Segment: return "+";
    case PenHit::Kind::OpenEnd: return tr_text("canvas.pen.continue");
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Keys

bool vector_tool_key(ToolsPart& app, std::string_view code, bool shift) {
  if (!app.live) return false;
  const auto tool = canvas_tool(app);
  if (!tool || *tool < kPen || *tool > kGraphicReflect) return false;
  if (code == "Escape") {
    if (cancel_vector_gestures(app)) return true;
    if (isolation_of(app).empty()) return false;
    exit_vector_isolation(app);
    return true;
  }
  if (code == "Enter" || code == "NumpadEnter") {
    if (app.vector_tools && app.vector_tools->curvature) {
      finish_curvature_path(app, false);
      return true;
    }
    if (!app.vector_tools || !app.vector_tools->pen) return false;
    finish_path_edit(app, false);
    return true;
  }
  if (!vector_tools_have_history(app)) return false;
  // With anchors picked they go; otherwise the selected objects do, as Edit > Delete.
  if ((code == "Delete" || code == "Backspace") && (*tool == kDirectSelect || *tool == kGraphicSelect)) {
    if (*tool == kDirectSelect && delete_selected_anchors(app)) return true;
    return delete_selected_objects(app);
  }
  const float step = shift ? 10.0f : 1.0f;
  VectorPoint delta{};
  if (code == "ArrowLeft") delta = {-step, 0};
  else if (code == "ArrowRight") delta = {step, 0};
  else if (code == "ArrowUp") delta = {0, -step};
  else if (code == "ArrowDown") delta = {0, step};
  else return false;
  VectorToolsState& st = state_of(app);
  // While a polygon, star or spiral is dragged out, Up and Down step its count or turns.
  if (st.shape && (*tool == kGraphicPolygon || *tool == kGraphicStar || *tool == kGraphicSpiral)) {
    if (delta[1] == 0) return false;
    const int step = delta[1] < 0 ? 1 : -1;
    ShapeToolOptions& o = st.shape_options;
    if (*tool == kGraphicPolygon) o.polygon_sides = std::uint32_t(std::clamp(int(o.polygon_sides) + step, 3, 100));
    if (*tool == kGraphicStar) o.star_points = std::uint32_t(std::clamp(int(o.star_points) + step, 3, 100));
    if (*tool == kGraphicSpiral) o.spiral_turns = std::clamp(o.spiral_turns + 0.5f * float(step), 0.5f, 20.0f);
    request_app_redraw(app);
    return true;
  }
  const bool objects = *tool == kGraphicSelect || *tool == kPathfinder;
  if ((!objects && *tool != kDirectSelect) || st.drag || st.pen) return false;
  if (*tool == kDirectSelect && object_selection(app).anchors.empty()) return false;
  return nudge_selection(app, delta);
}

// ---------------------------------------------------------------------------------------
// Finishing and cancelling

// Ends a held drag unapplied: the layer gets the list the press found back, a lifted object
// its old place and pixels, and the history no step.
void drop_held_drag(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  st.drag.reset();
  st.pivot.state = VectorToolsState::Pivot::State::Idle;
  end_drag_preview(app);
}

// A move that holds its object lifted out of the layer is not applied by a save or a switch:
// the object goes back where the press found it, as Escape puts it back.
bool put_back_lifted_drag(ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->drag || !app.vector_tools->lifted || !app.vector_tools->lifted->node)
    return false;
  drop_held_drag(app);
  request_app_redraw(app);
  return true;
}

bool finish_vector_gestures(App& app) {
  if (!app.vector_tools) return false;
  VectorToolsState& st = *app.vector_tools;
  const bool lifted = put_back_lifted_drag(app);
  const bool any = lifted || st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width ||
                   st.curvature || st.gradient || st.artboard || pen_path_pending(app);
  if (st.pen) finish_path_edit(app, false);
  (void)finish_artboard_tool_drag(app);
  finish_gradient_drag(app);
  if (st.curvature) finish_curvature_path(app, false);
  if (st.width) finish_width_drag(app);
  if (st.freehand) finish_drawn_path(app);
  finish_pen_path(app, false);
  // A gesture or drag still under the button is applied where it has got to, as its release
  // would apply it: a save, a switch or a resize keeps what the user has drawn or moved.
  finish_gesture(app);
  finish_shape_drag(app);
  commit_marquee(app);
  finish_pivot_drag(app);
  commit_drag(app);
  st.last_snap.reset();
  end_drag_preview(app);
  // Whatever settles the gestures reads or changes the document next.
  (void)land_vector_redraw(app);
  if (any) request_app_redraw(app);
  return any;
}

bool cancel_vector_gestures(ToolsPart& app) {
  if (!app.vector_tools) return false;
  VectorToolsState& st = *app.vector_tools;
  // The tiles a lift leaves to a worker are not waited for: dropping its drag lets them go.
  if (!st.lifted || !st.lifted->leaving || st.lifted->leaving != st.redraw) (void)land_vector_redraw(app);
  const bool any = st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width ||
                   st.curvature || st.gradient || st.artboard;
  cancel_gradient_drag(app);
  (void)cancel_artboard_tool_drag(app);
  st.pen.reset();
  st.curvature.reset();
  st.width.reset();
  st.width_preview.reset();
  st.pen_source.reset();
  st.freehand.reset();
  st.gesture.reset();
  st.builder_crossed.clear();  // the Shape Builder's highlight goes with its gesture
  st.shape.reset();
  st.marquee.reset();
  st.last_snap.reset();
  drop_held_drag(app);
  if (any) request_app_redraw(app);
  return any;
}

bool finish_pending_object_edit(ToolsPart& app) {
  if (put_back_lifted_drag(app)) return true;
  if (!app.vector_tools || !app.vector_tools->drag || !app.vector_tools->drag->scrub) return false;
  commit_drag(app);
  return true;
}

bool pending_path_open(const ToolsPart& app) {
  return app.vector_tools && (app.vector_tools->pen || app.vector_tools->curvature || pen_path_pending(app));
}

bool step_back_pending_path(ToolsPart& app) {
  if (!app.vector_tools) return false;
  VectorToolsState& st = *app.vector_tools;
  if (st.pen) {
    PenSession& pen = *st.pen;
    if (pen.pressed && pen.close_pending) {
      pen.close_pending = false;
      pen.pressed = false;
    } else {
      if (!pen.anchors.empty()) pen.anchors.pop_back();
      pen.pressed = false;
      pen.close_pending = false;
      if (pen.anchors.empty()) {
        st.pen.reset();
        st.pen_source.reset();
      }
    }
    request_app_redraw(app);
    return true;
  }
  if (st.curvature) {
    VectorToolsState::Curvature& path = *st.curvature;
    if (!path.points.empty()) path.points.pop_back();
    path.active.reset();
    path.dragging = false;
    if (path.points.empty()) st.curvature.reset();
    request_app_redraw(app);
    return true;
  }
  if (pen_path_pending(app)) {
    // The path drawn point by point loses its last point, and itself with it.
    PendingPenPath& path = st.pen_path;
    if (!path.points.empty()) path.points.pop_back();
    if (path.points.empty()) {
      cancel_pen_path(path);
    } else {
      path.state = PenPathState::Idle;
      path.drag_index = std::min<std::uint32_t>(path.drag_index, std::uint32_t(path.points.size() - 1));
    }
    request_app_redraw(app);
    return true;
  }
  return false;
}

void vector_tool_chosen(App& app, ToolId tool) {
  (void)finish_pending_object_edit(app);
  if (app.vector_tools && app.vector_tools->pen && tool != kPen) finish_path_edit(app, false);
  if (tool != kPen) finish_pen_path(app, false);
  if (app.vector_tools && app.vector_tools->curvature && tool != kCurvature) finish_curvature_path(app, false);
  if (app.vector_tools && app.vector_tools->gradient && tool != kGraphicGradient) finish_gradient_drag(app);
}

// ---------------------------------------------------------------------------------------
// The options bar and the routes

void fill_vector_tool_bar_state(ToolsPart& app, const VectorPanelState& frame, VectorToolBarState& state) {
  const ShapeToolOptions& o = state_of(app).shape_options;
  state.polygon_sides = o.polygon_sides;
  state.star_points = o.star_points;
  state.star_inner_radius = o.star_ratio;
  state.spiral_turns = o.spiral_turns;
  state.spiral_start = o.spiral_inner;
  state.vector_eraser_size = state_of(app).eraser_size;
  state.style_picker_mode = static_cast<std::uint8_t>(app.settings.vector_style_picker);
  state.path_in_progress = frame.tool_settings.path_in_progress;
  state.scale_strokes = frame.tool_settings.scale_strokes;
  state.selected_object_count = frame.object_count;
  state.selected_anchor_count = frame.selected_anchor_count;
  state.selection_anchor_kind = frame.common_anchor_kind;
  // A move holds the object off its layer: the box follows the object the drag carries.
  state.selection_rect = frame.selection_bounds;
}

void register_vector_tool_routes(App& app, ActionRoutes& routes) {
  shape_option_route<std::uint32_t>(app, routes, ActionTag::SetPolygonSides,
                                    [](ShapeToolOptions& o, std::uint32_t v) { o.polygon_sides = shape_count(v); });
  shape_option_route<std::uint32_t>(app, routes, ActionTag::SetStarPoints,
                                    [](ShapeToolOptions& o, std::uint32_t v) { o.star_points = shape_count(v); });
  shape_option_route<float>(app, routes, ActionTag::SetStarInnerRatio,
                            [](ShapeToolOptions& o, float v) { o.star_ratio = clamped_or(v, 0.05f, 0.95f, 0.42f); });
  shape_option_route<float>(app, routes, ActionTag::SetSpiralTurns,
                            [](ShapeToolOptions& o, float v) { o.spiral_turns = clamped_or(v, 0.5f, 20.0f, 3.0f); });
  shape_option_route<float>(app, routes, ActionTag::SetSpiralStart,
                            [](ShapeToolOptions& o, float v) { o.spiral_inner = clamped_or(v, 0.0f, 0.9f, 0.0f); });
  App* a = &app;
  routes.add(action_owner(ActionTag::CreateShapeAtPoint), ActionTag::CreateShapeAtPoint, [a](AppAction&& action) {
    const RecordPayload* record = action.get<RecordPayload>();
    const CreateShapeRequest* r = record ? record->get<CreateShapeRequest>() : nullptr;
    if (a->live && r) create_shape_at(*a, r->tool, {r->point.x, r->point.y}, r->first, r->second);
  });
  routes.add(action_owner(ActionTag::SetVectorEraserSize), ActionTag::SetVectorEraserSize, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) state_of(*a).eraser_size = clamped_or(*v, 1.0f, 200.0f, 16.0f);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::VectorOutlineView), ActionTag::VectorOutlineView, [a](AppAction&&) {
    state_of(*a).outline_view = !state_of(*a).outline_view;
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::FinishPath), ActionTag::FinishPath, [a](AppAction&& action) {
    const auto* closed = action.get<std::uint8_t>();
    if (state_of(*a).pen) return finish_path_edit(*a, closed && *closed != 0);
    if (state_of(*a).curvature) return finish_curvature_path(*a, closed && *closed != 0);
    if (state_of(*a).freehand) return finish_drawn_path(*a);
    finish_pen_path(*a, closed && *closed != 0);
  });
  // The Pen's anchor session and the Curvature path go first, as Finish takes them first.
  routes.add(action_owner(ActionTag::CancelPath), ActionTag::CancelPath, [a](AppAction&&) {
    VectorToolsState& st = state_of(*a);
    st.pen.reset();
    st.pen_source.reset();
    st.curvature.reset();
    (void)cancel_pen_path(*a);
    (void)cancel_vector_gestures(*a);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::PreviewObjectTransform), ActionTag::PreviewObjectTransform, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U32F32>()) preview_object_transform(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::ApplyObjectTransform), ActionTag::ApplyObjectTransform, [a](AppAction&&) {
    if (state_of(*a).drag && state_of(*a).drag->scrub) commit_drag(*a);
  });
  // The numeric field's scrub and its end, as the panels' fields send them: an open raster
  // Transform, Mesh Warp or Liquefy lands first, so the two edits never interleave.
  routes.add(action_owner(ActionTag::PreviewTransformField), ActionTag::PreviewTransformField, [a](AppAction&& action) {
    (void)commit_open_interaction(*a);
    if (const auto* p = action.get<payload::U32F32>()) preview_object_transform(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::FinishObjectEdit), ActionTag::FinishObjectEdit, [a](AppAction&&) {
    (void)commit_open_interaction(*a);
    (void)finish_pending_object_edit(*a);
  });
  // A pivot placed by a click goes back to the selection's centre.
  routes.add(action_owner(ActionTag::CenterReference), ActionTag::CenterReference, [a](AppAction&&) {
    (void)center_pivot(*a);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::SetPencilFidelity), ActionTag::SetPencilFidelity, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) state_of(*a).pencil_fidelity = clamped_or(*v, 0.0f, 20.0f, 2.0f);
    request_app_redraw(*a);
  });
  // The Pencil's two switches and the brushes' paint-transparently are kept where the options
  // bar's own controls keep them; these names reach the same switches.
  const auto forward = [&routes, a](ActionTag tag, ActionTag to) {
    routes.add(action_owner(tag), tag, [a, to](AppAction&& action) {
      if (const auto* on = action.get<std::uint8_t>()) run_app_action(*a, AppAction{to, ActionPayload(std::in_place_type<std::uint8_t>, *on != 0)});
    });
  };
  forward(ActionTag::SetPencilFill, ActionTag::SetFillNewPencilStrokes);
  forward(ActionTag::SetPencilReshape, ActionTag::SetReshapeSelectedPaths);
  forward(ActionTag::SetPaintTransparently, ActionTag::SetEraseMode);
  // The switch first lands an open Rotate or Shear scrub, which it would otherwise change.
  routes.add(action_owner(ActionTag::SetScaleStrokes), ActionTag::SetScaleStrokes, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (!on) return;
    if (state_of(*a).drag && state_of(*a).drag->scrub) commit_drag(*a);
    state_of(*a).scale_strokes = *on != 0;
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::SetStylePickerMode), ActionTag::SetStylePickerMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (mode == nullptr || *mode > 3) return;
    a->settings.vector_style_picker = static_cast<VectorStylePicker>(*mode);
    request_app_redraw(*a);
  });
}

}  // namespace quoril
