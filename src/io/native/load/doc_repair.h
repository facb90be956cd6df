// The checks a decoded document passes before anything of it is built: the animation
// header against its keys and cels, the layer id repair with the ambiguous-id pass over the
// id-keyed side tables, the adjustment version gate and the non-empty layer list.
//
// Layer ids: the first layer with an id keeps it, every later one gets the smallest id no
// layer (live or held by the saved history) uses; a collision discards the saved history.
// Every repeated id and every id handed out is ambiguous: side entries keyed by it are
// dropped, because nothing tells which of the layers they belonged to.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <vector>

namespace quoril {

struct DocFile;

inline constexpr std::uint64_t kReservedLayerId = ~std::uint64_t{0};

using LayerIdSet = std::unordered_set<std::uint64_t>;

std::expected<void, std::string> check_animation_frames(std::uint32_t frame_count,
                                                        std::uint32_t active_frame);
// The animation header against the record's cels and keys.
std::expected<void, std::string> check_animation_header(const DocFile& doc);

// Rewrites ids of repeated live layers and may empty the saved history; gives the
// ambiguous id set.
std::expected<LayerIdSet, std::string> repair_layer_ids(DocFile& doc);

// Drops the entries of every id-keyed side table whose id is in `ambiguous` (keeping order);
// folders keep themselves but lose those member ids. Nothing happens for an empty set.
// Gives how many entries went.
std::size_t drop_ambiguous_entries(DocFile& doc, const LayerIdSet& ambiguous);

// "document version {} contains an adjustment that requires version {}".
std::expected<void, std::string> check_adjustment_versions(const DocFile& doc);

// All of the above, in order, then "file has no layers". A discarded history and dropped
// attachments each add one line to `warnings`: the user should know before saving over the
// file.
std::expected<void, std::string> check_and_repair_document(DocFile& doc,
                                                           std::vector<std::string>& warnings);

}  // namespace quoril
