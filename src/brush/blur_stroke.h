// The Blur tool's stroke: a progressively blurred copy of the layer under the dabs, stamped
// through each dab into the canvas-sized stroke buffers. The layer is read tile by tile into a
// snapshot only where the stroke (plus the blur reach) goes, each tile at most once, and each
// tile of the blurred copy is made from the snapshot once; a place the brush passes over again
// on a later frame is blurred once more, so it softens further the longer it is worked.
#pragma once

#include "brush/dab_raster.h"
#include "brush/mixing_stroke.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/zero_pages.h"

namespace quoril {

struct BlurStrokeState {
  std::vector<Dab> queued;  // dabs (every symmetry copy) waiting for the next frame
  std::uint32_t blur_radius = 0;
  std::uint32_t width = 0, height = 0;
  // The layer (premultiplied RGBA8) or the mask as opaque grey; filled tile by tile.
  // Canvas-sized on zero pages: only the tiles the stroke reaches cost memory.
  ZeroPageVector<std::uint8_t> source;
  std::vector<std::uint8_t> source_loaded;  // one flag per canvas tile
  std::optional<ZeroPageVector<std::uint8_t>> blurred;
  std::vector<std::uint8_t> blurred_flags;
  std::optional<PixelRect> previous_region;
  std::vector<std::uint8_t> scratch, pass;
};

// Brings the listed tiles (ascending) into `source`; false when they could not be read.
using BlurTileLoader = std::function<bool(std::span<const std::uint64_t> tiles, std::span<std::uint8_t> source)>;

void begin_blur_stroke(BlurStrokeState& st, std::uint32_t width, std::uint32_t height, std::uint32_t blur_radius);

// Blurs and stamps the queued dabs (the queue is emptied). False when a tile load failed: the
// buffers stay as they were and this call's dabs are dropped.
bool render_stroke_preview(BlurStrokeState& st, StrokePreviewBuffers& b, const BlurTileLoader& load);

}  // namespace quoril
