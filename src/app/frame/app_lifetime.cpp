// The App made and ended: what the rooms below ask of the rooms above them is wired here, at
// the top, and the parts go down in the order their resources need.
#include "app/frame/gpu_start.h"
#include "app/app.h"
#include "app/reference/reference_host.h"
#include "app/panels/vector_selection_outlines.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/appearance_host.h"
#include "app/tools/retouch_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/aid_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "app/selection/selection_host_state.h"
#include "app/panels/color_panel_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/frame/shutdown.h"
#include "app/documents/canvas_preparation.h"
#include "app/panels/export_sets_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/smart_shape_host.h"
#include "app/panels/artboards_host.h"
#include "app/effects/adjustment_keys.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/canvas_reset.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/timelapse_host.h"
#include "app/dialogs/proofing_host.h"

#include "animation/channel_eval.h"
#include "app/book/book_host.h"
#include "book/book_state.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/dialogs/updates_host.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/documents/recovery.h"
#include "app/app_gpu.h"
#include "app/frame/frame.h"
#include "app/live_document.h"
#include "app/panels/brush_panel_host.h"
#include "app/effects/effects_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/effects/filter_host.h"
#include "app/animation/playback.h"
#include "app/frame/ui_host.h"
#include "app/selection/selection_host.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "app/frame/settings_capture.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/tool_host.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_store.h"
#include "brush/brush_preset.h"
#include "vector/symmetry_map.h"

