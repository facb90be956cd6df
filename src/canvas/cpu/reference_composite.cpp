// Index: decoding and encoding; tile fetches; adjustments; window filters; the per-tile
// layer stack; the canvas walk.
#include "canvas/cpu/reference_composite.h"

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/filter_blocks.h"
#include "canvas/cpu/blend_spans_linear.h"
#include "canvas/cpu/glsl_prelude.h"
#include "canvas/cpu/render_list.h"
#include "tiles/tile_blob.h"
#include "common/assert.h"
#include "document/layers.h"
#include "document/tile_copy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <optional>

namespace quoril {

using glsl::vec3;
using glsl::vec4;

namespace {

constexpr std::size_t kTileSide = 256;
constexpr std::size_t kPx = kTileSide * kTileSide;
// Without a filter layer no pixel reads another's, so a cell is composited a strip of rows at
// a time: each run then holds a strip's levels and sources (an eighth of a tile's megabyte of
// floats each) instead of the whole cell's, the same pixels for a fraction of the memory.
constexpr std::size_t kStripRows = 32;
using Px = std::vector<vec4>;
using PxRef = std::shared_ptr<const Px>;
using Coverage = std::shared_ptr<const std::vector<float>>;

// ---------------------------------------------------------------- decoding and encoding

const std::array<float, 256>& decode_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = glsl::srgb_decode_c(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

// Levels and windows are half-float targets on the GPU; store the same precision here.
vec4 as_stored(vec4 v) {
  return vec4(round_to_half(v.x), round_to_half(v.y), round_to_half(v.z), round_to_half(v.w));
}

// ---------------------------------------------------------------- tile buffers

// Tile-sized level buffers go back here when a composite is done with them and are taken again
// by the next tile, so a composite writes into pages it already has instead of faulting in a
// fresh megabyte a tile and layer. Kept only while some composite (or a caller that makes many
// in a row) holds a scope, so nothing stays behind once an export ends; it holds no more than
// the most the composites had at once.
class PxPool {
 public:
  // A buffer of `n` pixels (a whole tile's or a strip's).
  Px take(std::size_t n) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = free_.rbegin(); it != free_.rend(); ++it)
        if (it->size() == n) {
          Px px = std::move(*it);
          free_.erase(std::next(it).base());
          return px;
        }
      ++made_;
      made_bytes_ += n * sizeof(vec4);
    }
    return Px(n);
  }
  void give(Px&& px) {
    if (px.empty()) return;
    std::lock_guard lock(mutex_);
    if (users_ > 0) free_.push_back(std::move(px));
  }
  void enter() {
    std::lock_guard lock(mutex_);
    if (users_++ == 0) made_ = 0, made_bytes_ = 0;
  }
  std::size_t made() {
    std::lock_guard lock(mutex_);
    return made_;
  }
  // A block a composite made beside the pool's buffers (a thread's unpacked tile).
  void count_block(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    made_bytes_ += bytes;
  }
  std::size_t made_bytes() {
    std::lock_guard lock(mutex_);
    return made_bytes_;
  }
  void leave() {
    std::vector<Px> dropped;
    std::lock_guard lock(mutex_);
    if (--users_ == 0) dropped.swap(free_);
  }

 private:
  std::mutex mutex_;
  std::vector<Px> free_;
  int users_ = 0;
  std::size_t made_ = 0;  // buffers made since the first scope opened: the most held at once
  std::size_t made_bytes_ = 0;  // and their bytes
};

PxPool& px_pool() {
  static PxPool pool;
  return pool;
}

// A shared view of a buffer that goes back to the pool when the last holder lets it go.
PxRef pooled_ref(Px&& px) {
  return PxRef(new Px(std::move(px)), [](const Px* p) {
    px_pool().give(std::move(*const_cast<Px*>(p)));
    delete p;
  });
}

Px pooled_copy(const Px& from) {
  Px px = px_pool().take(from.size());
  std::copy(from.begin(), from.end(), px.begin());
  return px;
}

// ---------------------------------------------------------------- tile fetches

struct Fetcher {
  std::map<const Tile*, PxRef> pixels;
  std::map<const Tile*, Coverage> masks;
  bool read_back = true;
  // The rows of each tile decoded: the strip being composited (the whole tile by default).
  std::size_t row0 = 0, rows = kTileSide;

