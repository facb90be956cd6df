// A copy of the composite's zoomed-out levels as they show the canvas now, put back when the
// pixels they show come back: an edit previewed over a whole large canvas (a filter's dialog)
// and then given up has every tile to composite again, which on a poster-sized canvas takes
// seconds of bounded frames, while the level a zoomed-out view reads is a few megabytes that
// one copy restores at once. The tiles are still composited again behind it, and each
// composited tile renders its part of the levels afresh from what it composited, so the picture
// the copy put back is replaced by the composited one, tile by tile, without a visible change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gpu/gpu.h"

namespace quoril {

struct Compositor;

struct KeptCompositeLevels {
  std::weak_ptr<gpu::Texture> of;       // the reduced chain the copy was taken from
  std::shared_ptr<gpu::Texture> copy;   // its levels from `first_level` to the last
  std::uint32_t first_level = 0;       // the composite's level (1 or more) it starts at
};

// The largest level kept, in pixels: a view that reads a larger one shows so few tiles that
// they are composited again within a frame or two.
inline constexpr std::uint64_t kKeptCompositeLevelPixels = std::uint64_t{2048} * 2048;

// Copies `level` and every smaller level of the composite, when they show every tile as
// composited now (no tile waits to be composited, and the levels were rendered from all of
// them) and `level` is a zoomed-out one no larger than the bound above; none otherwise.
std::optional<KeptCompositeLevels> keep_composite_levels(Compositor& c, std::uint32_t level);

// Puts the copy back into the composite it was taken from; false when that composite is gone
// (another canvas size or document), and nothing is written.
bool restore_composite_levels(Compositor& c, const KeptCompositeLevels& kept);

}  // namespace quoril
