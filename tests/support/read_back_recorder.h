// A stand-in for the GPU's tile read-back that notes which tiles a read asked for: while a
// recorder lives, a tile newer on the GPU is taken as read back at once (its bytes kept), so a
// test can check that a read touched only the tiles it needed.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "document/tile_copy.h"
#include "tiles/tile.h"

namespace quoril::test {

class ReadBackRecorder {
 public:
  ReadBackRecorder() {
    read().clear();
    set_tile_readback(note);
  }
  ~ReadBackRecorder() { set_tile_readback(nullptr); }
  ReadBackRecorder(const ReadBackRecorder&) = delete;
  ReadBackRecorder& operator=(const ReadBackRecorder&) = delete;

  void clear() { read().clear(); }
  // The cells of `grid` whose tiles were read back since the last clear.
  std::set<std::uint32_t> cells_read(const TileGrid& grid) const {
    std::set<std::uint32_t> cells;
    for (std::uint32_t i = 0; i < grid.size(); ++i)
      for (const Tile* t : read())
        if (grid[i] && t == grid[i].get()) cells.insert(i);
    return cells;
  }

 private:
  static std::vector<const Tile*>& read() {
    static std::vector<const Tile*> tiles;
    return tiles;
  }
  static std::expected<void, GpuTileError> note(TileStore&, std::span<const TileRef> tiles) {
    for (const auto& t : tiles) {
      read().push_back(t.get());
      std::lock_guard lock(t->mutex);
      t->state.gpu_dirty = false;
    }
    return {};
  }
};

}  // namespace quoril::test
