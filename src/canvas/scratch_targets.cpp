// Layer scratch rendering: canvas-sized targets, a layer's tiles drawn into one from the
// slot pages (64 tiles per pass), and the resample pass through an inverse affine.
#include "canvas/compositor.h"

#include "canvas/layer_stack.h"
#include "canvas/tile_residency.h"
#include "common/memory_guard.h"
#include "document/layers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

namespace {

// At most this many tiles go into one render pass, each with a uniform buffer of its own; 150
// present cells go out as passes of 64, 64 and 22.
constexpr std::size_t kScratchBatch = 64;
// The index just past the batch's 0 to 63, so a resample does not overwrite a uniform that belongs
// to a tile draw.
constexpr std::size_t kResampleUniform = 64;

// Eight pairs of floats, 8 x 8 = 64 bytes without padding, copied to the GPU as they lie here.
// Origins and extents are fractions of the sampled texture, not pixels. A new field also needs the
// buffer size in fill_scratch_draw_uniforms changed.
struct ScratchDrawUniform {
  float src_origin[2], src_extent[2], mask_origin[2], mask_extent[2];
  float col0[2], col1[2], translation[2], canvas_size[2];
};
static_assert(sizeof(ScratchDrawUniform) == 64);

// Widening w first keeps the product in 64 bits: 40000 x 40000 x 4 is 6.4 billion, which would
// wrap in 32.
std::uint64_t target_bytes(std::uint32_t w, std::uint32_t h) { return std::uint64_t{w} * h * 4; }

// Measures the textures themselves rather than the canvas, so a target left from another canvas
// size counts for what it really holds.
std::uint64_t canvas_targets_in_use(const Compositor& c) {
  std::uint64_t n = 0;
  auto add = [&](const std::optional<ScratchTarget>& t) {
    if (t) n += target_bytes(t->texture->width(), t->texture->height());
  };
  add(c.layer_scratch_target);
  for (const auto& [id, k] : c.keyed_layer_targets) add(k.target);
  for (const auto& g : c.ghost_targets) add(g);
  return n;
}

void write_uniform(Compositor& c, std::size_t index, const ScratchDrawUniform& u) {
  c.device->queue().write_buffer(c.scratch_draw_uniforms[index], 0,
                                 {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
}

std::shared_ptr<gpu::BindGroup> scratch_group(Compositor& c, const ViewRef& source,
                                              const ViewRef& mask,
                                              const std::shared_ptr<gpu::Sampler>& sampler,
                                              std::size_t uniform) {
  return c.device->create_bind_group(
      {"", c.pipelines.scratch_layout,
       {{0, source}, {1, mask}, {2, sampler},
        {3, gpu::BufferBinding{c.scratch_draw_uniforms[uniform]}}}});
}

void clear_only(Compositor& c, const ViewRef& target) {
  auto enc = c.device->create_command_encoder();
  clear_target(enc, target, {});
  c.device->queue().submit(enc.finish());
}

// Draws the present cells of `grid` into `target` (cleared first), with the mask grid's
// tiles as coverage where given.
std::expected<void, GpuTileError> draw_cells(Compositor& c, const TileGrid& grid,
                                             const TileGrid* mask, const ViewRef& target) {
  fill_scratch_draw_uniforms(c);
  reserve_tile_pages(*c.store, 160);
  // Both must be at least 1, since w - 1 and h - 1 below are unsigned and would wrap at 0. Both
  // callers turn an empty canvas away first.
  const std::uint32_t w = c.width, h = c.height;
  const std::uint64_t columns = tiles_across_of(w);
  const std::uint64_t cells = canvas_tile_total(w, h);
  std::vector<std::uint64_t> present;
  // The grid may be shorter or longer than the canvas's cell count, so the smaller bound holds.
  // Absent cells are skipped and keep the clear colour.
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(cells, grid.size()); ++i)
    if (grid[i]) present.push_back(i);
  // The clear normally comes with the first batch's pass. With no cells there is no batch, so the
  // target is cleared on its own.
  if (present.empty()) {
    clear_only(c, target);
    return {};
  }
  for (std::size_t first = 0; first < present.size(); first += kScratchBatch) {
    auto enc = c.device->create_command_encoder();
    struct Draw {
      std::shared_ptr<gpu::BindGroup> group;
      float x, y, vw, vh;
    };
    std::vector<Draw> draws;
    const std::size_t end = std::min(present.size(), first + kScratchBatch);
    for (std::size_t k = 0; k < end - first; ++k) {
      const std::uint64_t i = present[first + k];
      auto tile = make_tile_resident(grid[i]);
      // A failure abandons the batch being built. In the first batch that leaves the target not
      // even cleared; in a later one the earlier batches are already drawn, so the target is
      // incomplete after an error.
      if (!tile) return std::unexpected(tile.error());
      std::optional<ResidentTile> mask_tile;
      // The mask grid may be shorter than the layer's or have gaps; such a cell is drawn with
      // no_mask_view.
      if (mask && i < mask->size() && (*mask)[i]) {
        auto m = make_tile_resident((*mask)[i]);
        if (!m) return std::unexpected(m.error());
        mask_tile = *m;
      }
      const float x0 = float(i % columns * 256), y0 = float(i / columns * 256);
      // The part of the tile inside the canvas. On a canvas 600 wide the cell at x0 = 512 has 88
      // pixels left, so fx = 88 / 256 = 0.34375; a full cell gives 1. The lower bound keeps the
      // extent above zero.
      const float fx = std::max(std::min(float(w) - x0, 256.0f) / 256.0f, std::numeric_limits<float>::min());
      const float fy = std::max(std::min(float(h) - y0, 256.0f) / 256.0f, std::numeric_limits<float>::min());
      const float pw = float(tile->page.texture->width()), ph = float(tile->page.texture->height());
      ScratchDrawUniform u{};
      // From slot to page fractions: in a page 1024 wide, column 2 starts at 512 / 1024 = 0.5 and
      // a full tile spans 0.25. Scaling by fx and fy samples just the part that the viewport
      // shows, at one texel a pixel.
      u.src_origin[0] = tile->column * 256.0f / pw, u.src_origin[1] = tile->row * 256.0f / ph;
      u.src_extent[0] = 256.0f / pw * fx, u.src_extent[1] = 256.0f / ph * fy;
      if (mask_tile) {
        const float mw = float(mask_tile->page.texture->width()), mh = float(mask_tile->page.texture->height());
        u.mask_origin[0] = mask_tile->column * 256.0f / mw, u.mask_origin[1] = mask_tile->row * 256.0f / mh;
        u.mask_extent[0] = 256.0f / mw * fx, u.mask_extent[1] = 256.0f / mh * fy;
      } else {
        u.mask_extent[0] = fx, u.mask_extent[1] = fy;
      }
      u.col0[0] = 1, u.col1[1] = 1;
      u.canvas_size[0] = float(w), u.canvas_size[1] = float(h);
      write_uniform(c, k, u);
      const ViewRef mask_view = mask_tile ? mask_tile->page.unorm_view : c.pipelines.no_mask_view;
      // Keeps the viewport's corner inside the target, so its width and height are at least 1.
      const float vx = std::min(x0, float(w - 1)), vy = std::min(y0, float(h - 1));
      draws.push_back({scratch_group(c, tile->page.unorm_view, mask_view,
                                     c.pipelines.nearest_sampler, k),
                       vx, vy, std::min(float(w) - vx, 256.0f), std::min(float(h) - vy, 256.0f)});
    }
    // Only the first batch clears; the later ones load, or they would wipe the tiles drawn before
    // them.
    auto rp = enc.begin_render_pass(
        {"", target, first == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load, {}});
    rp.set_pipeline(c.pipelines.materialize);
    for (const Draw& d : draws) {
      // The viewport confines the triangle to its cell, which is how one pipeline places all the
      // tiles.
      rp.set_viewport(d.x, d.y, d.vw, d.vh);
      rp.set_bind_group(0, d.group);
      rp.draw(3);
    }
    rp.end();
    // Submitted before the next batch, which writes its own values into the same uniform buffers.
    c.device->queue().submit(enc.finish());
  }
  return {};
}

}  // namespace

// A side of 0 becomes 1, as a texture needs some extent. Listing Rgba8Unorm as a view format
// allows two views of the same texels: the sRGB one converts on access, the unorm one passes the
// stored values through.
ScratchTarget create_scratch_target(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  ScratchTarget t;
  t.texture = device.create_texture(
      {"scratch target", {std::max(width, 1u), std::max(height, 1u), 1}, 1,
       gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8UnormSrgb,
       gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
           gpu::TextureUsage::RenderAttachment,
       {gpu::TextureFormat::Rgba8Unorm}});
  t.srgb_view = t.texture->create_view();
  t.unorm_view = t.texture->create_view({gpu::TextureFormat::Rgba8Unorm, 0, 1});
  return t;
}

// Asks for count further targets on top of those already held, against both the budget and the
// memory guard. Nothing is reserved, so the caller has to create them itself; a refusal leaves its
// reason in status_message.
bool canvas_target_fits(Compositor& c, std::size_t count) {
  const std::uint64_t need = target_bytes(c.width, c.height) * count;
  if (canvas_targets_in_use(c) + need <= c.canvas_target_budget && allocation_may_succeed(need))
    return true;
  c.status_message = fmt::format(
      "Not enough memory for {} canvas-sized picture(s) of {} x {}: moved layers and onion "
      "ghosts are not shown",
      count, c.width, c.height);
  return false;
}

void fill_scratch_draw_uniforms(Compositor& c) {
  // The <= makes 65 buffers: 0 to 63 for a batch and 64 for kResampleUniform. Once they exist,
  // further calls do nothing.
  while (c.scratch_draw_uniforms.size() <= kScratchBatch)
    c.scratch_draw_uniforms.push_back(c.device->create_buffer(
        {"", 64, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}));
}

bool ensure_layer_scratch_target(Compositor& c) {
  // An outgrown target is let go before the budget check, so its bytes do not count against its
  // replacement.
  if (c.layer_scratch_target && (c.layer_scratch_target->texture->width() != c.width ||
                                 c.layer_scratch_target->texture->height() != c.height))
    c.layer_scratch_target.reset();
  if (c.layer_scratch_target) return true;
  if (!canvas_target_fits(c, 1)) return false;
  ScratchTarget t = create_scratch_target(*c.device, c.width, c.height);
  t.srgb_view.reset();  // only the plain view is used
  c.layer_scratch_target = std::move(t);
  return true;
}

std::expected<void, GpuTileError> render_layer_into_target(Compositor& c, const DocumentLayers& doc,
                                                           std::uint64_t layer_id,
                                                           const ViewRef& target, bool apply_mask) {
  const auto index = layer_index_of(doc, layer_id);
  // An unknown layer or an empty canvas is no error: the target comes back cleared.
  if (!index || c.width == 0 || c.height == 0) {
    clear_only(c, target);
    return {};
  }
  const Layer& layer = doc.layers[*index];
  const bool masked = apply_mask && layer.mask && layer.mask->enabled;
  return draw_cells(c, layer.tiles, masked ? &layer.mask->tiles : nullptr, target);
}

std::expected<void, GpuTileError> render_grid_into_target(Compositor& c, const TileGrid& grid,
                                                          const ViewRef& target) {
  if (c.width == 0 || c.height == 0) {
    clear_only(c, target);
    return {};
  }
  return draw_cells(c, grid, nullptr, target);
}

// Needs a layer_scratch_target that is already made and filled, and a destination other than that
// texture, which is being sampled here.
void resample_layer(Compositor& c, const ViewRef& destination, const Affine2x3& transform,
                    bool first) {
  fill_scratch_draw_uniforms(c);
  // The pass runs over destination pixels and looks up where each came from, hence the inverse. A
  // move by +10 in x gives a translation of -10: pixel 30 reads from 20.
  const Affine2x3 inv = invert_affine(transform);
  ScratchDrawUniform u{};
  u.src_extent[0] = u.src_extent[1] = 1;
  u.mask_extent[0] = u.mask_extent[1] = 1;
  u.col0[0] = inv[0], u.col0[1] = inv[1], u.col1[0] = inv[2], u.col1[1] = inv[3];
  u.translation[0] = inv[4], u.translation[1] = inv[5];
  u.canvas_size[0] = float(c.width), u.canvas_size[1] = float(c.height);
  write_uniform(c, kResampleUniform, u);
  auto group = scratch_group(c, c.layer_scratch_target->unorm_view, c.pipelines.no_mask_view,
                             c.pipelines.linear_sampler, kResampleUniform);
  auto enc = c.device->create_command_encoder();
  auto rp = enc.begin_render_pass(
      {"", destination, first ? gpu::LoadOp::Clear : gpu::LoadOp::Load, {}});
  // The first layer clears and replaces what the destination held; the later ones load it and
  // blend on top.
  rp.set_pipeline(first ? c.pipelines.resample_replace : c.pipelines.resample_blend);
  rp.set_bind_group(0, group);
  rp.draw(3);
  rp.end();
  c.device->queue().submit(enc.finish());
}

void empty_bind_caches(Compositor& c) {
  c.offscreen_cache.empty();
  c.onscreen_cache.empty();
  c.onscreen_key.reset();
}

void forget_released_pages(Compositor& c) {
  // An unchanged release count ends the call after one comparison, so it is cheap to repeat.
  const std::uint64_t releases = page_release_count(*c.store);
  if (c.cached_page_releases == releases) return;
  if (c.cached_page_releases) cache_counters().page_release_empties.fetch_add(1);
  empty_bind_caches(c);
  c.cached_page_releases = releases;
}

}  // namespace quoril
