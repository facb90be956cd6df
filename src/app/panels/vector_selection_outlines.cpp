/*
 * Turns the current object selection into screen-space polylines, reusing the last result while
 * its inputs compare equal. One gate decides whether outlines apply at all and yields the canvas
 * mapping; both public functions go through it. The builder then gathers its key from the live
 * document, tests it against the cache in the vector tools state, and walks the layers only on a
 * mismatch.
 */
#include "app/panels/vector_selection_outlines.h"

#include <set>

#include "app/app.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "tools/vector/selection_outlines.h"
#include "app/workspace_state.h"

namespace quoril {

namespace {

std::optional<VectorTransform> outlines_mapping(ToolsPart& app) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return std::nullopt;
  // Until the vector tools state exists there is no setting to read, so outlines count as on.
  if (app.vector_tools && !app.vector_tools->selection_outlines) return std::nullopt;
  return vector_canvas_to_window(app);
}

}  // namespace

bool selection_outlines_shown(ToolsPart& app) { return outlines_mapping(app) && !object_selection(app).ids.empty(); }

// The outlines as last made, kept while the view's mapping, the selection and each layer's
// artwork and visibility stay: flattening a selection of thousands of paths again took
// milliseconds of every frame.
struct SelectionOutlinesCache {
  VectorTransform to_screen{};
  SharedRecord<ObjectSelection> selection;
  std::vector<std::pair<SharedRecord<GraphicContent>, bool>> layers;  // artwork, effectively visible
  PanelSelectionOutlines outlines;
};

std::optional<PanelSelectionOutlines> describe_selection_outlines(ToolsPart& app) {
  const auto to_screen = outlines_mapping(app);
  if (!to_screen) return std::nullopt;
  const DocumentLayers& doc = app.live->content.layers_state;
  const SharedRecord<ObjectSelection> slot =
      app.live->content.undo_history ? app.live->content.undo_history->object_selection_slot : nullptr;
  // Hidden layers go into the key too: with A shown and B hidden it holds (A, true), (B, false),
  // so showing B mismatches and rebuilds.
  std::vector<std::pair<SharedRecord<GraphicContent>, bool>> layers;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].graphic) layers.emplace_back(doc.layers[i].graphic, layer_is_effectively_visible(doc, i));
  std::shared_ptr<SelectionOutlinesCache>& cache = vector_tools_state(app).selection_outlines_cache;
  if (cache && cache->to_screen == *to_screen && cache->selection == slot && cache->layers == layers) return cache->outlines;
  PanelSelectionOutlines out;
  out.to_screen = *to_screen;
  auto polylines = std::make_shared<std::vector<std::vector<VectorPoint>>>();
  const ObjectSelection selection = object_selection(app);
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  std::size_t budget = kSelectionOutlinePointBudget;
  for (const auto& [graphic, visible] : layers) {
    // An empty selection still yields a record, with no polylines, and it is cached like any
    // other.
    if (ids.empty()) break;
    if (!visible) continue;
    if (!collect_selection_outlines(graphic->nodes, *to_screen, ids, *polylines, budget)) {
      out.budget_exhausted = true;
      break;
    }
  }
  out.polylines = std::move(polylines);
  // `layers` is moved from here, so nothing after this may read it; the cached copy and the
  // returned record share one polyline list.
  cache = std::make_shared<SelectionOutlinesCache>(SelectionOutlinesCache{*to_screen, slot, std::move(layers), out});
  return out;
}

}  // namespace quoril
