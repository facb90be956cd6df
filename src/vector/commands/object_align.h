// Align and distribute: the selected objects and groups of the graphic layers move, as whole
// nodes, so their boxes line up with a reference rectangle or spread evenly.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/scene_passes.h"

namespace quoril {

struct AlignRequest {
  std::uint8_t operation = 0;  // 0..5 edges and centres, 6/7 centres evenly, 8/9 spacing
  std::uint8_t reference = 1;  // 0 active artboard, 1 selection, 2 canvas, 3 first, 4 last selected
  std::uint32_t fixed_spacing = 0;  // 1: operations 8 and 9 keep `spacing` between neighbours
  float spacing = 0.0f;
};

inline constexpr const char* kNoActiveArtboardTitle = "No active artboard";
inline constexpr const char* kNoActiveArtboardBody = "Choose an artboard in Artboards and Export first.";

// What an alignment moves besides the nodes: one offset per box of `others`, in their order
// (each 0, 0 when it stays).
struct AlignResult {
  std::vector<SceneChange> changes;
  std::vector<std::array<float, 2>> other_offsets;
};

// The layers' changed trees (none when nothing moves). `selection` is the selection in the
// order it was made; `canvas` the page rectangle; `artboard` the active artboard's, when there
// is one. Refused (with kNoActiveArtboardBody) only when the artboard is the reference and
// there is none.
std::expected<std::vector<SceneChange>, std::string> align_objects(std::span<const SceneSnapshot> layers,
                                                                   std::span<const std::uint64_t> selection,
                                                                   const AlignRequest& request,
                                                                   const std::array<float, 4>& canvas,
                                                                   std::optional<std::array<float, 4>> artboard);

// The same with `others`: the boxes of chosen things that are not nodes of the trees (raster
// layers), aligned and distributed with the nodes as items chosen after them, so the last
// selected is the last of them when there are any.
std::expected<AlignResult, std::string> align_objects(std::span<const SceneSnapshot> layers,
                                                      std::span<const std::uint64_t> selection,
                                                      std::span<const std::array<float, 4>> others,
                                                      const AlignRequest& request, const std::array<float, 4>& canvas,
                                                      std::optional<std::array<float, 4>> artboard);

}  // namespace quoril
