/*
 * Moves drawings between the timeline's cels and the document's layers, and edits frames and holds
 * around that exchange. The drawing being worked on lives in the layer while its cel entry is
 * empty: load_frame_into_layers moves the current frame's cels out and store_frame_tiles puts them
 * back. copy_frames, duplicate_frame and copy_timeline read the cels alone, so the live drawing
 * has to be stored before them. Functions that move current_frame touch just the timeline, so
 * layers are stored before and loaded after. The paste, duplicate and split paths copy tiles
 * before they change the timeline, so a failed copy leaves it as it was.
 */
#include "animation/frame_cels.h"

#include <algorithm>
#include <map>
#include <set>

#include "animation/channel_eval.h"
#include "animation/timeline_ops.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

bool grid_has_tiles(const TileGrid& grid) {
  return std::any_of(grid.begin(), grid.end(), [](const TileRef& t) { return t != nullptr; });
}

// The cel's stored grid moved out (its entry left empty), or a blank grid of the canvas size.
TileGrid take_cel_tiles(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint64_t tile_count) {
  if (const auto id = cel_shown_at_frame(t, layer_id, frame)) {
    // A cel of another size, including the empty entry of a drawing already taken, is left alone
    // and the caller gets a blank grid.
    if (CelPixels* cel = find_cel(t, *id); cel && cel->size() == tile_count) {
      TileGrid grid = std::move(*cel);
      // A moved-from grid has no promised content; clearing it makes size 0 the sure mark that the
      // drawing is out in a layer.
      cel->clear();
      return grid;
    }
  }
  return TileGrid(tile_count);
}

}  // namespace

bool is_animation_layer(const Layer& layer) { return !layer.adjustment; }

std::vector<std::uint64_t> frame_layers(const DocumentLayers& doc, bool paper) {
  std::vector<std::uint64_t> ids;
  // With paper set, the bottom layer is left out, so frame edits give it no new cel and it goes on
  // holding its drawing.
  for (std::size_t i = paper ? 1 : 0; i < doc.layers.size(); ++i)
    if (is_animation_layer(doc.layers[i])) ids.push_back(doc.layers[i].id);
  return ids;
}

std::expected<CopiedFrames, GpuTileError> copy_frames(const Timeline& t, const std::vector<std::uint64_t>& layers,
                                                      std::uint32_t first, std::uint32_t last,
                                                      const std::shared_ptr<TileStore>& store) {
  const std::uint32_t end = t.frame_count > 0 ? t.frame_count - 1 : 0;
  // The ends may come in either order and past the timeline: with 12 frames, 20 and 4 become 4 to
  // 11.
  const std::uint32_t lo = std::min({first, last, end}), hi = std::min(std::max(first, last), end);
  CopiedFrames out{t.tiles_per_cel, {}};
  std::vector<std::optional<std::uint64_t>> previous(layers.size());
  for (std::uint32_t f = lo; f <= hi; ++f) {
    auto& frame = out.frames.emplace_back();
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const auto cel = cel_shown_at_frame(t, layers[i], f);
      // A frame showing the same cel as the one before, or again none, is recorded as held instead
      // of copied. The first frame is exempt, so the copy starts with full drawings and does not
      // depend on frames outside the range.
      if (f > lo && cel == previous[i]) {
        frame.push_back({layers[i], std::nullopt});
        continue;
      }
      previous[i] = cel;
      const CelPixels* stored = cel ? find_cel(t, *cel) : nullptr;
      // No cel, or an entry of the wrong size, is copied as a blank grid; the emptied entry of a
      // live drawing would end up here too.
      if (!stored || stored->size() != t.tiles_per_cel) {
        frame.push_back({layers[i], TileGrid(t.tiles_per_cel)});
        continue;
      }
      auto copy = copy_grid_through_packed(store, *stored, false);
      if (!copy) return std::unexpected(copy.error());
      frame.push_back({layers[i], std::move(*copy)});
    }
  }
  return out;
}

