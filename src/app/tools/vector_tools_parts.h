// The vector tools' shared inside: what their pieces (vector_tools_host.cpp and the
// vector_tools_*.cpp beside it) call of each other, and the lifted object's records. Only those
// pieces include it; other rooms use vector_tools_host.h and vector_tools_state.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/bind_cache.h"
#include "canvas/compositor.h"
#include "canvas/cpu/vector_raster.h"
#include "common/pixel_rect.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tools/tool_id.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/transform_handles.h"
#include "tools/vector/width_drag.h"
#include "vector/object_selection.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;

// The object a single-object move took out of its layer, or the shape a drag is drawing out
// (no node: it is not in the document yet), and what its preview has drawn.
// The plain graphic layers above a lifted object's layer, bottom first, ready to draw at any
// scale: what a picture laid over the screen carries over the object (the composite under it
// holds them already).
struct LayersAbove {
  struct Drawn {
    std::uint64_t layer_id = 0;
    float opacity = 1.0f;
    SharedRecord<GraphicContent> graphic;  // the artwork `items` point into
    std::vector<DrawItem> items;
    PatternTileCache patterns;
    DrawBoundsMemo memo;  // of `items`, which stay where they are
  };
  std::vector<std::unique_ptr<Drawn>> layers;
  std::optional<std::array<float, 4>> painted;  // their paint bounds together, in canvas units
};

// The first moved picture of a lift, drawn by a worker from copies of what it needs. Its
// pixels are uploaded on the main thread once `done`.
struct MovedPictureJob {
  VectorNodeRef node;
  VectorTransform edit{};
  PatternTileCache patterns;
  std::uint32_t width = 0, height = 0;
  float scale = 1;
  bool keep_object = false;
  std::function<void()> gate;  // called first when set (tests hold the worker there)
  std::function<void()> wake;  // called once `done`, from the worker
  struct Pixels {
    std::vector<std::uint8_t> picture;  // straight colour; the renderer's own form with keep_object
    CanvasRegion region{};              // in the picture's pixels
    std::array<float, 4> painted{};
  };
  std::optional<Pixels> pixels;  // once `done`: none when the object gives no picture
  std::atomic<bool> done{false};
  std::thread worker;
  ~MovedPictureJob() {
    if (worker.joinable()) worker.join();
  }
};

