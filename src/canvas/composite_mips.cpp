// The composite texture's mip chain for zoomed-out views, refreshed from dirty tile runs;
// and CPU-made pictures laid into a level of a texture.
#include "canvas/compositor.h"

#include "canvas/tile_readback.h"
#include "common/assert.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// The composite's levels, the full-size one included (none before its chain is made).
std::uint32_t level_count(const Compositor& c) {
  return c.reduced ? composite_mip_levels(c.width, c.height) : 0;
}

}  // namespace

std::uint32_t composite_view_level(const Compositor& c, float screen_per_canvas) {
  return c.reduced ? composite_view_level_for(c.width, c.height, screen_per_canvas) : 0;
}

std::uint32_t composite_view_level_for(std::uint32_t width, std::uint32_t height, float screen_per_canvas) {
  const std::uint32_t mips = composite_mip_levels(width, height);
  if (mips <= 1) return 0;
  const float s = screen_per_canvas;
  if (!std::isfinite(s) || !(s > 0.0f)) return 0;
  const double steps = std::floor(std::log2(std::max(1.0 / double(s), 1.0)));
  return static_cast<std::uint32_t>(std::min<double>(steps, mips - 1));
}

bool update_composite_mips(Compositor& c, gpu::CommandEncoder& encoder, bool enabled,
                           float screen_per_canvas) {
  land_awaited_composite(c, true);
  if (!enabled) return false;
  const std::uint32_t n = composite_view_level(c, screen_per_canvas);
  const bool looked = kept_levels_wanted_at(c, encoder, n);
  // Level 1 is made with each tile: the passes start at level 2.
  if (n < 2) return looked;
  bool any = false;
  for (std::uint32_t k = 1; k < n && !any; ++k)
    any = std::any_of(c.mip_dirty[k].begin(), c.mip_dirty[k].end(), [](std::uint8_t f) { return f; });
  if (!any) return looked;
  bool drew = looked;
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint64_t w = c.width, h = c.height;
  for (std::uint32_t k = 2; k <= n; ++k) {
    struct Run {
      std::uint64_t row, first, last;
    };
    std::vector<Run> runs;
    auto& flags = c.mip_dirty[k - 1];
    for (std::uint64_t i = 0; i < flags.size(); ++i) {
      if (!flags[i]) continue;
      const std::uint64_t row = i / across, col = i % across;
      if (!runs.empty() && runs.back().row == row && runs.back().last + 1 == col)
        runs.back().last = col;
      else
        runs.push_back({row, col, col});
    }
    std::fill(flags.begin(), flags.end(), 0);
    if (runs.empty()) continue;
    const std::uint64_t lw = std::max<std::uint64_t>(w >> k, 1), lh = std::max<std::uint64_t>(h >> k, 1);
    const std::uint64_t scale = std::uint64_t{1} << k;
    auto rp = encoder.begin_render_pass({"", c.levels.level_views[k - 1], gpu::LoadOp::Load, {}});
    rp.set_pipeline(c.pipelines.mip);
    rp.set_bind_group(0, c.levels.level_bind_groups[k - 2]);
    for (const Run& r : runs) {
      const std::uint64_t x0 = std::min(lw, std::min(w, r.first * 256) >> k);
      const std::uint64_t x1 = std::min(lw, (std::min(w, (r.last + 1) * 256) + scale - 1) / scale);
      const std::uint64_t y0 = std::min(lh, std::min(h, r.row * 256) >> k);
      const std::uint64_t y1 = std::min(lh, (std::min(h, (r.row + 1) * 256) + scale - 1) / scale);
      if (x1 <= x0 || y1 <= y0) continue;
      rp.set_viewport(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
      rp.set_scissor_rect(std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                          std::uint32_t(y1 - y0));
      rp.draw(3);
      drew = true;
    }
    rp.end();
  }
  return drew;
}

void reduce_whole_close_level(Compositor& c) {
  land_awaited_composite(c, true);
  if (!c.close.whole || c.levels.level_views.empty()) return;
  const ViewRef& first = c.levels.level_views[0];
  auto encoder = c.device->create_command_encoder();
  auto rp = encoder.begin_render_pass({"", first, gpu::LoadOp::Load, {}});
  rp.set_pipeline(c.pipelines.reduce);
  rp.set_bind_group(0, c.close_reduce_group);
  const float imm[8] = {0, 0, 0, 0, float(c.width - 1), float(c.height - 1), 0, 0};
  rp.set_immediates(0, {reinterpret_cast<const std::uint8_t*>(imm), sizeof(imm)});
  rp.draw(3);
  rp.end();
  c.device->queue().submit(encoder.finish());
  ++c.whole_reductions;
  for (std::size_t k = 1; k < c.mip_dirty.size(); ++k) std::fill(c.mip_dirty[k].begin(), c.mip_dirty[k].end(), 1);
}

std::shared_ptr<gpu::Texture> copy_first_reduced_level(Compositor& c) {
  land_awaited_composite(c, true);
  if (!c.reduced || c.levels.level_views.empty()) return nullptr;
  const std::uint32_t w = c.reduced->width(), h = c.reduced->height();
  auto level = c.device->create_texture({"kept first level", {w, h, 1}, 1, gpu::TextureDimension::D2,
                                         gpu::TextureFormat::Rgba8UnormSrgb,
                                         gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
  auto encoder = c.device->create_command_encoder();
  encoder.copy_texture_to_texture({c.reduced, 0, {}}, {level, 0, {}}, {w, h, 1});
  c.device->queue().submit(encoder.finish());
  return level;
}

bool put_first_reduced_level(Compositor& c, const std::shared_ptr<gpu::Texture>& level) {
  land_awaited_composite(c, true);
  if (!level || !c.reduced || c.levels.level_views.empty() || level->width() != c.reduced->width() ||
      level->height() != c.reduced->height())
    return false;
  auto encoder = c.device->create_command_encoder();
  encoder.copy_texture_to_texture({level, 0, {}}, {c.reduced, 0, {}}, {level->width(), level->height(), 1});
  c.device->queue().submit(encoder.finish());
  for (std::size_t k = 1; k < c.mip_dirty.size(); ++k) std::fill(c.mip_dirty[k].begin(), c.mip_dirty[k].end(), 1);
  return true;
}

std::uint32_t composite_level_covering(const Compositor& c, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t levels = level_count(c);
  std::uint32_t level = 0;
  while (level + 1 < levels && (c.width >> (level + 1)) >= width && (c.height >> (level + 1)) >= height) ++level;
  return level;
}

std::expected<std::vector<std::uint8_t>, std::string> read_back_composite_level(Compositor& c, std::uint32_t level) {
  land_awaited_composite(c, true);
  if (level >= level_count(c)) return std::unexpected(std::string("the composite has no such level"));
  if (level == 0) return read_back_composite(c);
  gpu::Device& device = *c.device;
  auto encoder = device.create_command_encoder();
  update_composite_mips(c, encoder, true, 1.0f / static_cast<float>(1u << level));
  device.queue().submit(encoder.finish());
  const std::uint32_t w = std::max(c.width >> level, 1u), h = std::max(c.height >> level, 1u);
  return read_back_texture_rgba(device, c.reduced, 0, 0, w, h, make_region_readback_buffer(device, w, h), level - 1);
}

void upload_canvas_rect(gpu::Queue& queue, const std::shared_ptr<gpu::Texture>& upload_texture,
                        std::span<const std::uint8_t> canvas_rgba, std::uint32_t canvas_width,
                        std::vector<std::uint8_t>& staging, const PixelRect& rect, std::uint32_t mip_level) {
  QUORIL_ASSERT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "an upload rectangle is not inverted");
  const std::uint64_t w = rect.x1 - rect.x0 + 1, h = rect.y1 - rect.y0 + 1;
  staging.clear();
  staging.reserve(w * h * 4);
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    const std::uint64_t begin = (y * canvas_width + rect.x0) * 4;
    const std::uint64_t end = (y * canvas_width + rect.x1) * 4 + 4;
    QUORIL_ASSERT(end <= canvas_rgba.size(), "an upload row lies inside the canvas buffer");
    staging.insert(staging.end(), canvas_rgba.begin() + std::ptrdiff_t(begin),
                   canvas_rgba.begin() + std::ptrdiff_t(end));
  }
  queue.write_texture({upload_texture, mip_level, {std::uint32_t(rect.x0), std::uint32_t(rect.y0), 0}},
                      staging, {0, std::uint32_t(w * 4), std::uint32_t(h)},
                      {std::uint32_t(w), std::uint32_t(h), 1});
}

}  // namespace quoril
