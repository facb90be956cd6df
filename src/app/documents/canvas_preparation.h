// A canvas too large to composite in one frame (a new 16384-pixel canvas, an opened document
// on a software renderer) is composited a budget of tiles per frame, so the window keeps
// drawing; the status bar shows how far it got, and for a document just created or opened,
// while it is unchanged, a Cancel that closes it again, leaving the tabs as they were.
//
// The budget follows the composite's cost per tile: set to what fits the frame the window can
// afford beside its other work (and at least a slice of each frame), at most doubling a frame,
// so a slow renderer drops to a few tiles after its first frame and a fast GPU finishes in a
// frame or two.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "document_commands/canvas_resize.h"

#include "app/app_parts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quoril {

struct App;

// After the frame's composite, which took `composite_ms`: `before` tiles were dirty, `left`
// still are. `stood_aside_until`: the tiles waited for a coarse picture being made, until then
// at most; the next frame is due when it lands (its job wakes the loop) or then, not at once,
// as a frame before it would have nothing new to draw.
void step_canvas_preparation(DocumentsPart& app, std::uint64_t before, std::uint64_t left, double composite_ms,
                             std::chrono::steady_clock::time_point now,
                             std::optional<std::chrono::steady_clock::time_point> stood_aside_until = std::nullopt);
// The document just installed in the live tab (created or opened): Cancel may close it while
// it prepares, and its first frame composites only a few tiles, so it shows with its progress
// at once however slow the renderer is.
void begin_canvas_preparation(DocumentsPart& app);
// The tiles this frame's composite may draw: half the budget while a brush stroke is drawn,
// whose live tiles take the whole budget (`live_stroke_tile_budget`) after it, so a frame of
// both stays near the frame time the budget aims at.
std::uint64_t frame_tile_budget(const App& app);
// This frame has spent `ms` on the main thread before its composite (a stroke's patches taken
// and its finish): the frame's tiles are cut to what is left of the aim (a quarter at least),
// so the two together stay near the frame time the budget aims at.
void note_work_before_composite(DocumentsPart& app, double ms);
std::uint64_t live_stroke_tile_budget(const DocumentsPart& app);
// A frame of a canvas filling in with nothing else to draw (no stroke, no playback, no work
// before the composite) may composite on past the slice of `slice_ms` up to `idle_ms` while
// no input comes: the tiles it may then draw, the learned budget scaled to that time. None
// where the frame keeps to its slice (the run's first frame, whose costs are not known yet,
// among them).
std::optional<std::uint64_t> idle_frame_tile_budget(const App& app, std::uint64_t budget, double slice_ms, double idle_ms);

// From 4096 x 4096 on (its composite with its levels is 90 MB, up to a tenth of a second and
// more to clear on a software renderer with memory in demand; an 8000-pixel canvas's is
// 340 MB, the largest canvas's 1.4 GB) a canvas's composite texture is allocated off the main
// thread.
bool composite_pauses_to_allocate(std::uint32_t width, std::uint32_t height);
// Every canvas that lands at such a size (an undo, redo, resize or crop, an opened document, a
// tab switch) takes its composite from the storage worker: the document has its new size at
// once, and the canvas area shows the backdrop with "Preparing canvas…" until the texture is
// ready. A canvas reset meanwhile (another step, another tab) drops the waiting texture, as do
// a close and a quit. Called each frame before the composite: false while it still waits.
bool step_awaited_canvas(DocumentsPart& app);
// The canvas waits for its composite texture.
bool canvas_awaits_texture(const AppCore& app);

// Making a very large canvas allocates its composite texture, most of a second at the largest
// size on a software renderer: a worker allocates it while the window draws "Creating canvas…",
// and `create` runs once it is ready. Where no worker can (or it fails), `create` runs after a
// frame has shown the line and makes the texture on the main thread, so the window at least
// answers the click at once. Cancel drops it (a texture under way is freed once made).
void create_after_progress_frame(DocumentsPart& app, std::uint32_t width, std::uint32_t height, std::function<void()> create);
// After each frame: waits for the texture, arms the creation, or runs it after the frame that
// showed it; a frame that could not be shown runs it as soon as the texture allows (there is no
// window to show the progress in).
void step_deferred_canvas_creation(DocumentsPart& app, bool frame_shown);

// The line also tells of a document still being read on its worker ("Opening …"), whose
// Cancel drops it before the canvas is touched.
struct CanvasPreparationLine {
  std::string text;      // "Preparing canvas… 42%"
  float done = 0;        // 0..1
  bool cancel = false;   // Cancel is offered
};
std::optional<CanvasPreparationLine> canvas_preparation_line(const App& app);
// Cancel: closes the document being prepared when it is still unchanged and live.
void cancel_canvas_preparation(App& app);

// Home shows no status bar: an opening or a creation started there leaves it, so its progress
// shows at once; once nothing is pending, Home returns if no new document came of it.
void leave_home_for_progress(DocumentsPart& app);
void return_home_unless_opened(DocumentsPart& app);

// A resize is being staged on its worker.
bool canvas_resize_running(const DocumentsPart& app);

// Cancel: the worker stops and the document stays exactly as it was.
void cancel_canvas_resize_run(DocumentsPart& app);

// How far the staging got (0..1) and whether it resamples (Image Size); none when none runs.
struct CanvasResizeProgress {
  float done = 0;
  bool resamples = false;
};
std::optional<CanvasResizeProgress> canvas_resize_run_progress(const DocumentsPart& app);

// The resize being staged: the job and the worker thread that stages it, for the tab it
// started in. Dropping the run (the program closing) stops and joins the worker.
struct CanvasResizeRun {
  std::shared_ptr<CanvasResizeJob> job;
  std::uint64_t tab = 0;
  std::atomic<bool> staged{false};
  std::thread worker;
  ~CanvasResizeRun() {
    cancel_canvas_resize(*job);
    if (worker.joinable()) worker.join();
  }
};

}  // namespace quoril
