#include "app/animation/frame_cache.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/frame/app_gpu.h"
#include "app/live_document.h"
#include "app/panels/timeline_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/retouch_host.h"
#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/animation/animation_export_host.h"
#include "canvas/compositor.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/tile_readback.h"
#include "io/raster/document_export.h"
#include "tiles/tile_store.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"

namespace quoril {

namespace {

std::uint64_t cache_tab(const App& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

// Another document, or any change of this one, and the kept pictures show what is gone.
void follow_document(App& app, FrameCache& cache) {
  const std::uint64_t tab = cache_tab(app);
  const auto& history = app.live->content.undo_history;
  const std::uint64_t changes = history ? history->change_counter : 0;
  if (tab == cache.tab && changes == cache.changes) return;
  clear_frame_cache(cache);
  cache.tab = tab;
  cache.changes = changes;
}

// A Transform, Mesh Warp or Liquefy edit shows its picture over the layers it changes: the
// canvas then is not the frame as the document holds it.
bool tool_preview_shown(const App& app) {
  return app.raster_tools && (app.raster_tools->transform || app.raster_tools->liquefy);
}

bool every_frame_playback(App& app) {
  return timeline_active(app) && app.live->content.timeline.playing &&
         app.settings.playback_policy.value_or(PlaybackPolicy::RealTime) == PlaybackPolicy::EveryFrame;
}

bool playing(App& app) { return timeline_active(app) && app.live->content.timeline.playing; }

// A kept picture shows the frame without onion ghosts, as playback does: a step takes it only
// while none are drawn.
bool kept_pictures_shown(App& app) {
  return playing(app) || (timeline_active(app) && !app.live->content.timeline.onion.enabled);
}

// The budget, once, from the memory free when the cache starts.
void set_budget_from_memory(FrameCache& cache) {
  if (cache.budget != 0) return;
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  cache.budget = frame_cache_budget_for(pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0);
}

// The threads compositing ahead: half the cores less one for the window, the encoder or
// the renderer's own.
std::size_t ahead_workers() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2 > 1 ? cores / 2 - 1 : 1, 1, 6);
}

// One frame of the document on the CPU, as playback shows it (keyed placements and opacity,
// no onion ghosts); a stop asked for ends it early with an error.
std::expected<std::vector<std::uint8_t>, std::string> composite_ahead(std::stop_token stop, DocumentLayers layers,
                                                                      std::shared_ptr<Timeline> at,
                                                                      std::uint32_t width, std::uint32_t height) {
  AnimationInputs in;
  fill_animation_inputs(in, *at, width, height);
  in.playing = true;
  auto placed = layers_placed_by_keys(layers, make_tile_store(nullptr, 64), in, width, height);
  if (!placed) return std::unexpected(placed.error().message());
  return composite_document_rgba(*placed, width, height, 0, &in, stop);
}

// The straight sRGB colour a composite on the CPU gives, premultiplied as the canvas holds
// it: in linear light, then encoded again.
void premultiply(std::vector<std::uint8_t>& rgba) {
  static const std::array<float, 256> linear = [] {
    std::array<float, 256> out{};
    for (int v = 0; v < 256; ++v) {
      const float c = float(v) / 255.0f;
      out[v] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return out;
  }();
  const auto encode = [](float l) {
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f));
  };
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[i + c] = a == 0 ? 0 : encode(linear[rgba[i + c]] * float(a) / 255.0f);
  }
}

void copy_texture(gpu::Device& device, const std::shared_ptr<gpu::Texture>& from, const std::shared_ptr<gpu::Texture>& to,
                  std::uint32_t width, std::uint32_t height) {
  auto encoder = device.create_command_encoder();
  encoder.copy_texture_to_texture({from, 0, {}}, {to, 0, {}}, {width, height, 1});
  device.queue().submit(encoder.finish());
}

}  // namespace

std::uint64_t frame_cache_budget_for(std::uint64_t available) {
  return std::clamp(available / 4, kFrameCacheBudget, kFrameCacheMostBudget);
}

void clear_frame_cache(FrameCache& cache) {
  cache.textures.clear();
  cache.order.clear();
  cache.total_bytes = 0;
  cache.ahead.clear();  // their pictures are of what is gone
  cache.synced.reset();
}

