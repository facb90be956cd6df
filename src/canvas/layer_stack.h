// The layer stack render of one 256 x 256 canvas tile: walks (a slice of) the render list
// bottom up and records the blend passes between the stack levels' target pairs. The state
// is kept by the caller, so a render can stop after any item (the filter path) and resume.
#pragma once

#include "canvas/compositor.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>

namespace quoril {

enum class ClipBaseState : std::uint8_t { None, PendingLayerMask, PendingFolderMask, Resolved };

struct ClipBase {
  ClipBaseState state = ClipBaseState::None;
  std::uint64_t owner = 0;  // layer index or folder id
  ViewRef view;             // none: the base has no pixels on this tile
  std::array<float, 4> rect = kFullRect;
};

struct LayerStackState {
  RenderWalk walk;
  ClipRun run;
  std::array<ClipBase, kStackLevels> clip_base{};
  std::array<std::uint32_t, kStackLevels> current{};
  std::array<bool, kStackLevels> has_content{};
  // What a shallow knockout on each level cuts down to: the parent level an isolated Pass
  // Through folder started from, else none (transparency); level 0 cuts down to the bottom.
  std::array<ViewRef, kStackLevels> knockout_back{};
  std::uint32_t level = 0;
};

struct StackCall {
  Compositor* compositor = nullptr;
  const DocumentLayers* doc = nullptr;
  const CompositeInputs* inputs = nullptr;
  gpu::CommandEncoder* encoder = nullptr;
  BindCache* cache = nullptr;            // the form's bind cache
  BindCache* ghost_cache = nullptr;      // per composite
  std::uint64_t tile = 0;
  // On-screen form: live previews are drawn in place of their layers, layer passes use
  // the on-screen key kind, and adjustments use `adjustment_cache` (per composite).
  const PreviewInputs* preview = nullptr;
  BindCache* adjustment_cache = nullptr;
  std::uint32_t slot = 0;  // the tile's place in its batch: its stroke block
  bool on_screen() const { return preview != nullptr; }
};

// Clears level 0 to the background, resets the state and renders the whole slice.
std::expected<std::uint32_t, GpuTileError> render_stack_offscreen(const StackCall& call,
                                                                  std::uint64_t begin,
                                                                  std::uint64_t end,
                                                                  LayerStackState& state);
std::expected<void, GpuTileError> render_layer_stack(const StackCall& call, std::uint64_t begin,
                                                     std::uint64_t end, LayerStackState& state);
// The clip base's view with its pending mask applied once; none when it has no pixels.
std::expected<ClipBase, GpuTileError> resolve_clip_base(const StackCall& call, ClipBase& base);

// Writes the 64-byte stroke block of the call's tile at its slot of the stroke buffer.
void write_stroke_block(const StackCall& call);

// A slot's rectangle in its page, in texture coordinates.
std::array<float, 4> slot_rect(const gpu::Texture& page, std::uint32_t column, std::uint32_t row);

}  // namespace quoril
