// The application state: one `App`, owned by the event-loop shell and used on the main
// thread only. It is absent until the first Ready builds it (resume_app); every step that
// needs it is skipped before then.
//
// It is held in parts, one a room, each building on the one below: the core (the window,
// the GPU side, the interface host, notices, preferences), then the documents, the dialogs,
// the canvas view, effects, animation, the selection, the Book, the tools and the panels.
// A host function takes the part of its own room, which hands it that room's state and the
// parts below and nothing above; only what drives the whole program takes the `App`. Other
// parts reach the canvas view through CanvasInput and draw the interface through the UI
// hooks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/app_command.h"
#include "app/app_parts.h"
#include "app/app_handles.h"
#include "app/canvas_brush.h"
#include "app/home_state.h"
#include "app/open_document.h"
#include "document/document_mode_id.h"
#include "document/document_title.h"
#include "platform/file_dialog.h"
#include "platform/window.h"
#include "settings/app_settings.h"
#include "ui/commands/key_chord.h"
#include "ui/dialogs/export_options.h"
#include "ui/dialogs/prompts.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/tools/tool_settings.h"
#include "brush/library/brush_library_state.h"
#include "vector/vector_node.h"

namespace quoril {

namespace gpu {
class Device;
class TextureAllocation;
class CommandEncoder;
struct SurfaceTexture;
}  // namespace gpu

struct AppAction;
struct CanvasPointerEvent;
class PlaybackHost;
struct LayerCommandContext;
struct AppGpu;
struct CameraSample;
struct TileStore;
struct EarlyPictureOpen;
class GpuFaultMailbox;
class FrameBackend;
struct RunningSave;
struct PendingFileDialog;
struct AppRecovery;
struct LayersPanelState;
struct ToolHostState;
struct RasterToolsState;
struct RetouchState;
struct PointerHoverState;
struct AidToolsState;
struct TextToolState;
struct TextPanelRun;
struct TextEditSession;
struct VectorizeHostState;
struct StrokeLinesState;
struct VectorToolsState;
struct SharpViewHost;
struct VectorMaskPointsState;
struct RunningExport;
struct DocumentOpening;
struct CanvasResizeRun;
struct PressProfileCore;
struct SymmetrySettings;
struct LiftedScreenPicture;
struct ObjectPropertiesSummary;
struct VectorPanelsState;
struct VectorPanelState;
struct SelectionMask;
struct PendingReplace;
enum class PanelTab : std::uint8_t;
// How a change to a held animation frame goes on: at once, with the undo group closed first, or not at all.
enum class FrameEditPrep : std::uint8_t { Go, GoAndCloseGroup, Refused };
struct TargetedRow;
struct CanvasPreparationLine;
struct Deliverables;
class FontRegistry;
struct PlacedGlyph;
struct LiveText;
enum class ChangedFileAnswer : std::uint8_t;
struct SavedTlSegment;
enum class AnimationExportFormat : std::uint8_t;
struct AnimationExportRun;
struct WorkspaceState;

// What window event handling asks of the tools and the canvas view.
class CanvasInput {
 public:
  virtual ~CanvasInput() = default;
  virtual void route_canvas_pointer_event(const CanvasPointerEvent& event) = 0;
  virtual void dispatch_tool_event(const CanvasPointerEvent& event) = 0;
  virtual void update_pointer_hover(double x, double y) = 0;
  virtual void clear_hover() = 0;
  virtual bool pointer_blocked_from_canvas(double x, double y) = 0;
  virtual void zoom_view_about_point(double factor, double x, double y) = 0;
  virtual void pan_view_by(double dx, double dy) = 0;
  virtual void rotate_view_by(double radians) = 0;
  // Zoom 1, no pan, and the canvas quad uploaded again.
  virtual void reset_view() = 0;
  virtual void resize_canvas_view(std::uint32_t width, std::uint32_t height) = 0;
};

// What the interface run of one frame gives back: its actions in order, the canvas area in
// physical pixels of the window (x, y, width, height) and the repaint delay it asks for
// (none: no repaint wanted; zero: at once).
struct UiFrameOutput {
  std::vector<AppCommand> actions;
  std::optional<std::array<float, 4>> canvas_area;
  std::optional<std::chrono::nanoseconds> repaint_delay;
};

// The interface's two entries into the frame: the run that builds it (and yields actions),
// and the drawing into the frame after the canvas, before it is presented.
struct UiHooks {
  std::function<UiFrameOutput(struct App&)> run_ui_frame;
  // With boxes (x, y, width, height in frame pixels), only inside them: the frame keeps the
  // rest of the last drawing.
  std::function<void(struct App&, const gpu::SurfaceTexture&, const std::vector<std::array<std::uint32_t, 4>>*)>
      paint_ui;
  // What paint_ui would draw, as a digest (app/frame/ui_host.h); none: it cannot be told.
  std::function<std::optional<std::uint64_t>(const struct App&)> ui_draw_key;
  // Where paint_ui would draw differently from its last drawing (`images_changed`: textures
  // its images show may have changed since); none: anywhere.
  std::function<std::optional<std::vector<std::array<std::uint32_t, 4>>>(const struct App&, bool images_changed)>
      ui_damage;
};

// Caches of what walks of the document's trees found for the selection, kept while neither
// changes; the App's own, so none outlives it or serves another one. Each slot holds the
// record of the file that fills it: the panels' walks (app/panels/vector_panel_state.cpp) and
// the scoped nodes (app/tools/object_commands_host.cpp).
struct SelectionWalkCaches {
  std::shared_ptr<void> panel_walks;
  std::shared_ptr<void> scoped_nodes;
  template <typename T>
  static T& record(std::shared_ptr<void>& slot) {
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
};

// What the rooms below ask of the rooms above them. The App fills these in when it is made
// (app/frame/app_lifetime.cpp), so that a lower room reaches a higher one without including it;
// each takes the asking room's part and is handed the App it belongs to.
struct CoreAsks {
  void (*run_action)(AppCore&, AppAction) = nullptr;   // the dispatcher, through its guards
  const BindingList& (*bindings)(AppCore&) = nullptr;  // the key bindings with the overrides
  void (*save_settings)(AppCore&) = nullptr;           // the preferences captured and saved
  // A layer command on the live document with the dispatcher's hooks.
  void (*run_layer_command)(AppCore&, const std::function<void(LayerCommandContext&)>&) = nullptr;
  // (app_dispatcher(app).routes takes several at once.) True when the action has a route that
  // carries it out.
  bool (*app_action_routed)(AppCore&, ActionTag) = nullptr;
  // The Keyboard Shortcuts editor: whether it is open and the command waiting for its chord.
  bool (*app_shortcuts_editor_open)(AppCore&) = nullptr;
  // The command the Keyboard Shortcuts editor waits to take a new chord for.
  const std::optional<CommandId>& (*app_shortcut_capture)(AppCore&) = nullptr;
  // Captures the live values into App::settings and saves them; the failure text, if any. A save
  // that left a warning (a previous version left behind) shows it as a notice. Before the App is
  // ready (settings_ready clear) nothing changes and nothing is saved.
  std::optional<std::string> (*capture_settings_from_app)(AppCore&) = nullptr;
  // Registers a further route (the interface's); the owner is the tag's own.
  void (*add_app_route)(AppCore&, ActionTag, ActionRoute) = nullptr;
  // What the commands know of the live document this frame (their enable rules read it).
  const CommandContext& (*app_command_context)(AppCore&) = nullptr;
  // The "Replace file?" window's waiting request, kept with the dialogs' state that draws it.
  std::optional<PendingReplace>& (*pending_replace_slot)(AppCore&) = nullptr;
};
struct DocumentsAsks {
  // Lands what the canvas and the tools hold open and cancels an open effects edit or filter.
  bool (*finish_pending_edits)(DocumentsPart&) = nullptr;
  void (*forget_update_install)(DocumentsPart&) = nullptr;  // a cancelled quit keeps no install
  // The working mode follows the live document or Book page: an animation opens in Animation
  // mode, a page in its own mode; leaving Animation mode says whether the window was in it.
  void (*follow_document_mode)(DocumentsPart&) = nullptr;
  void (*follow_page_mode)(DocumentsPart&, DocumentMode) = nullptr;
  bool (*leave_animation_mode)(DocumentsPart&) = nullptr;
  // The Home screen shown, its recent works refreshed.
  void (*show_home_screen)(DocumentsPart&) = nullptr;
  // The press profile the preferences name (or the fallback), loaded once; false: none opens.
  bool (*load_press_profile)(DocumentsPart&) = nullptr;
  // The press profile loaded (none before load_press_profile succeeds).
  std::shared_ptr<const PressProfileCore> (*current_press_profile)(const DocumentsPart&) = nullptr;
  // Proof Setup opened, to choose a press profile.
  void (*open_proof_setup)(DocumentsPart&) = nullptr;
  // Before a save of the live document: closes the open segment and opens a fresh one, then puts
  // the segment files' bytes into the document. False when the save must not go on; `left_out`
  // counts the segment files that could not be read.
  bool (*prepare_timelapse_for_save)(DocumentsPart&, std::uint64_t&) = nullptr;
  // After a document became live in its tab: its stored segments written back to files. Failure
  // text when they could not be.
  std::optional<std::string> (*adopt_document_timelapse)(DocumentsPart&) = nullptr;
  // "Timelapse not restored": the stored recording could not be written back to files.
  void (*show_timelapse_not_restored)(DocumentsPart&, const std::string&) = nullptr;
  // For a recovery copy of `doc` (live or parked): the finished segments' bytes, none at all
  // past 256 MiB; nothing when the document has no recording in files (it keeps what it holds).
  std::optional<std::vector<SavedTlSegment>> (*recovery_timelapse_segments)(DocumentsPart&, const OpenDocument&) = nullptr;
  // A tab goes: its segment files are deleted.
  void (*forget_tab_timelapse)(DocumentsPart&, std::uint64_t) = nullptr;
  // While a segment is open, switching, opening, creating or closing documents is refused with a
  // notice; true when refused.
  bool (*refuse_while_timelapse_records)(DocumentsPart&) = nullptr;
  // The Replace prompt answered: the animation export it held back starts.
  void (*start_animation_export)(DocumentsPart&, AnimationExportFormat, std::filesystem::path) = nullptr;
  // The status line while it waits ("Opening Page 3…"); none otherwise.
  std::optional<CanvasPreparationLine> (*book_page_switch_line)(const DocumentsPart&) = nullptr;
  // A Book page export is running: opening another file waits for it.
  bool (*book_export_running)(const DocumentsPart&) = nullptr;
  // The changed-file prompt's answer for a Book save that waited for it (ui/dialogs/
  // changed_file_prompt.h): Save a Copy asks for another file in the save panel, Overwrite saves
  // over `path`, Cancel saves nothing; what was to follow the save goes on or ends with it.
  void (*answer_book_changed_file_prompt)(DocumentsPart&, ChangedFileAnswer, const std::filesystem::path&) = nullptr;
  // A quit asked for while the open Book has unsaved changes: the Book prompt asks first, and
  // its answer carries the quit on. True while the quit waits for it.
  bool (*book_holds_quit)(DocumentsPart&) = nullptr;
  // What the window's title names while a Book is open: the Book and its live page ("Untitled
  // Book - Page 3", a bullet when unsaved); none without a Book. The standalone tabs wait behind
  // it, so none of their titles stands for the page.
  std::optional<std::string> (*book_window_title)(const DocumentsPart&) = nullptr;
  // The Replace prompt of a Book file answered Cancel: the Book save it held waits no more.
  void (*cancel_book_replace)(DocumentsPart&) = nullptr;
  // The replace confirmation's answers for a Book save.
  void (*confirm_book_replace)(DocumentsPart&, const std::filesystem::path&) = nullptr;
  // ---- crash recovery The open Book has changes a recovery snapshot does not hold yet.
  bool (*book_owes_backup)(const DocumentsPart&) = nullptr;
  // The open Book's unsaved work written to its recovery snapshot now, on this thread, as the
  // periodic backup writes it; nothing on success or with nothing to keep, else the failure.
  std::optional<std::string> (*keep_book_as_recovery)(DocumentsPart&) = nullptr;
  // Reopens a Book recovery snapshot; false keeps the snapshot for the next start.
  bool (*restore_book_recovery)(DocumentsPart&, const std::filesystem::path&, const std::optional<std::filesystem::path>&) = nullptr;
  // Starts the Book's backup job; false when none was started.
  bool (*start_book_backup)(DocumentsPart&) = nullptr;
  // The composite texture for a canvas of this size, with the view pipelines bound to it; at a
  // size the window would stop for, allocated off the main thread (see canvas_preparation.h).
  std::expected<void, std::string> (*reset_canvas_for_document)(DocumentsPart&, std::uint32_t, std::uint32_t) = nullptr;
  // Brings any open stroke to its end and into the document (before commands, saves, undo).
  void (*settle_canvas_paint)(DocumentsPart&) = nullptr;
  // A brush stroke is being drawn: pressed and not yet released or ended.
  bool (*brush_stroke_in_progress)(const DocumentsPart&) = nullptr;
  // A brush stroke the document does not hold yet: being drawn, finished by the stamp worker
  // after its release, or merged into its layer by a worker.
  bool (*brush_stroke_unlanded)(const DocumentsPart&) = nullptr;
  // The same for the live document; a change redraws the canvas.
  void (*apply_adjustment_keys_at_frame)(DocumentsPart&) = nullptr;
  // Rolls back any open effects edit (before a document switch, open or close).
  void (*cancel_any_layer_effects_edit)(DocumentsPart&) = nullptr;
  // How long the preview's render has run, once it runs long enough to show its progress in the
  // status bar (whose Cancel closes the editor as its own Cancel does); none otherwise.
  std::optional<double> (*layer_effects_preview_seconds)(const DocumentsPart&) = nullptr;
  // The layer effects editor is open over the active layer.
  bool (*app_effects_editor_open)(const DocumentsPart&) = nullptr;
  // A dialog is open or a filter is being applied.
  bool (*filter_dialog_open)(const DocumentsPart&) = nullptr;
  // While a worker renders the live document's generated layers, which refresh it is: a save can
  // wait for it frame by frame instead of blocking the window in `settle_layer_effects_refresh`.
  std::optional<std::uint64_t> (*layer_effects_refresh_running)(const DocumentsPart&) = nullptr;
  // Colour layers of the live document are being solved on workers.
  bool (*colour_solves_running)(const DocumentsPart&) = nullptr;
  // A refresh too large for one frame runs on a worker (outside previews), the generated layers
  // showing their last pixels until it lands. This waits for one under way and installs it, and
  // draws what was marked meanwhile: for whatever reads the generated layers (a save, a backup,
  // an export, a layer command).
  void (*settle_layer_effects_refresh)(DocumentsPart&) = nullptr;
  // The open document's artboards and export sets (empty lists for a document that never had
  // any); null without a document.
  const Deliverables* (*document_deliverables)(const DocumentsPart&) = nullptr;
  // A brush file (.abr, .qbrush) opened from the desktop or dropped on the window: imported as
  // the Import command does, on a worker with its progress, ending in its notice.
  void (*import_brush_file_from)(DocumentsPart&, const std::filesystem::path&) = nullptr;
  // A pen pressure calibration still open ends (its samples kept as taken).
  void (*end_pressure_calibration)(DocumentsPart&) = nullptr;
  // Before the live document leaves the window (its tab suspended or closed): its playback
  // stops, its sound with it, and the clock and the rate meter forget it, so the next document
  // starts from rest and this one comes back stopped.
  void (*reset_playback_state)(DocumentsPart&) = nullptr;
  // Makes the frame current (clamped to the timeline): the leaving frame's drawings go into
  // their cels, the arriving frame's into the layers. Nothing happens for the current frame.
  void (*go_to_frame)(DocumentsPart&, std::uint32_t) = nullptr;
  // The live document is in Animation mode.
  bool (*timeline_active)(DocumentsPart&) = nullptr;
  // The selection channel Rename dialog is open.
  bool (*rename_channel_dialog_open)(const DocumentsPart&) = nullptr;
  // A session the user is still shaping with its own Apply and Cancel (a changed crop box, a
  // Transform, Mesh Warp or Liquefy session): background work waits for it rather than apply it.
  bool (*shown_session_pending)(DocumentsPart&) = nullptr;
  // A held stroke is being turned into a smart shape.
  bool (*smart_shape_pending)(const DocumentsPart&) = nullptr;
  // The installed fonts as far as the scan has delivered them (empty before it has), after a
  // poll; and their family names.
  FontRegistry& (*text_font_registry)(DocumentsPart&) = nullptr;
  // The font families installed on this machine, as the text tool lists them.
  const std::vector<std::string>& (*installed_font_families)(DocumentsPart&) = nullptr;
  // Families an opened document's text uses that its opening has already reported missing: the
  // Text tool does not report the same set again.
  void (*mark_fonts_reported)(DocumentsPart&, const std::vector<std::string>&) = nullptr;
  // A text block is open: typed keys are text.
  bool (*text_entry_open)(const DocumentsPart&) = nullptr;
  // Commits until nothing is pending (an item that cannot be applied stays; the loop is
  // bounded).
  void (*commit_every_session)(DocumentsPart&) = nullptr;
  // The glyphs of a text object laid out with these fonts, as the vector text tool lays them.
  std::vector<PlacedGlyph> (*layout_vector_text_glyphs)(FontRegistry&, const LiveText&) = nullptr;
  // A new vector document is given something to draw on: when none of its layers is a graphic
  // layer, an empty one named "Layer 1" is added (no undo step: it is part of the new document).
  // False when it already had one.
  bool (*ensure_first_graphic_layer)(DocumentsPart&) = nullptr;
  // A new Illustration document was just made: offer to record this session as a timelapse.
  void (*offer_timelapse_for_new_document)(DocumentsPart&) = nullptr;
  // The compatibility question's answers: OK asks for the destination, Cancel drops the sets.
  void (*ask_export_sets_destination)(DocumentsPart&) = nullptr;
  // The waiting whole-canvas SVG sets draw the parts blended differently in viewers as pictures
  // (Flatten was the answer to their question); the choice holds for the one run.
  void (*flatten_waiting_export_sets)(DocumentsPart&) = nullptr;
  // The export sets that waited for an answer are dropped.
  void (*drop_waiting_export_sets)(DocumentsPart&) = nullptr;
  // The Book's Save As name dialog answered: the save goes on or is dropped.
  void (*answer_book_name_dialog)(DocumentsPart&, const SaveAsRequest&, std::vector<AppAction>&) = nullptr;
  // "Exporting frame {} of {}", "Encoding...", or none.
  std::optional<std::string> (*animation_export_progress)(const DocumentsPart&) = nullptr;
  // Done / total of the current pass, for the progress bar (0 when unknown).
  float (*animation_export_fraction)(const DocumentsPart&) = nullptr;
  // The window listing what an export format cannot carry (`format` as the chooser names it);
  // Continue opens that format's panel, Cancel drops it.
  void (*show_export_loss_prompt)(DocumentsPart&, std::string, std::vector<std::string>, bool) = nullptr;
  // The export's end for the "Export complete" toast.
  void (*note_export_finished)(DocumentsPart&, const std::filesystem::path&) = nullptr;
};
struct CanvasAsks {
  // The timeline's camera the view is seen through (none: the plain view).
  std::optional<CameraSample> (*camera_view)(const CanvasPart&) = nullptr;
  // Lands what the tools' own strokes and gestures still hold before the brush settles.
  void (*settle_tools)(CanvasPart&) = nullptr;
  // A filter's preview or the layer effects editor stands in for the active layer.
  bool (*layer_held_by_dialog)(const CanvasPart&) = nullptr;
  // The lifted vector object's picture drawn at the view's resolution, while one is lifted.
  std::optional<LiftedScreenPicture> (*lifted_screen_picture)(const CanvasPart&) = nullptr;
  // Whether the next canvas or reference pick goes into a gradient stop.
  bool (*gradient_stop_pick_armed)(const CanvasPart&) = nullptr;
  // A picked colour for the armed gradient stop: the stop takes it, the gradient is stored and
  // the pick is used up. False (nothing changed) when no stop is armed.
  bool (*take_gradient_stop_pick)(CanvasPart&, Rgb8) = nullptr;
  // A selection drag is under way on the live document's selection.
  bool (*selection_gesture_busy)(CanvasPart&) = nullptr;
  // The live document's selection (its outline redrawn after the change the caller makes);
  // none without a live document.
  SelectionMask* (*live_selection_mask)(CanvasPart&) = nullptr;
  // The App's tool settings; made on first use from the preferences, with the tool routes.
  ToolSettings& (*app_tool_settings)(CanvasPart&) = nullptr;
  // The symmetry a stroke starting now paints with (mode 0 while symmetry is off).
  SymmetrySettings (*stroke_symmetry)(CanvasPart&) = nullptr;
  // The Copy, Cut, Paste and Paste in New Graphic Layer commands in the Vector mode: true when
  // they went to the objects.
  bool (*object_clipboard_command)(CanvasPart&, ActionTag) = nullptr;
  // The action bar opens a Transform or Mesh Warp session on the active layer.
  std::optional<ToolId> (*open_transform_session)(const CanvasPart&) = nullptr;
  // The tool of the open session (Transform or Mesh); none without one. The Transform aspect
  // lock (the action bar's Lock toggle).
  bool (*transform_aspect_locked)(const CanvasPart&) = nullptr;
  // Under an open Free Transform, in canvas pixels: the middle of the box's horizontal extent at
  // its lowest corner. None without one (a mesh warp has none).
  std::optional<std::array<float, 2>> (*transform_box_anchor)(const CanvasPart&) = nullptr;
  // The layer's raster mask was just edited directly (a filter, a retouch stroke, a selection
  // edit): a vector mask gives way to the pixels, and the status says so. The caller has pushed
  // the undo entry that brings the vector mask back.
  void (*raster_mask_edited_directly)(CanvasPart&, std::uint64_t) = nullptr;
  // Before an edit of these layers on a held animation frame: the frame gets a drawing of its own.
  FrameEditPrep (*prepare_frame_edit)(CanvasPart&, std::span<const std::uint64_t>) = nullptr;
  // Drops an open stroke, the layers as before it; true when one was open.
  bool (*end_liquefy_session)(CanvasPart&) = nullptr;
  // Drops an open Transform or Mesh Warp session (the layer as before it) or a shape drag; true
  // when one was open. Undo and Redo run it instead of stepping the history.
  bool (*cancel_raster_tool_session)(CanvasPart&) = nullptr;
  // The text block being typed is dropped unapplied.
  void (*discard_text_edit)(CanvasPart&) = nullptr;
  // A Transform, Mesh Warp or Liquefy edit shows its picture over the layers it changes.
  bool (*raster_tool_preview_shown)(const CanvasPart&) = nullptr;
  // A Smudge, Blur, Clone or Heal stroke is open: the canvas shows it before the layer holds it.
  bool (*retouch_stroke_in_progress)(const CanvasPart&) = nullptr;
  // Before a Book page is switched or the reference window takes over: a transform typed into
  // the fields is applied, what is still held under the button (a Pen path, a Width drag, a cut,
  // erase or build stroke, a move, an arc handle, an Artboard-tool drag) is dropped with its
  // layer as before the press, and the other sessions are committed as for a switch.
  void (*commit_sessions_for_page_switch)(CanvasPart&) = nullptr;
  // Lands a mask drag still under way (before another command or a save reads the document):
  // true when there was one.
  bool (*commit_pending_vector_mask_drag)(CanvasPart&) = nullptr;
  // On: for the active layer, when it has a vector mask; a locked layer says so and nothing
  // changes. Off: the pending drag lands first, then the tool and paint target come back.
  void (*set_vector_mask_editing)(CanvasPart&, bool) = nullptr;
  // An image from the clipboard (straight RGBA8) onto the board, shrunk to 2048 a side; a
  // document must be open. Pixels that do not fit the size are ignored; a full board is a
  // notice.
  void (*paste_into_reference_board)(CanvasPart&, const std::vector<std::uint8_t>&, std::uint64_t, std::uint64_t) = nullptr;
};
struct AnimationAsks {
  // The open Book's live page id (none: no page is live).
  std::optional<std::uint64_t> (*book_page)(const AnimationPart&) = nullptr;
};
struct ToolsAsks {
  ToolHostState& (*make_tool_host)(ToolsPart&) = nullptr;  // tool settings and their routes
  // What the gradient and pattern edits and the Gradient tool reach: the Color panel's Fill or
  // Stroke, on the chosen row when it is of that kind, else on the first row of the kind.
  TargetedRow (*app_targeted_row)(ToolsPart&) = nullptr;
  // An object's whole appearance (every row, its opacity and blend) becomes what new objects
  // take: the swatches show its first shown fill (none when the first fill is hidden) and first
  // stroke. Called after a row edit of the selection and by the Style Picker's whole style.
  void (*adopt_drawing_appearance)(ToolsPart&, const Appearance&) = nullptr;
  // The active artboard's rectangle (left, top, right, bottom), none without one.
  std::optional<std::array<float, 4>> (*active_artboard_rect)(const ToolsPart&) = nullptr;
  // A copy of the brush in use for a stroke that begins now.
  BrushPreset (*app_stroke_brush)(ToolsPart&, float) = nullptr;
  // The library, loaded (with its routes registered) on first use.
  BrushLibraryState& (*app_brush_library)(ToolsPart&) = nullptr;
  // The body of the Brush, Brush Settings or Create Brush tab.
  void (*brush_panel_body)(ToolsPart&, PanelTab, std::vector<AppAction>&) = nullptr;
  // The Gradient tool's gradient: the stored one with its stops sanitised, else the default
  // pair.
  ToolGradient (*app_tool_gradient)(const ToolsPart&) = nullptr;
  // The Gradient tool's section of the tool options: presets, bar, stop and shape controls.
  void (*gradient_options_body)(ToolsPart&, std::vector<AppAction>&) = nullptr;
  // Made with a record of its own: for edits and checks outside the frame's drawing.
  ObjectPropertiesSummary (*build_object_properties_summary)(ToolsPart&) = nullptr;
  // The same from the frame's vector panel record.
  ObjectPropertiesSummary (*build_object_properties_summary_from)(ToolsPart&, const VectorPanelState&) = nullptr;
  // The transform panel's reference point (0-8, row by row from the top left), which the
  // pivot tool's numeric transform turns about.
  std::uint8_t (*transform_reference_point)(ToolsPart&) = nullptr;
  // Whether this frame draws selection outlines over the canvas; cheaper than making them.
  bool (*selection_outlines_shown)(ToolsPart&) = nullptr;
};

// The window and what every room shares: the GPU side, the interface host and its notices,
// prompts and dialogs, the working modes, the preferences, the commands raised for the next
// frame and the frame clock.
struct AppCore {
  CoreAsks asks;

