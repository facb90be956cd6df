// Bind caches of the compositor: bind groups keyed by what a pass reads, validated on every
// hit against the views they were made over (view ids are never reused), bounded by the
// document's size and emptied at fixed points. Also the cached passes that use them: the
// blend pass between the two targets of a stack level, the resolve into the composite
// texture, clears and the tile-to-window copy.
#pragma once

#include "platform/gpu/gpu.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace quoril {

using ViewRef = std::shared_ptr<gpu::TextureView>;
bool same_view(const ViewRef& a, const ViewRef& b);

struct BindKey {
  std::uint64_t index = 0;
  std::uint64_t column = 0;
  std::uint8_t kind = 0;
  std::uint64_t extra = 0;
  bool operator==(const BindKey&) const = default;
};
struct BindKeyHash {
  std::size_t operator()(const BindKey& k) const;
};

// Pass kinds (the key's kind byte).
namespace PassKind {
enum : std::uint8_t {
  LayerOnScreen = 1, Folder = 2, GhostComposite = 3, GhostCel = 4, LayerLevel0 = 5,
  LayerFolderLevel = 6, AdjustmentLevel0 = 7, AdjustmentFolderLevel = 8, GhostTarget = 8,
  FilterResult = 9, LayerMaskBase = 11, FolderMaskBase = 12, ClipGroup = 13,
};
}

// The views a group was made over: B, C and D of every pass, and the stroke pass's E, F and G.
using BoundViews = std::array<ViewRef, 6>;

struct BindEntry {
  BoundViews views;
  std::shared_ptr<gpu::BindGroup> group;
};

struct BindCache {
  std::unordered_map<BindKey, BindEntry, BindKeyHash> entries;
  void empty() { entries.clear(); }  // keeps the table's buckets
};

// Process-wide counters; the diagnostics timing line reads them.
struct CacheCounters {
  std::atomic<std::uint64_t> hits{0}, misses{0}, clears{0}, resolve_misses{0},
      revision_empties{0}, page_release_empties{0}, capacity_empties{0};
};
CacheCounters& cache_counters();

// 2 x tiles x (layers + 1), within 4096..32768; tiles saturate at the u32 maximum.
std::uint64_t bind_cache_limit(std::uint64_t tiles, std::uint64_t layers);
// Empties the cache (counting a capacity empty) when it holds more than `limit` entries.
void bound_bind_cache(BindCache& cache, std::uint64_t limit);

// The group cached under `key`, made by `make` on a miss (or when a stored view changed).
const std::shared_ptr<gpu::BindGroup>& cached_bind_group(
    BindCache& cache, const BindKey& key, const BoundViews& views,
    const std::function<std::shared_ptr<gpu::BindGroup>()>& make);

struct TargetPair {
  std::array<std::shared_ptr<gpu::Texture>, 2> texture;
  std::array<ViewRef, 2> view;
};

using Immediates = std::array<float, 16>;
inline constexpr std::array<float, 4> kFullRect{0, 0, 1, 1};
Immediates make_immediates(const std::array<float, 4>& source, const std::array<float, 4>& clip,
                           const std::array<float, 4>& mask, std::uint32_t word,
                           std::uint32_t origin_x = 0, std::uint32_t origin_y = 0);

struct PassBinding {
  gpu::Device* device = nullptr;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::Sampler> sampler;
};

// Draws B onto pair target 1 - s through pair target s; returns 1 - s.
std::uint32_t draw_cached_pass(gpu::CommandEncoder& encoder, const PassBinding& pass,
                               BindCache& cache, const BindKey& key, TargetPair& pair,
                               std::uint32_t s, const ViewRef& b, const ViewRef& c,
                               const ViewRef& d, const std::shared_ptr<gpu::Buffer>& uniform,
                               const Immediates& immediates);

// The stroke-capable form: the group also binds the stroke buffer (a 256-byte window at the
// dynamic offset slot x 256) and the stroke, selection and coverage views E, F, G. A hit
// compares all six views: strokes of one revision may bind other selection or coverage views.
struct StrokeBinding {
  std::shared_ptr<gpu::Buffer> buffer;
  std::uint32_t slot = 0;
  ViewRef e, f, g;
};
std::uint32_t draw_cached_pass_with_stroke(gpu::CommandEncoder& encoder, const PassBinding& pass,
                                           BindCache& cache, const BindKey& key, TargetPair& pair,
                                           std::uint32_t s, const ViewRef& b, const ViewRef& c,
                                           const ViewRef& d, const StrokeBinding& stroke,
                                           const Immediates& immediates);

struct ResolveSlot {
  ViewRef source;
  std::shared_ptr<gpu::BindGroup> group;
};
using ResolveCache = std::array<ResolveSlot, 2>;

void draw_resolve_pass(gpu::CommandEncoder& encoder, const PassBinding& pass,
                       ResolveCache& cache, std::uint32_t slot, const ViewRef& source,
                       const ViewRef& destination, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height);

void clear_target(gpu::CommandEncoder& encoder, const ViewRef& view, const gpu::Color& color);
// The 256 x 256 tile into the centre of a 768 x 768 window, or at (x, y).
void copy_tile_into_window(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& tile,
                           const std::shared_ptr<gpu::Texture>& window, std::uint32_t x = 256,
                           std::uint32_t y = 256);

}  // namespace quoril
