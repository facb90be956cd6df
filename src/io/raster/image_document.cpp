#include "io/raster/image_document.h"

#include "tiles/tile.h"
#include "common/assert.h"
#include "common/exit_waited_threads.h"
#include "common/process_values.h"
#include "common/task_end.h"
#include "common/utf8_lossy.h"
#include "common/zero_pages.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "io/native/load/doc_restore_census.h"
#include "io/raster/codecs.h"
#include "io/raster/import_limits.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quoril {

namespace {

constexpr std::uint32_t kTile = 256;

// A picture's rows as the tile builder reads them: all of them, or a strip of them as they are
// decoded (`first_row` the picture's row at `pixels`).
struct PictureRows {
  const std::uint8_t* pixels = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t first_row = 0;
  const std::uint8_t* row(std::int64_t y) const { return pixels + std::size_t(y - first_row) * std::size_t(width) * 4; }
};

PictureRows all_rows(const DecodedImage& image) { return {image.pixels.data(), image.width, image.height, 0}; }

// The pixels of one grid cell from an image whose top-left corner sits at (off_x, off_y) on the
// canvas, in the tile's own form (a block of this thread's, used again for every tile it makes);
// none where no pixel of the image in it is visible. The cell's rows of the image are all in
// `image`.
const std::vector<std::uint8_t>* image_cell_block(const GridSize& grid, std::uint32_t canvas_width,
                                                  std::uint32_t canvas_height, const PictureRows& image,
                                                  std::int64_t off_x, std::int64_t off_y, std::uint64_t cell) {
  const std::int64_t cx = std::int64_t(cell % grid.tiles_across) * kTile;
  const std::int64_t cy = std::int64_t(cell / grid.tiles_across) * kTile;
  // The image rectangle within this cell, in image coordinates.
  const std::int64_t x0 = std::max<std::int64_t>(cx - off_x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(cy - off_y, 0);
  const std::int64_t x1 = std::min<std::int64_t>({cx + kTile - off_x, image.width,
                                                  std::int64_t{canvas_width} - off_x});
  const std::int64_t y1 = std::min<std::int64_t>({cy + kTile - off_y, image.height,
                                                  std::int64_t{canvas_height} - off_y});
  if (x1 <= x0 || y1 <= y0) return nullptr;
  bool visible = false;
  for (std::int64_t y = y0; y < y1 && !visible; ++y) {
    const std::uint8_t* row = image.row(y) + std::size_t(x0) * 4;
    for (std::int64_t x = 0; x < x1 - x0; ++x)
      if (row[x * 4 + 3]) {
        visible = true;
        break;
      }
  }
  if (!visible) return nullptr;
  // One block a thread, used again for every tile it makes (the tile keeps its own packed
  // copy), and cleared only where the picture leaves part of it: a canvas-size layer's tiles are
  // written whole.
  thread_local std::vector<std::uint8_t> block;
  block.resize(std::size_t{kTile} * kTile * 4);
  if (x1 - x0 < std::int64_t{kTile} || y1 - y0 < std::int64_t{kTile}) std::fill(block.begin(), block.end(), 0);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* src = image.row(y) + std::size_t(x0) * 4;
    std::uint8_t* dst = block.data() + ((std::size_t(y + off_y - cy)) * kTile + std::size_t(x0 + off_x - cx)) * 4;
    std::memcpy(dst, src, std::size_t(x1 - x0) * 4);
  }
  straight_to_tile_rgba8(block);
  return &block;
}

// The same for a cell the picture covers whole, made straight into the tile's raw form, with no
// block between: the bytes pack_tile gives the block. A raw form that is kept becomes the
// tile's own memory; one packed into runs instead leaves its memory to this thread's next cell.
// Null where the cell shows nothing.
TileBlob* covered_cell_raw(const GridSize& grid, const PictureRows& image, std::int64_t off_x, std::int64_t off_y,
                           std::uint64_t cell) {
  const std::int64_t x0 = std::int64_t(cell % grid.tiles_across) * kTile - off_x;
  const std::int64_t y0 = std::int64_t(cell / grid.tiles_across) * kTile - off_y;
  bool visible = false;
  for (std::int64_t y = y0; y < y0 + kTile && !visible; ++y) {
    const std::uint8_t* row = image.row(y) + std::size_t(x0) * 4;
    for (std::int64_t x = 0; x < kTile; ++x)
      if (row[x * 4 + 3]) {
        visible = true;
        break;
      }
  }
  if (!visible) return nullptr;
  thread_local TileBlob raw;
  if (raw.capacity() < kRawBlobBytes) {
    TileBlob().swap(raw);
    raw.reserve(kRawBlobBytes);
    prepare_raw_tile_pages(raw.data(), kRawBlobBytes);
  }
  raw.clear();
  raw.push_back(0);
  for (std::int64_t y = y0; y < y0 + kTile; ++y) {
    const std::uint8_t* src = image.row(y) + std::size_t(x0) * 4;
    raw.insert(raw.end(), src, src + std::size_t{kTile} * 4);
  }
  straight_to_tile_rgba8(std::span<std::uint8_t>(raw.data() + 1, kTileBytes));
  return &raw;
}

TileRef covered_cell_tile(const std::shared_ptr<TileStore>& store, const GridSize& grid, const PictureRows& image,
                          std::int64_t off_x, std::int64_t off_y, std::uint64_t cell) {
  TileBlob* raw = covered_cell_raw(grid, image, off_x, off_y, cell);
  return raw ? tile_from_raw_block(store, *raw) : TileRef{};
}

// The same packed: pack_tile's bytes.
TileBlob covered_cell_blob(const GridSize& grid, const PictureRows& image, std::uint64_t cell) {
  TileBlob* raw = covered_cell_raw(grid, image, 0, 0, cell);
  if (!raw) return {};
  const std::span<const std::uint8_t> pixels(raw->data() + 1, kTileBytes);
  return raw_form_is_smaller(pixels) ? std::exchange(*raw, TileBlob{}) : pack_tile(pixels);
}

// The same made a tile.
TileRef image_cell_tile(const std::shared_ptr<TileStore>& store, const GridSize& grid, std::uint32_t canvas_width,
                        std::uint32_t canvas_height, const PictureRows& image, std::int64_t off_x,
                        std::int64_t off_y, std::uint64_t cell) {
  const auto* block = image_cell_block(grid, canvas_width, canvas_height, image, off_x, off_y, cell);
  return block ? tile_from_pixels(store, *block) : TileRef{};
}

}  // namespace

