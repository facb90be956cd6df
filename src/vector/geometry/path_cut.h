// The cut engine behind the Knife, the Scissors and the Shape Builder. It works on copies of
// the layers' node lists and returns new lists, the new selection and the advanced id
// counter, or the sentence that refuses the cut; a cut applies as a whole or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vector/geometry/cut_candidates.h"
#include "vector/geometry/path_divide.h"
#include "vector/replacement.h"
#include "vector/vector_node.h"

namespace quoril {

struct KnifeCut {
  std::vector<VectorPoint> gesture;  // world points
};
struct ScissorsCut {
  std::uint64_t subpath = 0;
  std::uint64_t segment = 0;
  float t = 0;
};
struct ShapeBuilderCut {
  std::vector<VectorPoint> gesture;
  bool remove = false;  // the delete gesture: hit regions are removed, nothing is merged
};
using PathCutRequest = std::variant<KnifeCut, ScissorsCut, ShapeBuilderCut>;

struct PathCutResult {
  std::vector<VectorNodeList> layers;
  std::vector<std::uint64_t> selection;
  std::uint64_t next_id = 0;
};

// Source object id → the nodes that take its place (none removes it), in recording order:
// unlike the id map of whole-tree replacements, a cut keeps the order its pieces were made in.
using CutReplacements = std::vector<std::pair<std::uint64_t, VectorNodeList>>;

inline constexpr std::size_t kMaxGesturePoints = 4096;

inline constexpr const char* kGestureOutOfRange = "The cutting gesture is too long or outside the supported canvas range.";
inline constexpr const char* kMixedFillRules = "Use the same fill rule on visible appearance rows before cutting.";
inline constexpr const char* kSelectOneSegment = "Select one path segment to cut.";
inline constexpr const char* kSegmentChanged = "The path segment changed.";
inline constexpr const char* kCannotCutHere = "The path cannot be cut here.";
inline constexpr const char* kTooManyPieces = "The cut produces too many pieces.";
inline constexpr const char* kSourceChanged = "The source path changed.";
inline constexpr const char* kCloneDependsOnCut = "Unlink clones that depend on these paths before cutting their sources.";
inline constexpr const char* kClipGroupBroken =
    "Release the clipping or mask group before splitting its mask or removing its last content path.";
inline constexpr const char* kShapeBuilderNeedsFill = "Shape Builder needs filled paths. Outline stroke-only paths first.";
inline constexpr const char* kSingularDestination = "The destination transform is singular.";
inline constexpr const char* kMergeSourceChanged = "The source changed.";

std::expected<PathCutResult, std::string> run_path_cut(std::span<const VectorNodeList> layers,
                                                       std::span<const std::uint64_t> selected,
                                                       const PathCutRequest& request, std::uint64_t next_id);

// The regions the candidates' filled areas form, each with the candidates covering it.
std::expected<std::vector<DividedRegion>, std::string> divide_cut_candidates(std::span<const CutCandidate> candidates);

}  // namespace quoril