  // The tile's bytes (valid until the next call): a raw blob's own, read in place; the strip's
  // rows of a packed one unpacked into this thread's block (the rest of it stale), so no tile
  // faults in a fresh block of its own.
  std::expected<std::span<const std::uint8_t>, GpuTileError> bytes_of(const TileRef& tile) {
    if (!read_back) {
      std::lock_guard lock(tile->mutex);
      if (tile->state.gpu_dirty) return std::unexpected(GpuTileError::readback("a tile is newer on the GPU"));
      held = tile->state.packed;
    } else {
      auto blobs = read_tile_blobs(*tile->store(), std::span<const TileRef>(&tile, 1));
      if (!blobs) return std::unexpected(blobs.error());
      held = std::move(blobs->front());
    }
    if (held.size() == kRawBlobBytes && held[0] == 0) return std::span<const std::uint8_t>(held.data() + 1, kTileBytes);
    thread_local std::vector<std::uint8_t> unpacked;
    if (unpacked.empty()) {
      unpacked.resize(kTileBytes);
      px_pool().count_block(kTileBytes);
    }
    // A strip's rows only: a tile is met once a strip, and unpacked whole each time it cost the
    // composite the writes of every row of it for each of its strips.
    const std::size_t first = row0 * kTileSide, count = rows * kTileSide;
    unpack_tile_blob_pixels_into(held, first, count, std::span<std::uint8_t>(unpacked).subspan(first * 4, count * 4));
    return unpacked;
  }
  SharedBytes held;  // the blob the last bytes came from
  // Each fetched tile's bytes beside its pixels, which the mode loops look colours up by, when
  // a composite goes a strip at a time (the buffers of strips done wait in `spare_bytes` for
  // the next strip's); a filter's windows keep whole tiles, and their bytes are not kept.
  bool keep_bytes = false;
  std::map<const Tile*, std::vector<std::uint8_t>> tile_bytes;
  std::vector<std::vector<std::uint8_t>> spare_bytes;
  std::expected<PxRef, GpuTileError> tile(const TileRef& t) {
    if (auto it = pixels.find(t.get()); it != pixels.end()) return it->second;
    auto bytes = bytes_of(t);
    if (!bytes) return std::unexpected(bytes.error());
    const std::size_t n = rows * kTileSide;
    Px px = px_pool().take(n);
    const auto& dec = decode_table();
    const std::uint8_t* first = bytes->data() + row0 * kTileSide * 4;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &first[i * 4];
      px[i] = vec4(dec[p[0]], dec[p[1]], dec[p[2]], static_cast<float>(p[3]) / 255.0f);
    }
    if (!keep_bytes) return pixels.emplace(t.get(), pooled_ref(std::move(px))).first->second;
    std::vector<std::uint8_t> kept;
    if (!spare_bytes.empty()) {
      kept = std::move(spare_bytes.back());
      spare_bytes.pop_back();
    }
    kept.assign(first, first + n * 4);
    tile_bytes.insert_or_assign(t.get(), std::move(kept));
    return pixels.emplace(t.get(), pooled_ref(std::move(px))).first->second;
  }
  // The bytes of a tile fetched for this strip, as `tile` read them.
  const std::uint8_t* bytes_fetched(const TileRef& t) const {
    const auto it = tile_bytes.find(t.get());
    return it == tile_bytes.end() ? nullptr : it->second.data();
  }
  // The strip's tiles let go: their pixels, masks and bytes.
  void next_strip() {
    pixels.clear();
    masks.clear();
    for (auto& [tile, kept] : tile_bytes) spare_bytes.push_back(std::move(kept));
    tile_bytes.clear();
  }
  std::expected<Coverage, GpuTileError> mask(const TileRef& t) {
    if (auto it = masks.find(t.get()); it != masks.end()) return it->second;
    auto bytes = bytes_of(t);
    if (!bytes) return std::unexpected(bytes.error());
    const std::size_t n = rows * kTileSide;
    auto cov = std::make_shared<std::vector<float>>(n);
    const std::uint8_t* first = bytes->data() + row0 * kTileSide * 4;
    for (std::size_t i = 0; i < n; ++i) (*cov)[i] = static_cast<float>(first[i * 4]) / 255.0f;
    masks.emplace(t.get(), cov);
    return Coverage(cov);
  }
};

const TileRef* cell_of(const TileGrid& grid, std::uint64_t cell) {
  if (cell >= grid.size() || !grid[cell]) return nullptr;
  return &grid[cell];
}

// ---------------------------------------------------------------- adjustments

std::uint32_t lookup_index(float v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

vec3 texel_rgb(const LookupTexels& t, std::size_t x, std::size_t y) {
  const float* p = &t.rgba[(y * t.width + x) * 4];
  return vec3(p[0], p[1], p[2]);
}

// Tetrahedral lookup in a 33-point cube laid out as 1089 x 33 texels: the four corners of
// the cell's tetrahedron that holds e, taken along the axes in order of their fractions, so
// a grey mixes only the cell's two grey corners.
vec3 cube_lookup(const LookupTexels& t, vec3 e) {
  const float f[3] = {std::clamp(e.x, 0.0f, 1.0f) * 32.0f, std::clamp(e.y, 0.0f, 1.0f) * 32.0f,
                      std::clamp(e.z, 0.0f, 1.0f) * 32.0f};
  std::size_t i0[3];
  float w[3];
  for (int k = 0; k < 3; ++k) {
    i0[k] = std::min<std::size_t>(static_cast<std::size_t>(f[k]), 31);
    w[k] = f[k] - static_cast<float>(i0[k]);
  }
  // Ties take red first for the largest fraction and blue first for the smallest.
  const int top = w[0] >= w[1] && w[0] >= w[2] ? 0 : (w[1] >= w[2] ? 1 : 2);
  const int bottom = w[2] <= w[0] && w[2] <= w[1] ? 2 : (w[1] <= w[0] ? 1 : 0);
  const float hi = std::max({w[0], w[1], w[2]}), lo = std::min({w[0], w[1], w[2]});
  const float mid = std::max(std::min(w[0], w[1]), std::min(std::max(w[0], w[1]), w[2]));
  auto at = [&](std::size_t dr, std::size_t dg, std::size_t db) {
    return texel_rgb(t, (i0[1] + dg) * kCubeSide + i0[0] + dr, i0[2] + db);
  };
  const vec3 c1 = at(top == 0, top == 1, top == 2), c2 = at(bottom != 0, bottom != 1, bottom != 2);
  return at(0, 0, 0) * (1.0f - hi) + c1 * (hi - mid) + c2 * (mid - lo) + at(1, 1, 1) * lo;
}

// The adjusted pixel: the lookup applied to the sRGB-encoded straight colour, by class.
vec4 adjust_pixel(std::uint32_t cls, const LookupTexels& t, vec4 dst) {
  const vec3 e = glsl::srgb_encode(glsl::unpremultiply(dst));
  vec3 out;
  if (t.height == kCubeSide) {
    out = cube_lookup(t, e);
  } else if (cls == 1) {
    out = texel_rgb(t, lookup_index(glsl::lum_of(e)), 0);
  } else if (cls == 2) {
    out = vec3(texel_rgb(t, lookup_index(glsl::lum_of(e)), 0).x);
  } else {
    out = vec3(texel_rgb(t, lookup_index(e.x), 0).x, texel_rgb(t, lookup_index(e.y), 0).y,
               texel_rgb(t, lookup_index(e.z), 0).z);
  }
  return vec4(glsl::srgb_decode(out) * dst.w, dst.w);
}

// ---------------------------------------------------------------- window filters

struct Window {
  std::vector<vec4> px = std::vector<vec4>(std::size_t{kWindowSize} * kWindowSize);
  vec4& at(std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * kWindowSize + x]; }
  vec4 at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t{y} * kWindowSize + x]; }
};

bool inside(const ValidRect& v, int x, int y) {
  return static_cast<float>(x) >= v.left && static_cast<float>(x) <= v.right &&
         static_cast<float>(y) >= v.top && static_cast<float>(y) <= v.bottom;
}

// A horizontal blur value as the GPU keeps it in two half-float windows: the coarse part
// exactly and the rest to half precision.
float kept_fine(float v) {
  const float coarse = glsl::coarse_part(v);
  return coarse + round_to_half(v - coarse);
}
vec4 kept_fine(vec4 v) { return vec4(kept_fine(v.x), kept_fine(v.y), kept_fine(v.z), kept_fine(v.w)); }

