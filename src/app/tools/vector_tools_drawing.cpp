// The vector tools that draw new paths and shapes: the shape tools, the Pen and its anchor
// session, the Curvature tool, the Pencil and the Vector Brush, and the pen path drawn point by
// point.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "document/layers.h"
#include "platform/window.h"
#include "tiles/tile_store.h"
#include "tools/vector/curvature.h"
#include "tools/vector/freehand.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/pen_session.h"
#include "tools/vector/points.h"
#include "ui/dialogs/prompts.h"
#include "ui/tools/vector_tool_options.h"
#include "vector/geometry/anchor_rules.h"
#include "vector/geometry/node_edits.h"
#include "vector/geometry/on_canvas.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {
using namespace tool;
}  // namespace

// ---------------------------------------------------------------------------------------
// The shape tools

std::optional<VectorObject> shape_of(ToolsPart& app, const VectorToolsState::ShapeDrag& d, std::uint64_t id) {
  // Shift and Alt are read from the app at each call and are not kept in the drag, so pressing or
  // letting go of a key between two calls changes the shape built from the same two points.
  const auto [start, end] = constrained_shape_drag(d.tool, d.start, d.current, {app.shift, app.alt});
  return build_live_shape_object(d.tool, start, end, id, state_of(app).shape_options, drawing_defaults(app));
}

// Runs the same build as the finished drag, so preview and result agree. It passes id 0 and takes
// nothing from next_id, because this object is never inserted here.
std::optional<VectorObject> vector_shape_preview(ToolsPart& app, const VectorToolsState::ShapeDrag& drag) {
  return shape_of(app, drag, 0);
}

// Turns the pending drag into a new object. The drag is copied and cleared before anything can
// fail, so each early return below still leaves no drag behind.
void finish_shape_drag(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.shape) return;
  const VectorToolsState::ShapeDrag d = *st.shape;
  st.shape.reset();
  st.last_snap.reset();
  request_app_redraw(app);
  const auto id = next_id(app);
  // Without an id, or when the builder returns nothing for this drag, the drag simply ends and no
  // object is inserted.
  if (!id) return;
  auto object = shape_of(app, d, *id);
  if (!object) return;
  const std::vector<VectorNodeList> lists = graphic_lists(app);
  object->name = unique_object_name(shape_base_name(d.tool), lists);
  insert_new_object(app, std::move(*object));
}

void shape_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    // Only the start is snapped here. The current point begins at the raw position and is replaced
    // by a snapped one on the next move or on release.
    st.shape = VectorToolsState::ShapeDrag{tool, snap_point(app, p), p};
  } else if (st.shape && e.phase == kPointerMoved) {
    st.shape->current = snap_point(app, p);
  } else if (st.shape && e.phase == kPointerUp) {
    // The click test below compares canvas distances on both axes, without scaling for zoom. From
    // (10, 10) a release at (11, 11) counts as a click, while one at (12, 10) differs by 2 on x
    // and finishes as a drag.
    st.shape->current = snap_point(app, p);
    // A click, not a drag, asks for the shape's exact size instead.
    if (std::abs(st.shape->current[0] - st.shape->start[0]) < 1.5f &&
        std::abs(st.shape->current[1] - st.shape->start[1]) < 1.5f) {
      // The tool and start point are copied out first, since the reset destroys the drag that
      // holds them.
      const ToolId shape_tool = st.shape->tool;
      const VectorPoint at = st.shape->start;
      st.shape.reset();
      st.last_snap.reset();
      show_shape_size_dialog(app, shape_tool, at);
      return;
    }
    finish_shape_drag(app);
  }
  request_app_redraw(app);
}

