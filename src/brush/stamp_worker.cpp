// The stamp worker: the thread and its handle, the request loop, and the batch renderer
// (colour jitter, tip choice, symmetry copies, one patch per batch).
#include "brush/stamp_worker.h"

#include "brush/brush_math.h"
#include "brush/stroke_builder.h"
#include "common/numeric.h"
#include "common/assert.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quoril {

// ---------------------------------------------------------------------------------------
// Handle

StampWorkerHandle::StampWorkerHandle(Sender<StrokeRequest> requests, Receiver<StrokeResult> results,
                                     std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : requests_(std::move(requests)),
      results_(std::move(results)),
      stop_(std::move(stop)),
      thread_(std::move(thread)) {}

// The worker already held is let go before the members are overwritten, because assigning to a
// std::thread that is still joinable ends the process. The self check keeps a handle from
// releasing the worker it is about to keep.
StampWorkerHandle& StampWorkerHandle::operator=(StampWorkerHandle&& other) noexcept {
  if (this != &other) {
    release();
    requests_ = std::move(other.requests_);
    results_ = std::move(other.results_);
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

StampWorkerHandle::~StampWorkerHandle() { release(); }

// The flag is raised before the channel ends are dropped, so a worker that wakes from its receive
// already sees the stop. The thread is detached, not joined, so the caller does not wait for a
// batch in progress; the worker holds its own reference to the flag. On an emptied handle the null
// flag and the unjoinable thread make this do nothing.
void StampWorkerHandle::release() {
  if (stop_) stop_->store(true);
  requests_.reset();
  results_.reset();
  if (thread_.joinable()) thread_.detach();
  stop_.reset();
}

// Once the handle has been released the request comes back to the caller as the error value, so it
// is not lost.
std::expected<void, StrokeRequest> StampWorkerHandle::send(StrokeRequest request) const {
  if (!requests_) return std::unexpected(std::move(request));
  return requests_->send(std::move(request));
}

StampWorkerHandle spawn_stamp_worker(uint32_t canvas_width, uint32_t canvas_height) {
  auto [request_tx, request_rx] = make_channel<StrokeRequest>();
  auto [result_tx, result_rx] = make_channel<StrokeResult>();
  // The flag is shared by the handle and the thread, and each may outlive the other. The lambda
  // below copies the pointer because the local one is moved into the handle afterwards.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto budget = std::make_shared<PatchBudget>(kPatchBudgetBytes);
  std::thread thread;
  try {
    thread = std::thread(
        [rx = std::move(request_rx), tx = std::move(result_tx), stop, canvas_width, canvas_height, budget]() mutable {
          // Linux limits thread names to 15 characters and rejects longer ones; this one has 12.
          pthread_setname_np(pthread_self(), "stamp-worker");
          stamp_worker_main(std::move(rx), std::move(tx), stop, canvas_width, canvas_height, std::move(budget));
        });
  } catch (const std::system_error&) {
    QUORIL_ASSERT(false, "spawn stamp worker");
  }
  return StampWorkerHandle(std::move(request_tx), std::move(result_rx), std::move(stop), std::move(thread));
}

// ---------------------------------------------------------------------------------------
// Random draws and colour jitter

namespace {

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// A xorshift generator whose state is zero yields zero for ever, so a hash that happens to come
// out as zero is replaced by 1.
uint32_t nonzero(uint32_t seed) { return seed == 0 ? 1u : seed; }

// The seed depends on the start position alone, so the same stroke drawn again gets the same
// jittered colour. The rotation keeps x and y from being interchangeable: (3, 5) and (5, 3) give
// different seeds.
uint32_t stroke_color_seed(float x, float y) {
  return nonzero(std::rotl(bits(y), 7) ^ bits(x) ^ 0xB5297A4Du);
}

uint32_t dab_random_seed(float x, float y) { return nonzero(std::rotl(bits(x), 16) ^ bits(y) ^ 0x68E31DA4u); }

// NaN counts as a jitter that is on.
bool any_nonzero(float a, float b, float c) { return !(a == 0.0f) || !(b == 0.0f) || !(c == 0.0f); }

// Red sits in the lowest byte: {0x12, 0x34, 0x56} packs to 0x563412, and unpack_rgb reverses it.
uint32_t pack_rgb(std::array<uint8_t, 3> c) { return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16; }
std::array<uint8_t, 3> unpack_rgb(uint32_t p) {
  return {uint8_t(p & 0xFF), uint8_t((p >> 8) & 0xFF), uint8_t((p >> 16) & 0xFF)};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace


// Goes through hue, saturation and value, shifts each by its draw times its amount, and converts
// back. Example: (200, 100, 50) has hue 20 degrees, saturation 0.75 and value 200/255. With a
// saturation amount of 0.25, a draw of -1 and the other amounts zero, saturation becomes 0.5 and
// the result is (200, 133, 100).
uint32_t jitter_paint_color(uint32_t packed, std::array<float, 3> amounts, float r0, float r1, float r2) {
  if (amounts[0] == 0.0f && amounts[1] == 0.0f && amounts[2] == 0.0f) return packed;
  const auto c = unpack_rgb(packed);
  const float r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f;
  const float v = std::max({r, g, b});
  const float m = v - std::min({r, g, b});
  float h = 0.0f;
  if (m > 0.0f) {
    if (r == v) {
      // fmod keeps the sign of its first argument, so a red maximum with more blue than green
      // gives a negative value, which is lifted by a full turn of 6.
      h = std::fmod((g - b) / m, 6.0f);
      if (h < 0.0f) h += 6.0f;
      h *= 60.0f;
    } else if (g == v) {
      h = 60.0f * ((b - r) / m + 2.0f);
    } else {
      h = 60.0f * ((r - g) / m + 4.0f);
    }
  }
  // Black has no maximum to divide by and counts as unsaturated.
  float s = v > 0.0f ? m / v : 0.0f;
  // A full amount with a draw of 1 turns the hue by 180 degrees. The sum then wraps: 370 becomes
  // 10 and -10 becomes 350.
  h += clamp01(amounts[0]) * r0 * 180.0f;
  h = std::fmod(h, 360.0f);
  if (h < 0.0f) h += 360.0f;
  s = clamp01(s + r1 * clamp01(amounts[1]));
  const float val = clamp01(v + r2 * clamp01(amounts[2]));
  const float chroma = val * s, hp = h / 60.0f;
  const float x = chroma * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
  const int sector = static_cast<int>(std::floor(hp));
  float rgb[3];
  switch (sector) {
    case 0: rgb[0] = chroma, rgb[1] = x, rgb[2] = 0; break;
    case 1: rgb[0] = x, rgb[1] = chroma, rgb[2] = 0; break;
    case 2: rgb[0] = 0, rgb[1] = chroma, rgb[2] = x; break;
    case 3: rgb[0] = 0, rgb[1] = x, rgb[2] = chroma; break;
    case 4: rgb[0] = x, rgb[1] = 0, rgb[2] = chroma; break;
    // This covers sector 5 and also sector 6, which appears when a tiny negative hue plus 360
    // rounds to exactly 360. There x is 0, so the result is the same red as at hue 0.
    default: rgb[0] = chroma, rgb[1] = 0, rgb[2] = x; break;
  }
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<uint8_t>(std::clamp((rgb[i] + (val - chroma)) * 255.0f + 0.5f, 0.0f, 255.0f));
  return pack_rgb(out);
}

// ---------------------------------------------------------------------------------------
// Buffers and patches

void ensure_stroke_buffers(ZeroPageVector<float>& coverage, ZeroPageVector<uint8_t>& color, uint32_t width,
                           uint32_t height, uint8_t layout_shift) {
  // Sizes are compared, not dimensions, so calling this for every request costs almost nothing
  // once the buffers exist. Coverage has one float per pixel and color four bytes, both indexed by
  // the same layout position.
  const std::size_t pixels = PixelLayout{width, height, layout_shift}.pixels();
  if (coverage.size() != pixels) fresh_zero_pages(coverage, pixels);
  if (color.size() != pixels * 4) fresh_zero_pages(color, pixels * 4);
}

void clear_stroke_rect(const std::atomic<bool>& stop, ZeroPageVector<float>& coverage, ZeroPageVector<uint8_t>& color,
                       const PixelLayout& layout, std::optional<PixelRect> rect) {
  // Without a rectangle nothing was drawn, and after a stop the buffers are about to go away with
  // the thread. Both buffers are released over the same rectangle so that coverage and colour stay
  // in step.
  if (!rect || stop.load(std::memory_order_relaxed)) return;
  release_layout_rect(reinterpret_cast<uint8_t*>(coverage.data()), sizeof(float), layout, *rect);
  release_layout_rect(color.data(), 4, layout, *rect);
}

// Blocks until the bytes fit under the limit, then charges them. When nothing is held any amount
// is admitted, so a patch larger than the whole limit still gets through instead of waiting for
// ever. With a limit of 32 and 30 held, a request for 4 waits until at most 28 are held. False
// means the stop flag was seen while waiting, and then nothing has been charged.
bool PatchBudget::take(std::size_t bytes, const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  // The stop flag has no one to signal it here: it is looked at every few milliseconds.
  if (held_ != 0 && held_ + bytes > limit_) ++waits_;
  while (held_ != 0 && held_ + bytes > limit_) {
    if (stop.load(std::memory_order_relaxed)) return false;
    // The wait releases the mutex, which lets give_back in. The loop tests the condition again
    // after a notification, a timeout or a spurious wake-up.
    taken_.wait_for(lock, std::chrono::milliseconds(5));
  }
  held_ += bytes;
  most_ = std::max(most_, held_);
  return true;
}

void PatchBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    // Capped at what is held, because the unsigned counter would otherwise wrap to a huge value
    // and block later calls to take.
    held_ -= std::min(bytes, held_);
  }
  // Notified after the lock's scope has ended, so a woken waiter does not run straight into a
  // mutex that is still locked.
  taken_.notify_all();
}

std::size_t PatchBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t PatchBudget::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

// A high-water mark: take raises it and give_back leaves it alone.
std::size_t PatchBudget::most_held() const {
  std::lock_guard lock(mutex_);
  return most_;
}

void send_stroke_patch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results,
                       std::span<const uint8_t> color, const PixelLayout& layout, const PixelRect& rect,
                       const std::shared_ptr<PatchBudget>& budget) {
  // Both corners of a PixelRect are inclusive, hence the + 1 here and in the band height: x0 == x1
  // is one column.
  const auto patch_width = static_cast<uint32_t>(rect.x1 - rect.x0 + 1);
  const std::size_t row_bytes = std::size_t{patch_width} * 4;
  // A band is at most an eighth of the budget (4 MiB without one), so the end of a long
  // stroke, sent as its whole box, goes in pieces the reader takes as they come.
  const std::size_t band_bytes = budget ? std::max<std::size_t>(budget->limit() / 8, 1) : std::size_t{4} << 20;
  // At least one row goes into a band even when a row alone exceeds the band size. With 4 MiB
  // bands and a rectangle 1000 pixels wide, a row is 4000 bytes and a band has 1048 rows.
  const auto band_rows = static_cast<uint64_t>(std::max<std::size_t>(band_bytes / row_bytes, 1));
  for (uint64_t top = rect.y0; top <= rect.y1; top += band_rows) {
    StrokeResult::Patch patch;
    patch.x = static_cast<uint32_t>(rect.x0);
    patch.y = static_cast<uint32_t>(top);
    patch.width = patch_width;
    patch.height = static_cast<uint32_t>(std::min<uint64_t>(band_rows, rect.y1 - top + 1));
    const std::size_t bytes = row_bytes * patch.height;
    if (budget) {
      // The bytes are charged before the pixels are allocated, so a full budget holds back memory
      // as well as sending. A refusal means stop, and the remaining bands are dropped.
      if (!budget->take(bytes, stop)) return;
      // The lease records the exact amount charged and travels with the patch. A return further
      // down destroys the unsent patch together with its lease.
      patch.lease = std::make_shared<const PatchLease>(budget, bytes);
    }
    patch.pixels.resize(bytes);
    for (uint32_t j = 0; j < patch.height; ++j) {
      if (stop.load(std::memory_order_relaxed)) return;
      uint8_t* out = patch.pixels.data() + j * row_bytes;
      for (uint64_t x = rect.x0; x <= rect.x1;) {
        // The scratch buffers are not stored row by row, so a canvas row is copied in pieces that
        // are contiguous in memory. run_end answers the last column of such a piece, inclusive,
        // which is why the length is e - x + 1.
        const uint64_t e = layout.run_end(x, rect.x1);
        std::memcpy(out + (x - rect.x0) * 4, color.data() + layout.at(x, top + j) * 4, (e - x + 1) * 4);
        x = e + 1;
      }
    }
    (void)results.send(StrokeResult{std::move(patch)});
  }
}

// ---------------------------------------------------------------------------------------
// Batch rendering

namespace {

// Picks a tip from the position alone, so replaying the same dabs chooses the same tips without
// any stored random state.
uint32_t position_hash(float x, float y) {
  const uint32_t u = std::rotl(bits(y), 15) ^ (bits(x) * 0x85EBCA6Bu);
  return ((u >> 13) ^ u) * 0xC2B2AE35u;
}

// The tip for a dab: none (round), the preset's tip, or one of the extra tips.
const TipImage* pick_tip(const BrushPreset& p, std::optional<uint64_t> cycle_index, float x, float y) {
  const std::size_t n = p.extra_tips.size();
  if (n == 0) return p.tip.get();
  const std::size_t count = n + (p.tip ? 1 : 0);
  // The preset's own tip, when there is one, takes slot 0 and the extras follow. With an own tip
  // and two extras the count is 3, and counter values 0 to 4 choose slots 0, 1, 2, 0, 1. Without
  // an own tip the slots index the extras directly.
  const std::size_t k = cycle_index ? *cycle_index % count : position_hash(x, y) % count;
  if (p.tip) return k == 0 ? p.tip.get() : p.extra_tips[k - 1].get();
  return p.extra_tips[k].get();
}

void widen(std::optional<PixelRect>& into, const PixelRect& r) { into = into ? union_rect(*into, r) : r; }

}  // namespace

namespace {

// Gathers what stays the same for a whole batch. The per-dab colour switch is not set here,
// because ribbons have no such colour; render_dab_batch sets it afterwards.
StampContext batch_context(const BrushPreset& preset, std::array<uint8_t, 3> stroke_color, const StrokeBuffers& buffers) {
  StampContext ctx;
  ctx.width = buffers.width;
  ctx.height = buffers.height;
  ctx.grain = preset.grain;
  ctx.dual_tip = preset.dual_tip;
  ctx.grain_rotation = preset.grain_rotation;
  ctx.tooth_amount = preset.tooth_amount;
  ctx.fixed_color = stroke_color;
  ctx.darken_overlap = preset.darken_overlap ? 1 : 0;
  ctx.layout_shift = buffers.layout_shift;
  return ctx;
}

// A ribbon repeats one image along its length, so it neither cycles nor hashes: the own tip wins,
// then the first extra.
const TipImage* ribbon_tip(const BrushPreset& p) {
  if (p.tip) return p.tip.get();
  return p.extra_tips.empty() ? nullptr : p.extra_tips.front().get();
}

// The displayed alpha of a ribbon pixel: its coverage through the grain and the paper tooth.
uint8_t ribbon_alpha(const StampContext& ctx, float a, uint64_t col, uint64_t row, ValueNoiseRow* n9, ValueNoiseRow* n4) {
  const float fi = static_cast<float>(col), fj = static_cast<float>(row);
  if (const GrainTexture* grain = ctx.grain.get()) {
    float gx = fi, gy = fj;
    // The canvas position is rotated, not the texture, so the grain stays fixed to the canvas and
    // lines up between segments and strokes.
    if (ctx.grain_rotation != 0.0f) {
      const float c = std::cos(ctx.grain_rotation), s = std::sin(ctx.grain_rotation);
      gx = fi * c + fj * s;
      gy = fj * c - fi * s;
    }
    const float g = sample_grain_texture(*grain, gx, gy);
    switch (grain->mode) {
      case GrainMode::Multiply: a = a * g; break;
      case GrainMode::Subtract: a = std::fmax(a - (1.0f - g), 0.0f); break;
      // For a = 0.6 and g = 0.7, Multiply gives 0.42, Subtract 0.3 and Height 0.3 / 0.7 = 0.43.
      // The floor of 0.05 keeps the division bounded where the grain is near zero.
      case GrainMode::Height: a = std::clamp((a - (1.0f - g)) / std::fmax(g, 0.05f), 0.0f, 1.0f); break;
    }
  }
  // The caller prepares the noise rows under this same condition, so they must not be read outside
  // it. A tooth of 0.5 with noise 0.4 multiplies the alpha by 1 - 0.6 * 0.5 = 0.7.
  if (ctx.tooth_amount > 0.0f) {
    const float noise = 0.6f * value_noise_2d(*n9, fi) + 0.4f * value_noise_2d(*n4, fi);
    a = a * std::clamp(1.0f - (1.0f - noise) * ctx.tooth_amount, 0.0f, 1.0f);
  }
  return unit_to_byte(a);
}

// One ribbon segment from the last dab to (x, y): the tip image stretched across the ribbon's
// width and repeated along it. Answers the box when a pixel was written.
std::optional<PixelRect> draw_ribbon_segment(const TipImage& tip, const StampContext& ctx, StrokeBuffers& buffers,
                                             const RibbonDab& from, float x, float y, float D, float O, float d) {
  // Unit direction of the segment; the caller guarantees d is at least 0.0001. (nx, ny) is the
  // perpendicular used to find the four corners, with the old diameter at the start and the new
  // one at the end.
  const float ux = (x - from.x) / d, uy = (y - from.y) / d;
  const float nx = -uy, ny = ux;
  const float W = from.diameter;
  const float xs[4] = {from.x + nx * W * 0.5f, from.x - nx * W * 0.5f, x + nx * D * 0.5f, x - nx * D * 0.5f};
  const float ys[4] = {from.y + ny * W * 0.5f, from.y - ny * W * 0.5f, y + ny * D * 0.5f, y - ny * D * 0.5f};
  const float min_x = std::min({xs[0], xs[1], xs[2], xs[3]}), max_x = std::max({xs[0], xs[1], xs[2], xs[3]});
  const float min_y = std::min({ys[0], ys[1], ys[2], ys[3]}), max_y = std::max({ys[0], ys[1], ys[2], ys[3]});
  const float width = static_cast<float>(buffers.width), height = static_cast<float>(buffers.height);
  // Written as negated comparisons so that a NaN bound is rejected too. Converting NaN, or a value
  // outside the range, to an unsigned integer below would be undefined.
  if (!(max_x >= 0.0f) || !(max_y >= 0.0f) || !(min_x < width) || !(min_y < height)) return std::nullopt;
  const uint64_t x0 = static_cast<uint64_t>(std::max(std::floor(min_x), 0.0f));
  const uint64_t y0 = static_cast<uint64_t>(std::max(std::floor(min_y), 0.0f));
  const uint64_t x1 = static_cast<uint64_t>(std::min(std::ceil(max_x), width - 1.0f));
  const uint64_t y1 = static_cast<uint64_t>(std::min(std::ceil(max_y), height - 1.0f));
  if (x1 < x0 || y1 < y0) return std::nullopt;
  const float tw = static_cast<float>(tip.width), th = static_cast<float>(tip.height);
  const PixelLayout layout = buffers.layout();
  bool written = false;
  for (uint64_t row = y0; row <= y1; ++row) {
    ValueNoiseRow n9, n4;
    if (ctx.tooth_amount > 0.0f) {
      n9 = prepare_value_noise_row(9.0f, static_cast<float>(row) / 9.0f);
      n4 = prepare_value_noise_row(4.0f, static_cast<float>(row) * 0.25f);
    }
    for (uint64_t col = x0; col <= x1; ++col) {
      // Distances are measured from the pixel centre. `along` runs in the direction of the
      // segment, `across` is the signed offset from its centre line.
      const float qx = static_cast<float>(col) + 0.5f - from.x, qy = static_cast<float>(row) + 0.5f - from.y;
      const float along = qx * ux + qy * uy;
      const float t = along / d;
      if (!(t >= 0.0f && t <= 1.0f)) continue;
      // The width is interpolated along the segment: from 10 to 20 it is 15 halfway, so pixels up
      // to 7.5 from the centre line are covered.
      const float w = W + (D - W) * t;
      if (!(w > 0.0f)) continue;
      const float across = qy * ux - qx * uy;
      if (std::fabs(across) > w * 0.5f) continue;
      // One repeat of the tip is w * tw / th long, which keeps the image's proportions. A 64 x 32
      // tip on a ribbon 10 wide repeats every 20 pixels, so at distance 50 the value is 2.5 and
      // the fraction 0.5 samples the middle of the image. Adding the distance already travelled
      // continues the pattern from the previous segment.
      const float a = (along + from.travelled) / std::fmax(w * tw / th, 0.001f);
      const float f = a - std::floor(a);
      const float sample = sample_tip_bilinear(tip, f * tw - 0.5f, (across / w + 0.5f) * th - 0.5f);
      const float c = sample * (from.opacity + (O - from.opacity) * t);
      if (c <= 0.0f) continue;
      const std::size_t at = layout.at(col, row);
      float& cov = buffers.coverage[at];
      // The strongest coverage wins instead of adding up, so the joints where segments overlap do
      // not turn darker.
      cov = max_keep_nan(cov, c);
      uint8_t* px = buffers.color.data() + 4 * at;
      px[0] = ctx.fixed_color[0];
      px[1] = ctx.fixed_color[1];
      px[2] = ctx.fixed_color[2];
      // Alpha is derived from the accumulated coverage, not from this segment's sample. Grain and
      // tooth are thus applied once to the final value and do not compound when a pixel is visited
      // again.
      px[3] = ribbon_alpha(ctx, cov, col, row, &n9, &n4);
      written = true;
    }
  }
  if (!written) return std::nullopt;
  return PixelRect{x0, y0, x1, y1};
}

// Ribbon mode: no symmetry copies and no per-dab colour; the first dab of a stroke only
// marks where the ribbon starts.
void render_ribbon_batch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results, const BrushPreset& preset,
                         std::array<uint8_t, 3> stroke_color, std::span<const Dab> dabs, StrokeBuffers& buffers,
                         BatchState& state) {
  const TipImage* tip = ribbon_tip(preset);
  // An image without rows or columns has nothing to sample, and the segment code divides by its
  // height.
  if (tip == nullptr || tip->width == 0 || tip->height == 0) return;
  const StampContext ctx = batch_context(preset, stroke_color, buffers);
  std::optional<PixelRect> batch;
  for (const Dab& dab : dabs) {
    if (stop.load(std::memory_order_relaxed)) return;
    const float D = std::fmax(2.0f * dab.radius, 0.0f), O = dab.opacity;
    float travelled = 0.0f;
    if (state.last_dab) {
      const RibbonDab& from = *state.last_dab;
      const float d = std::hypot(dab.x - from.x, dab.y - from.y);
      travelled = from.travelled + d;
      // A step that is too short has no usable direction to divide out, and two zero diameters
      // cover nothing. The dab still becomes the last one below, so the next segment starts from
      // the newest position, size and opacity.
      if (d >= 0.0001f && (D > 0.0f || from.diameter > 0.0f)) {
        if (auto r = draw_ribbon_segment(*tip, ctx, buffers, from, dab.x, dab.y, D, O, d)) {
          widen(batch, *r);
          widen(state.dirty, *r);
        }
      }
    }
    // Kept in the batch state, not locally, so the first dab of the next batch joins on to this
    // one.
    state.last_dab = RibbonDab{dab.x, dab.y, D, O, travelled};
  }
  if (batch && !stop.load(std::memory_order_relaxed))
    send_stroke_patch(stop, results, buffers.color, buffers.layout(), *batch, buffers.budget);
}

}  // namespace

// Gives a ribbon stroke that left no pixels, such as a click without movement, one ordinary stamp
// of its tip at the last dab. An empty dirty box is the test for that, so this must run before the
// box is reset at the end of the stroke.
void stamp_ribbon_tap(const std::atomic<bool>& stop, const Sender<StrokeResult>& results, const BrushPreset& preset,
                      std::array<uint8_t, 3> stroke_color, StrokeBuffers& buffers, BatchState& state) {
  if (!is_ribbon_with_tip(preset) || state.dirty || !state.last_dab || stop.load()) return;
  const TipImage* tip = ribbon_tip(preset);
  if (tip == nullptr) return;
  const StampContext ctx = batch_context(preset, stroke_color, buffers);
  Dab dab;
  dab.x = state.last_dab->x;
  dab.y = state.last_dab->y;
  // At least half a pixel of radius, so a dab with diameter 0 still has some extent.
  dab.radius = std::fmax(state.last_dab->diameter * 0.5f, 0.5f);
  dab.opacity = std::fmax(state.last_dab->opacity, 0.0f);
  dab.hardness = preset.hardness;
  dab.roundness = preset.roundness;
  dab.edge = preset.edge_softness;
  dab.color = stroke_color;
  if (auto r = stamp_tip_dab(dab, *tip, ctx, buffers.coverage, buffers.color)) {
    widen(state.dirty, *r);
    send_stroke_patch(stop, results, buffers.color, buffers.layout(), *r, buffers.budget);
  }
}

void render_dab_batch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results, const BrushPreset& preset,
                      std::array<uint8_t, 3> stroke_color, std::span<const Dab> dabs,
                      const SymmetrySettings& symmetry, StrokeBuffers& buffers, BatchState& state) {
  if (is_ribbon_with_tip(preset)) {
    render_ribbon_batch(stop, results, preset, stroke_color, dabs, buffers, state);
    return;
  }
  StampContext ctx = batch_context(preset, stroke_color, buffers);
  const bool dab_jitter = any_nonzero(preset.dab_hue_jitter, preset.dab_saturation_jitter, preset.dab_value_jitter);
  ctx.per_dab_color = dab_jitter ? 1 : 0;
  const std::array<float, 3> jitters{preset.dab_hue_jitter, preset.dab_saturation_jitter, preset.dab_value_jitter};
  const uint32_t copies = symmetry_copy_count(symmetry);

  std::optional<PixelRect> batch;
  // The batch box starts empty on each call and bounds the patch sent below; the dirty box grows
  // over the whole stroke and tells later code what to clear.
  const auto stamp = [&](const Dab& dab, const TipImage* tip) {
    const auto r = tip ? stamp_tip_dab(dab, *tip, ctx, buffers.coverage, buffers.color)
                       : stamp_round_dab(dab, ctx, buffers.coverage, buffers.color);
    if (r) {
      widen(batch, *r);
      widen(state.dirty, *r);
    }
  };
  for (const Dab& entry : dabs) {
    if (stop.load(std::memory_order_relaxed)) return;
    Dab dab = entry;
    dab.color = stroke_color;
    if (dab_jitter) {
      // Three draws are taken for each dab even if only one amount is non-zero, so the sequence
      // advances evenly. The jitter starts from the stroke colour each time, so the colours
      // scatter around it instead of drifting from dab to dab.
      const float r0 = xorshift_draw(state.dab_random), r1 = xorshift_draw(state.dab_random),
                  r2 = xorshift_draw(state.dab_random);
      dab.color = unpack_rgb(jitter_paint_color(pack_rgb(stroke_color), jitters, r0, r1, r2));
    }
    std::optional<uint64_t> cycle;
    // The counter advances once per dab of the stroke, not once per symmetry copy, and carries
    // over between batches.
    if (preset.cycle_tips && !preset.extra_tips.empty()) cycle = state.dab_counter++;
    const TipImage* tip = pick_tip(preset, cycle, dab.x, dab.y);
    stamp(dab, tip);
    // Copy 0 is the dab itself, stamped just above, so the loop starts at 1.
    for (uint32_t i = 1; i < copies; ++i) {
      if (stop.load(std::memory_order_relaxed)) return;
      const Dab copy = symmetric_dab_copy(symmetry, i, dab);
      // When tips are cycled, the copies share the original's tip so that the symmetric marks
      // match. Otherwise each copy hashes its own position and may get a different tip.
      stamp(copy, preset.cycle_tips ? tip : pick_tip(preset, std::nullopt, copy.x, copy.y));
    }
  }
  if (batch && !stop.load(std::memory_order_relaxed))
    send_stroke_patch(stop, results, buffers.color, buffers.layout(), *batch, buffers.budget);
}

