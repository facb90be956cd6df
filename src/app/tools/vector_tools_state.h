// The vector tools' state between events (app/tools/vector_tools_host.cpp and its pieces own
// it), shared with the overlay that draws it (app/tools/vector_tools_overlay.cpp). Every
// gesture slot is empty while no gesture of its tool runs.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_parts.h"
#include "app/tools/layer_bounds.h"
#include "canvas/cpu/vector_raster.h"
#include "common/pixel_rect.h"
#include "common/zero_pages.h"
#include "vector/artboard_drag.h"
#include "tools/tool_id.h"
#include "tools/vector/canvas_readouts.h"
#include "tools/vector/arc_handles.h"
#include "tools/vector/direct_parts.h"
#include "tools/vector/drag_snap.h"
#include "vector/geometry/path_divide.h"
#include "tools/vector/gradient_drag.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/path_overlay.h"
#include "tools/vector/pen_session.h"
#include "vector/commands/pen_path.h"
#include "tools/vector/transform_handles.h"
#include "tools/vector/width_drag.h"
#include "vector/object_selection.h"
#include "edit/undo_history.h"

struct ImDrawList;

namespace quoril {

struct App;
struct GraphicContent;
struct OutlineViewCache;
struct MoveRowsCache;
struct LiftedObject;
struct ArtworkRedraw;
struct SelectionOutlinesCache;
struct CanvasPointerEvent;

struct VectorToolsState {
  ShapeToolOptions shape_options;
  struct ShapeDrag {
    ToolId tool = tool::kGraphicRectangle;
    VectorPoint start{}, current{};
  };
  std::optional<ShapeDrag> shape;

  std::optional<PenSession> pen;
  // A Pen session that continues an open path: where its anchors go back on finishing.
  struct PenSource {
    std::uint64_t layer_id = 0, object_id = 0;
    std::size_t subpath = 0;
  };
  std::optional<PenSource> pen_source;

  // The Curvature tool's path in progress: the placed points, the pointer (the curve runs on
  // to it while no point is dragged) and the point a press holds.
  struct Curvature {
    std::vector<VectorPoint> points;
    VectorPoint pointer{};
    std::optional<std::size_t> active;
    bool dragging = false;
  };
  std::optional<Curvature> curvature;

  // The Pencil's and the Vector Brush's samples while the button is down.
  struct Freehand {
    ToolId tool = tool::kPencil;
    std::vector<VectorPoint> points;
    std::vector<float> pressures;
  };
  std::optional<Freehand> freehand;
  float pencil_fidelity = 2.0f;  // canvas pixels the simplified stroke may stray
  float eraser_size = 16.0f;     // the Vector Eraser's radius, canvas pixels (1..200)
  std::optional<std::chrono::steady_clock::time_point> last_pen_press;
  VectorPoint last_pen_press_window{};
  // The path drawn point by point whose smooth points take their handles from their
  // neighbours when it is finished, and its last press (for double clicks). Finish and Cancel
  // Path reach it after the Pen's anchor session, the Curvature path and a drawn path.
  PendingPenPath pen_path;
  std::optional<PenClick> pen_path_click;

