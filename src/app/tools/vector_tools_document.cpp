// The vector tools' side of the document and the view: the layers they may change, group
// isolation, the view's scale, snapping, the selection's layers and box, and new objects put in
// as one undo step.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/view_aids_host.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "document/aids_undo.h"
#include "document/layers.h"
#include "document/view_aids.h"
#include "edit/undo_history.h"
#include "platform/window.h"
#include "settings/app_settings.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/app_action.h"
#include "ui/commands/error_text.h"
#include "ui/dialogs/prompts.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

// Settings that hold no vector snap choice fall back to a default SnapOptions. The result is
// filled by position, so the order anchors, guides, grid, edges has to match SnapTargetOptions.
SnapTargetOptions snap_options(const AppCore& app) {
  const SnapOptions o = app.settings.vector_snap.value_or(SnapOptions{});
  return {o.anchors, o.guides, o.grid, o.edges};
}

// The point snap targets and their index, built again only when the layer, the guides, the
// grid or the options changed since the last ask.
const VectorToolsState::SnapCache& point_snap_targets(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  const DocumentLayers& doc = layers_of(app);
  // The key gathers the inputs first and becomes the new cache entry only on a mismatch, so a hit
  // costs no target building.
  VectorToolsState::SnapCache key;
  // Artwork is compared by pointer, not content. The cached entry shares ownership of it, so its
  // address cannot be reused by other artwork while the entry lives. With no active layer the
  // pointer stays null.
  if (doc.active_layer < doc.layers.size()) key.graphic = doc.layers[doc.active_layer].graphic;
  // Hidden guides are left out of the key, so showing or hiding one changes it and rebuilds the
  // targets.
  if (const ViewAids* aids = live_view_aids(app))
    for (const Guide& g : aids->guides)
      if (g.visible) (g.vertical ? key.vertical : key.horizontal).push_back(g.position);
  key.grid = float(effective_grid_spacing(app.settings));
  key.canvas_w = float(app.live->content.width);
  key.canvas_h = float(app.live->content.height);
  key.options = snap_options(app);
  const std::optional<VectorToolsState::SnapCache>& c = st.snap_cache;
  if (!c || c->graphic != key.graphic || c->vertical != key.vertical || c->horizontal != key.horizontal ||
      c->grid != key.grid || c->canvas_w != key.canvas_w || c->canvas_h != key.canvas_h || !(c->options == key.options)) {
    // Nothing is excluded here, unlike a call that passes ids. The index is made from these
    // targets and is used together with them, so the two are always replaced as a pair.
    key.targets = snap_targets(app, {});
    key.index = SnapPointIndex(key.targets);
    st.snap_cache = std::move(key);
  }
  // The reference is into the cache entry; a later call that rebuilds overwrites what it refers
  // to.
  return *st.snap_cache;
}

// The reachable graphic layers other than `primary` that hold top-level nodes among `ids`: a
// selection made across layers (Select All) moves and transforms as one. None inside
// isolation, which keeps the tools on the active layer.
std::vector<std::size_t> other_selection_layers(DocumentsPart& app, std::size_t primary, const std::set<std::uint64_t>& ids) {
  std::vector<std::size_t> out;
  if (!isolation_of(app).empty() || ids.empty()) return out;
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (i == primary || !reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    // Only top-level ids count: an id nested in a group does not bring its layer in.
    if (std::any_of(nodes.begin(), nodes.end(), [&](const VectorNodeRef& n) { return ids.contains(n->id()); }))
      out.push_back(i);
  }
  return out;
}

// Rectangles are least x, least y, greatest x, greatest y: {0, 0, 10, 10} and {5, -5, 20, 8} give
// {0, -5, 20, 10}.
BoundsRect united_bounds(const BoundsRect& a, const BoundsRect& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

}  // namespace

// The state is made at the first ask, so callers never meet a null one. Code that must not create
// it, such as update_vector_live_preview, tests app.vector_tools itself.
VectorToolsState& state_of(ToolsPart& app) {
  if (!app.vector_tools) app.vector_tools = std::make_shared<VectorToolsState>();
  return *app.vector_tools;
}

// The path lives in the document's undo history, innermost group last, and callers write through
// the reference. Without a document or history they get a shared empty list, cleared at each ask
// so that nothing written to it lasts.
std::vector<std::uint64_t>& isolation_of(DocumentsPart& app) {
  static std::vector<std::uint64_t> none;
  if (!app.live || !app.live->content.undo_history) {
    none.clear();
    return none;
  }
  return app.live->content.undo_history->isolation_path;
}

bool vector_tools_have_history(const DocumentsPart& app) { return object_history_ready(app); }

