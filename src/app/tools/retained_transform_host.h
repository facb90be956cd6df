// Edit Transform: a committed Free Transform or Mesh Warp keeps its source pixels and numbers
// on the layer (within 256 MiB), so the command can put the layer back as it was under the
// result and open the session again where it was left; Confirm replaces the result and what is
// kept, Cancel brings the earlier result back. Rasterize Transform forgets what is kept. A kept
// transform that no longer fits the canvas, whose layer was painted on since, or whose source
// cannot be read is dropped with a status that says why.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <span>

namespace quoril {

struct App;
struct TransformLive;

// After a commit wrote the session's result into `cells` (inside the commit's undo group).
void retain_committed_transform(DocumentsPart& app, const TransformLive& session, std::span<const std::uint64_t> cells);
// Whether Edit Transform can run on the active layer now.
bool edit_transform_available(ToolsPart& app);
void register_retained_transform_routes(App& app);

}  // namespace quoril
