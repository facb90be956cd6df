/*
 * Finds or makes the bind groups of the compositor's passes and records those passes into a
 * command encoder. A blend pass reads one target of a pair and writes the other, then returns the
 * index just written, which the caller hands to the next pass as its current index. Blend groups
 * live in a map bounded by the caller, while the resolve pass keeps one group per pair index. Hits
 * and misses are tallied in counters shared by the whole process.
 */
#include "canvas/bind_cache.h"

#include "common/assert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quoril {

// Null matches only null, and testing it first keeps id() from being called through a null
// pointer. Two distinct objects with the same id count as one view.
bool same_view(const ViewRef& a, const ViewRef& b) {
  if (!a || !b) return a == b;
  return a == b || a->id() == b->id();
}

// Mixes in the same four fields that equality compares. Each step depends on the hash so far, so
// swapping index and column generally lands elsewhere.
std::size_t BindKeyHash::operator()(const BindKey& k) const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint64_t v : {k.index, k.column, std::uint64_t{k.kind}, k.extra}) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0x100000001b3ull;
  }
  return static_cast<std::size_t>(h);
}

CacheCounters& cache_counters() {
  static CacheCounters counters;
  return counters;
}

std::uint64_t bind_cache_limit(std::uint64_t tiles, std::uint64_t layers) {
  tiles = std::min<std::uint64_t>(tiles, 0xFFFFFFFFull);
  // Capping before the addition keeps a huge layer count from wrapping to 0 and the product from
  // overflowing. For 100 tiles and 30 layers the result is 2 * 100 * 31 = 6200; 10 tiles and 4
  // layers give 100, raised to 4096.
  const std::uint64_t per_tile = layers >= 32768 ? 32769 : layers + 1;
  const std::uint64_t raw = 2 * tiles * per_tile;  // below 2^48
  if (raw < 4096) return 4096;
  if (raw > 32768) return 32768;
  return raw;
}

void bound_bind_cache(BindCache& cache, std::uint64_t limit) {
  // A cache holding exactly the limit is kept. Above it everything goes at once, including groups
  // still in use, so references from cached_bind_group must not be held across this call.
  if (cache.entries.size() <= limit) return;
  cache.empty();
  cache_counters().capacity_empties.fetch_add(1);
}

// The returned reference points into the map. It survives later insertions of other keys, but not
// the cache being emptied.
const std::shared_ptr<gpu::BindGroup>& cached_bind_group(
    BindCache& cache, const BindKey& key, const BoundViews& views,
    const std::function<std::shared_ptr<gpu::BindGroup>()>& make) {
  auto it = cache.entries.find(key);
  // Compares all six slots; those a pass leaves unset are null on both sides and match.
  const auto same = [&](const BoundViews& held) {
    for (std::size_t k = 0; k < views.size(); ++k)
      if (!same_view(held[k], views[k])) return false;
    return true;
  };
  if (it != cache.entries.end() && same(it->second.views)) {
    cache_counters().hits.fetch_add(1, std::memory_order_relaxed);
    return it->second.group;
  }
  cache_counters().misses.fetch_add(1, std::memory_order_relaxed);
  // The group is made before the map is touched, and a stale entry under the same key is
  // overwritten, so a key never holds two groups.
  cache.entries.insert_or_assign(key, BindEntry{views, make()});
  it = cache.entries.find(key);
  QUORIL_ASSERT(it != cache.entries.end(), "a bind cache entry is inserted on every miss");
  return it->second.group;
}

// Floats 0-3 hold the source, 4-7 the clip, 8-11 the mask, 12 the word and 13-14 the origin; 15
// stays zero.
Immediates make_immediates(const std::array<float, 4>& source, const std::array<float, 4>& clip,
                           const std::array<float, 4>& mask, std::uint32_t word,
                           std::uint32_t origin_x, std::uint32_t origin_y) {
  Immediates imm{};
  std::copy(source.begin(), source.end(), imm.begin());
  std::copy(clip.begin(), clip.end(), imm.begin() + 4);
  std::copy(mask.begin(), mask.end(), imm.begin() + 8);
  // Copies the bits unchanged. A cast would turn the integer 3 into 3.0f, whose bits are
  // 0x40400000.
  std::memcpy(&imm[12], &word, 4);
  imm[13] = static_cast<float>(origin_x);
  imm[14] = static_cast<float>(origin_y);
  return imm;
}

namespace {

// The span borrows the array, so it must be used while the immediates are alive.
std::span<const std::uint8_t> bytes_of(const Immediates& imm) {
  return {reinterpret_cast<const std::uint8_t*>(imm.data()), sizeof(imm)};
}

}  // namespace