// Copies the tiles once more, so that each paste of the same copied frames gets tiles of its own.
// Nothing in the timeline is touched until paste_frames takes the result.
std::expected<PreparedPaste, GpuTileError> prepare_paste(const CopiedFrames& copied,
                                                         const std::vector<std::uint64_t>& layers,
                                                         const std::shared_ptr<TileStore>& store) {
  PreparedPaste out;
  for (std::size_t f = 0; f < copied.frames.size(); ++f) {
    auto& frame = out.emplace_back();
    for (const std::uint64_t layer : layers) {
      const auto it = std::find_if(copied.frames[f].begin(), copied.frames[f].end(),
                                   [&](const CopiedCel& c) { return c.layer_id == layer; });
      if (it == copied.frames[f].end()) {
        // A target layer that was not copied gets one blank cel on the first pasted frame and
        // holds it through the rest; without it the drawing before the paste would run on into the
        // pasted frames.
        if (f == 0) frame.emplace_back(layer, TileGrid(copied.tile_count));
        continue;
      }
      if (!it->drawing) continue;  // held from the frame before
      auto copy = copy_grid_through_packed(store, *it->drawing, false);
      if (!copy) return std::unexpected(copy.error());
      frame.emplace_back(layer, std::move(*copy));
    }
  }
  return out;
}

bool frames_fit(const Timeline& t, std::uint64_t count) {
  // Testing count alone first keeps the 64-bit sum from wrapping for a huge count.
  return count <= kMaxTimelineFrames && std::uint64_t{t.frame_count} + count <= kMaxTimelineFrames;
}

bool paste_frames(Timeline& t, PreparedPaste paste, std::uint32_t after) {
  if (paste.empty() || !frames_fit(t, paste.size())) return false;
  std::uint32_t p = after;
  for (auto& frame : paste) {
    // The next insertion goes after the frame actually returned, which keeps the pasted frames in
    // their copied order.
    const auto added = insert_frame_at(t, p + 1);
    if (!added) return false;
    p = *added;
    // Layers absent from the list get no key here, which is how a held frame stays held after the
    // paste.
    for (auto& [layer, drawing] : frame) insert_new_cel(t, layer, p, std::move(drawing));
  }
  t.current_frame = std::min(p, t.frame_count - 1);
  return true;
}

std::expected<std::optional<HeldCelSplit>, GpuTileError> split_held_cel(Timeline& t, Layer& layer,
                                                                        std::uint32_t frame, bool add_next_key,
                                                                        std::uint64_t tiles_across,
                                                                        const std::shared_ptr<TileStore>& store) {
  // The split works on the layer's live tiles, which belong to the current frame, so another frame
  // is refused. An empty optional means nothing was split, as opposed to an error.
  if (!is_plain_raster_layer(layer) || t.frame_count < 2 || frame != t.current_frame) return std::nullopt;
  const ExposureMap* keys = exposures_of_layer(t, layer.id);
  auto keyed_at = [&](std::uint32_t f) { return keys && keys->contains(f); };
  if (keyed_at(frame)) return std::nullopt;
  HeldCelSplit split;
  if (const auto held = cel_shown_at_frame(t, layer.id, frame)) {
    // Packed first, so a failed read-back leaves every map as it was.
    auto packed = copy_grid_through_packed(store, layer.tiles, false);
    if (!packed) return std::unexpected(packed.error());
    // The held cel gets the packed copy while the layer keeps its own tiles, so later painting in
    // the layer no longer reaches the held frames.
    if (CelPixels* cel = find_cel(t, *held)) *cel = std::move(*packed);
    layer.occupancy = tile_occupancy(layer.tiles, tiles_across);
    if (add_next_key && std::uint64_t{frame} + 1 < t.frame_count && !keyed_at(frame + 1)) {
      // Must come before the new cel is inserted, while the frame still shows the held cel. With a
      // cel keyed at 0 and a split at 5, frame 6 is keyed to the old cel, so just frame 5 gets its
      // own drawing; without this key the new drawing would also hold from 6 on.
      expose_cel_at_frame(t, layer.id, frame, frame + 1);
      split.next_key_added = true;
    }
  }
  // The entry starts empty because its drawing is already live in the layer; store_frame_tiles
  // fills it later.
  insert_new_cel(t, layer.id, frame, TileGrid{});
  return split;
}