// Needs an open document: app.live is read without a test, so callers that may run without one
// check it first.
DocumentLayers& layers_of(DocumentsPart& app) { return app.live->content.layers_state; }

bool reachable(const DocumentLayers& doc, std::size_t i) { return object_layer_reachable(doc, i); }

// Maps the canvas origin and one unit step along each axis, then takes the differences as the
// matrix columns. If (0,0) lands on (30,40), (1,0) on (32,40) and (0,1) on (30,42), the result is
// {2, 0, 0, 2, 30, 40}. None when one of the three points has no mapping.
std::optional<VectorTransform> canvas_to_window(const CanvasPart& app) {
  const auto o = app_canvas_to_window(app, 0, 0), x = app_canvas_to_window(app, 1, 0), y = app_canvas_to_window(app, 0, 1);
  if (!o || !x || !y) return std::nullopt;
  return VectorTransform{(*x)[0] - (*o)[0], (*x)[1] - (*o)[1], (*y)[0] - (*o)[0], (*y)[1] - (*o)[1], (*o)[0], (*o)[1]};
}

// Window pixels per canvas unit, as the square root of the determinant's size, so turning or
// mirroring the view does not change it: {0, 2, -2, 0} has determinant 4 and gives 2.
float pixel_scale(const CanvasPart& app) {
  const auto t = canvas_to_window(app);
  if (!t) return 1.0f;
  const float s = std::sqrt(std::fabs((*t)[0] * (*t)[3] - (*t)[1] * (*t)[2]));
  // The floor keeps `reach`, which divides by this, from dividing by zero; a scale that is not
  // finite counts as 1.
  return std::isfinite(s) ? std::max(s, 0.001f) : 1.0f;
}

// Turns a length in window pixels into canvas units, so a hit area keeps its size on screen at
// every zoom: 8 pixels at scale 2 reach 4 units.
float reach(const CanvasPart& app, float pixels) { return pixels / pixel_scale(app); }

// Once past the threshold a drag stays begun, so bringing the pointer back near the start still
// moves things. Until then direct_event leaves the offset at zero, and a plain click commits no
// change.
bool drag_begun(const CanvasPart& app, VectorToolsState::Drag& d, VectorPoint p) {
  if (!d.begun) d.begun = past_drag_threshold(d.start, p, pixel_scale(app));
  return d.begun;
}

// Points that are not finite are turned away here, before they reach hit tests or drag offsets.
std::optional<VectorPoint> canvas_point(const CanvasPart& app, double x, double y) {
  const auto at = app_window_to_canvas(app, x, y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return std::nullopt;
  return VectorPoint{(*at)[0], (*at)[1]};
}

DrawingDefaults drawing_defaults(AppCore& app) {
  const VectorPaintDefaults& d = app_paint_defaults(app);
  return {d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored};
}

// Objects come from the active layer alone; guides, grid and canvas size count even when it has no
// artwork. Whatever this reads must also be in the key of point_snap_targets, or the cache will
// serve stale targets.
SnapTargets snap_targets(DocumentsPart& app, const std::vector<std::uint64_t>& excluded) {
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::pair<const VectorObject*, VectorTransform>> objects;
  if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].graphic)
    objects = visible_leaves(doc.layers[doc.active_layer].graphic->nodes);
  std::vector<float> vertical, horizontal;
  if (const ViewAids* aids = live_view_aids(app))
    for (const Guide& g : aids->guides)
      if (g.visible) (g.vertical ? vertical : horizontal).push_back(g.position);
  const float grid = float(effective_grid_spacing(app.settings));
  return build_snap_targets(objects, excluded, snap_options(app), float(app.live->content.width),
                            float(app.live->content.height), vertical, horizontal, grid);
}

VectorPoint snap_point(ToolsPart& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const SnapTargetOptions o = snap_options(app);
  // With every kind of snapping off the point passes through, and the last hit is cleared so that
  // an old one does not linger.
  if (!o.anchors && !o.guides && !o.grid && !o.edges) {
    st.last_snap.reset();
    return p;
  }
  const VectorToolsState::SnapCache& targets = point_snap_targets(app);
  // The tolerance is worked out from the view's scale, so it follows the zoom.
  const SnapHit s = resolve_snap_point(targets.targets, targets.index, p, snap_tolerance(pixel_scale(app)));
  st.last_snap = s;
  return s.point;
}

// None for an empty selection, a layer that is gone or one the tools may not reach. Callers read
// the layer's artwork straight from the index they get.
std::optional<std::size_t> selection_layer_index(DocumentsPart& app, const ObjectSelection& s) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = s.layer ? layer_index_of(doc, *s.layer) : std::nullopt;
  if (s.ids.empty() || !index || !reachable(doc, *index)) return std::nullopt;
  return index;
}

