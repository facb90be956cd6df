// The stamp worker: one long-lived thread ("stamp-worker") that turns a stroke's pen samples
// into pixels away from the main thread. The main thread sends StrokeRequests (Begin, one
// Sample per move, End, SetSize); the worker conditions the samples, places and stamps the
// dabs into two canvas-sized buffers it owns, and answers with StrokeResults: one Patch per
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
#include "common/zero_pages.h"
#include "vector/symmetry_map.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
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

StampWorkerHandle spawn_stamp_worker(uint32_t canvas_width, uint32_t canvas_height);

// The thread body; returns when the stop flag is set or the request channel closes.
void stamp_worker_main(Receiver<StrokeRequest> requests, Sender<StrokeResult> results,
                       std::shared_ptr<std::atomic<bool>> stop, uint32_t width, uint32_t height);

// --- Batch rendering ------------------------------------------------------------------------

// Packed colour: R in bits 0..7, G in 8..15, B in 16..23.
uint32_t jitter_paint_color(uint32_t packed, std::array<float, 3> amounts, float r0, float r1,
                            float r2);

// The buffers sit on zero pages: only the pages a stroke writes become resident, and clearing a
// stroke's rectangle (outside which they hold zeros) gives its pages back.
void ensure_stroke_buffers(ZeroPageVector<float>& coverage, ZeroPageVector<uint8_t>& color,
                           uint32_t width, uint32_t height);
void clear_stroke_rect(const std::atomic<bool>& stop, ZeroPageVector<float>& coverage,
                       ZeroPageVector<uint8_t>& color, uint32_t width, std::optional<PixelRect> rect);
void send_stroke_patch(const std::atomic<bool>& stop, const Sender<StrokeResult>& results,
                       std::span<const uint8_t> color, uint32_t width, const PixelRect& rect);

struct StrokeBuffers {
  ZeroPageVector<float> coverage;
  ZeroPageVector<uint8_t> color;
  uint32_t width = 0, height = 0;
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
