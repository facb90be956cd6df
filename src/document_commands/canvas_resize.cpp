// Index: maps and offsets; checks; staging layers and masks as blobs; install; resolution.
#include "document_commands/canvas_resize.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "common/memory_guard.h"
#include "common/numeric.h"
#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document_commands/fill_layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"

namespace quoril {

using namespace command_support;

// The pieces a resize job carries between its threads (a named namespace: the job holds them).
namespace canvas_resize_parts {

// How a resize moves pixels, derived once.
struct Mapping {
  CanvasMap map;
  bool resampling = false;
  std::uint8_t code = kOrientShift;
};

// A layer's pixels or one of its masks as the snapshot holds them, and staged for the new
// canvas as tiles of their own.
struct MaskSource {
  std::vector<SharedBytes> blobs;
  bool enabled = true;
};
struct LayerSource {
  std::vector<SharedBytes> pixels;
  std::optional<MaskSource> mask, painted;
};
struct StagedMask {
  TileGrid tiles;
  bool enabled = true;
};
struct StagedLayer {
  TileGrid pixels;
  std::optional<StagedMask> mask, painted;
};

}  // namespace canvas_resize_parts

using namespace canvas_resize_parts;

namespace {

std::uint64_t area(std::uint32_t w, std::uint32_t h) { return std::uint64_t{w} * h; }


bool is_identity(const CanvasMap& m) { return m == CanvasMap{}; }

// A move, crop or turn of a layer's pixels.
PixelBuffer map_rgba(std::vector<std::uint8_t> px, const Mapping& m, DocumentCanvas old_c,
                                   DocumentCanvas new_c, EdgeMode edge) {
  if (m.code != kOrientShift) return orient_rgba(px, old_c.width, old_c.height, m.code);
  return shift_rgba(px, old_c.width, old_c.height, new_c.width, new_c.height, map_offset_int(m.map.offset_x),
                    map_offset_int(m.map.offset_y), edge);
}

std::expected<MaskSource, GpuTileError> snapshot_mask(LayerCommandContext& c, const LayerMask& mask) {
  auto blobs = snapshot_grid_blobs(c.tiles, mask.tiles);
  if (!blobs) return std::unexpected(blobs.error());
  return MaskSource{std::move(*blobs), mask.enabled};
}

// The mask mapped onto the new canvas, and the bytes its packed cells take.
std::pair<StagedMask, std::uint64_t> stage_mask(const std::shared_ptr<TileStore>& store, const MaskSource& mask,
                                                const Mapping& m, DocumentCanvas old_c, DocumentCanvas new_c) {
  auto plane = mask_plane_from_blobs(mask.blobs, old_c.width, old_c.height);
  auto mapped = map_mask_plane(plane, old_c.width, old_c.height, new_c.width, new_c.height, m.map);
  const CellBlobs cells = pack_mask_cells(mapped, new_c.width, new_c.height);
  return {StagedMask{grid_from_cell_blobs(store, cells), mask.enabled}, cell_blob_bytes(cells)};
}

// A selection channel fitted onto the old canvas (top-left, cut or padded with 0), then mapped.
SelectionChannel map_channel(const SelectionChannel& ch, const Mapping& m, DocumentCanvas old_c, DocumentCanvas new_c) {
  std::vector<std::uint8_t> fitted(area(old_c.width, old_c.height), 0);
  const std::uint32_t cw = std::min(ch.width, old_c.width), chh = std::min(ch.height, old_c.height);
  for (std::uint32_t y = 0; y < chh; ++y)
    for (std::uint32_t x = 0; x < cw; ++x) {
      std::size_t from = std::size_t{y} * ch.width + x;
      if (from < ch.plane.size()) fitted[std::size_t{y} * old_c.width + x] = ch.plane[from];
    }
  SelectionChannel out = ch;
  BytePlane mapped;
  if (m.resampling)
    mapped = resample_byte_plane(fitted, old_c.width, old_c.height, new_c.width, new_c.height);
  else if (m.code != kOrientShift)
    mapped = orient_byte_plane(fitted, old_c.width, old_c.height, m.code);
  else
    mapped = shift_byte_plane(fitted, old_c.width, old_c.height, new_c.width, new_c.height,
                              map_offset_int(m.map.offset_x), map_offset_int(m.map.offset_y), PlaneFill::Zero);
  out.plane.assign(mapped.begin(), mapped.end());
  out.width = new_c.width;
  out.height = new_c.height;
  return out;
}

std::optional<std::string> check_channels(const DocumentLayers& doc, DocumentCanvas new_c) {
  if (doc.selection_channels.empty()) return std::nullopt;
  const std::uint64_t px = area(new_c.width, new_c.height);
  if (px < 1 || px > kMaxChannelPixels)
    return "A selection channel has unsupported dimensions (maximum 256 MiB per channel).";
  std::vector<std::uint64_t> seen;
  std::uint64_t total = 0;
  for (const auto& ch : doc.selection_channels) {
    if (seen.size() >= kMaxSelectionChannels)
      return fmt::format("Selection channels exceed the {} channel limit.", kMaxSelectionChannels);
    if (std::find(seen.begin(), seen.end(), ch.id) != seen.end()) return "Selection channels contain a duplicate ID.";
    seen.push_back(ch.id);
    total += px;
    if (total > kMaxChannelBytesTotal)
      return fmt::format("Selection channels exceed the {} MiB combined memory limit. Delete unused channels or reduce "
                         "the canvas size first.",
                         kMaxChannelBytesTotal / 1048576);
  }
  return std::nullopt;
}

// A gradient fill's two points follow the canvas; solid and pattern fills are rendered again
// at the new size as they are.
Vec2f map_point(const CanvasMap& map, Vec2f p) {
  const float u = map.swap_axes ? p[1] : p[0], v = map.swap_axes ? p[0] : p[1];
  return Vec2f{u * map.scale_x + map.offset_x, v * map.scale_y + map.offset_y};
}

SharedRecord<FillLayerRecord> map_fill(const SharedRecord<FillLayerRecord>& fill, const CanvasMap& map) {
  const auto* g = fill ? std::get_if<FillGradient>(&fill->fill) : nullptr;
  if (!g) return fill;
  auto point = [&](Vec2f p) { return map_point(map, p); };
  FillGradient mapped = *g;
  mapped.start = point(g->start);
  mapped.end = point(g->end);
  return std::make_shared<const FillLayerRecord>(FillLayerRecord{std::move(mapped)});
}

// The placed image's corners follow the canvas (mapped in f32, stored as f64), so Replace
// Contents renders where the pixels now are.
SharedRecord<PlacedImage> map_placed_image(const SharedRecord<PlacedImage>& placed, const CanvasMap& map) {
  if (!placed) return placed;
  PlacedImageData data = placed->data;
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec2f p = map_point(map, {static_cast<float>(data.quad[2 * i]), static_cast<float>(data.quad[2 * i + 1])});
    data.quad[2 * i] = p[0];
    data.quad[2 * i + 1] = p[1];
  }
  return std::make_shared<const PlacedImage>(PlacedImage{std::move(data)});
}

Layer new_layer_from(const Layer& old, const StagedLayer& staged, const Mapping& m) {
  Layer l;
  l.id = old.id;
  l.name = old.name;
  l.folder = old.folder;
  l.opacity = old.opacity;
  l.color_label = old.color_label;
  l.visible = old.visible;
  l.transparency_locked = old.transparency_locked;
  l.clipped = old.clipped;
  l.locked = old.locked;
  l.reference = old.reference;
  l.blend_mode = old.blend_mode;
  l.text = old.text;
  l.adjustment = old.adjustment;
  l.graphic = old.graphic;
  l.vector_mask = old.vector_mask;
  l.live_effects = old.live_effects;
  l.fill = map_fill(old.fill, m.map);
  l.placed_image = map_placed_image(old.placed_image, m.map);
  l.colorize = old.colorize;
  l.vector_strokes = old.vector_strokes;
  if (old.clone_source) l.clone_source = map_clone_offset(*old.clone_source, m.map);
  l.tiles = staged.pixels;
  if (staged.mask) l.mask = LayerMask{staged.mask->tiles, staged.mask->enabled};
  if (staged.painted) l.painted_mask = LayerMask{staged.painted->tiles, staged.painted->enabled};
  return l;
}

void refuse_too_large(LayerCommandContext& c, std::uint64_t bytes) {
  notice(c, "Canvas resize is too large",
         fmt::format("Resizing this document needs about {} MiB to hold every layer at once, which is more than Quoril "
                     "can safely allocate. Flatten or delete some layers first, or resize to a smaller canvas.",
                     bytes / 1048576 + (bytes % 1048576 != 0)));
}

}  // namespace

