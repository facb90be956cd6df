// The Selection tool: picks, moves (snapped, with smart guides, Alt copies), the box
// handles, a live shape's corner widgets and angle handles, group isolation by double click,
// the marquee, and the canvas menu's pick.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/vector_mask_points.h"
#include "document/layers.h"
#include "platform/window.h"
#include "tools/vector/arc_handles.h"
#include "tools/vector/direct_parts.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/transform_handles.h"
#include "ui/dialogs/prompts.h"
#include "vector/geometry/live_shapes.h"
#include "vector/geometry/node_bounds.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

// The other visible objects' bounds of the layer, for the smart guides.
std::vector<BoundsRect> other_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& moved) {
  std::vector<BoundsRect> out;
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || moved.contains(n->id())) continue;
    if (const auto b = exact_node_bounds(*n, kIdentityTransform)) out.push_back(*b);
  }
  return out;
}

// The same inside isolation: the isolated group's other children, in the layer's space.
std::vector<BoundsRect> isolated_other_bounds(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                              const std::set<std::uint64_t>& moved) {
  std::vector<BoundsRect> out;
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return out;
  for (const VectorNodeRef& n : *scope->children) {
    if (n->hidden() || moved.contains(n->id())) continue;
    if (const auto b = exact_node_bounds(*n, scope->world)) out.push_back(*b);
  }
  return out;
}

void begin_move(ToolsPart& app, std::size_t layer_index, std::set<std::uint64_t> ids, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const Layer& layer = layers_of(app).layers[layer_index];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.scope = isolation_of(app);
  d.others = other_drag_layers(app, layer_index, ids);
  if (const auto b = selection_bounds(app, layer_index, ids)) {
    d.box = *b;  // the frame the read-out carries along with the move
    d.snaps = true;
    d.snap.start_bounds = *b;
    d.snap.others = d.scope.empty() ? other_bounds(d.before, ids) : isolated_other_bounds(d.before, d.scope, ids);
    d.snap.canvas_w = float(app.live->content.width);
    d.snap.canvas_h = float(app.live->content.height);
    d.snap.zoom = pixel_scale(app);
    d.snap.smart_guides = app.settings.smart_guides.value_or(true);
    d.snap.targets = snap_targets(app, std::vector<std::uint64_t>(ids.begin(), ids.end()));
    d.snap_index = DragSnapIndex(d.snap);
  }
  d.ids = std::move(ids);
  st.drag = std::move(d);
}

// The selection's box on its layer, none without a selection the tools may change.
std::optional<std::pair<std::size_t, BoundsRect>> selection_box(DocumentsPart& app) {
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return std::nullopt;
  const auto b = selection_bounds(app, *index, std::set<std::uint64_t>(s.ids.begin(), s.ids.end()));
  if (!b) return std::nullopt;
  return std::pair{*index, *b};
}

struct ArcTarget {
  std::size_t layer = 0;
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
};

// The one selected object when it shows angle handles on a layer the tools may change.
std::optional<ArcTarget> single_arc_object(DocumentsPart& app) {
  const ObjectSelection s = object_selection(app);
  if (s.ids.size() != 1) return std::nullopt;
  const auto index = selection_layer_index(app, s);
  if (!index) return std::nullopt;
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(layers_of(app).layers[*index].graphic->nodes, kIdentityTransform, 0, leaves);
  for (const EditableLeaf& leaf : leaves) {
    const VectorObject* o = leaf.node->object();
    if (!o || o->id != s.ids.front()) continue;
    if (!arc_angle_handles(*o)) return std::nullopt;
    return ArcTarget{*index, o, leaf.world};
  }
  return std::nullopt;
}

