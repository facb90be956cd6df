// A finger held still on the canvas picks the colour under it and shows a loupe of the pixels
// there; the pick follows the finger until it lifts, and ends at once when the finger slides
// off the canvas, the touch is taken back or the canvas changes under it. The colour goes to
// an armed gradient stop, else the main colour. Nothing else of the document changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_parts.h"
#include "app/canvas/eyedropper_source.h"
#include "platform/window_event.h"
#include "ui/color_loupe.h"

namespace quoril {

struct App;
struct UiRect;

// What the loupe shows this frame: the 9 x 9 pixels around the sampled one (straight RGBA)
// and the finger's window position.
struct LoupeSample {
  std::array<std::uint8_t, kLoupeBytes> pixels{};
  std::array<float, 2> pointer{};
};

// Where the touch sample reads the App; tests put their own in.
struct TouchSampleHooks {
  // The window point is over the bare canvas: no panel, popup, menu or dialog takes it.
  std::function<bool(App&, double x, double y)> over_bare_canvas;
  // The canvas point under a window point, not clamped; none without a canvas on screen.
  std::function<std::optional<std::array<float, 2>>(App&, double x, double y)> to_canvas;
  std::function<std::optional<EyedropperSource>(App&)> capture_source;
  // A rectangle of the document composite (straight RGBA), for the loupe.
  PickPatchReader composite_region;
  // Raised by every change of the canvas's pixels.
  std::function<std::uint64_t(App&)> canvas_generation;
};
TouchSampleHooks& touch_sample_hooks(CanvasPart& app);

// A touch report of the main window (`now`: seconds on the input clock); true when the window
// needs a frame.
bool handle_canvas_touch(App& app, const window_event::TouchPoints& touch, double now);
// The per-frame step: a finger held long enough starts the sample (a frame is asked for when
// the hold is due), and a canvas that changed ends the sample.
void step_canvas_touch(App& app, double now);

// Starts the sample at a window point: the source is taken, the loupe and the first pick made
// from the pixels around the point. False (and no sample) when something is missing.
bool start_touch_color_sample(App& app, double x, double y);
// Follows the finger; true when the sample changed or ended (the caller redraws).
bool move_touch_color_sample(App& app, double x, double y);
// The loupe of the running sample; none without one.
std::optional<LoupeSample> copy_touch_sample_loupe(CanvasPart& app);
// Drops the sample with its buffers and ends an armed gradient-stop pick; true when a sample
// was running.
bool drop_touch_color_sample(CanvasPart& app);
// The active tool changed: an armed stop pick is cancelled.
void cancel_gradient_stop_pick(CanvasPart& app);

// Over the canvas: the loupe of the running sample.
void draw_touch_loupe_overlay(CanvasPart& app, const UiRect& canvas);

}  // namespace quoril
