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

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

struct App;

// After the frame's composite, which took `composite_ms`: `before` tiles were dirty, `left`
// still are.
void step_canvas_preparation(App& app, std::uint64_t before, std::uint64_t left, double composite_ms,
                             std::chrono::steady_clock::time_point now);
// The document just installed in the live tab may be closed by Cancel while it prepares.
void offer_canvas_preparation_cancel(App& app);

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

}  // namespace quoril
