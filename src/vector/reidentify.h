// Fresh identifiers for a self-contained bundle of artwork: its objects and groups, the
// symbol definitions and shared gradients it uses. Every counter starts at 1 and every
// reference (symbol instances, pattern paints, gradient links, clone links) is rewritten to
// match, so the same bundle always comes out with the same ids.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr const char* kDuplicateObjectId = "Duplicate object ID in clipboard content";

// Refuses a bundle in which two nodes share an id, or past the clipboard's nesting and size
// limits; the bundle is unchanged then.
std::expected<void, std::string> reidentify_artwork(VectorNodeList& objects, std::vector<SymbolDefinition>& symbols,
                                                    std::vector<SharedGradient>& gradients);

}  // namespace quoril
