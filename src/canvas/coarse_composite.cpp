// The coarse first look: layer tiles averaged down, composited on the CPU, laid into the
// reduced chain where tiles still wait, and the job that makes it off the main thread.
#include "canvas/coarse_composite.h"

#include "canvas/compositor.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "document/tile_grid.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quoril {

struct CoarseJob {
  std::uint64_t generation = 0;
  std::uint32_t level = 0;
  // An edit's picture: of the document as this stamp names it, for every tile still waiting.
  std::optional<LayerListStamp> edit;
  std::chrono::steady_clock::time_point started;
  std::mutex mutex;
  bool done = false;                     // guarded by `mutex`
  std::optional<CoarsePicture> picture;  // guarded by `mutex`
  // The sampled look made before the mean (LevelSampling::Centre), until it is laid.
  std::optional<CoarsePicture> sampled;  // guarded by `mutex`
  bool look_laid = false;  // main thread: a look of it is in the chain
  // Last: joined (its stop asked for) before the members it writes go.
  std::jthread thread;
};

namespace {

enum class GridKind : std::uint8_t { Layer, Mask };

// The source tile's pixels, or none where its newest pixels are on the GPU only. A raw blob is
// read in place; a packed one is unpacked into `scratch`.
std::optional<std::span<const std::uint8_t>> tile_bytes(const TileRef& tile, SharedBytes& held,
                                                        std::vector<std::uint8_t>& scratch) {
  {
    std::lock_guard lock(tile->mutex);
    if (tile->state.gpu_dirty) return std::nullopt;
    held = tile->state.packed;
  }
  if (held.size() == kRawBlobBytes && held[0] == 0) return std::span<const std::uint8_t>(held.data() + 1, kTileBytes);
  scratch.resize(kTileBytes);
  unpack_tile_blob_into(held, scratch);
  return std::span<const std::uint8_t>(scratch);
}

// Averages a whole source tile into the side x side block of `out` (a 256-wide tile) at (bx, by):
// each block pixel the mean of its step x step source pixels, a layer's colour in linear light.
void average_into(std::span<const std::uint8_t> src, std::uint32_t step, GridKind kind, std::uint8_t* out,
                  std::uint32_t bx, std::uint32_t by) {
  const std::uint32_t side = kTileSize / step;
  const auto& dec = srgb_decode_byte_table();
  const float n = float(step * step);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = 0; sy < step; ++sy) {
        const std::uint8_t* p = src.data() + (std::size_t{y * step + sy} * kTileSize + x * step) * 4;
        for (std::uint32_t sx = 0; sx < step; ++sx, p += 4) {
          if (kind == GridKind::Layer) {
            sum[0] += dec[p[0]], sum[1] += dec[p[1]], sum[2] += dec[p[2]];
          } else {
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
          }
          sum[3] += p[3];
        }
      }
      std::uint8_t* d = out + (std::size_t{by + y} * kTileSize + bx + x) * 4;
      for (int c = 0; c < 3; ++c)
        d[c] = kind == GridKind::Layer ? srgb_encode_rounded_byte(sum[c] / n) : std::uint8_t(std::lround(sum[c] / n));
      d[3] = std::uint8_t(std::lround(sum[3] / n));
    }
}

struct GridJob {
  const TileGrid* source = nullptr;
  TileGrid* reduced = nullptr;
  GridKind kind = GridKind::Layer;
};

// Copies the centre pixel of each step x step block of a whole source tile into the side x side
// block of `out` (a 256-wide tile) at (bx, by): the bytes as stored, a layer's or a mask's alike.
void sample_into(std::span<const std::uint8_t> src, std::uint32_t step, std::uint8_t* out, std::uint32_t bx,
                 std::uint32_t by) {
  const std::uint32_t side = kTileSize / step, centre = step / 2;
  for (std::uint32_t y = 0; y < side; ++y) {
    const std::uint8_t* row = src.data() + std::size_t{y * step + centre} * kTileSize * 4;
    std::uint8_t* d = out + (std::size_t{by + y} * kTileSize + bx) * 4;
    for (std::uint32_t x = 0; x < side; ++x, d += 4) std::memcpy(d, row + std::size_t{x * step + centre} * 4, 4);
  }
}

}  // namespace

