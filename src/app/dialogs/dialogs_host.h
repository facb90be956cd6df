// The App's side of the in-window dialogs: the dialog area's state, the Home screen with its
// recent works and their thumbnails, and the Image menu's Image Size and Canvas Size
// dialogs. The interface frame draws them (draw_app_dialogs after the docks, draw_app_home
// while the Home screen shows); their actions run through the App's dispatcher like every
// other action.
//
// The App's own notice and close-prompt slots stay the record the rest of the App reads:
// each frame hands them to the hosts and takes back what the hosts left.
//
// The interface side (dialogs_host.cpp) and the document side (dialogs_document.cpp) are
// apart: the interface's and the stored records' colour types share a name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {
struct TimelapseStartPrompt;
}

namespace quoril {

struct App;
class ActionRoutes;
struct MenuOutputs;
struct DocumentCanvas;
struct ApplyImageSize;
struct ResizeCanvasAction;
struct PendingReplace;
struct PageSetupDraft;
struct BookPrompt;
struct DeletePagePrompt;
struct SaveAsNameDialog;
struct LayerCommandContext;

// The routes of the dialogs' and the Home screen's actions (New Document, About, Home,
// recent works, Image Size, Canvas Size, export and import).
void register_dialog_routes(App& app, ActionRoutes& routes);
// The Updates dialog's place among the notice modals.
void app_dialogs_open_updates(AppCore& app);
void app_dialogs_close_updates(AppCore& app);
// The dialogs the menus asked for: New Document, Image Size, Canvas Size. True when one of
// the requests was taken.
bool open_menu_dialogs(DocumentsPart& app, const MenuOutputs& requests);
bool new_document_dialog_open(const AppCore& app);
// View > Show Frame Time is on.
bool frame_time_shown(const AppCore& app);
// While a quit waits for background work: the names of the jobs it waits for.
std::optional<std::string> quit_waited_work(const DocumentsPart& app);

// Inside the interface frame: the hosts in their order, then the Image menu's dialogs.
void draw_app_dialogs(App& app, std::vector<AppAction>& actions);
// Inside the interface frame, while the Home screen shows: the page over `area` (points).
void draw_app_home(App& app, const UiRect& area, std::vector<AppAction>& actions);

// Page Setup of a Book page: the Book's Page Setup command opens it with the page's draft;
// Cancel and a dismissal drop it (ClosePageSetup), the Book's handler of the Apply does too.
void open_page_setup_dialog(AppCore& app, PageSetupDraft draft);
PageSetupDraft* page_setup_draft(AppCore& app);  // null while closed

// The Watermark window (the export watermark's image and placement): opened by the
// export options' Settings… and by switching the watermark on without an image; closed
// only by its own Close button.
void open_watermark_window(AppCore& app);
// "Keep it" or "Throw away" for the live document's timelapse.
void open_discard_timelapse_prompt(AppCore& app, bool recording);
// The start prompt's slot ("Continue this timelapse?" or "Record a timelapse?"): set to show it.
std::optional<TimelapseStartPrompt>& app_timelapse_start_prompt(AppCore& app);
bool watermark_window_open(const AppCore& app);

// Before the working mode changes: a document that holds work (history, unsaved changes or
// a layer with content) asks first unless "don't ask" is set or no document or a Book is
// open. True when the prompt was opened (the switch waits for its answer); the prompt's own
// "Switch this document" passes.
bool ask_before_mode_switch(DocumentsPart& app, std::uint8_t mode);
// The welcome-back prompt's path while it is offered.
std::optional<std::filesystem::path> welcome_back_offer(const AppCore& app);

// At start with the Home screen switched off: offers to reopen the first recent file when
// its metadata can be read.
void offer_welcome_back(AppCore& app);

// Shows the Home screen: the recent list rebuilt at once and the thumbnail loader started.
void show_home_screen(DocumentsPart& app);

// The "Replace file?" window's waiting request (the documents reach it as app_pending_replace).
std::optional<PendingReplace>& dialogs_pending_replace(AppCore& app);

// The window listing what an export format cannot carry (`format` as the chooser names it);
// Continue opens that format's panel, Cancel drops it.
void show_export_loss_prompt(AppCore& app, std::string format, std::vector<std::string> notes, bool offer_flatten = false);
// "Vector export compatibility" before export sets go through the SVG renderer.
void show_export_sets_question(AppCore& app, std::vector<std::string> lines, bool offer_flatten = false);

// The export's end for the "Export complete" toast.
void note_export_finished(AppCore& app, const std::filesystem::path& output);
bool export_toast_shown(const AppCore& app);

// Loads on a worker the thumbnail files that have no texture yet, then removes the files no
// recent entry names (the loader's channel is App::home.channel).
void start_home_thumbnail_loader(DocumentsPart& app);

// ---- prompts the App's commands raise

// The vector-layer notice: "{what} is not available on a vector layer. Rasterize the layer
// to use it." (replacing a notice still up); its "Rasterize Layer" runs RasterizeVectorLayer.
void show_vector_layer_notice(AppCore& app, std::string_view what);
// The prompt that stops paint meeting an editable text layer; "Rasterize Layer" runs
// RasterizeTextLayer. Answers whether it is up.
void show_rasterize_text_prompt(AppCore& app);
bool rasterize_text_prompt_shown(const AppCore& app);
// The shape size dialog for a click of a vector shape tool at a canvas point: 100 by 100 (a
// line's 100 long at 100 degrees) until the user types other values; Create runs
// CreateShapeAtPoint. Answers which tool it is open for (255: closed).
void show_shape_size_dialog(AppCore& app, std::uint8_t tool, std::array<float, 2> point);
std::uint8_t shape_size_dialog_tool(const AppCore& app);
// A link could not be handed to a browser: the user is told, with the address to open by hand.
void show_web_page_unopened(AppCore& app, std::string_view url);
std::optional<std::string> vector_layer_notice(const AppCore& app);  // none while not shown
// The Book prompt, replacing one still up: the Book's commands raise it when the open Book
// has unsaved changes; its answers are the Book's actions.
void set_book_prompt(AppCore& app, BookPrompt prompt);
bool book_prompt_shown(const AppCore& app);
// The delete-page prompt of a Book page that holds work, replacing one still up.
void set_delete_page_prompt(AppCore& app, DeletePagePrompt prompt);
// The Save As name dialog, replacing one still up; a Book's answer goes to the Book's
// handler (answer_book_name_dialog).
void open_save_as_name_dialog(AppCore& app, SaveAsNameDialog dialog);
bool save_as_name_dialog_shown(const AppCore& app);

// ---- the document side (dialogs_document.cpp, dialogs_layers.cpp)

// New Vector Layer: an empty vector layer named "Vector {n}" (one past the largest n of the
// layers so named) above the active layer, made the active and only selected layer, as one
// undo step; it is saved and reopens as a vector layer. False when no layer was added.
bool add_vector_layer(DocumentsPart& app, LayerCommandContext& ctx);
// The active layer holds vector strokes (its own, or strokes read from the file).
bool active_layer_holds_strokes(const DocumentsPart& app);
// A painting or erasing stroke, a fill or another raster operation (`what` names it) on an
// active layer that holds vector strokes: the vector-layer notice, and true (the operation
// does not start). False, with nothing shown, on any other layer.
bool refuse_on_vector_strokes_layer(DocumentsPart& app, std::string_view what);
// The answer of the notice: the active layer's vector strokes are dropped and the pixels it
// shows stay as they are, as one undo step. False when the active layer holds none; a
// locked layer is refused with a status line.
bool rasterize_active_vector_layer(DocumentsPart& app);

// The live document's size and resolution; none without a document.
std::optional<DocumentCanvas> live_document_canvas(const DocumentsPart& app);
// The live document holds work: undo steps, unsaved changes or a layer with content.
bool live_document_holds_work(const DocumentsPart& app);
// Image Size and Canvas Size on the live document, each one undo step; the GPU canvas
// follows the new size. False when nothing changed (a refusal is a notice). With a window the
// pixels are mapped on a worker, the document held meanwhile, and true means it started: the
// status bar shows its progress with Cancel, and the step lands when the worker is done.
bool apply_image_size_to_live(App& app, const ApplyImageSize& apply);
bool resize_live_canvas(App& app, const ResizeCanvasAction& resize);
bool reorient_live_canvas(App& app, std::uint8_t kind);
// The canvas at a new size with the old content shifted by the offset (the Crop tool's apply).
bool crop_live_canvas(App& app, std::uint32_t width, std::uint32_t height, float offset_x, float offset_y);
// Per frame: installs a staged resize as its undo step; true when one ended (landed or not).
// `kept_size`, when given: set when one landed on the live canvas and left it its size (a
// square canvas rotated, a flip), so the same canvas has every tile to composite again.
bool finish_canvas_resize_run(App& app, bool* kept_size = nullptr);

}  // namespace quoril