// A press on one of the selection's box handles starts scaling or turning the selection.
bool press_box_handle(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  const auto box = selection_box(app);
  const auto to_window = canvas_to_window(app);
  if (!box || !to_window) return false;
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float radius = 12.0f * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const auto handle = transform_handle_hit(handles_of(app, box->second), *to_window, {float(e.x), float(e.y)}, radius);
  if (!handle) return false;
  const ObjectSelection s = object_selection(app);
  const Layer& layer = layers_of(app).layers[box->first];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.ids = std::set<std::uint64_t>(s.ids.begin(), s.ids.end());
  d.scope = isolation_of(app);
  d.transform = kIdentityTransform;
  d.box_handle = handle;
  d.box = box->second;
  d.others = other_drag_layers(app, box->first, d.ids);
  d.scale_strokes = state_of(app).scale_strokes;
  state_of(app).drag = std::move(d);
  return true;
}

// A press on a corner widget the Selection tool shows (those of the one selected live shape)
// rounds the shape's corners, every one of them with the pressed one, rather than moving it.
bool press_selection_corner(ToolsPart& app, VectorPoint p) {
  const ObjectSelection s = object_selection(app);
  if (s.ids.size() != 1) return false;
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  const Layer& layer = layers_of(app).layers[*index];
  const auto grab = live_corner_widget_at(layer.graphic->nodes, p, points_reach(app, 8.0f));
  if (!grab || grab->object_id != s.ids.front()) return false;
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(layer.graphic->nodes, kIdentityTransform, 0, leaves);
  std::vector<SelectedAnchorEntry> corners;
  for (const EditableLeaf& leaf : leaves)
    if (const VectorObject* o = leaf.node->object(); o && o->id == grab->object_id)
      for (const CornerWidgetSpot& w : corner_widget_spots(*o, leaf.world, points_reach(app, 8.0f)))
        corners.push_back({o->id, w.subpath, w.anchor});
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.corner = *grab;
  d.corners = std::move(corners);
  state_of(app).drag = std::move(d);
  request_app_redraw(app);
  return true;
}

// Whether this press and the last single click make a double click: within 0.35 s and 8
// screen points. A double click leaves no last click, so a third press starts again.
bool take_double_click(ToolsPart& app, const CanvasPointerEvent& e) {
  VectorToolsState& st = state_of(app);
  const auto now = std::chrono::steady_clock::now();
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float radius = 8.0f * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const VectorPoint w{float(e.x), float(e.y)};
  const auto last = st.last_select_click;
  st.last_select_click.reset();
  if (last && now - *last < std::chrono::milliseconds(350) &&
      std::hypot(w[0] - st.last_select_click_window[0], w[1] - st.last_select_click_window[1]) < radius)
    return true;
  st.last_select_click = now;
  st.last_select_click_window = w;
  return false;
}

// A Selection press inside isolation: only the isolated group's children are hit. A double
// click enters a nested group, or goes one level up on an object or empty space; a click on
// empty space never starts a marquee.
void isolated_press(ToolsPart& app, VectorPoint p, bool double_click) {
  if (!validate_vector_isolation(app)) return;
  const Layer& layer = layers_of(app).layers[layers_of(app).active_layer];
  const auto hit = isolated_node_at(layer.graphic->nodes, isolation_of(app), p, reach(app, 4.0f));
  if (double_click) {
    std::vector<std::uint64_t> path = isolation_of(app);
    if (hit && hit->group) path.push_back(hit->id);
    else path.pop_back();
    return set_isolation(app, std::move(path));
  }
  ObjectSelection now = object_selection(app);
  std::vector<std::uint64_t> ids = now.layer == layer.id ? now.ids : std::vector<std::uint64_t>{};
  if (!hit) {
    if (!app.shift) select_only(app, layer.id, {}, now.anchors);
    return;
  }
  const bool selected = std::find(ids.begin(), ids.end(), hit->id) != ids.end();
  if (app.shift) {
    if (selected) std::erase(ids, hit->id);
    else ids.push_back(hit->id);
    return select_only(app, layer.id, std::move(ids));
  }
  if (!selected) ids = {hit->id};
  select_only(app, layer.id, ids);
  if (const auto index = layer_index_of(layers_of(app), layer.id))
    begin_move(app, *index, std::set<std::uint64_t>(ids.begin(), ids.end()), p);
}

