// The container model builder: the open document as its version 70 record.
#include "io/native/save/save_model.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "animation/camera_keys.h"
#include "color/adjustment_layer.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/native/save/save_vector.h"
#include "io/native/load/doc_restore_census.h"
#include "records/doc_restore_records.h"
#include "io/native/load/key_tracks.h"
#include "effects/generated_layers.h"
#include "effects/layer_effect_entries.h"
#include "vector/vector_node.h"
#include "vector/document_records.h"
#include "vector/vector_mask.h"

namespace quoril {

namespace {

constexpr std::uint32_t kLayoutVersion = 70;
// A timeline with fewer frames than this saves no cel tracks, cels, playback settings, loop range
// or tags; its camera keys, layer tracks, markers and audio are saved whatever its length.
constexpr std::uint32_t kMinAnimatedFrames = 2;

using Unique = std::unordered_set<std::uint64_t>;

// True when every object of the trees draws from what the file itself holds: no text (its
// glyphs come from the fonts installed where the file is opened) and no advanced object
// (regenerated on open under a budget that may leave its source path instead).
bool draws_from_file_alone(const VectorNodeList& roots) {
  // The trees are walked with an explicit stack rather than recursion, so deeply nested groups
  // take heap memory and not call stack. The stack holds pointers to the lists themselves, which
  // stay valid because nothing here changes the tree. Visiting order does not matter, since one
  // unsuitable live object decides the answer.
  std::vector<const VectorNodeList*> stack{&roots};
  while (!stack.empty()) {
    const VectorNodeList* list = stack.back();
    stack.pop_back();
    for (const VectorNodeRef& node : *list) {
      if (!node) continue;
      if (const VectorGroup* g = node->group()) {
        stack.push_back(&g->children);
      } else if (const VectorObject* o = node->object(); o && o->live &&
                 (std::holds_alternative<LiveText>(*o->live) || std::holds_alternative<AdvancedBox>(*o->live))) {
        return false;
      }
    }
  }
  return true;
}

// A graphic layer's tiles are a picture of its objects, which the loader draws again when the
// file holds none: saving them would make a document of a large drawing many times the size
// of what it holds. They are kept where the opened file might not draw the same pixels, and
// for a layer with frames of its own, whose tiles are the frame shown.
bool tiles_redrawn_on_open(const Layer& layer, bool symbols_from_file_alone, const Timeline* timeline) {
  if (!layer.graphic || layer.graphic->nodes.empty()) return false;
  if (timeline && timeline->exposures.contains(layer.id)) return false;
  // The symbol flag covers the whole document: one definition that is null or holds live text or
  // an advanced object makes every graphic layer keep its tiles, including layers that place no
  // symbol.
  return symbols_from_file_alone && draws_from_file_alone(layer.graphic->nodes);
}

std::expected<LayerData, GpuTileError> snapshot_layer(TileStore& store, const Layer& layer,
                                                      std::uint64_t tile_count, bool redrawn_on_open = false) {
  LayerData data;
  data.id = layer.id;
  data.name = layer.name;
  data.blend = layer_blend_index(static_cast<std::uint32_t>(layer.blend_mode));
  data.opacity = layer.opacity;
  data.visible = layer.visible;
  if (layer.tiles.size() != tile_count) return data;  // the caller refuses it
  if (redrawn_on_open) {
    // The list keeps its full length with each cell absent, so a canvas of 12 tiles gives 12 empty
    // cells and a cell index still means the same grid position.
    data.tiles.assign(tile_count, std::nullopt);
    return data;
  }
  auto cells = pack_grid_cells(store, layer.tiles);
  if (!cells) return std::unexpected(cells.error());
  data.tiles = std::move(*cells);
  return data;
}

// Flags, labels, masks and the live extras of one unique layer.
std::expected<void, GpuTileError> add_layer_records(TileStore& store, const Layer& l,
                                                    const Unique& unique, DocFile& out) {
  if (l.transparency_locked) out.alpha_locked_layer_ids.push_back(l.id);
  if (l.clipped) out.clipped_layer_ids.push_back(l.id);
  if (l.locked) out.locked_layer_ids.push_back(l.id);
  if (l.reference) out.reference_layer_ids.push_back(l.id);
  if (l.color_label) out.layer_color_labels.emplace_back(l.id, *l.color_label);
  if (l.knockout != Knockout::None)
    out.layer_knockouts.push_back({l.id, static_cast<std::uint8_t>(l.knockout), std::clamp(l.fill_opacity, 0.0f, 1.0f)});
  if (l.text) {
    out.text_layers.push_back(TextLayerEntry{l.id, l.text->data});
    if (l.text->epoch.value_or(0) != 0) out.text_layout_epochs.emplace_back(l.id, *l.text->epoch);
  }
  if (l.retained_transform) out.retained_transforms.push_back(l.retained_transform->data);
  if (l.colorize) out.colorize_layers.push_back(l.colorize->data);
  if (l.mask) {
    auto cells = pack_grid_cells(store, l.mask->tiles);
    if (!cells) return std::unexpected(cells.error());
    out.masks.push_back(MaskData{l.id, l.mask->enabled, std::move(*cells)});
  }
  if (l.clone_source) {
    out.clone_layer_links.push_back(
        {l.id, l.clone_source->source_id, l.clone_source->offset_x, l.clone_source->offset_y});
  }
  // The effects refer to other layers by id through outputs. One output that is repeated or not
  // among the saved layers keeps the whole effect record out, extensions and shapes included, so
  // that no stored record points to an ambiguous or absent layer. An empty output list passes the
  // test.
  if (l.live_effects && !layer_effects_empty(*l.live_effects) &&
      std::all_of(l.live_effects->outputs.begin(), l.live_effects->outputs.end(),
                  [&](std::uint64_t id) { return unique.contains(id); })) {
    out.layer_effects.push_back(layer_effects_to_stored(l.id, *l.live_effects));
    if (auto ext = extended_effects_to_stored(l.id, *l.live_effects)) {
      out.extended_effects.push_back(std::move(*ext));
    }
    std::ranges::move(effect_shapes_to_stored(l.id, *l.live_effects), std::back_inserter(out.effect_shapes));
    if (layer_effects_strength_in_colour(*l.live_effects)) out.effect_strength_in_colour = true;
  }
  if (l.fill) out.fill_layers.emplace_back(l.id, l.fill->fill);
  if (l.placed_image) out.placed_images.push_back(l.placed_image->data);
  if (l.adjustment) out.adjustment_layers.emplace_back(l.id, l.adjustment->kind);
  return {};
}

std::expected<void, GpuTileError> add_timeline(TileStore& store, const Timeline& t,
                                               const Unique& unique, DocFile& out) {
  if (t.frame_count >= kMinAnimatedFrames) {
    for (const auto& [layer, keys] : t.exposures)
      for (const auto& [frame, cel] : keys) out.cel_tracks.push_back({layer, frame, cel});
    for (const auto& [id, pixels] : t.cels) {
      // An empty entry is the drawing shown now, saved as its layer's tiles; the loader
      // gives it its entry back.
      if (pixels.empty()) continue;
      auto cells = pack_grid_cells(store, pixels);
      if (!cells) return std::unexpected(cells.error());
      out.cels.push_back(CelData{id, std::move(*cells)});
    }
    out.anim_meta = AnimMeta{t.frame_count, t.frame_rate, static_cast<std::uint8_t>(t.playback_mode), t.current_frame,
                             OnionData{t.onion.enabled, t.onion.frames_before, t.onion.frames_after,
                                       t.onion.opacity, t.onion.tint_before, t.onion.tint_after}};
    // The loop is cut to the last frame and stored only when it leaves something out. With 24
    // frames the last index is 23: a loop of 5 to 40 is stored as 5 to 23, while 0 to 30 becomes 0
    // to 23, the whole timeline, and writes no record.
    if (t.loop_range) {
      const std::uint32_t last = t.frame_count - 1;
      auto [start, end] = *t.loop_range;
      start = std::min(start, last);
      end = std::min(end, last);
      if (start != 0 || end < last) out.frame_pair = FramePair{start, end};
    }
    out.frame_tags.assign(t.tags.begin(), t.tags.end());
  }
  const std::vector<std::uint32_t> camera_frames = collect_key_frames(t.camera);
  const std::span<const KeyChannel, kCameraChannels> camera(t.camera.channels);
  for (const BakedCameraKey& k : bake_camera_keys(camera_frames, camera)) {
    out.camera_keys.push_back(
        CameraKeyData{k.frame, {k.values[0], k.values[1]}, k.values[2], k.values[3], k.interpolation});
  }
  // Tracks of layers the file does not save, and tracks without keys, are left out.
  for (const auto& [id, track] : t.transform_tracks) {
    if (!unique.contains(id)) continue;
    LayerKeyTrackData data;
    data.layer_id = id;
    data.pivot = track.pivot;
    for (const BakedLayerKey& k : bake_layer_keys(track)) {
      const auto& v = k.values;
      data.keys.push_back(LayerKeyData{k.frame, {v[0], v[1]}, v[2], v[4], v[5], k.interpolation});
    }
    if (!data.keys.empty()) out.layer_key_tracks.push_back(std::move(data));
  }
  for (const auto& m : t.onion_markers) {
    // Each marker becomes a flag, a 64-bit value and an opacity. The flag is false for offsets and
    // true for the other two kinds. A negative value wraps in the cast, so an offset of -2 is
    // stored as 2^64 - 2 and gives -2 again when cast to a signed 64-bit integer.
    switch (m.kind) {
      case OnionMarkerKind::Offset:
        out.onion_markers.push_back({false, static_cast<std::uint64_t>(m.value), m.opacity});
        break;
      case OnionMarkerKind::Pinned:
        out.onion_markers.push_back({true, static_cast<std::uint64_t>(m.value), m.opacity});
        break;
      case OnionMarkerKind::PreviousKey:
        // The value with all 64 bits set stands for the previous key, and m.value is not stored.
        // Because the flag is true here too, that value is what separates this kind from a pinned
        // marker.
        out.onion_markers.push_back({true, ~std::uint64_t{0}, m.opacity});
        break;
    }
  }
  out.channel_key_tracks = collect_channel_key_tracks(t, unique);
  for (const auto& [a, b] : t.transform_parents) {
    if (unique.contains(a) && unique.contains(b)) out.layer_attachments.emplace_back(a, b);
  }
  // A linked source stores its path and no bytes; an embedded one stores its name and a copy of
  // its bytes, because the timeline is const and keeps its own. Null bytes leave the data empty,
  // and the track record is still written with its timing and gain.
  if (t.audio) {
    AudioTrackData a;
    if (const auto* linked = std::get_if<LinkedAudio>(&t.audio->source)) {
      a.file_name = linked->path;
    } else if (const auto* embedded = std::get_if<EmbeddedAudio>(&t.audio->source)) {
      a.name = embedded->name;
      if (embedded->bytes) a.data = *embedded->bytes;
    }
    a.value = static_cast<std::uint64_t>(t.audio->start_frame);
    a.value_1 = t.audio->trim_start;
    a.value_2 = t.audio->trim_end;
    a.value_3 = t.audio->gain;
    a.flag = t.audio->muted;
    out.audio_tracks.push_back(std::move(a));
  }
  return {};
}

// Each folder scans the whole layer list, so its members come out in document layer order. Layers
// with a repeated id are left out of the members, and a folder left with none is still written,
// since parent links, labels and masks refer to folders by id.
void add_folders(const DocumentLayers& doc, const Unique& unique, DocFile& out) {
  for (const auto& f : doc.folders) {
    GroupData g;
    g.id = f.id;
    g.name = f.name;
    g.blend = static_cast<std::uint32_t>(f.blend_mode);
    g.opacity = f.opacity;
    g.visible = f.visible;
    for (const auto& l : doc.layers) {
      if (l.folder == f.id && unique.contains(l.id)) g.members.push_back(l.id);
    }
    out.groups.push_back(std::move(g));
    if (f.parent) out.folder_parents.emplace_back(f.id, *f.parent);
    if (f.color_label) out.folder_color_labels.emplace_back(f.id, *f.color_label);
    // A fill of 1 or more writes no entry. Of the clamp only the lower bound can act here: -0.2 is
    // stored as 0.
    if (f.fill < 1.0f) out.folder_fills.emplace_back(f.id, std::clamp(f.fill, 0.0f, 1.0f));
  }
}

}  // namespace

std::string save_model_error_text(const SaveModelError& error) {
  if (const auto* gpu = std::get_if<GpuTileError>(&error)) return gpu->message();
  return std::get<std::string>(error);
}

std::expected<StoredTileList, GpuTileError> pack_grid_cells(TileStore& store, const TileGrid& grid) {
  StoredTileList cells(grid.size());
  // Tiles whose GPU copy is newer are read back in batches of at most 64 and their blobs
  // taken as they come; the others are copied afterwards, all at once on the task pool.
  std::vector<TileRef> batch;
  // slots runs parallel to batch: the tile at batch[i] belongs in cell slots[i], so the two are
  // filled and cleared together.
  std::vector<std::size_t> slots;
  std::vector<std::size_t> current;
  batch.reserve(kSaveReadbackBatch);
  auto flush = [&]() -> std::expected<void, GpuTileError> {
    if (batch.empty()) return {};
    auto blobs = read_tile_blobs(store, batch);
    if (!blobs) return std::unexpected(blobs.error());
    for (std::size_t i = 0; i < slots.size(); ++i) cells[slots[i]] = std::move((*blobs)[i]);
    batch.clear();
    slots.clear();
    return {};
  };
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!grid[i]) continue;
    bool dirty = false;
    {
      // The lock covers just the flag and is released at the end of this block, before flush can
      // run, so this function holds no tile mutex during a read-back.
      std::lock_guard lock(grid[i]->mutex);
      dirty = grid[i]->state.gpu_dirty;
    }
    if (!dirty) {
      current.push_back(i);
      continue;
    }
    batch.push_back(grid[i]);
    slots.push_back(i);
    if (batch.size() == kSaveReadbackBatch) {
      if (auto ok = flush(); !ok) return std::unexpected(ok.error());
    }
  }
  // Sends what is left after the last full batch: 130 tiles with newer GPU copies go as 64, 64 and
  // 2. With nothing left it does nothing.
  if (auto ok = flush(); !ok) return std::unexpected(ok.error());
  // The indexes in current are distinct, so no two tasks write the same cell and the list needs no
  // lock; the tile's own mutex guards its packed copy while it is read.
  tbb::parallel_for(std::size_t{0}, current.size(), [&](std::size_t k) {
    Tile& tile = *grid[current[k]];
    std::lock_guard lock(tile.mutex);
    cells[current[k]] = tile.state.packed;
  });
  return cells;
}