enum class Keep : std::uint8_t { Half, Fine };

template <typename Fn>
void run_pass(Window& target, const ScissorRect& s, Fn&& fn, Keep keep = Keep::Half) {
  std::fill(target.px.begin(), target.px.end(), vec4(0.0f));
  for (std::uint32_t y = s.y; y < s.y + s.height; ++y)
    for (std::uint32_t x = s.x; x < s.x + s.width; ++x) {
      const vec4 v = fn(int(x), int(y));
      target.at(x, y) = keep == Keep::Fine ? kept_fine(v) : as_stored(v);
    }
}

// One direction of the blur; the horizontal pass reads level pixels into the filter form and
// keeps its result fine, the vertical one writes level pixels back. Reads beyond the canvas
// repeat its edge pixel.
void gaussian_pass(const Window& src, Window& dst, int dx, int dy, float radius, int margin,
                   const ValidRect& v, const ScissorRect& s) {
  const bool horizontal = dx != 0;
  const int lo_x = int(v.left), hi_x = int(v.right), lo_y = int(v.top), hi_y = int(v.bottom);
  run_pass(dst, s, [&](int x, int y) {
    if (!inside(v, x, y)) return vec4(0.0f);
    vec4 sum(0.0f);
    float wsum = 0.0f;
    for (int i = -margin; i <= margin; ++i) {
      const int qx = std::clamp(x + i * dx, lo_x, hi_x), qy = std::clamp(y + i * dy, lo_y, hi_y);
      const vec4 t = horizontal ? glsl::to_filter_space(src.at(qx, qy)) : src.at(qx, qy);
      const float w = glsl::gaussian_weight(static_cast<float>(i), radius);
      sum = sum + t * w;
      wsum += w;
    }
    sum = sum * (1.0f / wsum);
    return horizontal ? sum : glsl::from_filter_space(sum);
  }, horizontal ? Keep::Fine : Keep::Half);
}

void gaussian_blur(Window& w0, Window& w1, float radius, std::uint32_t margin, const ValidRect& v) {
  const int m = static_cast<int>(std::min<std::uint32_t>(margin, kWindowSize));
  gaussian_pass(w0, w1, 1, 0, radius, m, v, horizontal_blur_scissor(margin));
  gaussian_pass(w1, w0, 0, 1, radius, m, v, kCentreScissor);
}

void motion_blur(const Window& w0, Window& w1, float angle_deg, std::uint32_t distance,
                 const ValidRect& v) {
  const auto block = motion_block(angle_deg, distance, v);
  const float dx = std::bit_cast<float>(block[0]), dy = std::bit_cast<float>(block[1]);
  const int d = static_cast<int>(std::min<std::uint32_t>(block[2], 4096));
  run_pass(w1, kCentreScissor, [&](int x, int y) {
    if (!inside(v, x, y)) return vec4(0.0f);
    vec4 sum(0.0f);
    float n = 0.0f;
    for (int k = 0; k < d; ++k) {
      const float off = static_cast<float>(k) - static_cast<float>(d - 1) * 0.5f;
      const int qx = x + static_cast<int>(std::floor(off * dx + 0.5f));
      const int qy = y + static_cast<int>(std::floor(off * dy + 0.5f));
      if (!inside(v, qx, qy)) continue;
      sum = sum + w0.at(qx, qy);
      n += 1.0f;
    }
    return n > 0.0f ? sum * (1.0f / n) : vec4(0.0f);
  });
}

void median_filter(const Window& w0, Window& w1, float radius, const ValidRect& v) {
  const int r = static_cast<int>(median_send_radius(radius));
  run_pass(w1, kCentreScissor, [&](int x, int y) {
    if (!inside(v, x, y)) return vec4(0.0f);
    float ch[4][25];
    int n = 0;
    for (int j = -r; j <= r; ++j)
      for (int i = -r; i <= r; ++i) {
        if (!inside(v, x + i, y + j)) continue;
        const vec4 p = w0.at(x + i, y + j);
        ch[0][n] = p.x, ch[1][n] = p.y, ch[2][n] = p.z, ch[3][n] = p.w;
        ++n;
      }
    float out[4];
    for (int c = 0; c < 4; ++c) {
      std::sort(ch[c], ch[c] + n);
      out[c] = ch[c][n / 2];
    }
    return vec4(out[0], out[1], out[2], out[3]);
  });
}

// Runs the filter of `spot` over the window; returns the window holding the result.
const Window& apply_filter(Window& w0, Window& w1, const Px& centre, const FilterSpot& spot,
                           const ValidRect& v) {
  switch (spot.kind) {
    case 3: motion_blur(w0, w1, spot.first, spot.second_bits, v); return w1;
    case 5: median_filter(w0, w1, spot.first, v); return w1;
    case 0:
    case 1:
    case 4: {
      gaussian_blur(w0, w1, sharpen_blur_radius(spot.second_bits), spot.margin, v);
      const auto block = sharpen_block(spot.first, spot.extra, spot.kind);
      const float amount = std::bit_cast<float>(block[0]);
      const float threshold = std::bit_cast<float>(block[1]);
      const float mode = std::bit_cast<float>(block[2]);
      run_pass(w1, kCentreScissor, [&](int x, int y) {
        if (!inside(v, x, y)) return vec4(0.0f);
        const vec4 c = centre[std::size_t(y - 256) * kTileSide + std::size_t(x - 256)];
        return glsl::sharpen_pixel(c, w0.at(x, y), amount, threshold, mode);
      });
      return w1;
    }
    default: gaussian_blur(w0, w1, spot.first, spot.margin, v); return w0;
  }
}

// ---------------------------------------------------------------- the per-tile stack

enum class BaseState : std::uint8_t { None, PendingLayerMask, PendingFolderMask, Resolved };

struct ClipBase {
  BaseState state = BaseState::None;
  std::uint64_t owner = 0;
  PxRef view;
};

