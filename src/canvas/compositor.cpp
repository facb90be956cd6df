// Index: resources made at bring-up; canvas size and dirty flags; render list, uniforms and
// lookup textures; read-back.
#include "canvas/compositor.h"
#include "canvas/coarse_composite.h"

#include "canvas/composite_region.h"
#include "canvas/compositor_shaders.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/tile_readback.h"
#include "common/assert.h"
#include "document/layers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quoril {

namespace {

using gpu::BindingType;
using gpu::TextureFormat;
namespace Usage = gpu::TextureUsage;

constexpr std::uint32_t kTargetUsage =
    Usage::CopySrc | Usage::CopyDst | Usage::TextureBinding | Usage::RenderAttachment;

std::shared_ptr<gpu::BindGroupLayout> layout(gpu::Device& dev, const char* label,
                                             std::vector<gpu::BindGroupLayoutEntry> entries) {
  return dev.create_bind_group_layout({label, std::move(entries)});
}

gpu::BindGroupLayoutEntry tex(std::uint32_t b, std::optional<std::uint32_t> sampler = 2) {
  return {b, BindingType::Texture, false, sampler};
}
gpu::BindGroupLayoutEntry smp(std::uint32_t b) { return {b, BindingType::Sampler, false, {}}; }
gpu::BindGroupLayoutEntry ubo(std::uint32_t b) {
  return {b, BindingType::UniformBuffer, false, {}};
}

TargetPair make_pair(gpu::Device& dev, std::uint32_t size, const char* label) {
  TargetPair p;
  for (int i = 0; i < 2; ++i) {
    p.texture[i] = dev.create_texture({label, {size, size, 1}, 1, gpu::TextureDimension::D2,
                                       TextureFormat::Rgba16Float, kTargetUsage, {}});
    p.view[i] = p.texture[i]->create_view();
  }
  return p;
}

ViewRef solid_view(gpu::Device& dev, std::array<std::uint8_t, 4> rgba, const char* label) {
  auto t = dev.create_texture({label, {1, 1, 1}, 1, gpu::TextureDimension::D2,
                               TextureFormat::Rgba8Unorm, Usage::CopyDst | Usage::TextureBinding, {}});
  dev.queue().write_texture({t, 0, {}}, rgba, {0, 4, 1}, {1, 1, 1});
  return t->create_view();
}

std::shared_ptr<gpu::Buffer> uniform_buffer(gpu::Device& dev, std::uint64_t size) {
  return dev.create_buffer({"", size, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

template <typename T>
void write_block(gpu::Device& dev, const std::shared_ptr<gpu::Buffer>& buffer, const T& block) {
  dev.queue().write_buffer(buffer, 0,
                           {reinterpret_cast<const std::uint8_t*>(&block), sizeof(block)});
}

std::uint16_t half_bits(float v) {
  // `v` is already a half value in 0..1 (round_to_half), so this is exact.
  if (!(v > 0.0f)) return 0;
  int e = 0;
  const float m = std::frexp(v, &e);  // v = m x 2^e, m in [0.5, 1)
  const int exponent = e - 1 + 15;
  if (exponent <= 0) return static_cast<std::uint16_t>(std::lround(std::ldexp(v, 24)));
  const auto mant = static_cast<std::uint32_t>(std::lround((m * 2.0f - 1.0f) * 1024.0f));
  return static_cast<std::uint16_t>((exponent << 10) + mant);
}

}  // namespace

gpu::Color background_color(std::uint32_t packed) {
  const auto c = background_clear_color(packed);
  return {c[0], c[1], c[2], c[3]};
}

std::expected<std::unique_ptr<Compositor>, std::string> create_compositor(
    std::shared_ptr<gpu::Device> device, std::shared_ptr<TileStore> store) {
  auto c = std::make_unique<Compositor>();
  c->device = device;
  c->store = std::move(store);
  gpu::Device& dev = *device;
  CompositorPipelines& p = c->pipelines;
  gpu::SamplerDesc nearest;
  p.nearest_sampler = dev.create_sampler(nearest);
  gpu::SamplerDesc linear;
  linear.mag_filter = linear.min_filter = gpu::FilterMode::Linear;
  p.linear_sampler = dev.create_sampler(linear);

  p.pass_layout = layout(dev, "compositing pass", {tex(0), tex(1), smp(2), ubo(3), tex(4), tex(5)});
  p.resolve_layout = layout(dev, "resolve", {tex(0, 1), smp(1)});
  p.filter_layout = layout(dev, "filter", {tex(0, std::nullopt), ubo(1)});
  p.sharpen_layout = layout(dev, "sharpen", {tex(0, std::nullopt), ubo(1), tex(2, std::nullopt)});
  p.scratch_layout = layout(dev, "scratch draw", {tex(0), tex(1), smp(2), ubo(3)});
  p.mip_layout = layout(dev, "mip level", {tex(0, std::nullopt)});
  p.stroke_layout = layout(dev, "stroke pass",
                           {tex(0), tex(1), smp(2), {3, BindingType::UniformBuffer, true, {}}, tex(4),
                            tex(5), tex(6), tex(7), tex(8)});

  std::string error;
  auto make = [&](const char* label, const std::string& fs,
                  const std::shared_ptr<gpu::BindGroupLayout>& lay, std::uint32_t immediates,
                  TextureFormat format, std::optional<gpu::BlendState> blend = std::nullopt) {
    auto r = dev.create_render_pipeline({label, fullscreen_vertex_shader(), fs, {lay}, immediates,
                                         std::nullopt, format, blend});
    if (!r) {
      if (error.empty()) error = r.error();
      return std::shared_ptr<gpu::RenderPipeline>();
    }
    return *r;
  };
  p.layer = make("layer pass", layer_pass_shader(), p.pass_layout, 64, TextureFormat::Rgba16Float);
  for (std::uint32_t v = 0; v < p.layer_normal.size(); ++v)
    p.layer_normal[v] = make("normal layer pass", normal_layer_pass_shader(v & 2, v & 1), p.pass_layout, 64,
                             TextureFormat::Rgba16Float);
  p.adjustment =
      make("adjustment pass", adjustment_pass_shader(), p.pass_layout, 64, TextureFormat::Rgba16Float);
  p.clip_base = make("clip base", clip_base_shader(), p.pass_layout, 64, TextureFormat::Rgba16Float);
  p.resolve = make("resolve", resolve_shader(), p.resolve_layout, 16, TextureFormat::Rgba8Unorm);
  p.gaussian = make("gaussian", gaussian_filter_shader(), p.filter_layout, 0, TextureFormat::Rgba16Float);
  p.gaussian_vertical = make("gaussian vertical", gaussian_vertical_shader(), p.sharpen_layout, 0,
                             TextureFormat::Rgba16Float);
  p.motion = make("motion", motion_filter_shader(), p.filter_layout, 0, TextureFormat::Rgba16Float);
  p.median = make("median", median_filter_shader(), p.filter_layout, 0, TextureFormat::Rgba16Float);
  p.sharpen = make("sharpen", sharpen_filter_shader(), p.sharpen_layout, 0, TextureFormat::Rgba16Float);
  p.materialize =
      make("materialize", materialize_shader(), p.scratch_layout, 0, TextureFormat::Rgba8Unorm);
  p.resample_replace =
      make("resample", resample_shader(), p.scratch_layout, 0, TextureFormat::Rgba8Unorm);
  // Scratch pictures hold premultiplied colour: blending them by source alpha again would
  // darken every soft edge of the second and later cels.
  p.resample_blend = make(
      "resample blend", resample_shader(), p.scratch_layout, 0, TextureFormat::Rgba8Unorm,
      gpu::BlendState{{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha},
                      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}});
  p.mip = make("mip", mip_shader(), p.mip_layout, 0, TextureFormat::Rgba8UnormSrgb);
  p.reduce = make("reduce", reduce_shader(), p.mip_layout, 32, TextureFormat::Rgba8UnormSrgb);
  p.magnify = make("magnify", magnify_shader(), p.mip_layout, 16, TextureFormat::Rgba8UnormSrgb);
  p.stroke = make("stroke pass", stroke_pass_shader(), p.stroke_layout, 64, TextureFormat::Rgba16Float);
  if (!error.empty()) return std::unexpected(error);

  p.no_clip_view = solid_view(dev, {0, 0, 0, 0}, "no clip");
  p.no_mask_view = solid_view(dev, {255, 255, 255, 255}, "no mask");
  p.first_pass_buffer = uniform_buffer(dev, 48);
  p.first_pass_blue_alpha_buffer = uniform_buffer(dev, 48);
  p.second_pass_buffer = uniform_buffer(dev, 48);
  p.motion_buffer = uniform_buffer(dev, 32);
  p.median_buffer = uniform_buffer(dev, 32);
  p.sharpen_buffer = uniform_buffer(dev, 32);
  p.clip_base_buffer = uniform_buffer(dev, 16);

  c->stroke_buffer = uniform_buffer(dev, 64 * 256);
  for (auto& level : c->targets.levels) level = make_pair(dev, 256, "stack level");
  c->targets.ghost = make_pair(dev, 256, "ghost accumulation");
  c->targets.window = make_pair(dev, 768, "filter window");
  c->targets.window_blue_alpha =
      dev.create_texture({"filter window, blue and alpha", {768, 768, 1}, 1, gpu::TextureDimension::D2,
                          TextureFormat::Rgba16Float, kTargetUsage, {}});
  c->targets.window_blue_alpha_view = c->targets.window_blue_alpha->create_view();
  c->targets.clip_texture =
      dev.create_texture({"clip target", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                          TextureFormat::Rgba16Float, kTargetUsage, {}});
  c->targets.clip_view = c->targets.clip_texture->create_view();
  c->targets.bottom_texture =
      dev.create_texture({"knockout bottom", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                          TextureFormat::Rgba16Float, kTargetUsage, {}});
  c->targets.bottom_view = c->targets.bottom_texture->create_view();
  c->targets.resolved = dev.create_texture({"resolved tiles", {kResolvedStripTiles * 256, 256, 1}, 1, gpu::TextureDimension::D2,
                                            TextureFormat::Rgba8UnormSrgb, kTargetUsage, {TextureFormat::Rgba8Unorm}});
  c->targets.resolved_srgb_view = c->targets.resolved->create_view();
  c->targets.resolved_unorm_view = c->targets.resolved->create_view({TextureFormat::Rgba8Unorm, 0, 1});
  c->targets.resolved_reduce_group =
      dev.create_bind_group({"", p.mip_layout, {{0, c->targets.resolved_srgb_view}}});
  return c;
}

// ---------------------------------------------------------------- canvas size and dirty flags

std::uint32_t composite_mip_levels(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t side = std::max(width, height);
  if (side == 0) return 1;
  return std::min<std::uint32_t>(std::bit_width(side), 5);
}

CompositeLevels create_mip_level_bind_groups(gpu::Device& device,
                                             const std::shared_ptr<gpu::Texture>& texture,
                                             const std::shared_ptr<gpu::BindGroupLayout>& layout) {
  CompositeLevels out;
  const std::uint32_t n = texture->desc().mip_level_count;
  for (std::uint32_t i = 0; i < n; ++i)
    out.level_views.push_back(texture->create_view({std::nullopt, i, 1}));
  out.all_levels_view = texture->create_view();
  for (std::uint32_t i = 0; i + 1 < n; ++i)
    out.level_bind_groups.push_back(
        device.create_bind_group({"", layout, {{0, out.level_views[i]}}}));
  return out;
}

gpu::TextureDesc composite_texture_desc(std::uint32_t width, std::uint32_t height) {
  gpu::TextureDesc d;
  d.label = "reduced composite";
  d.size = {std::max(width >> 1, 1u), std::max(height >> 1, 1u), 1};
  // A canvas of one pixel has no smaller level: its chain is a pixel no view reads.
  d.mip_level_count = std::max(composite_mip_levels(width, height), 2u) - 1;
  d.format = TextureFormat::Rgba8UnormSrgb;
  d.usage = kTargetUsage;
  d.view_formats = {TextureFormat::Rgba8Unorm};
  return d;
}

namespace {

gpu::TextureDesc close_texture_desc(std::uint32_t width, std::uint32_t height) {
  gpu::TextureDesc d;
  d.label = "close composite";
  d.size = {std::max(width, 1u), std::max(height, 1u), 1};
  d.mip_level_count = 1;
  d.format = TextureFormat::Rgba8UnormSrgb;
  d.usage = kTargetUsage;
  d.view_formats = {TextureFormat::Rgba8Unorm};
  return d;
}

// Makes the close level `cols` x `rows` tiles (whole: the canvas), holding no tile yet.
void make_close_level(Compositor& c, std::uint32_t cols, std::uint32_t rows, bool whole) {
  CloseLevel& k = c.close;
  k = {};
  k.cols = cols;
  k.rows = rows;
  k.whole = whole;
  k.texture = c.device->create_texture(whole ? close_texture_desc(c.width, c.height)
                                             : close_texture_desc(cols * 256, rows * 256));
  k.srgb_view = k.texture->create_view();
  k.unorm_view = k.texture->create_view({TextureFormat::Rgba8Unorm, 0, 1});
  k.slot_tile.assign(std::uint64_t{cols} * rows, -1);
  c.close_reduce_group = c.device->create_bind_group({"", c.pipelines.mip_layout, {{0, k.srgb_view}}});
  std::fill(c.close_held.begin(), c.close_held.end(), 0);
  c.held_map_stale = true;
  ++c.close_generation;
}

// Gives slot `slot` to `tile`: what the slot held before is no longer held, and the tile
// waits for its composite unless the slot already holds it.
void give_slot(Compositor& c, std::uint64_t slot, std::uint64_t tile) {
  std::int64_t& held = c.close.slot_tile[slot];
  if (held == std::int64_t(tile)) return;
  if (held >= 0 && std::uint64_t(held) < c.close_held.size()) c.close_held[std::uint64_t(held)] = 0;
  held = std::int64_t(tile);
  c.close_held[tile] = 0;
  c.dirty[tile] = 1;
  c.recomposite_needed = true;
  c.held_map_stale = true;
}

}  // namespace

void drop_close_level(Compositor& c) {
  if (!c.close.texture) return;
  c.close = {};
  c.close_reduce_group.reset();
  std::fill(c.close_held.begin(), c.close_held.end(), 0);
  c.held_map_stale = true;
  ++c.close_generation;
}

void make_close_level_whole(Compositor& c) {
  if (c.close.whole || c.width == 0 || c.height == 0) return;
  const auto across = std::uint32_t(tiles_across_of(c.width)), down = std::uint32_t(tiles_across_of(c.height));
  make_close_level(c, across, down, true);
  for (std::uint64_t t = 0; t < c.close.slot_tile.size(); ++t) give_slot(c, t, t);
}

void place_close_level(Compositor& c, const std::optional<std::array<std::uint32_t, 4>>& range) {
  if (!range || c.width == 0 || c.height == 0) return;
  const auto across = std::uint32_t(tiles_across_of(c.width)), down = std::uint32_t(tiles_across_of(c.height));
  const auto& r = *range;
  // The tiles shown and one around them; a window of two more each way before it must grow,
  // so a small zoom or a pan does not make it again.
  const std::uint32_t need_cols = std::min(r[2] - r[0] + 3, across), need_rows = std::min(r[3] - r[1] + 3, down);
  if (c.close.whole) return;
  if (!c.close.texture || c.close.cols < need_cols || c.close.rows < need_rows) {
    const std::uint32_t cols = std::min(need_cols + 2, across), rows = std::min(need_rows + 2, down);
    if (cols == across && rows == down) return make_close_level_whole(c);
    make_close_level(c, cols, rows, false);
  }
  const std::uint32_t cols = c.close.cols, rows = c.close.rows;
  // The window's first tile: one before the view's, held so the window stays on the canvas.
  const std::uint32_t x0 = std::min(r[0] > 0 ? r[0] - 1 : 0, across - cols);
  const std::uint32_t y0 = std::min(r[1] > 0 ? r[1] - 1 : 0, down - rows);
  for (std::uint32_t y = y0; y < y0 + rows; ++y)
    for (std::uint32_t x = x0; x < x0 + cols; ++x)
      give_slot(c, std::uint64_t{y % rows} * cols + x % cols, std::uint64_t{y} * across + x);
}

bool close_level_complete(const Compositor& c) {
  return c.close.whole && std::all_of(c.close_held.begin(), c.close_held.end(), [](std::uint8_t h) { return h != 0; });
}

std::optional<std::array<std::uint32_t, 2>> close_slot_origin(const Compositor& c, std::uint64_t tile) {
  if (!c.close.texture || c.close.cols == 0) return std::nullopt;
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint64_t x = tile % across, y = tile / across;
  const std::uint64_t slot = (y % c.close.rows) * c.close.cols + x % c.close.cols;
  if (slot >= c.close.slot_tile.size() || c.close.slot_tile[slot] != std::int64_t(tile)) return std::nullopt;
  if (c.close.whole) return std::array<std::uint32_t, 2>{std::uint32_t(x * 256), std::uint32_t(y * 256)};
  return std::array<std::uint32_t, 2>{std::uint32_t(x % c.close.cols * 256), std::uint32_t(y % c.close.rows * 256)};
}

void refresh_held_map(Compositor& c) {
  if (!c.held_map_stale || c.width == 0 || c.height == 0) return;
  const auto across = std::uint32_t(tiles_across_of(c.width)), down = std::uint32_t(tiles_across_of(c.height));
  if (!c.held_map || c.held_map->width() != across || c.held_map->height() != down) {
    c.held_map = c.device->create_texture({"held tiles", {across, down, 1}, 1, gpu::TextureDimension::D2,
                                           TextureFormat::R8Unorm, Usage::CopyDst | Usage::TextureBinding, {}});
    c.held_map_view = c.held_map->create_view();
  }
  std::vector<std::uint8_t> texels(c.close_held.size());
  for (std::size_t t = 0; t < texels.size(); ++t) texels[t] = c.close_held[t] ? 255 : 0;
  c.device->queue().write_texture({c.held_map, 0, {}}, texels, {0, across, down}, {across, down, 1});
  c.held_map_stale = false;
}

void drop_kept_below(Compositor& c, std::uint64_t tile) {
  if (!c.kept_below[tile]) return;
  c.kept_below[tile].reset();
  --c.kept_below_count;
}

namespace {

// The size's bookkeeping: every tile dirty, the mip levels' flags, no resolve state.
void size_canvas(Compositor& c, std::uint32_t width, std::uint32_t height) {
  c.width = width;
  c.height = height;
  const std::uint64_t tiles = canvas_tile_total(width, height);
  c.dirty.assign(tiles, 1);
  c.undrawn.assign(tiles, 1);
  c.coarse_current.assign(tiles, 0);
  c.close_held.assign(tiles, 0);
  c.held_map_stale = true;
  c.shown_once = false;
  c.coarse_job.reset();  // a picture of the old size
  c.coarse_tried = false;
  c.first_look_level = 0;
  c.offered_levels.reset();
  c.kept_exact.clear();
  c.kept_exact_level = 0;
  c.offered_pictures.reset();
  c.mip_dirty.assign(composite_mip_levels(width, height), std::vector<std::uint8_t>(tiles, 0));
  c.resolve_cache = {};
  c.shared_readback.reset();
  c.kept_below.assign(tiles, std::nullopt);
  c.kept_below_count = 0;
  c.last_below_keys.assign(tiles, {});
  c.last_below_split.assign(tiles, 0);
}

void mark_tile_list(Compositor& c, std::span<const std::uint64_t> tiles, bool drop_kept) {
  const std::uint64_t across = tiles_across_of(c.width), down = tiles_across_of(c.height);
  const std::uint64_t total = c.dirty.size();
  const std::uint64_t reach = (std::uint64_t{c.expansion_margin} + 255) / 256;
  auto mark = [&](std::uint64_t t) {
    c.dirty[t] = 1;
    if (t < c.coarse_current.size()) c.coarse_current[t] = 0;
    if (t < c.kept_exact.size()) c.kept_exact[t] = 0;
    if (!drop_kept) return;
    if (t < c.kept_below.size()) drop_kept_below(c, t);
    if (t < c.last_below_keys.size()) c.last_below_keys[t].clear();
    if (t < c.last_below_split.size()) c.last_below_split[t] = 0;
  };
  for (std::uint64_t t : tiles) {
    QUORIL_ASSERT(t < total, "a dirty tile lies in the canvas grid");
    mark(t);
    if (reach == 0) continue;
    const std::uint64_t row = t / across, col = t % across;
    const std::uint64_t r0 = row > reach ? row - reach : 0, c0 = col > reach ? col - reach : 0;
    const std::uint64_t r1 = std::min(row + reach, down - 1), c1 = std::min(col + reach, across - 1);
    for (std::uint64_t r = r0; r <= r1; ++r)
      for (std::uint64_t k = c0; k <= c1; ++k)
        if (r * across + k < total) mark(r * across + k);
  }
  if (tiles.empty()) return;
  ++c.canvas_generation;
  c.recomposite_needed = true;
  c.shared_readback.reset();
}

void set_composite(Compositor& c, std::shared_ptr<gpu::Texture> made) {
  const gpu::TextureDesc d = composite_texture_desc(c.width, c.height);
  const auto& m = made ? made->desc() : d;
  const bool fits = made && m.size.width == d.size.width && m.size.height == d.size.height &&
                    m.mip_level_count == d.mip_level_count && m.format == d.format && m.usage == d.usage &&
                    m.view_formats == d.view_formats;
  c.reduced = fits ? std::move(made) : c.device->create_texture(d);
  c.levels = create_mip_level_bind_groups(*c.device, c.reduced, c.pipelines.mip_layout);
  c.resolve_cache = {};
}

}  // namespace

void reset_canvas(Compositor& c, std::uint32_t width, std::uint32_t height, std::shared_ptr<gpu::Texture> made) {
  c.awaited_composite.reset();  // one under way is freed by the worker once made
  drop_close_level(c);
  size_canvas(c, width, height);
  set_composite(c, std::move(made));
  if (!c.close_follows_view) make_close_level_whole(c);
}

void reset_canvas_awaiting(Compositor& c, std::uint32_t width, std::uint32_t height,
                           std::shared_ptr<gpu::TextureAllocation> allocation) {
  if (!allocation) return reset_canvas(c, width, height);
  size_canvas(c, width, height);
  // The old composite's memory goes before the new one's is filled.
  drop_close_level(c);
  c.reduced.reset();
  c.levels = {};
  c.awaited_composite = std::move(allocation);
  const char* hold = std::getenv("QUORIL_HOLD_CANVAS_TEXTURE");
  c.awaited_hold = hold ? hold : "";
}

bool land_awaited_composite(Compositor& c, bool wait) {
  if (!c.awaited_composite) return true;
  if (std::error_code error; !wait && !c.awaited_hold.empty() && std::filesystem::exists(c.awaited_hold, error))
    return false;
  const auto state = wait ? c.awaited_composite->wait() : c.awaited_composite->poll();
  if (state == gpu::TextureAllocation::State::Allocating) return false;
  const auto allocation = std::exchange(c.awaited_composite, nullptr);
  // Failed: made on this thread, its faults reported as for any texture.
  set_composite(c, allocation->texture());
  if (!c.close_follows_view) make_close_level_whole(c);
  return true;
}

void mark_all_tiles_dirty(Compositor& c) {
  std::fill(c.dirty.begin(), c.dirty.end(), 1);
  std::fill(c.coarse_current.begin(), c.coarse_current.end(), 0);
  c.kept_exact.clear();
  c.kept_exact_level = 0;
  for (auto& kept : c.kept_below) kept.reset();
  c.kept_below_count = 0;
  for (auto& keys : c.last_below_keys) keys.clear();
  std::fill(c.last_below_split.begin(), c.last_below_split.end(), 0);
  ++c.canvas_generation;
  c.recomposite_needed = true;
  c.shared_readback.reset();
}

void mark_tiles_dirty(Compositor& c, std::span<const std::uint64_t> tiles) { mark_tile_list(c, tiles, true); }

void mark_frame_tiles_dirty(Compositor& c, std::span<const std::uint64_t> tiles) {
  mark_tile_list(c, tiles, false);
}

// ---------------------------------------------------------------- per-document state

void refresh_render_list(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in) {
  const LayerListStamp stamp = layer_list_stamp(doc);
  if (c.render_list_stamp == stamp) return;
  c.render_list = build_render_order(doc);
  static const AdjustmentMap kNone;
  c.expansion_margin = expansion_margin(doc, c.render_list, in.adjustments ? *in.adjustments : kNone);
  c.render_list_stamp = stamp;
}

namespace {

// The Normal passes of a document mixed on its stored values, built once the first such
// document is composited: every other document never pays for them.
void ensure_stored_normal_pipelines(Compositor& c) {
  CompositorPipelines& p = c.pipelines;
  if (p.layer_normal_stored_tried) return;
  p.layer_normal_stored_tried = true;
  for (std::uint32_t v = 0; v < p.layer_normal_stored.size(); ++v) {
    auto r = c.device->create_render_pipeline({"stored normal layer pass", fullscreen_vertex_shader(),
                                                stored_normal_layer_pass_shader(v & 2, v & 1), {p.pass_layout}, 64,
                                                std::nullopt, TextureFormat::Rgba16Float, std::nullopt});
    if (r) p.layer_normal_stored[v] = *r;
  }
}

}  // namespace

void prepare_layer_uniforms(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in) {
  gpu::Device& dev = *c.device;
  if (doc.color_mixing == ColorMixing::StoredValues) ensure_stored_normal_pipelines(c);
  while (c.layer_uniforms.size() < doc.layers.size()) c.layer_uniforms.push_back(uniform_buffer(dev, sizeof(LayerUniform)));
  while (c.adjustment_uniforms.size() < doc.layers.size())
    c.adjustment_uniforms.push_back(uniform_buffer(dev, 16));
  while (c.clip_group_uniforms.size() < doc.layers.size()) c.clip_group_uniforms.push_back(uniform_buffer(dev, sizeof(LayerUniform)));
  refresh_render_list(c, doc, in);
  c.knocks_out = document_knocks_out(doc);
  static const AdjustmentMap kNone;
  const AdjustmentMap& adjustments = in.adjustments ? *in.adjustments : kNone;
  const FilterSpot spot = find_filter_layer(doc, c.render_list, adjustments);
  c.clip_flags = compute_clip_flags(doc, c.render_list, &adjustments, spot.found() ? spot.position : UINT64_MAX);
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    const float anim = animated_opacity(in.animation, layer.id);
    write_block(dev, c.layer_uniforms[i], layer_uniform(doc, layer, c.clip_flags[i], anim));
    if (c.clip_flags[i] & kClipGroupBase) write_block(dev, c.clip_group_uniforms[i], clip_group_uniform(doc, layer, anim));
    if (in.adjustments)
      if (auto it = in.adjustments->find(layer.id); it != in.adjustments->end())
        write_block(dev, c.adjustment_uniforms[i],
                    adjustment_uniform(layer, it->second, c.clip_flags[i], anim, doc.color_mixing));
  }
  while (c.folder_uniforms.size() < doc.folders.size()) c.folder_uniforms.push_back(uniform_buffer(dev, sizeof(LayerUniform)));
  for (std::size_t i = 0; i < doc.folders.size(); ++i)
    write_block(dev, c.folder_uniforms[i], folder_uniform(doc, doc.folders[i]));
}

void refresh_revision_textures(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in) {
  const LayerListStamp stamp = layer_list_stamp(doc);
  if (c.lookup_list == stamp) return;
  c.lookup_list = stamp;
  c.lookup_textures.clear();
  if (!in.adjustments) return;
  for (const Layer& layer : doc.layers) {
    auto it = in.adjustments->find(layer.id);
    if (it == in.adjustments->end()) continue;
    auto texels = lookup_texels(it->second.lookup);
    if (!texels) continue;
    std::vector<std::uint16_t> halves(texels->rgba.size());
    std::transform(texels->rgba.begin(), texels->rgba.end(), halves.begin(), half_bits);
    auto t = c.device->create_texture({"adjustment lookup", {texels->width, texels->height, 1}, 1,
                                       gpu::TextureDimension::D2, TextureFormat::Rgba16Float,
                                       Usage::CopyDst | Usage::TextureBinding, {}});
    c.device->queue().write_texture(
        {t, 0, {}}, {reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2},
        {0, texels->width * 8, texels->height}, {texels->width, texels->height, 1});
    c.lookup_textures[layer.id] = {t, t->create_view()};
  }
}

std::optional<std::vector<std::uint8_t>> composite_and_read_back(Compositor& c,
                                                                 const DocumentLayers& doc,
                                                                 const CompositeInputs& in) {
  if (recorded_tile_fault(*c.store)) return std::nullopt;
  // The picture read holds every tile: a frame's budgets do not apply.
  CompositeInputs whole = in;
  whole.tile_budget = ~std::uint64_t{0};
  whole.time_budget_ms = 0;
  if (!composite_canvas(c, doc, whole)) return std::nullopt;
  if (recorded_tile_fault(*c.store)) return std::nullopt;
  if (close_level_complete(c)) {
    auto pixels = read_back_composite(c);
    if (!pixels) return std::nullopt;
    return std::move(*pixels);
  }
  // Held only around the view (or not at all): the rest is composited again, a row of tiles
  // at a time, into the picture.
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::uint64_t{c.width} * c.height * 4);
  for (std::uint32_t y = 0; y < c.height; y += 256) {
    auto band = read_composite_region_as_composited(c, doc, in, {0, y, c.width - 1, std::min(y + 256, c.height) - 1});
    if (!band) return std::nullopt;
    pixels.insert(pixels.end(), band->begin(), band->end());
  }
  return pixels;
}