std::expected<std::vector<PackedLayerTiles>, GpuTileError> pack_frame_cels(TileStore& store,
                                                                         std::span<const std::uint64_t> layer_ids,
                                                                         std::span<const FrameCelTiles> cels,
                                                                         std::uint64_t tile_count, bool skip_missing) {
  std::vector<PackedLayerTiles> out;
  for (std::uint64_t id : layer_ids) {
    const auto cel = std::find_if(cels.begin(), cels.end(), [&](const FrameCelTiles& c) { return c.layer_id == id; });
    if (cel == cels.end() || cel->tiles == nullptr) {
      if (!skip_missing) out.push_back({id, StoredTileList(tile_count)});
      continue;
    }
    auto packed = pack_grid_cells(store, *cel->tiles);
    if (!packed) return std::unexpected(packed.error());
    if (packed->empty()) continue;
    out.push_back({id, std::move(*packed)});
  }
  return out;
}

// Takes its inputs by value so that guides, panels and timelapse segments can be moved into the
// record. store, document and history are used without a null check and must be set; timeline,
// carried and reference_board may be absent.
std::expected<DocFile, SaveModelError> build_container_model(SaveModelInputs in) {
  TileStore& store = *in.store;
  // An abandoned store passes without the fault check only when the caller allowed it; otherwise a
  // fault ends the build before any tile is read.
  if (!(in.allow_abandoned && store.abandoned.load())) {
    if (auto fault = tile_store_fault(store)) return std::unexpected(*fault);
  }
  const DocumentLayers& doc = *in.document;
  const std::uint64_t tile_count = grid_size_for_canvas(in.width, in.height).tile_count;
  // A layer whose grid does not fit the canvas would save blank while the save reports
  // success: refuse it, so the previous file and the recovery copy stay.
  for (const auto& l : doc.layers) {
    if (l.tiles.size() != tile_count) {
      return std::unexpected(fmt::format(
          "layer \"{}\" does not fit the canvas and cannot be saved", l.name));
    }
  }

  std::vector<const Layer*> all;
  for (const auto& l : doc.layers) all.push_back(&l);
  // Layers held by the history join the document's own, after them, so that records such as masks
  // are saved for both. Only pointers are kept, so the document and the history must stay
  // unchanged while the model is built.
  const auto held = saved_history_layers(*in.history);
  all.insert(all.end(), held.begin(), held.end());
  // An id counts as unique only if exactly one layer among the document and the saved history has
  // it. The ids 3, 5 and 5 leave only 3 in the set, and a history layer that shares an id with an
  // open layer rules out both.
  std::unordered_map<std::uint64_t, int> counts;
  for (const Layer* l : all) ++counts[l->id];
  Unique unique;
  for (const auto& [id, n] : counts) {
    if (n == 1) unique.insert(id);
  }

  DocFile out;
  out.version = kLayoutVersion;
  out.width = in.width;
  out.height = in.height;
  out.dpi = in.resolution;
  out.tile_size = kTileSize;
  out.active_layer = doc.active_layer;
  out.stats = {in.drawing_time, in.edit_count};
  const bool symbols_from_file_alone = std::all_of(doc.symbols.begin(), doc.symbols.end(), [](const auto& def) {
    return def && draws_from_file_alone(def->roots);
  });
  for (const auto& l : doc.layers) {
    auto data = snapshot_layer(store, l, tile_count, tiles_redrawn_on_open(l, symbols_from_file_alone, in.timeline));
    if (!data) return std::unexpected(data.error());
    out.layers.push_back(std::move(*data));
  }
  for (const Layer* l : all) {
    if (!unique.contains(l->id)) continue;
    if (auto ok = add_layer_records(store, *l, unique, out); !ok) return std::unexpected(ok.error());
  }
  for (const auto& r : in.rulers) {
    if (unique.contains(r.layer_id) && r.kind != 0) out.rulers.push_back(r);
  }
  out.guides = std::move(in.guides);
  if (in.timeline) {
    if (auto ok = add_timeline(store, *in.timeline, unique, out); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto history = saved_history_of(store, *in.history);
  if (!history) return std::unexpected(history.error());
  out.history = std::move(*history);
  add_folders(doc, unique, out);
  out.timelapse_segments = std::move(in.timelapse_segments);
  out.panels = std::move(in.panels);
  // A channel whose plane does not match its size could not be read back; it is left out
  // rather than blocking the save of everything else.
  for (const auto& c : doc.selection_channels) {
    // The width is widened to 64 bits before the multiplication, so a large channel cannot wrap
    // and match by accident. A 100 by 50 channel needs exactly 5000 plane entries.
    if (c.plane.size() != std::uint64_t{c.width} * c.height) continue;
    out.selections.push_back({c.id, c.name, c.width, c.height, encode_selection_runs(c.plane)});
  }
  if (in.reference_board) out.reference_boards.boards.push_back(std::move(*in.reference_board));
  // Going through an ordered map writes the masks by ascending folder id, whatever order
  // doc.folder_masks yields them in.
  std::map<std::uint64_t, const LayerMask*> folder_masks;
  for (const auto& [id, mask] : doc.folder_masks) folder_masks.emplace(id, &mask);
  for (const auto& [id, mask] : folder_masks) {
    auto cells = pack_grid_cells(store, mask->tiles);
    if (!cells) return std::unexpected(cells.error());
    out.folder_masks.push_back(MaskData{id, mask->enabled, std::move(*cells)});
  }
  // This has to come before the assignments below, so that the document's current page colour,
  // mixing mode and background flag replace whatever the carried records set.
  if (in.carried) put_carried_records(*in.carried, unique, out);
  // The page colour is edited on the layers; what the load carried over may be out of date.
  out.page_color = (doc.page_color & 1) != 0
                       ? std::optional<Rgb8>(Rgb8{std::uint8_t(doc.page_color >> 8), std::uint8_t(doc.page_color >> 16),
                                                  std::uint8_t(doc.page_color >> 24)})
                       : std::nullopt;
  out.color_mixing = static_cast<std::uint8_t>(doc.color_mixing);
  out.bottom_is_background = doc.bottom_layer_is_background;
  // A text layer's style runs join the vector texts' runs, each naming its layer.
  for (const Layer* l : all) {
    if (!l->text || !unique.contains(l->id)) continue;
    for (TextSpanData span : l->text->spans) {
      const bool sets_nothing = !span.family && !span.bold && !span.italic && !span.size && !span.color &&
                                span.value == 0.0f;
      if (sets_nothing) continue;
      span.id = l->id;
      span.target = SpanTargetLayer{};
      out.text_spans.push_back(std::move(span));
    }
  }
  for (const Layer* l : all) {
    if (!l->vector_mask || !unique.contains(l->id)) continue;
    VectorMaskData record = vector_mask_to_record(l->id, *l->vector_mask);
    // The painted mask is saved inside the vector mask's record, so it is written here only for
    // layers that have a vector mask; l->mask has its own record from add_layer_records.
    if (l->painted_mask) {
      auto cells = pack_grid_cells(store, l->painted_mask->tiles);
      if (!cells) return std::unexpected(cells.error());
      record.painted = VectorMaskPaintedData{l->painted_mask->enabled, std::move(*cells)};
    }
    out.vector_masks.push_back(std::move(record));
  }
  if (auto ok = add_vector_artwork(doc, all, unique, out); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace quoril