TileGrid image_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                           std::uint32_t canvas_height, const DecodedImage& image) {
  // Centre offsets, divided with truncation toward zero.
  const std::int64_t off_x = (std::int64_t{canvas_width} - image.width) / 2;
  const std::int64_t off_y = (std::int64_t{canvas_height} - image.height) / 2;
  return placed_image_tiles(store, canvas_width, canvas_height, image, off_x, off_y);
}

namespace {

// Every cell the picture reaches, side by side on the task pool.
TileGrid picture_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                       std::uint32_t canvas_height, const PictureRows& image, std::int64_t x, std::int64_t y) {
  const GridSize grid = grid_size_for_canvas(canvas_width, canvas_height);
  TileGrid tiles(grid.tile_count);
  const std::int64_t right = std::min<std::int64_t>(x + std::int64_t{image.width}, canvas_width);
  const std::int64_t bottom = std::min<std::int64_t>(y + std::int64_t{image.height}, canvas_height);
  if (image.width == 0 || image.height == 0 || right <= 0 || bottom <= 0 || x >= std::int64_t{canvas_width} ||
      y >= std::int64_t{canvas_height})
    return tiles;
  const std::uint64_t col0 = std::uint64_t(std::max<std::int64_t>(x, 0)) / kTile;
  const std::uint64_t row0 = std::uint64_t(std::max<std::int64_t>(y, 0)) / kTile;
  const std::uint64_t cols = std::uint64_t(right - 1) / kTile + 1 - col0;
  const std::uint64_t rows = std::uint64_t(bottom - 1) / kTile + 1 - row0;
  tbb::parallel_for(std::uint64_t{0}, cols * rows, [&](std::uint64_t k) {
    const std::uint64_t cell = (row0 + k / cols) * grid.tiles_across + col0 + k % cols;
    tiles[cell] = image_cell_tile(store, grid, canvas_width, canvas_height, image, x, y, cell);
  });
  return tiles;
}

}  // namespace

TileGrid placed_image_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, const DecodedImage& image, std::int64_t x, std::int64_t y) {
  return picture_tiles(store, canvas_width, canvas_height, all_rows(image), x, y);
}

namespace {

// A row of tiles at a time, top down: once a row is made, the picture's rows above its end
// are never read again and their pages go back, so the picture and its tiles are never both
// held whole. The picture's top-left corner sits at (left, top) of the canvas.
TileGrid banded_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, DecodedImage& image, std::uint32_t left, std::uint32_t top) {
  const GridSize grid = grid_size_for_canvas(canvas_width, canvas_height);
  TileGrid tiles(grid.tile_count);
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  std::size_t spent_rows = 0;
  for (std::uint64_t first = 0, band = 0; first < grid.tile_count; first += grid.tiles_across, ++band) {
    tbb::parallel_for(first, std::min(first + grid.tiles_across, grid.tile_count), [&](std::uint64_t cell) {
      tiles[cell] = image_cell_tile(store, grid, canvas_width, canvas_height, all_rows(image), left, top, cell);
    });
    const std::int64_t band_end = std::int64_t(band + 1) * kTile - std::int64_t{top};
    const std::size_t done_rows = std::size_t(std::clamp<std::int64_t>(band_end, 0, image.height));
    if (done_rows > spent_rows) {
      release_spent_pages(image.pixels.data() + spent_rows * row_bytes, (done_rows - spent_rows) * row_bytes);
      spent_rows = done_rows;
    }
  }
  std::vector<std::uint8_t>().swap(image.pixels);
  return tiles;
}

}  // namespace

TileGrid canvas_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::vector<std::uint8_t>&& pixels) {
  DecodedImage image;
  image.width = canvas_width;
  image.height = canvas_height;
  image.pixels = std::move(pixels);
  return banded_layer_tiles(store, canvas_width, canvas_height, image, 0, 0);
}

TileGrid placed_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::vector<std::uint8_t>&& pixels, std::uint32_t left,
                            std::uint32_t top, std::uint32_t width, std::uint32_t height) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  return banded_layer_tiles(store, canvas_width, canvas_height, image, left, top);
}

TileGrid placed_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::span<const std::uint8_t> pixels, std::uint32_t left,
                            std::uint32_t top, std::uint32_t width, std::uint32_t height) {
  const GridSize grid = grid_size_for_canvas(canvas_width, canvas_height);
  if (pixels.size() != std::size_t{width} * height * 4) return TileGrid(grid.tile_count);
  return picture_tiles(store, canvas_width, canvas_height, {pixels.data(), width, height, 0}, left, top);
}

namespace {

// A raw tile block for a cell written straight from the picture's rows: one no tile kept, or
// a fresh one with its pages made present at once rather than as the rows first touch them.
TileBlob raw_cell_block(PictureBands& bands) {
  {
    std::lock_guard hold(bands.lock);
    if (!bands.free_cells.empty()) {
      TileBlob raw = std::move(bands.free_cells.back());
      bands.free_cells.pop_back();
      return raw;
    }
  }
  TileBlob raw;
  raw.reserve(kRawBlobBytes);
  prepare_raw_tile_pages(raw.data(), kRawBlobBytes);
  raw.resize(kRawBlobBytes);
  return raw;
}

// The tile of a cell whose raw block holds the picture's pixels (straight RGBA8): what
// covered_cell_tile makes of the same pixels. A block no tile keeps goes back to `bands`.
TileRef raw_cell_tile(const std::shared_ptr<TileStore>& store, TileBlob& raw, PictureBands& bands) {
  const std::span<std::uint8_t> pixels(raw.data() + 1, kTileBytes);
  bool visible = false;
  for (std::size_t i = 3; i < pixels.size() && !visible; i += 4) visible = pixels[i] != 0;
  TileRef tile;
  if (visible) {
    straight_to_tile_rgba8(pixels);
    tile = tile_from_raw_block(store, raw);
  }
  if (raw.size() == kRawBlobBytes) {
    std::lock_guard hold(bands.lock);
    bands.free_cells.push_back(std::move(raw));
  }
  return tile;
}

}  // namespace