Dab symmetric_dab_copy(const SymmetrySettings& symmetry, uint32_t copy, const Dab& dab) {
  const SymmetricPoint m = map_point_through_symmetry(symmetry, copy, {dab.x, dab.y}, dab.angle);
  Dab out = dab;
  out.x = m.position[0];
  out.y = m.position[1];
  out.angle = m.angle;
  // A mirrored copy needs both the wrapped angle and the flip to be a true reflection. The flip is
  // toggled, not set, because the incoming dab may already be flipped.
  if (m.mirrored && symmetry.mirror_dab_shape) {
    out.angle = wrap_mirrored_angle(out.angle);
    out.flip_x = out.flip_x ? 0 : 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The thread body

namespace {

// Lives as long as the thread and is reused by each stroke. Begin therefore has to reset what
// belongs to a single stroke, while the buffers and the preset stay until they are replaced.
struct WorkerState {
  BrushPreset preset = default_brush_preset();
  StrokeBuilder builder;
  std::vector<Dab> dabs;
  StrokeBuffers buffers;
  std::array<uint8_t, 3> stroke_color{};
  BatchState batch;
  SymmetrySettings symmetry;
  uint8_t record_outline = 0;
};

// Must run before the geometry call for the same request, which is handed only position and
// pressure and finds the other pen values in the builder.
void copy_point_in(StrokeBuilder& b, const StrokeRequest::Point& p) {
  b.tilt = p.tilt;
  b.time = p.time;
  b.size_factor = p.size_factor;
  b.opacity_factor = p.opacity_factor;
}

OutlineSample lerp_sample(const OutlineSample& a, const OutlineSample& b, float t) {
  OutlineSample o;
  o.tilt = {a.tilt[0] + (b.tilt[0] - a.tilt[0]) * t, a.tilt[1] + (b.tilt[1] - a.tilt[1]) * t};
  o.time = a.time + (b.time - a.time) * t;
  o.position = Vec2{a.position.x + (b.position.x - a.position.x) * t, a.position.y + (b.position.y - a.position.y) * t};
  o.pressure = a.pressure + (b.pressure - a.pressure) * t;
  return o;
}

// End smoothing: the stroke's outline simplified within a tolerance that follows the preset's
// smoothing (and, when asked, the stroke's speed), optionally rounded, and drawn again over the
// first rendering; one patch then covers the old and the new pixels.
void end_smooth_stroke(WorkerState& w, const std::atomic<bool>& stop, const Sender<StrokeResult>& results,
                       const std::vector<OutlineSample>& outline) {
  const float view = std::max(w.builder.view_scale, 0.05f);
  const float s = std::min(w.preset.end_smoothing, 1.0f);
  // Dividing by the view scale keeps the tolerance constant on screen. Smoothing 0.5 gives 0.25 *
  // 6 = 1.5, which is 0.75 canvas pixels at a view scale of 2.
  float tolerance = std::max(s * s * 6.0f, 0.05f) / view;
  if (w.preset.speed_adaptive_smoothing) {
    const double duration = outline.back().time - outline.front().time;
    if (std::isfinite(duration) && duration > 0.0001) {
      double length = 0;
      for (std::size_t i = 1; i < outline.size(); ++i)
        length += std::hypot(outline[i].position.x - outline[i - 1].position.x,
                             outline[i].position.y - outline[i - 1].position.y);
      const double speed = length / duration * view;
      const float a = static_cast<float>(std::clamp((speed - 200.0) / 2000.0, 0.0, 1.0));
      // A smooth step between two speeds, measured in view pixels per unit of time: up to 200 the
      // factor is 0.6, at 1200 it is 1.2, and from 2200 on it is 1.8. Fast strokes are thus
      // simplified more than slow ones.
      tolerance *= (3.0f - 2.0f * a) * a * a * 1.2f + 0.6f;
    }
  }
  std::vector<Vec2> positions;
  positions.reserve(outline.size());
  for (const OutlineSample& o : outline) positions.push_back(o.position);
  const std::vector<std::size_t> kept = simplify_polyline(positions, tolerance);
  if (stop.load(std::memory_order_relaxed)) return;
  std::vector<OutlineSample> samples;
  for (std::size_t i : kept) samples.push_back(outline[i]);
  if (w.preset.smooth_outline && samples.size() > 2) {
    // Each pass cuts the corners by replacing every segment with its quarter points while keeping
    // both ends, which doubles the count: 3 samples become 6, then 12.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<OutlineSample> cut{samples.front()};
      for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        cut.push_back(lerp_sample(samples[i], samples[i + 1], 0.25f));
        cut.push_back(lerp_sample(samples[i], samples[i + 1], 0.75f));
      }
      cut.push_back(samples.back());
      samples = std::move(cut);
    }
  }
  // Saved before the reset because these pixels are about to vanish from the scratch buffers, and
  // the closing patch has to cover them so that the receiver drops the old rendering as well.
  const std::optional<PixelRect> before = w.batch.dirty;
  clear_stroke_rect(stop, w.buffers.coverage, w.buffers.color, w.buffers.layout(), before);
  w.batch.dirty.reset();
  w.batch.dab_counter = 0;
  w.batch.last_dab.reset();
  StrokeBuilder replay;
  replay.stop = w.builder.stop;
  replay.view_scale = w.builder.view_scale;
  // Stabilization is off while the outline is replayed, so the simplified points are not pulled
  // about again. It is restored afterwards because the preset belongs to the worker, not to this
  // call.
  const float stabilization = w.preset.stabilization;
  w.preset.stabilization = 0.0f;
  const auto render = [&] {
    render_dab_batch(stop, results, w.preset, w.stroke_color, w.dabs, w.symmetry, w.buffers, w.batch);
  };
  const auto take = [&](const OutlineSample& o) {
    replay.tilt = o.tilt;
    replay.time = o.time;
  };
  std::optional<std::array<float, 2>> hint;
  // With two or more samples the first segment supplies the starting direction, which the first
  // dab could not know by itself.
  if (samples.size() >= 2)
    hint = std::array<float, 2>{samples[1].position.x - samples[0].position.x, samples[1].position.y - samples[0].position.y};
  take(samples.front());
  begin_stroke_geometry(replay, w.preset, hint, w.dabs, samples.front().position.x, samples.front().position.y,
                        samples.front().pressure);
  render();
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // Leaves the loop instead of the function, so the preset gets its stabilization back even when
    // stopped.
    if (stop.load(std::memory_order_relaxed)) break;
    take(samples[i]);
    if (i + 1 < samples.size()) {
      add_stroke_sample(replay, w.preset, w.dabs, samples[i].position.x, samples[i].position.y, samples[i].pressure);
    } else {
      end_stroke_geometry(replay, w.preset, w.dabs, samples[i].position.x, samples[i].position.y, samples[i].pressure);
    }
    render();
  }
  w.preset.stabilization = stabilization;
  // The box now spans old and new pixels. It serves the patch below, and the End request uses it
  // again for the finished message and the final clear.
  if (before) widen(w.batch.dirty, *before);
  if (w.batch.dirty && !stop.load(std::memory_order_relaxed))
    send_stroke_patch(stop, results, w.buffers.color, w.buffers.layout(), *w.batch.dirty, w.buffers.budget);
}

}  // namespace

