// The objects a cutting tool (Knife, Eraser, Scissors, Shape Builder) works on, gathered from
// the selection and checked against the limits that keep one cut interactive: at most 256
// paths, 20,000 anchors, coordinates within ±10,000,000, invertible transforms and a shared
// flattening budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// One object to cut. `object.transform` is its world transform (group transforms composed
// in), and `object.subpaths` always holds the sub-paths to cut, whatever the live kind.
struct CutCandidate {
  std::uint64_t layer = 0;
  VectorObject object;
};

inline constexpr std::size_t kMaxCutCandidates = 256;
inline constexpr std::uint64_t kMaxCutAnchors = 20000;
inline constexpr std::uint64_t kCutFlattenBudget = 100000;
inline constexpr float kMaxCutCoordinate = 10000000.0f;

inline constexpr const char* kEnterGroupsBeforeCutting = "Enter selected groups and select their paths before cutting.";
inline constexpr const char* kConvertBeforeCutting = "Convert text to paths and unlink clones before cutting.";
inline constexpr const char* kCutSmallerSelection = "Cut a smaller selection: at most 256 paths and 20,000 anchors.";
inline constexpr const char* kInvalidCutGeometry = "A path has invalid geometry or a singular transform.";

// Counters shared by one collection.
struct CutCollection {
  std::vector<CutCandidate> candidates;
  std::uint64_t anchors = 0;
  std::uint64_t budget = kCutFlattenBudget;
  std::optional<std::string> note;  // the first note wins
};

// Copies of the visible, unlocked nodes whose ids are selected, in paint order, each carrying
// its world transform; nothing under a matched group is visited again.
VectorNodeList collect_objects_in_id_set(const VectorNodeList& nodes, std::span<const std::uint64_t> ids);
// The visible, unlocked object leaves under `nodes` with their world transforms composed in,
// leaves under singular transforms dropped; at most 64 levels deep and 100,000 leaves.
std::vector<VectorObject> collect_editable_leaf_refs(const VectorNodeList& nodes, const VectorTransform& transform);

// `skip`: objects that cannot be cut leave a note instead of failing. `descend`: selected
// groups contribute their editable leaves instead of failing.
std::expected<std::vector<CutCandidate>, std::string> collect_cut_candidates(std::span<const VectorNodeList> layers,
                                                                             std::span<const std::uint64_t> selected,
                                                                             bool skip, bool descend);
std::expected<void, std::string> add_cut_candidate(std::uint64_t layer, VectorObject object, CutCollection& collection,
                                                   bool skip);

}  // namespace quoril