std::expected<TileGrid, std::string> made_layer_tiles(const std::shared_ptr<TileStore>& store,
                                                      std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                      const PictureRowsMaker& rows, std::uint32_t left,
                                                      std::uint32_t top, std::uint32_t width, std::uint32_t height,
                                                      PictureBands& bands, const PictureRunsMaker& runs) {
  const GridSize grid = grid_size_for_canvas(canvas_width, canvas_height);
  TileGrid tiles(grid.tile_count);
  if (width == 0 || height == 0 || left >= canvas_width || top >= canvas_height) return tiles;
  // Only the rows the canvas shows are made.
  const std::uint64_t shown = std::min<std::uint64_t>(height, canvas_height - top);
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  const std::uint64_t band0 = top / kTile, band_end = (top + shown - 1) / kTile + 1;
  // Rows are asked for a cache-sized piece at a time, so that a short picture still has work
  // for every core.
  constexpr std::uint64_t kPieceBytes = 65'536;
  const std::uint64_t piece = std::max<std::uint64_t>(1, kPieceBytes / width);
  std::mutex failure_lock;
  std::optional<std::pair<std::uint64_t, std::string>> failed;  // the first row that failed, and why
  const auto fail = [&](std::uint64_t row, std::string text) {
    std::lock_guard hold(failure_lock);
    if (!failed || failed->first > row) failed.emplace(row, std::move(text));
  };
  tbb::parallel_for(band0, band_end, [&](std::uint64_t band) {
    const std::uint64_t first = std::max<std::uint64_t>(band * kTile, top) - top;
    const std::uint64_t end = std::min<std::uint64_t>((band + 1) * kTile - top, shown);
    const std::uint64_t cell0 = band * grid.tiles_across + left / kTile;
    const std::uint64_t cell_end = band * grid.tiles_across +
                                   (std::min<std::uint64_t>(std::uint64_t{left} + width, canvas_width) - 1) / kTile + 1;
    const auto covered = [&](std::uint64_t cell) {
      const std::int64_t x = std::int64_t(cell % grid.tiles_across) * kTile - std::int64_t{left};
      const std::int64_t y = std::int64_t(cell / grid.tiles_across) * kTile - std::int64_t{top};
      return x >= 0 && x + kTile <= std::int64_t{width} && y >= std::int64_t(first) && y + kTile <= std::int64_t(end) &&
             std::int64_t{left} + x + kTile <= std::int64_t{canvas_width} &&
             std::int64_t{top} + y + kTile <= std::int64_t{canvas_height};
    };
    // Where rows go: a covered cell's rows straight into its raw block (the band's first row is
    // the cell's first), the other columns into the band's memory.
    std::vector<TileBlob> raw(runs ? cell_end - cell0 : 0);
    std::vector<PictureRowRun> into;
    bool banded = !runs;
    if (runs) {
      const auto band_run = [&](std::uint64_t x0) {
        if (into.empty() || into.back().at) into.push_back({nullptr, std::size_t(row_bytes), x0});
        banded = true;
      };
      for (std::uint64_t cell = cell0; cell < cell_end; ++cell) {
        const std::int64_t x = std::int64_t(cell % grid.tiles_across) * kTile - std::int64_t{left};
        const std::uint64_t x0 = std::uint64_t(std::max<std::int64_t>(x, 0));
        if (!covered(cell)) {
          band_run(x0);
          continue;
        }
        raw[cell - cell0] = raw_cell_block(bands);
        into.push_back({raw[cell - cell0].data() + 1, std::size_t{kTile} * 4, x0});
      }
      // Columns past the canvas's edge are made too, though no cell shows them.
      const std::uint64_t shown_end = std::min<std::uint64_t>(width, std::uint64_t{canvas_width} - left);
      if (shown_end < width) band_run(shown_end);
    }
    // A band's memory from the shared list, never a thread's own: while this band waits for its
    // pieces, its thread may take up another band.
    std::vector<std::uint8_t> memory;
    if (banded) {
      {
        std::lock_guard hold(bands.lock);
        if (!bands.free.empty()) {
          memory = std::move(bands.free.back());
          bands.free.pop_back();
        }
      }
      memory.resize((end - first) * row_bytes);
      for (PictureRowRun& run : into)
        if (!run.at) run.at = memory.data() + run.x0 * 4;
    }
    const std::uint64_t pieces = (end - first + piece - 1) / piece;
    tbb::parallel_for(std::uint64_t{0}, pieces, [&](std::uint64_t k) {
      const std::uint64_t from = first + k * piece, to = std::min(end, from + piece);
      std::expected<void, std::string> made;
      if (runs) {
        std::vector<PictureRowRun> at(into);
        for (PictureRowRun& run : at) run.at += (from - first) * run.stride;
        made = runs(from, to - from, at);
      } else {
        made = rows(from, std::span<std::uint8_t>(memory.data() + (from - first) * row_bytes, (to - from) * row_bytes));
      }
      if (!made) fail(from, std::move(made.error()));
    });
    bool stop = false;
    {
      std::lock_guard hold(failure_lock);
      stop = failed.has_value();
    }
    if (!stop) {
      const PictureRows picture{memory.data(), width, height, std::int64_t(first)};
      tbb::parallel_for(cell0, cell_end, [&](std::uint64_t cell) {
        if (runs && covered(cell)) tiles[cell] = raw_cell_tile(store, raw[cell - cell0], bands);
        else if (covered(cell)) tiles[cell] = covered_cell_tile(store, grid, picture, left, top, cell);
        else tiles[cell] = image_cell_tile(store, grid, canvas_width, canvas_height, picture, left, top, cell);
      });
    }
    if (!banded) return;
    std::lock_guard hold(bands.lock);
    bands.free.push_back(std::move(memory));
  });
  if (failed) return std::unexpected(std::move(failed->second));
  return tiles;
}

std::string image_layer_name(const std::filesystem::path& path) {
  constexpr const char* kFallback = "Imported image";
  if (!path.has_filename()) return kFallback;
  std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  const std::string text = utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return kFallback;
  return text;
}

