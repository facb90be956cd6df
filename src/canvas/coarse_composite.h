// The first look at a canvas shown below 100 %: the document composited on the CPU at the level
// of the composite's chain the view reads, from its layers' tiles averaged down, in a fraction
// of the time its full-size tiles take on the GPU (and at 4 x 4 blocks and more, first from
// their blocks' centre pixels, which read a fraction of the layers' bytes, so a canvas newly
// shown is whole sooner and refined by the mean). It runs on a thread of its own; once it lands
// the reduced chain shows it wherever a tile still waits for its composite, and each tile's own
// composite replaces it there as it comes, so the picture ends exactly as the full composite
// makes it. Invariant: a first look only ever goes where a tile has not been composited since the
// canvas took its size (and so is still dirty): one picture per canvas shown.
//
// An edit that changes the picture over many tiles (a filter applied, its undo and redo) asks
// for the same once: its picture made from the edited document, laid over every tile still
// waiting for its composite, so the view shows the edited canvas whole rather than a band of it
// as the tiles come. It lands only while the document is still the one it was made from.
#pragma once

#include "canvas/cpu/compositor_inputs.h"
#include "document/layers.h"
#include "tiles/tile.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quoril {

struct Compositor;
struct CompositeInputs;

// A canvas at composite level `level`: max(width >> level, 1) x max(height >> level, 1) pixels,
// premultiplied linear light in sRGB-encoded bytes (the composite texture's form).
struct CoarsePicture {
  std::uint32_t level = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// How a level's pixel is taken from the 2^level x 2^level block under it: the block's mean
// (colour in linear light, as the chain's own levels are made), or its centre pixel alone. The
// mean reads every pixel of every layer, which on a many-layered canvas is gigabytes and most of
// a first look's time; the centre pixel reads one row in 2^level, so a sampled look shows the
// canvas whole in a fraction of that while the mean is made.
enum class LevelSampling : std::uint8_t { Mean, Centre };

// The document with every layer's and mask's tiles reduced by 2^level each way, as a document
// of the level's size. None when a tile's newest pixels are only on the GPU (this runs off the
// main thread) or a stop was asked for.
std::optional<DocumentLayers> reduced_document(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t level, std::stop_token stop = {},
                                               LevelSampling sampling = LevelSampling::Mean);

// The reduced document composited by the CPU reference compositor.
std::optional<CoarsePicture> make_coarse_picture(const DocumentLayers& doc, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t level,
                                                 const AdjustmentMap* adjustments, std::uint32_t background,
                                                 std::stop_token stop = {},
                                                 LevelSampling sampling = LevelSampling::Mean);

// The least level at which a coarse picture is first made from centre pixels (a sampled look,
// then the mean): at level 1 the sampled look reads half the pixels and is not worth a second
// composite.
inline constexpr std::uint32_t kSampledLookFromLevel = 2;

// The most tiles under the view a canvas newly shown composites tile by tile before its first
// look: a view over more of them gets the coarse picture first.
inline constexpr std::uint64_t kCoarseAfterTiles = 64;
// The longest the full composite stands aside for a coarse picture still being made (it leaves
// the job the cores meanwhile); past it both run.
inline constexpr std::chrono::milliseconds kCoarseWaitLimit{1500};

// Steps the canvas's coarse picture once a frame, before its dirty tiles are composited:
// starts one when a canvas newly shown reads a reduced level over more than kCoarseAfterTiles
// tiles not yet drawn, lands its sampled look as soon as that is made and the mean once
// finished, each into the reduced chain where tiles are still not drawn. True while the full composite should wait for it this frame (the document unchanged
// since it started, for at most kCoarseWaitLimit).
// When it answers true it also sets `coarse_wait_ends` (compositor.h): till then a frame
// has nothing to composite unless the job brings something, which it tells through
// `coarse_ready_wake`.
bool step_coarse_picture(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in);
// The coarse job has a look or its picture that the next composite lays.
bool coarse_picture_ready(const Compositor& c);
// The canvas's first look is being made and none of it is laid yet (for at most kCoarseWaitLimit):
// a view newly showing the canvas keeps the backdrop until then, as while its texture is made,
// since the canvas would show only its undrawn field (its sampled look comes tens of
// milliseconds after the job starts).
bool first_look_pending(const Compositor& c);
// A first look of this canvas (its sampled look, its mean, or a picture offered for it) is laid
// at `view_level` or a finer level, so a view reading that level shows it over every tile not
// drawn yet.
bool first_look_shown_at(const Compositor& c, std::uint32_t view_level);
// Where a landed picture goes: the tiles not drawn since the canvas took its size (a first look),
// or every tile waiting for its composite (an edit's picture of the document as it is now).
enum class CoarseOver : std::uint8_t { Undrawn, Dirty };
// Lays a picture into the chain's level `picture.level` over the tiles `over` names, and marks
// the levels below it to follow from it. Returns how many tiles it covered.
std::uint64_t land_coarse_picture(Compositor& c, const CoarsePicture& picture, CoarseOver over = CoarseOver::Undrawn);

// An edit just made changed the picture over many tiles: the next composite for the window
// starts a coarse picture of the edited document when more than kCoarseAfterTiles tiles under
// the view wait for their composite, and the tiles wait for it (within kCoarseEditWaitLimit)
// while the document stays as it was. Previews do not ask: a slider's drag would start one a
// frame.
void ask_coarse_picture_of_edit(Compositor& c);
// Forgets an edit's ask and any edit's picture still being made: an edit given up without a
// change of the document's stamp (a filter's preview cancelled gives the layer its tiles back)
// would otherwise have its picture laid over the tiles going back to how they were.
void drop_coarse_picture_of_edit(Compositor& c);

// Pictures of a document at zoomed-out levels made before its canvas existed (a picture opened
// reduced from its rows as they decoded), one a level, and the document they show.
struct OfferedCoarsePictures {
  LayerListStamp stamp;
  std::vector<CoarsePicture> levels;
};
// Offers them to the canvas just made for that document (after reset_canvas): the first frame
// that reads one of their levels lays it as the canvas's first look, with no coarse picture to
// make, while the document is still the one they show. Dropped at that frame otherwise, and by
// a reset for any other canvas.
void offer_coarse_pictures(Compositor& c, std::shared_ptr<const OfferedCoarsePictures> pictures);
// The offered picture a view reading `view_level` of the canvas would lay first, while the
// document is still the one it shows; none otherwise.
const CoarsePicture* offered_picture_at(const Compositor& c, const DocumentLayers& doc, std::uint32_t view_level);

// A first look made for a document whose canvas is not shown (a tab in the background), on a
// thread of its own, at the level a view of it will read: offered when its canvas is made, the
// frame that first shows it lays the look at once instead of waiting while one is made. Its
// thread is stopped and joined when the last reference goes.
struct BackgroundLook;
std::shared_ptr<BackgroundLook> start_background_look(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t level, std::optional<AdjustmentMap> adjustments);
// The look as pictures to offer, once made; none while it is made or when it could not be (a
// tile whose newest pixels are only on the GPU).
std::shared_ptr<const OfferedCoarsePictures> background_look_pictures(BackgroundLook& look);
inline constexpr std::chrono::milliseconds kCoarseEditWaitLimit{4000};

}  // namespace quoril
