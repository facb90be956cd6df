#include "app/animation/frame_cache.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iterator>
#include <span>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/playback_priority.h"
#include "canvas/compositor.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/onion_frames.h"
#include "canvas/cpu/render_list.h"
#include "document/tile_grid.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "color/adjustments/compositor_adjustment.h"
#include "canvas/tile_readback.h"
#include "common/memory_guard.h"
#include "common/process_values.h"
#include "tiles/tile_store.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"
#include "app/app_gpu.h"

namespace quoril {

namespace {

std::uint64_t cache_tab(const DocumentsPart& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

bool onion_shown(DocumentsPart& app) {
  return timeline_active(app) && !app.live->content.timeline.playing && app.live->content.timeline.onion.enabled;
}

// The key of the picture of `frame` as the canvas shows it now.
std::uint32_t picture_key(DocumentsPart& app, std::uint32_t frame) { return onion_shown(app) ? frame | kOnionPicture : frame; }

// A kept frame's window picture let go, its bytes taken off the budget's count.
void drop_shown_picture(FrameCache& cache, std::uint32_t frame, FrameCache::Frame& kept) {
  if (!kept.shown) return;
  const std::uint64_t bytes = std::uint64_t{kept.shown->width()} * kept.shown->height() * 4;
  kept.shown.reset();
  kept.shown_look = 0;
  const auto entry = std::find_if(cache.order.begin(), cache.order.end(), [&](const auto& e) { return e.first == frame; });
  if (entry == cache.order.end()) return;
  entry->second -= std::min(entry->second, bytes);
  cache.total_bytes -= std::min(cache.total_bytes, bytes);
}

OnionLook onion_look(AnimationPart& app) {
  const LoadedDocument& doc = app.live->content;
  OnionLook look{doc.timeline.onion, doc.timeline.onion_markers, {}, 0};
  look.onion.enabled = true;  // shown or not, the pictures with ghosts show the same
  if (const AnimationInputs* in = timeline_composite_inputs(app)) look.placements = in->ghost_placements;
  const DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer < layers.layers.size()) look.active_layer = layers.layers[layers.active_layer].id;
  return look;
}

// Another look of the onion ghosts (their count, opacity, colours, markers, placement or the
// layer they go under) and the pictures with ghosts show what is gone, as do those under way.
void follow_onion_look(AnimationPart& app, FrameCache& cache) {
  if (!timeline_active(app)) return;
  OnionLook look = onion_look(app);
  if (cache.onion_look == look) return;
  cache.onion_look = std::move(look);
  const auto ghosted = [](std::uint32_t key) { return (key & kOnionPicture) != 0; };
  std::erase_if(cache.textures, [&](const auto& kept) { return ghosted(kept.first); });
  std::erase_if(cache.order, [&](const auto& e) {
    if (!ghosted(e.first)) return false;
    cache.total_bytes -= std::min(cache.total_bytes, e.second);
    return true;
  });
  std::erase_if(cache.landing, [&](const auto& l) { return ghosted(l.frame); });
  for (auto it = cache.ahead.begin(); it != cache.ahead.end();) {
    if (!ghosted(it->frame)) {
      ++it;
      continue;
    }
    it->worker.request_stop();
    cache.leaving.push_back(std::move(*it));
    it = cache.ahead.erase(it);
  }
}

// Another document, or any change of this one, and the kept pictures show what is gone.
void follow_document(AnimationPart& app, FrameCache& cache) {
  follow_onion_look(app, cache);
  const std::uint64_t tab = cache_tab(app);
  const auto& history = app.live->content.undo_history;
  const std::uint64_t changes = history ? history->change_counter : 0;
  if (tab == cache.tab && changes == cache.changes) return;
  // The canvas held an earlier frame than the one current: it is composited whole.
  if (cache.awaited) app.canvas_needs_composite = true;
  clear_frame_cache(cache);
  cache.tab = tab;
  cache.changes = changes;
  cache.last_step = std::chrono::steady_clock::now();  // at rest, edits pause the workers as steps do
}

// A Transform, Mesh Warp or Liquefy edit shows its picture over the layers it changes: the
// canvas then is not the frame as the document holds it.
bool tool_preview_shown(const App& app) { return app.canvas_asks.raster_tool_preview_shown(app); }

// A live stroke's or a tool's picture laid over the composite, in no tile.
bool stroke_laid_over(const App& app) {
  return brush_stroke_in_progress(app) || app.canvas_asks.retouch_stroke_in_progress(app) || tool_preview_shown(app);
}

bool playing(DocumentsPart& app) { return timeline_active(app) && app.live->content.timeline.playing; }

bool real_time_playback(DocumentsPart& app) {
  return playing(app) &&
         app.settings.playback_policy.value_or(PlaybackPolicy::RealTime) == PlaybackPolicy::RealTime;
}

// Being made, or made and going up to the GPU.
bool in_flight(const FrameCache& cache, std::uint32_t frame) {
  return std::any_of(cache.ahead.begin(), cache.ahead.end(), [&](const auto& a) { return a.frame == frame; }) ||
         std::any_of(cache.landing.begin(), cache.landing.end(), [&](const auto& l) { return l.frame == frame; });
}

// The kept pictures show frames as the canvas does: without onion ghosts while playing, with
// them under their own keys while they are drawn at rest.
bool kept_pictures_shown(DocumentsPart& app) { return timeline_active(app); }

// The budget, once, from the memory free when the cache starts: what the system can give
// without swapping, the page cache it drops included (a document just opened fills that
// cache, and its untouched pages alone would leave the least budget), else the free pages.
void set_budget_from_memory(FrameCache& cache) {
  if (cache.budget != 0) return;
  if (const auto available = available_memory_bytes()) {
    cache.budget = frame_cache_budget_for(*available);
    return;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  cache.budget = frame_cache_budget_for(pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0);
}

// Played over a range the budget cannot hold, the cache lets the oldest frames go as the
// workers make the next ones: the frames the next pass shows first, so every frame is made
// again on every pass, and Real time drops each one the workers do not finish in time. The
// budget was taken from the memory free as the cache started, which may have been short for
// a while (a build, an export, a document opening): the free memory is looked at again, once
// a second at most, and a budget it now allows replaces a smaller one.
void follow_free_memory(FrameCache& cache) {
  const auto now = std::chrono::steady_clock::now();
  if (cache.memory_looked && now - *cache.memory_looked < std::chrono::seconds(1)) return;
  cache.memory_looked = now;
  if (const auto available = available_memory_bytes())
    cache.budget = std::max(cache.budget, frame_cache_budget_for(*available));
}

// The onion ghosts of a frame as the workers draw them: per ghost, its opacity and tint and
// the drawings it shows, bottom first; and the layer they go under.
struct Ghosts {
  struct Ghost {
    float opacity = 0;
    std::array<float, 3> tint{};
    std::vector<TileGrid> cels;
  };
  std::vector<Ghost> ghosts;
  std::uint64_t under = 0;
};

// The ghosts the canvas composite draws at `frame` (the same choice of frames and drawings).
// A drawing the current frame shows is the layer's own tiles, which hold the edits made
// since the frame was stored into its cels (a step stores them before the canvas shows the
// ghost).
Ghosts ghosts_at(AnimationPart& app, std::uint32_t frame) {
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const DocumentLayers& layers = doc.layers_state;
  Ghosts out;
  const AnimationInputs* shown = timeline_composite_inputs(app);
  if (!shown || layers.active_layer >= layers.layers.size()) return out;
  out.under = layers.layers[layers.active_layer].id;
  AnimationInputs in = *shown;
  in.current_frame = frame;
  in.playing = false;
  const auto chosen = onion_ghost_cels(layers, build_render_order(layers), in);
  if (!chosen) return out;
  for (const OnionGhostCels& g : *chosen) {
    Ghosts::Ghost& ghost = out.ghosts.emplace_back();
    ghost.opacity = std::clamp(g.ghost.opacity, 0.0f, 1.0f);
    ghost.tint = g.ghost.tint;
    for (const GhostCel& cel : g.cels) {
      const auto index = layer_index_of(layers, cel.layer_id);
      if (index && cel_shown_at_frame(t, cel.layer_id, t.current_frame) == cel.cel_id)
        ghost.cels.push_back(layers.layers[*index].tiles);
      else if (const CelPixels* grid = find_cel(t, cel.cel_id))
        ghost.cels.push_back(*grid);
    }
  }
  return out;
}

// The tiles' 8-bit transfer both ways without a power a channel: decoded by table, encoded
// by the linear values halfway between the bytes (the byte the rounded encoding gives),
// searched from the byte a table of 4096 steps gives.
struct ByteTransfer {
  std::array<float, 256> decoded{};
  std::array<float, 255> halfway{};
  std::array<std::uint8_t, 4097> from{};
  ByteTransfer() {
    for (int i = 0; i < 256; ++i) decoded[i] = srgb_decode_value(float(i) / 255.0f);
    for (int i = 0; i < 255; ++i) halfway[i] = srgb_decode_value((float(i) + 0.5f) / 255.0f);
    for (int k = 0; k <= 4096; ++k)
      from[k] = std::uint8_t(std::upper_bound(halfway.begin(), halfway.end(), float(k) / 4096.0f) - halfway.begin());
  }
  std::uint8_t encode(float linear) const {
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    std::uint32_t b = from[std::size_t(linear * 4096.0f)];
    while (b < 255 && halfway[b] <= linear) ++b;
    return std::uint8_t(b);
  }
};

// One ghost as a layer `id`: the drawings it shows laid over each other, recoloured halfway
// toward its tint, at its opacity.
std::expected<Layer, std::string> ghost_layer(const DocumentLayers& doc, const Ghosts::Ghost& ghost, std::uint64_t id,
                                               std::uint32_t width, std::uint32_t height, std::stop_token stop) {
  static const ByteTransfer bytes;
  const auto store = make_tile_store(nullptr, 64);
  const std::uint64_t across = tiles_across_of(width);
  DocumentLayers drawings;
  drawings.tile_count = doc.tile_count;
  drawings.tiles_across = doc.tiles_across;
  for (std::size_t k = 0; k < ghost.cels.size(); ++k) {
    Layer cel;
    cel.id = k + 1;
    cel.tiles = ghost.cels[k];
    cel.tiles.resize(doc.tile_count);
    cel.occupancy = tile_occupancy(cel.tiles, doc.tiles_across);
    drawings.layers.push_back(std::move(cel));
  }
  ReferenceInputs over;
  over.doc = &drawings;
  over.width = width;
  over.height = height;
  over.stop = stop;
  over.read_back = false;
  auto picture = reference_composite(over);
  if (stop.stop_requested()) return std::unexpected(std::string("the frame was stopped"));
  if (!picture) return std::unexpected(picture.error().message());
  Layer layer;
  layer.id = id;
  layer.name = "onion ghost";
  layer.opacity = ghost.opacity;
  layer.tiles = TileGrid(doc.tile_count);
  for (std::uint64_t cell = 0; cell < doc.tile_count; ++cell) {
    if (std::none_of(drawings.layers.begin(), drawings.layers.end(), [&](const Layer& l) { return l.tiles[cell]; }))
      continue;
    const std::uint32_t x0 = std::uint32_t(cell % across * kTileSize), y0 = std::uint32_t(cell / across * kTileSize);
    std::vector<std::uint8_t> tile(kTileSize * kTileSize * 4, 0);
    for (std::uint32_t y = 0; y < kTileSize && y0 + y < height; ++y)
      for (std::uint32_t x = 0; x < kTileSize && x0 + x < width; ++x) {
        const std::uint8_t* p = &(*picture)[(std::size_t{y0 + y} * width + x0 + x) * 4];
        std::uint8_t* q = &tile[(std::size_t{y} * kTileSize + x) * 4];
        q[3] = p[3];
        if (p[3] == 0) continue;
        const float alpha = float(p[3]) / 255.0f, inverse = 1.0f / alpha;
        for (int c = 0; c < 3; ++c) {
          const float straight = std::min(bytes.decoded[p[c]] * inverse, 1.0f);
          q[c] = bytes.encode((straight + ghost.tint[c]) * 0.5f * alpha);
        }
      }
    layer.tiles[cell] = tile_from_pixels(store, tile);
  }
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  return layer;
}

// The ghosts laid into `doc` as layers just under the one they go under, in the order the
// canvas composite draws them onto what lies below it: each the drawings it shows laid over
// each other, recoloured halfway toward its tint, at its opacity. The canvas composite's
// ghost passes hold their pictures in half floats, these in the tiles' 8 bits: a shade of
// difference at most. None where the canvas composite draws none: under a hidden layer or
// one inside a folder. `side_by_side`: each ghost on a thread of its own (for a frame a step
// waits for).
std::expected<void, std::string> lay_ghosts(DocumentLayers& doc, const Ghosts& ghosts, std::uint32_t width,
                                            std::uint32_t height, std::stop_token stop, bool side_by_side) {
  const auto at = layer_index_of(doc, ghosts.under);
  if (ghosts.ghosts.empty() || !at || !doc.layers[*at].visible || doc.layers[*at].folder) return {};
  std::vector<std::expected<Layer, std::string>> laid(ghosts.ghosts.size());
  const auto lay = [&](std::size_t g) {
    laid[g] = ghost_layer(doc, ghosts.ghosts[g], ~std::uint64_t{0} - g, width, height, stop);  // no document layer's id
  };
  {
    std::vector<std::jthread> others;
    for (std::size_t g = 1; g < laid.size(); ++g)
      if (side_by_side) others.emplace_back(lay, g);
      else lay(g);
    lay(0);
  }
  std::vector<Layer> layers;
  for (auto& layer : laid) {
    if (!layer) return std::unexpected(layer.error());
    layers.push_back(std::move(*layer));
  }
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(*at), std::make_move_iterator(layers.begin()),
                    std::make_move_iterator(layers.end()));
  if (doc.active_layer >= *at) doc.active_layer += layers.size();
  return {};
}

// One frame of the document on the CPU, as playback shows it (keyed placements and opacity),
// with `ghosts` for its picture with the onion ghosts, in the canvas texture's own form (premultiplied linear light stored with
// the sRGB transfer): uploaded as it comes, with no conversion on the main thread. Each worker
// composites on its own thread; the frames run side by side. A frame a step waits for is
// composited in `strips` strips of tiles, each on a thread of its own, into the one picture
// (the tiles are composited one by one, so the strips' joins are as a whole composite's). A
// stop asked for ends it early with an error.
std::expected<std::vector<std::uint8_t>, std::string> composite_ahead(std::stop_token stop, DocumentLayers layers,
                                                                      std::shared_ptr<Timeline> at, const Ghosts& ghosts,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t strips) {
  AnimationInputs in;
  fill_animation_inputs(in, *at, width, height);
  in.playing = true;
  auto placed = layers_placed_by_keys(layers, make_tile_store(nullptr, 64), in, width, height);
  if (!placed) return std::unexpected(placed.error().message());
  if (auto laid = lay_ghosts(*placed, ghosts, width, height, stop, strips > 1); !laid)
    return std::unexpected(laid.error());
  const AdjustmentMap adjustments = adjustment_map_of(*placed);
  ReferenceInputs frame;
  frame.doc = &*placed;
  frame.adjustments = &adjustments;
  frame.animation = &in;
  frame.width = width;
  frame.height = height;
  frame.stop = stop;
  frame.read_back = false;  // the tiles were read back for this state of the document
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  // Strips across the canvas's longer side of tiles.
  const std::uint64_t across = tiles_across_of(width), down = tiles_across_of(height);
  const bool columns = across >= down;
  const std::uint64_t cells = columns ? across : down;
  strips = std::uint32_t(std::clamp<std::uint64_t>(strips, 1, cells));
  std::vector<std::expected<void, GpuTileError>> done(strips);
  const auto strip = [&](std::uint32_t k) {
    const std::uint64_t first = cells * k / strips, last = cells * (k + 1) / strips - 1;
    ReferenceInputs part = frame;
    part.cells = columns ? std::array<std::uint64_t, 4>{first, 0, last, down - 1}
                         : std::array<std::uint64_t, 4>{0, first, across - 1, last};
    const auto [x, y, w, h] = reference_composite_rect(part);
    done[k] = reference_composite_into(
        part, std::span(pixels).subspan((std::size_t{y} * width + x) * 4), std::size_t{width} * 4);
  };
  {
    std::vector<std::jthread> others;
    for (std::uint32_t k = 1; k < strips; ++k) others.emplace_back(strip, k);
    strip(0);
  }
  if (stop.stop_requested()) return std::unexpected(std::string("the frame was stopped"));
  for (const auto& d : done)
    if (!d) return std::unexpected(d.error().message());
  return pixels;
}

// The frames under way that held steps have passed, or that the canvas composite kept
// first, are asked to stop: their workers go to the frames ahead. They leave without
// waiting; a worker stops within a row of tiles.
void drop_passed_frames(FrameCache& cache, std::uint32_t current) {
  for (auto it = cache.ahead.begin(); it != cache.ahead.end();) {
    const std::int64_t frame = it->frame & ~kOnionPicture;
    const bool passed = cache.travel * (frame - std::int64_t{current}) < 0;
    if (!passed && !cache.textures.contains(it->frame)) {
      ++it;
      continue;
    }
    it->worker.request_stop();
    cache.leaving.push_back(std::move(*it));
    it = cache.ahead.erase(it);
  }
}

void copy_texture(gpu::Device& device, const std::shared_ptr<gpu::Texture>& from, const std::shared_ptr<gpu::Texture>& to,
                  std::uint32_t width, std::uint32_t height) {
  auto encoder = device.create_command_encoder();
  encoder.copy_texture_to_texture({from, 0, {}}, {to, 0, {}}, {width, height, 1});
  device.queue().submit(encoder.finish());
}

}  // namespace

std::size_t ahead_workers() {
  // The cores this process may run on, not the machine's: a program held to two cores with
  // eight workers would hold eight frames' working floats to make two at a time.
  const unsigned cores = std::max(1u, usable_cores());
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 8);
}

