// The vector Gradient tool on the canvas: a press near an end of the targeted paint's axis on
// the first selected object grabs that end; a press elsewhere picks the object under it (or
// keeps the selection) and starts a new axis. While the button is down the selection's layer
// shows the result from the press-time list, so frames never pile up; the release writes the
// final axis as one undo step. A click on an object whose targeted paint is no gradient gives
// it the two-stop gradient across its bounds.

#include <algorithm>
#include <cmath>
#include <set>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layers.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/object_picks.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/prompts.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/selection_edits.h"

namespace quoril {

// Named, not anonymous: the room's unity batches share one anonymous namespace per batch.
namespace gradient_tool {

// Screen pixels around an axis end that grab it, and around a path that picks its object.
constexpr float kHandlePixels = 10.0f;
constexpr float kPickPixels = 4.0f;

TargetedRow targeted(App& app) { return app.tools_asks.app_targeted_row(app); }

float distance(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// The topmost reachable object under `p`, at any depth: (layer index, object id). The axis
// belongs to the object itself, not to the group around it; while a group is isolated only
// its contents on the active layer can be picked.
std::optional<std::pair<std::size_t, std::uint64_t>> object_at(CanvasPart& app, VectorPoint p) {
  const DocumentLayers& doc = app.live->content.layers_state;
  const float tolerance = kPickPixels / vector_pixel_scale(app);
  const std::vector<std::uint64_t>& path = isolation_path(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!object_layer_reachable(doc, i) || (!path.empty() && i != doc.active_layer)) continue;
    const auto scope = resolve_isolation_path(doc.layers[i].graphic->nodes, path);
    if (!scope) continue;
    if (const auto id = leaf_object_at(*scope->children, p, tolerance, scope->world)) return std::pair{i, *id};
  }
  return std::nullopt;
}

// Whether the object, or a group around it, is selected on its layer.
bool object_selected(const ObjectSelection& s, std::uint64_t layer_id, const VectorNodeList& nodes, std::uint64_t id) {
  if (s.layer != layer_id) return false;
  const std::vector<std::uint64_t> chain = group_chain_of(nodes, id);
  return std::ranges::any_of(chain, [&s](std::uint64_t c) { return std::ranges::find(s.ids, c) != s.ids.end(); });
}

std::optional<std::size_t> selection_layer(DocumentsPart& app, const ObjectSelection& s) {
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = s.layer ? layer_index_of(doc, *s.layer) : std::nullopt;
  if (s.ids.empty() || !index || !object_layer_reachable(doc, *index)) return std::nullopt;
  return index;
}

LocalBounds own_bounds() {
  return [](const VectorObject& o) { return object_bounds(o, kIdentityTransform); };
}

void press(App& app, VectorPoint p) {
  VectorToolsState& st = vector_tools_state(app);
  finish_gradient_drag(app);
  VectorToolsState::GradientDrag d;
  d.origin = d.current = d.anchor = p;
  d.constrain = app.shift;
  GradientGrab grab = GradientGrab::None;
  if (const auto axis = selected_gradient_axis(app)) {
    grab = grab_gradient_end(*axis, p, kHandlePixels / vector_pixel_scale(app));
    if (grab == GradientGrab::End) d.anchor = axis->start;
    if (grab == GradientGrab::Start) {
      d.anchor = axis->end;
      d.from_start = true;
    }
  }
  if (grab == GradientGrab::None) {
    // A press on an object that is not selected selects it alone; one on empty canvas or on
    // the selection draws a new axis for the whole selection.
    if (const auto hit = object_at(app, p)) {
      const Layer& layer = app.live->content.layers_state.layers[hit->first];
      if (!object_selected(object_selection(app), layer.id, layer.graphic->nodes, hit->second))
        select_objects_on_layer(app, layer.id, {hit->second});
    }
  }
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer(app, s);
  request_app_redraw(app);
  if (!index) return;
  const VectorNodeList& nodes = app.live->content.layers_state.layers[*index].graphic->nodes;
  std::vector<const VectorObject*> objects;
  collect_selected_objects(nodes, s.ids, objects);
  if (objects.empty()) return;
  for (const VectorObject* o : objects)
    if (o->live && std::holds_alternative<LiveClone>(*o->live)) {
      show_notice(app, tr_text("notice.linked_appearance.title"), tr_text("notice.gradient_tool.clones"));
      return;
    }
  const std::set<const VectorObject*> chosen(objects.begin(), objects.end());
  for (const auto& [object, world] : visible_leaves(nodes))
    if (chosen.contains(object)) d.world.emplace(object->id, world);
  d.layer_id = *s.layer;
  d.before = nodes;
  d.ids = s.ids;
  st.gradient_preview.reset();
  st.gradient = std::move(d);
}

void move(App& app, VectorPoint p) {
  VectorToolsState::GradientDrag& d = *vector_tools_state(app).gradient;
  // Near the press the axis stays where the pointer last left it, so a click (or a drag that
  // comes back to its press) never jitters it; the release still places the end exactly.
  if (distance(p, d.origin) < kGradientClickTravel) return;
  d.moved = true;
  d.current = p;
  d.constrain = app.shift;
  request_app_redraw(app);
}

}  // namespace gradient_tool

std::optional<VectorNodeList> gradient_drag_list(App& app, const VectorToolsState::GradientDrag& d) {
  if (!d.moved) return std::nullopt;
  const GradientAxis axis = dragged_gradient_axis(d.anchor, d.current, d.from_start, d.constrain);
  VectorNodeList after = d.before;
  set_gradient_vector_selected(after, d.ids, gradient_tool::targeted(app), d.world, axis.start, axis.end,
                               gradient_tool::own_bounds());
  if (after == d.before) return std::nullopt;
  return after;
}

void gradient_tool_event(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = vector_tools_state(app);
  if (e.phase == kPointerDown) {
    gradient_tool::press(app, p);
  } else if (st.gradient && e.phase == kPointerMoved) {
    gradient_tool::move(app, p);
  } else if (st.gradient && e.phase == kPointerUp) {
    st.gradient->current = p;
    st.gradient->constrain = app.shift;
    finish_gradient_drag(app);
  }
}

bool finish_gradient_drag(App& app) {
  if (!app.vector_tools || !app.vector_tools->gradient) return false;
  VectorToolsState& st = *app.vector_tools;
  VectorToolsState::GradientDrag d = std::move(*st.gradient);
  st.gradient.reset();
  std::optional<VectorNodeList> shown;
  if (st.gradient_preview) shown = std::move(st.gradient_preview->list);
  st.gradient_preview.reset();
  end_vector_drag_preview(app);
  request_app_redraw(app);
  if (!app.live) return true;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, d.layer_id);
  // The layer changed under the drag (an undo, a command): the drag is dropped.
  if (!index || !object_layer_reachable(doc, *index) || doc.layers[*index].graphic->nodes != d.before) return true;
  const bool dragged = gradient_tool::distance(d.current, d.origin) >= kGradientClickTravel || shown.has_value();
  if (!dragged) {
    if (!selected_gradient_axis(app)) run_app_action(app, make_action<ActionTag::ApplyGradient>());
    return true;
  }
  std::optional<VectorNodeList> after = std::move(shown);
  // A release right on the anchor keeps what the last frame showed.
  if (gradient_tool::distance(d.current, d.anchor) >= 1.0f) {
    d.moved = true;
    after = gradient_drag_list(app, d);
  }
  if (after) (void)commit_edited_objects(app, {SceneChange{d.before, d.layer_id, std::move(*after)}});
  return true;
}