namespace quoril {
namespace {

// Each part is only ever a base of the one App, so the part a room hands over is the App.
App& whole(AppCore& part) { return static_cast<App&>(part); }
const App& whole(const AppCore& part) { return static_cast<const App&>(part); }

}  // namespace

App::App() {
  canvas_brush = brush_panel_canvas_brush();
  asks.pending_replace_slot = [](AppCore& app) -> std::optional<PendingReplace>& { return dialogs_pending_replace(app); };
  asks.run_action = [](AppCore& app, AppAction action) { dispatch_app_action(whole(app), std::move(action)); };
  asks.bindings = [](AppCore& app) -> const BindingList& { return dispatcher_bindings(whole(app)); };
  asks.run_layer_command = [](AppCore& app, const std::function<void(LayerCommandContext&)>& run) {
    dispatch_layer_command(whole(app), run);
  };
  asks.save_settings = [](AppCore& app) { capture_settings_or_notify(whole(app)); };
  documents_asks.finish_pending_edits = [](DocumentsPart& app) { return finish_every_pending_edit(whole(app)); };
  documents_asks.forget_update_install = [](DocumentsPart& app) { forget_update_install(whole(app)); };
  documents_asks.follow_document_mode = [](DocumentsPart& app) { follow_document_mode(whole(app)); };
  documents_asks.follow_page_mode = [](DocumentsPart& app, DocumentMode mode) { follow_page_mode(whole(app), mode); };
  documents_asks.leave_animation_mode = [](DocumentsPart& app) { return leave_animation_mode(whole(app)); };
  canvas_asks.camera_view = [](const CanvasPart& app) -> std::optional<CameraSample> {
    // Without the timeline's state there is no camera view; with it, asking changes nothing
    // of the App.
    App& whole_app = const_cast<App&>(whole(app));
    if (!whole_app.timeline) return std::nullopt;
    return canvas_camera_view(whole_app);
  };
  canvas_asks.settle_tools = [](CanvasPart& app) { settle_tool_paint(whole(app)); };
  canvas_asks.layer_held_by_dialog = [](const CanvasPart& app) {
    return filter_dialog_open(whole(app)) || app_effects_editor_open(whole(app));
  };
  animation_asks.book_page = [](const AnimationPart& app) -> std::optional<std::uint64_t> {
    const BookState* book = open_book(whole(app));
    if (!book || book->active_page >= book->pages.size()) return std::nullopt;
    return book->pages[book->active_page].id;
  };
  tools_asks.make_tool_host = [](ToolsPart& app) -> ToolHostState& { return made_tool_host(whole(app)); };
  documents_asks.show_home_screen = [](DocumentsPart& app) { show_home_screen(whole(app)); };
  documents_asks.load_press_profile = [](DocumentsPart& app) { return load_press_profile(whole(app)); };
  documents_asks.current_press_profile = [](const DocumentsPart& app) -> std::shared_ptr<const PressProfileCore> { return current_press_profile(whole(app)); };
  documents_asks.open_proof_setup = [](DocumentsPart& app) { open_proof_setup(whole(app)); };
  documents_asks.prepare_timelapse_for_save = [](DocumentsPart& app, std::uint64_t& a0) { return prepare_timelapse_for_save(whole(app), a0); };
  documents_asks.adopt_document_timelapse = [](DocumentsPart& app) -> std::optional<std::string> { return adopt_document_timelapse(whole(app)); };
  documents_asks.show_timelapse_not_restored = [](DocumentsPart& app, const std::string& a0) { show_timelapse_not_restored(whole(app), a0); };
  documents_asks.recovery_timelapse_segments = [](DocumentsPart& app, const OpenDocument& a0) -> std::optional<std::vector<SavedTlSegment>> { return recovery_timelapse_segments(whole(app), a0); };
  documents_asks.forget_tab_timelapse = [](DocumentsPart& app, std::uint64_t a0) { forget_tab_timelapse(whole(app), a0); };
  documents_asks.refuse_while_timelapse_records = [](DocumentsPart& app) { return refuse_while_timelapse_records(whole(app)); };
  documents_asks.start_animation_export = [](DocumentsPart& app, AnimationExportFormat a0, std::filesystem::path a1) { start_animation_export(whole(app), std::move(a0), std::move(a1)); };
  documents_asks.book_page_switch_line = [](const DocumentsPart& app) -> std::optional<CanvasPreparationLine> { return book_page_switch_line(whole(app)); };
  documents_asks.book_export_running = [](const DocumentsPart& app) { return book_export_running(whole(app)); };
  documents_asks.answer_book_changed_file_prompt = [](DocumentsPart& app, ChangedFileAnswer a0, const std::filesystem::path& a1) { answer_book_changed_file_prompt(whole(app), std::move(a0), a1); };
  documents_asks.book_holds_quit = [](DocumentsPart& app) { return book_holds_quit(whole(app)); };
  documents_asks.book_window_title = [](const DocumentsPart& app) -> std::optional<std::string> { return book_window_title(whole(app)); };
  documents_asks.cancel_book_replace = [](DocumentsPart& app) { cancel_book_replace(whole(app)); };
  documents_asks.confirm_book_replace = [](DocumentsPart& app, const std::filesystem::path& a0) { confirm_book_replace(whole(app), a0); };
  documents_asks.book_owes_backup = [](const DocumentsPart& app) { return book_owes_backup(whole(app)); };
  documents_asks.keep_book_as_recovery = [](DocumentsPart& app) -> std::optional<std::string> { return keep_book_as_recovery(whole(app)); };
  documents_asks.restore_book_recovery = [](DocumentsPart& app, const std::filesystem::path& a0, const std::optional<std::filesystem::path>& a1) { return restore_book_recovery(whole(app), a0, a1); };
  documents_asks.start_book_backup = [](DocumentsPart& app) { return start_book_backup(whole(app)); };
  documents_asks.reset_canvas_for_document = [](DocumentsPart& app, std::uint32_t a0, std::uint32_t a1) -> std::expected<void, std::string> { return reset_canvas_for_document(whole(app), a0, a1); };
  documents_asks.settle_canvas_paint = [](DocumentsPart& app) { settle_canvas_paint(whole(app)); };
  documents_asks.brush_stroke_in_progress = [](const DocumentsPart& app) { return brush_stroke_in_progress(whole(app)); };
  documents_asks.brush_stroke_unlanded = [](const DocumentsPart& app) { return brush_stroke_unlanded(whole(app)); };
  documents_asks.apply_adjustment_keys_at_frame = [](DocumentsPart& app) { apply_adjustment_keys_at_frame(whole(app)); };
  documents_asks.cancel_any_layer_effects_edit = [](DocumentsPart& app) { cancel_any_layer_effects_edit(whole(app)); };
  documents_asks.layer_effects_preview_seconds = [](const DocumentsPart& app) -> std::optional<double> { return layer_effects_preview_seconds(whole(app)); };
  documents_asks.app_effects_editor_open = [](const DocumentsPart& app) { return app_effects_editor_open(whole(app)); };
  documents_asks.filter_dialog_open = [](const DocumentsPart& app) { return filter_dialog_open(whole(app)); };
  documents_asks.layer_effects_refresh_running = [](const DocumentsPart& app) -> std::optional<std::uint64_t> { return layer_effects_refresh_running(whole(app)); };
  documents_asks.colour_solves_running = [](const DocumentsPart& app) { return colour_solves_running(whole(app)); };
  documents_asks.settle_layer_effects_refresh = [](DocumentsPart& app) { settle_layer_effects_refresh(whole(app)); };
  documents_asks.document_deliverables = [](const DocumentsPart& app) -> const Deliverables* { return document_deliverables(whole(app)); };
  documents_asks.import_brush_file_from = [](DocumentsPart& app, const std::filesystem::path& a0) { import_brush_file_from(whole(app), a0); };
  documents_asks.end_pressure_calibration = [](DocumentsPart& app) { end_pressure_calibration(whole(app)); };
  documents_asks.reset_playback_state = [](DocumentsPart& app) { reset_playback_state(whole(app)); };
  documents_asks.go_to_frame = [](DocumentsPart& app, std::uint32_t a0) { go_to_frame(whole(app), a0); };
  documents_asks.timeline_active = [](DocumentsPart& app) { return timeline_active(whole(app)); };
  documents_asks.rename_channel_dialog_open = [](const DocumentsPart& app) { return rename_channel_dialog_open(whole(app)); };
  documents_asks.shown_session_pending = [](DocumentsPart& app) { return shown_session_pending(whole(app)); };
  documents_asks.smart_shape_pending = [](const DocumentsPart& app) { return smart_shape_pending(whole(app)); };
  documents_asks.text_font_registry = [](DocumentsPart& app) -> FontRegistry& { return text_font_registry(whole(app)); };
  documents_asks.installed_font_families = [](DocumentsPart& app) -> const std::vector<std::string>& { return installed_font_families(whole(app)); };
  documents_asks.mark_fonts_reported = [](DocumentsPart& app, const std::vector<std::string>& a0) { mark_fonts_reported(whole(app), a0); };
  documents_asks.text_entry_open = [](const DocumentsPart& app) { return text_entry_open(whole(app)); };
  documents_asks.commit_every_session = [](DocumentsPart& app) { commit_every_session(whole(app)); };
  documents_asks.layout_vector_text_glyphs = layout_vector_text_glyphs;
  asks.app_action_routed = [](AppCore& app, ActionTag a0) { return app_action_routed(whole(app), std::move(a0)); };
  asks.app_shortcuts_editor_open = [](AppCore& app) { return app_shortcuts_editor_open(whole(app)); };
  asks.app_shortcut_capture = [](AppCore& app) -> const std::optional<CommandId>& { return app_shortcut_capture(whole(app)); };
  documents_asks.ensure_first_graphic_layer = [](DocumentsPart& app) { return ensure_first_graphic_layer(whole(app)); };
  documents_asks.offer_timelapse_for_new_document = [](DocumentsPart& app) { offer_timelapse_for_new_document(whole(app)); };
  documents_asks.ask_export_sets_destination = [](DocumentsPart& app) { ask_export_sets_destination(whole(app)); };
  documents_asks.flatten_waiting_export_sets = [](DocumentsPart& app) { flatten_waiting_export_sets(whole(app)); };
  documents_asks.drop_waiting_export_sets = [](DocumentsPart& app) { drop_waiting_export_sets(whole(app)); };
  documents_asks.answer_book_name_dialog = [](DocumentsPart& app, const SaveAsRequest& a0, std::vector<AppAction>& a1) { answer_book_name_dialog(whole(app), a0, a1); };
  documents_asks.animation_export_progress = [](const DocumentsPart& app) -> std::optional<std::string> { return animation_export_progress(whole(app)); };
  documents_asks.animation_export_fraction = [](const DocumentsPart& app) -> float { return animation_export_fraction(whole(app)); };
  asks.capture_settings_from_app = [](AppCore& app) -> std::optional<std::string> { return capture_settings_from_app(whole(app)); };
  asks.add_app_route = [](AppCore& app, ActionTag a0, ActionRoute a1) { add_app_route(whole(app), std::move(a0), std::move(a1)); };
  asks.app_command_context = [](AppCore& app) -> const CommandContext& { return app_command_context(whole(app)); };
  canvas_asks.lifted_screen_picture = [](const CanvasPart& app) -> std::optional<LiftedScreenPicture> { return lifted_screen_picture(whole(app)); };
  canvas_asks.gradient_stop_pick_armed = [](const CanvasPart& app) { return gradient_stop_pick_armed(whole(app)); };
  canvas_asks.take_gradient_stop_pick = [](CanvasPart& app, Rgb8 a0) { return take_gradient_stop_pick(whole(app), std::move(a0)); };
  canvas_asks.live_selection_mask = [](CanvasPart& app) { return live_selection_mask(whole(app)); };
  canvas_asks.selection_gesture_busy = [](CanvasPart& app) {
    const SelectionHost* h = live_host(whole(app));
    return h && h->gesture.busy();
  };
  canvas_asks.app_tool_settings = [](CanvasPart& app) -> ToolSettings& { return app_tool_settings(whole(app)); };
  canvas_asks.stroke_symmetry = [](CanvasPart& app) -> SymmetrySettings { return stroke_symmetry(whole(app)); };
  canvas_asks.object_clipboard_command = [](CanvasPart& app, ActionTag a0) { return object_clipboard_command(whole(app), std::move(a0)); };
  canvas_asks.open_transform_session = [](const CanvasPart& app) -> std::optional<ToolId> { return open_transform_session(whole(app)); };
  canvas_asks.transform_aspect_locked = [](const CanvasPart& app) { return transform_aspect_locked(whole(app)); };
  canvas_asks.transform_box_anchor = [](const CanvasPart& app) -> std::optional<std::array<float, 2>> { return transform_box_anchor(whole(app)); };
  canvas_asks.raster_mask_edited_directly = [](CanvasPart& app, std::uint64_t a0) { raster_mask_edited_directly(whole(app), a0); };
  canvas_asks.prepare_frame_edit = [](CanvasPart& app, std::span<const std::uint64_t> a0) -> FrameEditPrep { return prepare_frame_edit(whole(app), std::move(a0)); };
  canvas_asks.end_liquefy_session = [](CanvasPart& app) { return end_liquefy_session(whole(app)); };
  canvas_asks.cancel_raster_tool_session = [](CanvasPart& app) { return cancel_raster_tool_session(whole(app)); };
  canvas_asks.discard_text_edit = [](CanvasPart& app) { discard_text_edit(whole(app)); };
  canvas_asks.raster_tool_preview_shown = [](const CanvasPart& part) {
    const App& app = whole(part);
    return app.raster_tools && (app.raster_tools->transform || app.raster_tools->liquefy);
  };
  canvas_asks.retouch_stroke_in_progress = [](const CanvasPart& app) { return retouch_stroke_in_progress(whole(app)); };
  canvas_asks.commit_sessions_for_page_switch = [](CanvasPart& app) { commit_sessions_for_page_switch(whole(app)); };
  canvas_asks.commit_pending_vector_mask_drag = [](CanvasPart& app) { return commit_pending_vector_mask_drag(whole(app)); };
  canvas_asks.set_vector_mask_editing = [](CanvasPart& app, bool a0) { set_vector_mask_editing(whole(app), a0); };
  tools_asks.app_targeted_row = [](ToolsPart& app) -> TargetedRow { return app_targeted_row(whole(app)); };
  tools_asks.adopt_drawing_appearance = [](ToolsPart& app, const Appearance& a0) { adopt_drawing_appearance(whole(app), a0); };
  tools_asks.active_artboard_rect = [](const ToolsPart& app) -> std::optional<std::array<float, 4>> { return active_artboard_rect(whole(app)); };
  tools_asks.app_stroke_brush = [](ToolsPart& app, float a0) -> BrushPreset { return app_stroke_brush(whole(app), a0); };
  tools_asks.app_brush_library = [](ToolsPart& app) -> BrushLibraryState& { return app_brush_library(whole(app)); };
  tools_asks.brush_panel_body = [](ToolsPart& app, PanelTab a0, std::vector<AppAction>& a1) { brush_panel_body(whole(app), std::move(a0), a1); };
  tools_asks.app_tool_gradient = [](const ToolsPart& app) -> ToolGradient { return app_tool_gradient(whole(app)); };
  tools_asks.gradient_options_body = [](ToolsPart& app, std::vector<AppAction>& a0) { gradient_options_body(whole(app), a0); };
  tools_asks.build_object_properties_summary = [](ToolsPart& app) -> ObjectPropertiesSummary { return build_object_properties_summary(whole(app)); };
  tools_asks.transform_reference_point = [](ToolsPart& app) { return vector_panels_state(whole(app)).reference_point; };
  tools_asks.selection_outlines_shown = [](ToolsPart& app) { return selection_outlines_shown(whole(app)); };
  tools_asks.build_object_properties_summary_from = [](ToolsPart& app, const VectorPanelState& frame) {
    return build_object_properties_summary(whole(app), frame);
  };
  documents_asks.show_export_loss_prompt = [](DocumentsPart& app, std::string a0, std::vector<std::string> a1, bool a2) { show_export_loss_prompt(whole(app), std::move(a0), std::move(a1), a2); };
  documents_asks.note_export_finished = [](DocumentsPart& app, const std::filesystem::path& a0) { note_export_finished(whole(app), a0); };
  canvas_asks.paste_into_reference_board = [](CanvasPart& app, const std::vector<std::uint8_t>& a0, std::uint64_t a1, std::uint64_t a2) { paste_into_reference_board(whole(app), a0, a1, a2); };
}

App::~App() {
  // A save in flight finishes first (its worker's destructor waits), then the GPU side
  // goes, the device last.
  running_save.reset();
  running_export.reset();  // waits for the export's worker
  recovery.reset();  // a running backup finishes first: its worker is joined
  file_dialog.reset();
  dialogs.reset();  // its textures go before the renderer
  reference.reset();  // its window and textures too
  ui.reset();  // its renderer holds GL objects of the device
  selection.reset();  // its mask texture is of the device, and it may hold the system clipboard
  destroy_app_gpu(*this);
}

}  // namespace quoril