// Builds a shape from typed sizes instead of a drag. What `first` and `second` mean depends on the
// tool: width and height from the corner `at` by default, length and angle in degrees for a line,
// and the size of a box centred on `at` for polygon, star and spiral. Shift and Alt play no part,
// because the points bypass constrained_shape_drag.
void create_shape_at(ToolsPart& app, ToolId tool, VectorPoint at, float first, float second) {
  if (!vector_tools_have_history(app) || !std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(first) ||
      !std::isfinite(second))
    return;
  // Edits still in progress have to be settled before the new object is made; if that does not
  // succeed, nothing is created.
  if (!settle_object_edits(app)) return;
  VectorPoint start = at, end{at[0] + first, at[1] + second};
  if (tool == tool::kGraphicLine) {
    // Degrees become radians for cos and sin. With first = 100 and second = 90, the end lies about
    // 100 units along the y axis from `at` and practically 0 along x.
    const float turn = second * std::numbers::pi_v<float> / 180.0f;
    end = {at[0] + first * std::cos(turn), at[1] + first * std::sin(turn)};
  } else if (tool == tool::kGraphicPolygon || tool == tool::kGraphicStar || tool == tool::kGraphicSpiral) {
    // Half of each size goes to either side. For `at` (50, 50), first = 40 and second = 20, the
    // box runs from (30, 40) to (70, 60).
    start = {at[0] - first * 0.5f, at[1] - second * 0.5f};
    end = {at[0] + first * 0.5f, at[1] + second * 0.5f};
  }
  const auto id = next_id(app);
  if (!id) return;
  auto object = build_live_shape_object(tool, start, end, *id, state_of(app).shape_options, drawing_defaults(app));
  if (!object) return;
  object->name = unique_object_name(shape_base_name(tool), graphic_lists(app));
  insert_new_object(app, std::move(*object));
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Pen

namespace {

// One edit of one object on its layer as an undo step; the object becomes the selection, or
// leaves it when the edit emptied it. `edit` returns false when it changed nothing.
void commit_object_edit(ToolsPart& app, std::uint64_t layer_id, std::uint64_t object_id,
                        const std::function<bool(VectorNodeList&)>& edit) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !reachable(doc, *index)) return;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  // The edit works on a copy of the node list, so an edit that returns false is dropped without
  // the document having been touched.
  VectorNodeList after = before;
  if (!edit(after)) return;
  const VectorObject* o = find_object_by_id(after, object_id);
  // An object left without sub-paths has nothing to draw, so it is taken out of the list within
  // the same undo step as the edit that emptied it.
  const bool emptied = o != nullptr && o->subpaths.empty();
  if (emptied) remove_objects_by_id(after, {object_id});
  // The selection changes only after the commit has succeeded. A removed object must not be
  // selected by its id, hence the separate deselect.
  if (!commit_edited_objects(app, {SceneChange{before, layer_id, std::move(after)}})) return;
  if (emptied) return deselect_objects(app);
  select_only(app, layer_id, {object_id});
}

// A Pen press on an anchor deletes it (Alt: turns it between corner and smooth).
bool edit_anchor(VectorNodeList& nodes, const PenHit& hit, bool convert) {
  // Becomes true only once the object, sub-path and anchor indices have all passed their checks. A
  // stale hit therefore returns false, and commit_object_edit records no undo step.
  bool changed = false;
  (void)edit_node_by_id(nodes, hit.object_id, [&](VectorNode& node) {
    VectorObject* o = node.object();
    if (o == nullptr || hit.subpath >= o->subpaths.size()) return;
    SubPath& sp = o->subpaths[hit.subpath];
    if (hit.index >= sp.anchors.size()) return;
    if (convert) {
      Anchor& a = sp.anchors[hit.index];
      // Any anchor that is not a corner becomes one, with both handles collapsed onto its position
      // so the curve no longer bends there. A corner goes the other way through set_anchor_kind,
      // which gets the whole sub-path rather than the single anchor.
      if (a.kind != AnchorKind::Corner) {
        a.kind = AnchorKind::Corner;
        a.in_handle = a.out_handle = a.pos;
      } else {
        set_anchor_kind(sp, hit.index, AnchorKind::Smooth);
      }
    } else {
      // Deleting the last anchor also deletes its sub-path. If that was the object's only
      // sub-path, commit_object_edit sees an empty object and removes it.
      sp.anchors.erase(sp.anchors.begin() + std::ptrdiff_t(hit.index));
      if (sp.anchors.empty()) o->subpaths.erase(o->subpaths.begin() + std::ptrdiff_t(hit.subpath));
    }
    // The anchors no longer follow from the live shape's parameters, so the parameters are dropped
    // and the object carries on as a plain path.
    o->live.reset();
    changed = true;
  });
  return changed;
}