  WindowRef main_window;
  std::shared_ptr<gpu::Device> device;
  std::unique_ptr<AppGpu> gpu;  // surface, compositor and canvas view resources
  std::shared_ptr<TileStore> store;
  std::shared_ptr<GpuFaultMailbox> faults;
  std::unique_ptr<FrameBackend> frame;  // how a frame reaches the screen
  UiHooks ui_hooks;
  UiHostPtr ui;  // the window's interface (app/frame/ui_host.h)
  // Asks for a frame of the main window (marks it wanted). Set by the shell.
  std::function<void()> request_redraw;
  // Main thread: a press or a key has come that the window has not read yet (EventLoop::
  // press_waiting). Set by the shell; none in a windowless App.
  std::function<bool()> press_waiting;
  // Main thread: input of any kind (a pointer move, a press, a key, the window's own events)
  // waits unread (EventLoop::input_waiting). Set by the shell; none in a windowless App.
  std::function<bool()> input_waiting;
  // Shows a native open or save panel; tests put a fake in.
  std::function<std::expected<std::unique_ptr<FileDialog>, std::string>(const FileDialogRequest&)>
      show_file_dialog;
  // The debug readout of the memory the program holds, under the frame time (the backquote key).
  bool memory_readout = false;

  std::optional<Notice> notice;
  std::optional<StatusLine> status;