std::uint64_t frame_cache_budget_for(std::uint64_t available) {
  return std::clamp(available / 4, kFrameCacheBudget, kFrameCacheMostBudget);
}

void keep_frames_through_sound_change(AnimationPart& app, std::uint64_t changes_before) {
  if (!app.live || !app.live->content.undo_history || !app.timeline) return;
  FrameCache& cache = timeline_frame_cache(app);
  if (cache.tab != cache_tab(app) || cache.changes != changes_before) return;  // already stale
  cache.changes = app.live->content.undo_history->change_counter;
}

void clear_frame_cache(FrameCache& cache) {
  cache.awaited.reset();
  cache.on_canvas.reset();
  cache.steps_marked.reset();
  cache.textures.clear();
  cache.order.clear();
  cache.total_bytes = 0;
  cache.ahead.clear();  // their pictures are of what is gone
  cache.leaving.clear();
  cache.landing.clear();
  cache.synced.reset();
}

std::optional<std::vector<std::uint32_t>> admit_cached_frame(FrameCache& cache, std::uint32_t frame,
                                                             std::uint32_t width, std::uint32_t height) {
  if (width != cache.width || height != cache.height) {
    // Only the pictures of the old size go: the frames under way check their size as they
    // come, and the first frame kept must not stop the workers making the next ones.
    cache.textures.clear();
    cache.order.clear();
    cache.total_bytes = 0;
    cache.width = width;
    cache.height = height;
  }
  if (std::any_of(cache.order.begin(), cache.order.end(), [&](const auto& e) { return e.first == frame; }))
    return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{width} * height;  // cannot overflow 64 bits
  if (pixels == 0 || pixels > kFrameCacheMostPixels) return std::nullopt;
  const std::uint64_t bytes = pixels * 4;
  set_budget_from_memory(cache);
  std::vector<std::uint32_t> evicted;
  while (!cache.order.empty() && cache.total_bytes + bytes > cache.budget) {
    const auto [old, old_bytes] = cache.order.front();
    cache.order.pop_front();
    cache.total_bytes -= std::min(cache.total_bytes, old_bytes);
    evicted.push_back(old);
  }
  cache.order.emplace_back(frame, bytes);
  cache.total_bytes = std::min(cache.total_bytes + bytes, ~std::uint64_t{0} - 1);
  for (const std::uint32_t f : evicted) cache.textures.erase(f);
  return evicted;
}