std::optional<std::vector<std::uint32_t>> admit_cached_frame(FrameCache& cache, std::uint32_t frame,
                                                             std::uint32_t width, std::uint32_t height) {
  if (width != cache.width || height != cache.height) {
    clear_frame_cache(cache);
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

void cache_composited_frame(App& app) {
  if (kept_pictures_shown(app)) keep_composited_frame(app);
}

void keep_composited_frame(App& app) {
  if (!app.live || !app.gpu || !app.gpu->compositor || !app.device) return;
  Compositor& c = *app.gpu->compositor;
  // Only a whole frame as the document shows it: nothing left to composite, no stroke's
  // picture laid over it (a retouch stroke that ends without an undo step, as a Smudge whose
  // read failed, would leave its picture kept).
  if (!c.composite || dirty_tile_count(c) > 0 || app.canvas_needs_composite || brush_stroke_in_progress(app) ||
      retouch_stroke_in_progress(app) || tool_preview_shown(app))
    return;
  FrameCache& cache = timeline_frame_cache(app);
  follow_document(app, cache);
  const std::uint32_t frame = app.live->content.timeline.current_frame;
  if (!admit_cached_frame(cache, frame, c.width, c.height)) return;
  FrameCache::Frame& kept = cache.textures[frame];
  if (!kept.texture || kept.width != c.width || kept.height != c.height) {
    kept.texture = app.device->create_texture({"", {c.width, c.height, 1}, 1, gpu::TextureDimension::D2,
                                               gpu::TextureFormat::Rgba8UnormSrgb,
                                               gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
    kept.width = c.width;
    kept.height = c.height;
  }
  copy_texture(*app.device, c.composite, kept.texture, c.width, c.height);
}

bool restore_cached_frame(App& app, std::uint32_t frame) {
  if (!kept_pictures_shown(app) || !app.gpu || !app.gpu->compositor || !app.device) return false;
  Compositor& c = *app.gpu->compositor;
  FrameCache& cache = timeline_frame_cache(app);
  follow_document(app, cache);
  const auto it = cache.textures.find(frame);
  if (it == cache.textures.end() || !it->second.texture || !c.composite || it->second.width != c.width ||
      it->second.height != c.height)
    return false;
  // Tiles still waiting belong to a change the picture does not show.
  if (dirty_tile_count(c) > 0 || app.canvas_needs_composite || tool_preview_shown(app)) return false;
  copy_texture(*app.device, it->second.texture, c.composite, c.width, c.height);
  // The canvas is whole again; its smaller levels are made from it, and readers of the old
  // picture read again.
  for (auto& level : c.mip_dirty) std::fill(level.begin(), level.end(), 1);
  c.shared_readback.reset();
  ++c.canvas_generation;
  return true;
}

bool fill_frames_ahead(App& app) {
  if (!kept_pictures_shown(app) || !app.gpu || !app.gpu->compositor || !app.device || !app.store) return false;
  Compositor& c = *app.gpu->compositor;
  FrameCache& cache = timeline_frame_cache(app);
  follow_document(app, cache);
  const LoadedDocument& doc = app.live->content;
  if (!c.composite || c.width != doc.width || c.height != doc.height) return false;
  // Finished frames into the cache, in the order they were started.
  while (!cache.ahead.empty() &&
         cache.ahead.front().pixels.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    FrameCache::Ahead done = std::move(cache.ahead.front());
    cache.ahead.pop_front();
    auto pixels = done.pixels.get();
    if (!pixels || pixels->size() != std::uint64_t{c.width} * c.height * 4) continue;
    if (!admit_cached_frame(cache, done.frame, c.width, c.height)) continue;
    premultiply(*pixels);
    FrameCache::Frame& kept = cache.textures[done.frame];
    kept.texture = app.device->create_texture({"", {c.width, c.height, 1}, 1, gpu::TextureDimension::D2,
                                               gpu::TextureFormat::Rgba8UnormSrgb,
                                               gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
    kept.width = c.width;
    kept.height = c.height;
    app.device->queue().write_texture({kept.texture, 0, {}}, *pixels, {0, c.width * 4, c.height}, {c.width, c.height, 1});
  }
  // The frames still to make: while playing, those after the current one in playback order
  // that the budget holds; at rest, the current frame's neighbours a step reaches.
  const Timeline& t = doc.timeline;
  const bool play = playing(app);
  const auto [first, last] = play ? playback_range(t) : std::pair<std::uint32_t, std::uint32_t>{0, t.frame_count - 1};
  if (t.frame_count < 2 || last < first || t.current_frame < first || t.current_frame > last) return false;
  const std::uint64_t frame_bytes = std::uint64_t{c.width} * c.height * 4;
  // Keyed adjustment values change the layers' own settings frame by frame, which the
  // frames made ahead would not follow: those are composited as they come.
  if (!t.channel_tracks.empty()) return false;
  set_budget_from_memory(cache);
  const std::uint64_t room = cache.budget / std::max<std::uint64_t>(frame_bytes, 1);
  const std::uint32_t length = last - first + 1;
  std::vector<std::uint32_t> wanted;
  if (play) {
    for (std::uint32_t k = 1; k < length && k <= room; ++k) wanted.push_back(first + (t.current_frame - first + k) % length);
  } else {
    for (const int d : {1, -1, 2})
      if (const std::int64_t f = std::int64_t{t.current_frame} + d; f >= 0 && f <= std::int64_t{last} && room >= 4)
        wanted.push_back(static_cast<std::uint32_t>(f));
  }
  for (const std::uint32_t frame : wanted) {
    if (cache.ahead.size() >= ahead_workers()) break;
    if (cache.textures.contains(frame) ||
        std::any_of(cache.ahead.begin(), cache.ahead.end(), [&](const auto& a) { return a.frame == frame; }))
      continue;
    // The workers read the tiles as the CPU holds them: GPU-newer ones are read back once
    // for this state of the document.
    if (cache.synced != cache.changes) {
      if (!sync_all_tiles_to_cpu(*app.store)) return false;
      cache.synced = cache.changes;
    }
    auto at = std::make_shared<Timeline>(t);
    at->current_frame = frame;
    std::promise<std::expected<std::vector<std::uint8_t>, std::string>> promise;
    FrameCache::Ahead& slot = cache.ahead.emplace_back();
    slot.frame = frame;
    slot.pixels = promise.get_future();
    slot.worker = std::jthread([promise = std::move(promise), layers = layers_at_frame(t, doc.layers_state, frame),
                                at = std::move(at), w = c.width, h = c.height](std::stop_token stop) mutable {
      promise.set_value(composite_ahead(stop, std::move(layers), std::move(at), w, h));
    });
  }
  return !cache.ahead.empty();
}

}  // namespace quoril