// The group also holds pair.view[s] and the uniform buffer, which a hit does not compare. The key
// must therefore differ wherever those differ.
std::uint32_t draw_cached_pass(gpu::CommandEncoder& encoder, const PassBinding& pass,
                               BindCache& cache, const BindKey& key, TargetPair& pair,
                               std::uint32_t s, const ViewRef& b, const ViewRef& c,
                               const ViewRef& d, const std::shared_ptr<gpu::Buffer>& uniform,
                               const Immediates& immediates) {
  QUORIL_ASSERT(s <= 1, "a level's current index is 0 or 1");
  const auto& group = cached_bind_group(cache, key, {b, c, d}, [&] {
    return pass.device->create_bind_group(
        {"", pass.layout,
         {{0, pair.view[s]}, {1, b}, {2, pass.sampler}, {3, gpu::BufferBinding{uniform}},
          {4, c}, {5, d}}});
  });
  // Writes the target that is not being read, since a pass cannot sample the texture it renders
  // to.
  auto rp = encoder.begin_render_pass({"", pair.view[1 - s], gpu::LoadOp::Load, {}});
  rp.set_pipeline(pass.pipeline);
  rp.set_bind_group(0, group);
  rp.set_immediates(0, bytes_of(immediates));
  rp.draw(3);
  rp.end();
  return 1 - s;
}

// The slot is not part of the group: it only moves the dynamic offset, so strokes in different
// slots of one buffer can share a group. The buffer itself is not compared on a hit.
std::uint32_t draw_cached_pass_with_stroke(gpu::CommandEncoder& encoder, const PassBinding& pass,
                                           BindCache& cache, const BindKey& key, TargetPair& pair,
                                           std::uint32_t s, const ViewRef& b, const ViewRef& c,
                                           const ViewRef& d, const StrokeBinding& stroke,
                                           const Immediates& immediates) {
  QUORIL_ASSERT(s <= 1, "a level's current index is 0 or 1");
  const auto& group = cached_bind_group(cache, key, {b, c, d, stroke.e, stroke.f, stroke.g}, [&] {
    return pass.device->create_bind_group(
        {"", pass.layout,
         {{0, pair.view[s]}, {1, b}, {2, pass.sampler},
          {3, gpu::BufferBinding{stroke.buffer, 0, 256}}, {4, stroke.e}, {5, stroke.f}, {6, c},
          {7, d}, {8, stroke.g}}});
  });
  // Only the low 24 bits of the slot count, wrapped to 64 windows: slot 70 gives 6 * 256 = 1536.
  // The largest offset is 63 * 256 = 16128, so the buffer must hold 16384 bytes.
  const std::uint32_t offset[1] = {((stroke.slot & 0xFFFFFFu) % 64) * 256};
  auto rp = encoder.begin_render_pass({"", pair.view[1 - s], gpu::LoadOp::Load, {}});
  rp.set_pipeline(pass.pipeline);
  rp.set_bind_group(0, group, offset);
  rp.set_immediates(0, bytes_of(immediates));
  rp.draw(3);
  rp.end();
  return 1 - s;
}

void draw_resolve_pass(gpu::CommandEncoder& encoder, const PassBinding& pass,
                       ResolveCache& cache, std::uint32_t slot, const ViewRef& source,
                       const ViewRef& destination, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  QUORIL_ASSERT(slot <= 1, "a level's current index is 0 or 1");
  ResolveSlot& s = cache[slot];
  // Only the source is checked, so the layout and sampler must stay the same for the life of the
  // cache.
  if (!s.group || !same_view(s.source, source)) {
    cache_counters().resolve_misses.fetch_add(1, std::memory_order_relaxed);
    s.group = pass.device->create_bind_group({"", pass.layout, {{0, source}, {1, pass.sampler}}});
    s.source = source;
  }
  QUORIL_ASSERT(s.group != nullptr, "a resolve bind cache entry is inserted on every miss");
  auto rp = encoder.begin_render_pass({"", destination, gpu::LoadOp::Load, {}});
  // Viewport and scissor confine the draw to this rectangle, and loading the destination keeps
  // what lies around it.
  rp.set_viewport(float(x), float(y), float(width), float(height));
  rp.set_scissor_rect(x, y, width, height);
  rp.set_pipeline(pass.pipeline);
  rp.set_bind_group(0, s.group);
  // The share of a 256-pixel tile that is shown: a tile cut to 128 pixels wide passes 0.5.
  const float imm[4] = {width / 256.0f, height / 256.0f, 0, 0};
  rp.set_immediates(0, {reinterpret_cast<const std::uint8_t*>(imm), sizeof(imm)});
  rp.draw(3);
  rp.end();
}

// The clear happens as the pass begins, so it needs no pipeline and no draw.
void clear_target(gpu::CommandEncoder& encoder, const ViewRef& view, const gpu::Color& color) {
  auto rp = encoder.begin_render_pass({"", view, gpu::LoadOp::Clear, color});
  rp.end();
}

// Always copies the full tile, so x + 256 and y + 256 must stay within the window.
void copy_tile_into_window(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& tile,
                           const std::shared_ptr<gpu::Texture>& window, std::uint32_t x,
                           std::uint32_t y) {
  encoder.copy_texture_to_texture({tile, 0, {0, 0, 0}}, {window, 0, {x, y, 0}}, {256, 256, 1});
}

}  // namespace quoril
