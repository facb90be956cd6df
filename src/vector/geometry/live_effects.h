// The Effects kind of advanced object: up to eight live effects (Wave, Twist, Roughen,
// Copies) applied in order to the object's source geometry each time it is evaluated.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kMaxLiveEffects = 8;

struct LiveEffectsResult {
  std::vector<SubPath> geometry;
  // One item per part when Copies made copies (none otherwise).
  std::vector<AdvancedPiece> items;
};

std::expected<LiveEffectsResult, std::string> apply_live_effects(std::span<const SubPath> source,
                                                                 std::span<const AdvEffect> effects,
                                                                 const Appearance& appearance);

}  // namespace quoril