// A press on an open end continues that path: its anchors, on the canvas, become the
// session, turned round when it continues from the first anchor.
void continue_open_path(ToolsPart& app, std::uint64_t layer_id, const PenHit& hit) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !reachable(doc, *index)) return;
  const VectorNodeList& nodes = doc.layers[*index].graphic->nodes;
  const VectorObject* o = find_object_by_id(nodes, hit.object_id);
  const auto world = object_world_transform(nodes, hit.object_id);
  if (!o || !world || hit.subpath >= o->subpaths.size()) return;
  // The session gets its own copy. The document keeps the old path until finish_path_edit writes
  // the result back.
  std::vector<Anchor> anchors = o->subpaths[hit.subpath].anchors;
  // Stored anchors are in the object's own space while pen presses arrive in canvas space.
  // Positions and handles are all mapped here, and finish_path_edit applies the inverse transform
  // on the way back.
  for (Anchor& a : anchors)
    for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) *q = apply_transform(*world, *q);
  // New points are added at the end of the list, so a path A, B, C continued from A becomes C, B,
  // A. Reversing the direction also makes each incoming handle the outgoing one, so the two are
  // swapped to keep the curve's form.
  if (hit.first) {
    std::reverse(anchors.begin(), anchors.end());
    for (Anchor& a : anchors) std::swap(a.in_handle, a.out_handle);
  }
  VectorToolsState& st = state_of(app);
  PenSession s;
  s.anchors = std::move(anchors);
  s.preview = s.anchors.back().pos;
  st.pen = std::move(s);
  // Remembering the origin makes finish_path_edit replace this sub-path instead of adding a new
  // object.
  st.pen_source = VectorToolsState::PenSource{layer_id, hit.object_id, hit.subpath};
}

// A Pen press without a session on existing artwork edits it; false when it met none.
bool pen_edit_press(ToolsPart& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  // Layers are searched from the highest index down and the first one hit takes the press. The
  // test-then-decrement form keeps the unsigned index from wrapping, also when there are no
  // layers.
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const auto hit = pen_hit_test(doc.layers[i].graphic->nodes, p, reach(app, 7.0f), reach(app, 5.0f));
    if (!hit) continue;
    const std::uint64_t layer_id = doc.layers[i].id;
    // A segment hit inserts an anchor whether or not Alt is held. For the other hits Alt comes
    // first: on an open end it converts the anchor instead of continuing the path.
    if (hit->kind == PenHit::Kind::Segment) {
      commit_object_edit(app, layer_id, hit->object_id, [&](VectorNodeList& nodes) {
        return insert_anchor_by_id(nodes, hit->object_id, hit->subpath, hit->index, hit->t).found;
      });
    } else if (hit->kind == PenHit::Kind::Anchor || app.alt) {
      commit_object_edit(app, layer_id, hit->object_id,
                         [&](VectorNodeList& nodes) { return edit_anchor(nodes, *hit, app.alt); });
    } else {
      continue_open_path(app, layer_id, *hit);
    }
    // The press counts as used even if the edit changed nothing, so pen_event does not start a new
    // path on top of the artwork it met.
    return true;
  }
  return false;
}

}  // namespace

