// Fresh identifiers for a self-contained bundle of artwork: its objects and groups, the
// symbol definitions and shared gradients it uses. Ids are drawn from counters (a document's
// next ids for a paste, all 1 for a style file being read) and every reference (symbol
// instances, pattern paints, gradient links, clone links) is rewritten to match, so the same
// bundle with the same counters always comes out with the same ids. A linked clone whose
// source is not in the bundle becomes an ordinary path with the outline it showed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr const char* kDuplicateObjectId = "Duplicate object ID in clipboard content";
inline constexpr const char* kInvalidIdCounter = "Invalid document ID counter";
inline constexpr const char* kNoUnusedResourceIds = "The document has no unused object/resource IDs";

struct VectorArtwork {
  VectorNodeList objects;
  std::vector<SharedGradient> gradients;
  std::vector<SymbolDefinition> symbols;
};

struct ArtworkIdCounters {
  std::uint64_t object = 1;
  std::uint64_t gradient = 1;
  std::uint64_t symbol = 1;
};

struct ReidentifiedArtwork {
  VectorArtwork artwork;
  std::uint64_t next_object_id = 1;
  std::uint64_t clones_cut_loose = 0;
};

// The new artwork, with `placement` applied to its top-level nodes. The input is never
// changed; refused when two nodes share an id, past the clipboard's nesting and size limits,
// or when a counter is 0 or spent. Gradient and symbol ids run up from their counters in list
// order.
std::expected<ReidentifiedArtwork, std::string> reidentify_artwork(const VectorArtwork& artwork,
                                                                   const ArtworkIdCounters& counters,
                                                                   const VectorTransform& placement);

// In place, every counter at 1 (a style file's bundle).
std::expected<void, std::string> reidentify_artwork(VectorNodeList& objects, std::vector<SymbolDefinition>& symbols,
                                                    std::vector<SharedGradient>& gradients);

}  // namespace quoril
