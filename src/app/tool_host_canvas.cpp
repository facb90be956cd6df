// The tool host's reach into the canvas input and the live document, in a unit of its own:
// the document's headers and the interface's headers do not share a translation unit.
#include "app/canvas_view_input.h"
#include "app/live_document.h"
#include "app/tool_host.h"

namespace quoril {

void sync_canvas_tool(App& app, ToolId tool) {
  if (auto current = canvas_tool(app); current && *current != tool) set_canvas_tool(app, tool);
}

bool active_layer_holds_vector_strokes(const App& app) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() && layers.layers[layers.active_layer].vector_strokes != nullptr;
}

}  // namespace quoril