  // A Selection move, or a Direct Selection drag of anchors or a handle: the layer's list as
  // the press found it, which the release edits and the undo entry keeps.
  struct Drag {
    std::uint64_t layer_id = 0;
    VectorNodeList before;
    VectorPoint start{}, current{};
    std::set<std::uint64_t> ids;                // Selection: the nodes moved
    // The pointer has once left the press by more than the drag threshold: until then the
    // press is a click, which changes nothing whatever the snapping makes of the pointer.
    bool begun = false;
    // Selection: decided on the first move. Alt asks a plain move to leave the originals and
    // drag copies (under fresh ids, `next_id` the counter after them) added on top instead
    // (inside isolation, on top of the isolated group's children).
    bool moved_once = false;
    VectorNodeList copies;
    std::uint64_t next_id = 0;
    bool scale_strokes = false;                 // a transform also thickens the nodes' strokes
    std::vector<std::uint64_t> scope;           // the isolation path the nodes are children of
    std::vector<SelectedAnchorEntry> anchors;  // Direct Selection: the anchors moved
    std::optional<AnchorPartHit> handle;       // Direct Selection: the handle moved
    std::optional<SelectedAnchorEntry> pressed;  // Direct Selection: the anchor whose part the press took
    // Direct Selection: a rounded corner's radius widget, a point along a segment, or the
    // box of the selected anchors (`box_handle` and `transform` then apply to the anchors).
    std::optional<CornerGrab> corner;
    std::vector<SelectedAnchorEntry> corners;  // the corner selection the radius goes to
    std::optional<SegmentGrab> segment;
    bool anchor_box = false;
    // The Direct Selection and Selection tools: a live ellipse's or arc's angle handle, and
    // the angle the pointer gives it.
    struct ArcGrab {
      std::uint64_t object_id = 0;
      ArcHandleKind kind = ArcHandleKind::End;
      float angle = 0;
      VectorTransform world = kIdentityTransform;  // the object's, at the press
    };
    std::optional<ArcGrab> arc;
    std::optional<VectorTransform> transform;  // Rotate, Scale, Reflect, box handles: the nodes' transform
    std::optional<TransformHandle> box_handle;  // Selection: the box handle pressed
    bool scrub = false;  // a Rotate or Shear row of the tool options scrubs it, not the pointer
    BoundsRect box{};                           // the selection's box at the press
    DragSnapInput snap;
    DragSnapIndex snap_index;  // `snap` sorted at the press: a move asks only what is near
    bool snaps = false;
    VectorPoint offset{};
    std::vector<GuideSegment> guides;
    // What `before` becomes at `offset` and `transform`, kept until either changes: the
    // overlay asks every frame, the pointer moves far less often.
    struct Preview {
      VectorPoint offset{};
      float arc_angle = 0;
      std::optional<VectorTransform> transform;
      std::optional<VectorNodeList> list;
    };
    std::optional<Preview> preview;
    // A Selection move or box-handle drag of a selection that spans graphic layers (Select
    // All): the other layers holding selected objects, each as the press found it, with its
    // Alt copies and what the drag leaves of it at `shown_at` (kept while the edit stays).
    struct OtherLayer {
      std::uint64_t layer_id = 0;
      VectorNodeList before;
      VectorNodeList copies;
      std::optional<VectorTransform> shown_at;
      std::optional<VectorNodeList> shown;
    };
    std::vector<OtherLayer> others;
  };
  std::optional<Drag> drag;

  struct Marquee {
    VectorPoint start{}, current{};
    bool anchors = false;  // Direct Selection selects anchors
    bool add = false;      // Shift: added to the selection
  };
  std::optional<Marquee> marquee;
  // Direct Selection's selected corner-radius widgets (a press on a widget sets them, Shift
  // adds or removes one); they are cleared with the anchor selection's changes.
  std::vector<SelectedAnchorEntry> corner_selection;
  // The anchor whose part the last Direct Selection press took: its handles stay shown (and
  // can be taken again) while its path stays focused.
  std::optional<SelectedAnchorEntry> pressed_anchor;
  // The Selection tool's last single click (window pixels), which a second click near it
  // soon after makes a double click.
  std::optional<std::chrono::steady_clock::time_point> last_select_click;
  VectorPoint last_select_click_window{};

  // The freehand gestures of the Knife, the Shape Builder and the Object Lasso, canvas points.
  struct Gesture {
    ToolId tool = tool::kKnife;
    std::vector<VectorPoint> points;
    bool shift = false, alt = false;  // at the press
    ObjectSelection before;           // the lasso combines with the selection of the press
  };
  std::optional<Gesture> gesture;
  // The Shape Builder's regions of the selection, kept while the layers' artwork and the
  // selection stay (dividing the outlines is costly, the pointer moves often), the pointer's
  // canvas point while it hovers, and the regions the running gesture has crossed.
  struct BuilderRegions {
    std::vector<std::shared_ptr<const GraphicContent>> graphics;
    std::vector<std::uint64_t> ids;
    std::shared_ptr<const std::vector<DividedRegion>> regions;
  };
  std::optional<BuilderRegions> builder_regions;
  // The region last found under the pointer, kept while the pointer and the regions stay.
  struct BuilderHover {
    std::array<double, 2> window{};
    std::shared_ptr<const std::vector<DividedRegion>> regions;
    std::optional<std::size_t> region;
  };
  std::optional<BuilderHover> builder_hover;
  std::vector<std::size_t> builder_crossed;

  // The Rotate, Scale and Reflect tools' reference point, kept while the selection stays.
  struct Pivot {
    std::vector<std::uint64_t> ids;  // the selection it belongs to
    VectorPoint point{}, press{}, current{};
    enum class State : std::uint8_t { Transforming, Moving, Idle } state = State::Idle;
  };
  Pivot pivot;

