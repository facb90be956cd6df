// The cutting tools (Knife, Scissors, Shape Builder) on one cut engine over every layer, the
// Vector Eraser, the Object Lasso's pick, and the Join tool.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "document/layers.h"
#include "tools/vector/builder_regions.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/vector_erase.h"
#include "ui/commands/error_text.h"
#include "ui/dialogs/prompts.h"
#include "vector/geometry/cut_candidates.h"
#include "vector/geometry/path_cut.h"

namespace quoril {

namespace {

using namespace tool;

// Runs the cut on the layers' lists as one undo step; the pieces become the selection. A
// refusal is told under `title` and nothing changes.
bool run_cut(ToolsPart& app, const PathCutRequest& request, std::vector<std::uint64_t> selected, const std::string& title) {
  if (!vector_tools_have_history(app)) return false;
  const DocumentLayers& doc = layers_of(app);
  std::vector<VectorNodeList> lists;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    lists.push_back(reachable(doc, i) ? doc.layers[i].graphic->nodes : VectorNodeList{});
  auto cut = run_path_cut(lists, selected, request, app.live->content.next_object_id);
  if (!cut) {
    show_notice(app, title, tr_error_text(cut.error()));
    return false;
  }
  std::vector<SceneChange> changes;
  std::optional<std::uint64_t> first_layer;
  for (std::size_t i = 0; i < doc.layers.size() && i < cut->layers.size(); ++i) {
    if (!reachable(doc, i) || cut->layers[i] == lists[i]) continue;
    changes.push_back({lists[i], doc.layers[i].id, std::move(cut->layers[i])});
    if (!first_layer) first_layer = doc.layers[i].id;
  }
  if (changes.empty()) return false;
  if (!commit_edited_objects(app, std::move(changes))) return false;
  app.live->content.next_object_id = cut->next_id;
  select_only(app, *first_layer, std::move(cut->selection));
  return true;
}

float gesture_length(const std::vector<VectorPoint>& points) {
  float length = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
  return length;
}

// The Object Lasso's polygon against the selection of the press: replaced, added to (Shift),
// taken from (Alt), or narrowed to what both hold (Shift and Alt).
void finish_lasso(DocumentsPart& app, const VectorToolsState::Gesture& g) {
  if (g.points.size() < 3) return;
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::uint64_t> hits;
  std::optional<std::uint64_t> layer_id;
  std::uint64_t budget = kLassoWorkBudget;
  for (std::size_t i = doc.layers.size(); i-- > 0 && !layer_id;) {
    if (!reachable(doc, i)) continue;
    auto found = nodes_in_lasso(doc.layers[i].graphic->nodes, g.points, budget);
    // The selection stays as the press found it.
    if (!found) return show_notice(app, tr_text("notice.vtools.lasso_failed"), object_reason_text(found.error()));
    hits = std::move(*found);
    if (!hits.empty()) layer_id = doc.layers[i].id;
  }
  const auto hit = [&](std::uint64_t id) { return std::find(hits.begin(), hits.end(), id) != hits.end(); };
  std::vector<std::uint64_t> ids;
  const std::vector<std::uint64_t>& before = g.before.ids;
  if (!g.shift && !g.alt) {
    ids = hits;
  } else if (!g.shift) {
    for (std::uint64_t id : before)
      if (!hit(id)) ids.push_back(id);
  } else if (!g.alt) {
    ids = before;
    for (std::uint64_t id : hits)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  } else {
    for (std::uint64_t id : before)
      if (hit(id)) ids.push_back(id);
  }
  if (ids.empty()) return deselect_objects(app);
  select_only(app, layer_id.value_or(g.before.layer.value_or(0)), std::move(ids));
}

// The Vector Eraser over the selected paths of the selection's layer, one undo step. With
// nothing selected it erases from every visible, unlocked path of the active layer (outside
// isolation), and the selection stays empty.
void erase_selection(ToolsPart& app, const std::vector<VectorPoint>& gesture) {
  ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const bool everything = s.ids.empty();
  if (everything && isolation_of(app).empty() && doc.active_layer < doc.layers.size() &&
      reachable(doc, doc.active_layer)) {
    s.layer = doc.layers[doc.active_layer].id;
    s.ids = visible_unlocked_ids(doc.layers[doc.active_layer].graphic->nodes);
  }
  const auto index = selection_layer_index(app, s);
  if (!index) return;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  std::uint64_t next = app.live->content.next_object_id;
  auto erased = erase_with_gesture(before, s.ids, gesture, eraser_radius(state_of(app)), next);
  if (!erased) return show_notice(app, tr_text("notice.vtools.erase_failed"), object_reason_text(erased.error()));
  if (!erased->changed) return;
  // Inside a clipping group the eraser may not take the mask or the last content away.
  if (auto refusal = check_clip_group_integrity(before, erased->nodes))
    return show_notice(app, tr_text("notice.vtools.erase_failed"), object_reason_text(*refusal));
  const std::uint64_t layer_id = *s.layer;
  if (!commit_edited_objects(app, {SceneChange{before, layer_id, std::move(erased->nodes)}})) return;
  app.live->content.next_object_id = next;
  if (everything || erased->selection.empty()) return deselect_objects(app);
  select_only(app, layer_id, std::move(erased->selection));
}

}  // namespace

void scissors_press(ToolsPart& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const auto hit = path_point_at(doc.layers[i].graphic->nodes, p, reach(app, 6.0f));
    if (!hit) continue;
    (void)run_cut(app, ScissorsCut{hit->subpath, hit->segment, hit->t}, {hit->object_id}, tr_text("notice.vtools.cut_failed"));
    return;
  }
}

