// Linked layer refresh: clone layers show their source moved by an offset, colour layers show
// colours solved over a line layer. Both keep the derived pixels in their own tiles, so every
// reader treats them as raster layers; changes to a source only queue the derived layer, and
// `resolve_linked_layers` works the queues off before compositing and before any command
// that reads, copies or merges layer pixels, so no reader sees a stale derived layer.
//
// Changes are found by the tiles themselves: a cell whose content changes always gets a new
// tile, so comparing each source cell with the tile seen at the last refresh finds every
// change, whatever wrote it (a stroke, a filter, an undo step). A clone or colour layer seen
// for the first time is refreshed whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "document_commands/clone_commands.h"
#include "document_commands/colorize_solve.h"

namespace quoril {

struct UndoHistory;

// What a refresh saw of one source layer: each cell's tile (by weak reference) and whether
// it held one.
struct SeenCells {
  std::vector<std::weak_ptr<Tile>> tiles;
  std::vector<bool> present;
};
struct SeenLink {
  std::uint64_t source_id = 0;
  std::int32_t offset_x = 0, offset_y = 0;
  SharedRecord<void> record;  // a colour layer's link record (held, so compared by address)
  SeenCells cells;
};

// The open document's pending linked-layer work.
struct LinkedLayers {
  CloneRefreshMap clone_refresh;
  std::set<std::uint64_t> colour_solves;
  std::map<std::uint64_t, SeenLink> seen;  // by clone or colour layer id
};

struct LinkedRefreshContext {
  DocumentLayers& doc;
  UndoHistory* history = nullptr;
  std::shared_ptr<TileStore> store;
  std::uint32_t width = 0, height = 0;
  bool animation_mode = false;
  std::function<void(std::string_view title, std::string_view detail, std::uint8_t level)> show_status;
  // Set: a queued colour layer's solve is handed over here (to run on a worker, the layer
  // showing its last colours meanwhile) instead of running at once.
  std::function<void(ColorizeSolveInput&&)> solve_aside;
};

// Compares every clone's and colour layer's source with what the last refresh saw and
// queues the difference.
void note_linked_sources(LinkedLayers& state, const DocumentLayers& doc, bool animation_mode);

enum class CloneRender : std::uint8_t { Dropped, Unchanged, Changed, Unlinked, Fault };
struct CloneRenderResult {
  CloneRender outcome = CloneRender::Dropped;
  std::vector<std::uint64_t> cells;  // the target cells replaced
};
// Renders the requested cells of one clone from its source (none: every cell).
CloneRenderResult render_clone_refresh(LinkedRefreshContext& ctx, std::uint64_t clone_id, const QueuedTiles& request);

// The layers whose tiles a resolve replaced, with their cells (none: the whole layer).
struct LinkedRefreshed {
  std::vector<std::pair<std::uint64_t, QueuedTiles>> layers;
};
// At most four passes of: find changed sources, solve queued colour layers, render queued
// clones. In Animation mode queued work is dropped.
LinkedRefreshed resolve_linked_layers(LinkedLayers& state, LinkedRefreshContext& ctx);

// Forgets every pending refresh of the layer.
void drop_linked_work(LinkedLayers& state, std::uint64_t layer_id);

}  // namespace quoril