// Ends the pen session and stores its path, either back into the sub-path it continued or as a new
// object. Session and source are moved out and cleared together first, so a later session cannot
// inherit an old source.
void finish_path_edit(ToolsPart& app, bool closed) {
  VectorToolsState& st = state_of(app);
  if (!st.pen) return;
  const PenSession s = std::move(*st.pen);
  st.pen.reset();
  const auto source = std::exchange(st.pen_source, std::nullopt);
  request_app_redraw(app);
  // A single anchor makes no segment, so such a session ends without adding or changing anything.
  if (s.anchors.size() < 2 || !vector_tools_have_history(app)) return;
  // Two anchors closed would draw the same segment there and back: such a path stays open.
  closed = closed && s.anchors.size() > 2;
  if (source) {
    const DocumentLayers& doc = layers_of(app);
    const auto index = layer_index_of(doc, source->layer_id);
    const auto world =
        index && reachable(doc, *index) ? object_world_transform(doc.layers[*index].graphic->nodes, source->object_id)
                                        : std::nullopt;
    // The inverse is missing when the layer cannot be found or reached, when the object is gone,
    // or when its transform cannot be inverted. In each case the anchors have no way back into
    // object space, so the user gets a notice instead.
    const auto inverse = world ? invert_affine_2d(*world) : std::nullopt;
    if (!inverse) return show_notice(app, tr_text("notice.vtools.finish_failed"), tr_text("notice.vtools.source_gone"));
    commit_object_edit(app, source->layer_id, source->object_id, [&](VectorNodeList& nodes) {
      return set_subpath_by_id(nodes, source->object_id, s.anchors, *inverse, source->subpath, closed).found;
    });
    return;
  }
  add_path_object(app, pen_session_subpath(s, closed));
}

namespace {

// Longest gap between two presses that still counts as a double click, shared by the Pen and the
// Curvature tool.
constexpr double kDoubleClickSeconds = 0.35;

}  // namespace

