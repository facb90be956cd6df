#include "canvas/composite_keep.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "canvas/compositor.h"

namespace quoril {

namespace {

gpu::Extent3d level_size(const gpu::Texture& texture, std::uint32_t level) {
  const gpu::Extent3d base = texture.desc().size;
  return {std::max(base.width >> level, 1u), std::max(base.height >> level, 1u), 1};
}

// Copies levels first.. of `from` into levels 0.. of `to` (or the other way round).
void copy_levels(gpu::Device& device, const std::shared_ptr<gpu::Texture>& from, std::uint32_t from_first,
                 const std::shared_ptr<gpu::Texture>& to, std::uint32_t to_first, std::uint32_t count,
                 const gpu::Texture& sized_by, std::uint32_t sized_first) {
  auto encoder = device.create_command_encoder();
  for (std::uint32_t k = 0; k < count; ++k)
    encoder.copy_texture_to_texture({from, from_first + k, {0, 0, 0}}, {to, to_first + k, {0, 0, 0}},
                                    level_size(sized_by, sized_first + k));
  device.queue().submit(encoder.finish());
}

// Copies `level` and the smaller ones when the levels down to it are rendered from every tile
// as it is drawn now (whether the tiles themselves show the document is the caller's to check).
std::optional<KeptCompositeLevels> copy_composite_levels(Compositor& c, std::uint32_t level) {
  if (!c.device || !c.reduced || c.awaited_composite || level == 0 || level >= c.mip_dirty.size()) return std::nullopt;
  // The chain's levels start at composite level 1.
  const std::uint32_t first = level - 1;
  const gpu::TextureDesc& desc = c.reduced->desc();
  if (first >= desc.mip_level_count) return std::nullopt;
  const gpu::Extent3d size = level_size(*c.reduced, first);
  if (std::uint64_t{size.width} * size.height > kKeptCompositeLevelPixels) return std::nullopt;
  for (std::uint32_t k = 0; k < level; ++k)
    if (std::ranges::any_of(c.mip_dirty[k], [](std::uint8_t f) { return f != 0; })) return std::nullopt;
  const std::uint32_t count = desc.mip_level_count - first;
  gpu::TextureDesc d;
  d.label = "kept composite levels";
  d.size = size;
  d.mip_level_count = count;
  d.format = desc.format;
  d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst;
  auto copy = c.device->create_texture(d);
  if (!copy) return std::nullopt;
  copy_levels(*c.device, c.reduced, first, copy, 0, count, *c.reduced, first);
  return KeptCompositeLevels{c.reduced, std::move(copy), level};
}

}  // namespace

std::optional<KeptCompositeLevels> keep_composite_levels(Compositor& c, std::uint32_t level) {
  // Every tile composited.
  if (dirty_tile_count(c) != 0) return std::nullopt;
  return copy_composite_levels(c, level);
}

bool restore_composite_levels(Compositor& c, const KeptCompositeLevels& kept) {
  if (!c.device || !c.reduced || !kept.copy || kept.of.lock() != c.reduced || kept.first_level == 0) return false;
  const std::uint32_t first = kept.first_level - 1;
  const std::uint32_t count = kept.copy->desc().mip_level_count;
  if (first + count > c.reduced->desc().mip_level_count) return false;
  copy_levels(*c.device, kept.copy, 0, c.reduced, first, count, *c.reduced, first);
  return true;
}

std::shared_ptr<KeptCanvasLevels> keep_canvas_levels(Compositor& c, const DocumentLayers& doc, std::uint32_t level) {
  static std::atomic<std::uint64_t> order{0};
  // A canvas still filling in is kept as it shows: each tile waiting for its composite must show
  // the document as it is, from the first look laid at this level or above (an undrawn tile) or
  // an edit's picture of it; a tile drawn before an edit it has not caught up with shows the
  // document before, and then nothing is kept.
  for (std::size_t t = 0; t < c.dirty.size(); ++t) {
    if (!c.dirty[t]) continue;
    const bool undrawn = t < c.undrawn.size() && c.undrawn[t];
    const bool current = t < c.coarse_current.size() && c.coarse_current[t];
    if (current) continue;
    if (!undrawn || c.first_look_level == 0 || c.first_look_level > level) return nullptr;
  }
  auto levels = copy_composite_levels(c, level);
  if (!levels) return nullptr;
  // A dirty tile laid back exact from an earlier copy is not waiting: the copy holds its composite.
  std::vector<std::uint8_t> waiting(c.dirty.size(), 0);
  bool any = false;
  for (std::size_t t = 0; t < c.dirty.size(); ++t) {
    waiting[t] = c.dirty[t] && !(t < c.kept_exact.size() && c.kept_exact[t]);
    any |= waiting[t] != 0;
  }
  if (!any) waiting.clear();
  return std::make_shared<KeptCanvasLevels>(
      KeptCanvasLevels{std::move(*levels), layer_list_stamp(doc), c.width, c.height, ++order, std::move(waiting)});
}

void offer_kept_canvas_levels(Compositor& c, std::shared_ptr<const KeptCanvasLevels> kept) {
  c.offered_levels = std::move(kept);
}

bool show_offered_canvas_levels(Compositor& c, const DocumentLayers& doc, std::uint32_t view_level, bool animating) {
  const auto kept = std::exchange(c.offered_levels, nullptr);
  if (!kept || animating || !c.device || !c.reduced || c.awaited_composite) return false;
  const KeptCompositeLevels& levels = kept->levels;
  if (!levels.copy || kept->width != c.width || kept->height != c.height || kept->stamp != layer_list_stamp(doc))
    return false;
  // A view reading a larger level than the copy holds would show the canvas undrawn.
  if (levels.first_level == 0 || view_level < levels.first_level || view_level >= c.mip_dirty.size()) return false;
  const std::uint32_t first = levels.first_level - 1;
  const std::uint32_t count = levels.copy->desc().mip_level_count;
  if (first + count > c.reduced->desc().mip_level_count) return false;
  copy_levels(*c.device, levels.copy, 0, c.reduced, first, count, *c.reduced, first);
  std::fill(c.undrawn.begin(), c.undrawn.end(), 0);
  std::fill(c.coarse_current.begin(), c.coarse_current.end(), 1);
  // The tiles that still showed a first look composite; those that showed their composite wait
  // until a finer level or full-size pixels are wanted (then after the others), so a return to
  // an unchanged canvas leaves the renderer to the user. With a close level held (a reader of
  // full-size pixels) they composite behind the copy, where it changes nothing.
  c.kept_exact.assign(c.dirty.size(), 1);
  if (kept->waiting.size() == c.kept_exact.size())
    for (std::size_t t = 0; t < c.kept_exact.size(); ++t) c.kept_exact[t] = kept->waiting[t] ? 0 : 1;
  c.kept_exact_level = c.close.texture ? 0 : levels.first_level;
  // The copy's first level is the one the view read; the smaller ones follow from it when a
  // view further out reads them (the copy holds them as they last were).
  for (std::size_t k = levels.first_level; k < c.mip_dirty.size(); ++k) std::ranges::fill(c.mip_dirty[k], 1);
  c.coarse_tried = true;  // the copy is this canvas's first look
  return true;
}

bool kept_levels_wanted_at(Compositor& c, gpu::CommandEncoder& encoder, std::uint32_t level) {
  const std::uint32_t held = c.kept_exact_level;
  if (held == 0 || level >= held) return false;
  c.kept_exact_level = 0;
  // Held tiles composite from now on as any dirty tile: those the view shows first.
  std::vector<std::uint8_t> held_tiles = std::exchange(c.kept_exact, {});
  if (!c.device || !c.reduced || held > c.levels.level_views.size()) return false;
  for (std::size_t t = 0; t < held_tiles.size(); ++t) held_tiles[t] &= t < c.dirty.size() && c.dirty[t] ? 1 : 0;
  if (std::ranges::none_of(held_tiles, [](std::uint8_t f) { return f != 0; })) return false;
  // Until then the levels finer than the copy's hold nothing of them: the view there would show
  // the canvas undrawn.
  const auto coarse = c.device->create_bind_group({"", c.pipelines.mip_layout, {{0, c.levels.level_views[held - 1]}}});
  const std::uint64_t across = tiles_across_of(c.width), w = c.width, h = c.height;
  bool drew = false;
  for (std::uint32_t k = std::max(level, 1u); k < held; ++k) {
    const std::uint64_t lw = std::max<std::uint64_t>(w >> k, 1), lh = std::max<std::uint64_t>(h >> k, 1);
    const std::uint64_t scale = std::uint64_t{1} << k;
    auto rp = encoder.begin_render_pass({"", c.levels.level_views[k - 1], gpu::LoadOp::Load, {}});
    rp.set_pipeline(c.pipelines.magnify);
    rp.set_bind_group(0, coarse);
    const float imm[4] = {float(held - k), 0, 0, 0};
    rp.set_immediates(0, {reinterpret_cast<const std::uint8_t*>(imm), sizeof(imm)});
    for (std::uint64_t t = 0; t < held_tiles.size(); ++t) {
      if (!held_tiles[t]) continue;
      const std::uint64_t row = t / across, first = t % across;
      std::uint64_t last = first;
      while (last + 1 < across && t + 1 < held_tiles.size() && held_tiles[t + 1]) ++last, ++t;
      const std::uint64_t x0 = std::min(lw, std::min(w, first * 256) >> k);
      const std::uint64_t x1 = std::min(lw, (std::min(w, (last + 1) * 256) + scale - 1) / scale);
      const std::uint64_t y0 = std::min(lh, std::min(h, row * 256) >> k);
      const std::uint64_t y1 = std::min(lh, (std::min(h, (row + 1) * 256) + scale - 1) / scale);
      if (x1 <= x0 || y1 <= y0) continue;
      rp.set_viewport(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
      rp.set_scissor_rect(std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0));
      rp.draw(3);
      drew = true;
    }
    rp.end();
  }
  return drew;
}

}  // namespace quoril
