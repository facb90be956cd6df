// The vector artwork of a document for saving: the trees of the graphic layers being saved
// (live and held by the undo history) as stored scenes with their side tables, the symbol
// definitions and the shared gradients. Trees nested past the limit are refused first, so
// every saved tree reads back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <vector>

namespace quoril {

struct DocFile;
struct DocumentLayers;
struct Layer;

std::expected<void, std::string> add_vector_artwork(const DocumentLayers& doc, const std::vector<const Layer*>& layers,
                                                    const std::unordered_set<std::uint64_t>& saved_ids, DocFile& out);

}  // namespace quoril
