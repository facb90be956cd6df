#include "app/animation/frame_cache.h"

#include <unistd.h>

#include <algorithm>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/frame/app_gpu.h"
#include "app/live_document.h"
#include "app/panels/timeline_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/retouch_host.h"
#include "canvas/compositor.h"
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
  if (cache.budget == 0) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    cache.budget = frame_cache_budget_for(pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0);
  }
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
  if (every_frame_playback(app)) keep_composited_frame(app);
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
  if (!every_frame_playback(app) || !app.gpu || !app.gpu->compositor || !app.device) return false;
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

}  // namespace quoril
