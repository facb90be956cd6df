// The Pathfinder commands and Make Compound Path over the selected paths and shapes of the
// graphic layers: the operands and their order, the checks and limits, the appearance each
// result takes and where the results go. The area geometry is the boolean kernels'.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/scene_passes.h"

namespace quoril {

// 0 Unite, 1 Minus Front, 2 Minus Back, 3 Intersect, 4 Exclude, 5 Divide, 6 Outline
// Boundaries, 7 Trim, 8 Merge, 9 Crop; kMakeCompoundPath joins the sub-paths into one path.
inline constexpr std::uint8_t kMakeCompoundPath = 255;
inline constexpr std::uint64_t kMaxCombinedAnchors = 20'000;

inline constexpr const char* kCombineTooFew = "Select at least {} editable paths or shapes.";
inline constexpr const char* kCombineGroup = "Enter or ungroup selected groups, then select their paths.";
inline constexpr const char* kCombineSpecialKind =
    "Unlink clones, convert text and expand advanced objects before combining paths.";
inline constexpr const char* kCombineTooComplex =
    "This selection is too complex to combine at once. Simplify it or work in smaller groups.";
inline constexpr const char* kCombineDependentClones =
    "Unlink clones that depend on these paths before replacing their sources.";
inline constexpr const char* kCombineNoDestination = "The destination is unavailable";
inline constexpr const char* kCombineSingularDestination = "The destination group has a singular transform";
inline constexpr const char* kCombineEmptyArea =
    "Each operand needs a nonempty enclosed area. Close or outline open paths first.";

struct CombineOutcome {
  std::vector<SceneChange> changes;
  std::vector<std::uint64_t> result_ids;  // in the order made
  std::uint64_t destination_layer = 0;    // the layer id that holds the results
  std::uint64_t next_object_id = 1;
};

// `layers` are the graphic layers a command may change, bottom to top. The operands are the
// visible, unlocked listed nodes, backmost first; the results replace the frontmost operand
// in its list and every other operand is removed. A refusal changes nothing.
std::expected<CombineOutcome, std::string> combine_paths(std::span<const SceneSnapshot> layers,
                                                         const std::set<std::uint64_t>& ids, std::uint8_t operation,
                                                         std::uint64_t next_object_id);

}  // namespace quoril