struct StackState {
  RenderWalk walk;
  ClipRun run;
  std::array<ClipBase, kStackLevels> base{};
  std::array<bool, kStackLevels> has_content{};
  std::array<Px, kStackLevels> level;
  // What a shallow knockout on each level cuts down to: the parent level an isolated Pass
  // Through folder started from, else nothing (transparency). Level 0's is `bottom`.
  std::array<const Px*, kStackLevels> knockout_back{};
  // The document's Background layer over the paper, which a deep knockout cuts down to (the
  // paper alone where the bottom is no layer outside every folder, or is no Background).
  Px bottom;
  std::uint32_t current = 0;
  std::size_t n = kPx;  // pixels in each level: a tile's or a strip's
  explicit StackState(std::size_t pixels) : n(pixels) {}
  StackState(const StackState&) = delete;
  StackState& operator=(const StackState&) = delete;
  ~StackState() {
    for (Px& px : level) px_pool().give(std::move(px));
    if (!bottom.empty()) px_pool().give(std::move(bottom));
  }
  // Level `lvl` cleared to `v`, in a pooled buffer when it has none.
  void fill(std::uint64_t lvl, vec4 v) {
    if (level[lvl].size() != n) level[lvl] = px_pool().take(n);
    std::fill(level[lvl].begin(), level[lvl].end(), v);
  }
};

// Lookup textures built once per composite, by layer id.
struct Lookups {
  std::map<std::uint64_t, std::optional<LookupTexels>> built;
  const LookupTexels* texels_of(std::uint64_t id, const AdjustmentLookup& lookup) {
    auto it = built.find(id);
    if (it == built.end()) it = built.emplace(id, lookup_texels(lookup)).first;
    return it->second ? &*it->second : nullptr;
  }
};

struct TileContext {
  const ReferenceInputs* in = nullptr;
  const DocumentLayers* doc = nullptr;
  const std::vector<RenderItem>* list = nullptr;
  const std::vector<std::uint8_t>* clip_flags = nullptr;
  Fetcher* fetch = nullptr;
  Lookups* lookups = nullptr;
  std::uint64_t cell = 0;
  std::uint32_t origin_x = 0, origin_y = 0;  // the canvas pixel of the levels' first pixel
};

const LayerAdjustment* adjustment_of(const ReferenceInputs& in, const Layer& layer) {
  if (!in.adjustments) return nullptr;
  auto it = in.adjustments->find(layer.id);
  return it == in.adjustments->end() ? nullptr : &it->second;
}

const LayerMask* enabled_folder_mask(const DocumentLayers& doc, std::uint64_t folder_id) {
  auto it = doc.folder_masks.find(folder_id);
  return it != doc.folder_masks.end() && it->second.enabled ? &it->second : nullptr;
}

// Applies the base's pending mask once; none when the base has no pixels here.
std::expected<PxRef, GpuTileError> resolve_clip_base(TileContext& t, ClipBase& base) {
  if (base.state == BaseState::None) return PxRef();
  if (base.state == BaseState::Resolved) return base.view;
  const BaseState kind = base.state;
  base.state = BaseState::Resolved;
  if (!base.view) return PxRef();
  const TileGrid* grid = nullptr;
  if (kind == BaseState::PendingLayerMask) {
    const Layer& owner = t.doc->layers.at(base.owner);
    if (owner.mask) grid = &owner.mask->tiles;
  } else if (auto it = t.doc->folder_masks.find(base.owner); it != t.doc->folder_masks.end()) {
    grid = &it->second.tiles;
  }
  const TileRef* mt = grid ? cell_of(*grid, t.cell) : nullptr;
  if (!mt) return base.view;
  auto cov = t.fetch->mask(*mt);
  if (!cov) return std::unexpected(cov.error());
  Px masked = pooled_copy(*base.view);
  for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = as_stored(masked[i] * (**cov)[i]);
  base.view = pooled_ref(std::move(masked));
  return base.view;
}

// Normal (and the codes that blend as it does), a pass-through folder's level and the modes
// the mode loop has: the pixels these blend by go through the vector loops.
bool spans_blend(std::uint32_t code) {
  if (code >= kLinearModesCode) return blend_linear_mode_spans(code - kLinearModesCode);
  if (code >= kStoredMixingCode) return blend_stored_spans(code - kStoredMixingCode);
  return code == 0u || code == 51u || (code > kLastBlendModeCode && code != 50u) || blend_mode_spans(code);
}
static_assert(kStoredMixingCode == glsl::kStoredMixing, "the blocks and the formulas agree on the mixing bit");
static_assert(kLinearModesCode == glsl::kLinearModes, "the blocks and the formulas agree on the linear modes' bit");
static_assert(kLastBlendModeCode == glsl::kLastModeCode, "the blocks and the formulas agree on the last mode");

