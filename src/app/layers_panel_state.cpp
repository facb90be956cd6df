#include "app/layers_panel_state.h"

#include "app/app.h"
#include "app/live_document.h"

namespace quoril {

LayersPanelState& panel_state(AppCore& app) {
  if (!app.layers_panel) app.layers_panel = std::make_shared<LayersPanelState>();
  return *app.layers_panel;
}

bool painting_on_layer_mask(const DocumentsPart& app) {
  if (!app.layers_panel || !app.layers_panel->mask_editing || !app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  return layer.mask && layer.mask->enabled;
}

bool layer_mask_paint_switch(const AppCore& app) { return app.layers_panel && app.layers_panel->mask_editing; }

}  // namespace quoril
