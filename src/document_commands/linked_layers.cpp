/*
 * Keeps clone and colour layers in step with their sources by comparing tile identities and
 * redrawing what differs. Control enters at `resolve_linked_layers`: each pass lets
 * `note_linked_sources` fill the two queues in `LinkedLayers`, then works off the colour solves
 * and after them the clone refreshes. A clone refresh maps changed source cells to target cells,
 * cuts each target into regions, reads the source tiles once and builds the new tiles in parallel.
 * The `seen` map is updated when work is queued, not when it is finished, so a request that fails
 * has to go back into its queue or the change is lost.
 */
#include "document_commands/linked_layers.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <tbb/parallel_for.h>

#include <fmt/format.h>

#include "tiles/tile_blob.h"
#include "document_commands/colorize_solve.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"

namespace quoril {

namespace {

// Bounds the passes of one resolve. Tiles replaced in the last pass are not lost to a dependent
// layer, since the next call compares them with `seen` again.
constexpr int kMaxPasses = 4;

struct Rect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Pixel size and tile counts of the canvas. `cell` cuts edge tiles to the canvas, so on a canvas
// 10 pixels wider than one tile, cell 1 is 10 pixels wide. Its index has to be below `count()`,
// which also rules out a division by zero.
struct Canvas {
  std::int64_t w = 0, h = 0;
  std::uint64_t across = 0, down = 0;
  // The result may be inverted: x 120..180 on a canvas 100 wide gives 120..100. Test `empty()`
  // before using it.
  Rect clip(Rect r) const {
    return Rect{std::max<std::int64_t>(r.x0, 0), std::max<std::int64_t>(r.y0, 0), std::min(r.x1, w),
                std::min(r.y1, h)};
  }
  Rect cell(std::uint64_t i) const {
    const std::int64_t x = std::int64_t(i % across) * kTileSize, y = std::int64_t(i / across) * kTileSize;
    return clip(Rect{x, y, x + kTileSize, y + kTileSize});
  }
  std::uint64_t count() const { return across * down; }
};

Rect moved(Rect r, std::int64_t dx, std::int64_t dy) { return Rect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; }

// Weak references let replaced tiles be freed. `present` is kept beside them because an expired
// reference locks to null, just like a cell that never held a tile.
SeenCells seen_cells_of(const TileGrid& grid) {
  SeenCells s;
  s.tiles.reserve(grid.size());
  s.present.reserve(grid.size());
  for (const TileRef& t : grid) {
    s.tiles.emplace_back(t);
    s.present.push_back(t != nullptr);
  }
  return s;
}

// The cells whose tile differs from the one seen; none when the grids differ in size.
QueuedTiles changed_cells(const SeenCells& seen, const TileGrid& grid) {
  if (seen.tiles.size() != grid.size()) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const TileRef before = seen.tiles[i].lock();
    const bool was = seen.present[i];
    // A tile that has since been freed locks to null and so differs from whatever the cell holds
    // now; a new tile at a reused address cannot pass for the old one.
    if (was != (grid[i] != nullptr) || (was && before != grid[i])) out.push_back(i);
  }
  return out;
}

// The pointer goes into `doc.layers` and lasts only while that vector is not changed.
const Layer* layer_by_id(const DocumentLayers& doc, std::uint64_t id) {
  auto at = layer_index_of(doc, id);
  return at ? &doc.layers[*at] : nullptr;
}

// The clone's link is gone: it keeps the pixels it shows, and the document counts as changed.
void unlink_clone(LinkedRefreshContext& ctx, Layer& clone) {
  clone.clone_source.reset();
  ++ctx.doc.revision;
  if (ctx.history) mark_history_changed_without_step(*ctx.history);
  if (ctx.show_status)
    ctx.show_status("Clone link removed",
                    fmt::format("'{}' pointed at a layer that is no longer a raster layer with its own pixels, so it "
                                "keeps the pixels it shows as an ordinary raster layer.",
                                clone.name),
                    1);
}

// Maps changed source cells to the target cells they touch after the move; no request means the
// whole canvas. Moved 10 pixels right, source cell 0 reaches target columns 0 and 1, if the canvas
// has both.
std::vector<std::uint64_t> target_cells(const Canvas& c, const QueuedTiles& request, std::int64_t dx, std::int64_t dy) {
  std::vector<std::uint64_t> out;
  if (!request) {
    out.resize(c.count());
    for (std::uint64_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  for (std::uint64_t source : *request) {
    // Only the low 32 bits are used as the cell index.
    const std::uint64_t s = source & 0xffffffffu;
    if (s >= c.count()) continue;
    const Rect r = c.clip(moved(c.cell(s), dx, dy));
    if (r.empty()) continue;
    // The `- 1` follows from the half-open edge: a rectangle ending exactly on a tile border does
    // not touch the next tile. Clipping has already removed negative coordinates, which division
    // would round towards zero.
    for (std::int64_t row = r.y0 / kTileSize; row <= (r.y1 - 1) / kTileSize; ++row)
      for (std::int64_t col = r.x0 / kTileSize; col <= (r.x1 - 1) / kTileSize; ++col)
        if (std::uint64_t(col) < c.across) out.push_back(std::uint64_t(row) * c.across + std::uint64_t(col));
  }
  // Neighbouring source cells often land on the same target, which should be rendered once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct Region {
  std::uint64_t source_cell = 0;
  std::int64_t sx = 0, sy = 0;  // origin inside the source cell
  std::int64_t tx = 0, ty = 0;  // origin inside the target cell
  std::int64_t w = 0, h = 0;
};

// The parts of the target cell's source rectangle, per source cell that holds a tile.
std::vector<Region> regions_of(const Canvas& c, const Layer& source, std::uint64_t target, std::int64_t dx,
                               std::int64_t dy) {
  std::vector<Region> out;
  const Rect t = c.cell(target);
  // Runs the offset backwards. With dx = 10, target cell 0 reads source x from -10, clipped to 0,
  // so its region starts at sx = 0 and tx = 10 and the first 10 columns get no source.
  const Rect s = c.clip(moved(t, -dx, -dy));
  if (s.empty()) return out;
  const std::int64_t tcx = std::int64_t(target % c.across) * kTileSize, tcy = std::int64_t(target / c.across) * kTileSize;
  for (std::int64_t row = s.y0 / kTileSize; row <= (s.y1 - 1) / kTileSize; ++row) {
    for (std::int64_t col = s.x0 / kTileSize; col <= (s.x1 - 1) / kTileSize; ++col) {
      if (std::uint64_t(col) >= c.across) continue;
      const std::uint64_t cell = std::uint64_t(row) * c.across + std::uint64_t(col);
      // An empty source cell yields no region, so its part of the target stays transparent.
      if (cell >= source.tiles.size() || !source.tiles[cell]) continue;
      const std::int64_t cx = col * kTileSize, cy = row * kTileSize;
      const Rect part{std::max(s.x0, cx), std::max(s.y0, cy), std::min(s.x1, cx + kTileSize), std::min(s.y1, cy + kTileSize)};
      if (part.empty()) continue;
      out.push_back(Region{cell, part.x0 - cx, part.y0 - cy, part.x0 + dx - tcx, part.y0 + dy - tcy, part.x1 - part.x0,
                           part.y1 - part.y0});
    }
  }
  return out;
}

// One target cell from the blobs of its regions' source tiles: a copy of the source's blob
// when a whole source tile lands exactly on it, else the parts copied into a blank tile.
TileRef render_cell(const std::shared_ptr<TileStore>& store, const std::vector<Region>& regions,
                    const std::vector<const TileBlob*>& blobs) {
  // Only an unshifted full tile qualifies; a cell cut by the canvas edge goes through pixels. A
  // failed packed copy also falls through to that path.
  if (regions.size() == 1) {
    const Region& r = regions.front();
    if (r.w == kTileSize && r.h == kTileSize && r.sx == 0 && r.sy == 0 && r.tx == 0 && r.ty == 0)
      if (auto tile = tile_from_packed(store, *blobs[0])) return std::move(*tile);
  }
  // Starts at zero, so whatever no region covers is transparent.
  TilePixels out(kTileBytes, 0);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& r = regions[k];
    const TilePixels src = unpack_tile_blob(*blobs[k]);
    for (std::int64_t y = 0; y < r.h; ++y)
      std::memcpy(&out[(std::size_t(r.ty + y) * kTileSize + std::size_t(r.tx)) * 4],
                  &src[(std::size_t(r.sy + y) * kTileSize + std::size_t(r.sx)) * 4], std::size_t(r.w) * 4);
  }
  return tile_from_pixels(store, out);
}

}  // namespace

void note_linked_sources(LinkedLayers& state, const DocumentLayers& doc, bool animation_mode) {
  if (animation_mode) return;
  std::set<std::uint64_t> live;
  for (const Layer& l : doc.layers) {
    if (!l.clone_source && !l.colorize) continue;
    live.insert(l.id);
    const std::uint64_t source_id = l.clone_source ? l.clone_source->source_id : l.colorize->data.source_id;
    const Layer* source = layer_by_id(doc, source_id);
    auto it = state.seen.find(l.id);
    SeenLink now;
    now.source_id = source_id;
    if (l.clone_source) now.offset_x = l.clone_source->offset_x, now.offset_y = l.clone_source->offset_y;
    if (l.colorize) now.record = l.colorize;
    if (source) now.cells = seen_cells_of(source->tiles);
    // A changed link redraws the whole layer, since a new offset moves every cell. A missing
    // source counts as fresh on each call, which keeps it from being dereferenced below and lets
    // the render step unlink the clone.
    const bool fresh = it == state.seen.end() || it->second.source_id != now.source_id ||
                       it->second.offset_x != now.offset_x || it->second.offset_y != now.offset_y ||
                       it->second.record != now.record || !source;
    // Still none when the grid sizes differ, which again asks for a whole refresh.
    QueuedTiles changed = fresh ? std::nullopt : changed_cells(it->second.cells, source->tiles);
    if (fresh || !changed || !changed->empty()) {
      if (l.colorize)
        state.colour_solves.insert(l.id);
      else
        queue_clone_refresh(state.clone_refresh, l.id, std::move(changed), doc.tile_count, false);
    }
    // From here the queue alone remembers the outstanding work; the next comparison finds no
    // difference.
    state.seen[l.id] = std::move(now);
  }
  // Entries of deleted or unlinked layers go, so a layer linked again later is refreshed whole.
  std::erase_if(state.seen, [&](const auto& entry) { return !live.contains(entry.first); });
}

CloneRenderResult render_clone_refresh(LinkedRefreshContext& ctx, std::uint64_t clone_id, const QueuedTiles& request) {
  auto at = layer_index_of(ctx.doc, clone_id);
  if (!at || !ctx.doc.layers[*at].clone_source) return {CloneRender::Dropped, {}};
  const CloneLink link = *ctx.doc.layers[*at].clone_source;
  auto source_at = layer_index_of(ctx.doc, link.source_id);
  // A clone needs an existing, plain source. Otherwise the link is cut and the clone's tiles stay
  // as they are.
  if (!source_at || !layer_is_plain(ctx.doc.layers[*source_at])) {
    unlink_clone(ctx, ctx.doc.layers[*at]);
    return {CloneRender::Unlinked, {}};
  }
  const GridSize g = grid_size_for_canvas(ctx.width, ctx.height);
  const Canvas c{ctx.width, ctx.height, g.tiles_across, g.tiles_down};
  const std::vector<std::uint64_t> targets = target_cells(c, request, link.offset_x, link.offset_y);
  // The offset can carry all requested cells off the canvas.
  if (targets.empty()) return {CloneRender::Unchanged, {}};
  if (tile_store_fault(*ctx.store)) return {CloneRender::Fault, {}};

  // Every source tile the targets read, read back once (GPU-newer tiles in one batch).
  const Layer& source = ctx.doc.layers[*source_at];
  std::vector<std::vector<Region>> regions(targets.size());
  std::map<std::uint64_t, std::size_t> slot_of;  // source cell -> position in `sources`
  std::vector<TileRef> sources;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    regions[k] = regions_of(c, source, targets[k], link.offset_x, link.offset_y);
    // A source cell read by several targets gets one slot: the first `emplace` succeeds and adds
    // the tile, later ones find the slot taken.
    for (const Region& r : regions[k])
      if (slot_of.emplace(r.source_cell, sources.size()).second) sources.push_back(source.tiles[r.source_cell]);
  }
  auto blobs = read_tile_blobs(*ctx.store, sources);
  // The clone has not been touched yet, so the same request can be run again.
  if (!blobs) {
    record_tile_fault(*ctx.store, blobs.error());
    return {CloneRender::Fault, {}};
  }
  // The cells are independent: each is unpacked, copied and packed on the worker pool.
  std::vector<TileRef> rendered(targets.size());
  // Each task writes only its own `rendered[k]`; the regions, slots and blobs are only read.
  tbb::parallel_for(std::size_t{0}, targets.size(), [&](std::size_t k) {
    // The null tile left here clears the target cell, so content erased from the source disappears
    // from the clone too.
    if (regions[k].empty()) return;
    std::vector<const TileBlob*> parts;
    for (const Region& r : regions[k]) parts.push_back(&(*blobs)[slot_of.at(r.source_cell)].bytes());
    rendered[k] = render_cell(ctx.store, regions[k], parts);
  });
  Layer& clone = ctx.doc.layers[*at];
  // The targets index a grid of `c.count()` cells, so a clone with another grid size is not
  // written.
  if (clone.tiles.size() != c.count()) return {CloneRender::Dropped, {}};
  for (std::size_t k = 0; k < targets.size(); ++k) set_layer_cell(clone, targets[k], std::move(rendered[k]));
  return {CloneRender::Changed, targets};
}