struct LiftedObject {
  std::uint64_t layer_id = 0;
  std::size_t index = 0;  // its place in the layer's top-level list
  VectorNodeRef node;     // as the press found it
  std::optional<std::array<float, 11>> shape_key;  // the shape drag's points, modifiers and counts drawn
  PatternTileCache patterns;
  StrokeTextures textures;
  std::optional<VectorTransform> drawn;  // the drag transform the scratch shows
  std::optional<PixelRect> last;         // where the scratch holds the object now
  // Everything drawn since the lift (cleared at the end), and what the next composite shows.
  std::optional<PixelRect> preview, dirty;
  std::optional<std::uint64_t> shown_generation;
  bool on_screen = false;  // laid over the composite by the screen, never into the tiles
  // Laid over by the screen and only moved, the object is drawn once into a picture of its
  // own, and each frame the screen carries that picture by the move instead of the object
  // being drawn again: a group of thousands of paths moves at the cost of one quad.
  struct MovedPicture {
    std::shared_ptr<gpu::Texture> texture;
    ViewRef view;
    std::array<float, 4> rect{};       // the canvas rectangle the picture holds, as drawn
    std::array<float, 4> painted{};    // the paint bounds the object had, as drawn
    VectorTransform drawn{};           // the move it was drawn with
    float scale = 1;                   // picture pixels per canvas pixel
    // With layers above: the object alone in the renderer's form, over the picture's pixel
    // rectangle (x0, y0 in picture pixels), and the shift the texture's pixels were made for.
    std::vector<std::uint8_t> object;
    std::array<std::int64_t, 2> origin{};
    std::optional<VectorPoint> carried;
    bool plain = false;  // the texels are the object's alone: no artwork above lay under them
  };
  std::optional<MovedPicture> moved;
  // A move's first picture while a worker draws it: until it is in, the tiles the lift left
  // are held back from the composite, so the object shows where it was, not gone; then the
  // screen carries the picture to where the drag has gone meanwhile. Whatever ends the lift
  // first waits for it. `drawn_here`: the worker gave no picture, so each step draws here.
  std::shared_ptr<MovedPictureJob> drawing_picture;
  bool drawn_here = false;
  bool many = false;  // it holds enough objects for its first picture to be drawn by a worker
  // Laid over the screen under layers that top the stack: those layers, drawn into the moved
  // picture over the object each step; null when the object's layer tops the stack.
  std::shared_ptr<const LayersAbove> above;
  VectorPoint shift{};  // what the screen adds to the moved picture's place
  std::optional<PixelRect> uploaded;  // all it has drawn into the stroke texture since the lift
  // The composite's tiles a change of the layer under a picture laid over the screen left
  // to composite, which take several frames of a large canvas; they are composited ahead of
  // the frame's other tiles. At the lift they still show the object where it was while the
  // picture follows the pointer. After the release or Escape the picture shows where the
  // object lands, only over the tiles still waiting to show it there, so
  // the object never leaves the screen in between.
  std::vector<std::uint64_t> settling;  // those not yet composited since, sorted
  // After the release or Escape of a large move: the layer's tiles a worker draws again
  // (`ArtworkRedraw`), sorted. The picture lies over them whatever their composite shows until
  // the worker's tiles land, then they settle as the others.
  std::vector<std::uint64_t> drawing;
  // From the lift until they land: the worker drawing the layer's tiles without the object.
  // The tiles show the layer as the press found it meanwhile, the object where it was under
  // its picture; a release or Escape before they land drops the worker and keeps those tiles.
  std::shared_ptr<ArtworkRedraw> leaving;
  // After the release or Escape: the artwork the picture stands for, the layer's content and
  // the document's revision. Any later change of them lets the picture go at once.
  const void* landed_graphic = nullptr;
  std::uint64_t landed_revision = 0;
};

// The tiles of a layer a move's release or Escape changed, drawn again by a worker: a group of
// thousands of paths takes tens of milliseconds to draw over hundreds of tiles, too long for
// the frame of the release. The layer keeps its old tiles there meanwhile, under the move's
// picture, which shows the result; the landing puts the worker's tiles in the layer.
struct ArtworkRedraw {
  const DocumentLayers* doc = nullptr;  // whose layer: compared, never read
  std::uint64_t layer_id = 0;
  SharedRecord<GraphicContent> graphic;  // the artwork drawn from
  std::vector<std::uint64_t> cells;      // ascending
  std::vector<TileRef> tiles;            // the worker's, one a cell, once `done`
  std::atomic<bool> done{false};
  std::function<void()> gate, wake;  // VectorToolsState::redraw_gate and wake_loop, as it started
  std::thread worker;
  ~ArtworkRedraw() {
    if (worker.joinable()) worker.join();
  }
};

// The pieces' calls of each other, by the piece that defines them. Each tool's `*_event` takes
// the pointer event vector_tool_event hands on, at canvas point `p` held to the canvas.

// ---- vector_tools_document.cpp: the document's side and the view

