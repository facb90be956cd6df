// The App's side of the vector tools on the canvas, in the Vector mode: the shape tools'
// drags into live shapes, the Pen's anchor-by-anchor paths, the Selection tool's picks, moves
// (snapped, with smart guides) and marquees, the Direct Selection tool's anchor and handle
// drags and marquees, the arrow keys and Delete on the selection, and the outlines, anchors
// and guides drawn over the canvas while they work. Every finished gesture is one undo step;
// Escape ends a gesture leaving the document as it was.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_parts.h"
#include "app/canvas/lifted_screen_picture.h"
#include "common/pixel_rect.h"
#include "tools/tool_id.h"
#include "tools/vector/canvas_readouts.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
namespace gpu {
class TextureView;
}
struct AppAction;
struct CompositeInputs;
struct CanvasPointerEvent;
struct UiRect;
struct VectorToolBarState;
struct VectorPanelState;
class ActionRoutes;

// A pointer event of a vector tool; false for the other tools (and without a document).
bool vector_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// The pointer moved without a button (window pixels): the Pen's rubber band follows.
void vector_tool_hover(ToolsPart& app, ToolId tool, double x, double y);
// Escape, Enter, Delete, Backspace and the arrow keys while a vector tool is active;
// `shift` makes an arrow step ten units. True when the key was taken.
bool vector_tool_key(ToolsPart& app, std::string_view code, bool shift);
// Ends what is still open as its release or finish would: a Pen path is finished open, a
// shape, move, transform, cut or lasso is applied at the point it reached, each one undo step;
// a move holding its object lifted out of the layer puts it back instead, with no step.
// True when there was something.
bool finish_vector_gestures(App& app);
// Throws away what is open (a Pen path, a drag); true when there was something.
bool cancel_vector_gestures(ToolsPart& app);
// A transform typed or scrubbed into the options bar's fields is applied as one step; a move
// holding its object lifted out of the layer puts the object back with no step. True when
// either was open. Any other pointer drag is left alone.
bool finish_pending_object_edit(ToolsPart& app);
// Undo inside a Pen or Curvature path being drawn: a pending close is cancelled, else the
// last anchor or point goes and the one before it becomes the end; the path is dropped with
// its last anchor. True when there was such a path.
bool step_back_pending_path(ToolsPart& app);
// Whether a Pen or Curvature path is being drawn.
bool pending_path_open(const ToolsPart& app);
// The tool changed: the Pen's path is finished open.
void vector_tool_chosen(App& app, ToolId tool);

// The pen path drawn point by point (a press at canvas point `at`, window pixel (x, y), adds a
// point or picks one up to drag, a double click turns a point between smooth and corner, a press on the first
// point of three or more closes it, a double click away from the points ends it open). It
// is finished open by every commit of pending edits, after the Pen's anchor session, a
// Curvature path and a drawn path.
void pen_path_press(ToolsPart& app, VectorPoint at, double x, double y);
void pen_path_drag(ToolsPart& app, VectorPoint at);
void pen_path_release(ToolsPart& app);
bool pen_path_pending(const ToolsPart& app);
// Makes the pending path a new path object "Path N" on the active graphic layer, one undo
// step, with the drawing appearance (closed only when asked and with more than two points);
// under two points nothing is made. A refused commit tells why and leaves nothing.
void finish_pen_path(ToolsPart& app, bool close);
// Drops the pending path with no undo step; false when there was none.
bool cancel_pen_path(ToolsPart& app);