struct CanvasResizeJob {
  // Taken on the main thread when the resize starts.
  std::shared_ptr<TileStore> store;
  Mapping m;
  DocumentCanvas old_c, target;
  std::uint64_t revision = 0;
  std::vector<std::uint64_t> layer_ids;
  std::vector<LayerSource> layers;
  std::vector<std::pair<std::uint64_t, MaskSource>> folder_masks;
  std::vector<SelectionChannel> channels;  // as they are, then mapped
  std::uint64_t limit = kResizeWorkingMemoryLimit;
  // The bytes counted against `limit`: the canvas buffers, then each new tile before it is kept.
  std::atomic<std::uint64_t> working{0};
  // Filled by the staging.
  std::vector<StagedLayer> staged;
  std::map<std::uint64_t, LayerMask> staged_folder_masks;
  std::atomic<std::uint64_t> too_large{0};  // the working bytes once past the limit (0: not past it)
  bool staged_whole = false;
  // Shared with the thread that shows the progress or cancels.
  std::atomic<bool> cancelled{false};
  std::atomic<std::uint64_t> done{0};
  std::uint64_t total = 1;
  std::filesystem::path hold;  // QUORIL_HOLD_RESIZE as the resize was handed over; empty: none
  std::atomic<std::uint64_t> bands_begun{0};  // counted only while a test paces the bands
};