  // The in-window dialogs, notices, Home screen and Image menu dialogs (app/dialogs/dialogs_host.h)
  AppDialogsPtr dialogs;
  // The working modes and the vector paint defaults (app/panels/workspace_host.h)
  std::shared_ptr<WorkspaceState> workspace;

  // The layers panel's thumbnails (app/panels/layers_panel_host.h)
  std::shared_ptr<LayersPanelState> layers_panel;

  // The reference board and its window (app/reference/reference_host.h).
  ReferenceHostPtr reference;

  AppSettings settings;
  bool settings_ready = false;  // the live state exists that the capture reads

  // Commands raised outside the interface run (keys, menus), run by the next frame.
  std::vector<AppCommand> commands;
  // Commands that would take the live document out of view (Open, a tab change, Close, Quit)
  // asked for while its colour layers are being solved: held, in order, until the solves land
  // or are cancelled, the window answering meanwhile (app/commands/app_commands.h).
  std::vector<AppCommand> commands_after_solves;
  AppDispatchPtr dispatch;  // the action dispatcher, made on first use (app_commands.h)

  std::optional<Instant> last_frame_end;
  float frame_ms_average = 0.0f;
  float frame_ms_peak = 0.0f;
  std::uint64_t frames_presented = 0;
};

// The open documents: the live one and the tabs that park the others, their preparation
// for the canvas, the close and changed-file prompts, the save or export in flight, the Home
// screen, crash recovery, and the quit's walk over them.
struct DocumentsPart : AppCore {
  DocumentsAsks documents_asks;

