#include "app/effects/live_effects_check.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/live_document.h"
#include "canvas/effects/generated_layers.h"

namespace quoril {

bool check_live_effects_preview(App& app, std::span<const std::uint64_t> layer_ids, bool mesh_warp,
                                std::string_view operation) {
  if (!app.live) return true;
  const LoadedDocument& doc = app.live->content;
  const auto refusal =
      effect_preview_refusal(doc.layers_state.layers, layer_ids, doc.width, doc.height, mesh_warp ? 1 : 0);
  if (!refusal) return true;
  show_notice(app, fmt::format("{} cannot start", operation),
              fmt::format("One of the target layers has live effects that cannot be previewed safely: {}. Repair "
                          "or flatten that layer's effects before using {}.",
                          *refusal, operation));
  return false;
}

}  // namespace quoril