std::uint64_t add_image_layer_to_document(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const DecodedImage& image, std::string name,
                                          std::optional<std::uint64_t> position) {
  const std::uint64_t at = add_raster_layer(doc, position.value_or(doc.active_layer + 1));
  Layer& layer = doc.layers[at];
  layer.name = std::move(name);
  layer.tiles = image_layer_tiles(store, canvas_width, canvas_height, image);
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  return at;
}

namespace {

// The new document of a picture whose layer's tiles are made: Paper and the image layer.
ImageDocument image_document_of(const std::shared_ptr<TileStore>& store, const DecodedImage& image, TileGrid tiles,
                                std::string layer_name) {
  ImageDocument out;
  LoadedDocument& doc = out.content;
  doc.width = image.width;
  doc.height = image.height;
  doc.dpi = kImageDocumentDpi;
  doc.undo_history = make_empty_undo_history();
  DocumentLayers& layers = doc.layers_state;
  layers = build_new_document(store, image.width, image.height, PaperColor{});
  const std::uint64_t at = add_raster_layer(layers, layers.active_layer + 1);
  Layer& layer = layers.layers[at];
  layer.name = std::move(layer_name);
  layer.tiles = std::move(tiles);
  layer.occupancy = tile_occupancy(layer.tiles, layers.tiles_across);
  out.profile_note = color_profile_converted_note(image.profile, "This image");
  return out;
}

// A canvas-size picture's tiles made a row of tiles at a time from its strips as they are
// decoded: each strip (one row of tiles) is made on the task pool while the decoder fills the
// next one, so the making takes nothing from the decode's time and the picture is never held
// whole. `stop` (when given) ends the decode at the next strip. Without a store (a read ahead
// of the program's start, before its tile store exists) each cell's packed pixels are kept for
// the tiles the store makes of them later.
class StripTiles {
 public:
  StripTiles(const std::shared_ptr<TileStore>& store, const std::atomic<bool>* stop, const PictureRowsWatch* watch)
      : store_(store), stop_(stop), watch_(watch) {}
  StripTiles(const StripTiles&) = delete;
  StripTiles& operator=(const StripTiles&) = delete;
  ~StripTiles() noexcept {
    // Only reached without finish() when the decode threw: the strips' own errors are dropped
    // for the one already on its way. Short of memory, the pool's own wait can throw too (a
    // thread it cannot take in), here and again in a group's destructor for work it still
    // counts: neither may leave this, which would end the program. A wait that threw (here, or
    // in wait_for before the error came here) says nothing of the strip's task, which may
    // still be queued or running: it is known ended, or kept from starting, before its buffer
    // and this go.
    for (std::size_t slot = 0; slot < kInFlight; ++slot) {
      bool wait_threw = wait_threw_[slot];
      awaited_[slot] = true;
      if (pending_[slot]) try {
          groups_[slot]->wait();
          ends_[slot]->waited();
        } catch (...) {
          wait_threw = true;
        }
      const bool settled = ends_[slot]->settle();
      if (!settled || wait_threw) {
        // Still in the pool's queue, which reaches its group when it comes to it; or a wait for
        // it threw, and the pool may still hold the group's wait context: its destructor would
        // cancel and wait again, and should that throw too the group would be freed under a
        // worker touching it. The group is let go rather than freed, on this error path only.
        (void)groups_[slot].release();
        continue;
      }
      try {
        delete groups_[slot].release();
      } catch (...) {
      }
    }
  }

  ImportStripSink sink() {
    ImportStripSink out{kTile, [this](std::uint32_t width, std::uint32_t height) { size(width, height); },
                        [this](std::uint32_t first, std::uint32_t rows, std::vector<std::uint8_t>& strip) {
                          return take(first, rows, strip);
                        }};
    if (watch_) out.inflated = watch_->inflated, out.inflated_rows = watch_->inflated_rows;
    if (stop_) out.stopped = [stop = stop_] { return stop->load(std::memory_order_relaxed); };
    // Strips are taken one at a time whichever thread brings them, and a strip taken again
    // replaces its row of tiles.
    out.strip_thread = PngStripThread::Any;
    if (watch_ && watch_->look) {
      out.look_edge = watch_->look_edge;
      out.look = [this](std::uint32_t width, std::uint32_t height, const RgbaImage& look) {
        watch_->look(width, height, look);
        if (watch_->after_strip) watch_->after_strip();
        return !(stop_ && stop_->load(std::memory_order_relaxed));
      };
      // Not held as after a strip: the scaled look follows at once.
      out.thumbnail = [this](std::uint32_t width, std::uint32_t height, const RgbaImage& thumbnail) {
        watch_->look(width, height, thumbnail);
        return !(stop_ && stop_->load(std::memory_order_relaxed));
      };
    }
    return out;
  }
  // Waits for the last strip's tiles; the grid, whole once the decode ended without an error.
  TileGrid finish() {
    for (std::size_t slot = 0; slot < kInFlight; ++slot)
      if (pending_[slot]) wait_for(slot);
    return std::move(tiles_);
  }
  std::vector<TileBlob> finish_packed() {
    (void)finish();
    return std::move(packed_);
  }