// The tools' state, made on first use.
VectorToolsState& state_of(ToolsPart& app);
// The group edited in isolation lives with the document's history, where the object commands
// read it too: the canvas and the commands scope to one group, and each document keeps its own.
std::vector<std::uint64_t>& isolation_of(DocumentsPart& app);
// A document is open with an undo history: the tools' edits can be recorded.
bool vector_tools_have_history(const DocumentsPart& app);
// The live document's layers; only with a live document.
DocumentLayers& layers_of(DocumentsPart& app);
// The layers the tools may change: unlocked, effectively visible, holding artwork.
bool reachable(const DocumentLayers& doc, std::size_t i);
// The canvas-to-window mapping of the view, as an affine transform.
std::optional<VectorTransform> canvas_to_window(const CanvasPart& app);
// Window pixels per canvas unit, at least 0.001.
float pixel_scale(const CanvasPart& app);
// `pixels` of the screen in canvas units.
float reach(const CanvasPart& app, float pixels);
// Whether a drag has begun: its pointer has once left the press by more than the drag
// threshold. Before that the press is a click and its drag changes nothing.
bool drag_begun(const CanvasPart& app, VectorToolsState::Drag& d, VectorPoint p);
// The canvas point under window pixel (x, y), not clamped; none when it is not finite.
std::optional<VectorPoint> canvas_point(const CanvasPart& app, double x, double y);
// What new paths and shapes are drawn with: the paint defaults of the colour panels.
DrawingDefaults drawing_defaults(AppCore& app);
// The snap targets of the active graphic layer, without the objects being moved.
SnapTargets snap_targets(DocumentsPart& app, const std::vector<std::uint64_t>& excluded);
// `p` snapped to the anchors, guides, grid and edges the snap options ask for (the hit kept
// for the read-outs); `p` itself with every option off.
VectorPoint snap_point(ToolsPart& app, VectorPoint p);
// The index of the selection's layer while the tools may change it (something is selected,
// the layer is reachable); none otherwise.
std::optional<std::size_t> selection_layer_index(DocumentsPart& app, const ObjectSelection& s);
// The bounds of these nodes of the layer's list; inside isolation they are the isolated
// group's children.
std::optional<BoundsRect> scoped_bounds(DocumentsPart& app, const VectorNodeList& nodes, const std::set<std::uint64_t>& ids);
// The other layers of a drag, as the press finds them.
std::vector<VectorToolsState::Drag::OtherLayer> other_drag_layers(DocumentsPart& app, std::size_t primary,
                                                                  const std::set<std::uint64_t>& ids);
// The box round the selection on every layer it spans, from the primary layer's `nodes`.
std::optional<BoundsRect> selection_bounds(DocumentsPart& app, std::size_t primary, const std::set<std::uint64_t>& ids);
// The selection becomes these objects (and anchors) of the layer.
void select_only(DocumentsPart& app, std::uint64_t layer_id, std::vector<std::uint64_t> ids,
                 std::vector<SelectedAnchorEntry> anchors = {});
// Puts the new object on the active graphic layer (a raster layer first gets a new graphic
// layer above it, its own undo step), selects it and advances the document's object ids.
void insert_new_object(ToolsPart& app, VectorObject object);
// The next object id, or a notice when none is left.
std::optional<std::uint64_t> next_id(DocumentsPart& app);
// The artwork of every graphic layer, for the free names of new objects.
std::vector<VectorNodeList> graphic_lists(const DocumentsPart& app);
// A new path object of one sub-path in the drawing appearance (unfilled when open), named
// "Path N" with the lowest N the graphic layers leave free, put in as one undo step.
void add_path_object(ToolsPart& app, SubPath path);
// `points` display points in canvas units at the view's scale and the window's backing scale.
float points_reach(const CanvasPart& app, float points);
// Every change of the isolation path clears the selection.
void set_isolation(DocumentsPart& app, std::vector<std::uint64_t> path);

// ---- vector_tools_drawing.cpp: the drawing tools

// The shape a drag makes from its press to its last point with the modifiers held, as object
// `id`; none while too small.
std::optional<VectorObject> shape_of(ToolsPart& app, const VectorToolsState::ShapeDrag& d, std::uint64_t id);
// The shape drawn from the press to the drag's last point goes in as one undo step.
void finish_shape_drag(ToolsPart& app);
void shape_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p);
// The shape size dialog's Create: a polygon, star or spiral centred on the point, a line
// `first` long at `second` degrees (turning with the canvas's y axis, which points down, so
// 90 degrees runs down the canvas), any other shape from the point as its top-left corner;
// one undo step.
void create_shape_at(ToolsPart& app, ToolId tool, VectorPoint at, float first, float second);
// The Pen's anchor session ends: a new path, or the open path it continued, as one undo step
// (closed only when asked and with more than two anchors); under two anchors nothing is made.
void finish_path_edit(ToolsPart& app, bool closed);
void pen_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint pointer);
// The Curvature path ends as a new path object, one undo step; under two points nothing is made.
void finish_curvature_path(ToolsPart& app, bool closed);
// A press places a point, or takes a placed one to move it; on the first point of three or
// more it closes the curve, and a double press ends it open.
void curvature_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint pointer);
// The path a Pencil or Vector Brush stroke makes of `sp`, with what new strokes are given:
// the Pencil's fill when it fills new strokes, the Brush's widths from the stroke's pressure.
VectorObject drawn_path_object(DocumentsPart& app, const VectorToolsState::Freehand& f, std::uint64_t id, SubPath sp);
// The Pencil or Vector Brush stroke ends: simplified into a new path (or, with the Pencil's
// option, a redrawn stretch of the selected path), one undo step.
void finish_drawn_path(ToolsPart& app);
void freehand_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p);