  // The Width tool's drag: the layer as the press found it and the picked spot.
  struct WidthDrag {
    std::uint64_t layer_id = 0;
    VectorNodeList before;
    WidthSpot spot;
    AppearanceItem row;
    VectorPoint press{}, current{};
    bool moved = false;  // the pointer has left the press by more than the drag threshold
  };
  std::optional<WidthDrag> width;

  // The Gradient tool's drag: the selection's layer as the press found it (every frame of the
  // drag starts again from it), the objects' world transforms, and the end that stays put.
  struct GradientDrag {
    std::uint64_t layer_id = 0;
    VectorNodeList before;
    std::vector<std::uint64_t> ids;
    std::unordered_map<std::uint64_t, VectorTransform> world;
    VectorPoint anchor{}, origin{}, current{};
    bool from_start = false;  // the start was grabbed: the pointer moves the start
    bool moved = false;       // the pointer has left the press by the click travel
    bool constrain = false;   // Shift: multiples of 45 degrees
  };
  std::optional<GradientDrag> gradient;
  // The Gradient drag's result for the pointer it was made at.
  struct GradientPreview {
    VectorPoint pointer{};
    bool constrain = false;
    std::optional<VectorNodeList> list;
  };
  std::optional<GradientPreview> gradient_preview;
  // The axis the Gradient tool draws, kept while the selection's artwork, the selection and
  // the targeted paint stay.
  struct GradientAxisCache {
    std::shared_ptr<const GraphicContent> graphic;
    std::vector<std::uint64_t> ids;
    TargetedRow target;
    std::optional<GradientAxis> axis;
  };
  std::optional<GradientAxisCache> gradient_axis;

  // A drag's result shown in its layer while the button is down, without an undo step: the
  // list the press found comes back before the drag commits or ends.
  struct LivePreview {
    std::uint64_t layer_id = 0;
    VectorNodeList before, shown;
  };
  std::optional<LivePreview> live;
  // The same for the other layers of a drag across layers (`Drag::others`).
  std::vector<LivePreview> live_others;
  // A single object's move takes the object out of its layer: the layer is drawn once
  // without it and the object alone is drawn each frame over the layer, through the stroke
  // texture (app/tools/vector_tools_lift.cpp). `lift_scratch` is the canvas-sized straight
  // RGBA8 picture uploaded into that texture, kept between drags and zero outside the object:
  // on pages that cost memory only where an object was drawn (a move carried as a picture of
  // its own never draws into it, and zeroing 64 MB held the lift of a 4096 canvas ~45 ms).
  std::shared_ptr<LiftedObject> lifted;
  ZeroPageVector<std::uint8_t> lift_scratch;
  // When set, the worker drawing a move's first picture calls it before drawing: tests hold
  // the lift there, in the state where the picture is still to come.
  std::function<void()> lift_picture_gate;
  // Wakes the event loop from the worker as a move's first picture is drawn, so it shows at
  // once while no frames are asked for meanwhile. Any thread, never blocks.
  std::function<void()> wake_loop;
  // A move laid over the screen that was released or dropped: its picture stays where the
  // object landed, over the tiles still waiting to be composited with it there, while the
  // artwork stays as that left it; none once they all are.
  std::shared_ptr<LiftedObject> landing;
  // The tiles that release or Escape left to a worker to draw again under the picture, until
  // they land (app/tools/vector_tools_landing.cpp); none when nothing is left.
  std::shared_ptr<ArtworkRedraw> redraw;
  // Workers whose tiles will never land (a lift released or dropped before the layer's tiles
  // without its object came), kept until they end.
  std::vector<std::shared_ptr<ArtworkRedraw>> dropped_redraws;
  // When set, a worker drawing a layer's tiles calls it before drawing: tests hold it there.
  std::function<void()> redraw_gate;
  // The Width drag's result for the pointer it was made at.
  struct WidthPreview {
    VectorPoint pointer{};
    std::optional<VectorNodeList> list;
  };
  std::optional<WidthPreview> width_preview;
  // The width point a Width press would take, under the hovering pointer; none elsewhere.
  std::optional<WidthSpot> width_hover;

