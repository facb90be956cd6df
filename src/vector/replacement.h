// Fresh object ids, result paths, and writing replacements into layer trees by id: the steps
// shared by the operations that turn objects into other objects (cuts, path booleans,
// Convert to Path, Outline Stroke).
//
// A ReplacementMap sends an id (group or object) to the nodes that take its place: an empty
// list removes the node, a list of one replaces it one for one. Nodes away from the keys stay
// the same shared references; only groups on the way to a key are copied.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

using ReplacementMap = std::map<std::uint64_t, VectorNodeList>;

inline constexpr std::size_t kMaxResultPaths = 100'000;
inline constexpr std::size_t kMaxCutPieces = 100'000;
inline constexpr const char* kNoUnusedObjectIdsShort = "The document has no unused object IDs";
inline constexpr const char* kTooManyResultPaths = "The operation produces too many paths.";
inline constexpr const char* kTooManyCutPieces = "The cut produces too many pieces.";
inline constexpr const char* kCutSourceChanged = "The source path changed.";
inline constexpr const char* kSingularPathTransform = "The path transform is singular.";
inline constexpr const char* kCutBreaksClipGroup =
    "Release the clipping or mask group before splitting its mask or removing its last content path.";

// Hands out the counter's value and advances it ("The document has no unused object IDs.").
std::expected<std::uint64_t, std::string> next_object_id(std::uint64_t& counter);

// Appends one plain path object named "Path {id}"; empty sub-paths add nothing. An id taken
// before the size refusal stays consumed.
std::expected<void, std::string> add_result_path(std::uint64_t& counter, VectorNodeList& results,
                                                 const VectorTransform& transform, std::vector<SubPath> subpaths,
                                                 const Appearance& appearance);

// The working state of one cut: the layers' lists, the id counter, the ids of the pieces made
// so far and the replacements being collected.
struct CutPlacement {
  std::vector<VectorNodeList> layers;
  std::uint64_t next_id = 1;
  std::vector<std::uint64_t> piece_ids;
  ReplacementMap replacements;
};

// Records the pieces that replace `source` on one layer. The first non-empty piece keeps the
// source's id only when it is piece 0; every other piece takes a fresh id and the name
// "Path {id}". With `world`, the pieces are mapped into the source's own space first.
enum class PieceSpace : std::uint8_t { Local, World };
std::expected<void, std::string> place_cut_pieces(CutPlacement& placement, std::size_t layer_index,
                                                  const VectorObject& source,
                                                  const std::vector<std::vector<SubPath>>& pieces, PieceSpace space);

// False when the replacement would split a clipping group's mask or leave the group with
// fewer than two children.
bool clip_groups_survive_replacement(const ReplacementMap& map, const VectorNode& node);

// The nodes that take `node`'s place. The general form keeps a group emptied by the
// replacement; the pruning form (the knife's) drops it.
VectorNodeList replace_by_id_map(const ReplacementMap& map, const VectorNodeRef& node);
VectorNodeList replace_by_id_map_pruning(const ReplacementMap& map, const VectorNodeRef& node);
VectorNodeList replace_list_by_id_map(const VectorNodeList& nodes, const ReplacementMap& map);
VectorNodeList replace_list_by_id_map_pruning(const VectorNodeList& nodes, const ReplacementMap& map);

}  // namespace quoril
