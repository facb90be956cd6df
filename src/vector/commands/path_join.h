// Join Selected Paths: the selected open paths become one path, the first in paint order
// keeping its id, appearance and place; its open contours meet the others' at their nearest
// ends. One selected path has its open contours closed or its two nearest joined. Join
// Selected Endpoints joins the two end anchors the user picked.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/object_selection.h"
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
inline constexpr const char* kJoinTwoEndpoints = "Select exactly two open endpoints.";
inline constexpr const char* kJoinEndpointGone = "The selected endpoint is unavailable.";
inline constexpr const char* kJoinOtherGone = "The other selected path is unavailable.";
inline constexpr const char* kJoinFirstChanged = "The first contour changed.";
inline constexpr const char* kJoinSecondChanged = "The second contour changed.";
inline constexpr const char* kJoinNotEnd = "Choose the first or last anchor of each open contour.";
inline constexpr const char* kJoinSameEnd = "Select two different endpoints.";

struct JoinOutcome {
  std::vector<SceneChange> changes;
  std::uint64_t destination = 0;  // the joined path's id
};

// Over the visible, unlocked listed objects of `layers` (the graphic layers a command may
// change). A refusal changes nothing.
std::expected<JoinOutcome, std::string> join_selected_paths(std::span<const SceneSnapshot> layers,
                                                            const std::set<std::uint64_t>& ids);

// Join Selected Endpoints: exactly two selected end anchors of open contours. The ends of one
// contour close it; ends of two contours are bridged (merged when they meet), the first
// anchor's path keeping its id and taking the other's remaining contours.
std::expected<JoinOutcome, std::string> join_selected_endpoints(std::span<const SceneSnapshot> layers,
                                                                std::span<const SelectedAnchorEntry> anchors);

}  // namespace quoril
