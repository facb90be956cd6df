// The advanced-object commands on the open document: Make (blend, mesh gradient, envelope,
// perspective, live effects), Release and Expand, each one undo step or a notice under its
// own title that changes nothing.
#pragma once

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "records/doc_extension_records.h"
#include "vector/scene_passes.h"

namespace quoril {

struct App;
class ActionRoutes;

// 0 blend (two objects), 1 mesh, 2 envelope, 3 perspective, 4 live effects (one object). The
// new object is selected and the Advanced Authoring tab shown.
void make_advanced_from_selection(ToolsPart& app, std::uint8_t kind);
// New parameters for the one selected advanced object (of its own kind; anything else is
// ignored). Updates of one selection less than 0.9 s apart, with nothing changed between
// them, are one undo step, so a slider drag undoes at once.
void update_selected_advanced(ToolsPart& app, const AdvParameters& parameters);
// Release (`expand` false) or Expand the selected advanced objects; what they give is selected.
void finish_selected_advanced(ToolsPart& app, bool expand);

// Every object edit is held to the document's advanced limits (4096 advanced objects, the
// generated-output budget) when it adds advanced output: the limit's text, or none.
std::optional<std::string> advanced_limit_refusal(const DocumentsPart& app, const std::vector<SceneChange>& changes);

void register_advanced_object_routes(ToolsPart& app, ActionRoutes& routes);

}  // namespace quoril