// Drives the Pen from pointer events. A press extends the session, edits artwork or starts a
// session; moves shape the pressed point; the release decides whether the path closes.
void pen_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint pointer) {
  VectorToolsState& st = state_of(app);
  const float first_reach = reach(app, 16.0f);
  if (e.phase == kPointerDown) {
    const VectorPoint p = snap_point(app, pointer);
    const auto now = std::chrono::steady_clock::now();
    // Distance is measured in the event's own coordinates, so canvas zoom does not affect it. A
    // second press offset by (5, 5) is about 7.1 away and counts; one offset by (6, 6) is about
    // 8.5 away and does not.
    const bool twice = st.last_pen_press &&
                       std::chrono::duration<double>(now - *st.last_pen_press).count() < kDoubleClickSeconds &&
                       std::hypot(float(e.x) - st.last_pen_press_window[0], float(e.y) - st.last_pen_press_window[1]) <= 8.0f;
    if (twice) {
      // Clearing the time keeps a quick third press from pairing with the second one.
      st.last_pen_press.reset();
      // A double click ends the path open, except near the first anchor, where the press goes on
      // to the session below so that the path can still be closed.
      if (st.pen && st.pen->anchors.size() > 1 && !pen_reaches_first_anchor(*st.pen, p, first_reach)) {
        finish_path_edit(app, false);
        return;
      }
    } else {
      st.last_pen_press = now;
      st.last_pen_press_window = {float(e.x), float(e.y)};
    }
    if (st.pen) {
      // Both points go to the session: `p` as pressed and `placed` with the Shift constraint
      // relative to the existing anchors. Snapping is off here because `p` has already been
      // through snap_point.
      const VectorPoint placed = snap_pen_point(st.pen->anchors, p, app.shift ? Constrain::Yes : Constrain::No,
                                                Snapping::Off, pixel_scale(app));
      pen_session_press(*st.pen, p, placed, first_reach);
    } else if (!pen_edit_press(app, p)) {
      // Reached only when the press met no artwork. A locked active layer refuses a new path,
      // though artwork on other reachable layers could still be edited above.
      const DocumentLayers& doc = layers_of(app);
      if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].locked) return;
      st.pen = start_pen_session(p);
    }
  } else if (st.pen && e.phase == kPointerMoved) {
    pen_session_drag(*st.pen, pointer, reach(app, 6.0f), app.alt);
  } else if (st.pen && e.phase == kPointerUp) {
    // Closing waits for the release. finish_path_edit destroys the session, so st.pen must not be
    // used after this call.
    if (pen_session_release(*st.pen) == PenRelease::Close) finish_path_edit(app, true);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Curvature tool

void finish_curvature_path(ToolsPart& app, bool closed) {
  VectorToolsState& st = state_of(app);
  if (!st.curvature) return;
  const std::vector<VectorPoint> points = std::move(st.curvature->points);
  st.curvature.reset();
  request_app_redraw(app);
  if (points.size() < 2 || !vector_tools_have_history(app)) return;
  // Closing needs at least three points. The same condition goes to the anchor builder and to the
  // sub-path flag, because the curve through the ends has to match the way the path is joined.
  add_path_object(app, SubPath{curvature_anchors(points, closed && points.size() >= 3), closed && points.size() >= 3});
}

// Drives the Curvature tool, where the user places points and curvature_anchors later derives the
// curve through them. A press adds or grabs a point, and moving before the release drags it.
void curvature_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint pointer) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    const VectorPoint p = snap_point(app, pointer);
    const auto now = std::chrono::steady_clock::now();
    const bool twice =
        st.last_pen_press && std::chrono::duration<double>(now - *st.last_pen_press).count() < kDoubleClickSeconds &&
        std::hypot(float(e.x) - st.last_pen_press_window[0], float(e.y) - st.last_pen_press_window[1]) <= 8.0f;
    // These are the same press fields that the Pen uses. A double click clears the time, so a
    // third quick press starts a new pair.
    st.last_pen_press = twice ? std::nullopt : std::optional(now);
    st.last_pen_press_window = {float(e.x), float(e.y)};
    // The first press of the pair has already added or grabbed its point, so the second one only
    // ends the path, left open.
    if (twice && st.curvature) {
      finish_curvature_path(app, false);
      return;
    }
    if (!st.curvature) {
      const DocumentLayers& doc = layers_of(app);
      if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].locked) return;
      st.curvature = VectorToolsState::Curvature{};
    }
    VectorToolsState::Curvature& c = *st.curvature;
    const float grab = reach(app, 7.0f);
    // With three or more points, a press on the first one closes the path, and this is tested
    // before grabbing. With only one or two points, the same press grabs the first point for
    // dragging.
    if (c.points.size() >= 3 && point_distance(c.points.front(), p) <= grab) {
      finish_curvature_path(app, true);
      return;
    }
    // A press near an existing point takes hold of it. Otherwise a new point is appended and made
    // active, so the same press can go on to drag it into place.
    c.active = curvature_point_at(c.points, p, grab);
    if (!c.active) {
      c.points.push_back(p);
      c.active = c.points.size() - 1;
    }
    c.pointer = p;
    c.dragging = true;
  } else if (st.curvature && e.phase == kPointerMoved) {
    VectorToolsState::Curvature& c = *st.curvature;
    // The pointer is tracked even when no button is down, but a point moves only while dragging.
    // The index is checked against the list before it is used.
    c.pointer = snap_point(app, pointer);
    if (c.dragging && c.active && *c.active < c.points.size()) c.points[*c.active] = c.pointer;
  } else if (st.curvature && e.phase == kPointerUp) {
    st.curvature->dragging = false;
    st.last_snap.reset();
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Pencil and the Vector Brush

namespace {

// A Pencil stroke whose two ends lie on the one selected path (within 8 screen pixels, on one
// sub-path) redraws the stretch between them as one undo step; false when it does not apply.
bool reshape_selected_path(ToolsPart& app, const SubPath& stroke) {
  const ObjectSelection& s = object_selection(app);
  // Reshaping needs exactly one selected object with a known layer, and a stroke with at least two
  // anchors to provide two ends.
  if (s.ids.size() != 1 || !s.layer || stroke.anchors.size() < 2) return false;
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, *s.layer);
  if (!index || !reachable(doc, *index)) return false;
  const VectorNodeList& nodes = doc.layers[*index].graphic->nodes;
  const std::uint64_t id = s.ids[0];
  const VectorObject* o = find_leaf_object_by_id(nodes, id);
  const auto world = object_world_transform(nodes, id);
  // A live shape keeps its geometry in its parameters: it is not redrawn by hand.
  if (!o || o->live || !world) return false;
  const auto inverse = invert_affine_2d(*world);
  if (!inverse) return false;
  // The stroke is in canvas space, so a copy of the path is mapped there for the comparison. The
  // stored object stays as it is until the commit, which maps the new anchors back with the
  // inverse.
  std::vector<SubPath> on_canvas = o->subpaths;
  for (SubPath& sp : on_canvas)
    for (Anchor& a : sp.anchors)
      for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) *q = apply_transform(*world, *q);
  const auto reshaped = reshape_stretch(on_canvas, stroke, reach(app, 8.0f));
  if (!reshaped) return false;
  commit_object_edit(app, *s.layer, id, [&](VectorNodeList& list) {
    return set_subpath_by_id(list, id, reshaped->path.anchors, *inverse, reshaped->subpath, reshaped->path.closed).found;
  });
  // True tells finish_drawn_path that the stroke has been used up and must not become a new path
  // as well.
  return true;
}

}  // namespace