// Takes back what split_held_cel did: the frame loses its own key and the layer shows the held cel
// again, dropping the tiles it had. False means nothing changed.
bool rejoin_held_cel(Timeline& t, Layer& layer, std::uint32_t frame, bool remove_next_key,
                     std::uint64_t tile_count, std::uint64_t tiles_across) {
  const ExposureMap* keys = exposures_of_layer(t, layer.id);
  auto key_at = [&](std::uint32_t f) -> std::optional<std::uint64_t> {
    if (!keys) return std::nullopt;
    const auto at = keys->find(f);
    return at == keys->end() ? std::nullopt : std::optional<std::uint64_t>(at->second);
  };
  if (frame != t.current_frame || !key_at(frame)) return false;
  // No earlier frame can be held here, so just the key goes and the layer keeps its tiles.
  if (frame == 0) {
    remove_exposure_key(t, layer.id, 0);
    return true;
  }
  // Looked up one frame earlier, since the frame itself still shows its own cel.
  const auto held = cel_shown_at_frame(t, layer.id, frame - 1);
  // The following key is removed only while it still shows the held cel; one that has since been
  // given another drawing stays.
  if (remove_next_key && held && key_at(frame + 1) == held) remove_exposure_key(t, layer.id, frame + 1);
  remove_exposure_key(t, layer.id, frame);
  if (!held) return true;
  // Works only after the frame's key is gone, because the lookup inside must now find the held
  // cel. Its entry is left empty, as for any live drawing.
  layer.tiles = take_cel_tiles(t, layer.id, frame, tile_count);
  layer.occupancy = tile_occupancy(layer.tiles, tiles_across);
  return true;
}

bool is_plain_raster_layer(const Layer& layer) {
  return is_animation_layer(layer) && !layer.text && !layer.vector_strokes && !layer.graphic;
}

bool bottom_layer_is_paper(const DocumentLayers& doc) { return bottom_layer_is_opaque(doc); }

// Gives every animation layer at least one exposure, a blank cel at frame 0 if it had none, and
// takes exposures away from adjustment layers. Running it again changes nothing for layers already
// in step.
void sync_layer_tracks(Timeline& t, const DocumentLayers& doc) {
  t.tiles_per_cel = doc.tile_count;
  for (const Layer& layer : doc.layers) {
    if (!is_animation_layer(layer)) {
      remove_layer_exposures(t, layer.id);
    } else if (!layer_has_exposures(t, layer.id)) {
      insert_new_cel(t, layer.id, 0, TileGrid(doc.tile_count));
    }
  }
}

std::vector<std::uint64_t> store_frame_tiles(Timeline& t, DocumentLayers& doc) {
  // Has to run first: a newly added layer then has a cel at frame 0 for its tiles to go into.
  sync_layer_tracks(t, doc);
  std::vector<std::uint64_t> new_cels;
  for (Layer& layer : doc.layers) {
    if (!is_animation_layer(layer)) continue;
    const auto id = cel_shown_at_frame(t, layer.id, t.current_frame);
    if (id) {
      if (CelPixels* cel = find_cel(t, *id)) *cel = take_layer_tiles(layer);
    } else if (is_plain_raster_layer(layer) && grid_has_tiles(layer.tiles)) {
      // Painted on a frame before the layer's first drawing: that painting becomes one.
      insert_new_cel(t, layer.id, t.current_frame, take_layer_tiles(layer));
      // Reported so the caller knows which layers gained a key. An unpainted layer before its
      // first drawing gains none.
      new_cels.push_back(layer.id);
    }
  }
  return new_cels;
}

void load_frame_into_layers(Timeline& t, DocumentLayers& doc) {
  for (Layer& layer : doc.layers) {
    if (!is_animation_layer(layer)) continue;
    // Expects the layers' previous tiles to have been stored already, as they are overwritten
    // here. A layer with no cel at this frame gets a blank grid, and the occupancy is rebuilt to
    // match the new tiles.
    layer.tiles = take_cel_tiles(t, layer.id, t.current_frame, doc.tile_count);
    layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  }
}

DocumentLayers layers_at_frame(const Timeline& t, const DocumentLayers& doc, std::uint32_t frame) {
  // The grids hold references, so this copies pointers to the tiles and not their pixels.
  DocumentLayers out = doc;
  for (Layer& layer : out.layers) {
    if (!is_animation_layer(layer)) continue;
    const auto shown = cel_shown_at_frame(t, layer.id, frame);
    // The cel shown now may have an empty entry, its drawing being in the layer, so the layer's
    // tiles are kept instead of read from the timeline. This also covers frames that hold the same
    // cel.
    if (shown == cel_shown_at_frame(t, layer.id, t.current_frame)) continue;  // the live drawing
    const CelPixels* cel = shown ? find_cel(t, *shown) : nullptr;
    layer.tiles = cel && cel->size() == doc.tile_count ? *cel : TileGrid(doc.tile_count);
    layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  }
  return out;
}