// On a plain move's first motion, Alt makes the drag carry copies of the moved nodes; false
// (after telling why) when no ids are left for them.
bool start_move_copies(CanvasPart& app, VectorToolsState::Drag& d) {
  d.moved_once = true;
  if (!app.alt || d.ids.empty() || d.box_handle || d.arc || d.transform) return true;
  // Inside isolation the moved nodes are the isolated group's children.
  const auto scope = resolve_isolation_path(d.before, d.scope);
  if (!scope) return true;
  std::uint64_t counter = app.live->content.next_object_id;
  auto copies = duplicate_top_nodes(*scope->children, d.ids, counter);
  if (!copies) {
    show_notice(app, tr_text("notice.objects.duplicate_failed"), object_reason_text(copies.error()));
    return false;
  }
  d.copies = std::move(*copies);
  for (VectorToolsState::Drag::OtherLayer& o : d.others) {
    auto more = duplicate_top_nodes(o.before, d.ids, counter);
    if (!more) {
      show_notice(app, tr_text("notice.objects.duplicate_failed"), object_reason_text(more.error()));
      return false;
    }
    o.copies = std::move(*more);
    o.shown_at.reset();
  }
  d.next_id = counter;
  d.preview.reset();
  return true;
}

}  // namespace

std::optional<std::pair<std::size_t, std::uint64_t>> node_under(CanvasPart& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  const float tolerance = reach(app, 4.0f);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (const auto at = top_node_at(nodes, p, tolerance)) return std::pair{i, nodes[*at]->id()};
  }
  return std::nullopt;
}

void update_drag_offset(CanvasPart& app, VectorToolsState::Drag& d) {
  const VectorPoint raw{d.current[0] - d.start[0], d.current[1] - d.start[1]};
  d.guides.clear();
  if (d.box_handle) {
    d.transform = handle_drag_transform(*d.box_handle, d.box, d.start, d.current, {app.shift, app.alt});
    return;
  }
  if (app.shift) {
    d.offset = constrain_offset_45(raw);
  } else if (d.snaps) {
    DragSnap s = snap_drag_offset(d.snap, d.snap_index, raw);
    d.offset = s.offset;
    d.guides = std::move(s.guides);
  } else {
    d.offset = raw;
  }
}

void commit_marquee(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.marquee) return;
  const VectorToolsState::Marquee m = *st.marquee;
  st.marquee.reset();
  request_app_redraw(app);
  const BoundsRect rect{std::min(m.start[0], m.current[0]), std::min(m.start[1], m.current[1]),
                        std::max(m.start[0], m.current[0]), std::max(m.start[1], m.current[1])};
  if (!(rect[2] - rect[0] >= 2.0f) && !(rect[3] - rect[1] >= 2.0f)) return;
  DocumentLayers& doc = layers_of(app);
  ObjectSelection now = object_selection(app);
  std::vector<std::uint64_t> ids = m.add ? now.ids : std::vector<std::uint64_t>{};
  std::vector<SelectedAnchorEntry> anchors = m.add ? now.anchors : std::vector<SelectedAnchorEntry>{};
  std::optional<std::uint64_t> layer_id;
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (m.anchors) {
      for (const SelectedAnchorEntry& a : anchors_in_marquee(nodes, rect)) {
        if (std::find(anchors.begin(), anchors.end(), a) == anchors.end()) anchors.push_back(a);
        if (std::find(ids.begin(), ids.end(), a.object_id) == ids.end()) ids.push_back(a.object_id);
        layer_id = doc.layers[i].id;
      }
    } else {
      for (std::uint64_t id : nodes_in_marquee(nodes, rect)) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        layer_id = doc.layers[i].id;
      }
    }
    if (layer_id) break;  // a selection lives on one layer: the topmost one the marquee met
  }
  if (ids.empty() && !m.add) return deselect_objects(app);
  select_only(app, layer_id.value_or(now.layer.value_or(0)), std::move(ids), std::move(anchors));
}

HandleLayout handles_of(const CanvasPart& app, const BoundsRect& box) {
  return transform_handle_layout(box, pixel_scale(app), float(app.live->content.width),
                                 float(app.live->content.height));
}

