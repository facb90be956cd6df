// Join Selected Paths: the selected open paths become one path, the first in paint order
// keeping its id, appearance and place; its open contours meet the others' at their nearest
// ends. One selected path has its open contours closed or its two nearest joined.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/scene_passes.h"

namespace quoril {

inline constexpr std::size_t kMaxJoinedPaths = 256;
inline constexpr std::uint64_t kMaxJoinedAnchors = 20'000;
inline constexpr const char* kJoinCount = "Select between one and 256 editable paths to join.";
inline constexpr const char* kJoinGroup = "Enter selected groups and select their open paths.";
inline constexpr const char* kJoinTextOrClone = "Convert text to paths and unlink clones before joining.";
inline constexpr const char* kJoinSingular = "A selected path has a singular transform.";
inline constexpr const char* kJoinInvalid =
    "The selection has invalid geometry or too many anchors. Work in smaller selections.";
inline constexpr const char* kJoinNoOpenContour =
    "Every selected path needs an open contour. Use Break at Selected Anchors first.";
inline constexpr const char* kJoinDependentClones = "Unlink clones that depend on paths being joined first.";
inline constexpr const char* kJoinNoPair = "No compatible open endpoints remain.";
inline constexpr const char* kJoinNoDestination = "The destination transform is unavailable.";

struct JoinOutcome {
  std::vector<SceneChange> changes;
  std::uint64_t destination = 0;  // the joined path's id
};

// Over the visible, unlocked listed objects of `layers` (the graphic layers a command may
// change). A refusal changes nothing.
std::expected<JoinOutcome, std::string> join_selected_paths(std::span<const SceneSnapshot> layers,
                                                            const std::set<std::uint64_t>& ids);

}  // namespace quoril
