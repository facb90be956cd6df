// The App's side of the raster selection: the live selection of the open document with its
// gesture, Quick Mask and GPU copy; the selection tools' pointer events; the Select and Edit
// menu commands (select, modify, channels, copy, cut, paste, delete inside or outside); the
// pixel clipboard shared by every document and the system clipboard behind it; and the
// marching outline drawn over the canvas.
//
// The selection follows the live document: a document of another tab or size starts with
// nothing selected.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "common/pixel_rect.h"
#include "tools/tool_id.h"

namespace quoril {

struct App;
struct SelectionHost;
struct SelectionMask;
class SystemClipboard;
struct MenuInputs;
struct CommandContext;
struct CanvasPointerEvent;
struct UiRect;
struct UndoHistory;
class ActionRoutes;
struct AppAction;

namespace gpu {
class TextureView;
}

void register_selection_routes(App& app, ActionRoutes& routes);

// A canvas pointer event of a selection tool; false when `tool` is none of them.
bool selection_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// Ends the running selection gesture and records it (before a tool change or a command).
void commit_selection_gesture(SelectionPart& app);
// The selection replaced by `plane` (the canvas-sized coverage, taken as it stands) as a step
// of `history`: a Free Transform's commit carries the selection along with the pixels.
void replace_live_selection(SelectionPart& app, UndoHistory& history, std::span<const std::uint8_t> plane);

// The canvas overlay: the per-frame gesture preview, the GPU copy of the mask and the
// outline around the selection.
void draw_selection_overlay(SelectionPart& app, const UiRect& canvas);
// The Zoom tool's box while it is dragged, drawn as the selection's marquee is.
void draw_zoom_box_overlay(CanvasPart& app, const UiRect& canvas);

// The outline marches: its dashes (kAntsDash window pixels dark, as many light) move one
// pixel every kAntsStep. `ants_phase` is the shift at a reading of the steady clock (0 up to
// twice the dash), and the window is drawn again every step while the last frame showed an
// outline (none otherwise: a window with no selection sleeps).
inline constexpr int kAntsDash = 4;
inline constexpr std::chrono::milliseconds kAntsStep{66};
int ants_phase(std::chrono::nanoseconds clock);
std::optional<std::chrono::milliseconds> selection_outline_redraw_delay(SelectionPart& app);

// Delete or Backspace pressed alone over a raster document with something selected: the
// selected pixels are cleared, as Delete Inside does. None otherwise (the key goes on).
std::optional<AppAction> selection_key_action(SelectionPart& app, std::string_view code, std::uint32_t held_modifiers);

void fill_selection_menu_inputs(SelectionPart& app, MenuInputs& in);
void fill_selection_command_context(SelectionPart& app, CommandContext& context);

// The live selection mask for the undo and redo steps; none without a document.
SelectionMask* live_selection_mask(SelectionPart& app);
// The Undo command inside a running gesture; true when it did the step.
bool selection_gesture_undo(SelectionPart& app);
// Whether a marquee, lasso or polygon selection is being drawn.
bool selection_gesture_busy(SelectionPart& app);

// The system clipboard the pixel and object copies share, opened on first use; none when
// GTK cannot reach the display.
SystemClipboard* app_system_clipboard(SelectionPart& app);
// The system clipboard if it has been opened; never opens it (for per-frame questions).
const SystemClipboard* opened_system_clipboard(const SelectionPart& app);
// The program's own pixel copy or an image on the system clipboard can be pasted. Reads the
// flag the clipboard's owner changes keep, so it is cheap enough for every frame.
bool clipboard_offers_pixels(const SelectionPart& app);

// Between frames: the system clipboard's events and a paste waiting for its answer. True
// when a frame is wanted.
bool poll_selection_host(SelectionPart& app);
// How often the system clipboard is to be pumped: often while the program holds it (other
// programs read it then) or a read runs, seldom otherwise (to learn when it offers an image).
std::optional<std::chrono::milliseconds> selection_host_poll_interval(const SelectionPart& app);

// The selection as an R8 texture of the canvas size, for passes that limit to it; none
// without a selection.
std::shared_ptr<gpu::TextureView> selection_mask_view(SelectionPart& app);

// ---- paint and the selection (selection_overlay.cpp)

// While Quick Mask is on, brush strokes edit the selection instead of a layer.
bool quick_mask_active(SelectionPart& app);
// What limits the live stroke on screen: the selection's coverage while something is selected
// and Quick Mask is off; none otherwise.
std::shared_ptr<gpu::TextureView> live_stroke_clip_view(SelectionPart& app);
// Limits paint about to be merged into a layer (canvas-sized straight RGBA, changed inside
// `rect`) to the selection. Nothing selected, or Quick Mask on: unchanged.
void clip_paint_to_live_selection(SelectionPart& app, std::span<std::uint8_t> rgba, const PixelRect& rect);
// A finished Quick Mask stroke (canvas-sized straight RGBA; its coverage inside `rect`): an
// erasing stroke selects, any other protects, scaled by `strength`; one undo step.
void quick_mask_stroke(SelectionPart& app, std::span<const std::uint8_t> stroke_rgba, const PixelRect& rect, bool erases,
                       float strength);
// A held-to-snap shape committed while Quick Mask is on (straight RGBA over `rect` alone): its
// coverage protects at full strength; one undo step.
void quick_mask_patch(SelectionPart& app, std::span<const std::uint8_t> rgba, const PixelRect& rect);

// Layer Move chosen in a raster mode (layer_move.cpp): a Transform of the whole active layer
// that goes back to `return_to` when it ends; refused, the tool goes back at once.
void start_layer_move(App& app, ToolId return_to);
// The selection from before a Layer Move back in place (its feather kept as it stands).
void put_back_selection(SelectionPart& app, std::span<const std::uint8_t> plane, std::optional<std::pair<float, float>> anchor);

// ---- the action bar and the Modify Selection dialog (selection_toolbar_host.cpp)

// The bar under the current edit (a floating window of the frame).
void draw_selection_action_bar(App& app, std::vector<AppAction>& actions);
// The Modify Selection dialog while it is open (a modal of the frame).
void draw_modify_selection_dialog(SelectionPart& app, std::vector<AppAction>& actions);
// Opens the Modify Selection dialog for a kind (0 expand, 1 contract, 2 border, 3 feather).
void open_modify_selection_dialog(SelectionPart& app, std::uint8_t kind, float amount);
// The Rename Channel dialog while it is open (a modal of the frame).
void draw_rename_channel_dialog(SelectionPart& app, std::vector<AppAction>& actions);
// Opens the Rename Channel dialog for a saved channel of the live document, with its name.
void open_rename_channel_dialog(SelectionPart& app, std::uint64_t channel, std::string name);
// Closes it with nothing renamed (the typed text is forgotten).
void close_rename_channel_dialog(SelectionPart& app);
bool rename_channel_dialog_open(const SelectionPart& app);

}  // namespace quoril