  std::unique_ptr<OpenDocument> live;  // none: no document open
  std::vector<DocumentTab> tabs;
  std::size_t active_tab = 0;
  DocumentTitleCounters title_counters;
  // A canvas composited over several frames (app/documents/canvas_preparation.h).
  struct CanvasPreparation {
    std::uint64_t tile_budget = 64;     // the tiles one frame may composite, adapted to the frame time
    std::uint64_t total = 0, left = 0;  // of the run in progress (left 0: none)
    std::optional<Instant> last_step;
    std::optional<std::uint64_t> cancel_tab;  // a document just created or opened, closed by Cancel
    // The first composite of a document just created or opened draws at most this many tiles
    // (0: no such frame is due), so the document and its progress show in the next frame; the
    // budget is then learned from that frame's cost.
    std::uint64_t first_frame_tiles = 0;
    // The main thread's work this frame before its composite (note_work_before_composite).
    double work_before_composite_ms = 0;
    // This frame's tiles stood aside for a coarse picture being made, until then at most
    // (step_canvas_preparation): the frame's repaint delay ends there.
    std::optional<Instant> stood_aside_until;
    // A new canvas whose textures take a noticeable pause to allocate is made only after a
    // frame has shown "Creating canvas…": the making, and whether that frame was presented.
    std::function<void()> create_after_frame;
    bool create_armed = false;
    // Its composite texture, allocated off the main thread meanwhile (none: made on it), and
    // since when the line has shown.
    std::shared_ptr<gpu::TextureAllocation> composite_allocation;
    Instant create_asked{};
    Instant texture_asked{};  // since when a landed canvas waits for its composite texture
    // The Home screen gave way so the status bar shows an opening's or a creation's progress:
    // the live document then. Home returns if no other came of it (a failure, Cancel).
    bool left_home = false;
    const OpenDocument* live_when_home_left = nullptr;
    // Native documents being read on workers, oldest first (app/documents/document_open.h).
    std::vector<std::shared_ptr<DocumentOpening>> openings;
    // The tab whose document was parked so a picture being decoded could show in the window
    // (app/documents/picture_opening.h): it comes back if no document came of the picture.
    std::optional<std::uint64_t> parked_for_picture;
    // The command line's picture read ahead while the window was made, until its open takes it.
    std::shared_ptr<EarlyPictureOpen> early_picture;
    // A canvas or image resize being staged on its worker (app/dialogs/dialogs_host.h), and
    // cancelled ones whose workers have not stopped yet.
    std::shared_ptr<CanvasResizeRun> resize;
    std::vector<std::shared_ptr<CanvasResizeRun>> dropped_resizes;
  } canvas_preparation;
  std::optional<ClosePrompt> close_prompt;
  std::optional<std::uint64_t> close_after_save;
  // A save held back until the user says what to do with a file saved by someone else meanwhile.
  std::optional<ChangedFilePrompt> changed_file_prompt;