  // Scale strokes: transforms of the Selection, Scale and Rotate tools, the Rotate and Shear
  // rows and the Transform fields resize stroke widths and dashes with the artwork.
  bool scale_strokes = false;
  bool outline_view = false;  // paths only, no paint (View > Toggle Graphic Outlines)
  // The selected objects' outlines drawn over the artwork (app/panels/vector_selection_outlines.cpp).
  bool selection_outlines = true;
  // Those outlines as last made, kept while they stay the same (the same file).
  std::shared_ptr<SelectionOutlinesCache> selection_outlines_cache;
  // The Outline view's lines as last drawn, kept while the artwork, the selection and the
  // view stay (app/tools/vector_tools_overlay.cpp).
  std::shared_ptr<OutlineViewCache> outline_cache;
  // The Move to Layer menu's group rows per graphic layer, kept while its artwork stays
  // (app/tools/object_commands_host.cpp): the menus ask every frame.
  std::shared_ptr<MoveRowsCache> move_rows;

  // What lies under the pointer while it hovers with the Pen, Direct Selection or Selection
  // tool and no gesture runs: found when the pointer moves (not every frame), kept with the
  // artwork it was found in so that a changed layer shows nothing stale.
  struct Hover {
    VectorPoint window{};  // the pointer, window pixels
    std::uint64_t layer_id = 0;
    std::shared_ptr<const GraphicContent> graphic;
    VectorNodeRef leaf;  // the object under the pointer, none over empty canvas
    VectorTransform world = kIdentityTransform;
    std::optional<PenHit> pen;  // what a Pen press here would edit
  };
  std::optional<Hover> hover;
  std::optional<SnapHit> last_snap;
  // The point snap targets of the active layer, the guides and the grid, built again only
  // when one of them changes: a pointer move asks for them every time.
  struct SnapCache {
    std::shared_ptr<const GraphicContent> graphic;
    std::vector<float> vertical, horizontal;
    float grid = 0, canvas_w = 0, canvas_h = 0;
    SnapTargetOptions options;
    SnapTargets targets;
    SnapPointIndex index;  // `targets` arranged so that a move asks only what is near
  };
  std::optional<SnapCache> snap_cache;
  PathOverlay overlay;  // reused every frame
  // A move's outlines of what it carries, flattened once where the press found them and
  // made into the lines the canvas paints (for a lifted move, the frame that stands for them
  // past their budget): each frame of the move only shifts those lines by the move, however
  // many paths a moved group holds.
  struct MoveOverlay {
    VectorNodeList before;
    std::set<std::uint64_t> ids;
    VectorTransform to_window{};
    bool lifted = false;
    std::vector<HudPolyline> at_rest;
  };
  std::optional<MoveOverlay> move_overlay;
  // The Artboard tool's drag, from its press to its release (app/tools/artboard_tool_host.h).
  std::optional<ArtboardDrag> artboard;
  // The Style Picker's last commit: quick picks on one selection and the same layers, with
  // nothing else committed between, undo as one step.
  struct StylePick {
    const void* history = nullptr;
    std::uint64_t change_counter = 0;
    std::vector<std::uint64_t> ids, layers;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<StylePick> last_style_pick;
  // The raster layers chosen beside the objects, framed with them every frame.
  ChosenRasterLayerCache chosen_layers;
};

VectorToolsState& vector_tools_state(ToolsPart& app);
// Group isolation (app/tools/vector_tools_document.cpp). Exit goes one level up; validation ends
// isolation entirely when the path no longer resolves on the active graphic layer (true
// while it holds). Both clear the selection when the path changes.
void exit_vector_isolation(DocumentsPart& app);
// The Shape Builder's regions of the selection (built again only when the artwork or the
// selection changed); none without a selection or when the outlines cannot be divided.
std::shared_ptr<const std::vector<DividedRegion>> shape_builder_regions(ToolsPart& app);
bool validate_vector_isolation(DocumentsPart& app);
// The view's canvas-to-window mapping as one affine transform; window pixels per canvas unit.
std::optional<VectorTransform> vector_canvas_to_window(const CanvasPart& app);
float vector_pixel_scale(const CanvasPart& app);
// What a drag would leave of the layer's list; none when it changes nothing. Kept in the
// drag until its offset or transform changes.
const std::optional<VectorNodeList>& vector_dragged_list(VectorToolsState::Drag& drag);
// Puts the press-time list of the running drag's preview back in its layer.
void end_vector_drag_preview(ToolsPart& app);

// The Style Picker's press (app/tools/vector_style_picker.cpp): samples under the canvas point
// by the chosen mode and applies it to the selection, or to what new objects get.
void pick_style_at_point(ToolsPart& app, VectorPoint p);

// The Gradient tool (app/tools/vector_gradient_tool.cpp): press, moves and release.
void gradient_tool_event(App& app, const CanvasPointerEvent& event, VectorPoint p);
// The release at the last pointer: the axis is applied as one undo step. False when no drag ran.
bool finish_gradient_drag(App& app);
// The drag is dropped, the document left as the press found it.
bool cancel_gradient_drag(ToolsPart& app);
// What the drag leaves of the layer's list at its pointer; none when it changes nothing.
std::optional<VectorNodeList> gradient_drag_list(App& app, const VectorToolsState::GradientDrag& drag);
// The targeted paint's axis on the first selected object, canvas points.
std::optional<GradientAxis> selected_gradient_axis(App& app);

// The Selection tool's box handles for the selection, in canvas units; none without a
// selection on a layer the tools may change.
std::optional<HandleLayout> vector_selection_handles(CanvasPart& app);
// The box round everything chosen: the selected objects on a layer the tools may change and
// the raster layers chosen beside them (or alone) that align and distribute move, a Text tool
// layer by its laid-out text turned with it. None when nothing of it has a box.
std::optional<BoundsRect> chosen_things_box(ToolsPart& app);
// The one selected object's angle handles when it is a live ellipse or arc on a layer the
// tools may change: canvas points, the one being dragged marked.
struct ArcHandleMark {
  ArcHandleKind kind = ArcHandleKind::End;
  VectorPoint point{};
  bool active = false;
};
std::vector<ArcHandleMark> vector_arc_handle_marks(ToolsPart& app);
// The handles of the box round the selected anchors (Direct Selection, two or more anchors
// selected); none otherwise.
std::optional<HandleLayout> vector_anchor_box_handles(CanvasPart& app);
// The Pen's label beside the pointer: "close" over the first anchor of a path in progress,
// else what a press on existing artwork does ("-" delete, "convert" with Alt, "+" add,
// "continue"); none elsewhere. Empty while the pointer is off the canvas.
std::string vector_pen_hover_label(ToolsPart& app);
// Whether the hover highlight may show: the tool is Pen (drawing nothing), Direct Selection
// or Selection and no gesture of the vector tools is pending.
bool vector_hover_shows(ToolsPart& app, ToolId tool);
// Lifts the first selected object out of the active layer for a drag's preview: the layer
// is drawn once without it and the stroke texture is made ready for it. False, with the
// layer left as it was, after a tile-store fault, without a selection, when the active layer
// holds no artwork, when the object is not one of its top-level objects (a group included),
// or without a stroke texture to draw it through.
bool begin_live_object_edit(ToolsPart& app);
// The object a move holds lifted off its layer, as the press found it; null when none is.
VectorNodeRef vector_lifted_node(const ToolsPart& app);
// Draws `node` alone under `edit` (its strokes scaled by `stroke_scale`) into `scratch`, a
// width x height straight RGBA8 picture that is zero where it is drawn: what the stroke
// texture shows of a lifted object. The rectangle drawn; none off the canvas.
std::optional<PixelRect> draw_lifted_picture(const VectorNodeRef& node, const VectorTransform& edit, float stroke_scale,
                                             const PatternTileCache& patterns, std::span<std::uint8_t> scratch,
                                             std::uint32_t width, std::uint32_t height);
// Merges a canvas rectangle the lifted object's preview changed into both of its rectangles:
// all it has drawn since the lift (cleared when it ends) and what the next composite shows.
void accumulate_dirty_rects(ToolsPart& app, const PixelRect& rect);
// Shows the running drag's or Width drag's result in its layer, or puts the press-time list
// back when none runs; once a frame, work only when the result changed.
void update_vector_live_preview(App& app);
// The Vector Eraser's radius, as it cuts and as its circle shows: its size, at least half a
// unit.
inline float eraser_radius(const VectorToolsState& st) { return std::max(st.eraser_size, 0.5f); }
// The shape a drag in progress would make (id 0), none while too small.
std::optional<VectorObject> vector_shape_preview(ToolsPart& app, const VectorToolsState::ShapeDrag& drag);

// A gesture's newest step holds the trees of its previous edit, which its first step already
// restores past: dropping it makes the gesture undo in one step (at least two steps kept).
void drop_superseded_undo_step(UndoHistory& history);

}  // namespace quoril
