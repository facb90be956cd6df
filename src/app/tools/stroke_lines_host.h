// The lines of the active editable stroke layer on the canvas and in the commands: a brush
// stroke painted on the layer is kept as a line beside its pixels; the Object tool picks lines;
// Select All, Delete and the four restyles change the selected lines. Every change of the list
// is one undo step that holds the lines before it and the pixels of the stretch painted again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/app_parts.h"
#include "tools/strokes/line_edit.h"
#include "tools/strokes/line_eraser.h"
#include "tools/strokes/shape_lines.h"
#include "tools/strokes/recorded_lines.h"

namespace quoril {

struct App;
struct ActionRoutes;
struct CanvasPointerEvent;
struct BrushPreset;
struct Layer;
struct ToolOptionsBarInput;
struct UiRect;

// An area of an editable stroke layer whose pixels still show lines it no longer has: min and
// max corners in canvas pixels, both inclusive.
struct PendingLayerRegion {
  std::uint64_t layer_id = 0;
  StrokeBox rect{};
};

struct StrokeLinesState {
  LineSelection selection;
  // What the eraser cut and has not been painted again yet; many pointer moves cost one repaint.
  std::optional<PendingLayerRegion> pending_region;
  // The line being painted: its samples, brush and colour, on this layer.
  std::optional<std::uint64_t> recording_layer;
  std::vector<VPoint> samples;
  std::optional<BrushData> brush;
  std::optional<float> brush_spacing;  // the brush's auto-spacing coefficient, when it is on
  Rgb8 colour{};
  // The eraser pass on this layer: the lines as it goes, the document's lines before it (for
  // its undo step), the last erased point and the eraser's radius and mode.
  std::optional<std::uint64_t> erasing_layer;
  std::vector<VStrokeData> erased_lines;
  std::shared_ptr<const std::vector<VStrokeSet>> lines_before_erase;
  bool erase_changed = false;
  Vec2 last_erased{};
  float erase_radius = 0.5f;
  LineEraseMode erase_mode = LineEraseMode::TouchedAreas;
  std::optional<StrokeBox> erase_dirty;  // everything the pass painted again
  bool show_paths = false;  // View > Show Editable Stroke Paths
  // The Object tool's move of the selected lines: the lines as the drag began and as they are
  // now, the press point, the moved lines' last box, what the drag painted again, and the
  // document's lines before it; the latest pointer point waits for the next frame.
  struct Drag {
    // Point: the Line Edit tool reshaping one line (the only one in `moved`).
    enum class Kind : std::uint8_t { Move, Scale, Rotate, Point } kind = Kind::Move;
    LineEditDragStart edit{};
    std::uint8_t corner = 0;  // the dragged corner of the box (0 top left, clockwise)
    StrokeBox box{};          // the moved lines' box as the drag began
    std::uint64_t layer = 0;
    std::vector<VStrokeData> start_lines, lines;
    std::vector<std::uint32_t> moved;
    Vec2 start{};
    std::optional<StrokeBox> shown, dirty;
    std::shared_ptr<const std::vector<VStrokeSet>> before;
  };
  std::optional<Drag> drag;
  std::optional<Vec2> pending_drag_point;
  bool scale_width = true;  // scaling lines scales their width too
  // A box selection: its press point and the pointer.
  std::optional<std::array<Vec2, 2>> marquee;
  // The Line Edit tool: its mode and options, the line end a Connect press took, and the last
  // press that did not complete a double tap.
  LineEditMode edit_mode = LineEditMode::MovePoint;
  bool edit_all_lines = false;
  float pinch_range = kDefaultPinchRange;
  float simplify_tolerance = kDefaultSimplifyTolerance;
  std::optional<LineEnd> connect_from;
  std::optional<LineTap> last_tap;
};

StrokeLinesState& stroke_lines_of(ToolsPart& app);

// The active layer's set of lines, none when the active layer is no editable stroke layer.
const VStrokeSet* active_line_set(const DocumentsPart& app);
// The selection, pruned against the active layer.
const LineSelection& current_line_selection(ToolsPart& app);

// Painting on an editable stroke layer records the stroke's samples; the commit keeps them as
// a line in the same undo step as the pixels. A stroke aimed at anything else records nothing.
void begin_recorded_line(ToolsPart& app, const BrushPreset& preset, Rgb8 colour, std::array<float, 2> at, float pressure,
                         std::array<float, 2> tilt, double time);
void add_recorded_line_sample(ToolsPart& app, std::array<float, 2> at, float pressure, std::array<float, 2> tilt,
                              double time);
void drop_recorded_line(ToolsPart& app);
// After the stroke's pixels were committed (`painted`): adds the line to the layer's set.
void keep_recorded_line(ToolsPart& app, bool painted);

// The Eraser on an editable stroke layer cuts lines, not pixels: the press erases a dot, each
// move the segment from the last point, and the release ends the pass as one undo step. The
// eraser's diameter is `size`; pen pressure does not change it.
void begin_line_erase(ToolsPart& app, std::array<float, 2> at, float size);
void continue_line_erase(ToolsPart& app, std::array<float, 2> at);
void end_line_erase(ToolsPart& app, std::array<float, 2> at);

// Queues an area of the layer to be painted again from its lines: united with the area held
// for the same layer; an area held for another layer is painted first.
void queue_pending_layer_region(ToolsPart& app, std::uint64_t layer_id, const StrokeBox& rect);
// Empties the held area and paints it again when its layer is still in the document.
void take_pending_layer_region(ToolsPart& app);
// Paints the tiles under `rect` of the layer again from its lines. The lines are the eraser
// pass's working lines while one runs on the layer, whose undo step then holds the tiles as
// they were. A layer without lines is left alone.
void flush_pending_layer_region(ToolsPart& app, std::uint64_t layer_index, const StrokeBox& rect);

// Once a frame: the Object tool's latest drag point moves the lines, and an eraser pass's
// queued area is painted.
void update_stroke_lines(ToolsPart& app);
// Before a command: a running eraser pass or line drag ends where it got to, as its undo step;
// a box selection selects nothing.
void finish_stroke_line_gestures(ToolsPart& app);
// Escape: a running line drag, box selection or eraser pass ends without changing anything.
bool cancel_stroke_line_gesture(ToolsPart& app);
// The lines as the canvas shows them now (a drag or an eraser pass in progress included).
std::span<const VStrokeData> shown_lines(ToolsPart& app);

// A shape's outline drawn on the active editable stroke layer becomes one line on top, drawn
// with a plain copy of the brush in use at `width` and the paint colour; false when the active
// layer holds no lines, is locked, or the outline is too short.
bool add_shape_line(App& app, std::span<const ShapePoint> outline, bool closed, float width);

// The Object tool's handles on the selected lines' box, window points: the four corners
// (top left first, clockwise) and the rotation handle beyond an edge that stays on the canvas;
// none when nothing is selected.
struct LineBoxHandles {
  std::array<std::array<float, 2>, 4> corners{};
  std::array<float, 2> rotation{};
};
std::optional<LineBoxHandles> line_box_handles(ToolsPart& app);
// The first candidate at least 14 view pixels inside the canvas; else the first held inside.
Vec2 label_anchor_in_canvas(CanvasPart& app, std::span<const Vec2, 4> candidates);

// Commits a new list of lines for the active layer as one undo step, painting the stretch that
// changed again; false when nothing changed or the layer cannot be edited.
// `ids_taken`: how many new line ids the change used up from the layer's counter.
bool commit_active_lines(DocumentsPart& app, std::vector<VStrokeData> lines, std::vector<BrushData> brushes,
                         std::uint64_t ids_taken = 0,
                         std::optional<std::vector<VectorAutoSpacingData>> auto_spacing = std::nullopt);

void select_all_active_lines(ToolsPart& app);
// On an editable stroke layer: selects the lines with a sample inside the pixel selection, or
// every line without one, and says so (Transform and Layer Move then take the Object tool).
bool select_lines_for_transform(ToolsPart& app);
void delete_selected_lines(ToolsPart& app);
void restyle_selected_lines(ToolsPart& app, LineRestyle restyle);

// The Object tool on an editable stroke layer: a click selects the line under the pointer
// (Shift adds or removes it), a click beside every line empties the selection. On a layer
// without lines a press only says where the tool works.
bool stroke_object_tool_event(ToolsPart& app, const CanvasPointerEvent& e);

// The Line Edit tool on an editable stroke layer: the first click on a line focuses it (with
// Edit all lines off), the next edits it by the mode: a point or a stretch of the line is
// dragged (one undo step at the release, Escape puts it back), or a click adds, deletes,
// splits or simplifies; in Connect a line end dragged onto another joins the two. A double tap
// in a drag mode deletes the point under it, or adds one on the line.
bool stroke_line_edit_event(ToolsPart& app, const CanvasPointerEvent& e);

// The Object tool's rows: how many lines are selected, and the first one's width and opacity
// (the tool's own defaults with none).
void fill_line_tool_options(ToolsPart& app, ToolOptionsBarInput& in);

// The centre lines over the canvas (stroke_lines_overlay.cpp): each line through every k-th
// of its n samples, k = max(n / 512, 1), and always its last.
std::vector<std::uint32_t> overlay_sample_indices(std::size_t count);
bool stroke_lines_overlay_shown(ToolsPart& app);
void draw_stroke_lines_overlay(ToolsPart& app, const UiRect& canvas);
// With the Line Edit tool: the samples shown as control points, per shown line.
std::vector<std::size_t> line_edit_overlay_counts(ToolsPart& app, std::span<const VStrokeData> lines);

void register_stroke_line_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
