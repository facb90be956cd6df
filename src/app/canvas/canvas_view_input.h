// The canvas input: view navigation (zoom about a point, pan by pixels, reset) and the
// painting tools. Pointer samples on the canvas go to the active tool; raster strokes are
// sent to the stamp worker, shown live over the active layer while they are drawn, and
// committed into the layer's tiles as one undo entry when the worker finishes them.
//
// Every change of the view moves only the view, so it asks for a canvas-only frame.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/canvas/canvas_view_input.h"
#include "app/app_parts.h"
#include "app/app.h"
#include "app/live_document.h"
#include "canvas/canvas_view.h"
#include "common/rgb8.h"
#include "tools/tool_id.h"

namespace quoril {

namespace gpu {
class Texture;
}
class ActionRoutes;
struct CompositeInputs;
struct StrokeTextures;
class StrokeTiles;

inline constexpr float kMinViewZoom = 0.01f;
inline constexpr float kMaxViewZoom = 64.0f;

// The Zoom tool's box while it is dragged: its start and its end, in window pixels.
std::optional<std::array<double, 4>> zoom_tool_box(const CanvasPart& app);

// The view after zooming by `factor` about the window point (x, y): the point under the
// pointer stays put. `center_x/y` is the fitted canvas centre in window pixels.
CanvasViewState zoom_view_about(const CanvasViewState& view, double factor, double x, double y,
                                double center_x, double center_y);

// The mapping between window and canvas pixels that the screen pass draws with: zoom, pan,
// turn and mirrors. Every tool and overlay goes through these. None without a document.
// In the camera view this is the view through the camera, as the screen shows it.
std::optional<ViewState> app_canvas_view_transform(const CanvasPart& app);
// The same without the camera: where the camera's frame sits on screen.
std::optional<ViewState> app_plain_canvas_view_transform(const CanvasPart& app);
// The canvas point under a window position, not clamped.
std::optional<std::array<float, 2>> app_window_to_canvas(const CanvasPart& app, double x, double y);
// The window position of a canvas point.
std::optional<std::array<float, 2>> app_canvas_to_window(const CanvasPart& app, float x, float y);
// Window pixels per canvas pixel, whatever the turn.
std::optional<float> app_view_zoom_factor(const CanvasPart& app);
// Changes the turn or the mirrors of the live view and redraws the canvas.
void change_view_turn(CanvasPart& app, const std::function<void(ViewRotation&)>& change);
// The turn and mirror actions.
void register_view_turn_routes(CanvasPart& app, ActionRoutes& routes);

// A brush stroke is being drawn: pressed and not yet released or ended.
bool brush_stroke_in_progress(const CanvasPart& app);
// A brush stroke the document does not hold yet: being drawn, finished by the stamp worker
// after its release, or merged into its layer by a worker.
bool brush_stroke_unlanded(const CanvasPart& app);
// True while a brush stroke is drawn with tiles waiting to show it: such a frame gives them
// its time, and the canvas's other tiles wait for a frame without them.
bool live_stroke_tiles_waiting(const CanvasPart& app);
// The live stroke's tiles a frame shows: the first of those waiting (the top rows first), as
// many as the budget allows and one at least; the rest wait for the next frames. A stroke
// drawn before the canvas could show it (its composite still on its way) had all its tiles
// to show in one frame: over a second at the largest size.
std::vector<std::uint64_t> take_live_stroke_cells(std::set<std::uint64_t>& waiting, std::uint64_t budget);
// Brings any open stroke to its end and into the document (before commands, saves, undo).
void settle_canvas_paint(CanvasPart& app);
std::optional<ToolId> canvas_tool(const CanvasPart& app);
// The main colour the painting tools use.
Rgb8 canvas_paint_color(const CanvasPart& app);

// The GPU picture of the brush stroke being drawn or awaited: the tiles it has reached
// (straight RGBA); none without one.
struct OpenStrokePicture {
  const StrokeTiles* tiles = nullptr;
  bool erases = false;
};
std::optional<OpenStrokePicture> open_stroke_texture(const CanvasPart& app);

// The stroke textures for a lifted vector object: the canvas-sized stroke texture, holding
// zeros, and its 8-bit coverage texture. A brush stroke still open or being finished is
// brought into the document first. None without a GPU or a canvas.
std::optional<StrokeTextures> lend_stroke_textures(CanvasPart& app);
// For a Smudge or Blur stroke about to start: a brush stroke still open or being finished is
// brought into the document first. False without a GPU canvas (the stroke then shows through
// the layer's tiles alone).
bool prepare_mixing_stroke(CanvasPart& app);

// The brush stroke being drawn as the stamp worker last reported it: the lagging point of its
// smoothing (canvas pixels) and whether it erases. None without a stroke under way or before
// the worker has placed its first sample.
struct OpenStrokeLag {
  std::array<float, 2> point{};
  bool erases = false;
};
std::optional<OpenStrokeLag> open_stroke_lag(const CanvasPart& app);

// A stroke begins with the main colour: it enters the colour history.
void note_painted_color(ToolsPart& app);

}  // namespace quoril