// ---- vector_tools_selection.cpp: the Selection tool

// The topmost reachable layer holding a node under `p`, from the top of the layer list.
std::optional<std::pair<std::size_t, std::uint64_t>> node_under(CanvasPart& app, VectorPoint p);
// The drag's offset or box-handle transform at its pointer: Shift keeps a move to steps of 45
// degrees, else it snaps, with smart guides.
void update_drag_offset(CanvasPart& app, VectorToolsState::Drag& d);
// The marquee's objects (or anchors) become the selection, added to it with Shift.
void commit_marquee(ToolsPart& app);
// The transform handles of a box at the view's scale.
HandleLayout handles_of(const CanvasPart& app, const BoundsRect& box);
// A press on an angle handle of the one selected live ellipse or arc starts dragging it; the
// Selection and Direct Selection presses try these handles first.
bool press_arc_handle(ToolsPart& app, VectorPoint p);
// The dragged angle handle follows the pointer (Shift: steps of 45 degrees). False while no
// handle is dragged.
bool drag_arc_handle(ToolsPart& app, VectorPoint p);
void selection_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p);

// ---- vector_tools_direct.cpp: the Direct Selection tool

void direct_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p);

// ---- vector_tools_drag.cpp: a drag's preview and commit

// What a Selection drag does to its nodes: the box handle's or tool's transform, else the move.
VectorTransform drag_edit_of(const VectorToolsState::Drag& d);
// Puts the press-time list back in the layer. A layer that no longer shows what the preview
// wrote (an undo, a command) is left as it is.
void end_drag_preview(ToolsPart& app);
// Shows `list` in the layer in place of `before`, the list the gesture's press found. Linked
// clones catch up with their sources when the gesture commits. The composite's cells it
// marked go into `redrawn` too when given.
void show_drag_preview(ToolsPart& app, std::uint64_t layer_id, const VectorNodeList& before, const VectorNodeList& list,
                       std::vector<std::uint64_t>* redrawn = nullptr);
// Writes the drag's result as one undo step; a live shape that became a plain path says so.
void commit_drag(ToolsPart& app);

// ---- vector_tools_lift.cpp: the lifted object

// Where the screen may show a lifted picture drawn over `region` at `painted`, moved by
// `shift`: every canvas pixel the moved object paints lies in the moved picture, so the part
// of the object the picture left out (past the canvas edge it was drawn near) stays out of
// sight.
bool moved_picture_covers(const std::array<float, 4>& region, const std::array<float, 4>& painted, VectorPoint shift,
                          std::uint32_t w, std::uint32_t h);