// Blends `src` (or nothing) onto level `d` pixel by pixel.
// `src_bytes`: the raster tile's bytes `src` was read from, when it was one.
void layer_pass(TileContext& t, Px& dst, const Px* src, const LayerUniform& u, const Px* clip,
                const std::vector<float>* mask, const Px* knockout_back = nullptr,
                const std::uint8_t* src_bytes = nullptr) {
  const vec3 tint(u.tint[0], u.tint[1], u.tint[2]);
  const bool use_mask = u.mask > 0.5f;
  if (src && u.knockout > 0.5f) {
    for (std::size_t i = 0; i < dst.size(); ++i) {
      const float m = use_mask && mask ? (*mask)[i] : 1.0f;
      const vec4 back = knockout_back && knockout_back->size() == dst.size() ? (*knockout_back)[i] : vec4(0.0f);
      const auto px = static_cast<std::uint32_t>(t.origin_x + i % kTileSide);
      const auto py = static_cast<std::uint32_t>(t.origin_y + i / kTileSide);
      dst[i] = as_stored(
          glsl::composite_knockout(u.code, dst[i], back, (*src)[i], u.opacity * m, u.hole * m, tint, px, py, u.share));
    }
    return;
  }
  const bool atop = u.clipped > 1.5f;
  const bool by_base_alpha = u.clipped > 0.5f && !atop;
  const std::size_t n = dst.size();
  if (src && atop && u.code == 0u) {
    // Normal onto the base in its group, in one step: composite_atop's Normal case.
    for (std::size_t i = 0; i < n; ++i) {
      float k = u.opacity;
      if (use_mask && mask) k *= (*mask)[i];
      const vec4 sk = (*src)[i] * glsl::clamp(k, 0.0f, 1.0f);
      const float ab = dst[i].w;
      dst[i] = as_stored(vec4(sk.x * ab + dst[i].x * (1.0f - sk.w), sk.y * ab + dst[i].y * (1.0f - sk.w),
                              sk.z * ab + dst[i].z * (1.0f - sk.w), ab));
    }
    return;
  }
  // A pass that keeps only part of its mode mixes pixel by pixel; Normal has no mode to share.
  const bool whole_mode = u.share >= 1.0f || u.code % kStoredMixingCode == 0u;
  if (src && spans_blend(u.code) && !atop && whole_mode) {
    const bool uniform = !by_base_alpha && !(use_mask && mask);
    const float* k4 = nullptr;
    if (!uniform) {
      // Each pixel's coverage, four times over, as the vector loop reads it.
      thread_local std::vector<float> cover;
      if (cover.size() < n * 4) cover.resize(n * 4);
      for (std::size_t i = 0; i < n; ++i) {
        float k = u.opacity;
        if (by_base_alpha) k *= clip ? (*clip)[i].w : 0.0f;
        if (use_mask && mask) k *= (*mask)[i];
        k = glsl::clamp(k, 0.0f, 1.0f);
        std::fill_n(cover.begin() + std::ptrdiff_t(i * 4), 4, k);
      }
      k4 = cover.data();
    }
    float* d = &dst.front().x;
    const float* s = &src->front().x;
    if (u.code >= kLinearModesCode) blend_linear_mode_span(u.code - kLinearModesCode, d, s, k4, u.opacity, n);
    else if (u.code >= kStoredMixingCode) blend_stored_span(u.code - kStoredMixingCode, d, s, k4, u.opacity, n);
    else if (u.code == 51u) blend_pass_through_span(d, s, k4, u.opacity, n);
    else if (blend_mode_spans(u.code)) blend_mode_span(u.code, d, s, k4, u.opacity, n, src_bytes);
    else blend_normal_span(d, s, k4, u.opacity, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const vec4 s = src ? (*src)[i] : vec4(0.0f);
    float k = u.opacity;
    if (by_base_alpha) k *= clip ? (*clip)[i].w : 0.0f;
    if (use_mask && mask) k *= (*mask)[i];
    const auto px = static_cast<std::uint32_t>(t.origin_x + i % kTileSide);
    const auto py = static_cast<std::uint32_t>(t.origin_y + i / kTileSide);
    dst[i] = as_stored(atop ? glsl::composite_atop(u.code, dst[i], s, k, tint, px, py)
                            : glsl::composite_pixel_share(u.code, dst[i], s, k, tint, px, py, u.share));
  }
}

std::expected<Coverage, GpuTileError> layer_mask_here(TileContext& t, const Layer& layer) {
  if (!layer.mask || !layer.mask->enabled) return Coverage();
  const TileRef* mt = cell_of(layer.mask->tiles, t.cell);
  if (!mt) return Coverage();
  return t.fetch->mask(*mt);
}

// Lays a folder's level onto its parent.
std::expected<void, GpuTileError> close_level(TileContext& t, StackState& st, const RenderItem& item) {
  const DocumentLayers& doc = *t.doc;
  const std::uint64_t lvl = group_level(item), parent = item.depth;
  const FolderNode& folder = doc.folders.at(item.folder_index);
  Coverage cov;
  const LayerMask* fm = enabled_folder_mask(doc, folder.id);
  if (fm)
    if (const TileRef* mt = cell_of(fm->tiles, t.cell)) {
      auto c = t.fetch->mask(*mt);
      if (!c) return std::unexpected(c.error());
      cov = *c;
    }
  const LayerUniform u = folder_uniform(doc, folder);
  layer_pass(t, st.level[parent], &st.level[lvl], u, nullptr, cov.get());
  if (item.isolated_pass_through()) {
    st.has_content[parent] = st.has_content[lvl];
    st.base[parent] = st.base[lvl];
    st.base[lvl] = {};
  } else {
    st.has_content[parent] = true;
    st.base[parent] = {fm ? BaseState::PendingFolderMask : BaseState::Resolved, folder.id,
                       pooled_ref(pooled_copy(st.level[lvl]))};
  }
  st.current = static_cast<std::uint32_t>(parent);
  return {};
}

// Lays the open clip group, if any, onto its level.
std::expected<void, GpuTileError> end_clip_run(TileContext& t, StackState& st) {
  if (!st.run.open) return {};
  st.run.open = false;
  if (st.run.folder) return close_level(t, st, st.run.close);
  const Layer& base = t.doc->layers[st.run.base];
  const std::uint32_t d = st.run.level;
  const LayerUniform u = clip_group_uniform(*t.doc, base, animated_opacity(t.in->animation, base.id));
  if (u.knockout < 1.5f) {
    layer_pass(t, st.level[d], &st.level[d + 1], u, nullptr, nullptr);
    return {};
  }
  // A knockout base's group cuts by the base's own shape, which its Fill does not thin.
  auto shape = resolve_clip_base(t, st.base[d]);
  if (!shape) return std::unexpected(shape.error());
  const Px* back = base.knockout == Knockout::Deep || d == 0 ? &st.bottom : st.knockout_back[d];
  const vec3 tint(0.0f);
  Px& dst = st.level[d];
  const Px& group = st.level[d + 1];
  for (std::size_t i = 0; i < dst.size(); ++i) {
    const vec4 b = back && back->size() == dst.size() ? (*back)[i] : vec4(0.0f);
    const float cut = *shape ? u.hole * (**shape)[i].w : 0.0f;
    const auto px = static_cast<std::uint32_t>(t.origin_x + i % kTileSide);
    const auto py = static_cast<std::uint32_t>(t.origin_y + i / kTileSide);
    dst[i] = as_stored(glsl::composite_knockout_cut(u.code, dst[i], b, group[i], u.opacity, cut, tint, px, py, u.share));
  }
  return {};
}

std::expected<void, GpuTileError> render_items(TileContext& t, StackState& st,
                                               std::uint64_t begin, std::uint64_t end) {
  const DocumentLayers& doc = *t.doc;
  const bool knockouts = begin == 0 && document_knocks_out(doc);
  const auto take_bottom = [&] {
    if (st.bottom.size() != st.n) st.bottom = px_pool().take(st.n);
    std::copy(st.level[0].begin(), st.level[0].end(), st.bottom.begin());
  };
  if (knockouts) take_bottom();
  for (std::uint64_t pos = begin; pos < end; ++pos) {
    const RenderItem& item = (*t.list)[pos];
    const RenderStep step = next_render_step(st.walk, item);
    if (step == RenderStep::Skip) continue;
    if (step == RenderStep::CloseLevel) {
      if (auto r = end_clip_run(t, st); !r) return r;
      if (item.isolated_pass_through()) {
        if (auto r = close_level(t, st, item); !r) return r;
      } else {
        // The folder may be the base of clipping layers above it: they blend into its level.
        st.run = {true, static_cast<std::uint32_t>(item.depth), true, item, 0};
        st.current = static_cast<std::uint32_t>(item.depth);
      }
      continue;
    }
    if (step == RenderStep::OpenLevel) {
      if (auto r = end_clip_run(t, st); !r) return r;
      const std::uint64_t lvl = group_level(item);
      if (item.isolated_pass_through()) {
        if (st.level[lvl].size() != st.n) st.level[lvl] = px_pool().take(st.n);
        std::copy(st.level[item.depth].begin(), st.level[item.depth].end(), st.level[lvl].begin());
        st.has_content[lvl] = st.has_content[item.depth];
        st.base[lvl] = st.base[item.depth];
        // The parent level stays as it was until the folder closes onto it.
        st.knockout_back[lvl] = &st.level[item.depth];
      } else {
        st.fill(lvl, vec4(0.0f));
        st.has_content[lvl] = false;
        st.base[lvl] = {};
        st.knockout_back[lvl] = nullptr;
      }
      st.current = static_cast<std::uint32_t>(lvl);
      continue;
    }
    QUORIL_ASSERT(item.key < doc.layers.size(), "a render-list layer index lies in the layer list");
    const Layer& layer = doc.layers[item.key];
    const std::uint32_t d = st.current;
    const std::uint8_t clip_flag = (*t.clip_flags)[item.key];
    const float anim = animated_opacity(t.in->animation, layer.id);
    const LayerAdjustment* adj = adjustment_of(*t.in, layer);
    const bool in_group = layer.clipped && clip_mode(clip_flag) == kClipInGroup;
    if (!in_group)
      if (auto r = end_clip_run(t, st); !r) return r;
    QUORIL_ASSERT(!st.run.open || st.run.level == d, "a clip group is open only on the current level");
    // A clipping layer of a group draws into it; without one its base has nothing here.
    if (in_group && !st.run.open) continue;
    Px& target = in_group ? st.level[d + 1] : st.level[d];

    auto clip_view = [&]() -> std::expected<PxRef, GpuTileError> {
      if (!layer.clipped || !st.has_content[d]) return PxRef();
      return resolve_clip_base(t, st.base[d]);
    };

    if (adj) {
      if (!layer.visible) continue;
      const LookupTexels* texels = t.lookups->texels_of(layer.id, adj->lookup);
      if (!texels) continue;
      auto clip = clip_view();
      if (!clip) return std::unexpected(clip.error());
      auto mask = layer_mask_here(t, layer);
      if (!mask) return std::unexpected(mask.error());
      const AdjustmentUniform u = adjustment_uniform(layer, *adj, clip_flag, anim, doc.color_mixing);
      const std::uint32_t cls = u.adjustment_class % kStoredMixingCode;
      const bool stored = (u.adjustment_class & kStoredMixingCode) != 0;
      const bool linear_modes = (u.adjustment_class & kLinearModesCode) != 0;
      const std::uint32_t code = u.adjustment_class >> kAdjustmentBlendShift;
      Px& dst = target;
      for (std::size_t i = 0; i < dst.size(); ++i) {
        float k = u.opacity;
        if (u.clipped > 0.5f && u.clipped < 1.5f) k *= *clip ? (**clip)[i].w : 0.0f;
        if (u.mask > 0.5f && *mask) k *= (**mask)[i];
        if (code != 0) {
          k = glsl::adjustment_coverage(code, k, static_cast<std::uint32_t>(t.origin_x + i % kTileSide),
                                        static_cast<std::uint32_t>(t.origin_y + i / kTileSide));
        }
        const vec4 adjusted =
            glsl::adjustment_blend_in(code, dst[i], adjust_pixel(cls, *texels, dst[i]), linear_modes);
        dst[i] = as_stored(glsl::adjustment_mix(dst[i], adjusted, k, stored));
      }
      continue;
    }

    PxRef source;
    const std::uint8_t* source_bytes = nullptr;
    if (const TileRef* tile = cell_of(layer.tiles, t.cell)) {
      auto px = t.fetch->tile(*tile);
      if (!px) return std::unexpected(px.error());
      source = *px;
      source_bytes = t.fetch->bytes_fetched(*tile);
    }
    if (!layer.clipped) {
      st.has_content[d] = true;
      const bool masked = layer.mask && layer.mask->enabled;
      st.base[d] = {masked ? BaseState::PendingLayerMask : BaseState::Resolved, item.key, source};
    }
    if (!layer.visible || !source) continue;
    auto clip = clip_view();
    if (!clip) return std::unexpected(clip.error());
    auto mask = layer_mask_here(t, layer);
    if (!mask) return std::unexpected(mask.error());
    if (clip_flag & kClipGroupBase) {
      st.fill(d + 1, vec4(0.0f));
      st.run = {true, d, false, {}, item.key};
    }
    Px& dst = (clip_flag & kClipGroupBase) ? st.level[d + 1] : target;
    const Px* back = layer.knockout == Knockout::Deep || d == 0 ? &st.bottom : st.knockout_back[d];
    layer_pass(t, dst, source.get(), layer_uniform(doc, layer, clip_flag, anim), clip->get(), mask->get(), back,
               source_bytes);
    if (pos == 0 && knockouts && d == 0 && layer.knockout == Knockout::None && doc.bottom_layer_is_background)
      take_bottom();
  }
  return end_clip_run(t, st);
}

void clear_to_background(StackState& st, std::uint32_t background) {
  const auto c = background_clear_color(background);
  st.fill(0, as_stored(vec4(float(c[0]), float(c[1]), float(c[2]), float(c[3]))));
}

std::expected<Px, GpuTileError> render_tile(TileContext& t, std::uint64_t end) {
  StackState st(t.fetch->rows * kTileSide);
  clear_to_background(st, t.in->background);
  auto r = render_items(t, st, 0, end);
  if (!r) return std::unexpected(r.error());
  return std::move(st.level[0]);
}

}  // namespace

