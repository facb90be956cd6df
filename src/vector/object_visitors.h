// Visitors the vector object commands hand single objects to: shared-gradient use and
// relinking, and moving a linked clone's refreshed content in.
#pragma once

#include <cstdint>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Some row's gradient is linked to the shared gradient `id`.
bool uses_shared_gradient(const std::vector<AppearanceItem>& rows, std::uint64_t id);

// Brings every gradient linked to `id` up to date with the shared gradient (its ramp, kind
// and spread); without one (it was deleted) each such gradient keeps what it shows and is
// simply no longer linked.
void relink_shared_gradient(std::vector<AppearanceItem>& rows, std::uint64_t id, const SharedGradient* shared);

// What a linked clone shows of its source.
struct CloneContent {
  std::vector<SubPath> subpaths;
  std::vector<AppearanceItem> rows;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};
// Moves the content into the clone (`content` is left empty); the clone keeps its id,
// transform, link to its source, name and flags.
void move_clone_content(CloneContent& content, VectorObject& object);

}  // namespace quoril