  std::optional<SaveOrExportJob> job;
  bool job_armed = false;  // the job starts at the end of the next presented frame
  std::unique_ptr<RunningSave> running_save;
  std::unique_ptr<PendingFileDialog> file_dialog;

  // The Home screen's thumbnails (app/documents/home_thumbnails.h)
  HomeThumbnailState home;
  bool home_visible = false;  // the Home screen shows instead of the docks
  std::unique_ptr<RunningExport> running_export;  // an image export on its worker (app/documents/export_job.h)
  // An export asked for while colour layers were being solved, started again for the tab that
  // asked once the solves have landed or been cancelled (app/documents/export_job.h).
  struct ExportAfterSolves {
    std::uint64_t tab_id = 0;
    std::function<void(App&)> start;
  };
  std::optional<ExportAfterSolves> export_after_solves;
  // The next SVG export draws the parts blended differently in viewers as pictures (Flatten
  // was the answer to its translucent blending note).
  bool svg_flatten = false;
  bool pdf_flatten = false;  // the same for the next PDF export
  // The flattened exports' crop and width as the Export As chooser left them (kept for the run).
  ExportOptionsFields export_options;

  // Crash recovery: the scan's offer, the periodic backup, the crash prompt (app/documents/recovery.h)
  std::unique_ptr<AppRecovery> recovery;
  bool book_open = false;

