// The steps of the load tail, shared by its source files. Internal to the loader.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "edit/saved/stored_layer.h"
#include "records/doc_file.h"
#include "io/native/load/doc_restore.h"

namespace quoril {

// The state the steps work on; `record` is consumed field by field.
struct RestoreState {
  RestoreState(DocFile& r, const std::shared_ptr<TileStore>& st) : record(r), store(st) {}

  DocFile& record;
  const std::shared_ptr<TileStore>& store;
  std::uint64_t tile_count = 0;
  DocumentLayers layers;
  OwnedUndoHistory history;
  LayerIdCensus census;
  std::vector<std::string> warnings;
  std::unordered_set<std::uint64_t> adjustment_layer_ids;
  Timeline timeline;

  Layer* find(std::uint64_t id) { return find_loaded_layer(layers, *history, census, id); }
  void rebuild_census() { census = build_layer_id_census(layers, *history); }
};

// No text, strokes, artwork, fill, adjustment, clone link or Colorize link, including the
// carried records of text, stroke and artwork layers.
bool loaded_layer_is_plain(const Layer& layer, const DocFile& carried);

// Fills, placements, adjustments, live effects, linked clones, retained transforms.
void restore_layer_extras(RestoreState& s, const DocFile& carried);
void restore_colorize_links(RestoreState& s, const DocFile& carried);
// Hints cut to the canvas plus a margin of half their width (at least 0.75) and one pixel;
// a hint with a non-finite point is dropped; at most 4,096 hints are kept.
std::vector<ColorizeHintData> clip_colorize_hints(std::vector<ColorizeHintData> hints,
                                                  std::uint32_t width, std::uint32_t height);
// Removes live effects whose owner or outputs no longer qualify; true when any went.
bool recheck_effect_outputs(RestoreState& s, const DocFile& carried);

// The channel masks' runs: a header h below 128 is followed by h + 1 literal bytes, one of
// 128 or more by one byte repeated h - 125 times. None unless the runs stay in the data and
// give exactly `pixels` bytes.
std::optional<std::vector<std::uint8_t>> decode_selection_runs(std::span<const std::uint8_t> runs,
                                                               std::uint64_t pixels);
std::expected<void, std::string> restore_selection_channels(RestoreState& s);
void filter_animation_lists(RestoreState& s);
std::expected<void, std::string> raise_next_layer_id(RestoreState& s);
std::expected<void, std::string> restore_timeline(RestoreState& s);

}  // namespace quoril