VectorObject drawn_path_object(DocumentsPart& app, const VectorToolsState::Freehand& f, std::uint64_t id, SubPath sp) {
  VectorObject object = build_path_object(id, std::move(sp), drawing_defaults(app));
  // This replaces the appearance set by build_path_object with one that keeps its fills. It
  // applies to the Pencil alone, and only while the option is on.
  if (f.tool == kPencil && app_vector_tool_bar_state(app).fill_new_pencil_strokes)
    object.appearance = drawing_appearance(drawing_defaults(app), DropFills::No);
  if (f.tool == kGraphicBrush) {
    // The recorded pressures become one width profile, given to every stroke row. Other kinds of
    // row have no use for it and are left alone.
    const auto profile = resample_width_profile(f.points, f.pressures);
    for (AppearanceItem& row : object.appearance.rows)
      if (row.kind == AppearanceRowKind::Stroke) row.width_profile = profile;
  }
  return object;
}

// Ends a Pencil or Brush stroke: fits a sub-path to the samples, then either reshapes the selected
// path or inserts a new object. The stroke is moved out and cleared first, so no early return
// leaves it pending.
void finish_drawn_path(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.freehand) return;
  const VectorToolsState::Freehand f = std::move(*st.freehand);
  st.freehand.reset();
  request_app_redraw(app);
  auto sp = freehand_subpath(f.points, st.pencil_fidelity);
  if (!sp || !vector_tools_have_history(app)) return;
  const VectorToolBarState options = app_vector_tool_bar_state(app);
  // Reshaping is tried before the closing test and before an id is taken, since a stroke that
  // redraws existing artwork needs neither.
  if (f.tool == kPencil && options.reshape_selected_paths && reshape_selected_path(app, *sp)) return;
  if (f.tool == kPencil) {
    // Dividing by the pixel scale turns the option's distance into canvas units, the units of the
    // samples. A distance of 10 at scale 2 allows a gap of 5.
    const float gap = options.path_close_distance / pixel_scale(app);
    sp->closed = freehand_closes(f.points, gap, sp->anchors.size());
  }
  const auto id = next_id(app);
  if (!id) return;
  VectorObject object = drawn_path_object(app, f, *id, std::move(*sp));
  const std::vector<VectorNodeList> lists = graphic_lists(app);
  object.name = unique_object_name(f.tool == kGraphicBrush ? "Brush path" : "Path", lists);
  insert_new_object(app, std::move(object));
}

