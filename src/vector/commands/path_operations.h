// The path-object operations that replace or add object leaves one by one, each keeping its
// place in its list: Create Linked Clone, Unlink Clone, Convert to Path, Close Paths, Offset
// Path, Simplify and Outline Stroke; their value ranges, checks and texts.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/scene_passes.h"

namespace quoril {

// 0 remove live offset, 1 set live offset (distance), 2 linked clone, 3 unlink clone, 4 convert
// to path, 5 close paths, 6 offset path (distance), 8 simplify (tolerance), 9 outline stroke.
enum class PathObjectOp : std::uint32_t {
  RemoveLiveOffset = 0, SetLiveOffset = 1, CreateClone = 2, UnlinkClone = 3, ConvertToPath = 4, ClosePaths = 5, OffsetPath = 6, Simplify = 8, OutlineStroke = 9,
};

inline constexpr std::uint64_t kMaxPathOperationAnchors = 20'000;
inline constexpr const char* kPathValueOutOfRange = "Enter a finite, nonzero distance within the control's range.";
inline constexpr const char* kPathNothingSelected = "Select an editable path or shape.";
inline constexpr const char* kPathGroupSelected = "Enter selected groups and select their paths before using this command.";
inline constexpr const char* kPathAdvancedSelected =
    "Use Expand Geometry or Release Source in Advanced Authoring before changing path structure.";
inline constexpr const char* kPathTextOrClone =
    "Convert text to paths and unlink clones before editing their path geometry.";
inline constexpr const char* kPathTooComplex =
    "This selection is too complex to process at once. Work in smaller selections.";
inline constexpr const char* kPathInvalidGeometry = "A selected path has invalid geometry or a singular transform.";
inline constexpr const char* kPathParentSingular = "The parent group has a singular transform.";
inline constexpr const char* kPathOffsetEmpty =
    "The offset produces an empty shape. Use a smaller distance or a closed path; no objects were changed.";
inline constexpr const char* kPathOutlineEmpty =
    "A selected stroke has no outline geometry. The entire selection was left unchanged.";
inline constexpr const char* kPathOutlineDependentClones =
    "Unlink clones that depend on these paths before outlining their sources.";

struct PathOperationOutcome {
  std::vector<SceneChange> changes;  // none when no operand changed
  std::vector<std::uint64_t> selected;
  std::uint64_t next_object_id = 1;
};

// Over the visible, unlocked listed objects of `layers` (the graphic layers a command may
// change), in layer and stacking order. A refusal changes nothing.
std::expected<PathOperationOutcome, std::string> run_path_object_operation(std::span<const SceneSnapshot> layers,
                                                                           const std::set<std::uint64_t>& ids,
                                                                           PathObjectOp op, float value,
                                                                           std::uint64_t next_object_id);

}  // namespace quoril