// Tells whether a frame would look the same as another without comparing pixels: same cel on each
// animation layer and same value on each keyed channel. A false answer does not prove a
// difference, since two cels may hold equal drawings.
bool frame_repeats(const Timeline& t, const DocumentLayers& doc, std::uint32_t frame, std::uint32_t previous) {
  for (const Layer& layer : doc.layers)
    if (is_animation_layer(layer) && cel_shown_at_frame(t, layer.id, frame) != cel_shown_at_frame(t, layer.id, previous))
      return false;
  const auto same = [&](const KeyChannel& keys) {
    // Values are compared, not keys: with zoom 1 at frame 0 and 2 at frame 10, frames 11 and 12
    // match while 4 and 5 do not.
    return keys.empty() || evaluate_channel(keys, frame) == evaluate_channel(keys, previous);
  };
  for (const auto& [id, track] : t.transform_tracks)
    if (!std::ranges::all_of(track.channels, same)) return false;
  if (!std::ranges::all_of(t.camera.channels, same)) return false;
  for (const auto& [id, tracks] : t.channel_tracks)
    for (const ChannelTrack& track : tracks)
      if (!same(track.keys)) return false;
  return true;
}

LayerTileIds layer_tile_ids(const DocumentLayers& doc) {
  LayerTileIds ids;
  ids.reserve(doc.layers.size());
  for (const Layer& layer : doc.layers) {
    auto& row = ids.emplace_back(layer.tiles.size());
    // Plain pointers that keep no tile alive; changed_cells compares them and does not dereference
    // them.
    for (std::size_t i = 0; i < layer.tiles.size(); ++i) row[i] = layer.tiles[i].get();
  }
  return ids;
}

std::vector<std::uint64_t> changed_cells(const LayerTileIds& before, const DocumentLayers& doc) {
  std::vector<std::uint64_t> cells;
  for (std::uint64_t cell = 0; cell < doc.tile_count; ++cell) {
    // A different layer count marks every cell and also skips the loop below, which keeps
    // before[l] in range. Layers are matched by index, so a reordering shows up wherever their
    // tiles differ.
    bool changed = before.size() != doc.layers.size();
    for (std::size_t l = 0; l < doc.layers.size() && !changed; ++l) {
      const TileGrid& grid = doc.layers[l].tiles;
      // A cell beyond a grid counts as an empty one, so a short or cleared grid compares like a
      // blank.
      const Tile* now = cell < grid.size() ? grid[cell].get() : nullptr;
      const Tile* was = cell < before[l].size() ? before[l][cell] : nullptr;
      changed = now != was;
    }
    if (changed) cells.push_back(cell);
  }
  return cells;
}

std::expected<std::shared_ptr<const Timeline>, GpuTileError> copy_timeline(
    const Timeline& t, const std::shared_ptr<TileStore>& store) {
  auto copy = std::make_shared<Timeline>();
  copy->frame_count = t.frame_count;
  // Everything but the cels is plain data; the cels get tiles of their own.
  Timeline& c = *copy;
  // Fields are copied one by one, so a field added to Timeline has to be added here or the copy
  // keeps its default.
  c.current_frame = t.current_frame;
  c.frame_rate = t.frame_rate;
  c.playback_mode = t.playback_mode;
  c.playing = t.playing;
  c.pingpong_direction = t.pingpong_direction;
  c.next_cel_id = t.next_cel_id;
  c.tiles_per_cel = t.tiles_per_cel;
  c.onion = t.onion;
  c.loop_range = t.loop_range;
  c.tags = t.tags;
  c.exposures = t.exposures;
  c.camera = t.camera;
  c.transform_tracks = t.transform_tracks;
  c.channel_tracks = t.channel_tracks;
  c.onion_markers = t.onion_markers;
  c.audio = t.audio;
  c.transform_parents = t.transform_parents;
  for (const auto& [id, pixels] : t.cels) {
    if (!grid_has_tiles(pixels)) {
      // A cel without tiles needs no trip through the store; its size is kept, so an emptied entry
      // stays empty in the copy.
      c.cels.emplace_hint(c.cels.end(), id, TileGrid(pixels.size()));
      continue;
    }
    auto tiles = copy_grid_through_packed(store, pixels, false);
    // The half-built copy is dropped with the pointer, and the source is not changed at any point.
    if (!tiles) return std::unexpected(tiles.error());
    c.cels.emplace_hint(c.cels.end(), id, std::move(*tiles));
  }
  return copy;
}

