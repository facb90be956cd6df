// The main thread's side of raster painting: the stamp worker handle, the stroke wait with
// its deadline, the restart after a lost worker, and the CPU copy of the stroke pixels that
// the worker's patches build (the GPU stroke texture receives the same patches through a
// hook). Nothing here touches the GPU or the window: the App passes hooks for the texture
// write, the notice and the stroke finisher, and tests pass their own.
//
// Invariants: at most one wait is pending; a blocking wait never outlasts its deadline; a
// restart always leaves a fresh worker and no wait pending, and with reset on no stroke in
// progress. The CPU copy holds exactly what the patches since the last Begin wrote until the
// stroke is finished, and zeros after (the finisher has taken them into the document).
#pragma once

#include "brush/stamp_worker.h"
#include "common/tiled_pixels.h"
#include "common/zero_pages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct StrokeCommitKey {
  float opacity = 1.0f;
  uint8_t to_vector = 0;
  uint8_t erase = 0;
  uint8_t on_mask = 0;
  uint8_t origin = 0;  // 0 painting, 1 painting the selection, 2 ended by poll_stroke_end
  bool operator==(const StrokeCommitKey&) const = default;
};

using SteadyInstant = std::chrono::steady_clock::time_point;

struct StrokeWait {
  std::optional<SteadyInstant> deadline;  // none: no wait pending
  StrokeCommitKey key;
  std::optional<std::array<float, 2>> latest_position;
};

struct PaintHooks {
  // Writes a patch (or, with an all-zero patch, a cleared rectangle) into the GPU stroke texture.
  std::function<void(const StrokeResult::Patch&)> upload_patch;
  // Zeroes a rectangle of the GPU stroke texture; without it, all-zero patches go up instead.
  std::function<void(const PixelRect&)> clear_rect;
  std::function<void(std::string title, std::string body)> show_notice;
  // Brings the worker's finished stroke into the document.
  std::function<void(const StrokeCommitKey&, StrokeResult::Finished&)> finish_stroke;
  std::function<void()> request_redraw;
};

inline constexpr std::chrono::milliseconds kStrokeWaitLimit{3000};

struct PaintEngine {
  uint32_t width = 0, height = 0;
  std::optional<StampWorkerHandle> worker;
  std::function<StampWorkerHandle(uint32_t, uint32_t)> spawn = spawn_stamp_worker;
  std::chrono::milliseconds wait_limit = kStrokeWaitLimit;
  PaintHooks hooks;

  StrokeWait wait;
  bool stroke_in_progress = false;
  StrokeCommitKey stroke_key;  // of the open stroke, for the wait armed at its End
  StrokeRequest::Point last_point;
  // Straight RGBA of the current stroke, canvas-sized on zero pages in tiles (`stroke_layout`:
  // only about what strokes wrote is resident), and the rectangle its patches covered.
  ZeroPageVector<uint8_t> stroke_pixels;
  PixelLayout stroke_layout;
  std::optional<PixelRect> stroke_rect;
  std::optional<PixelRect> redraw_region;  // tiles to show again with the live stroke
  uint64_t committed_strokes = 0;
  uint64_t restarts = 0;
};

// Starts (or restarts) the worker for a canvas of this size, with empty stroke state.
void start_paint_engine(PaintEngine& e, uint32_t width, uint32_t height);

// The stroke requests. Begin clears the previous stroke's pixels on both copies. A failed
// send drops the request and restarts the worker with reset on; the result says whether the
// request reached the worker.
bool begin_paint_stroke(PaintEngine& e, StrokeRequest::Begin begin, const StrokeCommitKey& key);
bool paint_stroke_sample(PaintEngine& e, const StrokeRequest::Point& point);
bool set_paint_stroke_size(PaintEngine& e, float size);
// Sends End and arms the wait for the stroke's Finished.
bool end_paint_stroke(PaintEngine& e, const StrokeRequest::Point& point);

void start_stroke_wait_deadline(PaintEngine& e, const StrokeCommitKey& key);
// Blocks until the pending stroke's Finished arrives (then finishes it) or its deadline passes
// (then restarts the worker). Returns at once when no wait is pending.
void wait_for_stamp_worker(PaintEngine& e);
// Ends whatever is left of a stroke: sends End for an open stroke nobody waits for (origin 2:
// the pixels are not committed) and waits.
void poll_stroke_end(PaintEngine& e);
// The per-frame step: drains the results without blocking, for at most a slice of the frame
// (what is left waits for the next); restarts a lost or late worker.
void drain_stroke_results(PaintEngine& e, SteadyInstant now);
void restart_stamp_worker(PaintEngine& e, bool reset);

// Writes a patch into the CPU copy and widens the rectangles; false for an empty or
// out-of-canvas patch, which is dropped.
bool apply_stroke_patch(PaintEngine& e, const StrokeResult::Patch& patch);

inline constexpr const char* kBrushStoppedTitle = "Brush processing stopped";
inline constexpr const char* kBrushStoppedResetBody =
    "The brush worker stopped before the current stroke could be committed. Quoril discarded that "
    "incomplete preview, kept the document open, and restarted brush processing. Please draw the "
    "stroke again.";
inline constexpr const char* kBrushStoppedBody =
    "The brush worker stopped unexpectedly. Quoril restarted brush processing; please draw the "
    "stroke again.";

}  // namespace quoril