// Inside isolation the ids are looked up through the group's path, not in the layer's top-level
// list.
std::optional<BoundsRect> scoped_bounds(DocumentsPart& app, const VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  const std::vector<std::uint64_t>& path = isolation_of(app);
  return path.empty() ? nodes_bounds(nodes, ids) : isolated_nodes_bounds(nodes, path, ids);
}

// Keeps each layer's list as it was at the press. commit_drag compares it with the list at release
// and drops the whole drag if one differs. The remaining fields start empty; other_dragged_list
// fills in the result later.
std::vector<VectorToolsState::Drag::OtherLayer> other_drag_layers(DocumentsPart& app, std::size_t primary,
                                                                  const std::set<std::uint64_t>& ids) {
  std::vector<VectorToolsState::Drag::OtherLayer> out;
  const DocumentLayers& doc = layers_of(app);
  for (const std::size_t i : other_selection_layers(app, primary, ids))
    out.push_back({doc.layers[i].id, doc.layers[i].graphic->nodes, {}, {}, {}});
  return out;
}

namespace {

// The last selection box measured on this thread and what it was measured from: each layer's
// artwork (none where the selection cannot reach), the selection and the isolated group.
// Every frame asks for the box (its frame and handles, the pointer's shape over them), and a
// selected group of thousands of paths takes longer to measure than a frame. Artwork is never
// changed in place, so the same live artwork measures the same; the memo holds it weakly, so
// it keeps no closed document's artwork alive and a freed one is never taken for another.
struct SelectionBoundsMemo {
  // Holds entries only for layers with artwork in `graphics`, so its positions do not match layer
  // indices.
  std::vector<std::weak_ptr<const GraphicContent>> held;
  // One address per layer, null where there is nothing to measure. They are compared, never
  // followed.
  std::vector<const GraphicContent*> graphics;
  std::size_t primary = 0;
  std::set<std::uint64_t> ids;
  std::vector<std::uint64_t> isolation;
  std::optional<BoundsRect> box;
};
// One memo per thread, so reading and replacing it needs no lock.
thread_local std::optional<SelectionBoundsMemo> selection_bounds_memo;

bool memo_holds(const SelectionBoundsMemo& m, const std::vector<const GraphicContent*>& graphics, std::size_t primary,
                const std::set<std::uint64_t>& ids, const std::vector<std::uint64_t>& isolation) {
  if (m.primary != primary || m.graphics != graphics || m.ids != ids || m.isolation != isolation) return false;
  // Equal addresses prove nothing once artwork was freed, since new artwork may sit at the same
  // place. The match counts only while all the measured artwork is alive.
  return std::none_of(m.held.begin(), m.held.end(), [](const auto& g) { return g.expired(); });
}

}  // namespace

std::optional<BoundsRect> selection_bounds(DocumentsPart& app, std::size_t primary, const std::set<std::uint64_t>& ids) {
  const DocumentLayers& doc = layers_of(app);
  std::vector<const GraphicContent*> graphics(doc.layers.size(), nullptr);
  // The primary layer is recorded even when it is not reachable, because it is measured either
  // way.
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (i == primary || reachable(doc, i)) graphics[i] = doc.layers[i].graphic.get();
  const std::vector<std::uint64_t>& isolation = isolation_of(app);
  if (selection_bounds_memo && memo_holds(*selection_bounds_memo, graphics, primary, ids, isolation))
    return selection_bounds_memo->box;
  auto box = scoped_bounds(app, doc.layers[primary].graphic->nodes, ids);
  // The primary layer may hold none of the ids, so the first box found stands alone and later ones
  // are united with it. Inside isolation this loop has no layers to visit.
  for (const std::size_t i : other_selection_layers(app, primary, ids))
    if (const auto b = nodes_bounds(doc.layers[i].graphic->nodes, ids)) box = box ? united_bounds(*box, *b) : *b;
  SelectionBoundsMemo memo{{}, std::move(graphics), primary, ids, isolation, box};
  // Reads the memo's own list, since `graphics` was moved into it just above. An empty box is
  // remembered as well.
  for (std::size_t i = 0; i < memo.graphics.size(); ++i)
    if (memo.graphics[i]) memo.held.push_back(doc.layers[i].graphic);
  selection_bounds_memo = std::move(memo);
  return box;
}

void select_only(DocumentsPart& app, std::uint64_t layer_id, std::vector<std::uint64_t> ids,
                 std::vector<SelectedAnchorEntry> anchors) {
  select_objects_on_layer(app, layer_id, std::move(ids), std::move(anchors));
}

