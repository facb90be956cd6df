#include "app/layer_rulers_host.h"

#include <algorithm>

#include "app/app.h"
#include "app/live_document.h"
#include "app/view_aids_host.h"
#include "document/view_aids.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"

namespace quoril {

namespace {

using T = ActionTag;

bool real_ruler(const LayerEditState& r) { return r.present && r.kind != 0 && r.kind <= kMaxRulerKind; }

// Where a layer's ruler lives once the active layer's is live: the live ruler for its owner,
// the map for every other layer. None when the layer has no ruler.
LayerEditState* ruler_slot(ViewAids& aids, std::uint64_t layer_id) {
  LayerEditState* r = nullptr;
  if (aids.ruler_owner == layer_id) {
    r = &aids.live_ruler;
  } else if (const auto it = aids.layer_rulers.find(layer_id); it != aids.layer_rulers.end()) {
    r = &it->second;
  }
  return r && real_ruler(*r) ? r : nullptr;
}

std::optional<std::uint64_t> active_layer_id(const App& app) {
  const DocumentLayers& l = app.live->content.layers_state;
  if (l.active_layer >= l.layers.size()) return std::nullopt;
  return l.layers[l.active_layer].id;
}

void record_and_store(App& app, std::optional<AidsUndo> record) {
  if (record) push_undo_entry(*app.live->content.undo_history, ViewAidsEntry{std::move(*record)});
  store_view_aids(app);
}

}  // namespace

DrawingAidsView drawing_aids_of(App& app) {
  DrawingAidsView view;
  const ViewAids* aids = live_view_aids(app);
  if (!aids) return view;
  for (std::size_t i = 0; i < aids->guides.size() && i < kGuideSlots; ++i)
    view.guides[i] = aids->guides[i].visible ? 1 : 0;
  if (aids->symmetry_on && aids->symmetry_mode >= 1 && aids->symmetry_mode <= 4) view.symmetry_mode = aids->symmetry_mode;
  // The perspective setup is as many points as are placed.
  view.perspective_mode = static_cast<std::uint8_t>(std::count_if(
      aids->vanishing_points.begin(), aids->vanishing_points.end(), [](const VanishingPoint& v) { return v.present; }));
  return view;
}

LayerRulerList layer_rulers_of(App& app) {
  LayerRulerList out;
  ViewAids* aids = live_view_aids(app);
  if (!aids) return out;
  for (const auto& [id, r] : collect_layer_edit_states(*aids, app.live->content.layers_state))
    if (real_ruler(r)) out.emplace_back(id, LayerRulerFlags{r.visible, r.all_layers});
  return out;
}

void register_layer_ruler_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  auto add = [&](ActionTag tag, ActionRoute route) {
    if (!routes.has(tag)) routes.add(action_owner(tag), tag, std::move(route));
  };
  // The badge's click: shown or hidden, in place.
  add(T::SetRulerVisibility, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    ViewAids* aids = v ? live_view_aids(*a) : nullptr;
    LayerEditState* r = aids ? ruler_slot(*aids, v->a) : nullptr;
    if (!r || r->visible == (v->b != 0)) return;
    r->visible = v->b != 0;
    aids->changed = true;
    store_view_aids(*a);
  });
  add(T::ShowRulerInAllLayers, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    ViewAids* aids = v ? live_view_aids(*a) : nullptr;
    LayerEditState* r = aids ? ruler_slot(*aids, v->a) : nullptr;
    if (!r || r->all_layers == (v->b != 0)) return;
    const DocumentLayers& layers = a->live->content.layers_state;
    const std::optional<LayerEditState> previous = *r;
    r->all_layers = v->b != 0;
    aids->changed = true;
    record_and_store(*a, record_ruler_change(*aids, layers, v->a, previous));
  });
  add(T::DeleteRuler, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    ViewAids* aids = id ? live_view_aids(*a) : nullptr;
    LayerEditState* r = aids ? ruler_slot(*aids, *id) : nullptr;
    if (!r) return;
    const LayerEditState previous = *r;
    if (aids->ruler_owner == *id) {
      // The points stay for the next ruler drawn on this layer.
      LayerEditState none;
      none.point_a = previous.point_a;
      none.point_b = previous.point_b;
      aids->live_ruler = none;
    } else {
      aids->layer_rulers.erase(*id);
    }
    aids->changed = true;
    record_and_store(*a, whole_ruler_change(*id, previous));
  });
  // Nothing when the owner is the active layer, the active layer has a ruler of its own or
  // the owner has none; else one undo step takes the ruler from its owner to the active layer.
  add(T::MoveRulerToActiveLayer, [a](AppAction&& action) {
    const auto* owner = action.get<std::uint64_t>();
    ViewAids* aids = owner ? live_view_aids(*a) : nullptr;
    if (!aids) return;
    const auto active = active_layer_id(*a);
    if (!active || *active == *owner || aids->ruler_owner != active || real_ruler(aids->live_ruler)) return;
    const LayerEditState* r = ruler_slot(*aids, *owner);
    if (!r) return;
    const LayerEditState moved = *r;
    AidsUndo record = whole_ruler_change(*owner, moved);
    record.ruler_changes.push_back(WholeRulerChange{*active, nullptr});
    aids->layer_rulers.erase(*owner);
    aids->live_ruler = moved;
    aids->changed = true;
    record_and_store(*a, std::move(record));
  });
}

}  // namespace quoril
