// The tool host's reach into the canvas input and the live document, in a unit of its own:
// the document's headers and the interface's headers do not share a translation unit.
#include "app/tools/canvas_tool_input.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/tool_host.h"
#include "records/doc_restore_records.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

void sync_canvas_tool(App& app, ToolId tool) {
  if (auto current = canvas_tool(app); current && *current != tool) set_canvas_tool(app, tool);
}

bool active_layer_holds_vector_strokes(const DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() &&
         (layers.layers[layers.active_layer].vector_strokes != nullptr || active_line_set(app) != nullptr);
}

std::optional<ColorizeTarget> active_colorize_target(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  const Layer& active = layers.layers[layers.active_layer];
  const ColorizeLink* link = active.colorize.get();
  for (std::size_t i = 0; link == nullptr && i < layers.layers.size(); ++i) {
    const ColorizeLink* other = layers.layers[i].colorize.get();
    if (other != nullptr && other->data.source_id == active.id) link = other;
  }
  if (link == nullptr) return std::nullopt;
  ColorizeTarget t;
  t.hint_count = link->data.hints.size();
  // The record keeps "lines stop color" in its mode byte and the leak amount when dropping.
  t.walls = link->data.mode != 0;
  t.drop_leaks = link->data.amount;
  return t;
}

}  // namespace quoril
