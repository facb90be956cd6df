// The live preview and the final pass of one filter on one layer, without blocking the window.
// The layer's pixels are handed over once, in the tiles' own form; a worker thread turns them
// into straight colour, filters a copy whenever the settings change (a newer request replaces
// any older one still queued, and stops one still running) and hands each finished result
// back over a channel, which the main thread polls once a frame. A result carries the filtered
// canvas and, packed in the tiles' form, each cell the filter may change (every cell, or only
// the cells a selection reaches), so installing it on the main thread costs no pixel work.
// The final pass filters at full resolution, reports its progress and can be stopped.
// Destroying the session never waits: work still running or still queued is stopped, finishes
// on its own thread (which owns its pixels) and is dropped; the process waits for such threads
// at exit.
#pragma once

#include "color/commands/filter_dispatch.h"
#include "common/channel.h"
#include "document/canvas_raster.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <vector>

namespace quoril {

struct FilterPreviewSource {
  // width x height x 4: straight sRGB colour, or the tiles' premultiplied form when
  // `tile_form` is set (the worker converts it before the first filter).
  std::vector<std::uint8_t> pixels;
  // When set, `pixels` is made by this on the worker before anything else (the layer unpacked
  // from a snapshot of its tiles, a fifth of a second at 8000 pixels that the window would wait).
  std::function<std::vector<std::uint8_t>()> read;
  bool tile_form = false;
  // `pixels` is a layer mask instead: width x height bytes (0 hides, 255 reveals). The worker
  // filters it as opaque grey and packs the cells as mask tiles, none where all of a cell
  // reveals; results carry the filtered canvas as grey RGBA.
  bool mask_plane = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> mask;    // canvas-sized selection coverage; empty: no selection
  std::optional<std::uint32_t> first_row, last_row;
  // The 256-pixel cells (row-major indices) a result may change, ascending; empty: every cell.
  std::vector<std::uint64_t> cells;
  float resolution_dpi = 96.0f;
  bool lock_transparency = false;
};

struct FilterPreviewResult {
  std::uint64_t generation = 0;
  FilterMode mode = FilterMode::Preview;
  std::vector<std::uint8_t> pixels;  // the filtered canvas, straight alpha
  std::vector<std::uint64_t> cells;  // the cells below belong to, ascending
  CellBlobs blobs;                   // per cell: its packed tile; none where nothing is left
  bool failed = false;               // out of memory: no pixels, no cells
};

// The threads a filter pass runs on, from the cores this process may use.
int filter_pass_threads();

class FilterPreviewSession {
 public:
  explicit FilterPreviewSession(FilterPreviewSource source);
  ~FilterPreviewSession();
  FilterPreviewSession(const FilterPreviewSession&) = delete;
  FilterPreviewSession& operator=(const FilterPreviewSession&) = delete;

  // Queues a preview of these settings; returns its generation at once.
  std::uint64_t request(const FilterSettings& settings);
  // Queues the final pass at full resolution; previews still queued are dropped and one running
  // is stopped, but for the preview of generation `spared_preview` (0: none), which finishes
  // first and is handed back before the final pass starts.
  std::uint64_t request_final(const FilterSettings& settings, std::uint64_t spared_preview = 0);
  // The newest finished result since the last poll, if any (older ones are dropped).
  std::optional<FilterPreviewResult> poll();
  // Gives a result's pixels back once they are no longer needed: the next pass fills them
  // again, so repeated previews allocate no further canvas-sized buffers.
  void recycle(std::vector<std::uint8_t> pixels);
  // Waits for the result of `generation` or a newer one (tests and committing at once).
  std::optional<FilterPreviewResult> wait_for(std::uint64_t generation);
  // How far the final pass has come, 0..1.
  float final_progress() const;

 private:
  struct Request {
    std::uint64_t generation = 0;
    FilterMode mode = FilterMode::Preview;
    FilterSettings settings;
    std::filesystem::path hold;  // the final pass waits while this file exists; empty: never
    std::uint64_t spared = 0;    // a final pass: the preview it lets finish first (0: none)
  };
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::uint64_t next_generation_ = 1;
  std::optional<Sender<Request>> requests_;
  std::optional<Receiver<FilterPreviewResult>> results_;
  std::uint64_t send(FilterMode mode, const FilterSettings& settings, std::uint64_t spared = 0);
};

// Lock transparency after a filter: a pixel that was fully transparent becomes (0, 0, 0, 0);
// where the filter left an alpha of 31 or less, the colour leans back towards the old one
// (the filtered colour of a nearly transparent pixel says little); every alpha is the old one.
// Works over the shorter of the two buffers.
void restore_locked_alpha(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& saved);

// Packs the listed cells of a straight-alpha canvas into the tiles' form: per cell its blob,
// none where every pixel is transparent.
CellBlobs pack_straight_cells(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint64_t> cells);

}  // namespace quoril
