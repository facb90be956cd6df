#include "app/panels/vector_selection_outlines.h"

#include <set>

#include "app/app.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layer_tree.h"
#include "tools/vector/selection_outlines.h"

namespace quoril {

namespace {

std::optional<VectorTransform> outlines_mapping(App& app) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return std::nullopt;
  if (app.vector_tools && !app.vector_tools->selection_outlines) return std::nullopt;
  return vector_canvas_to_window(app);
}

}  // namespace

bool selection_outlines_shown(App& app) { return outlines_mapping(app) && !object_selection(app).ids.empty(); }

std::optional<PanelSelectionOutlines> describe_selection_outlines(App& app) {
  const auto to_screen = outlines_mapping(app);
  if (!to_screen) return std::nullopt;
  PanelSelectionOutlines out;
  out.to_screen = *to_screen;
  const ObjectSelection selection = object_selection(app);
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  const DocumentLayers& doc = app.live->content.layers_state;
  std::size_t budget = kSelectionOutlinePointBudget;
  for (std::size_t i = 0; i < doc.layers.size() && !ids.empty(); ++i) {
    if (!doc.layers[i].graphic || !layer_is_effectively_visible(doc, i)) continue;
    if (!collect_selection_outlines(doc.layers[i].graphic->nodes, *to_screen, ids, out.polylines, budget)) {
      out.budget_exhausted = true;
      break;
    }
  }
  return out;
}

}  // namespace quoril
