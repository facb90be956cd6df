// The reference board's panel: its gestures (zoom about the pointer, pan, move and resize
// images, select, remove, pick a colour), the fit, the toolbar above it and its painting.
// The same panel serves the dock's Reference tab and the separate Reference window.
//
// The gestures are read from a plain per-frame input and painted through the painter, so
// the rules are tested without a window; reference_board_panel feeds them from the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/reference_board.h"
#include "ui/gui/painter.h"

namespace quoril {

class UiContext;

// The drag in progress on the board area.
struct ReferenceDrag {
  enum class Mode : std::uint8_t { None, Pan, Move, Resize };
  Mode mode = Mode::None;
  std::uint64_t image = 0;
};

// One frame of pointer and keys over the board area.
struct ReferencePanelInput {
  UiRect area;                     // the board area on screen
  bool document_open = false;
  bool in_window = false;          // the Reference window, not the dock
  bool pick = false;               // colour pick asked for (the Eyedropper is active)
  bool alt = false;                // Alt held: pick too
  std::optional<UiPoint> pointer;  // pointer position, when known
  bool hovered = false;            // the pointer is over the board area
  std::optional<UiPoint> drag_start;  // a drag started this frame at this press position
  bool dragging = false;
  UiPoint drag_delta;               // this frame's movement while dragging
  std::optional<UiPoint> click;     // a primary click this frame
  float scroll_y = 0;               // vertical scroll, points
  float zoom_factor = 1;            // the toolkit's pinch / zoom-modifier factor
  bool delete_key = false;          // Delete (not Backspace) with no modifier
};

// Fits the view to all images with a 16-point margin on the limiting axis.
void fit_reference_view(ReferenceBoard& board);
// Zooms by `factor` keeping the board point under `anchor` (screen) fixed.
void zoom_reference_view(ReferenceBoard& board, UiPoint origin, UiPoint anchor, float factor);
// The zoom row's buttons: a step out (/1.25) or in (x1.25) within 0.05..8, or back to actual
// size (the shown picture's pixels one to a point), about the centre of the board's view. A
// board with images counts as changed.
enum class ReferenceZoomStep : std::uint8_t { Out, Reset, In };
void step_reference_zoom(ReferenceBoard& board, ReferenceZoomStep step);
// How large the pictures show, the percentage the zoom row reads: screen points per pixel of
// the selected picture (the topmost when none is), the view's own zoom on an empty board.
// Pictures are placed scaled down to fit, so the view's zoom alone overstates their size.
float reference_shown_zoom(const ReferenceBoard& board);
// The zoom as the row shows it: the percentage without decimals, "41%".
std::string reference_zoom_label(float zoom);

// Applies one frame of gestures to the board (a document must be open); appends the
// colour pick. Answers whether the pointer should be a crosshair (pick mode over the board).
bool reference_panel_step(ReferenceBoard& board, ReferenceDrag& drag, const ReferencePanelInput& in,
                          std::vector<AppAction>& actions);

// The picked colour under a screen point of an image (flips applied), when it lies on it.
std::optional<Rgb8> reference_pick_color(const ReferenceBoard& board, const ReferenceImage& image, UiPoint origin,
                                         UiPoint at);

// Paints the board area: outline, the images over the area, the selection with its resize
// handle and delete button, the hints, and the drop overlay over `panel`.
using ReferenceTextureLookup = std::function<void*(const ReferenceImage&)>;
void paint_reference_board(Painter& painter, const ReferenceBoard& board, const UiRect& area, const UiRect& panel,
                           bool document_open, const ReferenceTextureLookup& texture, const UiPalette& palette);

// The toolbar row above the board.
enum class ReferenceTool : std::uint8_t { Placement, Add, RotateLeft, RotateRight, FlipH, FlipV, Fit, Clear };
struct ReferenceToolButton {
  ReferenceTool tool;
  std::string label;
  std::string hover;
  bool enabled = true;
};
std::vector<ReferenceToolButton> reference_toolbar(const ReferenceBoard& board, bool popped_out, bool editable);
// What a toolbar click asks of the App (the rest is done on the board here).
struct ReferenceToolOutcome {
  bool add_images = false;  // show the open panel for images
  bool clear = false;       // empty the board (when a document is open)
  bool crosshair = false;   // pick mode over the board: show the crosshair pointer
};
ReferenceToolOutcome apply_reference_tool(ReferenceBoard& board, ReferenceTool tool, bool popped_out,
                                          std::vector<AppAction>& actions);

// The panel in the current toolkit region: toolbar, the full-board note, the board area
// with its gestures and painting (the drop overlay covers the region's visible rectangle).
ReferenceToolOutcome reference_board_panel(UiContext& context, ReferenceBoard& board, std::vector<AppAction>& actions,
                                           const ReferenceTextureLookup& texture, bool in_window, bool document_open,
                                           bool pick);

}  // namespace quoril
