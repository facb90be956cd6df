// The box a symbol definition's artwork covers, where an instance of it is placed and framed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "vector/document_records.h"
#include "vector/geometry/cubic_runs.h"

namespace quoril {

// The union of the bounds of the first definition with `id` (its leaves under their group
// transforms; a leaf without finite bounds is left out), each side at least one unit long, so
// that a flat drawing such as one straight line still has a middle and an extent. None for
// an unknown id, an empty definition or one with no measurable leaf.
std::optional<BoundsRect> symbol_definition_bounds(std::span<const std::shared_ptr<const SymbolDefinition>> symbols,
                                                   std::uint64_t id);

}  // namespace quoril