 private:
  void size(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    height_ = height;
    grid_ = grid_size_for_canvas(width, height);
    if (store_)
      tiles_ = TileGrid(grid_.tile_count);
    else
      packed_ = std::vector<TileBlob>(grid_.tile_count);
    if (watch_ && watch_->size) watch_->size(width, height);
  }
  bool take(std::uint32_t first, std::uint32_t rows, std::vector<std::uint8_t>& strip) {
    QUORIL_ASSERT(first % kTile == 0 && rows <= kTile, "a picture strip is not one row of tiles");
    // Two strips' tiles are made at once while the next decodes: a decode beside other work
    // (a busy machine, the window starting) waits for the pool less.
    const std::size_t slot = next_slot_;
    next_slot_ = (next_slot_ + 1) % kInFlight;
    const std::uint64_t index = taken_.fetch_add(1) + 1;
    // A strip taken again (a read started over from the top) replaces its row of tiles: the task
    // still making that row from the strip before ends first, or two tasks would assign the same
    // cells' tiles at once.
    for (std::size_t other = 0; other < kInFlight; ++other)
      if (other != slot && pending_[other] && first_[other] == first) wait_for(other);
    if (pending_[slot]) wait_for(slot);  // the strip before the one before has its tiles: its buffer is free again
    first_[slot] = first;
    std::vector<std::uint8_t>& spare = spare_[slot];
    spare.resize(strip.size());
    std::swap(strip, spare);
    pending_[slot] = true;
    ends_[slot]->queue();
    awaited_[slot] = false;
    groups_[slot]->run([this, &spare, first, rows, slot, index, end = ends_[slot]] {
      if (!end->begin()) return;  // given up on: this is gone or going
      making_[slot] = first;
      QUORIL_ASSERT(making_[(slot + 1) % kInFlight] != std::int64_t{first},
                    "two tasks are making one row of a picture's tiles at once");
      begun_.fetch_add(1);
      hold_while_asked(slot, index);
      // What fails here is kept for the decode's thread rather than left to the pool, which
      // short of memory may have no room to keep it and only cancel: a strip without its
      // tiles would then pass as made.
      try {
        const PictureRows view{spare.data(), width_, std::int64_t{first} + rows, first};
        const std::uint64_t begin = std::uint64_t{first / kTile} * grid_.tiles_across;
        std::atomic<bool> short_of_memory{false};
        tbb::parallel_for(begin, std::min(begin + grid_.tiles_across, grid_.tile_count), [&](std::uint64_t cell) {
          if (short_of_memory.load(std::memory_order_relaxed)) return;
          try {
            // A cell of a whole row of tiles within the picture is made from the strip's rows
            // straight, with no block between.
            const bool covered = rows == kTile && (cell % grid_.tiles_across + 1) * kTile <= width_;
            if (store_)
              tiles_[cell] = covered ? covered_cell_tile(store_, grid_, view, 0, 0, cell)
                                     : image_cell_tile(store_, grid_, width_, height_, view, 0, 0, cell);
            else if (covered)
              packed_[cell] = covered_cell_blob(grid_, view, cell);
            else if (const auto* block = image_cell_block(grid_, width_, height_, view, 0, 0, cell))
              packed_[cell] = pack_tile(*block);
            else
              packed_[cell] = TileBlob{};  // a strip taken again leaves nothing of the one before
          } catch (const std::bad_alloc&) {
            short_of_memory = true;
          }
        });
        if (short_of_memory) throw std::bad_alloc();
        if (watch_ && watch_->rows) {
          // One strip at a time, though not always in the picture's order. Isolated: a watcher's
          // own parallel work waited for under the lock must not take up the other strip's task,
          // which would wait for the lock on the same thread.
          std::lock_guard hold(rows_lock_);
          tbb::this_task_arena::isolate([&] {
            watch_->rows(first, rows, std::span<const std::uint8_t>(spare.data(), std::size_t(rows) * width_ * 4));
          });
        }
      } catch (...) {
        failed_[slot] = std::current_exception();
      }
      making_[slot] = kMakingNone;
      end->end();
    });
    // The first strip's rows reach the watcher before the decode goes on: with no pool thread
    // free (one core, or all of them busy) its task would otherwise wait until the decode comes
    // back for its slot, and the picture shown would hold nothing of it until then, or for as
    // long as the decode is held after it.
    if (first == 0 && watch_ && watch_->rows) wait_for(slot);
    if (watch_ && watch_->after_strip) watch_->after_strip();
    return !(stop_ && stop_->load(std::memory_order_relaxed));
  }

  // The strip in `slot` has its tiles, or throws what stopped them (a group cancelled with
  // nothing kept ran out of memory keeping it).
  void wait_for(std::size_t slot) {
    pending_[slot] = false;
    awaited_[slot] = true;
    wait_threw_[slot] = true;  // until the pool's wait returns
    const bool cancelled = groups_[slot]->wait() == tbb::task_group_status::canceled;
    wait_threw_[slot] = false;
    ends_[slot]->waited();
    if (auto failed = std::exchange(failed_[slot], nullptr)) std::rethrow_exception(failed);
    if (cancelled) throw std::bad_alloc();
  }