std::optional<DocumentLayers> reduced_document(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t level, std::stop_token stop, LevelSampling sampling) {
  const std::uint32_t step = 1u << level;
  const std::uint32_t rw = std::max(width >> level, 1u), rh = std::max(height >> level, 1u);
  const std::uint64_t across = tiles_across_of(width), down = tiles_across_of(height);
  const std::uint64_t r_across = tiles_across_of(rw), r_down = tiles_across_of(rh);
  DocumentLayers out = doc;
  out.tiles_across = r_across;
  out.tile_count = r_across * r_down;
  std::vector<GridJob> grids;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    grids.push_back({&doc.layers[i].tiles, &out.layers[i].tiles, GridKind::Layer});
    if (doc.layers[i].mask) grids.push_back({&doc.layers[i].mask->tiles, &out.layers[i].mask->tiles, GridKind::Mask});
  }
  for (auto& [id, mask] : out.folder_masks) grids.push_back({&doc.folder_masks.at(id).tiles, &mask.tiles, GridKind::Mask});
  for (GridJob& g : grids) g.reduced->assign(out.tile_count, nullptr);

  const std::uint64_t cells = out.tile_count;
  std::atomic<bool> failed = false;
  tbb::parallel_for(std::uint64_t{0}, std::uint64_t(grids.size()) * cells, [&](std::uint64_t item) {
    if (failed.load(std::memory_order_relaxed)) return;
    if (stop.stop_requested()) return failed.store(true);
    const GridJob& g = grids[item / cells];
    const std::uint64_t cell = item % cells, rx = cell % r_across, ry = cell / r_across;
    const std::uint32_t side = kTileSize / step;
    std::vector<std::uint8_t> pixels;
    thread_local std::vector<std::uint8_t> scratch;
    SharedBytes held;
    std::shared_ptr<TileStore> store;
    for (std::uint32_t j = 0; j < step; ++j)
      for (std::uint32_t i = 0; i < step; ++i) {
        const std::uint64_t sx = rx * step + i, sy = ry * step + j;
        if (sx >= across || sy >= down) continue;
        const std::uint64_t at = sy * across + sx;
        const TileRef* tile = at < g.source->size() && (*g.source)[at] ? &(*g.source)[at] : nullptr;
        if (!tile) continue;
        if (stop.stop_requested()) return failed.store(true);  // a closing window waits for this
        if (pixels.empty()) {
          // An empty cell of a mask reveals: the cells around a present one read as white.
          pixels.assign(kTileBytes, g.kind == GridKind::Mask ? 255 : 0);
          store = (*tile)->store();
        }
        const auto bytes = tile_bytes(*tile, held, scratch);
        if (!bytes) return failed.store(true);
        if (sampling == LevelSampling::Centre)
          sample_into(*bytes, step, pixels.data(), i * side, j * side);
        else
          average_into(*bytes, step, g.kind, pixels.data(), i * side, j * side);
      }
    if (!pixels.empty()) (*g.reduced)[cell] = tile_from_pixels(store, pixels);
  });
  if (failed) return std::nullopt;
  for (std::size_t i = 0; i < out.layers.size(); ++i) {
    out.layers[i].occupancy = tile_occupancy(out.layers[i].tiles, r_across);
    // A clone's pixels are its own tiles by now; its offset is in full-size pixels.
    if (auto& link = out.layers[i].clone_source) link->offset_x >>= level, link->offset_y >>= level;
  }
  return out;
}

std::optional<CoarsePicture> make_coarse_picture(const DocumentLayers& doc, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t level,
                                                 const AdjustmentMap* adjustments, std::uint32_t background,
                                                 std::stop_token stop, LevelSampling sampling) {
  auto reduced = reduced_document(doc, width, height, level, stop, sampling);
  if (!reduced) return std::nullopt;
  CoarsePicture picture{level, std::max(width >> level, 1u), std::max(height >> level, 1u), {}};
  ReferenceInputs in;
  in.doc = &*reduced;
  in.width = picture.width;
  in.height = picture.height;
  in.adjustments = adjustments;
  in.background = background;
  in.stop = stop;
  in.read_back = false;
  auto pixels = reference_composite(in);
  if (!pixels || stop.stop_requested()) return std::nullopt;
  picture.rgba = std::move(*pixels);
  return picture;
}

