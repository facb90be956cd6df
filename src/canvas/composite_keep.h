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
#include <vector>

#include "document/layers.h"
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

// A document's zoomed-out levels kept while its tab is in the background: switching back makes
// a new composite whose every tile has to be drawn again, seconds of frames for a large or
// many-layered canvas, while the level the view showed is a few megabytes. The document is
// unchanged while suspended, so its copy is its composite exactly; it goes in as the canvas's
// first picture where the levels read from it, and the tiles composited behind it render the
// same pixels again.
struct KeptCanvasLevels {
  KeptCompositeLevels levels;
  LayerListStamp stamp;  // the document as it was copied
  std::uint32_t width = 0, height = 0;
  std::uint64_t kept_order = 0;  // raised per copy: the oldest of several goes first
  // Per tile (empty: none): still waiting for its composite when copied, so the copy shows a
  // first look there rather than the composite.
  std::vector<std::uint8_t> waiting;
};
std::shared_ptr<KeptCanvasLevels> keep_canvas_levels(Compositor& c, const DocumentLayers& doc, std::uint32_t level);
// Offers the copy to the canvas just made for its document (after reset_canvas); a reset for
// any other canvas drops it.
void offer_kept_canvas_levels(Compositor& c, std::shared_ptr<const KeptCanvasLevels> kept);
// Before a composite of dirty tiles: lays an offered copy into the chain when the composite
// exists, the document is still the one copied and the view reads one of its levels, and then
// counts every tile as drawn (its picture current, so it may wait while a press is answered).
// Dropped unshown when any of those does not hold. True when it was laid.
bool show_offered_canvas_levels(Compositor& c, const DocumentLayers& doc, std::uint32_t view_level,
                                bool animating);

}  // namespace quoril