// Adds a finished object to the active layer as one undo step and selects it. The object must
// carry an id from `next_id`, which is claimed only here.
void insert_new_object(ToolsPart& app, VectorObject object) {
  if (!vector_tools_have_history(app)) return;
  DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return;
  // A finished path is not dropped without a word.
  if (doc.layers[doc.active_layer].locked)
    return show_notice(app, tr_text("notice.vtools.create_failed"), tr_text("cmd.reason.layer_locked"));
  if (!doc.layers[doc.active_layer].graphic) {
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    // The action may have failed or changed the active layer, so both conditions are tested again.
    if (doc.active_layer >= doc.layers.size() || !doc.layers[doc.active_layer].graphic) return;
  }
  // Taken only after the action, since adding a layer can move the others in memory and leave an
  // earlier reference dangling.
  const Layer& layer = doc.layers[doc.active_layer];
  if (match_object_ids(layer.graphic->nodes, object.id)) {
    show_notice(app, tr_text("notice.vtools.create_failed"), tr_text("notice.vtools.id_taken"));
    return;
  }
  // Read before the object is moved into its node below.
  const std::uint64_t id = object.id;
  // The edit is made on a copy; the layer's own list stays untouched and serves as the change's
  // before state.
  VectorNodeList after = layer.graphic->nodes;
  // Inside isolation the new object joins the isolated group, where it was drawn.
  if (!validate_vector_isolation(app) || isolation_of(app).empty())
    after.push_back(make_vector_node(std::move(object)));
  else if (!append_to_isolated_group(after, isolation_of(app), make_vector_node(std::move(object))))
    return;
  const std::uint64_t layer_id = layer.id;
  // The counter moves past the id before the commit, so a refused commit skips a number and does
  // not hand it out twice.
  app.live->content.next_object_id = id + 1;
  if (!commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer_id, std::move(after)}})) return;
  select_only(app, layer_id, {id});
}

// Allocates from a copy of the counter, so the document's own does not move: two calls without an
// insertion between them give the same id.
std::optional<std::uint64_t> next_id(DocumentsPart& app) {
  std::uint64_t counter = app.live->content.next_object_id;
  auto id = allocate_vector_id(counter);
  if (!id) {
    show_notice(app, tr_text("notice.vtools.create_failed"), tr_error_text(id.error()));
    return std::nullopt;
  }
  return *id;
}

// Takes locked and hidden layers too, so a name checked against these lists is unique across the
// document's artwork.
std::vector<VectorNodeList> graphic_lists(const DocumentsPart& app) {
  std::vector<VectorNodeList> lists;
  for (const Layer& l : app.live->content.layers_state.layers)
    if (l.graphic) lists.push_back(l.graphic->nodes);
  return lists;
}

void add_path_object(ToolsPart& app, SubPath path) {
  const auto id = next_id(app);
  if (!id) return;
  VectorObject object = build_path_object(*id, std::move(path), drawing_defaults(app));
  object.name = unique_object_name("Path", graphic_lists(app));
  insert_new_object(app, std::move(object));
}

// Turns points into window pixels by the window's scale factor, then into canvas units: 8 points
// at factor 2 are 16 pixels, which at view scale 4 reach 4 units.
float points_reach(const CanvasPart& app, float points) {
  // Without a window (a document worked on headless) a point is a pixel.
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  return reach(app, points * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f));
}

// The selection is dropped with every change of path, since its ids were chosen within the former
// scope.
void set_isolation(DocumentsPart& app, std::vector<std::uint64_t> path) {
  isolation_of(app) = std::move(path);
  deselect_objects(app);
  request_app_redraw(app);
}

VectorToolsState& vector_tools_state(ToolsPart& app) { return state_of(app); }

// Leaves one level at a time: {4, 9} becomes {4}, then the empty path, which is no isolation.
void exit_vector_isolation(DocumentsPart& app) {
  if (isolation_of(app).empty()) return;
  std::vector<std::uint64_t> path = isolation_of(app);
  path.pop_back();
  set_isolation(app, std::move(path));
}

// True when there is no isolation or its path still resolves on the active layer. Otherwise it
// leaves isolation altogether, which also drops the selection, and returns false;
// insert_new_object then adds at the top level.
bool validate_vector_isolation(DocumentsPart& app) {
  if (isolation_of(app).empty()) return true;
  const DocumentLayers* doc = app.live ? &layers_of(app) : nullptr;
  const Layer* layer = doc && doc->active_layer < doc->layers.size() ? &doc->layers[doc->active_layer] : nullptr;
  if (layer && layer->graphic && resolve_isolation_path(layer->graphic->nodes, isolation_of(app))) return true;
  set_isolation(app, {});
  return false;
}

std::optional<VectorTransform> vector_canvas_to_window(const CanvasPart& app) { return canvas_to_window(app); }
float vector_pixel_scale(const CanvasPart& app) { return pixel_scale(app); }

}  // namespace quoril