LinkedRefreshed resolve_linked_layers(LinkedLayers& state, LinkedRefreshContext& ctx) {
  LinkedRefreshed done;
  if (ctx.animation_mode) {
    state.clone_refresh.clear();
    state.colour_solves.clear();
    return done;
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // Repeated in each pass to find the tiles the previous pass replaced.
    note_linked_sources(state, ctx.doc, false);
    bool changed = false;
    if (!tile_store_fault(*ctx.store)) {
      ColorizeSolveContext solve{ctx.doc, ctx.history, ctx.store, ctx.width, ctx.height, ctx.show_status};
      // The queue is emptied first, so an id put back after a read fault waits for the next pass
      // instead of disturbing this loop.
      for (std::uint64_t id : std::exchange(state.colour_solves, {})) {
        ColorizeSolve outcome = ColorizeSolve::Unchanged;
        if (ctx.solve_aside) {
          ColorizeSolveInput input;
          outcome = prepare_colorize_solve(solve, id, input);
          // Here `Replaced` means the input is ready, not that tiles changed, so nothing is
          // reported. The other outcomes go on to the switch.
          if (outcome == ColorizeSolve::Replaced) {
            ctx.solve_aside(std::move(input));
            continue;
          }
        } else {
          outcome = solve_colorize_layer(solve, id);
        }
        switch (outcome) {
          case ColorizeSolve::Replaced:
            done.layers.emplace_back(id, std::nullopt);
            changed = true;
            break;
          case ColorizeSolve::ReadFault: state.colour_solves.insert(id); break;
          case ColorizeSolve::Unlinked: changed = true; break;
          case ColorizeSolve::Unchanged: break;
        }
      }
    }
    if (!tile_store_fault(*ctx.store)) {
      CloneRefreshMap taken = std::exchange(state.clone_refresh, {});
      for (auto it = taken.begin(); it != taken.end(); ++it) {
        CloneRenderResult r = render_clone_refresh(ctx, it->first, it->second);
        if (r.outcome == CloneRender::Fault) {
          // This request and every one not yet handled wait for the next call; a request
          // queued meanwhile for the same clone wins.
          for (; it != taken.end(); ++it) state.clone_refresh.emplace(it->first, std::move(it->second));
          // The inner loop has left `it` at the end, so the outer loop must not advance it again.
          break;
        }
        if (r.outcome == CloneRender::Changed) {
          done.layers.emplace_back(it->first, std::move(r.cells));
          changed = true;
        }
        if (r.outcome == CloneRender::Unlinked) changed = true;
      }
    }
    // A solved colour layer may be a clone's source: the next pass finds its new tiles.
    if (!changed && state.colour_solves.empty()) break;
  }
  return done;
}

// `seen` is left alone, so the dropped work is not queued again until the source or link changes.
void drop_linked_work(LinkedLayers& state, std::uint64_t layer_id) {
  state.clone_refresh.erase(layer_id);
  state.colour_solves.erase(layer_id);
}

}  // namespace quoril
