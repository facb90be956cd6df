// The close view's sharp picture of graphic layers (canvas/cpu/sharp_view.h) in the window:
// each frame of a view above 100 % asks for a picture of exactly that view of exactly that
// document; once the view has held still a moment the layers under the graphic ones are read
// from their tiles and a worker draws the picture, while the magnified composite shows. A
// picture is shown only while the view, the canvas and the composite are as they were when it
// was asked for: a pan, a zoom, an edit or a live preview drops it at once and asks again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/app_parts.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/sharp_view.h"
#include "document/layers.h"

namespace quoril {

struct App;
struct LoadedDocument;
struct ViewState;
namespace gpu {
class RenderPass;
}

// What a frame draws of it: `shown` names the picture (0: none).
struct SharpViewFrame {
  std::uint64_t shown = 0;
  std::array<float, 24> vertices{};
};

// The picture for this frame's canvas mapping (`camera`: the camera view moves the quad, which
// such a picture does not follow), asking for one when none fits.
SharpViewFrame sharp_view_frame(App& app, const ViewState& placed, bool camera);
// Draws the frame's picture over the canvas quad.
void draw_sharp_view_frame(CanvasPart& app, gpu::RenderPass& pass, const SharpViewFrame& frame);

// The picture of an object a move lifted out of the top layer (vector_tools_host.h), where the
// screen lays it over the canvas this frame: its quad, and while only some tiles may show it,
// the window rectangles it is drawn in (x, y, width, height, within `canvas_scissor`, the
// canvas area's, none: the whole surface); none when the tiles show it.
struct LiftedPictureFrame {
  std::array<float, 16> vertices{};
  bool clipped = false;
  std::vector<std::array<std::uint32_t, 4>> scissors;
  bool operator==(const LiftedPictureFrame&) const = default;
};
std::optional<LiftedPictureFrame> lifted_picture_frame(App& app, const ViewState& placed,
                                                       const std::optional<std::array<std::uint32_t, 4>>& canvas_scissor);
// Draws it over the canvas (after the canvas quad and the sharp picture); a clipped picture
// leaves the pass's scissor at `canvas_scissor` again (none: the whole surface).
void draw_lifted_picture_frame(App& app, gpu::RenderPass& pass, const LiftedPictureFrame& frame,
                               const std::optional<std::array<std::uint32_t, 4>>& canvas_scissor);

// The background poll: starts a settled request, lands a finished picture. True when one landed.
bool poll_sharp_view(CanvasPart& app);
// A request is waiting or being drawn: the loop keeps polling.
bool sharp_view_pending(const CanvasPart& app);
// Stops and joins the worker and drops the GPU objects (before the device goes).
void drop_sharp_view(CanvasPart& app);

// The layers under the run as they were when the picture was asked for, for the worker to
// composite over `cells` (first column, first row, last column, last row).
struct SharpViewBelow {
  DocumentLayers layers;
  AdjustmentMap adjustments;
  std::uint32_t width = 0, height = 0;
  std::array<std::uint64_t, 4> cells{};
};
// A picture asked for: the request, and while `below` is set the composite still to make.
struct SharpViewAsk {
  SharpViewRequest request;
  std::shared_ptr<const SharpViewBelow> below;
};
// Where the layers under the run are composited. The worker does it from the tiles' blobs,
// the main thread having read back the tiles newer on the GPU; stacks whose composite reads
// beyond its own cells (filter and clone layers) are composited on the main thread.
enum class SharpBelowOn { worker, main_thread };
// The main thread's part of asking for a picture of `doc` at `mapping` (screen pixels per
// canvas pixel, where the canvas origin lands) over the screen rectangle `rect`.
std::optional<SharpViewAsk> ask_sharp_view(const LoadedDocument& doc, const std::array<float, 3>& mapping,
                                           const std::array<std::uint32_t, 4>& rect,
                                           SharpBelowOn where = SharpBelowOn::worker);
// The worker's part: composites what is left below. False when it could not (stopped, or a
// tile changed on the GPU since it was asked for: that edit asks again).
bool finish_sharp_view_ask(SharpViewAsk& ask, std::stop_token stop = {});

}  // namespace quoril