std::array<double, 4> background_clear_color(std::uint32_t packed) {
  if ((packed & 1) == 0) return {0, 0, 0, 0};
  return packed_rgb_to_linear(packed >> 8);
}

std::array<double, 4> packed_rgb_to_linear(std::uint32_t packed) {
  auto dec = [](std::uint32_t byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return {dec(packed & 255), dec((packed >> 8) & 255), dec((packed >> 16) & 255), 1.0};
}

LevelPixel composite_level_pixel(std::uint32_t blend_code, const LevelPixel& dst, const LevelPixel& src, float k,
                                 std::uint32_t px, std::uint32_t py) {
  const vec4 r = glsl::composite_pixel(blend_code, vec4(dst[0], dst[1], dst[2], dst[3]),
                                       vec4(src[0], src[1], src[2], src[3]), k, glsl::vec3(0.0f), px, py);
  return {r.x, r.y, r.z, r.w};
}

CompositeBufferScope::CompositeBufferScope() { px_pool().enter(); }
CompositeBufferScope::~CompositeBufferScope() { px_pool().leave(); }
std::size_t CompositeBufferScope::buffers_made() { return px_pool().made(); }
std::size_t CompositeBufferScope::bytes_made() { return px_pool().made_bytes(); }

float srgb_encode_value(float linear) { return glsl::srgb_encode_c(linear); }
float srgb_decode_value(float encoded) { return glsl::srgb_decode_c(encoded); }

const float* mode_white_tolerances() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::uint32_t a8 = 0; a8 < 256; ++a8) t[a8] = glsl::white_tolerance(float(a8) / 255.0f);
    return t;
  }();
  return table.data();
}

