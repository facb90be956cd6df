// The document composite: every dirty tile composited again and resolved into the composite
// texture, in batches of tiles per command encoder; the first top-level spatial filter is
// applied over a 768 x 768 window of the tile and its neighbours.
#include "canvas/compositor.h"
#include "canvas/coarse_composite.h"
#include "canvas/composite_keep.h"

#include "canvas/cpu/filter_blocks.h"
#include "canvas/layer_stack.h"
#include "canvas/mixing_pickup.h"
#include "canvas/tile_readback.h"
#include "canvas/tile_residency.h"
#include "common/assert.h"
#include "document/layers.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

namespace quoril {

namespace {

template <std::size_t N>
void write_words(gpu::Device& dev, const std::shared_ptr<gpu::Buffer>& buffer,
                 const std::array<std::uint32_t, N>& words) {
  dev.queue().write_buffer(buffer, 0,
                           {reinterpret_cast<const std::uint8_t*>(words.data()), N * 4});
}

void run_filter_draw(gpu::CommandEncoder& encoder, gpu::Device& device,
                     const std::shared_ptr<gpu::RenderPipeline>& pipeline,
                     const std::shared_ptr<gpu::BindGroupLayout>& layout, const ViewRef& source,
                     const ViewRef& target, const std::shared_ptr<gpu::Buffer>& uniform,
                     const ScissorRect& scissor, const ViewRef& centre = nullptr) {
  std::vector<gpu::BindGroupEntry> entries{{0, source}, {1, gpu::BufferBinding{uniform}}};
  if (centre) entries.push_back({2, centre});
  auto group = device.create_bind_group({"", layout, std::move(entries)});
  auto rp = encoder.begin_render_pass({"", target, gpu::LoadOp::Clear, {}});
  rp.set_scissor_rect(scissor.x, scissor.y, scissor.width, scissor.height);
  rp.set_pipeline(pipeline);
  rp.set_bind_group(0, group);
  rp.draw(3);
  rp.end();
}

// Records the filter's passes over the window pair (window 0 holds the tile and its
// neighbours as composited below the filter layer); returns the window holding the result.
std::uint32_t apply_tile_filter(Compositor& c, gpu::CommandEncoder& encoder, const ViewRef& centre,
                                const FilterSpot& spot, std::uint64_t tile) {
  gpu::Device& dev = *c.device;
  const auto& p = c.pipelines;
  const TargetPair& w = c.targets.window;
  const ValidRect v = window_valid_rect(tile, tiles_across_of(c.width), c.width, c.height);
  // Horizontally twice, red and green into window 1 and blue and alpha into their own
  // window, then vertically from both back into window 0.
  auto blur = [&](float radius) {
    write_words(dev, p.first_pass_buffer, gaussian_block(true, radius, spot.margin, v));
    write_words(dev, p.first_pass_blue_alpha_buffer,
                gaussian_block(true, radius, spot.margin, v, BlurChannels::BlueAlpha));
    write_words(dev, p.second_pass_buffer, gaussian_block(false, radius, spot.margin, v));
    run_filter_draw(encoder, dev, p.gaussian, p.filter_layout, w.view[0], w.view[1],
                    p.first_pass_buffer, horizontal_blur_scissor(spot.margin));
    run_filter_draw(encoder, dev, p.gaussian, p.filter_layout, w.view[0],
                    c.targets.window_blue_alpha_view, p.first_pass_blue_alpha_buffer,
                    horizontal_blur_scissor(spot.margin));
    run_filter_draw(encoder, dev, p.gaussian_vertical, p.sharpen_layout, w.view[1], w.view[0],
                    p.second_pass_buffer, kCentreScissor, c.targets.window_blue_alpha_view);
  };
  switch (spot.kind) {
    case 3:
      write_words(dev, p.motion_buffer, motion_block(spot.first, spot.second_bits, v));
      run_filter_draw(encoder, dev, p.motion, p.filter_layout, w.view[0], w.view[1],
                      p.motion_buffer, kCentreScissor);
      return 1;
    case 5:
      write_words(dev, p.median_buffer, median_block(spot.first, v));
      run_filter_draw(encoder, dev, p.median, p.filter_layout, w.view[0], w.view[1],
                      p.median_buffer, kCentreScissor);
      return 1;
    case 0:
    case 1:
    case 4:
      blur(sharpen_blur_radius(spot.second_bits));
      write_words(dev, p.sharpen_buffer, sharpen_block(spot.first, spot.extra, spot.kind));
      run_filter_draw(encoder, dev, p.sharpen, p.sharpen_layout, w.view[0], w.view[1],
                      p.sharpen_buffer, kCentreScissor, centre);
      return 1;
    default:
      blur(spot.first);
      return 0;
  }
}

// ---- the kept bottom of a tile's stack

// Kept pictures take at most this much memory together (512 KiB a tile).
constexpr std::uint64_t kKeptBelowBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kKeptTileBytes = 256 * 256 * 8;

bool is_adjustment_layer(const CompositeInputs& in, const Layer& layer) {
  return in.adjustments && in.adjustments->contains(layer.id);
}

// How many leading render items a kept picture may hold: plain layers of the top level, drawn
// from their own tiles. A folder, an adjustment or a layer moved by its keyed transform ends it.
std::uint64_t keepable_items(const Compositor& c, const DocumentLayers& doc, const CompositeInputs& in) {
  // A knockout reads the bottom picture, which a stack started from a kept picture lacks.
  if (c.knocks_out) return 0;
  std::uint64_t pos = 0;
  for (; pos < c.render_list.size(); ++pos) {
    const RenderItem& item = c.render_list[pos];
    if (item.kind != RenderItemKind::Layer || item.depth != 0 || item.key >= doc.layers.size()) break;
    const Layer& layer = doc.layers[item.key];
    if (is_adjustment_layer(in, layer)) break;
    if (c.keyed_key && c.keyed_layer_targets.contains(layer.id)) break;
  }
  return pos;
}

// The stack may start from a picture of the items below `pos`: the item there owes nothing to
// the state of the items below but their picture (it is a layer that clips to nothing).
bool splits_cleanly(const Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
                    std::uint64_t pos) {
  if (pos >= c.render_list.size()) return true;
  const RenderItem& item = c.render_list[pos];
  if (item.kind != RenderItemKind::Layer || item.key >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[item.key];
  return !layer.clipped && !is_adjustment_layer(in, layer);
}

void take_tile(const TileGrid& grid, std::uint64_t cell, const Tile*& at, std::weak_ptr<Tile>& alive) {
  if (cell < grid.size() && grid[cell]) at = grid[cell].get(), alive = grid[cell];
}

KeptItemKey kept_item_key(const Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
                          std::uint64_t pos, std::uint64_t tile) {
  const std::uint64_t index = c.render_list[pos].key;
  const Layer& layer = doc.layers[index];
  KeptItemKey k;
  k.layer_id = layer.id;
  k.visible = layer.visible;
  take_tile(layer.tiles, tile, k.tile, k.tile_alive);
  if (layer.mask && layer.mask->enabled) take_tile(layer.mask->tiles, tile, k.mask, k.mask_alive);
  const std::uint8_t clip = index < c.clip_flags.size() ? c.clip_flags[index] : 0;
  const LayerUniform u = layer_uniform(doc, layer, clip, animated_opacity(in.animation, layer.id));
  static_assert(sizeof(u) == sizeof(k.block));
  std::memcpy(k.block.data(), &u, sizeof(u));
  return k;
}

bool kept_picture_fits(const Compositor& c) { return (c.kept_below_count + 1) * kKeptTileBytes <= kKeptBelowBytes; }

// The whole list into level 0, from the tile's kept bottom when it still holds; keeps for the
// next one the bottom below the lowest layer that changed over the tile's last two composites.
// The passes drawn are those of a composite from the background up, so the picture is the same.
std::expected<std::uint32_t, GpuTileError> render_keeping_below(const StackCall& call, std::uint64_t keepable,
                                                                 LayerStackState& state) {
  Compositor& c = *call.compositor;
  const DocumentLayers& doc = *call.doc;
  const CompositeInputs& in = *call.inputs;
  const std::uint64_t tile = call.tile;
  TargetPair& level0 = c.targets.levels[0];
  std::vector<KeptItemKey> now;
  now.reserve(keepable);
  for (std::uint64_t pos = 0; pos < keepable; ++pos) now.push_back(kept_item_key(c, doc, in, pos, tile));
  std::vector<KeptItemKey>& last = c.last_below_keys[tile];
  std::uint64_t unchanged = 0;
  while (unchanged < now.size() && unchanged < last.size() && last[unchanged].same_as(now[unchanged])) ++unchanged;
  // What stayed over the last two steps is kept: a tile whose changing layers take turns
  // keeps what lies below all of them, and a bottom changed by one step is not kept at once.
  std::uint64_t split = std::min(unchanged, c.last_below_split[tile]);
  while (split > 0 && !splits_cleanly(c, doc, in, split)) --split;

  std::optional<KeptBelow>& kept = c.kept_below[tile];
  std::uint64_t from = 0;
  if (kept && kept->background == in.background && kept->items.size() <= now.size() &&
      splits_cleanly(c, doc, in, kept->items.size()) &&
      std::equal(kept->items.begin(), kept->items.end(), now.begin(),
                 [](const KeptItemKey& a, const KeptItemKey& b) { return a.same_as(b); }))
    from = kept->items.size();
  else
    drop_kept_below(c, tile);

  state = LayerStackState{};
  if (from > 0) {
    call.encoder->copy_texture_to_texture({kept->texture, 0, {}}, {level0.texture[0], 0, {}}, {256, 256, 1});
    state.has_content[0] = kept->has_content;
  } else {
    clear_target(*call.encoder, level0.view[0], background_color(in.background));
  }
  // Keeping costs a copy, and a software renderer waits for the tile's passes to end before
  // it: worth it only where the picture saves two passes or more.
  auto drawn = [&](std::uint64_t begin, std::uint64_t end) {
    return std::count_if(now.begin() + std::ptrdiff_t(begin), now.begin() + std::ptrdiff_t(end),
                         [](const KeptItemKey& k) { return k.visible && k.tile; });
  };
  if (split > from && drawn(from, split) >= 2) {
    if (auto r = render_layer_stack(call, from, split, state); !r) return std::unexpected(r.error());
    if (!kept && kept_picture_fits(c)) {
      kept.emplace();
      ++c.kept_below_count;
      kept->texture = c.device->create_texture({"kept stack bottom", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                                gpu::TextureFormat::Rgba16Float,
                                                gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
    }
    if (kept) {
      call.encoder->copy_texture_to_texture({level0.texture[state.current[0]], 0, {}}, {kept->texture, 0, {}},
                                            {256, 256, 1});
      kept->items.assign(now.begin(), now.begin() + std::ptrdiff_t(split));
      kept->background = in.background;
      kept->has_content = state.has_content[0];
    }
    from = split;
  }
  if (auto r = render_layer_stack(call, from, c.render_list.size(), state); !r) return std::unexpected(r.error());
  last = std::move(now);
  c.last_below_split[tile] = unchanged;
  return state.current[0];
}

// One tile into level 0: the whole list, or on the filter path the items below the filter
// layer for the tile and its neighbours, the filter over the window, the filter result and
// the items above it. Neighbours go into their own submitted encoders when asked.
std::expected<std::uint32_t, GpuTileError> render_tile(const StackCall& call, const FilterSpot& spot,
                                                       bool submit_neighbours, std::uint64_t keepable) {
  Compositor& c = *call.compositor;
  gpu::Device& dev = *c.device;
  const DocumentLayers& doc = *call.doc;
  const std::uint64_t tile = call.tile;
  const std::uint64_t across = tiles_across_of(c.width), down = tiles_across_of(c.height);
  const std::uint64_t list_size = c.render_list.size();
  TargetPair& level0 = c.targets.levels[0];
  LayerStackState state;
  if (!spot.found() && keepable > 0 && tile < c.kept_below.size())
    return render_keeping_below(call, keepable, state);
  if (!spot.found()) return render_stack_offscreen(call, 0, list_size, state);
  const std::int64_t col = std::int64_t(tile % across), row = std::int64_t(tile / across);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const std::int64_t nc = col + dx, nr = row + dy;
      if (nc < 0 || nr < 0 || nc >= std::int64_t(across) || nr >= std::int64_t(down)) continue;
      std::optional<gpu::CommandEncoder> own;
      StackCall ncall = call;
      ncall.tile = std::uint64_t(nr) * across + std::uint64_t(nc);
      if (submit_neighbours) ncall.encoder = &own.emplace(dev.create_command_encoder());
      ncall.slot = 0;
      write_stroke_block(ncall);
      auto r = render_stack_offscreen(ncall, 0, spot.position, state);
      if (!r) return std::unexpected(r.error());
      copy_tile_into_window(*ncall.encoder, level0.texture[*r], c.targets.window.texture[0],
                            std::uint32_t(256 + 256 * dx), std::uint32_t(256 + 256 * dy));
      if (own) dev.queue().submit(own->finish());
    }
  write_stroke_block(call);  // the neighbours used slot 0 too
  auto below = render_stack_offscreen(call, 0, spot.position, state);
  if (!below) return std::unexpected(below.error());
  gpu::CommandEncoder& encoder = *call.encoder;
  copy_tile_into_window(encoder, level0.texture[state.current[0]], c.targets.window.texture[0]);
  const std::uint32_t result = apply_tile_filter(c, encoder, level0.view[state.current[0]], spot, tile);
  const Layer& layer = doc.layers.at(spot.layer_index);
  ViewRef clip_view = c.pipelines.no_clip_view;
  std::array<float, 4> clip_rect = kFullRect;
  if (layer.clipped && state.has_content[0]) {
    auto base = resolve_clip_base(call, state.clip_base[0]);
    if (!base) return std::unexpected(base.error());
    if (base->view) clip_view = base->view, clip_rect = base->rect;
  }
  ViewRef mask_view = c.pipelines.no_mask_view;
  std::array<float, 4> mask_rect = kFullRect;
  if (layer.mask && layer.mask->enabled && tile < layer.mask->tiles.size() && layer.mask->tiles[tile]) {
    auto r = make_tile_resident(layer.mask->tiles[tile]);
    if (!r) return std::unexpected(r.error());
    mask_view = r->page.unorm_view;
    mask_rect = slot_rect(*r->page.texture, r->column, r->row);
  }
  const PassBinding pass{&dev, c.pipelines.adjustment, c.pipelines.pass_layout,
                         c.pipelines.nearest_sampler};
  const float third = 1.0f / 3.0f;
  state.current[0] = draw_cached_pass(
      encoder, pass, *call.cache, {spot.layer_index, tile, PassKind::FilterResult, state.current[0]},
      level0, state.current[0], c.targets.window.view[result], clip_view, mask_view,
      c.adjustment_uniforms[spot.layer_index],
      make_immediates({third, third, third, third}, clip_rect, mask_rect, 0,
                      std::uint32_t(col * 256), std::uint32_t(row * 256)));
  if (auto r = render_layer_stack(call, spot.position + 1, list_size, state); !r)
    return std::unexpected(r.error());
  return state.current[0];
}

// Every pixel of the tile is opaque, read from its stored bytes without unpacking them; false
// where its newest pixels are only on the GPU or the blob is not plainly whole.
bool tile_fully_opaque(const TileRef& tile) {
  SharedBytes held;
  {
    std::lock_guard lock(tile->mutex);
    if (tile->state.gpu_dirty) return false;
    held = tile->state.packed;
  }
  if (held.size() == kRawBlobBytes && held[0] == 0) {
    std::uint32_t all = 0xffffffffu;
    for (std::size_t i = 0; i < kTilePixels; ++i) {
      std::uint32_t pixel;
      std::memcpy(&pixel, held.data() + 1 + i * 4, 4);
      all &= pixel;
    }
    return (all >> 24) == 0xff;
  }
  // Runs: 8-byte records of a little-endian pixel count and the pixel; the counts must fill
  // the tile exactly (a short blob reads as transparent past its runs).
  if (held.empty() || held[0] != 1 || (held.size() - 1) % 8 != 0) return false;
  std::uint64_t pixels = 0;
  for (std::size_t at = 1; at < held.size(); at += 8) {
    const std::uint32_t count = std::uint32_t(held[at]) | std::uint32_t(held[at + 1]) << 8 |
                                std::uint32_t(held[at + 2]) << 16 | std::uint32_t(held[at + 3]) << 24;
    if (count > 0 && held[at + 7] != 0xff) return false;
    pixels += count;
  }
  return pixels == kTilePixels;
}

// Whether any tile of this composite can be one layer's own bytes: no layer is an adjustment,
// no knockout reads the bottom, no previews, onion ghosts, keyed moves, animated opacity or
// filter, and the document mixes in linear light. Folders are looked at tile by tile.
bool covering_copies_apply(const Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
                           const FilterSpot& spot, bool on_screen) {
  if (!c.copies_covering_layers || on_screen || spot.found() || in.animation || !c.ghosts.empty() ||
      c.knocks_out || !c.keyed_layer_targets.empty())
    return false;
  if (pass_code(BlendMode::Normal, false, doc.color_mixing) != 0) return false;
  for (const RenderItem& item : c.render_list) {
    if (item.kind != RenderItemKind::Layer) {
      if (item.folder_index >= doc.folders.size()) return false;
      continue;
    }
    if (item.key >= doc.layers.size()) return false;
    if (in.adjustments && in.adjustments->contains(doc.layers[item.key].id)) return false;
  }
  return true;
}

// A folder that gives its content to what lies below unchanged where that content is opaque:
// Normal or Pass Through, at full opacity and Fill, its mask (if any) off. Normal at alpha 1
// over anything is its source, so the folder's level holds its top opaque layer's bytes and
// passes them on as they are.
bool folder_passes_opaque_content(const DocumentLayers& doc, const FolderNode& f) {
  return (f.blend_mode == BlendMode::Normal || f.blend_mode == BlendMode::PassThrough) && f.opacity == 1.0f &&
         std::clamp(f.fill, 0.0f, 1.0f) == 1.0f && !(doc.folder_masks.contains(f.id) && doc.folder_masks.at(f.id).enabled);
}

// The tile of the layer whose own bytes are the tile's whole picture, if one is: the topmost
// visible layer with pixels there is drawn plainly (Normal, full opacity and Fill, no mask, no
// clipping either way, no knockout) and opaque all over the tile, and every folder it lies in
// passes its opaque content on unchanged. Normal at alpha 1 gives the source whatever lies
// below, so its composite is its bytes. Layers above with no pixels there draw nothing, and so
// do the folders that hold only such layers; hidden ones draw nothing either.
const TileRef* covering_layer_tile(const Compositor& c, const DocumentLayers& doc, std::uint64_t tile) {
  // The folders around the place the walk down the list has reached: how many are hidden, and
  // how many change what they hold.
  std::uint32_t hidden = 0, changing = 0;
  std::vector<std::pair<bool, bool>> open;
  for (std::size_t pos = c.render_list.size(); pos-- > 0;) {
    const RenderItem& item = c.render_list[pos];
    if (item.kind == RenderItemKind::GroupEnd) {  // walking down: the folder's top
      const FolderNode& f = doc.folders[item.folder_index];
      open.emplace_back(!f.visible, !folder_passes_opaque_content(doc, f));
      hidden += open.back().first, changing += open.back().second;
      continue;
    }
    if (item.kind == RenderItemKind::GroupBegin) {
      if (open.empty()) return nullptr;  // not a list of whole folders: the passes decide
      hidden -= open.back().first, changing -= open.back().second;
      open.pop_back();
      continue;
    }
    const std::uint64_t index = item.key;
    const Layer& layer = doc.layers[index];
    if (!layer.visible || hidden > 0) continue;
    if (tile >= layer.tiles.size() || !layer.tiles[tile]) continue;
    const TileRef* t = &layer.tiles[tile];
    const std::uint8_t clip_flag = index < c.clip_flags.size() ? c.clip_flags[index] : 0;
    const bool plain = layer.blend_mode == BlendMode::Normal && layer.opacity == 1.0f &&
                       std::clamp(layer.fill_opacity, 0.0f, 1.0f) == 1.0f && !(layer.mask && layer.mask->enabled) &&
                       !layer.clipped && clip_flag == 0 && !layer_knocks_out(layer, clip_flag);
    return plain && changing == 0 && tile_fully_opaque(*t) ? t : nullptr;
  }
  return nullptr;
}

// Where the tile's picture goes: its slot of the close level where that holds it (and whether
// it does), else its place in the resolved strip: the one a reader gave it, or `place` (the
// tile's place in its batch, so that every tile of a batch keeps its picture there until the
// batch's reduce pass has read it).
std::pair<std::array<std::uint32_t, 2>, bool> resolved_place(const Compositor& c, std::uint64_t tile,
                                                             std::uint32_t place) {
  if (const auto slot = close_slot_origin(c, tile)) return {*slot, true};
  if (!c.strip_places.empty()) {
    place = 0;
    for (const auto& [listed, at] : c.strip_places)
      if (listed == tile) place = at;
  }
  QUORIL_ASSERT(place < kResolvedStripTiles, "a batch's tiles fit the resolved strip");
  return {{place * 256, 0}, false};
}

// One tile's part of the reduced chain's first level, drawn at its batch's end together with
// the others': on a software renderer each render pass costs far more to start and wait for
// than its pixels take, and a tile's own pass was most of a copied tile's time.
struct ReduceDraw {
  std::shared_ptr<gpu::BindGroup> source;
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<float, 8> imm{};
};

// The tile's picture, written to `source` at `at` (w x h of it), marked held where that is the
// close level, and its part of the reduced chain's first level queued for the batch's pass.
void queue_tile_reduce(Compositor& c, std::vector<ReduceDraw>& reduces, std::uint64_t tile,
                       const std::shared_ptr<gpu::BindGroup>& source, std::array<std::uint32_t, 2> at, bool in_close) {
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint32_t x = std::uint32_t(tile % across * 256), y = std::uint32_t(tile / across * 256);
  const std::uint32_t w = std::min<std::uint32_t>(c.width - x, 256), h = std::min<std::uint32_t>(c.height - y, 256);
  if (in_close && !c.close_held[tile]) {
    c.close_held[tile] = 1;
    c.held_map_stale = true;
  }
  if (c.levels.level_views.empty()) return;
  const ViewRef& first = c.levels.level_views[0];
  const std::uint32_t lw = first->width(), lh = first->height();
  const std::uint32_t x0 = std::min(lw, x >> 1), y0 = std::min(lh, y >> 1);
  const std::uint32_t x1 = std::min(lw, (x + w + 1) >> 1), y1 = std::min(lh, (y + h + 1) >> 1);
  if (x1 <= x0 || y1 <= y0) return;
  reduces.push_back({source, x0, y0, x1, y1,
                     {float(x0), float(y0), float(at[0]), float(at[1]), float(at[0] + w - 1), float(at[1] + h - 1), 0, 0}});
}

// The queued parts of the first level, in one pass; none are left queued.
void draw_reduces(Compositor& c, gpu::CommandEncoder& encoder, std::vector<ReduceDraw>& reduces) {
  if (reduces.empty()) return;
  auto rp = encoder.begin_render_pass({"", c.levels.level_views[0], gpu::LoadOp::Load, {}});
  rp.set_pipeline(c.pipelines.reduce);
  for (const ReduceDraw& d : reduces) {
    rp.set_viewport(float(d.x0), float(d.y0), float(d.x1 - d.x0), float(d.y1 - d.y0));
    rp.set_scissor_rect(d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
    rp.set_bind_group(0, d.source);
    rp.set_immediates(0, {reinterpret_cast<const std::uint8_t*>(d.imm.data()), sizeof(d.imm)});
    rp.draw(3);
  }
  rp.end();
  reduces.clear();
}

// Whether no layer draws at the tile under the terms of covering_layer_tile: no visible layer,
// outside hidden folders, has pixels there. Folders over nothing lay nothing on what lies below
// them, so the tile's picture is the cleared target's.
bool no_layer_draws_at(const Compositor& c, const DocumentLayers& doc, std::uint64_t tile) {
  std::uint32_t hidden = 0;
  std::vector<bool> open;
  for (std::size_t pos = c.render_list.size(); pos-- > 0;) {
    const RenderItem& item = c.render_list[pos];
    if (item.kind == RenderItemKind::GroupEnd) {  // walking down: the folder's top
      open.push_back(!doc.folders[item.folder_index].visible);
      hidden += open.back();
      continue;
    }
    if (item.kind == RenderItemKind::GroupBegin) {
      if (open.empty()) return false;  // not a list of whole folders: the passes decide
      hidden -= open.back();
      open.pop_back();
      continue;
    }
    const Layer& layer = doc.layers[item.key];
    if (layer.visible && hidden == 0 && tile < layer.tiles.size() && layer.tiles[tile]) return false;
  }
  return true;
}

// The picture of a tile no layer draws on, as its own clear and resolve would write it for
// `background`, made by those very passes when it does not hold it yet (submitted at once: a
// batch dropped on an error must not leave it unwritten).
const Compositor::EmptyTile& empty_tile_for(Compositor& c, std::uint32_t background) {
  Compositor::EmptyTile& e = c.empty_tile;
  if (e.background == background) return e;
  if (!e.texture) {
    e.texture = c.device->create_texture(
        {"empty tile", {256, 256, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8UnormSrgb,
         gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding |
             gpu::TextureUsage::RenderAttachment,
         {gpu::TextureFormat::Rgba8Unorm}});
    e.unorm_view = e.texture->create_view({gpu::TextureFormat::Rgba8Unorm, 0, 1});
    e.reduce_group = c.device->create_bind_group({"", c.pipelines.mip_layout, {{0, e.texture->create_view()}}});
  }
  const PassBinding resolve{c.device.get(), c.pipelines.resolve, c.pipelines.resolve_layout,
                            c.pipelines.nearest_sampler};
  auto encoder = c.device->create_command_encoder();
  clear_target(encoder, c.targets.levels[0].view[0], background_color(background));
  draw_resolve_pass(encoder, resolve, c.resolve_cache, 0, c.targets.levels[0].view[0], e.unorm_view, 0, 0, 256, 256);
  c.device->queue().submit(encoder.finish());
  e.background = background;
  return e;
}

// A tile no layer draws on (no_layer_draws_at) from the empty tile's picture, in place of its
// passes, as copy_covering_tile takes a covering layer's.
void copy_empty_tile(Compositor& c, gpu::CommandEncoder& encoder, std::vector<ReduceDraw>& reduces, std::uint64_t tile,
                     std::uint32_t place, std::uint32_t background) {
  const Compositor::EmptyTile& empty = empty_tile_for(c, background);
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint32_t x = std::uint32_t(tile % across * 256), y = std::uint32_t(tile / across * 256);
  const std::uint32_t w = std::min<std::uint32_t>(c.width - x, 256), h = std::min<std::uint32_t>(c.height - y, 256);
  ++c.empty_tile_copies;
  const auto [at, in_close] = resolved_place(c, tile, place);
  if (!in_close && c.strip_places.empty()) {
    queue_tile_reduce(c, reduces, tile, empty.reduce_group, {0, 0}, false);
    return;
  }
  encoder.copy_texture_to_texture({empty.texture, 0, {0, 0, 0}},
                                  {in_close ? c.close.texture : c.targets.resolved, 0, {at[0], at[1], 0}}, {w, h, 1});
  queue_tile_reduce(c, reduces, tile, in_close ? c.close_reduce_group : c.targets.resolved_reduce_group, at, in_close);
}

// The tile's picture taken from the layer tile that is all of it (covering_layer_tile), in
// place of its passes: copied where the close level or a reader's strip keeps it, the same
// bytes the resolve would write; where nothing keeps it, the first level is reduced straight
// from the layer's slot, which holds those bytes already.
std::expected<void, GpuTileError> copy_covering_tile(Compositor& c, gpu::CommandEncoder& encoder,
                                                     std::vector<ReduceDraw>& reduces, std::uint64_t tile,
                                                     std::uint32_t place, const TileRef& source) {
  auto resident = make_tile_resident(source);
  if (!resident) return std::unexpected(resident.error());
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint32_t x = std::uint32_t(tile % across * 256), y = std::uint32_t(tile / across * 256);
  const std::uint32_t w = std::min<std::uint32_t>(c.width - x, 256), h = std::min<std::uint32_t>(c.height - y, 256);
  const std::array<std::uint32_t, 2> slot{resident->column * 256, resident->row * 256};
  ++c.covering_copies;
  const auto [at, in_close] = resolved_place(c, tile, place);
  if (!in_close && c.strip_places.empty()) {
    auto group = c.device->create_bind_group({"", c.pipelines.mip_layout, {{0, resident->page.srgb_view}}});
    queue_tile_reduce(c, reduces, tile, group, slot, false);
    return {};
  }
  encoder.copy_texture_to_texture({resident->page.texture, 0, {slot[0], slot[1], 0}},
                                  {in_close ? c.close.texture : c.targets.resolved, 0, {at[0], at[1], 0}}, {w, h, 1});
  queue_tile_reduce(c, reduces, tile, in_close ? c.close_reduce_group : c.targets.resolved_reduce_group, at, in_close);
  return {};
}

// Resolves the tile's picture into the close level where that holds it, else into its place
// in the resolved strip, and queues its part of the reduced chain's first level from there.
void resolve_tile(Compositor& c, gpu::CommandEncoder& encoder, std::vector<ReduceDraw>& reduces, std::uint64_t tile,
                  std::uint32_t place, std::uint32_t current) {
  const PassBinding resolve{c.device.get(), c.pipelines.resolve, c.pipelines.resolve_layout,
                            c.pipelines.nearest_sampler};
  const std::uint64_t across = tiles_across_of(c.width);
  const std::uint32_t x = std::uint32_t(tile % across * 256), y = std::uint32_t(tile / across * 256);
  const std::uint32_t w = std::min<std::uint32_t>(c.width - x, 256), h = std::min<std::uint32_t>(c.height - y, 256);
  const auto [at, in_close] = resolved_place(c, tile, place);
  draw_resolve_pass(encoder, resolve, c.resolve_cache, current, c.targets.levels[0].view[current],
                    in_close ? c.close.unorm_view : c.targets.resolved_unorm_view, at[0], at[1], w, h);
  queue_tile_reduce(c, reduces, tile, in_close ? c.close_reduce_group : c.targets.resolved_reduce_group, at, in_close);
}

// Renders and resolves the tiles in order, `batch` tiles per command encoder. On an error
// the open encoder is dropped; batches already submitted stay drawn. With a time budget each
// batch is waited for, the next one sized to the time left at the cost per tile seen so far,
// and none starts that would end past the time: returns how many of the tiles were drawn.
std::expected<std::uint64_t, GpuTileError> draw_tiles(StackCall proto, std::span<const std::uint64_t> tiles,
                                                      std::uint64_t batch, const FilterSpot& spot,
                                                      std::uint64_t keepable = 0, double time_budget_ms = 0) {
  using Clock = std::chrono::steady_clock;
  Compositor& c = *proto.compositor;
  gpu::Device& dev = *c.device;
  const bool timed = time_budget_ms > 0;
  const Clock::time_point started = Clock::now();
  const auto spent_ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  std::uint64_t this_batch = timed ? 1 : batch;
  const double idle_ms = proto.inputs && proto.inputs->input_waiting ? proto.inputs->idle_time_budget_ms : 0;
  const auto idle_input_waiting = [&] { return proto.inputs->input_waiting(); };
  const bool copies = proto.inputs && covering_copies_apply(c, *proto.doc, *proto.inputs, spot, proto.on_screen());
  std::optional<gpu::CommandEncoder> encoder;
  std::vector<ReduceDraw> reduces;
  std::uint64_t in_batch = 0, done = 0;
  for (std::uint64_t tile : tiles) {
    if (!encoder) encoder.emplace(dev.create_command_encoder());
    StackCall call = proto;
    call.encoder = &*encoder;
    call.tile = tile;
    call.slot = spot.found() ? 0 : static_cast<std::uint32_t>(in_batch);
    if (const auto backdrop = c.backdrop.lock()) backdrop->keep_tile(dev, c, tile);
    const TileRef* covering = copies ? covering_layer_tile(c, *proto.doc, tile) : nullptr;
    if (covering) {
      if (auto r = copy_covering_tile(c, *encoder, reduces, tile, std::uint32_t(in_batch), *covering); !r)
        return std::unexpected(r.error());
    } else if (copies && no_layer_draws_at(c, *proto.doc, tile)) {
      copy_empty_tile(c, *encoder, reduces, tile, std::uint32_t(in_batch), proto.inputs->background);
    } else {
      write_stroke_block(call);
      auto current = render_tile(call, spot, call.on_screen(), keepable);
      if (!current) return std::unexpected(current.error());
      resolve_tile(c, *encoder, reduces, tile, std::uint32_t(in_batch), *current);
    }
    if (++in_batch == this_batch) {
      draw_reduces(c, *encoder, reduces);
      dev.queue().submit(encoder->finish());
      encoder.reset();
      done += in_batch;
      in_batch = 0;
      if (timed) {
        if (!dev.poll_wait()) return done;  // a lost device: the next composite finds it
        // A tile that would end past the time waits for the next call (which draws at least
        // one): tiles of many layers cost tens of milliseconds each on a software renderer.
        const double spent = spent_ms();
        const double per_tile = std::max(spent / double(done), 1e-3);
        const double slice = std::floor(time_budget_ms / per_tile);
        double fits = std::floor((time_budget_ms - spent) / per_tile);
        if (fits < 1.0 && idle_ms > time_budget_ms && !idle_input_waiting()) {
          // Nothing to answer: on past the slice, in batches no longer than the slice allows.
          fits = std::min(std::floor((idle_ms - spent) / per_tile), std::max(slice, 1.0));
        }
        if (fits < 1.0) return done;
        // A press that came meanwhile is answered in the next frame, after this one's present.
        if (proto.inputs && proto.inputs->press_waiting && proto.inputs->press_waiting()) return done;
        this_batch = std::uint64_t(std::min(fits, double(batch)));
      }
    }
  }
  if (encoder) {
    draw_reduces(c, *encoder, reduces);
    dev.queue().submit(encoder->finish());
  }
  return done + in_batch;
}

// Each session picture is drawn with its layer's block: blend code, opacity x animated
// opacity, the layer's clip flag, mask when present and enabled.
void write_session_uniforms(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
                            const PreviewInputs& preview) {
  auto write = [&](const SessionPicture& item) {
    const auto index = layer_index_of(doc, item.layer_id);
    if (!index || !item.uniform) return;
    const std::uint8_t clip = *index < c.clip_flags.size() ? c.clip_flags[*index] : 0;
    const LayerUniform u =
        layer_uniform(doc, doc.layers[*index], clip, animated_opacity(in.animation, item.layer_id));
    c.device->queue().write_buffer(item.uniform, 0,
                                   {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
  };
  for (const auto& item : preview.transform_items) write(item);
  for (const auto& item : preview.liquefy_items) write(item);
  if (preview.mesh_warp) write(*preview.mesh_warp);
}

struct Prepared {
  std::uint64_t cels = 0;
  FilterSpot spot;
};

// The tile's levels below the reduced chain's first wait for the mip passes (its first level
// is made with the tile).
void mark_lower_levels(Compositor& c, std::uint64_t tile) {
  for (std::size_t k = 1; k < c.mip_dirty.size(); ++k)
    if (tile < c.mip_dirty[k].size()) c.mip_dirty[k][tile] = 1;
}

// The per-document preparation both composites run: uniforms, render list, lookups, keyed
// targets and then (only when those succeeded) the ghosts, the ghosts' slots, the filter.
std::expected<Prepared, GpuTileError> prepare_composite(Compositor& c, const DocumentLayers& doc,
                                                        const CompositeInputs& in,
                                                        bool uniforms_written = false) {
  if (!uniforms_written) prepare_layer_uniforms(c, doc, in);
  refresh_render_list(c, doc, in);
  refresh_revision_textures(c, doc, in);
  if (auto r = refresh_keyed_layer_targets(c, doc, in); !r) return std::unexpected(r.error());
  if (auto r = build_onion_ghosts(c, doc, in); !r) return std::unexpected(r.error());
  const std::uint64_t layers = doc.layers.size();
  c.active_layer = doc.active_layer < layers ? std::optional(doc.active_layer) : std::nullopt;
  Prepared p;
  for (const GhostDraw& g : c.ghosts) p.cels += g.cel_grids.size();
  if (p.cels > 0) reserve_tile_pages(*c.store, 2 * layers + 32 + p.cels);
  static const AdjustmentMap kNone;
  p.spot = find_filter_layer(doc, c.render_list, in.adjustments ? *in.adjustments : kNone);
  return p;
}

std::uint64_t batch_size(bool filter, std::uint64_t capacity, std::uint64_t per_tile) {
  return filter || capacity < per_tile ? 1 : std::min<std::uint64_t>(capacity / per_tile, 16);
}

}  // namespace

bool KeptItemKey::same_as(const KeptItemKey& now) const {
  // A tile freed since could have left its address to another.
  auto alive = [](const Tile* at, const std::weak_ptr<Tile>& held) { return !at || !held.expired(); };
  return layer_id == now.layer_id && tile == now.tile && mask == now.mask && block == now.block &&
         visible == now.visible && alive(tile, tile_alive) && alive(mask, mask_alive);
}

namespace {

// Composites the tiles `choose` lists (given the canvas's tiles across) as the document shows
// them, `batch` at most per submission (0: as many as the slots allow), within the time budget;
// the tiles drawn are no longer dirty. Returns how many of the listed tiles were drawn.
// `lands`: the composite of what is dirty, where a gesture's end lands (a reader's tile leaves
// the previews on the other tiles as they are).
std::expected<std::uint64_t, GpuTileError> composite_listed(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in,
    const std::function<std::vector<std::uint64_t>(std::uint64_t across)>& choose, std::uint64_t batch,
    double time_budget_ms, bool lands) {
  TileStore& store = *c.store;
  ++c.composite_writes;
  if (lands) c.preview_on_screen = false;
  const std::uint64_t layers = doc.layers.size();
  const std::uint64_t y_slots = 2 * layers + 32;
  reserve_tile_pages(store, y_slots);

  const LayerListStamp stamp = layer_list_stamp(doc);
  if (c.cached_list != stamp) {
    if (c.cached_list) cache_counters().revision_empties.fetch_add(1);
    empty_bind_caches(c);
    c.cached_list = stamp;
    c.cached_page_releases = page_release_count(store);
  } else {
    forget_released_pages(c);
  }
  bound_bind_cache(c.offscreen_cache, bind_cache_limit(canvas_tile_total(c.width, c.height), layers));

  auto prepared = prepare_composite(c, doc, in);
  if (!prepared) return std::unexpected(prepared.error());
  const FilterSpot& spot = prepared->spot;
  if (spot.found()) reserve_tile_pages(store, 9 * y_slots);
  const std::uint64_t per_tile = y_slots + prepared->cels;
  const std::uint64_t capacity = tile_slot_capacity(store);
  BindCache ghost_cache;

  std::vector<std::uint64_t> list = choose(tiles_across_of(c.width));
  StackCall proto{&c, &doc, &in, nullptr, &c.offscreen_cache, &ghost_cache, 0};
  // The onion ghosts go between the layers, so a stack that shows them keeps no bottom.
  const std::uint64_t keepable =
      c.keep_unchanged_below && !spot.found() && c.ghosts.empty() ? keepable_items(c, doc, in) : 0;
  const std::uint64_t most = batch_size(spot.found(), capacity, per_tile);
  auto drawn = draw_tiles(proto, list, batch == 0 ? most : std::min(batch, most), spot, keepable, time_budget_ms);
  if (!drawn) return std::unexpected(drawn.error());
  list.resize(*drawn);
  for (std::uint64_t tile : list) {
    mark_lower_levels(c, tile);
    c.dirty[tile] = 0;
    if (tile < c.undrawn.size()) c.undrawn[tile] = 0;
    if (tile < c.coarse_current.size()) c.coarse_current[tile] = 0;
    if (tile < c.kept_exact.size()) c.kept_exact[tile] = 0;
  }
  return *drawn;
}

}  // namespace

std::expected<void, GpuTileError> composite_canvas(Compositor& c, const DocumentLayers& doc,
                                                   const CompositeInputs& in) {
  TileStore& store = *c.store;
  c.coarse_wait_ends.reset();
  if (auto fault = tile_store_fault(store)) return std::unexpected(*fault);
  land_awaited_composite(c, true);
  if (std::none_of(c.dirty.begin(), c.dirty.end(), [](std::uint8_t f) { return f != 0; }))
    return {};
  // A document shown again brings the levels it showed before; otherwise a canvas newly shown
  // below 100 % over many tiles shows a coarse picture of them first, the tiles leaving it the
  // cores while it is made.
  if (c.offered_levels) show_offered_canvas_levels(c, doc, in.view_level, in.animation != nullptr);
  if (c.kept_exact_level != 0) {
    auto encoder = c.device->create_command_encoder();
    if (kept_levels_wanted_at(c, encoder, c.close.texture ? 0 : in.view_level)) c.device->queue().submit(encoder.finish());
  }
  if (step_coarse_picture(c, doc, in)) return {};
  // The tiles the view shows first, then the rest in index order; tiles already shown exact
  // (laid back with a tab's kept levels) after all the others.
  const auto choose = [&](std::uint64_t across) {
    std::vector<std::uint64_t> dirty;
    const auto wanted = [&](std::uint64_t tile) {
      const bool may_wait = (tile < c.undrawn.size() && c.undrawn[tile]) ||
                            (tile < c.coarse_current.size() && c.coarse_current[tile]);
      return tile < c.dirty.size() && c.dirty[tile] && !(in.fill_waits && may_wait);
    };
    const auto exact = [&](std::uint64_t tile) { return tile < c.kept_exact.size() && c.kept_exact[tile] != 0; };
    const bool held_back = c.kept_exact_level != 0;  // the exact tiles wait until a finer level is wanted
    const auto shown = [&](std::uint64_t tile) {
      const auto& r = *in.first_tiles;
      const std::uint64_t col = tile % across, row = tile / across;
      return col >= r[0] && col <= r[2] && row >= r[1] && row <= r[3];
    };
    for (const bool exact_pass : {false, true}) {
      if (exact_pass && (c.kept_exact.empty() || held_back)) break;
      const auto take = [&](std::uint64_t tile) { return wanted(tile) && exact(tile) == exact_pass; };
      if (in.first_tiles) {
        const auto& r = *in.first_tiles;
        for (std::uint64_t row = r[1]; row <= r[3] && dirty.size() < in.tile_budget; ++row)
          for (std::uint64_t col = r[0]; col <= r[2] && col < across && dirty.size() < in.tile_budget; ++col)
            if (const std::uint64_t tile = row * across + col; take(tile)) dirty.push_back(tile);
      }
      for (std::uint64_t tile = 0; tile < c.dirty.size() && dirty.size() < in.tile_budget; ++tile)
        if (take(tile) && !(in.first_tiles && shown(tile))) dirty.push_back(tile);
    }
    return dirty;
  };
  auto drawn = composite_listed(c, doc, in, choose, 0, in.time_budget_ms, true);
  if (!drawn) return std::unexpected(drawn.error());
  return {};
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_composite_tiles(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, std::span<const std::uint64_t> tiles) {
  if (auto fault = tile_store_fault(*c.store)) return std::unexpected(*fault);
  land_awaited_composite(c, true);
  const std::uint64_t across = tiles_across_of(c.width), total = c.dirty.size();
  std::vector<std::vector<std::uint8_t>> out(tiles.size(), std::vector<std::uint8_t>(kTileBytes, 0));
  const auto extent = [&](std::uint64_t tile) {
    const std::uint32_t x = std::uint32_t(tile % across * 256), y = std::uint32_t(tile / across * 256);
    return std::array<std::uint32_t, 2>{std::min<std::uint32_t>(c.width - x, 256), std::min<std::uint32_t>(c.height - y, 256)};
  };
  const auto take = [&](std::size_t k, const std::uint8_t* rows, std::size_t row_bytes) {
    const auto [w, h] = extent(tiles[k]);
    for (std::uint32_t row = 0; row < h; ++row)
      std::copy_n(rows + row * row_bytes, std::size_t{w} * 4, out[k].data() + std::size_t{row} * 1024);
  };
  // Held and current: read from the close level. The rest are composited on their own, a strip
  // of them at a time, and read back from the strip together.
  std::vector<std::size_t> again;
  for (std::size_t k = 0; k < tiles.size(); ++k) {
    const std::uint64_t tile = tiles[k];
    if (tile >= total) continue;
    const auto slot = close_slot_origin(c, tile);
    if (!(slot && c.close_held[tile] && !c.dirty[tile])) {
      again.push_back(k);
      continue;
    }
    const auto [w, h] = extent(tile);
    auto read = read_back_texture_region(*c.device, c.close.texture, (*slot)[0], (*slot)[1], w, h);
    if (!read) return std::unexpected(GpuTileError::readback(read.error()));
    take(k, read->data(), std::size_t{w} * 4);
  }
  for (std::size_t at = 0; at < again.size(); at += kResolvedStripTiles) {
    const std::size_t n = std::min<std::size_t>(kResolvedStripTiles, again.size() - at);
    std::vector<std::uint64_t> chunk;
    c.strip_places.clear();
    for (std::size_t i = 0; i < n; ++i) {
      chunk.push_back(tiles[again[at + i]]);
      c.strip_places.emplace_back(chunk.back(), std::uint32_t(i));
    }
    // A tile whose slot the close level gives it (not yet composited) lands there instead.
    auto drawn = composite_listed(c, doc, in, [&](std::uint64_t) { return chunk; }, kResolvedStripTiles, 0, false);
    c.strip_places.clear();
    if (!drawn) return std::unexpected(drawn.error());
    auto strip = read_back_texture_region(*c.device, c.targets.resolved, 0, 0, std::uint32_t(n * 256), 256);
    if (!strip) return std::unexpected(GpuTileError::readback(strip.error()));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = again[at + i];
      if (const auto slot = close_slot_origin(c, tiles[k])) {
        const auto [w, h] = extent(tiles[k]);
        auto read = read_back_texture_region(*c.device, c.close.texture, (*slot)[0], (*slot)[1], w, h);
        if (!read) return std::unexpected(GpuTileError::readback(read.error()));
        take(k, read->data(), std::size_t{w} * 4);
      } else {
        take(k, strip->data() + i * 1024, n * 1024);
      }
    }
  }
  return out;
}

std::optional<std::array<std::uint32_t, 4>> tiles_under_view(const ViewState& v, const std::array<float, 4>& rect) {
  if (v.canvas_width == 0 || v.canvas_height == 0) return std::nullopt;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point2 corner : {Point2{rect[0], rect[1]}, Point2{rect[0] + rect[2], rect[1]},
                              Point2{rect[0], rect[1] + rect[3]}, Point2{rect[0] + rect[2], rect[1] + rect[3]}}) {
    const Point2 p = view_to_canvas(v, corner);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const float w = float(v.canvas_width), h = float(v.canvas_height);
  if (x1 < 0 || y1 < 0 || x0 >= w || y0 >= h) return std::nullopt;
  const auto tile = [](float at, float size) {
    return std::uint32_t(std::clamp(at, 0.0f, size - 1.0f)) / 256u;
  };
  return std::array<std::uint32_t, 4>{tile(x0, w), tile(y0, h), tile(x1, w), tile(y1, h)};
}

bool tiles_drawn_once(const Compositor& c, const std::optional<std::array<std::uint32_t, 4>>& range) {
  if (!range) return true;
  const std::uint64_t across = tiles_across_of(c.width);
  const auto& r = *range;
  for (std::uint64_t row = r[1]; row <= r[3]; ++row)
    for (std::uint64_t col = r[0]; col <= r[2] && col < across; ++col)
      if (const std::uint64_t tile = row * across + col; tile < c.undrawn.size() && c.undrawn[tile]) return false;
  return true;
}

std::uint64_t dirty_tile_count(const Compositor& c) {
  return std::uint64_t(std::count_if(c.dirty.begin(), c.dirty.end(), [](std::uint8_t f) { return f != 0; }));
}

bool composite_level_current(const Compositor& c, std::uint32_t level) {
  if (c.kept_exact_level != 0 && level >= c.kept_exact_level) return tiles_awaiting_composite(c) == 0;
  return dirty_tile_count(c) == 0;
}

bool composite_level_ready_to_keep(Compositor& c, std::uint32_t level) {
  if (c.kept_exact_level != 0 && level < c.kept_exact_level && c.device) {
    auto encoder = c.device->create_command_encoder();
    if (kept_levels_wanted_at(c, encoder, level)) c.device->queue().submit(encoder.finish());
  }
  return composite_level_current(c, level);
}

std::uint64_t tiles_awaiting_composite(const Compositor& c) {
  if (c.kept_exact_level == 0) return dirty_tile_count(c);
  std::uint64_t n = 0;
  for (std::size_t t = 0; t < c.dirty.size(); ++t) n += c.dirty[t] && !(t < c.kept_exact.size() && c.kept_exact[t]);
  return n;
}

std::expected<void, GpuTileError> composite_canvas_for_screen(Compositor& c,
                                                              const DocumentLayers& doc,
                                                              const CompositeInputs& in,
                                                              std::span<const std::uint64_t> tiles,
                                                              const PreviewInputs& preview) {
  TileStore& store = *c.store;
  if (auto fault = tile_store_fault(store)) return std::unexpected(*fault);
  if (tiles.empty()) return {};
  ++c.composite_writes;
  c.preview_on_screen = true;
  land_awaited_composite(c, true);
  const std::uint64_t layers = doc.layers.size();
  const bool preview_open = !preview.live_previews.empty() || preview.session_open();
  prepare_layer_uniforms(c, doc, in);
  write_session_uniforms(c, doc, in, preview);
  auto prepared = prepare_composite(c, doc, in, true);
  if (!prepared) return std::unexpected(prepared.error());
  const FilterSpot& spot = prepared->spot;

  const std::pair<LayerListStamp, std::array<std::uint64_t, 6>> key{
      layer_list_stamp(doc),
      {page_release_count(store), preview_open ? 1u : 0u, preview.session_texture_counter,
       doc.active_layer, c.width, c.height}};
  if (c.onscreen_key != key) {
    if (c.onscreen_key) cache_counters().clears.fetch_add(1);
    c.onscreen_cache.empty();
    c.onscreen_key = key;
  }
  const std::uint64_t total = canvas_tile_total(c.width, c.height);
  bound_bind_cache(c.onscreen_cache, bind_cache_limit(total, layers));
  BindCache ghost_cache, adjustment_cache;

  // With a filter layer every tile needs its neighbours redrawn too.
  std::vector<std::uint64_t> list;
  std::vector<std::uint8_t> listed(total, 0);
  const std::uint64_t across = tiles_across_of(c.width), down = tiles_across_of(c.height);
  for (std::uint64_t t : tiles) {
    if (t >= total) continue;
    const std::int64_t col = std::int64_t(t % across), row = std::int64_t(t / across);
    const int reach = spot.found() ? 1 : 0;
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) {
        const std::int64_t nc = col + dx, nr = row + dy;
        if (nc < 0 || nr < 0 || nc >= std::int64_t(across) || nr >= std::int64_t(down)) continue;
        const std::uint64_t n = std::uint64_t(nr) * across + std::uint64_t(nc);
        if (!listed[n]) listed[n] = 1, list.push_back(n);
      }
  }
  for (std::uint64_t t : list) mark_lower_levels(c, t);

  const std::uint64_t y_slots = 2 * layers + 32;
  reserve_tile_pages(store, y_slots);
  if (spot.found()) reserve_tile_pages(store, 9 * y_slots);
  const std::uint64_t batch =
      batch_size(spot.found(), tile_slot_capacity(store), y_slots + prepared->cels);
  StackCall proto{&c, &doc, &in, nullptr, &c.onscreen_cache, &ghost_cache, 0, &preview,
                  &adjustment_cache};
  if (auto r = draw_tiles(proto, list, batch, spot); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace quoril