namespace {

// The number of bands a test lets the resize begin, where the hold file says "bands N".
std::optional<std::uint64_t> bands_let_through(const std::filesystem::path& hold) {
  std::ifstream in(hold);
  std::string word;
  std::uint64_t n = 0;
  if (in >> word >> n && word == "bands") return n;
  return std::nullopt;
}

// With QUORIL_HOLD_RESIZE naming a file, a resize handed to a worker waits once its first layer
// is read while that file exists (or until it is cancelled): tests look at the window while a
// resize surely runs, with its progress up, however fast the machine resamples. A file that says
// "bands N" lets it go on, N bands of the new canvas at a time (below). False once cancelled.
bool wait_while_held(CanvasResizeJob& job, std::size_t layer) {
  std::error_code error;
  while (layer == 0 && !job.hold.empty() && !job.cancelled.load() && std::filesystem::exists(job.hold, error) &&
         !bands_let_through(job.hold))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !job.cancelled.load();
}

// While the hold file says "bands N", a band waits until it is among the first N begun, so a
// test sees the progress move band by band however many cores resample at once.
void wait_for_band(CanvasResizeJob& job) {
  if (job.hold.empty()) return;
  const std::uint64_t band = job.bands_begun.fetch_add(1);
  for (auto let = bands_let_through(job.hold); let && *let <= band && !job.cancelled.load();
       let = bands_let_through(job.hold))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One step of the staging done; false once it is cancelled.
bool step_resize(CanvasResizeJob& job) {
  job.done.fetch_add(1);
  return !job.cancelled.load();
}

// Counts `bytes` of the new canvas against the working-memory limit before they are kept; true
// once past it (any thread), when the staging stops and the resize is refused.
bool over_limit(CanvasResizeJob& job, std::uint64_t bytes) {
  const std::uint64_t total = saturating_add(job.working.fetch_add(bytes), bytes);
  if (total <= job.limit) return false;
  std::uint64_t none = 0;
  job.too_large.compare_exchange_strong(none, total);
  return true;
}
// The staging stops: cancelled, or past the memory limit.
bool staging_stopped(const CanvasResizeJob& job) { return job.cancelled.load() || job.too_large.load() != 0; }

// Image Size makes the new canvas a band of one tile row at a time.
std::uint64_t resample_band_count(DocumentCanvas target) {
  return grid_size_for_canvas(target.width, target.height).tiles_down;
}
// Reading a layer's pixels and making them straight counts as many steps as it has pixels for
// bands of the new canvas (at least one), so the progress moves with the work through both.
std::uint64_t resample_read_steps(const CanvasResizeJob& job) {
  const std::uint64_t band = std::uint64_t{job.target.width} * kTileSize;
  return std::max<std::uint64_t>(1, area(job.old_c.width, job.old_c.height) / std::max<std::uint64_t>(band, 1));
}

// A plane of N units a pixel resampled onto the new canvas in bands of one tile row, the bands
// shared out over the pool: each band's rows are made (`rows(first, end, out)`), cut into cells
// (`keep` says whether a cell needs a tile, `write` fills a tile pixel from a unit over `fill`)
// and packed (`finish` turns a cell's pixels into its packed form). Each packed cell counts
// against the memory limit before it becomes a tile, so a canvas past the limit stops there
// rather than after all its tiles exist. No whole new raster or packed copy of it is held, and
// every band moves the progress and looks for a cancel. The bytes are the same however the
// bands fall, since each output row and each cell is made alone.
template <std::size_t N, typename Rows, typename Keep, typename Write, typename Finish>
TileGrid stage_plane_in_bands(CanvasResizeJob& job, std::uint8_t fill, Rows rows, Keep keep, Write write,
                              Finish finish) {
  const DocumentCanvas target = job.target;
  const GridSize g = grid_size_for_canvas(target.width, target.height);
  TileGrid grid(g.tile_count);
  struct Scratch {
    PixelBuffer band;
    TilePixels tile = TilePixels(kTileBytes);
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  tbb::parallel_for(std::uint64_t{0}, g.tiles_down, [&](std::uint64_t band) {
    wait_for_band(job);
    job.done.fetch_add(1);
    if (staging_stopped(job)) return;
    const auto first = static_cast<std::uint32_t>(band * kTileSize);
    const std::uint32_t end = std::min(target.height, first + kTileSize);
    Scratch& s = scratch.local();
    s.band.resize(std::size_t{target.width} * (end - first) * N);
    rows(first, end, std::span<std::uint8_t>(s.band));
    for (std::uint64_t across = 0; across < g.tiles_across; ++across) {
      const auto x0 = static_cast<std::uint32_t>(across * kTileSize);
      const std::uint32_t cw = std::min(kTileSize, target.width - x0);
      const auto unit = [&](std::uint32_t y, std::uint32_t x) {
        return s.band.data() + (std::size_t{y} * target.width + x0 + x) * N;
      };
      bool needed = false;
      for (std::uint32_t y = 0; y < end - first && !needed; ++y)
        for (std::uint32_t x = 0; x < cw && !needed; ++x) needed = keep(unit(y, x));
      if (!needed) continue;
      if (staging_stopped(job)) return;
      std::fill(s.tile.begin(), s.tile.end(), fill);
      for (std::uint32_t y = 0; y < end - first; ++y) {
        std::uint8_t* dst = s.tile.data() + std::size_t{y} * kTileSize * 4;
        for (std::uint32_t x = 0; x < cw; ++x) write(dst + std::size_t{x} * 4, unit(y, x));
      }
      TileBlob packed = finish(s.tile);
      if (over_limit(job, packed.size())) return;
      grid[band * g.tiles_across + across] = tile_from_packed_pixels(job.store, std::move(packed));
    }
  });
  return grid;
}

// A layer's straight pixels resampled into premultiplied tiles.
TileGrid resample_layer_in_bands(CanvasResizeJob& job, std::span<const std::uint8_t> px) {
  const DocumentCanvas from = job.old_c, to = job.target;
  const ResampleFilter filter = resample_filter_for(from.width, from.height, to.width, to.height);
  return stage_plane_in_bands<4>(
      job, 0,
      [&](std::uint32_t first, std::uint32_t end, std::span<std::uint8_t> out) {
        resample_rgba_rows(filter, px, from.width, from.height, to.width, to.height, first, end, out);
      },
      [](const std::uint8_t* p) { return p[3] != 0; },
      [](std::uint8_t* d, const std::uint8_t* p) { std::memcpy(d, p, 4); },
      [](TilePixels& tile) {
        premultiply_linear_pixels(tile);
        return pack_tile(tile);
      });
}

// A mask resampled into mask tiles: none where the new mask shows everything (255).
TileGrid resample_mask_in_bands(CanvasResizeJob& job, std::span<const std::uint8_t> plane) {
  const DocumentCanvas from = job.old_c, to = job.target;
  return stage_plane_in_bands<1>(
      job, 255,
      [&](std::uint32_t first, std::uint32_t end, std::span<std::uint8_t> out) {
        resample_byte_plane_rows(plane, from.width, from.height, to.width, to.height, first, end, out);
      },
      [](const std::uint8_t* p) { return *p != 255; },
      [](std::uint8_t* d, const std::uint8_t* p) { d[0] = d[1] = d[2] = *p, d[3] = 255; },
      [](const TilePixels& tile) { return pack_tile(tile); });
}

// A mask moves the progress a step, or a step a band when it is resampled.
std::uint64_t mask_steps(const CanvasResizeJob& job) { return job.m.resampling ? resample_band_count(job.target) : 1; }

// The mask mapped onto the new canvas as `stage_mask` does, in bands when it is resampled, its
// bytes counted against the memory limit; nothing when the staging was cancelled or refused.
std::optional<StagedMask> stage_job_mask(CanvasResizeJob& job, const MaskSource& mask) {
  if (!job.m.resampling) {
    auto [staged, bytes] = stage_mask(job.store, mask, job.m, job.old_c, job.target);
    if (over_limit(job, bytes) || !step_resize(job)) return std::nullopt;
    return staged;
  }
  auto tiles = resample_mask_in_bands(job, mask_plane_from_blobs(mask.blobs, job.old_c.width, job.old_c.height));
  if (staging_stopped(job)) return std::nullopt;
  return StagedMask{std::move(tiles), mask.enabled};
}

// Takes the snapshot the staging works from; false when a tile could not be read.
bool snapshot_document(LayerCommandContext& c, CanvasResizeJob& job) {
  for (const auto& ch : c.doc.selection_channels) job.channels.push_back(ch);
  job.layers.reserve(c.doc.layers.size());
  for (const Layer& l : c.doc.layers) {
    auto px = snapshot_grid_blobs(c.tiles, l.tiles);
    if (!px) return false;
    LayerSource src{std::move(*px), {}, {}};
    for (auto [from, to] : {std::pair{&l.mask, &src.mask}, std::pair{&l.painted_mask, &src.painted}}) {
      if (!*from) continue;
      auto sm = snapshot_mask(c, **from);
      if (!sm) return false;
      *to = std::move(*sm);
      job.total += mask_steps(job);
    }
    job.layer_ids.push_back(l.id);
    job.layers.push_back(std::move(src));
    // A resampled layer moves a step for its read and one for each band of the new canvas.
    job.total += job.m.resampling ? resample_read_steps(job) + resample_band_count(job.target) : 4;
  }
  for (const auto& [id, mask] : c.doc.folder_masks) {
    auto sm = snapshot_mask(c, mask);
    if (!sm) return false;
    job.folder_masks.emplace_back(id, std::move(*sm));
    job.total += mask_steps(job);
  }
  job.revision = c.doc.revision;
  return true;
}

}  // namespace

void cancel_canvas_resize(CanvasResizeJob& job) { job.cancelled.store(true); }

float canvas_resize_progress(const CanvasResizeJob& job) {
  return std::clamp(float(job.done.load()) / float(std::max<std::uint64_t>(job.total, 1)), 0.0f, 1.0f);
}

bool canvas_resize_resamples(const CanvasResizeJob& job) { return job.m.resampling; }

void stage_canvas_resize(CanvasResizeJob& job) {
  const Mapping& m = job.m;
  const DocumentCanvas old_c = job.old_c, target = job.target;
  for (auto& ch : job.channels) ch = map_channel(ch, m, old_c, target);
  if (!step_resize(job)) return;
  job.staged.reserve(job.layers.size());
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    LayerSource& src = job.layers[i];
    StagedLayer s;
    const bool no_pixels = std::all_of(src.pixels.begin(), src.pixels.end(), [](const SharedBytes& b) { return b.empty(); });
    if (m.resampling && no_pixels) {
      // Nothing to mix: the new canvas is as empty.
      src.pixels = {};
      job.done.fetch_add(resample_read_steps(job) + resample_band_count(target));
      s.pixels = TileGrid(grid_size_for_canvas(target.width, target.height).tile_count);
      if (job.cancelled.load() || !wait_while_held(job, i)) return;
    } else if (m.resampling) {
      // Only resampling mixes pixels, and only it needs them straight.
      auto px = pixels_from_blobs(src.pixels, old_c.width, old_c.height);
      src.pixels = {};  // the old tiles keep their own bytes; the snapshot's share is not needed
      unpremultiply_linear_pixels(px);
      job.done.fetch_add(resample_read_steps(job));
      if (job.cancelled.load() || !wait_while_held(job, i)) return;
      s.pixels = resample_layer_in_bands(job, px);
      if (staging_stopped(job)) return;
    } else {
      // Four steps a layer (read, map, pack, tiles), so the progress moves within each layer.
      // A move, crop or turn copies the stored bytes as they are, so it loses nothing and its
      // undo can take them back.
      auto px = pixels_from_blobs(src.pixels, old_c.width, old_c.height);
      src.pixels = {};
      if (!step_resize(job) || !wait_while_held(job, i)) return;
      auto mapped = map_rgba(std::move(px), m, old_c, target, i == 0 ? EdgeMode::RepeatEdge : EdgeMode::Fill);
      if (!step_resize(job)) return;
      const CellBlobs cells = pack_rgba_cells(mapped, target.width, target.height);
      mapped = {};
      if (over_limit(job, cell_blob_bytes(cells)) || !step_resize(job)) return;
      s.pixels = grid_from_cell_blobs(job.store, cells);
      if (!step_resize(job)) return;
    }
    for (auto [from, to] : {std::pair{&src.mask, &s.mask}, std::pair{&src.painted, &s.painted}}) {
      if (!*from) continue;
      auto staged = stage_job_mask(job, **from);
      if (!staged) return;
      *to = std::move(*staged);
    }
    job.staged.push_back(std::move(s));
  }
  for (const auto& [id, mask] : job.folder_masks) {
    auto staged = stage_job_mask(job, mask);
    if (!staged) return;
    job.staged_folder_masks.emplace(id, LayerMask{std::move(staged->tiles), staged->enabled});
  }
  job.staged_whole = true;
}

std::int64_t anchor_offset(float anchor, std::uint32_t old_len, std::uint32_t new_len) {
  if (std::isnan(anchor)) return 0;
  const double a = std::clamp(static_cast<double>(anchor), 0.0, 1.0);
  const double diff = static_cast<double>(new_len) - static_cast<double>(old_len);
  return saturating_round<std::int64_t>(a * diff);
}

CloneLink map_clone_offset(const CloneLink& link, const CanvasMap& map) {
  const double u = map.swap_axes ? link.offset_y : link.offset_x;
  const double v = map.swap_axes ? link.offset_x : link.offset_y;
  auto fit = [](double value) {
    return std::clamp(saturating_round<std::int32_t>(value), -kCloneOffsetLimit, kCloneOffsetLimit);
  };
  return CloneLink{link.source_id, fit(u * map.scale_x), fit(v * map.scale_y)};
}

bool resize_canvas(CanvasResizeContext& ctx, DocumentCanvas target, const CanvasMap& map) {
  LayerCommandContext& c = ctx.cmd;
  if (ctx.hooks.artboards_fit && !ctx.hooks.artboards_fit(map, target.width, target.height)) {
    notice(c, "Canvas resize would cut an artboard", "Resize or move the affected artboards before cropping the canvas.");
    return false;
  }
  if (c.doc.layers.empty()) return false;
  call(ctx.hooks.settle_pending_work);
  const DocumentCanvas old_c = ctx.canvas;
  if (target == old_c && is_identity(map)) return false;
  if (!std::isfinite(target.dpi) || target.dpi <= 0) target.dpi = old_c.dpi;
  if (ctx.hooks.live_effects_fit && !ctx.hooks.live_effects_fit(target.width, target.height)) {
    notice(c, "Canvas resize is too large for live effects",
           "These dimensions would make the layer-effects editor exceed Quoril's safe memory limit. Reduce the canvas "
           "size or flatten the generated effect layers first.");
    return false;
  }
  resolve_links(c);
  Mapping m{map, map_resamples(map), kOrientShift};
  if (!m.resampling) m.code = map_orientation_code(map);
  if (m.code == 0 || m.code == 1) {
    // Quarter turns exchange the sides; anything else would not match the moved pixels.
    if (target.width != old_c.height || target.height != old_c.width) return false;
  } else if (m.code != kOrientShift && (target.width != old_c.width || target.height != old_c.height)) {
    return false;
  }
  if (auto bad = check_channels(c.doc, target)) {
    notice(c, "Cannot resize selection channels", *bad);
    return false;
  }
  // One old and one new canvas buffer at a time; the cap is checked before the first one is
  // allocated, so a request far past it never touches memory.
  std::uint64_t working = 4 * saturating_add(area(old_c.width, old_c.height), area(target.width, target.height));
  if (area(old_c.width, old_c.height) > ~std::uint64_t{0} / 8 || working > ctx.working_limit) {
    refuse_too_large(c, working);
    return false;
  }
  if (!allocation_may_succeed(working)) {
    refuse_too_large(c, working);
    return false;
  }
  auto job = std::make_shared<CanvasResizeJob>();
  job->store = c.tiles;
  job->m = m;
  job->old_c = old_c;
  job->target = target;
  job->limit = ctx.working_limit;
  job->working = working;
  if (!snapshot_document(c, *job)) return false;
  if (ctx.deferred) {
    // Read here, on the window's thread: a worker reading the environment could race a setenv.
    if (const char* held = std::getenv("QUORIL_HOLD_RESIZE")) job->hold = held;
    *ctx.deferred = std::move(job);
    return true;
  }
  stage_canvas_resize(*job);
  return finish_canvas_resize(ctx, *job);
}

bool finish_canvas_resize(CanvasResizeContext& ctx, CanvasResizeJob& job) {
  LayerCommandContext& c = ctx.cmd;
  if (const std::uint64_t past = job.too_large.load()) {
    refuse_too_large(c, past);
    return false;
  }
  if (!job.staged_whole || job.cancelled.load()) return false;
  // The document is held while its resize is staged; a change would make the staging stale.
  const bool same_layers = c.doc.layers.size() == job.layer_ids.size() &&
                           std::equal(job.layer_ids.begin(), job.layer_ids.end(), c.doc.layers.begin(),
                                      [](std::uint64_t id, const Layer& l) { return id == l.id; });
  if (c.doc.revision != job.revision || !same_layers || ctx.canvas != job.old_c) return false;
  const Mapping& m = job.m;
  const CanvasMap& map = m.map;
  const DocumentCanvas old_c = job.old_c, target = job.target;
  std::vector<Layer> layers;
  layers.reserve(job.staged.size());
  for (std::size_t i = 0; i < job.staged.size(); ++i) {
    layers.push_back(new_layer_from(c.doc.layers[i], job.staged[i], m));
    if (ctx.hooks.map_layer_records) ctx.hooks.map_layer_records(c.doc.layers[i], layers.back(), map, target);
  }
  SharedRecord<Timeline> timeline = ctx.timeline;
  if (ctx.hooks.rebuild_timeline) {
    auto t = ctx.hooks.rebuild_timeline(map, old_c, target);
    if (!t) return false;
    timeline = std::move(*t);
  }
  std::vector<Panel> panels;
  panels.reserve(c.doc.panels.size());
  for (const Panel& p : c.doc.panels) panels.push_back(map_panel(p, map));
  std::map<std::uint64_t, LayerMask> new_folder_masks = std::move(job.staged_folder_masks);
  std::vector<SelectionChannel> channels = std::move(job.channels);
  job.staged.clear();

  // ---- install: nothing above changed the document ----
  auto state = std::make_unique<CanvasResizeState>();
  auto [old_layers, old_active] = replace_all_layers(c.doc, std::move(layers), c.doc.active_layer, target.width, target.height);
  state->layers = std::move(old_layers);
  state->active_layer = old_active;
  state->folder_masks = std::exchange(c.doc.folder_masks, std::move(new_folder_masks));
  ++c.doc.revision;
  state->channels = std::exchange(c.doc.selection_channels, std::move(channels));
  state->timeline = std::exchange(ctx.timeline, std::move(timeline));
  state->width = old_c.width;
  state->height = old_c.height;
  state->resolution = old_c.dpi;
  // A canvas that only moved keeps, of its old pixels, just the cells the new canvas does not
  // show whole: nothing when it grew, what a crop cut away. Not in an animation: a layer's
  // tiles there are the drawing of the frame in view, which may be another frame's by the
  // time the step is undone, so the layers could not be taken back from them.
  if (!m.resampling && m.code == kOrientShift && !timeline_holds_drawings(state->timeline)) {
    const ShiftGeometry g{old_c.width, old_c.height, target.width, target.height,
                          CanvasShift{map_offset_int(map.offset_x), map_offset_int(map.offset_y)}};
    // A tile that cannot be read keeps the step whole.
    if (thin_shifted_layers(c.tiles, g, state->layers, state->folder_masks)) state->shift = g.shift;
  }
  ctx.canvas = target;
  c.width = target.width;
  c.height = target.height;
  call(ctx.hooks.reset_canvas_for_document, target);
  if (ctx.hooks.capture_tab_view_state) state->view_state = ctx.hooks.capture_tab_view_state();
  // The aids move with the canvas; their old places travel in the same undo step.
  if (ctx.hooks.transform_canvas_aids) state->aids = ctx.hooks.transform_canvas_aids(map);
  // The comic panels frame the artwork, so they move with it.
  if (panels != c.doc.panels) state->panels = std::exchange(c.doc.panels, std::move(panels));
  if (ctx.hooks.transform_recorded_strokes)
    state->recorded_strokes = ctx.hooks.transform_recorded_strokes(map, map_resamples(map));
  push_undo_entry(c.history, CanvasResizeEntry{std::move(state)});
  invalidate(c);
  // A tile-store fault here leaves the resize installed and skips the remaining refresh.
  if (!render_fill_layers_again(c)) return true;
  call(ctx.hooks.refresh_after_resize);
  return true;
}

Panel map_panel(const Panel& panel, const CanvasMap& map) {
  Panel out = panel;
  if (panel.rotation == 0.0f) {
    // Two corners mapped as they are keep shifts exact and the panel unrotated (and so
    // snapping); quarter turns exchange its sides.
    const Vec2f a = map_point(map, {panel.x0, panel.y0}), b = map_point(map, {panel.x1, panel.y1});
    out.x0 = std::min(a[0], b[0]);
    out.x1 = std::max(a[0], b[0]);
    out.y0 = std::min(a[1], b[1]);
    out.y1 = std::max(a[1], b[1]);
    return out;
  }
  // A turned panel: its centre is mapped, its sides are carried through the map's linear part
  // and its angle follows its own x axis.
  const auto linear = [&](float x, float y) {
    const float u = map.swap_axes ? y : x, v = map.swap_axes ? x : y;
    return Vec2f{u * map.scale_x, v * map.scale_y};
  };
  const Vec2f centre = map_point(map, {(panel.x0 + panel.x1) * 0.5f, (panel.y0 + panel.y1) * 0.5f});
  const float c = std::cos(panel.rotation), s = std::sin(panel.rotation);
  const Vec2f ex = linear(c, s), ey = linear(-s, c);
  const float hw = std::abs(panel.x1 - panel.x0) * 0.5f * std::hypot(ex[0], ex[1]);
  const float hh = std::abs(panel.y1 - panel.y0) * 0.5f * std::hypot(ey[0], ey[1]);
  out.rotation = std::atan2(ex[1], ex[0]);
  out.x0 = centre[0] - hw;
  out.x1 = centre[0] + hw;
  out.y0 = centre[1] - hh;
  out.y1 = centre[1] + hh;
  return out;
}

bool resize_canvas_anchored(CanvasResizeContext& ctx, DocumentCanvas target, float anchor_x, float anchor_y) {
  CanvasMap map;
  map.offset_x = static_cast<float>(anchor_offset(anchor_x, ctx.canvas.width, target.width));
  map.offset_y = static_cast<float>(anchor_offset(anchor_y, ctx.canvas.height, target.height));
  return resize_canvas(ctx, target, map);
}

bool reorient_canvas(CanvasResizeContext& ctx, std::uint8_t type) {
  if (ctx.cmd.doc.layers.empty() || type > 4) return false;
  const auto w = static_cast<float>(ctx.canvas.width), h = static_cast<float>(ctx.canvas.height);
  if ((type == 0 || type == 1) && ctx.hooks.book_open && ctx.hooks.book_open()) {
    notice(ctx.cmd, "Book page size is fixed",
           "Every page in a Book uses the Book's shared canvas size, so a quarter turn cannot change this page alone. "
           "Rotate 180 and the flips still work, or close the Book to rotate a standalone document.");
    return false;
  }
  DocumentCanvas target = ctx.canvas;
  CanvasMap map;
  switch (type) {
    case 0: map = {-1, 1, h, 0, true}; break;
    case 1: map = {1, -1, 0, w, true}; break;
    case 2: map = {-1, -1, w, h, false}; break;
    case 3: map = {-1, 1, w, 0, false}; break;
    default: map = {1, -1, 0, h, false}; break;
  }
  if (type <= 1) std::swap(target.width, target.height);
  return resize_canvas(ctx, target, map);
}

bool resample_canvas(CanvasResizeContext& ctx, DocumentCanvas target) {
  CanvasMap map;
  map.scale_x = ctx.canvas.width == 0 ? 1.0f : static_cast<float>(target.width) / static_cast<float>(ctx.canvas.width);
  map.scale_y = ctx.canvas.height == 0 ? 1.0f : static_cast<float>(target.height) / static_cast<float>(ctx.canvas.height);
  return resize_canvas(ctx, target, map);
}

void set_document_dpi(CanvasResizeContext& ctx, bool coalesce, float dpi) {
  UndoHistory& h = ctx.cmd.history;
  if (ctx.cmd.doc.layers.empty() || !std::isfinite(dpi) || dpi <= 0 || dpi == ctx.canvas.dpi) return;
  if (!coalesce) {
    push_undo_entry(h, ResolutionEntry{ctx.canvas.dpi});
    h.merge.resolution = false;
  } else {
    bool newest_is_dpi = !h.undo.empty() && h.undo.back().as<ResolutionEntry>();
    if (h.open_group || !h.merge.resolution || !newest_is_dpi)
      push_undo_entry(h, ResolutionEntry{ctx.canvas.dpi});
    else
      ++h.change_counter;
    h.merge.resolution = true;
  }
  ctx.canvas.dpi = dpi;
  invalidate(ctx.cmd);
}

}  // namespace quoril