  // With QUORIL_HOLD_STRIP_TILES naming a file, a strip's task waits before it makes its tiles,
  // while that file is there, until the decode has taken a later strip and that strip's task has
  // begun, or the decode waits for this one: tests see that a strip taken again never has its
  // tiles made beside the task still making them from the one before.
  void hold_while_asked(std::size_t slot, std::uint64_t index) const {
    const char* const file = std::getenv("QUORIL_HOLD_STRIP_TILES");
    if (!file || !*file) return;
    std::error_code error;
    while (std::filesystem::exists(file, error) && !awaited_[slot] && !(taken_ > index && begun_ > index))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::shared_ptr<TileStore> store_;
  const std::atomic<bool>* stop_;
  const PictureRowsWatch* watch_;
  std::uint32_t width_ = 0, height_ = 0;
  GridSize grid_{};
  TileGrid tiles_;
  std::vector<TileBlob> packed_;
  static constexpr std::size_t kInFlight = 2;
  std::array<std::vector<std::uint8_t>, kInFlight> spare_;
  // Destroyed by hand: a group's destructor may throw.
  std::array<std::unique_ptr<tbb::task_group>, kInFlight> groups_{std::make_unique<tbb::task_group>(),
                                                                  std::make_unique<tbb::task_group>()};
  std::array<std::exception_ptr, kInFlight> failed_;
  // Each slot's task as it stands, apart from the pool's wait (common/task_end.h).
  std::array<std::shared_ptr<TaskEnd>, kInFlight> ends_{std::make_shared<TaskEnd>(), std::make_shared<TaskEnd>()};
  std::array<bool, kInFlight> pending_{};
  std::array<bool, kInFlight> wait_threw_{};  // the pool's wait for the slot threw
  std::size_t next_slot_ = 0;
  std::array<std::uint32_t, kInFlight> first_{};  // the first row of each slot's strip
  // The first row of the strip each slot's task is making now, and whether the decode waits for
  // it; the strips taken, and the tasks begun.
  static constexpr std::int64_t kMakingNone = -1;
  std::array<std::atomic<std::int64_t>, kInFlight> making_{kMakingNone, kMakingNone};
  std::array<std::atomic<bool>, kInFlight> awaited_{};
  std::atomic<std::uint64_t> taken_{0}, begun_{0};
  std::mutex rows_lock_;
};

// The size a PNG's or JPEG's header gives, from the file's first bytes (a JPEG's only when
// every segment up to its image data is among them: an orientation cut off would turn the
// size). Only for a picture the decoder shows before it is whole (a PNG, by its rows or its
// first pass; a JPEG) within the import's edge limit; the decoder's own checks still decide
// whether it opens.
std::optional<std::array<std::uint32_t, 2>> streamed_picture_size_of(std::span<const std::uint8_t> head) {
  if (head.size() < 33) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    // Through the codec table, which loads the JPEG library first: a missing one is then the
    // open's own error, named, where a direct call would end the program.
    const auto header = read_codec_header(ImageFormat::Jpeg, head);
    if (!header || header->source == PixelSource::Other || header->width > kMaxImportEdge ||
        header->height > kMaxImportEdge)
      return std::nullopt;
    return std::array{header->width, header->height};
  }
  constexpr std::array<unsigned char, 16> kStart{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (!std::equal(kStart.begin(), kStart.end(), head.begin())) return std::nullopt;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  const std::uint32_t width = be32(16), height = be32(20);
  const unsigned depth = head[24], colour = head[25], interlace = head[28];
  const bool known_colour = colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6;
  if (width == 0 || height == 0 || width > kMaxImportEdge || height > kMaxImportEdge || depth > 16 || !known_colour ||
      interlace > 1)
    return std::nullopt;
  return std::array{width, height};
}

// How many of a JPEG's first bytes hold every segment before its image data (its frame header,
// and an orientation that would turn its size), walked from segment to segment: a few KiB
// usually, where a fixed read ahead of the largest profile and EXIF block would be MiBs on
// every open. None when the walk leaves `limit` or the file ends first.
std::optional<std::size_t> jpeg_head_length(std::ifstream& in, std::size_t limit) {
  std::size_t at = 2;  // after SOI
  for (;;) {
    std::array<unsigned char, 4> marker{};
    in.clear();
    in.seekg(std::streamoff(at));
    if (at + 4 > limit || !in.read(reinterpret_cast<char*>(marker.data()), 4)) return std::nullopt;
    if (marker[0] != 0xFF) return std::nullopt;
    if (marker[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker[1] == 0xD8 || marker[1] == 0xD9 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) return std::nullopt;
    const std::size_t length = std::size_t{marker[2]} << 8 | marker[3];
    if (length < 2) return std::nullopt;
    at += 2 + length;
    // The scan header is the last the size needs; the decoder reads it too.
    if (marker[1] == 0xDA) return at <= limit ? std::optional(at) : std::nullopt;
  }
}

// The same read before the rest of the file is: a large file takes a while to read, and its
// canvas can show meanwhile.
std::optional<std::array<std::uint32_t, 2>> streamed_picture_size(const std::filesystem::path& path) {
  // Room for the largest embedded profile and an EXIF block before a JPEG's frame header.
  constexpr std::size_t kHead = std::size_t{5} << 20;
  std::array<unsigned char, 33> first{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(first.data()), std::streamsize(first.size()))) return std::nullopt;
  if (!(first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF)) return streamed_picture_size_of(first);
  const auto length = jpeg_head_length(in, kHead);
  if (!length) return std::nullopt;
  std::vector<std::uint8_t> head(std::max<std::size_t>(*length, first.size()));
  in.clear();
  in.seekg(0);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  return streamed_picture_size_of(head);
}

}  // namespace

// Shared by the read ahead's threads and its handle: the handle may go first (the open took
// the picture, or it was let go unused) without waiting for them.
struct EarlyReadState {
  std::mutex lock;
  std::condition_variable changed;
  bool read_done = false;  // the file is read (or failed to be): `read` and `decodes` are final
  std::shared_ptr<ImportFileRead> read;
  bool decodes = false;      // its decode runs ahead too
  bool look_done = false;    // the first look is given, or none will be
  bool looked = false;
  bool wanted = false;       // the open waits for the decode
  bool decode_done = false;  // `decoded` and `packed` are final
  std::optional<std::expected<DecodedImage, ImageImportError>> decoded;
  std::vector<TileBlob> packed;  // per cell of a picture decoded by rows: its tile, packed
  // Ends the decode ahead at its next strip, and a look not made yet: the handle is gone, or
  // the open does not want what it makes.
  std::shared_ptr<std::atomic<bool>> stop;
};

struct EarlyPictureRead {
  std::filesystem::path path;
  std::shared_ptr<EarlyReadState> state = std::make_shared<EarlyReadState>();
  ~EarlyPictureRead() { *state->stop = true; }
  void finish() {
    std::unique_lock hold(state->lock);
    state->changed.wait(hold, [&] { return state->read_done && state->look_done && (!state->decodes || state->decode_done); });
  }
};

namespace {

// A picture with a first look to make ahead: a JPEG's scaled decode, an 8-bit interlaced PNG's
// first pass, a row from each of a TIFF's strips (the look itself says where a TIFF has none). A
// PNG stored by rows shows its rows as they decode, and an interlaced 16-bit one is read whole at
// its depth before anything shows.
bool looks_early(std::span<const std::uint8_t> bytes) {
  const ImageFormat format = detect_image_format(bytes);
  if (format == ImageFormat::Jpeg || format == ImageFormat::Tiff) return true;
  constexpr std::array<std::uint8_t, 16> kStart{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (bytes.size() < 33 || !std::equal(kStart.begin(), kStart.end(), bytes.begin())) return false;
  return bytes[24] <= 8 && bytes[28] == 1;
}

void publish(EarlyReadState& state, const auto& change) {
  {
    std::lock_guard hold(state.lock);
    change();
  }
  state.changed.notify_all();
}

// Runs `work` on a thread of its own, never waited for where it is dropped but counted for the
// program's end, which must not cut a look or a decode off inside the task pool; false when no
// thread could be made. A `work` that runs out of memory (or fails otherwise) ends with `failed`
// (which must not allocate) rather than the program: the open then reads the file itself and,
// short of memory still, says so with its notice.
bool run_early(std::function<void()> work, std::function<void()> failed) {
  ExitWaitedThreads& threads = exit_waited_threads();
  {
    std::lock_guard hold(threads.lock);
    ++threads.running;
  }
  try {
    std::thread([work = std::move(work), failed = std::move(failed), &threads]() mutable {
      {
        // Moved here so what `work` holds (the file's bytes, its pixels, its packed tiles) is
        // freed before the count goes down: the exit wait covers the freeing too.
        auto run = std::move(work);
        auto fail = std::move(failed);
        try {
          run();
        } catch (...) {
          // Short of memory the task pool throws its own errors too (a worker thread it
          // could not start): any of them only ends the read ahead.
          fail();
        }
      }
      std::lock_guard hold(threads.lock);
      --threads.running;
      threads.ended.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  std::lock_guard hold(threads.lock);
  --threads.running;
  return false;
}

// The first look, on a thread of its own beside the decode ahead: stopped at the look or the
// first strip, whichever comes first.
void look_early(EarlyReadState& state, ImportFileRead& read, const PictureRowsWatch& watch) {
  ImportStripSink sink;
  sink.take = [](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) { return false; };
  sink.look_edge = watch.look_edge;
  sink.look = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& look) {
    if (*state.stop) return false;
    watch.look(width, height, look);
    publish(state, [&] { state.looked = true; });
    return false;
  };
  // The camera's thumbnail, then the scaled look over it.
  sink.thumbnail = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& thumbnail) {
    if (*state.stop) return false;
    watch.look(width, height, thumbnail);
    return !*state.stop;
  };
  if (!*state.stop) (void)decode_import_read(read, sink, ReadBytes::Keep);
  publish(state, [&] { state.look_done = true; });
}

void read_early(const std::shared_ptr<EarlyReadState>& shared, const std::filesystem::path& path,
                const PictureRowsWatch& watch) {
  EarlyReadState& state = *shared;
  // The canvas shows at its size from the header while the file is read (a large PNG takes a
  // second) and the look is made.
  if (watch.size)
    if (const auto size = streamed_picture_size(path)) watch.size((*size)[0], (*size)[1]);
  auto read = read_import_image(path);
  std::shared_ptr<ImportFileRead> bytes = read ? *read : nullptr;  // none: the open reads again and tells why
  // The look goes on beside the decode, on the same bytes, which the decode then keeps.
  const bool looks = bytes && watch.look && looks_early(import_read_bytes(*bytes)) &&
                     run_early([shared, bytes, watch] { look_early(*shared, *bytes, watch); },
                               [shared] { publish(*shared, [&] { shared->look_done = true; }); });
  publish(state, [&] {
    state.read = bytes;
    state.decodes = bytes != nullptr;
    state.read_done = true;
    if (!looks) state.look_done = true;
  });
  if (!bytes) return;
  if (looks) {
    // The look comes first while the window is still being made: the decode beside them would
    // hold the whole picture back on a busy machine. Once the open asks, both run, but for a
    // TIFF's look, a row of each strip, which is soon made and would wait behind the decode's
    // bands.
    const bool quick_look = detect_image_format(import_read_bytes(*bytes)) == ImageFormat::Tiff;
    bool looked = false;
    {
      std::unique_lock hold(state.lock);
      state.changed.wait(hold, [&] { return state.look_done || (state.wanted && !quick_look) || *state.stop; });
      looked = state.looked;
    }
    // The decode goes on from the look as after a strip (and is held there as after one).
    if (looked && watch.after_strip) watch.after_strip();
  }
  // The decode of the open to come, started now rather than once the window is up: its rows
  // show as they come, and each cell's tile is kept packed until the open gives it to the
  // document's tile store.
  PictureRowsWatch rows = watch;
  rows.look = nullptr;
  StripTiles strips(nullptr, state.stop.get(), &rows);
  std::expected<DecodedImage, ImageImportError> decoded = std::unexpected(ImageImportError::message(""));
  if (!*state.stop) decoded = decode_import_read(*bytes, strips.sink(), looks ? ReadBytes::Keep : ReadBytes::Spend);
  std::vector<TileBlob> packed = strips.finish_packed();
  publish(state, [&] {
    state.decoded = std::move(decoded);
    state.packed = std::move(packed);
    state.decode_done = true;
  });
}

// The read ahead ran out of memory: whatever it made is gone with its thread, and the open reads
// the file itself (`decoded` stays empty for that once the file was read).
void read_early_failed(EarlyReadState& state) {
  publish(state, [&] {
    if (!state.read_done) {
      // Nothing was started beside it yet.
      state.read_done = true;
      state.decodes = false;
      state.look_done = true;
    }
    state.read.reset();
    state.decoded.reset();
    state.packed.clear();
    state.decode_done = true;
  });
}

bool ran_out_of_memory(const ImageImportError& error) {
  const auto* text = std::get_if<std::string>(&error.value);
  return text && *text == kMemoryLimitText;
}

// The document the decode ahead made, taken by the open of its path: waits for it (its rows
// show meanwhile) until `stop`, which ends it. None when the file is not the one read ahead any
// more (another renamed over it) or it could not be read ahead: the open then reads it itself.
std::optional<std::expected<ImageDocument, ImageImportError>> take_early_document(
    const std::shared_ptr<TileStore>& store, const std::filesystem::path& path, EarlyReadState& state,
    const std::atomic<bool>* stop) {
  std::shared_ptr<ImportFileRead> read;
  bool decodes = false;
  {
    std::unique_lock hold(state.lock);
    state.wanted = true;
    state.changed.notify_all();
    state.changed.wait(hold, [&] { return state.read_done; });
    read = state.read;
    decodes = state.decodes;
  }
  // The open reads the file itself once the read ahead has ended, so that none of its rows or
  // its look come after the open's own into what the open shows.
  const auto fall_back = [&]() -> std::optional<std::expected<ImageDocument, ImageImportError>> {
    *state.stop = true;
    read.reset();
    std::unique_lock hold(state.lock);
    while (!(state.look_done && (!state.decodes || state.decode_done))) {
      if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(ImageImportError::message(""));
      state.changed.wait_for(hold, std::chrono::milliseconds(10));
    }
    return std::nullopt;
  };
  if (!read || !decodes || !import_read_is_at(*read, path)) return fall_back();
  std::optional<std::expected<DecodedImage, ImageImportError>> decoded;
  std::vector<TileBlob> packed;
  {
    std::unique_lock hold(state.lock);
    while (!state.decode_done) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        *state.stop = true;
        return std::unexpected(ImageImportError::message(""));
      }
      state.changed.wait_for(hold, std::chrono::milliseconds(10));
    }
    decoded = std::move(state.decoded);
    packed = std::move(state.packed);
    state.read.reset();
  }
  if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(ImageImportError::message(""));
  // It ran out of memory, thrown or told: at the program's start the window was being made
  // beside it, and the open's own decode may well find the room.
  if (!decoded || (!*decoded && ran_out_of_memory(decoded->error()))) return fall_back();
  if (!*decoded) return std::unexpected(decoded->error());
  // Written again since it was read: refused as a file changed during its open is.
  if (auto same = import_read_unchanged(*read); !same) return std::unexpected(same.error());
  DecodedImage& image = **decoded;
  if (!image.rows_streamed) return image_document_from_pixels(store, std::move(image), image_layer_name(path));
  TileGrid tiles(packed.size());
  tbb::parallel_for(std::size_t{0}, packed.size(), [&](std::size_t cell) {
    if (!packed[cell].empty()) tiles[cell] = tile_from_packed_pixels(store, std::move(packed[cell]));
  });
  return image_document_of(store, image, std::move(tiles), image_layer_name(path));
}

}  // namespace

std::shared_ptr<EarlyPictureRead> start_early_picture_read(const std::filesystem::path& path, PictureRowsWatch watch,
                                                           std::shared_ptr<std::atomic<bool>> stop) {
  {
    // Only a plain file: opening a FIFO or a terminal to read would block the start until
    // something wrote to it; the open proper refuses those with its notice.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    // The formats whose rows show before the picture is whole.
    std::array<std::uint8_t, 12> head{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()))) return nullptr;
    switch (detect_image_format(head)) {
      case ImageFormat::Png:
      case ImageFormat::Jpeg:
      case ImageFormat::Tiff:
      case ImageFormat::WebP: break;
      default: return nullptr;
    }
  }
  auto early = std::make_shared<EarlyPictureRead>();
  early->path = path;
  early->state->stop = stop ? std::move(stop) : std::make_shared<std::atomic<bool>>(false);
  // No thread to spare: the file opens the ordinary way.
  if (!run_early([state = early->state, path, watch = std::move(watch)] { read_early(state, path, watch); },
                 [state = early->state] { read_early_failed(*state); }))
    return nullptr;
  return early;
}