std::shared_ptr<const std::vector<std::uint8_t>> shared_composite_pixels(Compositor& c,
                                                                         const DocumentLayers& doc,
                                                                         const CompositeInputs& in) {
  if (recorded_tile_fault(*c.store)) return nullptr;
  const std::uint64_t bytes = std::uint64_t{c.width} * c.height * 4;
  if (c.shared_readback && c.shared_readback->size() == bytes) return c.shared_readback;
  auto pixels = composite_and_read_back(c, doc, in);
  if (!pixels) return nullptr;
  tile_to_straight_rgba8(*pixels);
  c.shared_readback = std::make_shared<const std::vector<std::uint8_t>>(std::move(*pixels));
  return c.shared_readback;
}

std::expected<std::vector<std::uint8_t>, std::string> read_back_composite(Compositor& c) {
  if (c.width == 0 || c.height == 0) return std::vector<std::uint8_t>{};
  land_awaited_composite(c, true);
  if (!c.close.whole) return std::unexpected(std::string("the composite is not held at full size"));
  return read_back_texture_region(*c.device, c.close.texture, 0, 0, c.width, c.height);
}

void upload_stroke_rect(gpu::Queue& queue, const StrokeTextures& textures, std::span<const std::uint8_t> color,
                        std::span<const std::uint8_t> coverage_bytes, const PixelRect& rect) {
  QUORIL_ASSERT(textures.color && rect.x1 >= rect.x0 && rect.y1 >= rect.y0 &&
                    rect.x1 < textures.color->width() && rect.y1 < textures.color->height(),
                "a stroke upload lies inside the stroke texture");
  const std::uint64_t pitch = textures.color->width();
  const auto w = std::uint32_t(rect.x1 - rect.x0 + 1), h = std::uint32_t(rect.y1 - rect.y0 + 1);
  queue.write_texture({textures.color, 0, {std::uint32_t(rect.x0), std::uint32_t(rect.y0), 0}}, color,
                      {(rect.x0 + rect.y0 * pitch) * 4, std::uint32_t(pitch * 4), h}, {w, h, 1});
  if (coverage_bytes.empty()) return;
  QUORIL_ASSERT(textures.coverage && coverage_bytes.size() == std::size_t{w} * h &&
                    rect.x1 < textures.coverage->width() && rect.y1 < textures.coverage->height(),
                "a coverage upload fills its rectangle inside the coverage texture");
  queue.write_texture({textures.coverage, 0, {std::uint32_t(rect.x0), std::uint32_t(rect.y0), 0}}, coverage_bytes,
                      {0, w, h}, {w, h, 1});
}

}  // namespace quoril