bool frame_is_held(const Timeline& t, const Layer& layer, std::uint32_t frame) {
  if (!is_plain_raster_layer(layer)) return false;
  const ExposureMap* keys = exposures_of_layer(t, layer.id);
  // A layer without exposures is treated as if keyed at 0, where sync_layer_tracks would put its
  // blank cel: frame 0 is not held, later ones are.
  if (!keys) return frame > 0;
  // Before the layer's first key there is no drawing to hold, so such a frame is not held either.
  return !keys->contains(frame) && cel_keyed_at_or_before(*keys, frame).has_value();
}

std::expected<bool, GpuTileError> start_own_drawing(Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                                    bool copy, const std::shared_ptr<TileStore>& store) {
  TileGrid drawing(t.tiles_per_cel);
  bool copied = false;
  if (copy) {
    const auto held = cel_shown_at_frame(t, layer_id, frame);
    const CelPixels* cel = held ? find_cel(t, *held) : nullptr;
    if (cel && cel->size() == t.tiles_per_cel) {
      auto tiles = copy_grid_through_packed(store, *cel, false);
      // Returns before the new cel is inserted, so a failed copy adds no key.
      if (!tiles) return std::unexpected(tiles.error());
      drawing = std::move(*tiles);
      copied = true;
    }
  }
  insert_new_cel(t, layer_id, frame, std::move(drawing));
  // False also when a copy was asked for but no full-size cel was there, in which case the new
  // drawing is blank.
  return copied;
}

bool add_blank_frame(Timeline& t, const DocumentLayers& doc, bool paper) {
  const auto frame = insert_frame_at(t, t.current_frame + 1);
  if (!frame) return false;
  // Each layer gets a blank cel of its own; without these keys the new frame would hold the
  // drawings before it.
  for (const std::uint64_t id : frame_layers(doc, paper)) insert_new_cel(t, id, *frame, TileGrid(t.tiles_per_cel));
  t.current_frame = std::min(*frame, t.frame_count - 1);
  return true;
}

bool add_held_frame(Timeline& t, std::uint32_t frame) {
  const auto added = insert_frame_at(t, frame + 1);
  if (!added) return false;
  // No key is added for the new frame, so the layers go on showing the drawings they held.
  t.current_frame = std::min(*added, t.frame_count - 1);
  return true;
}

std::expected<bool, GpuTileError> duplicate_frame(Timeline& t, const DocumentLayers& doc, bool paper,
                                                  std::uint32_t frame, const std::shared_ptr<TileStore>& store) {
  // Checked up front so that no tiles are copied for a frame that cannot be added.
  if (t.frame_count >= kMaxTimelineFrames) return false;
  std::vector<std::pair<std::uint64_t, TileGrid>> drawings;
  for (const std::uint64_t id : frame_layers(doc, paper)) {
    const auto cel = cel_shown_at_frame(t, id, frame);
    const CelPixels* stored = cel ? find_cel(t, *cel) : nullptr;
    if (!stored || !grid_has_tiles(*stored)) {
      drawings.emplace_back(id, TileGrid(t.tiles_per_cel));
      continue;
    }
    auto copy = copy_grid_through_packed(store, *stored, false);
    if (!copy) return std::unexpected(copy.error());
    drawings.emplace_back(id, std::move(*copy));
  }
  // All copies exist by now. Inserting earlier would leave an extra frame behind if one of them
  // failed.
  const auto added = insert_frame_at(t, frame + 1);
  if (!added) return false;
  for (auto& [id, grid] : drawings) insert_new_cel(t, id, *added, std::move(grid));
  t.current_frame = std::min(*added, t.frame_count - 1);
  return true;
}

bool clone_frame_linked(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  const auto added = insert_frame_at(t, frame + 1);
  if (!added) return false;
  // Keys the same cel again instead of copying it, so both frames share one drawing and a change
  // to it shows on both.
  expose_cel_at_frame(t, layer_id, frame, *added);
  t.current_frame = std::min(*added, t.frame_count - 1);
  return true;
}

bool delete_frame_range(Timeline& t, std::uint32_t first, std::uint32_t last) {
  if (t.frame_count < 2) return false;
  const std::uint32_t end = t.frame_count - 1;
  const std::uint32_t lo = std::min({first, last, end});
  const std::uint32_t hi = std::min(std::max(first, last), end);
  // At least one frame stays. With 5 frames and the range 0 to 4 the count is min(5, 4) = 4, so
  // one is left; the range 2 to 4 deletes its full 3.
  delete_frames_at(t, lo, std::min(hi - lo + 1, end));
  return true;
}