namespace {

// The canvas composite drew fewer onion ghosts than the frame shows.
bool ghosts_left_out(AnimationPart& app) {
  const AnimationInputs* in = timeline_composite_inputs(app);
  if (!in) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  const auto wanted = onion_ghost_cels(layers, build_render_order(layers), *in);
  return wanted && app.gpu->compositor->ghosts.size() < wanted->size();
}

}  // namespace

void cache_composited_frame(App& app) {
  if (kept_pictures_shown(app)) keep_composited_frame(app);
}

void keep_composited_frame(App& app) {
  if (!app.live || !app.gpu || !app.gpu->compositor || !app.device) return;
  Compositor& c = *app.gpu->compositor;
  // Only a whole frame as the document shows it: nothing left to composite, no stroke's
  // picture laid over it (a retouch stroke that ends without an undo step, as a Smudge whose
  // read failed, would leave its picture kept).
  if (!close_level_complete(c) || dirty_tile_count(c) > 0 || app.canvas_needs_composite || stroke_laid_over(app)) return;
  FrameCache& cache = timeline_frame_cache(app);
  follow_document(app, cache);
  if (cache.awaited) return;  // the canvas holds an earlier frame than the current one
  const std::uint32_t frame = picture_key(app, app.live->content.timeline.current_frame);
  // Ghosts the canvas composite left out (no room for their pictures on the GPU) would stay
  // missing from every later step to this frame: it is made again instead.
  if ((frame & kOnionPicture) && ghosts_left_out(app)) return;
  if (!admit_cached_frame(cache, frame, c.width, c.height)) return;
  FrameCache::Frame& kept = cache.textures[frame];
  if (!kept.texture || kept.width != c.width || kept.height != c.height) {
    kept.texture = app.device->create_texture({"", {c.width, c.height, 1}, 1, gpu::TextureDimension::D2,
                                               gpu::TextureFormat::Rgba8UnormSrgb,
                                               gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
    kept.width = c.width;
    kept.height = c.height;
  }
  kept.first_level.reset();  // made from this picture when it is first shown again
  drop_shown_picture(cache, frame, kept);
  copy_texture(*app.device, c.close.texture, kept.texture, c.width, c.height);
}

bool frame_cache_wants_whole_canvas(DocumentsPart& app) {
  if (!kept_pictures_shown(app) || !app.live) return false;
  const LoadedDocument& doc = app.live->content;
  return doc.timeline.frame_count >= 2 && std::uint64_t{doc.width} * doc.height <= kFrameCacheMostPixels;
}

bool restore_cached_frame(App& app, std::uint32_t frame) {
  if (!kept_pictures_shown(app) || !app.gpu || !app.gpu->compositor || !app.device) return false;
  Compositor& c = *app.gpu->compositor;
  FrameCache& cache = timeline_frame_cache(app);
  follow_document(app, cache);
  const auto it = cache.textures.find(picture_key(app, frame));
  if (it == cache.textures.end() || !it->second.texture || !c.reduced || !c.close.whole || it->second.width != c.width ||
      it->second.height != c.height)
    return false;
  // Tiles still waiting belong to a change the picture does not show, unless played steps
  // alone left them: frames the playhead has moved past, composited on the main thread a
  // budget at a time. The picture covers them whole: on a loaded machine that composite never
  // ends before the next step marks the next frame's tiles, and waiting for it kept the canvas
  // on frames it never finished, never kept, for as long as playback ran. An edit is no such
  // tile: it marks tiles itself, and the cache lets the pictures of the document before it go.
  const bool steps_left_tiles = dirty_tile_count(c) > 0 && playing(app) && cache.steps_marked == c.canvas_generation;
  if ((dirty_tile_count(c) > 0 && !steps_left_tiles) || app.canvas_needs_composite || tool_preview_shown(app))
    return false;
  copy_texture(*app.device, it->second.texture, c.close.texture, c.width, c.height);
  if (steps_left_tiles) {
    std::fill(c.dirty.begin(), c.dirty.end(), 0);
    std::fill(c.undrawn.begin(), c.undrawn.end(), 0);
    std::fill(c.close_held.begin(), c.close_held.end(), 1);
    c.held_map_stale = true;
  }
  cache.steps_marked.reset();
  ++cache.restored;
  cache.awaited.reset();
  // The canvas is whole again; its smaller levels are made from it the first time, then
  // copied back with it, and readers of the old picture read again.
  if (!put_first_reduced_level(c, it->second.first_level)) {
    reduce_whole_close_level(c);
    it->second.first_level = copy_first_reduced_level(c);
  }
  c.shared_readback.reset();
  ++c.canvas_generation;
  cache.on_canvas = it->first;
  cache.on_canvas_generation = c.canvas_generation;
  cache.on_canvas_close = c.close.texture;
  return true;
}

FrameCache::Frame* kept_frame_on_canvas(App& app) {
  // A stroke or a tool's preview is drawn over the canvas without touching its tiles: the
  // frame's picture from before would hide it.
  if (!app.gpu || !app.gpu->compositor || stroke_laid_over(app)) return nullptr;
  const Compositor& c = *app.gpu->compositor;
  FrameCache& cache = timeline_frame_cache(app);
  if (!cache.on_canvas || cache.on_canvas_generation != c.canvas_generation || !c.close.texture ||
      cache.on_canvas_close.lock() != c.close.texture || dirty_tile_count(c) > 0 || app.canvas_needs_composite)
    return nullptr;
  const auto it = cache.textures.find(*cache.on_canvas);
  if (it == cache.textures.end() || !it->second.texture || it->second.width != c.width || it->second.height != c.height)
    return nullptr;
  return &it->second;
}

bool keep_shown_picture(App& app, std::shared_ptr<gpu::Texture> shown, std::uint64_t look) {
  FrameCache::Frame* kept = kept_frame_on_canvas(app);
  if (!kept || !shown) return false;
  FrameCache& cache = timeline_frame_cache(app);
  const std::uint32_t frame = *cache.on_canvas;
  drop_shown_picture(cache, frame, *kept);
  const auto entry = std::find_if(cache.order.begin(), cache.order.end(), [&](const auto& e) { return e.first == frame; });
  const std::uint64_t bytes = std::uint64_t{shown->width()} * shown->height() * 4;
  if (entry == cache.order.end() || cache.total_bytes + bytes > cache.budget) return false;
  entry->second += bytes;
  cache.total_bytes += bytes;
  kept->shown = std::move(shown);
  kept->shown_look = look;
  return true;
}

namespace {

// The workers draw the onion ghosts as the canvas composite does where those are the drawings
// of other frames laid unmoved under the active layer: no keyed transform, neither side's
// ghosts placed elsewhere, an active pixel layer outside folders and not clipped (the ghosts
// would take its clip base), and no spatial filter layer (whose window reads across tiles).
bool ghosts_made_ahead(AnimationPart& app) {
  if (!timeline_frame_cache(app).onion_ahead) return false;
  const LoadedDocument& doc = app.live->content;
  for (const auto& [layer, track] : doc.timeline.transform_tracks)
    for (std::size_t channel = 0; channel < 5; ++channel)
      if (!track.channels[channel].empty()) return false;
  if (const AnimationInputs* in = timeline_composite_inputs(app))
    for (const auto& p : in->ghost_placements)
      if (!is_identity_placement({p[0], p[1], p[2], p[3]})) return false;
  const DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer < layers.layers.size()) {
    const Layer& active = layers.layers[layers.active_layer];
    if (active.folder || active.clipped || active.adjustment) return false;
  }
  for (const auto& [id, adjustment] : adjustment_map_of(layers))
    if (adjustment.kind >= AdjustmentTag::GaussianBlur) return false;  // the blurs, Sharpen and Median
  return true;
}

// The frames made ahead suit this document and canvas: the canvas is the document's size
// and small enough to keep, the timeline has frames to step to, and no keyed adjustment
// values change the layers' own settings frame by frame (which the frames made ahead would
// not follow: those are composited as they come).
bool frames_made_ahead(AnimationPart& app) {
  if (!kept_pictures_shown(app) || !app.gpu || !app.gpu->compositor || !app.device || !app.store) return false;
  const Compositor& c = *app.gpu->compositor;
  const LoadedDocument& doc = app.live->content;
  return c.close.whole && c.width == doc.width && c.height == doc.height && doc.timeline.frame_count >= 2 &&
         doc.timeline.channel_tracks.empty() && std::uint64_t{c.width} * c.height <= kFrameCacheMostPixels &&
         (!onion_shown(app) || ghosts_made_ahead(app));
}

// The frames the workers have finished, into the cache: uploaded as they come, in the
// canvas texture's form, within the redraw's upload budget (the frame a step or playback
// waits for first); a picture whose upload is not done yet is kept on a later redraw.
void take_finished_frames(DocumentsPart& app, FrameCache& cache) {
  const Compositor& c = *app.gpu->compositor;
  for (auto it = cache.ahead.begin(); it != cache.ahead.end();) {
    if (it->pixels.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    FrameCache::Ahead done = std::move(*it);
    it = cache.ahead.erase(it);
    // The pace of one worker a frame: a frame made in strips is not.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - done.started).count();
    if (done.threads == 1) cache.ahead_ms = cache.ahead_ms > 0 ? 0.75 * cache.ahead_ms + 0.25 * ms : ms;
    auto pixels = done.pixels.get();
    if (!pixels || pixels->size() != std::uint64_t{c.width} * c.height * 4) continue;
    cache.landing.push_back({done.frame, std::move(*pixels), nullptr, 0});
  }
  if (cache.awaited) {
    const std::uint32_t key = picture_key(app, *cache.awaited);
    const auto waited = std::find_if(cache.landing.begin(), cache.landing.end(), [&](const auto& l) { return l.frame == key; });
    if (waited != cache.landing.end() && waited != cache.landing.begin()) std::rotate(cache.landing.begin(), waited, waited + 1);
  }
  const std::uint64_t row_bytes = std::uint64_t{c.width} * 4;
  // Playback shows a frame each redraw: it takes a whole one at least.
  std::uint64_t budget = std::max(cache.upload_bytes, playing(app) ? row_bytes * c.height : row_bytes);
  while (!cache.landing.empty() && budget >= row_bytes) {
    FrameCache::Landing& l = cache.landing.front();
    if (l.pixels.size() != row_bytes * c.height) {  // of another canvas size
      cache.landing.pop_front();
      continue;
    }
    if (!l.texture)
      l.texture = app.device->create_texture({"", {c.width, c.height, 1}, 1, gpu::TextureDimension::D2,
                                              gpu::TextureFormat::Rgba8UnormSrgb,
                                              gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
    const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(c.height - l.rows, budget / row_bytes));
    app.device->queue().write_texture({l.texture, 0, {0, l.rows, 0}},
                                      std::span(l.pixels).subspan(std::size_t{l.rows} * row_bytes, rows * row_bytes),
                                      {0, c.width * 4, rows}, {c.width, rows, 1});
    l.rows += rows;
    budget -= rows * row_bytes;
    if (l.rows < c.height) break;
    FrameCache::Landing whole = std::move(l);
    cache.landing.pop_front();
    if (!admit_cached_frame(cache, whole.frame, c.width, c.height)) continue;
    cache.textures[whole.frame] = {std::move(whole.texture), c.width, c.height};
  }
}

std::size_t busy_threads(const FrameCache& cache) {
  std::size_t n = 0;
  for (const auto& a : cache.ahead) n += a.threads;
  for (const auto& a : cache.leaving) n += a.threads;
  return n;
}

// A worker started on the picture `key` of the document as it stands, on `threads` threads;
// false when the tiles newer on the GPU could not be read back for it.
bool start_frame_ahead(AnimationPart& app, FrameCache& cache, std::uint32_t key, std::uint32_t threads) {
  // The workers read the tiles as the CPU holds them: GPU-newer ones are read back once
  // for this state of the document.
  if (cache.synced != cache.changes) {
    if (!sync_all_tiles_to_cpu(*app.store)) return false;
    cache.synced = cache.changes;
  }
  const Compositor& c = *app.gpu->compositor;
  const LoadedDocument& doc = app.live->content;
  const std::uint32_t frame = key & ~kOnionPicture;
  Ghosts ghosts;
  if (key & kOnionPicture) ghosts = ghosts_at(app, frame);
  auto at = std::make_shared<Timeline>(doc.timeline);
  at->current_frame = frame;
  std::promise<std::expected<std::vector<std::uint8_t>, std::string>> promise;
  FrameCache::Ahead& slot = cache.ahead.emplace_back();
  ++cache.made_ahead;
  slot.frame = key;
  slot.started = std::chrono::steady_clock::now();
  slot.pixels = promise.get_future();
  slot.threads = threads;
  slot.worker = std::jthread([promise = std::move(promise), layers = layers_at_frame(doc.timeline, doc.layers_state, frame),
                              at = std::move(at), ghosts = std::move(ghosts), w = c.width, h = c.height,
                              threads](std::stop_token stop) mutable {
    // Started while playing, it would take the raised value of the window it makes frames for.
    leave_raised_priority();
    promise.set_value(composite_ahead(stop, std::move(layers), std::move(at), ghosts, w, h, threads));
  });
  return true;
}

// How long the canvas may hold an earlier frame while playback waits for the workers: past
// it the frame is composited on the main thread, as it would be without them.
constexpr auto kLongestAwait = std::chrono::milliseconds(500);
// At rest, how long after a step the workers start on its neighbours, and on the second
// that Play shows first.
constexpr auto kStepsPause = std::chrono::milliseconds(120);
constexpr auto kStepsRest = std::chrono::milliseconds(600);
// Steps by hand closer together than this travel as one run, as a key held down repeats
// (every 30-80 ms) or quick clicks follow each other.
constexpr auto kHeldStepGap = std::chrono::milliseconds(250);

// A step by hand to `frame` at `now`: a step of one frame starts a run (a key pressed
// repeats after a pause, every 30-80 ms), which the steps after it soon carry on.
void follow_steps(FrameCache& cache, std::uint32_t frame, std::chrono::steady_clock::time_point now) {
  const auto since = now - cache.last_step;
  const int way = frame == cache.stepped_to + 1 ? 1 : frame + 1 == cache.stepped_to ? -1 : 0;
  if (way != 0 && way == cache.travel && since < kHeldStepGap) {
    // Steps taken in one window frame (key repeats queued behind a composite) count as
    // the frame's time apart.
    const double ms = std::max(std::chrono::duration<double, std::milli>(since).count(), 16.0);
    cache.step_ms = 0.5 * cache.step_ms + 0.5 * ms;
    ++cache.run;
  } else {
    // The pace is not known yet: taken as the slowest a run's steps come.
    cache.travel = way;
    cache.run = way != 0 ? 1 : 0;
    cache.step_ms = std::chrono::duration<double, std::milli>(kHeldStepGap).count();
  }
  cache.stepped_to = frame;
}

// A step by hand may wait for the workers: nothing waits to be composited into the canvas,
// which shows a whole frame of this document as it stands.
bool steps_wait(App& app, const FrameCache& cache) {
  return cache.steps_wait_for_workers && frames_made_ahead(app) && dirty_tile_count(*app.gpu->compositor) == 0 &&
         !app.canvas_needs_composite && !tool_preview_shown(app) && !brush_stroke_in_progress(app) &&
         !app.canvas_asks.retouch_stroke_in_progress(app);
}

bool held_steps(const FrameCache& cache, std::chrono::steady_clock::time_point now) {
  return cache.ahead_while_held && cache.travel != 0 && now - cache.last_step < kHeldStepGap;
}

}  // namespace

bool show_frame_from_cache(App& app, std::uint32_t frame) {
  FrameCache& cache = timeline_frame_cache(app);
  const auto now = std::chrono::steady_clock::now();
  if (playing(app)) cache.travel = 0;
  else follow_steps(cache, frame, now);
  cache.last_step = now;
  // A frame a worker finished since the last look is taken, not composited again.
  if (frames_made_ahead(app)) {
    follow_document(app, cache);
    take_finished_frames(app, cache);
  }
  if (restore_cached_frame(app, frame)) return true;
  const bool stale = cache.awaited.has_value();
  cache.awaited.reset();
  // At rest the step's frame is made by every worker in strips while the canvas shows the
  // frame before it, unless that has been held too long already.
  if (!playing(app) && steps_wait(app, cache) && (!stale || now - cache.awaited_since < kLongestAwait) &&
      (in_flight(cache, picture_key(app, frame)) ||
       start_frame_ahead(app, cache, picture_key(app, frame), std::uint32_t(ahead_workers())))) {
    if (!stale) cache.awaited_since = now;
    cache.awaited = frame;
    cache.awaited_step = true;
    return true;
  }
  // Under "Real time" the frame waits for the workers, the canvas unchanged meanwhile; a
  // frame the clock passes before its picture comes is dropped, as it would be behind a
  // composite on the main thread.
  if (real_time_playback(app) && frames_made_ahead(app) && app.gpu && app.gpu->compositor &&
      dirty_tile_count(*app.gpu->compositor) == 0 && !app.canvas_needs_composite &&
      (!stale || std::chrono::steady_clock::now() - cache.awaited_since < kLongestAwait)) {
    if (!stale) cache.awaited_since = std::chrono::steady_clock::now();
    cache.awaited = frame;
    cache.awaited_step = false;
    return true;
  }
  if (stale) app.canvas_needs_composite = true;
  return false;
}

// The frame playback waits for: put on the canvas once made; composited on the main thread
// when playback stopped, or the canvas held an earlier frame too long.
void settle_awaited_frame(App& app, FrameCache& cache) {
  if (!cache.awaited) return;
  const std::uint32_t frame = *cache.awaited;
  const bool waits =
      playing(app) ? real_time_playback(app) && frames_made_ahead(app) : cache.awaited_step && steps_wait(app, cache);
  if (waits && app.live->content.timeline.current_frame == frame &&
      std::chrono::steady_clock::now() - cache.awaited_since < kLongestAwait) {
    const std::uint32_t key = picture_key(app, frame);
    if (!cache.textures.contains(key)) {
      // Still dropped while playing; at rest, made again if its worker failed.
      if (playing(app) || in_flight(cache, key) || start_frame_ahead(app, cache, key, std::uint32_t(ahead_workers())))
        return;
    } else if (restore_cached_frame(app, frame)) {
      return request_app_redraw(app);
    }
  }
  cache.awaited.reset();
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

void note_played_step_marked(App& app) {
  if (playing(app) && app.gpu && app.gpu->compositor)
    timeline_frame_cache(app).steps_marked = app.gpu->compositor->canvas_generation;
}

void settle_frame_before_composite(AnimationPart& app) {
  if (!app.live || !app.gpu || !app.gpu->compositor) return;
  FrameCache& cache = timeline_frame_cache(app);
  if (!cache.awaited || (dirty_tile_count(*app.gpu->compositor) == 0 && !app.canvas_needs_composite)) return;
  cache.awaited.reset();
  app.canvas_needs_composite = true;
}

bool fill_frames_ahead(App& app) {
  if (!app.live) return false;
  FrameCache& cache = timeline_frame_cache(app);
  if (!frames_made_ahead(app)) {
    settle_awaited_frame(app, cache);
    return false;
  }
  Compositor& c = *app.gpu->compositor;
  follow_document(app, cache);
  const LoadedDocument& doc = app.live->content;
  std::erase_if(cache.leaving, [](FrameCache::Ahead& a) {
    return a.pixels.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  take_finished_frames(app, cache);
  settle_awaited_frame(app, cache);
  // The frames still to make: while playing, those after the current one in playback order
  // that the budget holds, from the first a worker started now can make before it is due
  // (under "Real time": the clock passes the ones before); while a key held down steps, the
  // frames it reaches next; at rest, the current frame's neighbours a step reaches, then the
  // first second that playing from here shows.
  const Timeline& t = doc.timeline;
  const bool play = playing(app);
  const auto [first, last] = play ? playback_range(t) : std::pair<std::uint32_t, std::uint32_t>{0, t.frame_count - 1};
  if (last < first || t.current_frame < first || t.current_frame > last) return !cache.ahead.empty();
  const std::uint64_t frame_bytes = std::uint64_t{c.width} * c.height * 4;
  set_budget_from_memory(cache);
  const std::uint32_t length = last - first + 1;
  if (play && cache.budget / std::max<std::uint64_t>(frame_bytes, 1) < length) follow_free_memory(cache);
  const std::uint64_t room = cache.budget / std::max<std::uint64_t>(frame_bytes, 1);
  const double frame_ms = 1000.0 / std::max<std::uint32_t>(t.frame_rate, 1);
  std::vector<std::uint32_t> wanted;  // the pictures' keys
  std::size_t workers = ahead_workers();
  bool waiting = false;  // frames are to be made later: the caller looks again
  if (play) {
    const std::uint32_t lead =
        real_time_playback(app) ? std::max<std::uint32_t>(1, std::uint32_t(std::min(cache.ahead_ms / frame_ms, 64.0))) : 1;
    for (std::uint32_t k = lead; k < length && k <= room; ++k) wanted.push_back(first + (t.current_frame - first + k) % length);
  } else if (brush_stroke_in_progress(app) || app.canvas_asks.retouch_stroke_in_progress(app)) {
    return true;  // the cores are the stroke's; the workers start once it ends
  } else if (room >= 4 && held_steps(cache, std::chrono::steady_clock::now())) {
    // A key held down: the frames its steps reach next, from the first a worker started now
    // makes before the step comes to it (the steps before are composited as they come).
    const double idle_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cache.last_step).count();
    const double step_ms = std::max(cache.step_ms, 1.0);
    for (std::uint32_t k = 1; k <= 64 && k < room / 2; ++k) {
      const std::int64_t f = std::int64_t{t.current_frame} + cache.travel * std::int64_t{k};
      if (f < 0 || f > std::int64_t{last}) break;
      if (cache.ahead_ms <= step_ms * k - idle_ms) wanted.push_back(picture_key(app, static_cast<std::uint32_t>(f)));
    }
    drop_passed_frames(cache, t.current_frame);
    waiting = true;
    // One step may be a click: as at rest, fewer workers, the window free for painting;
    // every worker once a second step shows a key held down.
    if (cache.run < 2) workers = std::min<std::size_t>(workers, 3);
  } else if (room >= 4) {
    // While steps follow each other faster than a worker makes a frame and do not travel one
    // way, the workers would only slow the main thread's composites of the frames stepped
    // to: they start once the steps (and edits) pause, and the second Play shows first once
    // they rest.
    const auto idle = std::chrono::steady_clock::now() - cache.last_step;
    if (idle < kStepsPause) return true;
    for (const int d : {1, -1, 2})
      if (const std::int64_t f = std::int64_t{t.current_frame} + d; f >= 0 && f <= std::int64_t{last})
        wanted.push_back(picture_key(app, static_cast<std::uint32_t>(f)));
    // The second that Play shows first, by fewer workers: the window stays free for
    // painting. Not while the onion skin is shown: those frames are the ones a step reaches.
    const auto [play_first, play_last] = playback_range(t);
    if (idle < kStepsRest) {
      waiting = true;
    } else if (!onion_shown(app)) {
      for (std::uint32_t f = t.current_frame + 3;
           f <= play_last && f < t.current_frame + t.frame_rate && f - t.current_frame < room / 2; ++f)
        if (f >= play_first) wanted.push_back(f);
    }
    workers = std::min<std::size_t>(workers, 3);
  }
  for (const std::uint32_t key : wanted) {
    if (busy_threads(cache) >= workers) break;
    if (cache.textures.contains(key) || in_flight(cache, key)) continue;
    if (!start_frame_ahead(app, cache, key, 1)) return false;
  }
  return waiting || !cache.ahead.empty() || !cache.landing.empty();
}

}  // namespace quoril
