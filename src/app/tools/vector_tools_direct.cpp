// The Direct Selection tool: presses on anchors, handles, corner widgets, segments and the
// box round the selected anchors, their drags, and its marquee of anchors.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "document/layers.h"
#include "tools/vector/direct_parts.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/transform_handles.h"
#include "vector/geometry/anchor_rules.h"

namespace quoril {

namespace {

// A press on a handle of the box round two or more selected anchors scales or turns them.
bool press_anchor_box(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  const auto to_window = canvas_to_window(app);
  if (!index || !to_window || s.anchors.size() < 2) return false;
  const Layer& layer = layers_of(app).layers[*index];
  const auto box = selected_anchors_box(layer.graphic->nodes, s.anchors);
  if (!box) return false;
  const auto handle = transform_handle_hit(handles_of(app, *box), *to_window, {float(e.x), float(e.y)},
                                           points_reach(app, 12.0f) * pixel_scale(app));
  if (!handle) return false;
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.anchors = s.anchors;
  d.anchor_box = true;
  d.transform = kIdentityTransform;
  d.box_handle = handle;
  d.box = *box;
  state_of(app).drag = std::move(d);
  return true;
}

// The selection a press on a part of `id` leaves: the object first among the selected ones
// (alone without Shift when it was not selected yet).
std::vector<std::uint64_t> focused_ids(const ObjectSelection& now, std::uint64_t layer_id, std::uint64_t id, bool shift) {
  std::vector<std::uint64_t> ids = now.layer == layer_id ? now.ids : std::vector<std::uint64_t>{};
  const bool selected = std::find(ids.begin(), ids.end(), id) != ids.end();
  if (!selected && !shift) ids.clear();
  std::erase(ids, id);
  ids.insert(ids.begin(), id);
  return ids;
}

// The anchors whose handles show and may be taken: the selected ones, and the anchor whose
// part the last press took on the focused path.
std::vector<SelectedAnchorEntry> anchors_with_handles(ToolsPart& app, const ObjectSelection& s) {
  std::vector<SelectedAnchorEntry> shown = s.anchors;
  const auto& pressed = state_of(app).pressed_anchor;
  if (pressed && !s.ids.empty() && pressed->object_id == s.ids.front()) shown.push_back(*pressed);
  sort_anchor_entries(shown);
  return shown;
}

// The leaf under `p` a Direct Selection press selects, from the top layer down: inside
// isolation only the isolated group's children on the active layer.
std::optional<std::pair<std::size_t, std::uint64_t>> direct_body_at(DocumentsPart& app, VectorPoint p, float tolerance) {
  const DocumentLayers& doc = layers_of(app);
  const std::vector<std::uint64_t>& path = isolation_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i) || (!path.empty() && i != doc.active_layer)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (path.empty()) {
      if (const auto id = leaf_object_at(nodes, p, tolerance)) return std::pair{i, *id};
    } else if (const auto scope = resolve_isolation_path(nodes, path)) {
      if (const auto id = leaf_object_at(*scope->children, p, tolerance, scope->world)) return std::pair{i, *id};
    }
  }
  return std::nullopt;
}

