#include "canvas/composite_keep.h"

#include <algorithm>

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

}  // namespace

std::optional<KeptCompositeLevels> keep_composite_levels(Compositor& c, std::uint32_t level) {
  if (!c.device || !c.reduced || c.awaited_composite || level == 0 || level >= c.mip_dirty.size()) return std::nullopt;
  // The chain's levels start at composite level 1.
  const std::uint32_t first = level - 1;
  const gpu::TextureDesc& desc = c.reduced->desc();
  if (first >= desc.mip_level_count) return std::nullopt;
  const gpu::Extent3d size = level_size(*c.reduced, first);
  if (std::uint64_t{size.width} * size.height > kKeptCompositeLevelPixels) return std::nullopt;
  // Every tile composited, and the levels down to this one rendered from all of them.
  if (dirty_tile_count(c) != 0) return std::nullopt;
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

bool restore_composite_levels(Compositor& c, const KeptCompositeLevels& kept) {
  if (!c.device || !c.reduced || !kept.copy || kept.of.lock() != c.reduced || kept.first_level == 0) return false;
  const std::uint32_t first = kept.first_level - 1;
  const std::uint32_t count = kept.copy->desc().mip_level_count;
  if (first + count > c.reduced->desc().mip_level_count) return false;
  copy_levels(*c.device, kept.copy, 0, c.reduced, first, count, *c.reduced, first);
  return true;
}

}  // namespace quoril