  bool quitting = false;        // the walk over unsaved tabs runs
  bool quit_confirmed = false;  // the quit may go on to the shutdown checks
  std::optional<Instant> shutdown_deadline;
  bool shutdown_settled = false;
  bool canvas_needs_composite = false;  // the whole canvas is to be composited again
};

// Proofing and the updater.
struct DialogsPart : DocumentsPart {
  // The press profile, soft proof and the Proof Setup window (app/dialogs/proofing_host.h)
  std::shared_ptr<struct ProofingState> proofing;
  // The updater and a pending install at quit (app/dialogs/updates_host.h)
  std::shared_ptr<struct AppUpdates> updates;
};

// The canvas view: its input, the colours it paints with, what the shell's drag and modifier
// state says, the brush outline and the finger held on it.
struct CanvasPart : DialogsPart {
  CanvasAsks canvas_asks;
  // The raster modes' painting (main) and background (secondary) colours (app/panels/color_panel_host.h)
  Rgb8 main_color{0, 0, 0};
  Rgb8 secondary_color{255, 255, 255};
  std::optional<std::size_t> gradient_stop_pick;  // the gradient stop the next colour pick sets
  std::unique_ptr<CanvasInput> canvas;
  CanvasBrush canvas_brush;  // the brush in use, as the canvas asks (the brush panels fill it in)
  std::shared_ptr<SharpViewHost> sharp_view;  // graphic layers drawn at a close view's resolution (sharp_view_host.h)