bool cancel_gradient_drag(ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->gradient) return false;
  app.vector_tools->gradient.reset();
  app.vector_tools->gradient_preview.reset();
  end_vector_drag_preview(app);
  request_app_redraw(app);
  return true;
}

std::optional<GradientAxis> selected_gradient_axis(App& app) {
  if (!app.live) return std::nullopt;
  const ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = s.layer ? layer_index_of(doc, *s.layer) : std::nullopt;
  if (s.ids.empty() || !index || !doc.layers[*index].graphic) return std::nullopt;
  VectorToolsState::GradientAxisCache key{doc.layers[*index].graphic, s.ids, gradient_tool::targeted(app), {}};
  std::optional<VectorToolsState::GradientAxisCache>& cache = vector_tools_state(app).gradient_axis;
  if (cache && cache->graphic == key.graphic && cache->ids == key.ids && cache->target == key.target) return cache->axis;
  const VectorNodeList& nodes = key.graphic->nodes;
  std::vector<const VectorObject*> objects;
  collect_selected_objects(nodes, s.ids, objects);
  if (!objects.empty())
    for (const auto& [object, world] : visible_leaves(nodes))
      if (object == objects.front()) {
        key.axis = gradient_axis_of(*object, world, key.target);
        break;
      }
  cache = std::move(key);
  return cache->axis;
}

}  // namespace quoril