void finish_early_picture_read(EarlyPictureRead& early) { early.finish(); }

ImageDocument image_document_from_pixels(const std::shared_ptr<TileStore>& store, DecodedImage image,
                                         std::string layer_name) {
  // The picture is the canvas: its tiles are made a row at a time as its pages go back, so the
  // picture and its tiles are never both held whole.
  TileGrid tiles = canvas_layer_tiles(store, image.width, image.height, std::move(image.pixels));
  return image_document_of(store, image, std::move(tiles), std::move(layer_name));
}

std::expected<ImageDocument, ImageImportError> open_image_document(const std::shared_ptr<TileStore>& store,
                                                                   const std::filesystem::path& path,
                                                                   const std::atomic<bool>* stop,
                                                                   const PictureRowsWatch* watch) {
  return open_image_document(store, path, stop, watch, nullptr);
}

std::expected<ImageDocument, ImageImportError> open_image_document(const std::shared_ptr<TileStore>& store,
                                                                   const std::filesystem::path& path,
                                                                   const std::atomic<bool>* stop,
                                                                   const PictureRowsWatch* watch,
                                                                   const std::shared_ptr<EarlyPictureRead>& early) {
  if (early && early->path == path) {
    if (auto taken = take_early_document(store, path, *early->state, stop)) return std::move(*taken);
    if (watch && watch->start_over) watch->start_over();
  }
  if (watch && watch->size)
    if (const auto size = streamed_picture_size(path)) watch->size((*size)[0], (*size)[1]);
  // Short of memory part way (the tiles of a large picture under a process limit), the open
  // ends with its error and what it made goes with it: no part of a picture becomes a document.
  try {
    StripTiles strips(store, stop, watch);
    auto decoded = decode_import_image(path, strips.sink());
    TileGrid tiles = strips.finish();
    if (!decoded) return std::unexpected(decoded.error());
    if (!decoded->rows_streamed) return image_document_from_pixels(store, std::move(*decoded), image_layer_name(path));
    return image_document_of(store, *decoded, std::move(tiles), image_layer_name(path));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageImportError::message(open_out_of_memory_text()));
  }
}