// A Direct Selection press, in this order: the arc handles, the anchor box's handles (an
// anchor on top of one wins), the focused path's nearest anchor, shown handle or corner
// widget, then any live shape's corner widget and any path's anchor, then a segment of the
// focused path, then the object under the press (selected, nothing dragged), else a marquee.
void direct_press(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (press_arc_handle(app, p)) return;
  DocumentLayers& doc = layers_of(app);
  const ObjectSelection now = object_selection(app);
  const float part_reach = points_reach(app, 8.0f);
  const auto focus_index = selection_layer_index(app, now);
  std::optional<FocusedPart> focus;
  if (focus_index && !now.ids.empty())
    focus = focused_part_at(doc.layers[*focus_index].graphic->nodes, now.ids.front(), p, part_reach,
                            reach(app, kMinOverlayHandle), anchors_with_handles(app, now));
  if (!(focus && focus->part == AnchorPart::Anchor) && press_anchor_box(app, e, p)) {
    st.pressed_anchor.reset();
    return;
  }
  struct Grab {
    std::size_t layer = 0;
    SelectedAnchorEntry at;
    AnchorPart part = AnchorPart::Anchor;
    std::optional<SegmentGrab> segment;
  };
  std::optional<Grab> grab;
  if (focus && !focus->hidden) grab = Grab{*focus_index, {now.ids.front(), focus->subpath, focus->anchor}, focus->part, {}};
  // Nothing of the focused path: any live shape's corner widget, then any path's anchor.
  for (std::size_t i = doc.layers.size(); !focus && !grab && i-- > 0;)
    if (reachable(doc, i))
      if (const auto c = live_corner_widget_at(doc.layers[i].graphic->nodes, p, part_reach))
        grab = Grab{i, {c->object_id, c->subpath, c->anchor}, AnchorPart::CornerRadius, {}};
  for (std::size_t i = doc.layers.size(); !focus && !grab && i-- > 0;)
    if (reachable(doc, i))
      if (const auto a = anchor_part_at(doc.layers[i].graphic->nodes, p, part_reach, {}))
        grab = Grab{i, a->anchor, AnchorPart::Anchor, {}};
  // A segment of the focused path wins over the body under it.
  if (!grab && focus_index && !now.ids.empty())
    if (const auto segment = segment_at(doc.layers[*focus_index].graphic->nodes, now.ids.front(), p, points_reach(app, 6.0f)))
      grab = Grab{*focus_index, {segment->object_id, segment->subpath, segment->segment}, AnchorPart::Anchor, segment};
  if (grab) {
    const Layer& layer = doc.layers[grab->layer];
    const bool same_layer = now.layer == layer.id;
    std::vector<SelectedAnchorEntry> anchors = same_layer ? now.anchors : std::vector<SelectedAnchorEntry>{};
    std::vector<SelectedAnchorEntry>& corners = st.corner_selection;
    if (!same_layer) corners.clear();
    // Without Shift a press keeps a selection the part is in, else takes just the part; Shift
    // adds the part or takes it out.
    const auto choose = [&](std::vector<SelectedAnchorEntry>& list) {
      const bool in = std::find(list.begin(), list.end(), grab->at) != list.end();
      if (app.shift && in) std::erase(list, grab->at);
      else if (app.shift) list.push_back(grab->at);
      else if (!in) list = {grab->at};
    };
    const bool corner = grab->part == AnchorPart::CornerRadius;
    if (grab->segment || (grab->part != AnchorPart::Anchor && !corner)) {
      anchors.clear();
      corners.clear();
    } else if (corner) {
      std::erase_if(corners, [&](const SelectedAnchorEntry& c) { return c.object_id != grab->at.object_id; });
      choose(corners);
      anchors.clear();
    } else {
      choose(anchors);
      corners.clear();
    }
    select_only(app, layer.id, focused_ids(now, layer.id, grab->at.object_id, app.shift), anchors);
    st.pressed_anchor = grab->at;
    VectorToolsState::Drag d;
    d.layer_id = layer.id;
    d.before = layer.graphic->nodes;
    d.start = d.current = p;
    if (grab->segment) {
      d.segment = grab->segment;
    } else if (corner) {
      d.corner = CornerGrab{grab->at.object_id, grab->at.subpath, grab->at.anchor};
      d.corners = corners;
    } else if (grab->part != AnchorPart::Anchor) {
      d.handle = AnchorPartHit{grab->at, grab->part == AnchorPart::InHandle ? AnchorPartKind::InHandle
                                                                           : AnchorPartKind::OutHandle};
      d.pressed = grab->at;
    } else {
      // Pressed among two or more selected anchors, the drag moves them all; else just this one.
      const bool among = std::find(anchors.begin(), anchors.end(), grab->at) != anchors.end();
      d.anchors = among ? anchors : std::vector<SelectedAnchorEntry>{grab->at};
      d.pressed = grab->at;
    }
    st.drag = std::move(d);
    return;
  }
  st.corner_selection.clear();
  st.pressed_anchor.reset();
  if (const auto body = direct_body_at(app, p, points_reach(app, 4.0f))) {
    // The path under the press is selected, nothing dragged. With Alt (outside isolation)
    // each press on the same spot climbs one group further out from the selected node.
    const auto [index, leaf] = *body;
    const Layer& layer = doc.layers[index];
    std::uint64_t chosen = leaf;
    if (app.alt && isolation_of(app).empty()) {
      const std::vector<std::uint64_t> chain = group_chain_of(layer.graphic->nodes, leaf);
      const auto at = now.ids.size() == 1 && now.layer == layer.id ? std::find(chain.begin(), chain.end(), now.ids.front())
                                                                    : chain.end();
      if (at != chain.end()) chosen = std::next(at) != chain.end() ? *std::next(at) : *at;
    }
    select_only(app, layer.id, {chosen});
    return;
  }
  st.marquee = VectorToolsState::Marquee{p, p, true, app.shift};
  if (!app.shift) deselect_objects(app);
}

}  // namespace

void direct_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    direct_press(app, e, p);
  } else if (e.phase == kPointerMoved || e.phase == kPointerUp) {
    if (st.marquee) st.marquee->current = p;
    if (drag_arc_handle(app, p)) {
    } else if (st.drag && !drag_begun(app, *st.drag, p)) {
      // A click on an anchor, a handle or a segment selects it and moves nothing.
    } else if (st.drag && st.drag->anchor_box) {
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
    } else if (st.drag) {
      // A dragged anchor snaps as a point; a handle, a corner widget or a segment follows
      // the pointer.
      const bool free = st.drag->handle || st.drag->corner || st.drag->segment;
      st.drag->current = free ? p : snap_point(app, p);
      const VectorPoint raw{st.drag->current[0] - st.drag->start[0], st.drag->current[1] - st.drag->start[1]};
      st.drag->offset = app.shift && !st.drag->corner && !st.drag->segment ? constrain_offset_45(raw) : raw;
    }
    if (e.phase == kPointerUp) {
      st.last_snap.reset();
      commit_marquee(app);
      commit_drag(app);
    }
  }
  request_app_redraw(app);
}

std::optional<HandleLayout> vector_anchor_box_handles(CanvasPart& app) {
  if (!app.live) return std::nullopt;
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index || s.anchors.size() < 2) return std::nullopt;
  const auto box = selected_anchors_box(layers_of(app).layers[*index].graphic->nodes, s.anchors);
  if (!box) return std::nullopt;
  return handles_of(app, *box);
}

}  // namespace quoril