namespace {

std::uint8_t rounded_byte_by_formula(float linear) {
  return std::uint8_t(std::lround(std::clamp(srgb_encode_value(linear), 0.0f, 1.0f) * 255.0f));
}

// The floats of [0, 1] in buckets of 2^15 by their bits (1.0 alone in the last): each bucket's
// byte at its first float, and the low bits from which its floats take the next byte (past the
// bucket where none does). The byte only grows with the float, and no bucket holds two steps (the
// curve is steepest near 0, where a bucket is narrowest), so a bucket and a compare stand for the
// power; a bucket that did hold two would take the formula.
constexpr std::uint32_t kBucketShift = 15, kOneBits = 0x3f800000u, kNoStep = 1u << kBucketShift,
                        kByFormula = 0xffffffffu;

const std::vector<std::uint32_t>& encoded_byte_buckets() {
  static const std::vector<std::uint32_t> buckets = [] {
    std::vector<std::uint32_t> b((kOneBits >> kBucketShift) + 1);
    const auto byte_at = [](std::uint32_t bits) { return rounded_byte_by_formula(std::bit_cast<float>(bits)); };
    // The least bits of each byte but 0, found by halving as the byte only grows.
    std::array<std::uint32_t, 256> first{};
    for (std::uint32_t v = 1; v < 256; ++v) {
      std::uint32_t below = 0, at = kOneBits;
      if (byte_at(at) < v) { first[v] = kOneBits + 1; continue; }
      while (at - below > 1) {
        const std::uint32_t mid = below + (at - below) / 2;
        (byte_at(mid) >= v ? at : below) = mid;
      }
      first[v] = byte_at(0) >= v ? 0 : at;
    }
    std::uint32_t v = 1;
    for (std::uint32_t i = 0; i < b.size(); ++i) {
      const std::uint32_t start = i << kBucketShift, end = start + kNoStep;
      while (v < 256 && first[v] <= start) ++v;
      const std::uint32_t byte = v - 1;
      if (v < 255 && first[v + 1] < end) { b[i] = kByFormula; continue; }
      b[i] = byte << 16 | (v < 256 && first[v] < end ? first[v] - start : kNoStep);
    }
    return b;
  }();
  return buckets;
}

}  // namespace

std::uint8_t srgb_encode_rounded_byte(float linear) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(linear);
  if (bits > kOneBits) return rounded_byte_by_formula(linear);  // negatives, past 1, NaN
  const std::uint32_t entry = encoded_byte_buckets()[bits >> kBucketShift];
  if (entry == kByFormula) return rounded_byte_by_formula(linear);
  return std::uint8_t((entry >> 16) + ((bits & (kNoStep - 1)) >= (entry & 0xffffu) ? 1u : 0u));
}

const std::array<float, 256>& srgb_decode_byte_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = srgb_decode_value(float(i) / 255.0f);
    return t;
  }();
  return table;
}

LevelPixel level_to_stored_form(const LevelPixel& p) {
  const vec4 e = glsl::to_stored_form(vec4(p[0], p[1], p[2], p[3]));
  return {e.x, e.y, e.z, e.w};
}

LevelPixel level_from_stored_form(const LevelPixel& e) {
  const vec4 p = glsl::from_stored_form(vec4(e[0], e[1], e[2], e[3]));
  return {p.x, p.y, p.z, p.w};
}