  // Copies of the shell's drag state that the canvas cursor reads.
  bool space_held = false;
  // A mouse button or the pen is down in the main window: a stroke, drag or held control is
  // under way (the shell sets it before each background tick).
  bool press_held = false;
  bool pan_drag = false;
  bool zoom_drag = false;
  // 1 Shift alone, 2 Control or Alt without Shift, 3 Shift with Control or Alt, 255 none.
  std::uint8_t modifier_mode = 255;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool pointer_capture = false;
  bool precise_cursor = false;
  bool view_changed = false;
  bool canvas_only_redraw = false;      // one-shot: only the view moved
  std::optional<std::array<float, 4>> canvas_area;  // the last uploaded one
  std::shared_ptr<PointerHoverState> pointer_hover;  // the brush outline at the pointer (brush_cursor_host.h)

  // The rulers over the canvas: the one being dragged into a guide and the one under the
  // pointer in the last frame (0 top, 1 left, 2 none; app/canvas/vector_rulers.h).
  std::uint8_t ruler_drag_state = 2;
  std::uint8_t ruler_hover = 2;

  // A finger held on the canvas: its colour pick and loupe (app/canvas/canvas_touch_host.h)
  std::shared_ptr<struct CanvasTouchState> canvas_touch;
};

// Layer effects, the filter dialog, the adjustment layer window, and clone and colour
// layers' refresh.
struct EffectsPart : CanvasPart {
  // The filter dialog over the live document's active layer, and the last filter applied.
  std::unique_ptr<FilterHost, FilterHostDeleter> filters;
  // The adjustment layer window: the layer it edits (0: closed).
  struct AdjustmentWindowState {
    std::uint64_t layer_id = 0;
    bool dragging = false;  // a control was held in the last frame
    bool placed = false;
  } adjustment_window;
  // Live layer effects: the dirty map and the open effects edit (app/effects/effects_host.h)
  AppEffectsPtr effects;
  // Clone and colour layers' refresh queues (app/effects/linked_layers_host.h)
  std::shared_ptr<struct LinkedLayersHost> linked_layers;
};

// The timeline and its playback, File > Export Animation and timelapse recording.
struct AnimationPart : EffectsPart {
  AnimationAsks animation_asks;
  std::unique_ptr<PlaybackHost> playback;  // the timeline, once documents have one
  std::optional<Instant> last_step_at;     // of playback
  std::shared_ptr<struct TimelineHostState> timeline;  // the timeline panel and frame commands (app/panels/timeline_host.h)
  // File > Export Animation's job and worker (app/animation/animation_export_host.h)
  std::shared_ptr<AnimationExportRun> animation_export;
  // Timelapse recorders per tab, their settings and the export (app/animation/timelapse_host.h)
  std::shared_ptr<struct TimelapseHostState> timelapse;
  // The Export Animation dialog and the audio player (app/animation/animation_host.h)
  std::shared_ptr<struct AnimationHostState> animation_host;
};

// The raster selection with the pixel clipboard, and what walks of the trees found for the
// object selection.
struct SelectionPart : AnimationPart {

