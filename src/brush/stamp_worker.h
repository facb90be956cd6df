// The stamp worker: one long-lived thread ("stamp-worker") that turns a stroke's pen samples
// into pixels away from the main thread. The main thread sends StrokeRequests (Begin, one
// Sample per move, End, SetSize); the worker conditions the samples, places and stamps the
// dabs into two canvas-sized buffers it owns (in tiles), and answers with StrokeResults: one Patch per
// batch (only the rectangle the batch touched), a Progress per Sample and exactly one
// Finished per End, after all of that stroke's patches.
//
// The two sides share only the channels and the stop flag. Dropping the handle sets the flag,
// closes the request channel and detaches the thread, which ends on its own at its next stop
// check or blocking receive; the main thread never joins it.
#pragma once

#include "brush/brush_preset.h"
#include "brush/dab_raster.h"
#include "brush/stroke_builder.h"
#include "common/channel.h"
#include "common/pixel_rect.h"
#include "common/tiled_pixels.h"
#include "common/zero_pages.h"
#include "vector/symmetry_map.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

namespace quoril {


struct StrokeRequest {
  struct Begin {
    std::array<float, 2> tilt{};
    double time = 0.0;
    BrushPreset preset;
    float x = 0.0f, y = 0.0f;
    float pressure = 1.0f;
    float view_scale = 1.0f;
    SymmetrySettings symmetry;
    std::optional<std::array<float, 2>> direction_hint;
    std::array<uint8_t, 3> color{};
    uint8_t record_outline = 0;
    // A replayed line's own width and strength at this sample (1 while painting).
    float size_factor = 1.0f, opacity_factor = 1.0f;
  };
  // Sample and End carry the same fields.
  struct Point {
    std::array<float, 2> tilt{};
    double time = 0.0;
    float x = 0.0f, y = 0.0f;
    float pressure = 1.0f;
    float size_factor = 1.0f, opacity_factor = 1.0f;
  };
  struct Sample : Point {};
  struct End : Point {};
  struct SetSize {
    float size = 0.0f;
  };
  std::variant<Begin, Sample, End, SetSize> kind;
};

// The bytes of patches a worker has sent that their reader has not yet taken. When the pen's
// samples outrun the window (a long stroke arriving at once), the worker waits before a patch
// that would pass the limit until the reader takes some: its requests queue meanwhile, so no
// sample is lost, and the stroke's patch copies stay near the limit instead of piling up.
class PatchBudget {
 public:
  explicit PatchBudget(std::size_t limit) : limit_(limit) {}
  // Counts `bytes` once they fit, or once nothing is held (a patch larger than the limit goes
  // alone); returns without counting when the stop flag is set.
  bool take(std::size_t bytes, const std::atomic<bool>& stop);
  void give_back(std::size_t bytes);
  std::size_t held() const;
  // The most held at once since the budget was made.
  std::size_t most_held() const;
  // How often a patch had to wait for room.
  std::size_t waits() const;
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::size_t held_ = 0, most_ = 0, waits_ = 0;
};

inline constexpr std::size_t kPatchBudgetBytes = std::size_t{32} << 20;

// A patch's share of its budget, given back when the patch (every copy of it) is gone.
class PatchLease {
 public:
  PatchLease(std::shared_ptr<PatchBudget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
  PatchLease(const PatchLease&) = delete;
  PatchLease& operator=(const PatchLease&) = delete;
  ~PatchLease() {
    if (budget_) budget_->give_back(bytes_);
  }

 private:
  std::shared_ptr<PatchBudget> budget_;
  std::size_t bytes_;
};

struct StrokeResult {
  struct Finished {
    std::optional<PixelRect> dirty;
    // Present only when the Begin asked for it; read-only once sent.
    std::shared_ptr<const std::vector<OutlineSample>> outline;
  };
  // Rows of width x 4 bytes (straight R, G, B, A), top row first, at canvas (x, y).
  struct Patch {
    std::vector<uint8_t> pixels;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::shared_ptr<const PatchLease> lease;  // none when its sender keeps no budget
  };
  struct Progress {
    std::array<float, 2> position{};
  };
  std::variant<Finished, Patch, Progress> kind;
};

class StampWorkerHandle {
 public:
  StampWorkerHandle(Sender<StrokeRequest> requests, Receiver<StrokeResult> results,
                    std::shared_ptr<std::atomic<bool>> stop, std::thread thread);
  StampWorkerHandle(StampWorkerHandle&&) noexcept = default;
  StampWorkerHandle& operator=(StampWorkerHandle&& other) noexcept;
  ~StampWorkerHandle();

