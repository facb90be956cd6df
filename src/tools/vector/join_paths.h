// Join Selected Paths on world-space copies of the selected paths: the first is the
// destination; each other path's nearest open contour is joined onto the destination's, its
// other contours ride along. A single path closes its only open contour, or joins its two
// nearest. Refusals are the sentences the Join notice shows.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kMaxJoinPaths = 256;
inline constexpr std::size_t kMaxJoinAnchors = 20000;

// `paths`: each selected object's drawn sub-paths, already in world space, destination first.
std::expected<std::vector<SubPath>, std::string> join_world_paths(std::vector<std::vector<SubPath>> paths);

}  // namespace quoril