std::array<std::uint32_t, 4> reference_composite_rect(const ReferenceInputs& in) {
  if (!in.cells) return {0, 0, in.width, in.height};
  const std::uint64_t across = tiles_across_of(in.width), down = tiles_across_of(in.height);
  const auto& c = *in.cells;
  if (c[0] > c[2] || c[1] > c[3] || c[0] >= across || c[1] >= down) return {0, 0, 0, 0};
  const std::uint64_t x0 = c[0] * kTileSide, y0 = c[1] * kTileSide;
  const std::uint64_t x1 = std::min<std::uint64_t>(in.width, (std::min(c[2], across - 1) + 1) * kTileSide);
  const std::uint64_t y1 = std::min<std::uint64_t>(in.height, (std::min(c[3], down - 1) + 1) * kTileSide);
  return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

std::expected<std::vector<std::uint8_t>, GpuTileError> reference_composite(
    const ReferenceInputs& in) {
  const auto [out_x, out_y, out_w, out_h] = reference_composite_rect(in);
  std::vector<std::uint8_t> out(std::size_t{out_w} * out_h * 4, 0);
  if (auto done = reference_composite_into(in, out, std::size_t{out_w} * 4); !done) return std::unexpected(done.error());
  return out;
}

std::expected<void, GpuTileError> reference_composite_into(const ReferenceInputs& in, std::span<std::uint8_t> out,
                                                           std::size_t stride) {
  QUORIL_ASSERT(in.doc != nullptr, "the reference composite has a document");
  const CompositeBufferScope buffers;  // first in, last out: the buffers below go back to it
  const DocumentLayers& doc = *in.doc;
  const auto [out_x, out_y, out_w, out_h] = reference_composite_rect(in);
  if (out_w == 0 || out_h == 0) return {};
  QUORIL_ASSERT(stride >= std::size_t{out_w} * 4 && out.size() >= stride * (out_h - 1) + std::size_t{out_w} * 4,
                "the composite's rows fit the block they are written into");
  static const AdjustmentMap kNoAdjustments;
  const AdjustmentMap& adjustments = in.adjustments ? *in.adjustments : kNoAdjustments;
  const auto list = build_render_order(doc);
  const FilterSpot spot = find_filter_layer(doc, list, adjustments);
  const auto clip_flags = compute_clip_flags(doc, list, &adjustments, spot.found() ? spot.position : UINT64_MAX);
  const std::uint64_t across = tiles_across_of(in.width);
  const std::uint64_t down = tiles_across_of(in.height);
  Fetcher fetch;
  fetch.read_back = in.read_back;
  fetch.keep_bytes = !spot.found();
  Lookups lookups;
  TileContext t{&in, &doc, &list, &clip_flags, &fetch, &lookups, 0, 0, 0};
  // The cell's rows from `row0`, `rows` of them, are what the next render makes.
  auto at_cell = [&](std::uint64_t cell, std::size_t row0 = 0, std::size_t rows = kTileSide) {
    t.cell = cell;
    t.origin_x = static_cast<std::uint32_t>(cell % across * kTileSide);
    t.origin_y = static_cast<std::uint32_t>(cell / across * kTileSide + row0);
    fetch.row0 = row0;
    fetch.rows = rows;
  };
  // A filter layer's two windows (about 19 MB) are made only when there is one: every run of
  // every export band comes through here, and held unused they were most of an export's memory.
  std::optional<Window> w0, w1;
  const std::uint64_t first_col = out_x / kTileSide, last_col = (out_x + out_w - 1) / kTileSide;
  const std::uint64_t first_row = out_y / kTileSide, last_row = (out_y + out_h - 1) / kTileSide;
  for (std::uint64_t cell = 0; cell < across * down; ++cell) {
    const std::uint64_t col = cell % across, row = cell / across;
    if (col < first_col || col > last_col || row < first_row || row > last_row) continue;
    if (col == first_col && in.stop.stop_requested()) break;
    const std::uint32_t x0 = static_cast<std::uint32_t>(col * kTileSide);
    const std::uint32_t y0 = static_cast<std::uint32_t>(row * kTileSide);
    const std::uint32_t w = std::min<std::uint32_t>(in.width - x0, kTileSide);
    const std::uint32_t h = std::min<std::uint32_t>(in.height - y0, kTileSide);
    // `count` rows of `px`, whose first is row `from` of this cell, into the output.
    const auto put_rows = [&](const Px& px, std::uint32_t from, std::uint32_t count) {
      for (std::uint32_t y = 0; y < count; ++y)
        encode_level_span(&px[std::size_t(y) * kTileSide].x,
                          &out[std::size_t(y0 + from + y - out_y) * stride + std::size_t(x0 - out_x) * 4], w);
    };
    if (!spot.found()) {
      // A strip at a time, down to the canvas's last row; the sources decoded for a strip
      // go back to the pool with it, so a call over a row of cells holds one strip's.
      for (std::uint32_t from = 0; from < h; from += kStripRows) {
        at_cell(cell, from, kStripRows);
        auto px = render_tile(t, list.size());
        if (!px) return std::unexpected(px.error());
        fetch.next_strip();
        put_rows(*px, from, std::min<std::uint32_t>(kStripRows, h - from));
        px_pool().give(std::move(*px));
      }
      continue;
    }
    Px result;
    {
      if (!w0) w0.emplace(), w1.emplace();
      std::fill(w0->px.begin(), w0->px.end(), vec4(0.0f));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nc = std::int64_t(col) + dx, nr = std::int64_t(row) + dy;
          if (nc < 0 || nr < 0 || nc >= std::int64_t(across) || nr >= std::int64_t(down)) continue;
          at_cell(std::uint64_t(nr) * across + std::uint64_t(nc));
          auto px = render_tile(t, spot.position);
          if (!px) return std::unexpected(px.error());
          for (std::size_t y = 0; y < kTileSide; ++y)
            std::copy_n(px->begin() + std::ptrdiff_t(y * kTileSide), kTileSide,
                        w0->px.begin() + std::ptrdiff_t((256 + 256 * dy + y) * kWindowSize +
                                                       std::size_t(256 + 256 * dx)));
          px_pool().give(std::move(*px));
        }
      at_cell(cell);
      StackState st(kPx);
      clear_to_background(st, in.background);
      if (auto r = render_items(t, st, 0, spot.position); !r) return std::unexpected(r.error());
      const ValidRect v = window_valid_rect(cell, across, in.width, in.height);
      const Window& filtered = apply_filter(*w0, *w1, st.level[0], spot, v);
      const Layer& layer = doc.layers.at(spot.layer_index);
      auto clip = (layer.clipped && st.has_content[0]) ? resolve_clip_base(t, st.base[0])
                                                       : std::expected<PxRef, GpuTileError>(PxRef());
      if (!clip) return std::unexpected(clip.error());
      auto mask = layer_mask_here(t, layer);
      if (!mask) return std::unexpected(mask.error());
      const AdjustmentUniform u =
          adjustment_uniform(layer, adjustments.at(layer.id), clip_flags[spot.layer_index],
                             animated_opacity(in.animation, layer.id), doc.color_mixing);
      const bool stored = (u.adjustment_class & kStoredMixingCode) != 0;
      for (std::size_t i = 0; i < kPx; ++i) {
        float k = u.opacity;
        if (u.clipped > 0.5f) k *= *clip ? (**clip)[i].w : 0.0f;
        if (u.mask > 0.5f && *mask) k *= (**mask)[i];
        const vec4 f = filtered.at(static_cast<std::uint32_t>(256 + i % kTileSide),
                                   static_cast<std::uint32_t>(256 + i / kTileSide));
        st.level[0][i] = as_stored(glsl::adjustment_mix(st.level[0][i], f, k, stored));
      }
      if (auto r = render_items(t, st, spot.position + 1, list.size()); !r)
        return std::unexpected(r.error());
      result = std::move(st.level[0]);
    }
    put_rows(result, 0, h);
    px_pool().give(std::move(result));
  }
  return {};
}

}  // namespace quoril
