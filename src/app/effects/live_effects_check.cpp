/*
 * Asks effect_preview_refusal about the target layers of the live document and turns a refusal
 * into a translated notice, so a caller only has to stop on false.
 */
#include "app/effects/live_effects_check.h"

#include "app/app.h"
#include "app/live_document.h"
#include "effects/generated_layers.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

bool check_live_effects_preview(DocumentsPart& app, std::span<const std::uint64_t> layer_ids, bool mesh_warp,
                                std::string_view operation) {
  // With no live document there is nothing to refuse, so the edit may start and no notice shows.
  if (!app.live) return true;
  const LoadedDocument& doc = app.live->content;
  const auto refusal =
      effect_preview_refusal(doc.layers_state.layers, layer_ids, doc.width, doc.height, mesh_warp ? 1 : 0);
  if (!refusal) return true;
  const std::string shown = tr_error_text(operation, "operation.");
  show_notice(app, tr_args("notice.live_preview.cannot_start", {{"operation", shown}}),
              tr_args("notice.live_preview.refused", {{"reason", tr_error_text(*refusal)}, {"operation", shown}}));
  return false;
}

}  // namespace quoril