bool press_arc_handle(ToolsPart& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const auto target = single_arc_object(app);
  if (!target) return false;
  const auto kind = arc_handle_at(*target->object, target->world, p, points_reach(app, 9.0f));
  if (!kind) return false;
  const Layer& layer = layers_of(app).layers[target->layer];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.arc = VectorToolsState::Drag::ArcGrab{target->object->id, *kind, 0, target->world};
  st.drag = std::move(d);
  request_app_redraw(app);
  return true;
}

bool drag_arc_handle(ToolsPart& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (!st.drag || !st.drag->arc) return false;
  VectorToolsState::Drag& d = *st.drag;
  if (!drag_begun(app, d, p)) return true;  // a click on the handle leaves the angle
  d.current = p;
  d.offset = {p[0] - d.start[0], p[1] - d.start[1]};
  if (const VectorObject* o = find_leaf_object_by_id(d.before, d.arc->object_id))
    d.arc->angle = arc_handle_angle(*o, d.arc->world, p, app.shift);
  request_app_redraw(app);
  return true;
}

void selection_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    if (press_arc_handle(app, p)) return;
    if (press_selection_corner(app, p)) return;
    if (press_box_handle(app, e, p)) {
      request_app_redraw(app);
      return;
    }
    const bool double_click = take_double_click(app, e);
    if (!isolation_of(app).empty()) {
      isolated_press(app, p, double_click);
      request_app_redraw(app);
      return;
    }
    const auto hit = node_under(app, p);
    // A Text tool layer's letters over whatever object lies below them pick that layer, as its
    // row in the Layers panel does (Shift adds it to what is chosen, keeping the objects).
    if (const auto text = text_layer_under(app, p); text && (!hit || *text > hit->first)) {
      DocumentLayers& doc = layers_of(app);
      if (*text != doc.active_layer) set_vector_mask_editing(app, false);
      if (app.shift) {
        if (std::find(doc.selected_layers.begin(), doc.selected_layers.end(), *text) == doc.selected_layers.end())
          toggle_layer_selection(doc, *text);
      } else {
        deselect_objects(app);
        select_single_layer(doc, *text);
      }
      app.canvas_needs_composite = true;
      request_app_redraw(app);
      return;
    }
    if (hit && double_click) {
      const Layer& layer = layers_of(app).layers[hit->first];
      const VectorNode* node = find_node_by_id(layer.graphic->nodes, hit->second);
      if (node && node->group()) {
        // The group's layer becomes the active one, then its children are what the tool picks.
        select_only(app, layer.id, {hit->second});
        return set_isolation(app, {hit->second});
      }
    }
    if (!hit) {
      // Empty canvas inside the selection's box still grabs the selection.
      const auto box = app.shift ? std::nullopt : selection_box(app);
      if (box && p[0] >= box->second[0] && p[0] <= box->second[2] && p[1] >= box->second[1] &&
          p[1] <= box->second[3]) {
        const ObjectSelection s = object_selection(app);
        begin_move(app, box->first, std::set<std::uint64_t>(s.ids.begin(), s.ids.end()), p);
        request_app_redraw(app);
        return;
      }
      st.marquee = VectorToolsState::Marquee{p, p, false, app.shift};
      if (!app.shift) deselect_objects(app);
      request_app_redraw(app);
      return;
    }
    const auto [index, id] = *hit;
    ObjectSelection now = object_selection(app);
    const std::uint64_t layer_id = layers_of(app).layers[index].id;
    const bool same_layer = now.layer == layer_id;
    // An object of a selection that spans layers, pressed on a layer other than the first
    // one's: the whole selection moves.
    if (!same_layer && !app.shift && std::find(now.ids.begin(), now.ids.end(), id) != now.ids.end())
      if (const auto primary = selection_layer_index(app, now)) {
        begin_move(app, *primary, std::set<std::uint64_t>(now.ids.begin(), now.ids.end()), p);
        request_app_redraw(app);
        return;
      }
    std::vector<std::uint64_t> ids = same_layer ? now.ids : std::vector<std::uint64_t>{};
    const bool selected = std::find(ids.begin(), ids.end(), id) != ids.end();
    if (app.shift && selected) {
      std::erase(ids, id);  // Shift on a selected object takes it out, and moves nothing
      select_only(app, layer_id, std::move(ids));
      request_app_redraw(app);
      return;
    }
    if (!selected) ids = app.shift ? (ids.push_back(id), ids) : std::vector<std::uint64_t>{id};
    select_only(app, layer_id, ids);
    const std::optional<std::size_t> active = layer_index_of(layers_of(app), layer_id);
    if (active) begin_move(app, *active, std::set<std::uint64_t>(ids.begin(), ids.end()), p);
  } else if (e.phase == kPointerMoved) {
    if (st.marquee) st.marquee->current = p;
    if (drag_arc_handle(app, p)) return;
    if (st.drag && !drag_begun(app, *st.drag, p)) return request_app_redraw(app);
    const bool first_move = st.drag && !st.drag->moved_once;
    if (first_move && !start_move_copies(app, *st.drag)) {
      st.drag.reset();
    } else if (st.drag) {
      // Refused, the drag previews by drawing the layer's changed tiles each frame instead.
      if (first_move && drag_lifts_alone(app, *st.drag)) (void)begin_live_object_edit(app);
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
    }
  } else if (e.phase == kPointerUp) {
    if (st.marquee) {
      st.marquee->current = p;
      commit_marquee(app);
    }
    if (drag_arc_handle(app, p)) {
      commit_drag(app);
    } else if (st.drag && !drag_begun(app, *st.drag, p)) {
      st.drag.reset();  // a click: nothing was lifted or moved, and no step is recorded
    } else if (st.drag) {
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
      commit_drag(app);
    }
  }
  request_app_redraw(app);
}

