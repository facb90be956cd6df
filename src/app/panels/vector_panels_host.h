// The vector dock tabs in the App: the per-frame summary of the object selection they read,
// their bodies, and the App state they keep (the align reference, the exact gap, the
// transform fields' reference point and proportion lock), which lasts while the program runs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/vector/object_properties_summary.h"
#include "vector/vector_node.h"

namespace quoril {

struct VectorPanelState;

struct App;
struct OpenDocument;
class ActionRoutes;
enum class PanelTab : std::uint8_t;

struct UndoHistory;

// The values a summary of the document was built from, and the records whose addresses are
// among them, watched: a record gone means its address may now be another's. (A record made
// in one block with its count, as make_shared does, keeps its address while watched.)
struct DocumentSummaryKey {
  std::vector<std::uintptr_t> values;
  std::vector<std::weak_ptr<const void>> held;
  bool same_as(const DocumentSummaryKey& made_from) const {
    return values == made_from.values && std::ranges::none_of(made_from.held, &std::weak_ptr<const void>::expired);
  }
};

struct VectorPanelsState {
  std::uint8_t align_reference = 1;  // the selection's bounds
  bool exact_gap = false;
  float gap = 0.0f;
  std::uint8_t reference_point = 0;
  bool constrain_proportions = false;
  // The summary's document part as last built, and what it was built from.
  std::shared_ptr<const ObjectPropertiesSummary> cached_summary;
  DocumentSummaryKey summary_key;
  // A large document's summary being built on a worker, and what the frames show meanwhile
  // when they have nothing of the same document.
  struct PendingSummary {
    DocumentSummaryKey made_from;
    std::future<ObjectPropertiesSummary> built;
  };
  std::optional<PendingSummary> pending_summary;
  std::shared_ptr<const ObjectPropertiesSummary> placeholder_summary;
  std::vector<std::uintptr_t> placeholder_key;
  // The Layers panel's index of the summary's rows by layer (layers_panel_host.cpp).
  std::shared_ptr<struct LayerRowsIndex> layer_rows;
};

VectorPanelsState& vector_panels_state(App& app);
// The key chords of the vector tools that have one, written as the menus write them.
std::vector<std::pair<std::uint8_t, std::string>> vector_tool_keys(AppCore& app);
// Made with a record of its own: for edits and checks outside the frame's drawing.
ObjectPropertiesSummary build_object_properties_summary(App& app);
// The panels' summary of this frame, its selection facts from the frame's record.
ObjectPropertiesSummary build_object_properties_summary(App& app, const VectorPanelState& frame);
// The document and selection part of the summary (the object trees among it), built again
// only after the document or the selection changed.
std::shared_ptr<const ObjectPropertiesSummary> document_object_summary(App& app);
// The page under the artwork as the Paper row shows it: the page colour, or the Paper layer
// with the colour last given to it (white when none was).
PageState page_state_of(const OpenDocument& open);

// Draws a vector tab's body; false for a tab these panels do not draw.
bool vector_panel_body(App& app, const VectorPanelState& frame, PanelTab tab, std::vector<AppAction>& actions);

// The panels' own settings and the stroke, transform and object-row edits of the selection.
// Registered before the workspace routes, so SetStrokeWidth edits the selection as well as
// the width new shapes take.
void register_vector_panel_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