// The plain graphic layers above `layer_id` at the top of the visible stack, drawn ready;
// null when that layer is not among them.
std::shared_ptr<const LayersAbove> layers_above(const DocumentLayers& doc, std::uint64_t layer_id);
// The moved picture's texels made again for the lift's shift when layers above it are
// carried over the object: the object with those layers over it where the screen lays it.
void carry_layers_above(ToolsPart& app, LiftedObject& lift);
// Draws the lifted object under the drag's transform into the scratch picture, erasing where
// it was, and uploads what changed; nothing while the transform stays.
void draw_lifted_object(ToolsPart& app, VectorToolsState& st, LiftedObject& lift);
// The lifted object's picture leaves the stroke texture and the canvas under it is shown
// again from the layers. The layer itself is left to the caller.
void end_lifted_preview(ToolsPart& app);
// A lift whose first moved picture a worker draws: held back, its tiles show it where it was.
bool lift_picture_drawing(const ToolsPart& app);
// A shape being dragged out or a path being drawn is painted with its appearance over the
// active layer, where it will land, through the same picture as a lifted object; it goes when
// the gesture ends.
void step_shape_drag_preview(ToolsPart& app, VectorToolsState& st);
// The release's half of a lifted move: the layer gets the press-time list back without being
// drawn, since the commit that follows draws the object's old and new places once. False
// when the layer no longer shows the lifted list (the preview is ended either way).
bool put_back_lifted_undrawn(ToolsPart& app);
// A move of exactly one top-level object of the active layer, as the press found it, may
// preview the object lifted out of the layer; copies, isolation and point edits may not.
bool drag_lifts_alone(DocumentsPart& app, const VectorToolsState::Drag& d);

// ---- vector_tools_landing.cpp: the landing of a lifted move

// Whether a move laid over the screen can keep its picture where it lands after a release
// (`edit` the move it applied) or Escape (the identity): only a plain move whose picture holds
// all the object, in a graphic layer.
bool landing_can_hold(DocumentsPart& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit);
// After such a release or Escape: its picture stays on the tiles the change left to composite,
// and on `drawing` (those a worker draws again), until they show the object themselves, so the
// object never goes from the screen in between.
void hold_landing_picture(ToolsPart& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit,
                          std::vector<std::uint64_t> drawing = {});
// Hands the layer's `cells` to a worker to draw again from its artwork as it is now; the
// worker wakes the loop as it finishes, for the frame that lands them.
void start_artwork_redraw(ToolsPart& app, std::size_t layer_index, std::vector<std::uint64_t> cells);
// The worker drawing the layer's tiles without `lift`'s object, when they have not landed, is
// let go and its tiles never land: the layer's tiles still show what the press found. True
// when it was; the caller gives the layer its press-time artwork back.
bool drop_lift_redraw(ToolsPart& app, LiftedObject& lift);

// ---- vector_tools_cuts.cpp: the cutting tools and Join

// A Scissors press cuts the path under it there.
void scissors_press(ToolsPart& app, VectorPoint p);
// The Knife's, Shape Builder's, Vector Eraser's or Object Lasso's gesture ends and is applied.
void finish_gesture(ToolsPart& app);
void gesture_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p);
// The Join tool: with fewer than two objects selected, the one under the press is selected
// first; then Join Selected Paths runs.
void join_press(ToolsPart& app, VectorPoint p);

// ---- vector_tools_width.cpp: the Width tool

// The Width drag's result at its pointer, none when it changes nothing or is refused (the
// release tells why).
std::optional<VectorNodeList> width_drag_result(const VectorToolsState::WidthDrag& w);
// The Width drag's release: its width at the pointer as one undo step.
void finish_width_drag(ToolsPart& app);
// The nearest width spot of the selected unlocked strokes that a Width press at `p` takes,
// with the stroke row it edits.
std::optional<std::pair<WidthSpot, AppearanceItem>> selected_width_spot(CanvasPart& app, VectorPoint p);
void width_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p);

// ---- vector_tools_pivot.cpp: Rotate, Scale and Reflect

// The pivot goes to the centre of the selection's box and belongs to the selection as it is
// now; false (the pivot belonging to nothing) without a selection that has a box.
bool center_pivot(ToolsPart& app);
// Ends a pivot tool's press: one that stayed within a click of where it began places the
// pivot there and changes nothing else; a transform drag is applied as one step. A press on
// the pivot has moved it already.
void finish_pivot_drag(ToolsPart& app);
void pivot_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p);
// The Rotate or Shear row's scrub (kind 4 or 5, degrees) about the reference point of the
// selection's box as the first change found it; shown live until the release applies it.
void preview_object_transform(App& app, std::uint32_t kind, float degrees);

}  // namespace quoril
