// The pixels of a canvas step that only moved the canvas (Canvas Size, a crop): every cell of
// the stored canvas whose pixels the other canvas still shows whole is left out of the step and
// taken back from there when the step is applied. A canvas that grew needs nothing of its
// pixels to go back; a crop keeps only the cells it cut into or away.
//
// The stored canvas S (`stored_w` x `stored_h`) lies with its origin at `shift` on the canvas
// C it is applied to (`current_w` x `current_h`): S(x, y) = C(x + shift.x, y + shift.y) for
// every pixel inside both. A cell of S is *recoverable* when its part inside S maps wholly
// inside C; a cell C shows in part keeps only its pixels C does not show. Layer pixels come back exactly (premultiplied bytes copied as they are); masks by
// their values; what lies past the stored canvas's edge inside an edge cell is transparent
// (pixels) or fully revealing (masks), as a fresh canvas has it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct CanvasShift {
  std::int64_t x = 0, y = 0;
  friend bool operator==(const CanvasShift&, const CanvasShift&) = default;
};

struct ShiftGeometry {
  std::uint32_t stored_w = 0, stored_h = 0;
  std::uint32_t current_w = 0, current_h = 0;
  CanvasShift shift;
};

struct Timeline;
// True when the document's layers show drawings of an animation: their tiles are then the
// frame in view, and a step can not take cells back from them.
bool timeline_holds_drawings(const std::shared_ptr<const Timeline>& timeline);

// True when the stored cell's pixels can be taken from the current canvas.
bool shift_cell_recoverable(const ShiftGeometry& g, std::uint64_t cell);
// The same geometry seen from the other side (the current canvas stored, the stored one current).
ShiftGeometry reversed(const ShiftGeometry& g);

// Leaves out of the layers' pixel and mask grids and the folder masks what the current canvas
// shows: every recoverable cell, and the shown part of each cell it shows in part (blank
// there), so what is kept is what the step cut away. Nothing is changed when a tile cannot be
// read.
std::expected<void, GpuTileError> thin_shifted_layers(const std::shared_ptr<TileStore>& store, const ShiftGeometry& g,
                                                      std::vector<Layer>& layers,
                                                      std::map<std::uint64_t, LayerMask>& folder_masks);

// Fills the recoverable cells of the stored layers (and folder masks) from the current ones of
// the same id; a stored layer without a current one keeps those cells empty. Nothing is changed
// when a tile cannot be read.
std::expected<void, GpuTileError> restore_shifted_layers(const std::shared_ptr<TileStore>& store,
                                                         const ShiftGeometry& g, std::vector<Layer>& stored,
                                                         std::map<std::uint64_t, LayerMask>& stored_folder_masks,
                                                         const std::vector<Layer>& current,
                                                         const std::map<std::uint64_t, LayerMask>& current_folder_masks);

}  // namespace quoril
