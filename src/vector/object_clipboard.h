// The object clipboard's model: the artwork a copy takes (the reachable selected objects as
// copies in the space of their layer, with every symbol definition and shared gradient they
// need) and where a paste puts the pasted nodes in a layer's list.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "document/layers.h"
#include "vector/reidentify.h"
#include "vector/vector_node.h"

namespace quoril {

struct DocumentLayers;

inline constexpr const char* kNothingToCopy = "Select an unlocked, visible object first";
inline constexpr const char* kSymbolMissingFromCopy = "Symbol {} is missing; the clipboard was not changed";
inline constexpr const char* kGradientMissingFromCopy = "Gradient {} is missing; the clipboard was not changed";

struct ClipboardArtwork {
  VectorArtwork artwork;
  std::vector<std::uint64_t> copied_ids;  // the copied nodes' ids, in layer and stacking order
};

// The listed visible, unlocked nodes of the unlocked, visible graphic layers (groups whole;
// with an isolation path, the active layer's isolated group only), with the symbols and
// gradients they use, found through one walk budget for the whole copy.
std::expected<ClipboardArtwork, std::string> build_clipboard_artwork(const DocumentLayers& doc,
                                                                     std::span<const std::uint64_t> isolation_path,
                                                                     const std::set<std::uint64_t>& ids);

// The symbol definitions (following their own content) and shared gradients that `objects`
// reach, taken from the document's lists: a copy needs them to stand on its own.
std::expected<void, std::string> collect_artwork_resources(const VectorNodeList& objects,
                                                           const std::vector<SharedRecord<SymbolDefinition>>& symbol_list,
                                                           const std::vector<SharedRecord<SharedGradient>>& gradient_list,
                                                           std::vector<SymbolDefinition>& symbols_out,
                                                           std::vector<SharedGradient>& gradients_out);

// Where pasted nodes go in a list: on top, directly in front of the last copied node, or
// directly behind the first.
enum class PastePosition : std::uint8_t { Top = 0, InFront = 1, Behind = 2 };

// Inserts `pasted` into `list`. Front and Behind look for `copied_ids` (the copy's source,
// only when it is the same document) among the list's own nodes; not found, the nodes go on
// top.
void insert_pasted_nodes(VectorNodeList& list, const VectorNodeList& pasted, PastePosition position,
                         std::span<const std::uint64_t> copied_ids);

}  // namespace quoril
