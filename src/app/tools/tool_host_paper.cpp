// The paper base rule of the stroke start, in a unit of its own: it reaches the live document,
// the layer commands and the retouch state, none of which the tool host's interface needs.
#include "app/app.h"
#include "app/layers_panel_state.h"
#include "app/live_document.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/retouch_host.h"
#include "app/selection/selection_host.h"
#include "app/tools/tool_host.h"

namespace quoril {

namespace {

// Whether a press of the applier would go on to paint the bottom layer's own pixels.
bool press_paints_bottom_layer(ToolsPart& app, ToolApplier applier) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.layers.empty() || layers.active_layer != 0) return false;
  const Layer& bottom = layers.layers[0];
  if (bottom.locked || painting_on_layer_mask(app) || quick_mask_active(app)) return false;
  switch (applier) {
    case ToolApplier::Brush:
    case ToolApplier::Eraser: return true;
    // These refuse a layer drawn from vectors before they look at its place in the stack.
    case ToolApplier::Smudge:
    case ToolApplier::Blur: return !drawn_from_vectors(bottom);
    // Alt aims the source, and without one the press only asks for it.
    case ToolApplier::CloneHeal: return !drawn_from_vectors(bottom) && !app.alt && clone_source_aimed(app);
    default: return false;
  }
}

}  // namespace

void paint_above_paper_base(ToolsPart& app, ToolApplier applier) {
  if (press_paints_bottom_layer(app, applier)) add_paint_layer_above_paper(app);
}

}  // namespace quoril