void stamp_worker_main(Receiver<StrokeRequest> requests, Sender<StrokeResult> results,
                       std::shared_ptr<std::atomic<bool>> stop_flag, uint32_t width, uint32_t height,
                       std::shared_ptr<PatchBudget> budget) {
  const std::atomic<bool>& stop = *stop_flag;
  if (stop.load()) return;
  auto w = std::make_unique<WorkerState>();
  // The builder holds a plain pointer, and `stop` is a reference; both stay valid because the
  // shared flag is a parameter that lives until this function returns.
  w->builder.stop = stop_flag.get();
  w->builder.jump_filter = true;
  w->buffers.width = width;
  w->buffers.height = height;
  w->buffers.layout_shift = kScratchTileShift;
  w->buffers.budget = std::move(budget);
  const auto render = [&] {
    render_dab_batch(stop, results, w->preset, w->stroke_color, w->dabs, w->symmetry, w->buffers, w->batch);
  };
  const auto ensure = [&] {
    ensure_stroke_buffers(w->buffers.coverage, w->buffers.color, width, height, w->buffers.layout_shift);
  };
  while (!stop.load()) {
    auto next = requests.recv();
    if (!next) break;
    // Checked again because the flag may have been raised while the thread was blocked in the
    // receive.
    if (stop.load()) break;
    StrokeRequest& request = *next;
    if (auto* begin = std::get_if<StrokeRequest::Begin>(&request.kind)) {
      w->preset = std::move(begin->preset);
      w->stroke_color = begin->color;
      const BrushPreset& p = w->preset;
      if (any_nonzero(p.stroke_hue_jitter, p.stroke_saturation_jitter, p.stroke_value_jitter)) {
        uint32_t seed = stroke_color_seed(begin->x, begin->y);
        const float r0 = xorshift_draw(seed), r1 = xorshift_draw(seed), r2 = xorshift_draw(seed);
        w->stroke_color = unpack_rgb(jitter_paint_color(
            pack_rgb(begin->color), {p.stroke_hue_jitter, p.stroke_saturation_jitter, p.stroke_value_jitter}, r0,
            r1, r2));
      }
      // Seeded separately from the stroke colour, so turning the stroke jitter on or off does not
      // change the dab jitter.
      w->batch.dab_random = dab_random_seed(begin->x, begin->y);
      w->batch.dab_counter = 0;
      w->batch.last_dab.reset();
      ensure();
      // After a stroke that ended normally the box is already empty and this does nothing. It
      // matters when a Begin follows a stroke that never got its End.
      clear_stroke_rect(stop, w->buffers.coverage, w->buffers.color, w->buffers.layout(), w->batch.dirty);
      w->batch.dirty.reset();
      w->builder.tilt = begin->tilt;
      w->builder.time = begin->time;
      w->builder.size_factor = begin->size_factor;
      w->builder.opacity_factor = begin->opacity_factor;
      w->builder.view_scale = std::clamp(begin->view_scale, 0.05f, 32.0f);
      // std::clamp passes NaN through, because its comparisons are false. Only NaN differs from
      // itself, and it is replaced by 1.
      if (!(w->builder.view_scale == w->builder.view_scale)) w->builder.view_scale = 1.0f;
      w->builder.outline.reset();
      // The outline is collected only if end smoothing or the requester will use it; an empty
      // optional means it is not recorded.
      if (p.end_smoothing > 0.0f || begin->record_outline) w->builder.outline.emplace();
      w->symmetry = begin->symmetry;
      w->record_outline = begin->record_outline;
      begin_stroke_geometry(w->builder, w->preset, begin->direction_hint, w->dabs, begin->x, begin->y,
                            begin->pressure);
      render();
    } else if (auto* sample = std::get_if<StrokeRequest::Sample>(&request.kind)) {
      ensure();
      copy_point_in(w->builder, *sample);
      add_stroke_sample(w->builder, w->preset, w->dabs, sample->x, sample->y, sample->pressure);
      render();
      // Sent after the render, so the patch for this sample goes out ahead of the progress
      // message.
      if (!w->builder.history.empty()) {
        const Vec2 at = w->builder.history.back().position;
        (void)results.send(StrokeResult{StrokeResult::Progress{{at.x, at.y}}});
      }
    } else if (auto* end = std::get_if<StrokeRequest::End>(&request.kind)) {
      ensure();
      copy_point_in(w->builder, *end);
      end_stroke_geometry(w->builder, w->preset, w->dabs, end->x, end->y, end->pressure);
      render();
      std::optional<std::vector<OutlineSample>> outline = std::move(w->builder.outline);
      // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
      w->builder.outline.reset();
      if (outline) outline->push_back(OutlineSample{end->tilt, end->time, Vec2{end->x, end->y}, end->pressure});
      // Two points already form a straight line, so simplifying needs at least three.
      if (outline && w->preset.end_smoothing > 0.0f && outline->size() >= 3 && !stop.load())
        end_smooth_stroke(*w, stop, results, *outline);
      if (stop.load()) break;
      stamp_ribbon_tap(stop, results, w->preset, w->stroke_color, w->buffers, w->batch);
      // Takes its copy of the dirty box now, after smoothing and the tap have widened it and
      // before it is reset below.
      StrokeResult::Finished finished{w->batch.dirty, nullptr};
      if (w->record_outline && outline)
        finished.outline = std::make_shared<const std::vector<OutlineSample>>(std::move(*outline));
      // Every pixel has gone out in a patch: the stroke's pages go back to the system now
      // rather than at the next Begin, so a finished stroke keeps no scratch resident.
      clear_stroke_rect(stop, w->buffers.coverage, w->buffers.color, w->buffers.layout(), w->batch.dirty);
      w->batch.dirty.reset();
      (void)results.send(StrokeResult{std::move(finished)});
    } else if (auto* size = std::get_if<StrokeRequest::SetSize>(&request.kind)) {
      // Draws nothing by itself: the new size applies to samples that follow in this stroke, and
      // the next Begin replaces the whole preset.
      w->preset.size = size->size;
    }
  }
}

}  // namespace quoril