std::uint64_t land_coarse_picture(Compositor& c, const CoarsePicture& picture, CoarseOver over) {
  const std::uint32_t level = picture.level;
  if (level == 0 || !c.reduced || level > c.levels.level_views.size()) return 0;
  const std::uint32_t lw = std::max(c.width >> level, 1u), lh = std::max(c.height >> level, 1u);
  if (picture.width != lw || picture.height != lh) return 0;
  const std::uint64_t across = tiles_across_of(c.width), side = kTileSize >> level;
  std::vector<std::uint8_t> staging;
  std::uint64_t covered = 0;
  const auto waiting = [&](std::uint64_t t) {
    return c.dirty[t] && (over == CoarseOver::Dirty || (t < c.undrawn.size() && c.undrawn[t]));
  };
  for (std::uint64_t t = 0; t < c.dirty.size();) {
    if (!waiting(t)) {
      ++t;
      continue;
    }
    // A run of waiting tiles along a row goes up as one rectangle.
    const std::uint64_t row = t / across, first = t % across;
    std::uint64_t last = first;
    while (last + 1 < across && waiting(row * across + last + 1)) ++last;
    const std::uint64_t x0 = first * side, y0 = row * side;
    const std::uint64_t x1 = std::min<std::uint64_t>((last + 1) * side, lw), y1 = std::min<std::uint64_t>(y0 + side, lh);
    if (x1 > x0 && y1 > y0) {
      const PixelRect rect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - 1), std::uint32_t(y1 - 1)};
      upload_canvas_rect(c.device->queue(), c.reduced, picture.rgba, lw, staging, rect, level - 1);
    }
    for (std::uint64_t k = first; k <= last; ++k) {
      const std::uint64_t tile = row * across + k;
      // The levels below follow from this one when a view further out reads them.
      if (level < c.mip_dirty.size()) c.mip_dirty[level][tile] = 1;
      if (over == CoarseOver::Dirty && tile < c.coarse_current.size()) c.coarse_current[tile] = 1;
      ++covered;
    }
    t = row * across + last + 1;
  }
  return covered;
}

void ask_coarse_picture_of_edit(Compositor& c) { c.coarse_edit_asked = true; }

void drop_coarse_picture_of_edit(Compositor& c) {
  c.coarse_edit_asked = false;
  if (c.coarse_job && c.coarse_job->edit) c.coarse_job.reset();
}

void offer_coarse_pictures(Compositor& c, std::shared_ptr<const OfferedCoarsePictures> pictures) {
  c.offered_pictures = std::move(pictures);
}

const CoarsePicture* offered_picture_at(const Compositor& c, const DocumentLayers& doc, std::uint32_t view_level) {
  const auto& offered = c.offered_pictures;
  if (!offered || view_level == 0 || offered->stamp != layer_list_stamp(doc)) return nullptr;
  const std::uint32_t w = std::max(c.width >> view_level, 1u), h = std::max(c.height >> view_level, 1u);
  for (const CoarsePicture& picture : offered->levels)
    if (picture.level == view_level && picture.width == w && picture.height == h &&
        picture.rgba.size() == std::size_t{w} * h * 4)
      return &picture;
  return nullptr;
}

struct BackgroundLook {
  std::mutex mutex;
  std::shared_ptr<const OfferedCoarsePictures> pictures;  // guarded by `mutex`
  // Last: joined (its stop asked for) before the members it writes go.
  std::jthread thread;
};

std::shared_ptr<BackgroundLook> start_background_look(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t level, std::optional<AdjustmentMap> adjustments) {
  auto look = std::make_shared<BackgroundLook>();
  if (level == 0) return look;
  BackgroundLook* shared = look.get();
  // Taken from the document itself: a copy of its layers is a list of its own identity.
  const LayerListStamp stamp = layer_list_stamp(doc);
  look->thread = std::jthread([shared, doc, adjustments = std::move(adjustments), width, height,
                               level, stamp](std::stop_token stop) {
    // The mean, as a first look ends: nothing coarser shows before it.
    auto picture = make_coarse_picture(doc, width, height, level, adjustments ? &*adjustments : nullptr, 0, stop);
    if (!picture) return;
    auto offered =
        std::make_shared<const OfferedCoarsePictures>(OfferedCoarsePictures{stamp, {std::move(*picture)}});
    std::lock_guard lock(shared->mutex);
    shared->pictures = std::move(offered);
  });
  return look;
}

