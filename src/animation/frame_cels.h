// The live-frame rule between the layers and the timeline's cels. While a frame is current,
// the drawing each animation layer shows there lives in the layer's own tiles (so painting,
// filters and compositing see ordinary layers) and its cel holds an empty grid; a frame
// command first stores those tiles back into their cels, changes the timeline, then loads
// the (possibly new) current frame's cels into the layers. Tiles move by reference: no pixel
// is copied either way.
//
// Also here: the model-level frame commands that run between the store and the load, and
// the independent copy of a whole timeline an undo step keeps.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "animation/timeline.h"
#include "document/layers.h"

namespace quoril {

// A layer that can show cels: any layer but an adjustment layer.
bool is_animation_layer(const Layer& layer);
// An animation layer without text or vector artwork: the only kind that gets a cel made for
// it implicitly when it holds pixels on a frame without one.
bool is_plain_raster_layer(const Layer& layer);
// The bottom layer is an opaque, full, unclipped Normal layer at the top level: the paper
// every frame is drawn over. Visibility plays no part.
bool bottom_layer_is_paper(const DocumentLayers& doc);

// Brings the exposures in line with the layer list: the tile count is stored, an animation
// layer without keys gets a blank cel at frame 0, and an adjustment layer loses its keys and
// cels. Keys of a layer that left the document stay: undoing its removal brings it back
// with all its drawings.
void sync_layer_tracks(Timeline& t, const DocumentLayers& doc);
// Moves the current frame's drawings from the layers into their cels. A plain raster layer
// with pixels and no cel at the frame gets a new cel there; returns those layers' ids.
std::vector<std::uint64_t> store_frame_tiles(Timeline& t, DocumentLayers& doc);
// Moves the current frame's cels into the layers (a layer that shows nothing, or a cel of
// the wrong size, gets an empty grid) and rebuilds their occupancy.
void load_frame_into_layers(Timeline& t, DocumentLayers& doc);
// The layers as `frame` shows them, the timeline and the layers left as they are: each
// animation layer takes the tiles of the cel it shows there (shared references, no pixels
// copied); a layer that shows the current frame's cel there keeps its own tiles, which hold
// that cel's drawing. What the frames ahead of playback and of an export are composited from.
DocumentLayers layers_at_frame(const Timeline& t, const DocumentLayers& doc, std::uint32_t frame);

// Whether `frame` shows exactly what `previous` shows: every animation layer the same cel, and
// every keyed placement, opacity, camera value and adjustment value the same on both. An
// export takes such a frame as the one before it, composited once.
bool frame_repeats(const Timeline& t, const DocumentLayers& doc, std::uint32_t frame, std::uint32_t previous);

// The identities of every layer's tiles, and the canvas cells where some layer shows another
// tile than before: what a frame change leaves to composite again (all of them when the
// layer list changed).
using LayerTileIds = std::vector<std::vector<const Tile*>>;
LayerTileIds layer_tile_ids(const DocumentLayers& doc);
std::vector<std::uint64_t> changed_cells(const LayerTileIds& before, const DocumentLayers& doc);

// An independent copy of the timeline for the undo history: every cel's tiles are copied
// through their packed form (GPU-newer tiles read back first), so later painting on the live
// cels leaves the copy alone.
std::expected<std::shared_ptr<const Timeline>, GpuTileError> copy_timeline(
    const Timeline& t, const std::shared_ptr<TileStore>& store);

// The layer shows at the frame a drawing keyed on an earlier frame (a plain raster layer
// without keys counts as held on every frame but the first). Text, vector and adjustment
// layers are never held.
bool frame_is_held(const Timeline& t, const Layer& layer, std::uint32_t frame);
// Gives the layer a drawing of its own from `frame` on (up to its next key), a copy of the
// drawing held there or blank; the frames before keep the held one. Returns whether it
// copied (a held drawing without stored pixels gives a blank one).
std::expected<bool, GpuTileError> start_own_drawing(Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                                    bool copy, const std::shared_ptr<TileStore>& store);

// Splitting a hold before an edit of the current frame, and joining it again (the undo
// entry of a held-cel split applies these). The split packs the layer's tiles (the held
// drawing) back into the held cel, keys a new cel whose drawing stays in the layer's tiles
// at the frame and, when asked and there is room, keys the held cel again on the next frame
// so only this frame changes.
struct HeldCelSplit {
  bool next_key_added = false;
};
// None when there is nothing to split: not a plain raster layer, a one-frame timeline, not
// the current frame, or the frame has its own key already. A failed read-back changes nothing.
std::expected<std::optional<HeldCelSplit>, GpuTileError> split_held_cel(Timeline& t, Layer& layer,
                                                                        std::uint32_t frame, bool add_next_key,
                                                                        std::uint64_t tiles_across,
                                                                        const std::shared_ptr<TileStore>& store);
// Takes the frame's own key out again (and, when asked, the next frame's key that shows the
// held cel), and loads the held drawing into the layer. False when the frame is not current
// or has no key of its own.
bool rejoin_held_cel(Timeline& t, Layer& layer, std::uint32_t frame, bool remove_next_key,
                     std::uint64_t tile_count, std::uint64_t tiles_across);

// ---- the frame clipboard
// One layer's drawing on a copied frame; none: the same drawing as on the copied frame before.
struct CopiedCel {
  std::uint64_t layer_id = 0;
  std::optional<TileGrid> drawing;
};
// Copied frames in order, with the canvas tile count they were copied at.
struct CopiedFrames {
  std::uint64_t tile_count = 0;
  std::vector<std::vector<CopiedCel>> frames;
};
// The layers frames are copied from and pasted into: the animation layers, bottom first,
// without the paper.
std::vector<std::uint64_t> frame_layers(const DocumentLayers& doc, bool paper);
// Independent copies of frames first..last (either order, cut at the last frame) of a
// stored timeline; a drawing held from the frame before is copied once.
std::expected<CopiedFrames, GpuTileError> copy_frames(const Timeline& t, const std::vector<std::uint64_t>& layers,
                                                      std::uint32_t first, std::uint32_t last,
                                                      const std::shared_ptr<TileStore>& store);
// What a paste writes: per copied frame, the layers' new drawings (a layer without an entry
// holds). A layer the copy does not name gets a blank drawing on the first frame. Every
// tile is copied again, so pasted cels share nothing with the clipboard.
using PreparedPaste = std::vector<std::vector<std::pair<std::uint64_t, TileGrid>>>;
std::expected<PreparedPaste, GpuTileError> prepare_paste(const CopiedFrames& copied,
                                                         const std::vector<std::uint64_t>& layers,
                                                         const std::shared_ptr<TileStore>& store);
// Whether `count` more frames stay within the frame cap.
bool frames_fit(const Timeline& t, std::uint64_t count);
// Inserts the prepared frames after `after` and moves the playhead to the last of them.
bool paste_frames(Timeline& t, PreparedPaste paste, std::uint32_t after);

// ---- commands on a stored timeline (pixels in the cels). Each returns whether it changed
// the timeline; the caller has already pushed its undo snapshot.

// Inserts a frame after the current one where every animation layer but the paper gets a
// blank cel, and moves the playhead there. False at the frame cap.
bool add_blank_frame(Timeline& t, const DocumentLayers& doc, bool paper);
// Inserts after `frame` a frame that continues every drawing held there, and moves the
// playhead to it. False at the frame cap.
bool add_held_frame(Timeline& t, std::uint32_t frame);
// Inserts after `frame` a frame where every animation layer but the paper shows an
// independent copy of the drawing it shows at `frame` (a blank one where it shows none), and
// moves the playhead there. False at the frame cap; an error when a copy failed (nothing
// changed then).
std::expected<bool, GpuTileError> duplicate_frame(Timeline& t, const DocumentLayers& doc, bool paper,
                                                  std::uint32_t frame, const std::shared_ptr<TileStore>& store);
// Inserts after `frame` a frame where the layer shows the very cel it shows at `frame`.
bool clone_frame_linked(Timeline& t, std::uint64_t layer_id, std::uint32_t frame);
// Deletes first..last (either order, cut at the last frame), always keeping one frame.
bool delete_frame_range(Timeline& t, std::uint32_t first, std::uint32_t last);
// Holds the layer's drawing keyed at `frame` for `length` frames by moving the next
// drawing's start, which keeps at least one frame before the drawing after it.
bool set_hold_length(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint32_t length);

// ---- a duplicated layer's animation
// One cel of a layer's exposures as a copy needs it, in frame order: the live cel (its
// drawing is the layer's own tiles, copied with the layer) holds an empty grid, a cel keyed
// again later is a reference to its first key, any other cel an independent copy.
struct LayerCelRecord {
  enum class Kind : std::uint8_t { Copied, Live, Reference };
  std::uint64_t cel_id = 0;
  std::uint32_t frame = 0;
  Kind kind = Kind::Copied;
  TileGrid pixels;
};
struct LayerCelSnapshot {
  std::optional<LayerKeyTrack> track;
  std::vector<ChannelTrack> channels;  // the keyed ones
  std::optional<std::uint64_t> parent;
  std::vector<LayerCelRecord> cels;
};
// Taken before the layer is copied; a failed read-back of a cel's tiles is the result.
std::expected<LayerCelSnapshot, GpuTileError> layer_cel_snapshots(const Timeline& t, std::uint64_t layer_id,
                                                                  const std::shared_ptr<TileStore>& store);
// Gives the copy `copy_id` the snapshot's drawings, holds, repeats, keys and parent link.
void give_layer_cel_snapshot(Timeline& t, LayerCelSnapshot snapshot, std::uint64_t copy_id);

}  // namespace quoril