LoadedDocument sequence_document(const std::shared_ptr<TileStore>& store, PreparedSequence&& sequence) {
  LoadedDocument doc;
  doc.width = sequence.width;
  doc.height = sequence.height;
  doc.dpi = kImageDocumentDpi;
  doc.undo_history = make_empty_undo_history();
  DocumentLayers& layers = doc.layers_state;
  layers = build_new_document(store, sequence.width, sequence.height, PaperColor{});
  const std::uint64_t at = add_raster_layer(layers, layers.active_layer + 1);
  Layer& target = layers.layers[at];
  target.name = std::move(sequence.layer_name);

  Timeline& timeline = doc.timeline;
  timeline.frame_rate = std::clamp<std::uint32_t>(sequence.frames_per_second, 1, 60);
  std::uint64_t next_cel = 1;
  for (const Layer& layer : layers.layers) {
    if (layer.id == target.id) continue;
    timeline.cels.emplace(next_cel, TileGrid(layers.tile_count));
    timeline.exposures[layer.id][0] = next_cel++;
  }
  std::uint64_t frame = 0;
  const std::size_t count = std::min(sequence.cels.size(), sequence.holds.size());
  for (std::size_t i = 0; i < count && frame < kMaxTimelineFrames; ++i) {
    if (i == 0) {
      target.tiles = std::move(sequence.cels[0]);
      target.occupancy = tile_occupancy(target.tiles, layers.tiles_across);
      timeline.cels.emplace(next_cel, TileGrid{});
    } else {
      timeline.cels.emplace(next_cel, std::move(sequence.cels[i]));
    }
    timeline.exposures[target.id][static_cast<std::uint32_t>(frame)] = next_cel++;
    frame += sequence.holds[i];
  }
  timeline.frame_count = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(frame, 1, kMaxTimelineFrames));
  return doc;
}

}  // namespace quoril