// Changes how long a drawing is held by moving the layer's next key. The last key has no next one
// and gives false.
bool set_hold_length(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint32_t length) {
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  if (!keys) return false;
  const auto at = keys->find(frame);
  if (at == keys->end() || std::next(at) == keys->end()) return false;
  const std::uint32_t next = std::next(at)->first;
  const auto after = std::next(at, 2);
  // The moved key must stay below the key after it, or below the frame count when there is none,
  // so that no other key is reached.
  const std::uint32_t limit = (after != keys->end() ? after->first : t.frame_count);
  const std::uint32_t d = limit > 0 ? limit - 1 : 0;
  // Summed in 64 bits so a huge length cannot wrap, and a length of 0 counts as 1. With keys at 2,
  // 5 and 9, length 10 on frame 2 wants 12, is cut to 8 and moves the key from 5 to 8.
  const std::uint64_t wanted = std::uint64_t{frame} + std::max<std::uint32_t>(length, 1);
  const std::uint32_t to = std::max<std::uint32_t>(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, d)), frame + 1);
  if (to == next) return false;
  move_exposure_key(t, layer_id, next, to);
  return true;
}

std::expected<LayerCelSnapshot, GpuTileError> layer_cel_snapshots(const Timeline& t, std::uint64_t layer_id,
                                                                  const std::shared_ptr<TileStore>& store) {
  LayerCelSnapshot out;
  if (const LayerKeyTrack* track = keyed_track_for_layer(t, layer_id)) out.track = *track;
  if (const auto it = t.channel_tracks.find(layer_id); it != t.channel_tracks.end())
    for (const ChannelTrack& c : it->second)
      if (!c.keys.empty()) out.channels.push_back(c);
  if (const auto it = t.transform_parents.find(layer_id); it != t.transform_parents.end()) out.parent = it->second;
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  if (!keys) return out;
  const std::optional<std::uint64_t> live = cel_shown_at_frame(t, layer_id, t.current_frame);
  std::set<std::uint64_t> met;
  for (const auto& [frame, cel] : *keys) {
    // Tested before the live case, so a repeat of the live cel becomes a reference too and the
    // copy gets that drawing just once.
    if (!met.insert(cel).second) {
      out.cels.push_back({cel, frame, LayerCelRecord::Kind::Reference, {}});
    } else if (cel == live) {
      // Recorded without pixels, because the drawing is in the layer and its cel entry may be
      // empty.
      out.cels.push_back({cel, frame, LayerCelRecord::Kind::Live, {}});
    } else if (const CelPixels* pixels = find_cel(t, cel)) {
      auto copy = copy_grid_through_packed(store, *pixels, false);
      if (!copy) return std::unexpected(copy.error());
      out.cels.push_back({cel, frame, LayerCelRecord::Kind::Copied, std::move(*copy)});
    }
  }
  return out;
}

void give_layer_cel_snapshot(Timeline& t, LayerCelSnapshot snapshot, std::uint64_t copy_id) {
  // The frame each source cel was first keyed at in the copy: a repeat shows what is there.
  std::map<std::uint64_t, std::uint32_t> first_frame;
  for (LayerCelRecord& c : snapshot.cels) {
    if (c.kind == LayerCelRecord::Kind::Reference) {
      // A cel whose pixels were not found left no first record, so its repeats find nothing here
      // and are skipped.
      if (const auto it = first_frame.find(c.cel_id); it != first_frame.end())
        expose_cel_at_frame(t, copy_id, it->second, c.frame);
      continue;
    }
    // Makes new cels for the copy, so it does not share drawings with the source layer. A live
    // record passes on an empty grid, the same state an entry has while its drawing is in a layer.
    insert_new_cel(t, copy_id, c.frame, std::move(c.pixels));
    // Records come in frame order, so a cel's first frame is noted before any reference looks it
    // up.
    first_frame.emplace(c.cel_id, c.frame);
  }
  if (snapshot.track) t.transform_tracks[copy_id] = std::move(*snapshot.track);
  if (!snapshot.channels.empty()) t.channel_tracks[copy_id] = std::move(snapshot.channels);
  if (snapshot.parent) t.transform_parents[copy_id] = *snapshot.parent;
}

}  // namespace quoril