void finish_gesture(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.gesture) return;
  const VectorToolsState::Gesture g = std::move(*st.gesture);
  st.gesture.reset();
  request_app_redraw(app);
  if (g.tool == kGraphicLasso) return finish_lasso(app, g);
  const std::vector<std::uint64_t> selected = object_selection(app).ids;
  // A Shape Builder press without filled paths to build from says so, whatever its length.
  if (g.tool == kShapeBuilder && selected.empty())
    return show_status(app, tr_text("notice.vtools.shape_builder"), tr_text("notice.vtools.shape_builder.text"), true);
  if (g.tool != kVectorEraser && gesture_length(g.points) < 2.0f) return;
  if (g.tool == kVectorEraser) {
    erase_selection(app, g.points);
  } else if (g.tool == kKnife) {
    (void)run_cut(app, KnifeCut{g.points}, selected, tr_text("notice.vtools.cut_failed"));
  } else if (g.tool == kShapeBuilder) {
    (void)run_cut(app, ShapeBuilderCut{g.points, g.alt}, selected, tr_text("notice.vtools.build_failed"));
  }
}

void gesture_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  // The Shape Builder highlights every region its gesture has crossed: those of the press
  // point, then those of each segment the drag adds.
  const auto cross = [&](std::span<const VectorPoint> piece) {
    if (tool != kShapeBuilder) return;
    if (const auto regions = shape_builder_regions(app)) add_regions_crossed(*regions, piece, st.builder_crossed);
  };
  if (e.phase == kPointerDown) {
    st.gesture = VectorToolsState::Gesture{tool, {p}, app.shift, app.alt, object_selection(app)};
    st.builder_crossed.clear();
    cross(std::span<const VectorPoint>(&p, 1));
  } else if (st.gesture && tool == kVectorEraser && app.shift && e.phase != kPointerDown) {
    // Shift makes the eraser's stroke one straight line from where it began.
    st.gesture->points = constrained_eraser_gesture(st.gesture->points.front(), p);
    if (e.phase == kPointerUp) finish_gesture(app);
  } else if (st.gesture && e.phase == kPointerMoved) {
    std::vector<VectorPoint>& pts = st.gesture->points;
    const VectorPoint last = pts.back();
    // The cutting gestures keep a point one screen pixel (at least half a unit) from the last;
    // the lasso, two pixels.
    const float scale = pixel_scale(app);
    const float spacing = tool == kGraphicLasso ? 2.0f / scale : std::max(1.0f / std::max(scale, 0.01f), 0.5f);
    if (pts.size() < kMaxGesturePoints && std::hypot(p[0] - last[0], p[1] - last[1]) >= spacing) {
      pts.push_back(p);
      cross(std::span<const VectorPoint>(pts).last(2));
    }
  } else if (st.gesture && e.phase == kPointerUp) {
    if (st.gesture->points.size() < kMaxGesturePoints) st.gesture->points.push_back(p);
    finish_gesture(app);
  }
  request_app_redraw(app);
}

void join_press(ToolsPart& app, VectorPoint p) {
  if (object_selection(app).ids.size() < 2) {
    const auto hit = node_under(app, p);
    if (!hit) return;
    select_only(app, layers_of(app).layers[hit->first].id, {hit->second});
  }
  join_selected_paths(app);
}

std::shared_ptr<const std::vector<DividedRegion>> shape_builder_regions(ToolsPart& app) {
  if (!vector_tools_have_history(app)) return nullptr;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  if (ids.empty()) return nullptr;
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::shared_ptr<const GraphicContent>> graphics;
  std::vector<VectorNodeList> lists;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const bool open = reachable(doc, i);
    graphics.push_back(open ? doc.layers[i].graphic : nullptr);
    lists.push_back(open ? doc.layers[i].graphic->nodes : VectorNodeList{});
  }
  VectorToolsState& st = state_of(app);
  // An edit of any layer's artwork makes a new content record, so equal records hold the
  // same outlines.
  if (st.builder_regions && st.builder_regions->graphics == graphics && st.builder_regions->ids == ids)
    return st.builder_regions->regions;
  std::shared_ptr<const std::vector<DividedRegion>> regions;
  if (auto candidates = collect_cut_candidates(lists, ids, true, true))
    if (auto divided = divide_cut_candidates(*candidates))
      regions = std::make_shared<const std::vector<DividedRegion>>(std::move(*divided));
  st.builder_regions = VectorToolsState::BuilderRegions{std::move(graphics), ids, regions};
  return regions;
}

}  // namespace quoril