  // The raster selection and the pixel clipboard (app/selection/selection_host.h)
  SelectionHostPtr selection;
  // What walks of the document's trees found for the selection (app.h: SelectionWalkCaches).
  std::shared_ptr<SelectionWalkCaches> selection_walks = std::make_shared<SelectionWalkCaches>();
};

// The open Book.
struct BookPart : SelectionPart {
  std::shared_ptr<struct BookHostState> book_host;  // the open Book and its dialogs (app/book/book_host.h)
};

// The tools' state and their pending edits, the object clipboard and what the Stats panel
// counts.
struct ToolsPart : BookPart {
  ToolsAsks tools_asks;
  std::shared_ptr<ToolHostState> tool_host;  // tool settings and their routes (app/tools/tool_host.h)
  std::shared_ptr<RasterToolsState> raster_tools;  // fill clicks, transform session (raster_tools_host.h)
  std::shared_ptr<RetouchState> retouch;  // smudge, blur, clone, heal, eyedropper (retouch_host.h)
  std::shared_ptr<AidToolsState> aid_tools;  // rulers, symmetry and perspective on the canvas (aid_tools_host.h)
  std::shared_ptr<TextToolState> text_tool;  // fonts and the open text block (text_tool_host.h)
  std::shared_ptr<TextEditSession> text_edit;  // the vector text being typed (text_objects_host.h)
  std::shared_ptr<TextPanelRun> text_panel_run;  // the held typography control's undo step (text_objects_host.h)
  std::shared_ptr<VectorizeHostState> vectorize;  // Vectorize Layer's session and window (vectorize_host.h)
  std::shared_ptr<StrokeLinesState> stroke_lines;  // the lines of editable stroke layers (stroke_lines_host.h)
  std::shared_ptr<VectorMaskPointsState> vector_mask_points;  // vector-mask point editing (vector_mask_points.h)
  std::shared_ptr<VectorToolsState> vector_tools;  // the vector tools' gestures on the canvas (vector_tools_host.h)
  // The object clipboard, shared by every document (app/tools/object_commands_host.h)
  std::shared_ptr<struct ObjectClipboard> object_clipboard;
  std::shared_ptr<struct ObjectThumbnailCache> object_thumbnails;  // the Objects rows' pictures (app/tools/object_thumbnails.h)
  // The last advanced-object parameter update, which quick repeats join (app/tools/object_advanced_host.h)
  std::shared_ptr<struct AdvancedUpdateWindow> advanced_update;


  // What the Stats panel counts in this session: time with a press on the canvas, presses
  std::uint64_t drawing_ms = 0;
  std::uint64_t strokes_drawn = 0;
  std::optional<std::chrono::steady_clock::time_point> drawing_since;
};

// The hosts behind the panels: the brush library, the vector panels, the Appearance panel
// and the export sets.
struct PanelsPart : ToolsPart {
  BrushPanelHostPtr brush_host;            // the brush library (app/panels/brush_panel_host.h)
  // The vector panels' settings: align reference, exact gap, transform reference point
  std::shared_ptr<struct VectorPanelsState> vector_panels;  // (app/panels/vector_panels_host.h)
  // The last appearance edit and the panel's summary (app/panels/appearance_host.h)
  std::shared_ptr<struct AppearanceHostState> appearance_host;
  // A running export of export sets (app/panels/export_sets_host.h)
  std::shared_ptr<struct ExportSetsState> export_sets;
};

// The application state. Each part builds on the one below it, in the order of the rooms
// that own them, so a host takes the part of its room (and with it the parts below) rather
// than the whole program; the few that drive all of it take the App.
struct App : PanelsPart {
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
};

// Marks a frame of the main window wanted.
void request_app_redraw(AppCore& app);
// Sets the pending notice, replacing any earlier one.
void show_notice(AppCore& app, std::string title, std::string body);
void show_status(AppCore& app, std::string title, std::string detail, bool warning);

// Runs one action now, through the dispatcher's guards.
void run_app_action(AppCore& app, AppAction action);
// Runs a layer command on the live document with the App's hooks; a change composites the
// canvas again (following a new canvas size) and counts as an edit for the recovery backup.
void run_layer_command(AppCore& app, const std::function<void(LayerCommandContext&)>& run);
// The key bindings (the defaults with the preferences' overrides).
const BindingList& app_bindings(AppCore& app);
// Captures the live values into the preferences and saves them, with the "Settings recovery
// could not be saved" notice on a failure in a recovery session.
void save_settings_or_notify(AppCore& app);

}  // namespace quoril
