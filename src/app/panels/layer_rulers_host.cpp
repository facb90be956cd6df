/*
 * Rebuilds small value snapshots of the live view aids on each call; with no aids, both functions
 * return their default result, and app.live is read only past that check.
 */
#include "app/panels/layer_rulers_host.h"

#include <algorithm>

#include "app/app.h"
#include "app/live_document.h"
#include "app/canvas/view_aids_host.h"
#include "document/view_aids.h"

namespace quoril {

DrawingAidsView drawing_aids_of(DocumentsPart& app) {
  DrawingAidsView view;
  const ViewAids* aids = live_view_aids(app);
  if (!aids) return view;
  // Guides beyond kGuideSlots are left out, and slots without a guide keep the view's default.
  for (std::size_t i = 0; i < aids->guides.size() && i < kGuideSlots; ++i)
    view.guides[i] = aids->guides[i].visible ? 1 : 0;
  // When symmetry is off or its mode is outside 1 to 4, the default mode stays.
  if (aids->symmetry_on && aids->symmetry_mode >= 1 && aids->symmetry_mode <= 4) view.symmetry_mode = aids->symmetry_mode;
  view.symmetry_visible = aids->symmetry_visible;
  // Capped at three points: a stored 5 gives 3.
  view.perspective_mode = std::min<std::uint8_t>(aids->perspective_points, 3);
  view.perspective_visible = aids->perspective_visible;
  return view;
}

LayerRulerList layer_rulers_of(DocumentsPart& app) {
  LayerRulerList out;
  ViewAids* aids = live_view_aids(app);
  if (!aids) return out;
  for (const auto& [id, r] : collect_layer_edit_states(*aids, app.live->content.layers_state))
    if (r.present && r.kind != 0 && r.kind <= kMaxRulerKind) out.emplace_back(id, LayerRulerFlags{r.visible, r.all_layers});
  return out;
}

}  // namespace quoril
