// Whether an edit that previews layers (a filter, a transform, a mesh warp, a liquefy stroke)
// may start: the live effects of its target layers are drawn again from the previewed pixels,
// so they must be drawable within the preview's budget. A refusal shows its notice.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quoril {

struct App;

// False, after the notice "<operation> cannot start", when a target's live effects cannot be
// previewed safely. `mesh_warp`: the edit keeps one more canvas buffer of its own.
bool check_live_effects_preview(DocumentsPart& app, std::span<const std::uint64_t> layer_ids, bool mesh_warp,
                                std::string_view operation);

}  // namespace quoril