// What the gesture under way would leave, in window points: a drag's edited objects at the
// pointer, the shape being dragged out, the freehand stroke being drawn.
std::vector<HudPolyline> build_vector_drag_preview(ToolsPart& app, const VectorTransform& to_window);
// How many outline lines the canvas overlays made of paths on this thread: a move makes those
// of what it carries once, not every frame.
std::uint64_t outline_lines_built_on_this_thread();
// What the canvas draws of a move's outlines while its objects are lifted into a picture
// that shows them: all of them up to kDragOutlinePoints points in all, past that the frame
// around them (an outline for each of thousands of paths costs a software renderer tens of
// milliseconds a frame).
inline constexpr std::size_t kDragOutlinePoints = 20'000;
std::vector<HudPolyline> drag_outlines_to_paint(std::vector<HudPolyline> lines);
// After the canvas is composited: the object a move lifted out of its layer is drawn where
// the drag has it, over the layer. False when the tile store faulted.
bool composite_lifted_object(ToolsPart& app, const CompositeInputs& inputs);
// The release or Escape of a move laid over the screen leaves its layer's changed tiles to a
// worker while the move's picture shows the result (drawing them held the release's frame
// tens of milliseconds for a large group). This puts them in the layer, waiting for the
// worker: whatever reads or changes the document calls it first. False when none was pending.
bool land_vector_redraw(ToolsPart& app);
// The cells still being drawn so, ascending; none when nothing is.
std::vector<std::uint64_t> vector_redraw_cells(const ToolsPart& app);
// The lifted object's picture when the screen lays it over the composite itself instead
// (app/canvas/lifted_screen_picture.h).
std::optional<LiftedScreenPicture> lifted_screen_picture(const ToolsPart& app);
// A move's first picture or a layer's tiles, drawn by a worker, wait for the next frame to
// show them.
bool lift_picture_drawn(const ToolsPart& app);
// The composite's tiles such a picture waits for (the move's object stays where it was, or
// its picture stays over them, until they are composited).
std::vector<std::uint64_t> held_move_tiles(const ToolsPart& app);
// The frame's composite of the document's dirty tiles within `inputs`' budget, those tiles
// first (the rest wait, dirty, while they go). False, the fault recorded, when the tile
// store faulted.
bool composite_held_move_first(ToolsPart& app, const CompositeInputs& inputs);
// The object a held move lifted out of its layer's top-level list until the release, and the
// place it goes back to; none while no object is lifted.
struct LiftedPlace {
  std::uint64_t layer_id = 0;
  std::size_t index = 0;
  VectorNodeRef node;
};
std::optional<LiftedPlace> lifted_object_place(const ToolsPart& app);

// What the vector tools show over the canvas this frame: the Outline view, the selection's
// outlines from the frame's panel record, what the gesture under way would leave, and
// `build_vector_hud`'s record over them.
void draw_vector_tool_overlay(App& app, const VectorPanelState& frame, const UiRect& canvas);
// Whether the vector tools draw anything over the canvas this frame (a read-out, the
// selection's outlines, a gesture's preview): all of it follows the view.
bool vector_canvas_overlay_shown(App& app);
// Everything the active vector tool shows over the canvas this frame beside the artwork and
// the selection's outlines: the selection's anchors, handles, widgets and box or frame, guides,
// measurements and hints, the marquee and the snap cross; none when there is nothing, and
// none outside Vector mode except Direct Selection over a vector mask being edited. Reads the
// tools' state (filling their caches) and changes no document.
std::optional<CanvasHud> build_vector_hud(App& app);
// `hud` completed with the snap target's name while a gesture has snapped (the read-outs that
// mark the snapped point add its cross themselves); none when nothing is left to draw.
std::optional<CanvasHud> finish_vector_hud(ToolsPart& app, const VectorTransform& to_window, std::optional<CanvasHud> hud);

// What the options bar shows of the tools: the shape options, the selection's counts and box,
// and whether a Pen path is open.
void fill_vector_tool_bar_state(ToolsPart& app, const VectorPanelState& frame, VectorToolBarState& state);

// Finish Path, Cancel Path and the shape tools' options.
void register_vector_tool_routes(App& app, ActionRoutes& routes);
// A right press at window pixel (x, y) that opened the canvas menu in the Vector mode: the
// object under it becomes the selection unless it is already selected; empty canvas keeps
// the selection.
void vector_context_click(ToolsPart& app, double x, double y);

}  // namespace quoril