std::shared_ptr<const OfferedCoarsePictures> background_look_pictures(BackgroundLook& look) {
  std::lock_guard lock(look.mutex);
  return look.pictures;
}

namespace {

// The tiles under the view (as `first_tiles` gives them) for which `counted` holds.
std::uint64_t tiles_in_view(const Compositor& c, const std::array<std::uint32_t, 4>& r,
                            const std::vector<std::uint8_t>& counted) {
  const std::uint64_t across = tiles_across_of(c.width);
  std::uint64_t n = 0;
  for (std::uint64_t row = r[1]; row <= r[3]; ++row)
    for (std::uint64_t col = r[0]; col <= r[2] && col < across; ++col)
      if (const std::uint64_t t = row * across + col; t < counted.size() && counted[t]) ++n;
  return n;
}

// Waits while the file `held` names exists (empty: not at all), or until a stop is asked for.
void wait_while_file_exists(const std::string& held, const std::stop_token& stop) {
  if (held.empty()) return;
  std::error_code error;
  while (!stop.stop_requested() && std::filesystem::exists(held, error))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The file a hold variable names, read where a job starts: a worker reading the environment
// could race a setenv on another thread.
std::string hold_file_named(const char* variable) {
  const char* named = std::getenv(variable);
  return named ? std::string(named) : std::string();
}

void start_coarse_job(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
                      std::optional<LayerListStamp> edit) {
  auto job = std::make_shared<CoarseJob>();
  job->generation = c.canvas_generation;
  job->level = in.view_level;
  job->edit = edit;
  job->started = std::chrono::steady_clock::now();
  CoarseJob* shared = job.get();
  // With QUORIL_HOLD_COARSE_PICTURE naming a file, a coarse picture is not made while that file
  // exists (nor once its stop is asked for): tests look at a canvas shown before its first look
  // lands through it. QUORIL_HOLD_COARSE_MEAN holds the mean after a sampled look the same way,
  // so tests look at the sampled look alone.
  job->thread = std::jthread([shared, doc, adjustments = in.adjustments ? std::optional(*in.adjustments) : std::nullopt,
                              width = c.width, height = c.height, level = in.view_level,
                              background = in.background, first_look = !edit,
                              hold_picture = hold_file_named("QUORIL_HOLD_COARSE_PICTURE"),
                              hold_mean = hold_file_named("QUORIL_HOLD_COARSE_MEAN"),
                              wake = c.coarse_ready_wake](std::stop_token stop) {
    const auto ready = [&] {
      if (wake) wake();
    };
    wait_while_file_exists(hold_picture, stop);
    const AdjustmentMap* adjusted = adjustments ? &*adjustments : nullptr;
    // A first look is sampled first: the view shows the canvas whole while the mean reads every
    // pixel. An edit's canvas shows the picture before it meanwhile, whole: a sampled look of
    // the edit would only be one more look between the two.
    if (first_look && level >= kSampledLookFromLevel) {
      auto sampled = make_coarse_picture(doc, width, height, level, adjusted, background, stop, LevelSampling::Centre);
      if (sampled) {
        {
          std::lock_guard lock(shared->mutex);
          shared->sampled = std::move(sampled);
        }
        ready();
      }
      wait_while_file_exists(hold_mean, stop);
    }
    auto picture = make_coarse_picture(doc, width, height, level, adjusted, background, stop);
    {
      std::lock_guard lock(shared->mutex);
      shared->picture = std::move(picture);
      shared->done = true;
    }
    // A stopped job is being let go of by the window itself: nothing to wake it for.
    if (!stop.stop_requested()) ready();
  });
  c.coarse_job = std::move(job);
}

}  // namespace

bool step_coarse_picture(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in) {
  c.coarse_wait_ends.reset();
  const std::uint32_t level = in.view_level;
  const bool wanted = level >= 1 && c.reduced && level <= c.levels.level_views.size() && !in.animation;
  // Offered pictures are for this first frame only, whatever it shows: one kept past a frame at
  // full size would be laid later over the strokes made since.
  const auto offered = std::exchange(c.offered_pictures, nullptr);
  // A reader compositing every tile (no view level) leaves a job running: its picture lands
  // only where tiles are still dirty.
  if (!wanted) {
    // The window's own composite at full size: an edit's ask has nothing to show it at.
    if (in.first_tiles) c.coarse_edit_asked = false;
    return false;
  }
  // An edit's ask is answered by a picture of the edited document, in place of any still being
  // made of the document before it.
  if (c.coarse_edit_asked && in.first_tiles) {
    c.coarse_edit_asked = false;
    if (tiles_in_view(c, *in.first_tiles, c.dirty) > kCoarseAfterTiles) {
      c.coarse_job.reset();
      start_coarse_job(c, doc, in, layer_list_stamp(doc));
      c.coarse_wait_ends = c.coarse_job->started + kCoarseEditWaitLimit;
      return true;
    }
  }
  if (offered && !c.coarse_tried && !c.coarse_job && offered->stamp == layer_list_stamp(doc)) {
    for (const CoarsePicture& picture : offered->levels)
      if (picture.level == level && land_coarse_picture(c, picture) > 0) {
        c.coarse_tried = true;
        c.first_look_level = level;
        return false;
      }
  }
  if (const auto job = c.coarse_job) {
    std::optional<CoarsePicture> picture, sampled;
    bool done = false;
    {
      std::lock_guard lock(job->mutex);
      done = job->done;
      if (done) picture = std::move(job->picture);
      sampled = std::exchange(job->sampled, std::nullopt);
    }
    const auto waited = std::chrono::steady_clock::now() - job->started;
    // An edit's picture shows only the document it was made from: once that changes, the tiles
    // composite and the picture is not laid.
    const bool current = job->edit ? *job->edit == layer_list_stamp(doc) : true;
    // The sampled look goes where the mean will: it is of the same document, only coarser.
    if (sampled && current && !picture) {
      land_coarse_picture(c, *sampled, job->edit ? CoarseOver::Dirty : CoarseOver::Undrawn);
      job->look_laid = true;
    }
    // Edits made meanwhile (or another level shown) do not wait for a first look: their tiles
    // composite, and the picture still goes where nothing has been drawn yet, until they get
    // there too.
    if (!done) {
      const bool waits = job->edit ? current && waited < kCoarseEditWaitLimit
                                   : job->generation == c.canvas_generation && waited < kCoarseWaitLimit;
      if (waits) c.coarse_wait_ends = job->started + (job->edit ? kCoarseEditWaitLimit : kCoarseWaitLimit);
      return waits;
    }
    c.coarse_job.reset();
    if (picture && current) {
      land_coarse_picture(c, *picture, job->edit ? CoarseOver::Dirty : CoarseOver::Undrawn);
      if (!job->edit && job->generation == c.canvas_generation) c.first_look_level = picture->level;
    }
    return false;
  }
  if (c.coarse_tried || !in.first_tiles) return false;
  if (tiles_in_view(c, *in.first_tiles, c.undrawn) <= kCoarseAfterTiles) return false;
  c.coarse_tried = true;
  start_coarse_job(c, doc, in, std::nullopt);
  c.coarse_wait_ends = c.coarse_job->started + kCoarseWaitLimit;
  return true;
}

bool coarse_picture_ready(const Compositor& c) {
  const auto job = c.coarse_job;
  if (!job) return false;
  std::lock_guard lock(job->mutex);
  return job->done || job->sampled.has_value();
}

bool first_look_pending(const Compositor& c) {
  const auto& job = c.coarse_job;
  return job && !job->edit && !job->look_laid && job->generation == c.canvas_generation &&
         std::chrono::steady_clock::now() - job->started < kCoarseWaitLimit;
}

bool first_look_shown_at(const Compositor& c, std::uint32_t view_level) {
  if (c.first_look_level != 0 && c.first_look_level <= view_level) return true;
  const auto& job = c.coarse_job;
  return job && !job->edit && job->look_laid && job->generation == c.canvas_generation && job->level <= view_level;
}

}  // namespace quoril