  // A failed send hands the request back: the worker is gone.
  std::expected<void, StrokeRequest> send(StrokeRequest request) const;
  Receiver<StrokeResult>& results() { return *results_; }

 private:
  void release();
  std::optional<Sender<StrokeRequest>> requests_;
  std::optional<Receiver<StrokeResult>> results_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// The worker's patches not yet taken are held to kPatchBudgetBytes.
StampWorkerHandle spawn_stamp_worker(uint32_t canvas_width, uint32_t canvas_height);

// The thread body; returns when the stop flag is set or the request channel closes. With a
// budget its patches wait for room in it; without one (a reader that takes the results only
// once the body has returned) they never wait.
void stamp_worker_main(Receiver<StrokeRequest> requests, Sender<StrokeResult> results,
                       std::shared_ptr<std::atomic<bool>> stop, uint32_t width, uint32_t height,
                       std::shared_ptr<PatchBudget> budget = nullptr);

// --- Batch rendering ------------------------------------------------------------------------

// Packed colour: R in bits 0..7, G in 8..15, B in 16..23.
uint32_t jitter_paint_color(uint32_t packed, std::array<float, 3> amounts, float r0, float r1,
                            float r2);

// The buffers sit on zero pages: only the pages a stroke writes become resident, and clearing a
// stroke's rectangle (outside which they hold zeros) gives its pages back. The worker's hold
// the canvas in tiles (`layout_shift` kScratchTileShift), so a thin stroke across a large
// canvas keeps about what it touches resident, not a page of every row it crosses.
void ensure_stroke_buffers(ZeroPageVector<float>& coverage, ZeroPageVector<uint8_t>& color,
                           uint32_t width, uint32_t height, uint8_t layout_shift = 0);
void clear_stroke_rect(const std::atomic<bool>& stop, ZeroPageVector<float>& coverage,
                       ZeroPageVector<uint8_t>& color, const PixelLayout& layout, std::optional<PixelRect> rect);
// Sends the rectangle of the colour buffer as rows (a patch's pixels are plain rows whatever
// the buffer's layout), a large one in bands of rows, each band waiting for room in the
// budget when there is one.
void send_stroke_patch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results,
                       std::span<const uint8_t> color, const PixelLayout& layout, const PixelRect& rect,
                       const std::shared_ptr<PatchBudget>& budget = nullptr);

struct StrokeBuffers {
  ZeroPageVector<float> coverage;
  ZeroPageVector<uint8_t> color;
  uint32_t width = 0, height = 0;
  uint8_t layout_shift = 0;  // 0: plain rows (PixelLayout)
  std::shared_ptr<PatchBudget> budget;  // the patches sent from them; none: unbounded
  PixelLayout layout() const { return {width, height, layout_shift}; }
};

// Per-stroke state the batches carry along.
// The ribbon's previous dab: where the next segment starts, how wide and opaque it is there,
// and how far along the ribbon (canvas pixels since the stroke began) it lies.
struct RibbonDab {
  float x = 0, y = 0, diameter = 0, opacity = 0, travelled = 0;
};

struct BatchState {
  std::optional<PixelRect> dirty;
  uint32_t dab_random = 1;
  uint64_t dab_counter = 0;
  std::optional<RibbonDab> last_dab;  // ribbon mode
};

// Copy `copy` (1 .. symmetry_copy_count - 1) of a placed dab: moved and turned through the
// symmetry; a mirrored copy turns its tip over when the symmetry mirrors dab shapes.
Dab symmetric_dab_copy(const SymmetrySettings& symmetry, uint32_t copy, const Dab& dab);

void render_dab_batch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results,
                      const BrushPreset& preset, std::array<uint8_t, 3> stroke_color,
                      std::span<const Dab> dabs, const SymmetrySettings& symmetry,
                      StrokeBuffers& buffers, BatchState& state);

// At the end of a ribbon stroke that laid no segment (a tap): one tip dab where the pen was,
// added to the stroke's dirty rectangle and sent at once.
void stamp_ribbon_tap(const std::atomic<bool>& stop, const Sender<StrokeResult>& results, const BrushPreset& preset,
                      std::array<uint8_t, 3> stroke_color, StrokeBuffers& buffers, BatchState& state);

}  // namespace quoril