void freehand_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    // Each press replaces any earlier stroke and records its first sample at once, so the later
    // branch has a last point to measure from.
    st.freehand = VectorToolsState::Freehand{tool, {}, {}};
    record_freehand_sample(st.freehand->points, st.freehand->pressures, p, e.pressure);
  } else if (st.freehand && !st.freehand->points.empty()) {
    // Samples are spaced about one screen pixel apart, but never closer than half a canvas unit.
    // Scale 0.5 gives a step of 2, scale 1 gives 1, and scale 4 gives 0.5 rather than 0.25. The
    // 0.01 floor prevents division by zero.
    const float step = std::max(1.0f / std::max(pixel_scale(app), 0.01f), 0.5f);
    const VectorPoint last = st.freehand->points.back();
    if (std::hypot(p[0] - last[0], p[1] - last[1]) >= step)
      record_freehand_sample(st.freehand->points, st.freehand->pressures, p, e.pressure);
    // The release position goes through the same spacing test before the stroke is finished, so a
    // release very close to the last sample adds no point.
    if (e.phase == kPointerUp) finish_drawn_path(app);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The pen path drawn point by point

void pen_path_press(ToolsPart& app, VectorPoint at, double x, double y) {
  if (!app.live || !std::isfinite(at[0]) || !std::isfinite(at[1])) return;
  VectorToolsState& st = state_of(app);
  const VectorPoint p = snap_point(app, at);
  // Without a main window the scale factor falls back to 1.
  const float backing = app.main_window ? float(window_scale_factor(app.main_window)) : 1.0f;
  const float radius = pen_hit_radius(backing, app_view_zoom_factor(app).value_or(pixel_scale(app)), 1.0f / pixel_scale(app));
  // This path keeps its click record in pen_path_click, apart from the press fields used by
  // pen_event. The window position x, y is used for the double click, the snapped canvas point for
  // placing.
  const bool twice = pen_double_click(st.pen_path_click, std::chrono::steady_clock::now(), {x, y}, backing);
  // This is the overload that takes the path state, not a recursive call; the wrappers below pair
  // with their overloads in the same way. Any result other than Redraw finishes the path, closed
  // only for FinishClosed.
  const PenPressResult result = pen_path_press(st.pen_path, p, radius, twice);
  if (result == PenPressResult::Redraw) return request_app_redraw(app);
  finish_pen_path(app, result == PenPressResult::FinishClosed);
}

void pen_path_drag(ToolsPart& app, VectorPoint at) {
  // pen_path_pending also proves that vector_tools is not null, which the next line relies on.
  if (!app.live || !pen_path_pending(app) || !std::isfinite(at[0]) || !std::isfinite(at[1])) return;
  pen_path_drag(app.vector_tools->pen_path, snap_point(app, at));
  request_app_redraw(app);
}

void pen_path_release(ToolsPart& app) {
  if (app.vector_tools) pen_path_release(app.vector_tools->pen_path);
}

// False both when the tools state does not exist yet and when no path is under way, so callers
// need no null check of their own.
bool pen_path_pending(const ToolsPart& app) { return app.vector_tools && app.vector_tools->pen_path.state != PenPathState::None; }

void finish_pen_path(ToolsPart& app, bool close) {
  if (!pen_path_pending(app)) return;
  // The path is finished before the checks on the document and its history, so those checks decide
  // only whether the result is added as an object.
  std::optional<SubPath> path = finish_pen_path(app.vector_tools->pen_path, close);
  request_app_redraw(app);
  if (!path || !app.live || !vector_tools_have_history(app)) return;
  add_path_object(app, std::move(*path));
}

// The return value tells the caller whether there was a path to cancel; with none pending, nothing
// is redrawn.
bool cancel_pen_path(ToolsPart& app) {
  if (!pen_path_pending(app)) return false;
  cancel_pen_path(app.vector_tools->pen_path);
  request_app_redraw(app);
  return true;
}

}  // namespace quoril