void vector_context_click(ToolsPart& app, double x, double y) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector || !vector_tools_have_history(app)) return;
  // A gesture under way keeps its selection.
  if (app.vector_tools) {
    const VectorToolsState& st = *app.vector_tools;
    if (st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width) return;
  }
  const auto p = canvas_point(app, x, y);
  if (!p) return;
  const VectorPoint at{std::clamp((*p)[0], 0.0f, float(app.live->content.width)),
                       std::clamp((*p)[1], 0.0f, float(app.live->content.height))};
  const auto hit = node_under(app, at);
  if (!hit) return;
  const ObjectSelection now = object_selection(app);
  if (std::find(now.ids.begin(), now.ids.end(), hit->second) != now.ids.end()) return;
  select_only(app, layers_of(app).layers[hit->first].id, {hit->second});
  request_app_redraw(app);
}

std::optional<HandleLayout> vector_selection_handles(CanvasPart& app) {
  const auto box = selection_box(app);
  if (!box) return std::nullopt;
  return handles_of(app, box->second);
}

std::optional<BoundsRect> chosen_things_box(ToolsPart& app) {
  if (!app.live || !vector_tools_have_history(app)) return std::nullopt;
  std::optional<BoundsRect> box;
  if (const auto objects = selection_box(app)) box = objects->second;
  for (const ChosenRasterLayer& l : cached_movable_chosen_raster_layers(app, state_of(app).chosen_layers))
    box = box ? BoundsRect{std::min((*box)[0], l.box[0]), std::min((*box)[1], l.box[1]), std::max((*box)[2], l.box[2]),
                           std::max((*box)[3], l.box[3])}
              : l.box;
  return box;
}

std::vector<ArcHandleMark> vector_arc_handle_marks(ToolsPart& app) {
  std::vector<ArcHandleMark> out;
  if (!app.live || !app.vector_tools) return out;
  const VectorToolsState& st = *app.vector_tools;
  // Another gesture of the tools hides them; the handle being dragged is marked.
  if ((st.drag && !st.drag->arc) || st.marquee) return out;
  const auto target = single_arc_object(app);
  if (!target) return out;
  for (const ArcHandleSpot& spot : arc_handle_spots(*target->object, target->world))
    out.push_back({spot.kind, spot.point, st.drag && st.drag->arc->kind == spot.kind});
  return out;
}

}  // namespace quoril
