#include "app/canvas/canvas_reset.h"
#include "app/commands/app_commands.h"
#include "app/frame_backend.h"
#include "document/blend_mode.h"
#include "app/animation/timelapse_host.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/frame_cache.h"
#include "app/commands/brush_size_keys.h"
#include "app/commands/manual_page.h"
#include "app/effects/effects_host.h"
#include "app/tools/object_symbols_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/retained_transform_host.h"

#include <chrono>
#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "animation/frame_cels.h"
#include "app/app.h"
#include "app/effects/adjustment_layer_host.h"
#include "app/dialogs/proofing_host.h"
#include "app/app_gpu.h"
#include "app/canvas/vector_rulers.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/large_edit.h"
#include "app/panels/appearance_host.h"
#include "app/panels/artboards_host.h"
#include "app/panels/color_panel_host.h"
#include "app/panels/vector_panel_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/color_mixing_command.h"
#include "app/documents/document_open.h"
#include "app/documents/picture_opening.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/ui_access.h"
#include "app/panels/layers_panel_host.h"
#include "app/animation/timeline_host.h"
#include "app/panels/vector_panels_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/pending_sessions.h"
#include "app/documents/placed_image_host.h"
#include "app/live_document.h"
#include "app/documents/recovery.h"
#include "app/tools/retouch_host.h"
#include "app/tools/text_tool_host.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/book/book_host.h"
#include "app/documents/export_job.h"
#include "app/tools/tool_host.h"
#include "app/tools/aid_tools_host.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/view_aids_host.h"
#include "app/panels/workspace_host.h"
#include "document_commands/layer_commands.h"
#include "document_commands/rasterize_layer.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/vector_mask_raster.h"
#include "canvas/window_surface.h"
#include "color/adjustments/compositor_adjustment.h"
#include "document_commands/fill_layers.h"
#include "document_commands/mask_commands.h"
#include "document_commands/structure_commands.h"
#include "effects/layer_effect_entries.h"
#include "edit/undo_history.h"
#include "vector/trace/selection_trace.h"
#include "vector/vector_mask.h"
#include "platform/system_open.h"
#include "diagnostics/crash_log.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_steps.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/scene_side_records.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/command_runner.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/commands/palette_routes.h"
#include "ui/commands/preference_routes.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/vectorize_host.h"
#include "app/tools/vector_mask_points.h"
#include "ui/commands/vector_commands.h"
#include "ui/menus/menu_inputs.h"
#include "ui/main_ui.h"
#include "ui/menus/menus.h"
#include "ui/tools/tool_settings.h"
#include "app/canvas/canvas_pointer.h"
#include "app/effects/filter_host.h"
#include "app/panels/brush_panel_host.h"
#include "app/reference/reference_host.h"
#include "app/workspace_state.h"

namespace quoril {

// The view and display preferences the View and Preferences menus switch, stored and saved at
// once, and the Help menu's crash log (defined below).
void register_display_routes(DocumentsPart& app, ActionRoutes& routes);
void fill_display_menu_inputs(AppCore& app, MenuInputs& in);

namespace {

using T = ActionTag;

// One step of ZoomIn and ZoomOut.
constexpr double kZoomStep = 2.0;

// The name a user knows an action by: its catalogue title, else its own name.
// The name a user knows the action by (its catalogue title); none for actions that only
// panels and dialogs send, whose internal names must never reach the screen.
std::optional<std::string> action_title(ActionTag tag) {
  for (const CommandSpec& spec : command_specs()) {
    if (const auto* a = std::get_if<AppAction>(&spec.action); a && a->tag == tag) return std::string(spec.title);
  }
  return std::nullopt;
}

// The blend mode after the active layer's in the cycle, as the byte SetLayerBlendMode takes;
// none without a document or a layer.
std::optional<std::uint8_t> next_active_blend_mode(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  return static_cast<std::uint8_t>(next_layer_blend_mode(layers.layers[layers.active_layer].blend_mode));
}

}  // namespace

// The dispatcher and the three hosts it and the command runner need, over one App.
struct AppDispatch final : DispatchHost, CommandHost, PaletteRoutesHost, PreferenceHost {
  explicit AppDispatch(App& a) : app(a) { dispatcher.host = this; }

  App& app;
  ActionDispatcher dispatcher;
  BindingList binding_list;
  CommandContext context;
  KeyboardModalState modal;
  AppKeyboardState keyboard;
  PaletteState palette_state;
  std::optional<CommandId> capture;
  bool shortcuts_editor_open = false;
  std::optional<StatusLine> status;  // for the status bar

  void refresh() {
    context = CommandContext{};
    context.has_document = app.live != nullptr;
    context.book_open = app.book_open;
    context.mode = app_document_mode(app);
    if (app.live && app.live->content.undo_history) {
      context.undo_len = app.live->content.undo_history->undo.size();
      context.redo_len = app.live->content.undo_history->redo.size();
    }
    if (app.live) {
      const DocumentLayers& layers = app.live->content.layers_state;
      context.layer_count = layers.layers.size();
      context.frame_count = app.live->content.timeline.frame_count;
      context.layer_effects_reason_key = active_layer_effects_unavailable_key(app);
      context.bottom_is_paper_base = bottom_is_paper_base(layers);
      if (layers.active_layer < layers.layers.size()) {
        const Layer& active = layers.layers[layers.active_layer];
        context.active_layer = layers.active_layer;
        context.active_locked = active.locked;
        context.below_locked = layers.active_layer > 0 && layers.layers[layers.active_layer - 1].locked;
        context.active_has_mask = active.mask.has_value();
        context.active_has_vector_mask = active.vector_mask != nullptr;
      }
    }
    fill_selection_command_context(app, context);
    fill_object_command_context(app, context);
    modal = KeyboardModalState{};
    modal.modal_window = keyboard.modal_window || app.notice.has_value() || app.close_prompt.has_value();
    modal.command_palette = keyboard.command_palette_open || palette_state.open;
    modal.file_panel_or_export_confirmation = app.file_dialog != nullptr;
    // An open text block holds the keyboard from its first frame, before its field reports focus.
    modal.text_field_focused = keyboard.text_field_focused || text_entry_open(app);
  }

  // ---- DispatchHost
  bool quit_wait() const override { return app.shutdown_deadline.has_value(); }
  bool pressure_calibration_open() const override { return app_pressure_calibration_open(app); }
  bool filter_dialog_open() const override { return quoril::filter_dialog_open(app); }
  bool layer_effects_editor_open() const override { return app_effects_editor_open(app); }
  bool canvas_interaction() const override { return brush_stroke_in_progress(app); }
  bool save_or_export_confirmation_pending() const override { return app.file_dialog != nullptr; }
  bool book_page_export_running() const override { return book_export_running(app); }
  bool book_open() const override { return app.book_open; }
  bool document_work_running() const override { return canvas_resize_running(app); }
  bool fill_running() const override { return fill_running_seconds(app).has_value(); }
  void show_notice(std::string_view title, std::string_view body) override {
    quoril::show_notice(app, std::string(title), std::string(body));
  }
  void save_book() override { save_book_command(app); }
  void choose_book_save_path() override { save_book_as_command(app); }
  // Through the dispatcher again: the Book's close asks about its unsaved changes itself.
  void request_book_close() override { dispatch_app_action(app, make_action<T::CloseBook>()); }
  void commit_filter_preview_and_close_dialog() override { (void)apply_filter_dialog(app); }
  void process_paint_input() override { settle_canvas_paint(app); }
  void process_input_keeping_sessions() override { process_fill_clicks(app); }
  void commit_pending_selection_state() override { flush_aid_drag(app); }
  void commit_pending_edits() override { settle_canvas_paint(app); }
  bool tile_fault_recorded() override { return app.frame && app.frame->tile_store_faulted(); }
  void handle_tile_fault() override { request_app_redraw(app); }
  void unrouted_action(ActionTag tag) override {
    // A refusal: shown with the problem mark, never the success tick.
    const std::optional<std::string> title = action_title(tag);
    status = StatusLine{title ? tr_args("cmd.status.not_available_yet", {TrArg{"name", *title}})
                              : std::string(tr("cmd.reason.not_available_yet")),
                        {}, true};
    request_app_redraw(app);
  }

  // ---- CommandHost
  const CommandContext& command_context() const override { return context; }
  const KeyboardModalState& keyboard_modal_state() const override { return modal; }
  const BindingList& bindings() const override { return binding_list; }
  bool reference_board_has_keyboard() const override { return reference_paste_target(app); }
  bool new_document_dialog_open() const override {
    return quoril::new_document_dialog_open(app);
  }
  std::uint64_t current_frame() const override { return app.live ? app.live->content.timeline.current_frame : 0; }
  std::uint64_t active_layer_id() const override {
    if (!app.live) return 0;
    const DocumentLayers& layers = app.live->content.layers_state;
    return layers.active_layer < layers.layers.size() ? layers.layers[layers.active_layer].id : 0;
  }
  bool onion_skin_on() const override { return app.live && app.live->content.timeline.onion.enabled; }
  void apply_pending_vector_tool_state() override {}
  void execute_action(AppAction action) override { quoril::execute_action(dispatcher, std::move(action)); }
  void direct_command(CommandTag tag) override {
    // The blend and layer keys come with their subsystems.
    if ((tag == CommandTag::brush_size_up || tag == CommandTag::brush_size_down) &&
        step_brush_size(app, tag == CommandTag::brush_size_up))
      return;
    // The layer keys are the layer commands' own edits: one key press, one undo step.
    if (tag == CommandTag::opacity_up || tag == CommandTag::opacity_down) {
      const float step = tag == CommandTag::opacity_up ? 0.1f : -0.1f;
      dispatch_layer_command(app, [step](LayerCommandContext& ctx) { nudge_layer_opacity(ctx, step); });
      return;
    }
    if (tag == CommandTag::open_manual) {
      open_manual(app);
      return;
    }
    if (tag == CommandTag::toggle_layer_visible) {
      dispatch_layer_command(app, [](LayerCommandContext& ctx) { toggle_active_layer_visibility(ctx); });
      return;
    }
    if (tag == CommandTag::cycle_blend_mode) {
      // The next mode of the cycle, through the same undoable edit as the panel's menu.
      if (const auto next = next_active_blend_mode(app))
        quoril::execute_action(dispatcher, make_action<ActionTag::SetLayerBlendMode>(*next));
      return;
    }
    if (tag == CommandTag::memory_readout) {
      app.memory_readout = !app.memory_readout;
      request_app_redraw(app);
      return;
    }
    unrouted_command();
  }
  void unrouted_command() {
    status = StatusLine{std::string(tr("cmd.reason.not_available_yet")), {}, true};
    request_app_redraw(app);
  }

  // ---- CommandRunHost / PaletteRoutesHost
  bool modal_state_active() const override {
    return app.file_dialog != nullptr || app.notice.has_value() || app.close_prompt.has_value() ||
           app.shutdown_deadline.has_value();
  }
  std::vector<std::string>& command_recents() override { return app.settings.command_recents; }
  void save_settings_or_notify() override { quoril::save_settings_or_notify(app); }
  void flush_pending_layer_region() override { take_pending_layer_region(app); }
  void run_command(const CommandId& id) override { quoril::run_command(*this, id); }
  PaletteState& palette() override { return palette_state; }
  std::vector<std::string>& command_favorites() override { return app.settings.command_favorites; }
  BindingList& bindings() override { return binding_list; }
  std::optional<CommandId>& shortcut_capture() override { return capture; }
  void set_shortcuts_editor_open(bool open) override { shortcuts_editor_open = open; }

  // ---- PreferenceHost
  AppSettings& settings() override { return app.settings; }
  void save_settings_quietly() override { (void)app.asks.capture_settings_from_app(app); }
  void request_redraw() override { request_app_redraw(app); }
  // The watermark's "chooser" is the Watermark window, where the image is chosen and placed.
  void request_watermark_image_chooser() override { open_watermark_window(app); }
  void apply_interface_scale(float scale) override { app.settings.ui_scale = scale; }
  // The interface picks the new language up on its next frame (fonts included).
  void refresh_language_dependent_ui() override {}
};

void AppDispatchDeleter::operator()(AppDispatch* dispatch) const { delete dispatch; }

namespace {

// Runs a command against a stand-in host that keeps the first action it would run, so the
// palette can tell which commands reach a route now.
class ActionRecorder final : public CommandHost {
 public:
  ActionRecorder(const CommandContext& context, const BindingList& bindings) : context_(context), bindings_(bindings) {}
  std::optional<ActionTag> tag;

  const CommandContext& command_context() const override { return context_; }
  const KeyboardModalState& keyboard_modal_state() const override { return modal_; }
  const BindingList& bindings() const override { return bindings_; }
  bool reference_board_has_keyboard() const override { return false; }
  bool new_document_dialog_open() const override { return false; }
  std::uint64_t current_frame() const override { return 0; }
  std::uint64_t active_layer_id() const override { return 0; }
  bool onion_skin_on() const override { return false; }
  void commit_pending_edits() override {}
  void process_paint_input() override {}
  void apply_pending_vector_tool_state() override {}
  void execute_action(AppAction action) override {
    if (!tag) tag = action.tag;
  }
  // The direct commands and the actions they run; the manual, the memory readout and the
  // layer keys are carried out on the spot, with no action.
  bool runs_directly = false;
  void direct_command(CommandTag t) override {
    if (tag) return;
    if (t == CommandTag::open_manual || t == CommandTag::memory_readout || t == CommandTag::opacity_up ||
        t == CommandTag::opacity_down || t == CommandTag::toggle_layer_visible)
      runs_directly = true;
    if (t == CommandTag::cycle_blend_mode) tag = ActionTag::SetLayerBlendMode;
    if (t == CommandTag::brush_size_up || t == CommandTag::brush_size_down) tag = ActionTag::SetBrushSize;
  }

 private:
  const CommandContext& context_;
  const BindingList& bindings_;
  KeyboardModalState modal_;
};

}  // namespace

namespace {

// Vector Mask from Selection: the selection's outline fitted to curves becomes the active
// layer's vector mask, and its drawing the raster mask. A layer with a mask already, a locked
// one or no selection is left alone; a selection too small or soft to outline says so.
void vector_mask_from_selection(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty() || !ctx.hooks.selection_plane) return;
  const Layer& layer = active_layer(ctx.doc);
  if (layer.mask || layer.vector_mask || layer.locked) return;
  const auto plane = ctx.hooks.selection_plane();
  if (!plane) return;
  const auto status = [&](std::string_view key) {
    if (ctx.hooks.show_status)
      ctx.hooks.show_status(tr(fmt::format("{}.title", key)), tr(fmt::format("{}.text", key)), 1);
  };
  const std::vector<TracedMaskOutline> outlines = trace_selection_outlines(*plane, ctx.width, ctx.height);
  if (outlines.empty()) return status("selection.nothing_to_trace");
  auto mask = std::make_shared<VectorMask>();
  mask->path.name = "Vector Mask";
  for (const TracedMaskOutline& o : outlines) {
    mask->path.subpaths.push_back(o.path);
    mask->roles.push_back(o.hole ? 2 : 1);
    mask->list_b.push_back(1);
    mask->list_c.push_back(0);
  }
  const auto coverage = rasterize_vector_mask(*mask, ctx.width, ctx.height);
  if (!coverage) return status("selection.trace_unrasterized");
  (void)install_traced_vector_mask(ctx, mask_tiles_from_coverage(ctx.tiles, *coverage, ctx.width, ctx.height, true),
                                   std::move(mask));
}

void command(AppCore& app, AppCommand::Kind kind, std::uint64_t value = 0) {
  app.commands.push_back(AppCommand{kind, value});
  request_app_redraw(app);
}

std::optional<std::size_t> tab_of_payload(DocumentsPart& app, const AppAction& a) {
  const auto* id = a.get<std::uint64_t>();
  if (id == nullptr) return app.live ? std::optional<std::size_t>(app.active_tab) : std::nullopt;
  return tab_index_of(app, *id);
}

// The window point the view commands zoom about: the canvas area's centre.
std::pair<double, double> view_centre(const CanvasPart& app) {
  if (app.canvas_area) {
    const auto& r = *app.canvas_area;
    return {r[0] + r[2] * 0.5, r[1] + r[3] * 0.5};
  }
  if (app.gpu) {
    const auto& c = app.gpu->surface.configuration;
    return {c.width * 0.5, c.height * 0.5};
  }
  return {0, 0};
}

void zoom_by(CanvasPart& app, double factor) {
  if (!app.canvas || !app.live || !std::isfinite(factor) || factor <= 0) return;
  const auto [x, y] = view_centre(app);
  app.canvas->zoom_view_about_point(factor, x, y);
  app.view_changed = true;
  app.canvas_only_redraw = false;  // the zoom readouts follow in the same frame
}

// The zoom at which one canvas pixel covers one window pixel.
void actual_pixels(CanvasPart& app) {
  if (!app.live || !app.gpu || !app.canvas) return;
  const auto& config = app.gpu->surface.configuration;
  const auto layout =
      fit_document_canvas(config.width, config.height, app.live->content.width, app.live->content.height, app.canvas_area);
  const double fitted = static_cast<double>(layout.placement[2]) * config.width;
  if (!(fitted > 0) || app.live->content.width == 0) return;
  zoom_by(app, (app.live->content.width / fitted) / app.live->view.zoom);
}

// The GPU canvas follows a document whose size changed (a resize, or its undo).
void follow_canvas_size(CanvasPart& app, std::uint32_t width_before, std::uint32_t height_before) {
  if (!app.live || !app.gpu) return;
  const LoadedDocument& doc = app.live->content;
  if (doc.width == width_before && doc.height == height_before) return;
  if (auto reset = reset_canvas_for_document(app, doc.width, doc.height); !reset)
    show_notice(app, std::string(tr("notice.canvas_not_prepared.title")), tr_error_text(reset.error()));
  if (app.canvas) app.canvas->reset_view();
  app.canvas_only_redraw = false;  // the interface shows the new size too, not only the view
  app.canvas_needs_composite = true;
}

// Graphic layers whose artwork an undo step exchanged draw it into their tiles again.
void rebuild_vector_regions(DocumentsPart& app, const UndoStepOutcome& outcome) {
  const UndoRefresh* refresh = nullptr;
  if (const auto* r = std::get_if<UndoRefreshOutcome>(&outcome)) refresh = &r->refresh;
  const auto* view = std::get_if<UndoViewOutcome>(&outcome);
  if (view) refresh = &view->refresh;
  if (!refresh) return;
  LoadedDocument& doc = app.live->content;
  const ColorMixing mixing = doc.layers_state.color_mixing;
  // A layer whose artwork was exchanged draws only the cells that can differ between the lists
  // the step went through, however many artwork entries the step held for it; a step that
  // changed the canvas's size or view draws the layers whole, as their tiles may not match.
  std::map<std::uint64_t, std::vector<std::uint64_t>> changed;
  for (const LayerRegion& region : refresh->layer_regions) {
    if (region.artwork && !view) {
      const auto cells = vector_artwork_changed_cells(region.artwork->first, region.artwork->second, doc.width, doc.height);
      changed[region.layer_id].insert(changed[region.layer_id].end(), cells.begin(), cells.end());
      continue;
    }
    for (Layer& layer : doc.layers_state.layers)
      if (layer.id == region.layer_id)
        render_vector_layer_tiles(layer, app.store, doc.width, doc.height, region.rect, doc.layers_state.symbols, mixing);
  }
  for (auto& [id, cells] : changed) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    for (Layer& layer : doc.layers_state.layers)
      if (layer.id == id)
        redraw_vector_layer_cells(layer, app.store, doc.width, doc.height, cells, doc.layers_state.symbols, mixing);
  }
}

// A step that brought a layer back makes it active; when that layer is one a styled layer's
// effects draw, the styled layer is made active instead, as it was when the effect was made.
void keep_styled_layer_active(DocumentLayers& layers, std::optional<std::uint64_t> active_before) {
  if (layers.active_layer >= layers.layers.size()) return;
  const std::uint64_t active = layers.layers[layers.active_layer].id;
  if (active_before == active) return;
  for (std::uint64_t i = 0; i < layers.layers.size(); ++i) {
    const Layer& l = layers.layers[i];
    if (l.live_effects && std::ranges::find(l.live_effects->outputs, active) != l.live_effects->outputs.end()) {
      select_single_layer(layers, i);
      return;
    }
  }
}

// One step of undo or redo on the live document; the whole canvas is composited again.
void undo_step(App& app, bool redo) {
  if (!app.live || !app.live->content.undo_history || !app.store) return;
  if (settle_sessions_for_undo(app, redo)) return;  // a pending gesture or session is undone first
  flush_aid_drag(app);
  settle_canvas_paint(app);
  // A running selection gesture steps back first; Redo has nothing to redo inside one.
  if (redo ? selection_gesture_busy(app) : selection_gesture_undo(app)) return;
  if (!redo) fold_held_frame_stroke(app);
  LoadedDocument& doc = app.live->content;
  UndoHistory& history = *doc.undo_history;
  if ((redo ? history.redo : history.undo).empty()) return;
  // In an animation the step runs on the frame it was recorded on; a timeline snapshot
  // swaps the whole timeline with the current frame's drawings back in their cels.
  const std::uint64_t frame_before = doc.timeline.current_frame;
  // A step of the sound alone leaves every frame's picture as it was: the ready frames stay.
  const auto* sound = (redo ? history.redo : history.undo).back().as<TimelineSnapshotEntry>();
  const bool sound_only = sound && sound->sound_only;
  const std::uint64_t changes_before = history.change_counter;
  const bool timeline_swap = timeline_before_undo_step(app, (redo ? history.redo : history.undo).back());
  // Outside Animation mode the timeline is out of sight: say why the drawing changed frames.
  if (!timeline_swap && doc.timeline.current_frame != frame_before && !app_animation_mode(app)) {
    const std::string frame = std::to_string(doc.timeline.current_frame + 1);
    show_status(app, tr_args(redo ? "status.switched_frame_redo" : "status.switched_frame_undo", {{"frame", frame}}),
                {}, true);
  }
  const std::uint32_t width = doc.width, height = doc.height;
  SharedRecord<Timeline> timeline = std::make_shared<const Timeline>(std::move(doc.timeline));
  ViewAids* aids = live_view_aids(app);
  UndoStepInputs in{doc.layers_state, timeline, app.store, doc.width, doc.height, doc.dpi, nullptr,
                    live_selection_mask(app), aids};
  // A canvas resize puts the recorded brush strokes back where it found them.
  std::optional<std::vector<VStrokeSet>> strokes;
  const UndoEntry& next = (redo ? history.redo : history.undo).back();
  if (undo_entry_touches_recorded_strokes(next)) {
    strokes = doc.carried ? doc.carried->record.vector_strokes : std::vector<VStrokeSet>{};
    in.recorded_strokes = &*strokes;
  }
  artboards_before_undo_step(app);
  // Pattern fills are drawn into their layers' pixels: a step that puts other symbol
  // definitions back draws their users again.
  const std::vector<SharedRecord<SymbolDefinition>> symbols_before = doc.layers_state.symbols;
  const DocumentLayers& layers = doc.layers_state;
  const std::optional<std::uint64_t> active_before =
      layers.active_layer < layers.layers.size() ? std::optional(layers.layers[layers.active_layer].id) : std::nullopt;
  const TilesLook tiles_before = look_at_tiles(doc.layers_state);
  const UndoStepOutcome outcome = redo ? redo_last_entry(history, std::move(in)) : undo_last_entry(history, std::move(in));
  show_large_edit_whole(app, cells_changed_since(tiles_before, doc.layers_state));
  artboards_after_undo_step(app);
  keep_styled_layer_active(doc.layers_state, active_before);
  if (strokes) {
    auto carried = doc.carried ? std::make_shared<CarriedRecords>(*doc.carried) : std::make_shared<CarriedRecords>();
    carried->record.vector_strokes = std::move(*strokes);
    doc.carried = std::move(carried);
  }
  doc.timeline = *timeline;
  timeline_after_undo_step(app, timeline_swap);
  if (sound_only) keep_frames_through_sound_change(app, changes_before);
  // A step that put back a whole timeline (a canvas resize's) can have moved the playhead.
  follow_timeline_frame(doc);
  rebuild_vector_regions(app, outcome);
  if (doc.layers_state.symbols != symbols_before) rerender_changed_pattern_symbols(app, symbols_before);
  if (history.restore_failure) show_notice(app, kChannelRestoreTitle, *history.restore_failure);
  if (const auto* view = std::get_if<UndoViewOutcome>(&outcome)) {
    doc.width = view->width;
    doc.height = view->height;
    doc.dpi = view->resolution;
  }
  if (aids && aids->changed) store_view_aids(app);
  follow_canvas_size(app, width, height);
  end_stale_vector_mask_edit(app);
  // A step that brings back live effects or a clone cannot stay in Animation: the document
  // goes to Illustration, as when such a file opens, and says why.
  if (app_animation_mode(app))
    if (auto refusal = live_animation_refusal(app); refusal && leave_animation_mode(app))
      show_notice(app, refusal->first, refusal->second);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

// The layer command hooks over the App: notices and the status line, the canvas composited
// again after a change, the CPU reference compositor (adjustment layers included) for
// merges, and the live-effect output lists the stored stacks name.
LayerCommandHooks layer_command_hooks(App& app, AppDispatch& d) {
  LayerCommandHooks h;
  App* a = &app;
  h.prepare_layer_command = [a] {
    settle_canvas_paint(*a);
    settle_layer_effects_refresh(*a);  // a command reads and writes generated layers as their owners are
  };
  h.settle_composite_stroke = [a] { capture_composite_backdrop(*a); };
  h.invalidate_canvas = [a] { a->canvas_needs_composite = true; };
  h.mark_layer_changed = [a](std::uint64_t) { a->canvas_needs_composite = true; };
  // The commands below the UI write English: their notices are shown in the user's language.
  h.show_notice = [a](std::string_view title, std::string_view body) {
    show_notice(*a, tr_error_text(title), tr_error_text(body));
  };
  h.show_status = [&d](std::string_view title, std::string_view detail, std::uint8_t level) {
    d.status = StatusLine{tr_error_text(title), tr_error_text(detail), level > 0};
  };
  h.timeline_frame_count = [a] { return a->live ? a->live->content.timeline.frame_count : 0u; };
  h.capture_layer_animation =
      [a](const std::vector<std::uint64_t>& ids) -> std::expected<LayerAnimationGift, GpuTileError> {
    if (!a->live) return LayerAnimationGift{};
    auto taken = std::make_shared<std::map<std::uint64_t, LayerCelSnapshot>>();
    for (std::uint64_t id : ids) {
      auto snapshot = layer_cel_snapshots(a->live->content.timeline, id, a->store);
      if (!snapshot) return std::unexpected(snapshot.error());
      taken->emplace(id, std::move(*snapshot));
    }
    return [a, taken](const std::map<std::uint64_t, std::uint64_t>& copies) {
      if (!a->live) return;
      for (auto& [id, snapshot] : *taken)
        if (const auto copy = copies.find(id); copy != copies.end())
          give_layer_cel_snapshot(a->live->content.timeline, std::move(snapshot), copy->second);
    };
  };
  h.main_color = [a] { return a->main_color; };
  h.resolve_colorize_layers = [a] { resolve_app_linked_layers(*a); };
  h.drop_pending_layer_work = [a](std::uint64_t id) { drop_app_linked_work(*a, id); };
  h.colorize_layers_of = [a](std::uint64_t id) { return app_colour_layers_of(*a, id); };
  h.animation_mode = [a] { return app_animation_mode(*a); };
  h.set_mask_paint_target = [a](bool on) { set_layer_mask_editing(*a, on); };
  // The commands that build masks from the selection read the live one.
  h.selection_plane = [a]() -> std::optional<std::vector<std::uint8_t>> {
    const SelectionHost* host = live_host(*a);
    if (!host || !host->session.mask.non_empty) return std::nullopt;
    const SelectionPlane& plane = host->session.mask.selection_plane;
    return std::vector<std::uint8_t>(plane.begin(), plane.end());
  };
  h.live_effect_outputs = [](const LayerEffects& effects) {
    return LiveEffectOutputs{effects.outputs, layer_effect_output_count(effects)};
  };
  h.rebind_live_effects = [](const LayerEffects& effects, std::vector<std::uint64_t> outputs) {
    auto copy = std::make_shared<LayerEffects>(effects);
    copy->outputs = std::move(outputs);
    return SharedRecord<LayerEffects>(std::move(copy));
  };
  h.composite_layers = [a](const DocumentLayers& doc) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (!a->live) return std::unexpected(std::string("No document is open."));
    const AdjustmentMap adjustments = adjustment_map_of(doc);
    auto pixels = reference_composite({&doc, a->live->content.width, a->live->content.height, &adjustments, nullptr, 0});
    if (!pixels) return std::unexpected(pixels.error().message());
    return std::move(*pixels);
  };
  return h;
}

// Runs one layer command on the live document; a change composites the canvas again and
// counts as an edit for the recovery backup.
template <class F>
void layer_command(App& app, AppDispatch& d, F&& run) {
  if (!app.live || !app.store || !app.live->content.undo_history) return;
  LoadedDocument& doc = app.live->content;
  const LayerCommandHooks hooks = layer_command_hooks(app, d);
  LayerCommandContext ctx{doc.layers_state, *doc.undo_history, app.store, hooks, doc.width, doc.height};
  const std::uint64_t changes = doc.undo_history->change_counter;
  const std::uint64_t revision = doc.layers_state.revision;
  const std::uint32_t width = doc.width, height = doc.height;
  run(ctx);
  if (doc.undo_history->change_counter != changes || doc.layers_state.revision != revision) {
    app.canvas_needs_composite = true;
    note_layer_change(app, std::chrono::steady_clock::now());
  }
  follow_canvas_size(app, width, height);
  request_app_redraw(app);
}

// The filter dialog: opened from the palette and the menus, applied or cancelled from its
// own window (and by a Book export that must commit it first).
void register_filter_routes(App& app, AppDispatch& d) {
  App* a = &app;
  d.dispatcher.routes.add(action_owner(T::OpenFilterDialog), T::OpenFilterDialog, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* request = record ? record->get<FilterDialogRequest>() : nullptr;
    if (request) open_filter_dialog(*a, FilterOpenRequest{request->kind, request->values, request->flag, request->color});
  });
  // The filter window's own requests: a preview opens the window on the filter and its values
  // (in place of one already open); an apply does the same and applies at once.
  const auto filter_request = [](const AppAction& action) -> std::optional<FilterOpenRequest> {
    const auto* record = action.get<RecordPayload>();
    const auto* request = record ? record->get<FilterDialogRequest>() : nullptr;
    if (request == nullptr) return std::nullopt;
    return FilterOpenRequest{request->kind, request->values, request->flag, request->color};
  };
  d.dispatcher.routes.add(action_owner(T::PreviewFilter), T::PreviewFilter, [a, filter_request](AppAction&& action) {
    if (const auto request = filter_request(action)) open_filter_dialog(*a, *request);
  });
  d.dispatcher.routes.add(action_owner(T::ApplyFilter), T::ApplyFilter, [a, filter_request](AppAction&& action) {
    const auto request = filter_request(action);
    if (!request) return;
    open_filter_dialog(*a, *request);
    if (filter_dialog_open(*a)) (void)apply_filter_dialog(*a);
  });
  d.dispatcher.routes.add(action_owner(T::CommitFilterPreview), T::CommitFilterPreview,
                          [a](AppAction&&) { (void)apply_filter_dialog(*a); });
  d.dispatcher.routes.add(action_owner(T::RepeatLastFilter), T::RepeatLastFilter,
                          [a](AppAction&&) { repeat_last_filter(*a); });
}

void register_layer_routes(App& app, AppDispatch& d) {
  ActionRoutes& r = d.dispatcher.routes;
  App* a = &app;
  AppDispatch* dp = &d;
  auto plain = [&](ActionTag tag, void (*command)(LayerCommandContext&)) {
    r.add(action_owner(tag), tag, [a, dp, command](AppAction&&) { layer_command(*a, *dp, command); });
  };
  plain(T::NewLayer, new_layer_command);
  // Rasterize Layer: a graphic layer's objects go (its pixels stay), a live layer's record goes.
  r.add(action_owner(T::RasterizeLayer), T::RasterizeLayer, [a, dp](AppAction&&) {
    layer_command(*a, *dp, [a](LayerCommandContext& ctx) {
      RasterizeHooks hooks;
      hooks.animation_mode = [a] { return app_document_mode(*a) == DocumentMode::Animation; };
      rasterize_layer(ctx, hooks);
    });
  });
  // New Graphic Layer: an open vector-mask drag lands first and gives back the tool it took;
  // the new layer starts with no objects selected.
  r.add(action_owner(T::VectorGraphicLayer), T::VectorGraphicLayer, [a, dp](AppAction&&) {
    if (!a->live) return;
    set_vector_mask_editing(*a, false);
    layer_command(*a, *dp, new_graphic_layer_command);
    deselect_objects(*a);
  });
  r.add(action_owner(T::NewVectorLayer), T::NewVectorLayer, [a, dp](AppAction&&) {
    layer_command(*a, *dp, [a](LayerCommandContext& ctx) { (void)add_vector_layer(*a, ctx); });
  });
  plain(T::AddLayerBelow, add_layer_below);
  // A page colour the new Paper layer takes is what the page row shows for the paper.
  r.add(action_owner(T::AddPaperLayer), T::AddPaperLayer, [a, dp](AppAction&&) {
    if (!a->live) return;
    const std::uint32_t page = a->live->content.layers_state.page_color;
    layer_command(*a, *dp, add_paper_layer);
    if (!a->live) return;
    const DocumentLayers& doc = a->live->content.layers_state;
    if ((page & 1u) != 0 && doc.page_color == 0 && !doc.layers.empty() && is_paper_layer(doc.layers.front()))
      a->live->paper_colour = std::array<std::uint8_t, 3>{std::uint8_t(page >> 8), std::uint8_t(page >> 16),
                                                          std::uint8_t(page >> 24)};
  });
  plain(T::DuplicateLayer, duplicate_layer);
  plain(T::DeleteLayer, delete_active_layer);
  plain(T::MergeDown, merge_down);
  plain(T::MergeVisible, merge_visible);
  plain(T::NewFolder, add_folder);
  plain(T::AddLayerMask, add_blank_layer_mask);
  // Applying or deleting the mask ends its point editing: the drag lands first, then the tool
  // taken for it comes back.
  for (const auto& [tag, command] : {std::pair{T::ApplyLayerMask, &bake_layer_mask}, std::pair{T::DeleteLayerMask, &delete_active_layer_mask}})
    r.add(action_owner(tag), tag, [a, dp, command](AppAction&&) {
      set_vector_mask_editing(*a, false);
      layer_command(*a, *dp, command);
    });
  plain(T::ToggleLayerMaskEnabled, toggle_layer_mask);
  // A folder's context menu names the folder; its mask is one undo step like a layer's.
  for (const auto& [tag, command] : {std::pair{T::AddFolderMask, &add_folder_mask},
                                     std::pair{T::DeleteFolderMask, &delete_folder_mask},
                                     std::pair{T::ToggleFolderMaskEnabled, &toggle_folder_mask}})
    r.add(action_owner(tag), tag, [a, dp, command](AppAction&& action) {
      const auto* folder = action.get<std::uint64_t>();
      if (folder == nullptr) return;
      layer_command(*a, *dp, [command, id = *folder](LayerCommandContext& ctx) { command(ctx, id); });
    });
  plain(T::NewSolidFillLayer, [](LayerCommandContext& ctx) {
    const Rgb8 m = ctx.hooks.main_color ? ctx.hooks.main_color() : Rgb8{};
    create_fill_layer(ctx, Rgba8Bytes{m[0], m[1], m[2], 255});
  });
  plain(T::NewGradientFillLayer, [](LayerCommandContext& ctx) {
    create_fill_layer(ctx, default_gradient_fill(ctx.hooks.main_color ? ctx.hooks.main_color() : Rgb8{}, ctx.width,
                                                 ctx.height));
  });
  // The fill editor's edits: the solid colour as packed RGBA (red in the low byte), the
  // gradient style and the pattern placement as records.
  r.add(action_owner(T::SetFillLayerPaint), T::SetFillLayerPaint, [a, dp](AppAction&& action) {
    const auto* packed = action.get<std::uint32_t>();
    if (packed == nullptr) return;
    const Rgba8Bytes color{std::uint8_t(*packed), std::uint8_t(*packed >> 8), std::uint8_t(*packed >> 16), std::uint8_t(*packed >> 24)};
    layer_command(*a, *dp, [color](LayerCommandContext& ctx) { set_fill_color(ctx, color); });
  });
  r.add(action_owner(T::SetFillLayerValue), T::SetFillLayerValue, [a, dp](AppAction&& action) {
    if (const auto* direction = action.get<std::uint8_t>())
      return layer_command(*a, *dp, [d = *direction](LayerCommandContext& ctx) { set_gradient_fill_direction(ctx, d); });
    const auto* record = action.get<RecordPayload>();
    const auto* style = record ? record->get<GradientFillStyle>() : nullptr;
    if (style) layer_command(*a, *dp, [s = *style](LayerCommandContext& ctx) { set_gradient_fill_style(ctx, s); });
  });
  r.add(action_owner(T::SetPatternFill), T::SetPatternFill, [a, dp](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<PatternFillPlacement>() : nullptr;
    if (p) layer_command(*a, *dp, [v = *p](LayerCommandContext& ctx) { set_pattern_fill_placement(ctx, v.scale, v.offset_x, v.offset_y); });
  });
  r.add(action_owner(T::ExportOriginal), T::ExportOriginal, [a](AppAction&&) { export_placed_original_command(*a); });
  r.add(action_owner(T::ReplaceContents), T::ReplaceContents, [a](AppAction&&) { replace_placed_contents_command(*a); });
  // 1 hides the selected region (Mask Selection), 0 keeps only it (Mask Outside Selection).
  r.add(action_owner(T::MaskSelection), T::MaskSelection, [a, dp](AppAction&& action) {
    const auto* hide = action.get<std::uint8_t>();
    if (hide == nullptr) return;
    layer_command(*a, *dp, [h = *hide != 0](LayerCommandContext& ctx) { add_mask_from_selection(ctx, h); });
  });
  r.add(action_owner(T::VectorMaskFromSelection), T::VectorMaskFromSelection,
        [a, dp](AppAction&&) { layer_command(*a, *dp, vector_mask_from_selection); });
}

void register_app_routes(App& app, AppDispatch& d) {
  ActionRoutes& r = d.dispatcher.routes;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  using K = AppCommand::Kind;
  App* a = &app;

  add(T::Open, [a](AppAction&&) { command(*a, K::Open); });
  // The View menu's Snap to Special Ruler is the tool options' Snap: one switch, two places.
  add(T::SnapToSpecialRuler, [a](AppAction&&) {
    (void)app_tool_settings(*a);  // the tool host routes ToggleSnap once it is made
    dispatch_app_action(*a, make_action<T::ToggleSnap>());
  });
  // The status bar's Cancel stops what its line shows.
  add(T::CancelCanvasPreparation, [a](AppAction&&) {
    if (!canvas_preparation_line(*a) && colour_solve_line(*a)) return cancel_colour_solves(*a);
    cancel_canvas_preparation(*a);
  });
  // With a Book open the dispatcher's guard saves the Book instead; these never see it.
  add(T::Save, [a](AppAction&&) { command(*a, K::Save); });
  add(T::SaveAs, [a](AppAction&&) { command(*a, K::SaveAs); });
  add(T::Close, [a](AppAction&& action) {
    if (auto tab = tab_of_payload(*a, action)) {
      if (*tab == a->active_tab) {
        command(*a, K::CloseActiveTab);
      } else {
        close_document_tab(*a, *tab);
        request_app_redraw(*a);
      }
    }
  });
  add(T::MoveDocumentTab, [a](AppAction&& action) {
    if (const auto* move = action.get<payload::U64x2>()) {
      move_document_tab(*a, move->a, static_cast<std::size_t>(move->b));
      request_app_redraw(*a);
    }
  });
  add(T::ActivateDocumentTab, [a](AppAction&& action) {
    if (auto tab = tab_of_payload(*a, action)) command(*a, K::ActivateTab, *tab);
  });
  add(T::SaveAndCloseDocumentTab, [a](AppAction&& action) {
    if (const auto* id = action.get<std::uint64_t>()) command(*a, K::SaveAndCloseTab, *id);
  });
  add(T::DiscardDocumentTab, [a](AppAction&& action) {
    if (const auto* id = action.get<std::uint64_t>()) command(*a, K::DiscardTab, *id);
  });
  add(T::CancelQuit, [a](AppAction&&) { command(*a, K::CancelQuit); });
  add(T::Quit, [a](AppAction&&) { command(*a, K::Quit); });

  // On the Book screen Undo and Redo step through the page list's history. While an
  // animation export reads the frames, nothing changes under it.
  const auto undo_or_redo = [a](bool redo) {
    if (animation_export_running(*a)) return;
    book_screen_showing(*a) ? undo_page_change(*a, redo) : undo_step(*a, redo);
  };
  add(T::Undo, [undo_or_redo](AppAction&&) { undo_or_redo(false); });
  add(T::Redo, [undo_or_redo](AppAction&&) { undo_or_redo(true); });
  add(T::ZoomIn, [a](AppAction&&) { zoom_by(*a, kZoomStep); });
  add(T::ZoomOut, [a](AppAction&&) { zoom_by(*a, 1.0 / kZoomStep); });
  add(T::ZoomBy, [a](AppAction&& action) {
    if (const auto* f = action.get<float>()) zoom_by(*a, *f);
  });
  // An absolute magnification (1 is 100 %), the bits of a double: the step from the one shown.
  add(T::SetZoom, [a](AppAction&& action) {
    const auto* bits = action.get<std::uint64_t>();
    const auto shown = app_view_zoom_factor(*a);
    if (bits == nullptr || !shown || !(*shown > 0)) return;
    const double target = std::bit_cast<double>(*bits);
    if (std::isfinite(target) && target > 0) zoom_by(*a, target / *shown);
  });
  // A save to a path already chosen (the byte is the caller's and changes nothing here).
  add(T::SaveDocumentTo, [a](AppAction&& action) {
    const auto* to = action.get<payload::PathU8>();
    if (to == nullptr || to->path.empty()) return;
    if (!a->live) {
      no_document_notice(*a);
      return;
    }
    save_document_to_chosen_path(*a, to->path, current_tab_id(*a));
  });
  add(T::FitView, [a](AppAction&&) {
    if (a->canvas && a->live) a->canvas->reset_view();
  });
  add(T::ActualPixels, [a](AppAction&&) { actual_pixels(*a); });
  add(T::ToggleFullscreen, [a](AppAction&&) {
    if (!a->main_window) return;
    set_window_fullscreen(a->main_window, window_fullscreen_state(a->main_window) ? std::nullopt
                                                                                  : std::optional(FullscreenMode{}));
    request_app_redraw(*a);
  });

  // A step of the interface scale (kind 1) or its reset (kind 0), stored and applied by
  // SetInterfaceScale.
  add(T::StepInterfaceScale, [a](AppAction&& action) {
    const auto* step = action.get<payload::U8F32>();
    if (step == nullptr) return;
    const float now = a->settings.ui_scale.value_or(1.0f);
    const float next = step->a == 0 ? 1.0f : std::round((now + step->b) * 100.0f) / 100.0f;
    dispatch_app_action(*a, make_action<T::SetInterfaceScale>(next));
  });
  register_proofing_routes(app, r);

  register_layer_routes(app, d);
  register_vectorize_routes(app, r);
  register_stroke_line_routes(app, r);
  register_text_routes(app, r);
  register_object_command_routes(app, r);
  // The stroke panel's routes come before the workspace's and the Appearance panel's,
  // which take only the stroke actions nobody has claimed yet.
  register_vector_panel_routes(app, r);
  register_appearance_routes(app, r);
  register_artboard_routes(app, r);
  register_vector_tool_routes(app, r);
  register_filter_routes(app, d);
  register_color_routes(app, r);
  register_effects_routes(app, r);
  register_adjustment_layer_routes(app, r);
  register_dialog_routes(app, r);
  register_book_routes(app, r);
  register_reference_routes(app, r);
  register_selection_routes(app, r);
  register_linked_layer_routes(app, r);
  register_view_aid_routes(app, r);
  register_vector_ruler_routes(app, r);
  register_view_turn_routes(app, r);
  register_brush_cursor_routes(app, r);
  register_aid_tool_routes(app, r);
  register_workspace_routes(app, r);
  register_timeline_routes(app, r);
  register_animation_export_routes(app, r);
  register_timelapse_routes(app, r);
  register_palette_routes(r, d);
  register_preference_routes(r, d);
  register_display_routes(app, r);
  register_raster_tool_routes(app);
  register_layers_panel_routes(app, r);  // last: only the panel actions no one else routes
}

AppDispatch& made_dispatch(App& app) {
  if (!app.dispatch) {
    app.dispatch.reset(new AppDispatch(app));
    app.dispatch->binding_list = apply_shortcut_overrides(app.settings.shortcuts);
    register_app_routes(app, *app.dispatch);
  }
  return *app.dispatch;
}

// The dispatcher with the availability facts of this moment.
AppDispatch& dispatch_of(App& app) {
  AppDispatch& d = made_dispatch(app);
  d.refresh();
  return d;
}

std::optional<AppAction> window_convention(SelectionPart& app, std::string_view code, std::uint32_t held) {
  const bool ctrl = held == kModControl || held == kModCommand;
  const bool ctrl_shift = held == (kModControl | kModShift) || held == (kModCommand | kModShift);
  const std::size_t n = app.tabs.size();
  auto tab_action = [&](std::size_t step) -> std::optional<AppAction> {
    if (n < 2) return std::nullopt;
    return make_action<T::ActivateDocumentTab>(app.tabs[(app.active_tab + step) % n].id);
  };
  if ((ctrl && code == "PageDown") || (ctrl && code == "Tab")) return tab_action(1);
  if ((ctrl && code == "PageUp") || (ctrl_shift && code == "Tab")) return tab_action(n - 1);
  if (ctrl && code == "KeyW" && app.live && app.active_tab < n)
    return make_action<T::Close>(app.tabs[app.active_tab].id);
  // A picture shown while it decodes closes as its opening's Cancel does; so does an open with
  // no document live, before its picture has taken the window (the status line's Cancel is
  // all the window shows of it then).
  if (ctrl && code == "KeyW" &&
      (shown_opening_picture(app) || (!app.live && !app.book_open && !app.canvas_preparation.openings.empty())))
    return make_action<T::CancelCanvasPreparation>();
  if (ctrl && code == "KeyQ") return make_action<T::Quit>();
  // The zoom keys every painting program has: Ctrl with plus (typed as = or on the keypad) and
  // with minus.
  const bool ctrl_any = (held & (kModControl | kModCommand)) != 0 && (held & kModAlt) == 0;
  if (ctrl_any && app.live && (code == "Equal" || code == "NumpadAdd")) return make_action<T::ZoomIn>();
  if (ctrl_any && app.live && (code == "Minus" || code == "NumpadSubtract")) return make_action<T::ZoomOut>();
  return selection_key_action(app, code, held);
}

}  // namespace

namespace {

// The commands after which the live document's colour solves could not land in it: they wait
// for them in the queue, not on the window's thread. A discard or a cancelled quit answers a
// prompt and loses nothing by a solve dropped with its document, so it acts at once.
bool waits_for_colour_solves(App& app, const AppCommand& command) {
  using Kind = AppCommand::Kind;
  switch (command.kind) {
    case Kind::Open:
    case Kind::CloseActiveTab:
    case Kind::ActivateTab:
    case Kind::NextTab:
    case Kind::PreviousTab:
    case Kind::Quit: return colour_solves_running(app);
    case Kind::Save:
    case Kind::SaveAs:
    case Kind::SaveAndCloseTab:
    case Kind::DiscardTab:
    case Kind::CancelQuit: break;
  }
  return false;
}

}  // namespace

bool run_app_commands(App& app, std::vector<AppCommand> commands, const std::function<bool()>& faulted) {
  std::vector<AppCommand> ordered = std::exchange(app.commands_after_solves, {});
  ordered.insert(ordered.end(), std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
  for (AppCommand& command : ordered) {
    if (!app.commands_after_solves.empty() || waits_for_colour_solves(app, command)) {
      app.commands_after_solves.push_back(command);
      continue;
    }
    execute_app_command(app, command);
    if (faulted()) return false;
  }
  return true;
}

void execute_app_command(App& app, const AppCommand& command) {
  using Kind = AppCommand::Kind;
  settle_canvas_paint(app);  // an open stroke lands in the document before saves and tab changes
  // and clone and colour layers follow it, and generated effect layers their owners; a save
  // (Save As once its panel is answered) waits for the colour solves and the effects in its
  // queue instead, the window drawing (and the solve's Cancel answering) meanwhile.
  const bool save =
      command.kind == Kind::Save || command.kind == Kind::SaveAndCloseTab || command.kind == Kind::SaveAs;
  resolve_app_linked_layers(app, save);
  if (!save) {
    settle_layer_effects_refresh(app);
    // The solves were waited for: an export waiting on them starts before the tab it is for
    // goes out of view.
    (void)start_export_after_colour_solves(app);
  }
  switch (command.kind) {
    case Kind::Open: open_document_command(app); break;
    case Kind::Save: save_current(app); break;
    case Kind::SaveAs: save_document_as(app); break;
    case Kind::CloseActiveTab:
      if (app.live) close_document_tab(app, app.active_tab);
      break;
    case Kind::ActivateTab: activate_document_tab(app, static_cast<std::size_t>(command.value)); break;
    case Kind::NextTab:
    case Kind::PreviousTab:
      if (app.tabs.size() > 1) {
        const std::size_t n = app.tabs.size();
        const std::size_t step = command.kind == Kind::NextTab ? 1 : n - 1;
        activate_document_tab(app, (app.active_tab + step) % n);
      }
      break;
    case Kind::SaveAndCloseTab: save_and_close_tab(app, command.value); break;
    case Kind::DiscardTab: discard_document_tab(app, command.value); break;
    case Kind::CancelQuit: cancel_quit(app); break;
    case Kind::Quit:
      if (request_quit(app)) app.quit_confirmed = true;
      break;
  }
  request_app_redraw(app);
}

ActionDispatcher& app_dispatcher(App& app) { return dispatch_of(app).dispatcher; }

void add_app_route(App& app, ActionTag tag, ActionRoute route) {
  made_dispatch(app).dispatcher.routes.add(action_owner(tag), tag, std::move(route));
}

bool app_action_routed(App& app, ActionTag tag) { return made_dispatch(app).dispatcher.routes.has(tag); }

void dispatch_layer_command(App& app, const std::function<void(LayerCommandContext&)>& run) {
  layer_command(app, made_dispatch(app), run);
}

void dispatch_app_action(App& app, AppAction action) { execute_action(app_dispatcher(app), std::move(action)); }

void drain_app_actions(App& app, std::vector<AppAction> actions) {
  if (actions.empty()) return;
  (void)drain_frame_actions(app_dispatcher(app), std::move(actions));
}

const BindingList& dispatcher_bindings(App& app) { return dispatch_of(app).binding_list; }
const CommandContext& app_command_context(App& app) { return dispatch_of(app).context; }

PaletteState& app_palette_state(App& app) { return made_dispatch(app).palette_state; }

void fill_menu_inputs(App& app, MenuInputs& in) {
  in.bindings = &dispatcher_bindings(app);
  in.routed = [&app](ActionTag tag) { return app_action_routed(app, tag); };
  const CommandContext& facts = app_command_context(app);
  in.has_document = facts.has_document;
  in.mixes_on_stored_values = mixes_on_stored_values(app);
  in.modes_on_linear_values = modes_on_linear_values(app);
  in.layer.has_document = facts.has_document;
  in.book_open = app.book_open;
  in.mode = app_document_mode(app);
  in.can_undo = facts.undo_len > 0;
  in.can_redo = facts.redo_len > 0;
  in.vector = facts.vector;
  in.recent_files = app.settings.recent_files;
  in.recent_books = app.settings.recent_books;
  in.view.frame_time = frame_time_shown(app);
  in.animation.animation_mode = in.mode == DocumentMode::Animation;
  in.animation.frame_count = facts.frame_count;
  in.animation.export_running = animation_export_running(app);
  if (app.live) {
    if (app.active_tab < app.tabs.size()) in.active_document_id = app.tabs[app.active_tab].id;
    in.canvas_width = app.live->content.width;
    in.canvas_height = app.live->content.height;
    in.resolution = app.live->content.dpi;
    // The zoom a user sees: canvas pixels per window pixel, not the factor over the fitted view.
    in.view.zoom = app_view_zoom_factor(app).value_or(app.live->view.zoom);
    in.view.mirrored_h = app.live->view.turn.view_mirrored_h;
    in.view.mirrored_v = app.live->view.turn.view_mirrored_v;
    const DocumentLayers& layers = app.live->content.layers_state;
    std::vector<LayerFacts> facts_of;
    facts_of.reserve(layers.layers.size());
    for (const Layer& l : layers.layers) {
      LayerFacts f;
      f.kind = l.adjustment ? LayerFacts::Kind::Adjustment
               : l.fill     ? LayerFacts::Kind::Fill
               : l.clone_source ? LayerFacts::Kind::Clone
               : l.colorize ? LayerFacts::Kind::ColorLink
               : l.graphic  ? LayerFacts::Kind::Graphic
               : l.text     ? LayerFacts::Kind::Text
                            : LayerFacts::Kind::Raster;
      f.locked = l.locked;
      f.has_clone_source = l.clone_source.has_value();
      f.has_mask = l.mask.has_value();
      f.has_vector_mask = l.vector_mask != nullptr;
      facts_of.push_back(f);
    }
    in.layer = layer_menu_flags(true, facts_of, layers.active_layer, bottom_is_paper_base(layers));
    if (auto why = active_layer_effects_unavailable_key(app)) in.commands.layer_effects_unavailable = std::string(tr(*why));
  }
  in.view.grid = app.settings.grid_on.value_or(false);
  in.view.snap_to_special_ruler = app_tool_settings(app).snap_enabled;
  in.view.editable_stroke_paths = stroke_lines_of(app).show_paths;
  in.view.grid_spacing = effective_grid_spacing(app.settings);
  in.view.canvas_scrollbars = app.settings.show_scrollbars.value_or(true);
  fill_selection_menu_inputs(app, in);
  fill_object_menu_inputs(app, in);
  fill_brush_cursor_menu_inputs(app, in);
  fill_display_menu_inputs(app, in);
  in.commands.edit_transform_available = edit_transform_available(app);
  in.commands.active_is_editable_stroke_layer = active_layer_holds_strokes(app);
  fill_proofing_menu_inputs(app, in);
  in.prefs.interface_scale = app.settings.ui_scale.value_or(1.0f);
  in.prefs.show_home_on_startup = app.settings.show_home_on_startup.value_or(true);
  in.prefs.outline_uneven_svg_strokes = app.settings.svg_outline_uneven_strokes;
  // This copy updates itself; the automatic check stays off until the user turns it on.
  in.help.in_app_updates = true;
  in.help.manual_url = installed_manual_url();
  in.prefs.update_checks_available = true;
  in.prefs.check_updates_automatically = app.settings.update_check_enabled.value_or(false);
  in.explicit_language = explicit_ui_language();
  in.system_language = detect_system_language();
}

void mark_unrouted_palette_rows(App& app, std::vector<PaletteRow>& rows) {
  AppDispatch& d = dispatch_of(app);
  const std::span<const CommandSpec> specs = command_specs();
  for (PaletteRow& row : rows) {
    if (row.reason) continue;
    const CommandSpec* spec = find_command_spec(specs, row.id);
    if (spec == nullptr) continue;
    std::optional<ActionTag> tag;
    if (const auto* action = std::get_if<AppAction>(&spec->action)) {
      tag = action->tag;
    } else {
      ActionRecorder recorder(d.context, d.binding_list);
      quoril::run_command(recorder, std::get<CommandId>(spec->action));
      if (recorder.runs_directly) continue;
      tag = recorder.tag;
      // A command only Vector mode carries out says so in the other modes.
      const CommandTag command = std::get<CommandId>(spec->action).tag;
      if (!tag && d.context.mode != DocumentMode::Vector &&
          (command == CommandTag::clone_graphic || command == CommandTag::unlink_graphic_clone)) {
        row.reason = tr("cmd.switch_to_vector_mode");
        continue;
      }
    }
    // A vector row runs through the vector command executor: its own action decides.
    if (tag == ActionTag::VectorCommand)
      if (const VectorCommandRow* v = find_vector_command(row.id)) tag = v->tag;
    if (!tag || !d.dispatcher.routes.has(*tag)) row.reason = tr("cmd.reason.not_available_yet");
  }
}

namespace {

FilterOpenRequest filter_open_request(const FilterDialogRequest& r) {
  return FilterOpenRequest{r.kind, r.values, r.flag, r.color};
}

}  // namespace

void handle_menu_requests(SelectionPart& app, const MenuOutputs& requests) {
  if (requests.filter_dialog) open_filter_dialog(app, filter_open_request(*requests.filter_dialog));
  (void)open_menu_dialogs(app, requests);
  if (requests.modify_selection)
    open_modify_selection_dialog(app, requests.modify_selection->kind, requests.modify_selection->amount);
  if (requests.channel_rename.open)
    open_rename_channel_dialog(app, requests.channel_rename.target, requests.channel_rename.text);
}

std::optional<StatusLine> take_dispatch_status(AppCore& app) {
  return app.dispatch ? std::exchange(app.dispatch->status, std::nullopt) : std::nullopt;
}

void set_app_keyboard_state(App& app, const AppKeyboardState& state) { dispatch_of(app).keyboard = state; }

bool app_text_field_focused(ToolsPart& app) {
  return app.dispatch && app.dispatch->keyboard.text_field_focused && !text_entry_open(app);
}

bool app_shortcuts_editor_open(App& app) { return made_dispatch(app).shortcuts_editor_open; }
const std::optional<CommandId>& app_shortcut_capture(App& app) { return made_dispatch(app).capture; }

void capture_shortcut_settings(AppCore& app) {
  if (app.dispatch) app.settings.shortcuts = shortcut_overrides_to_store(app.dispatch->binding_list);
}

namespace {

// The file commands (new, save, open, export) a chord runs; a field or a text block that has
// the keyboard is finished first, as the command's menu entry would, since a file command
// reads the document as it stands. The chords fields edit with (undo, copy, paste, select all)
// are none of these.
bool chord_runs_file_command(AppDispatch& d, const KeyInput& key, std::uint32_t modifiers) {
  const std::uint32_t held = modifiers & (kModControl | kModCommand | kModShift | kModAlt);
  if (key.state != ElementState::Pressed || key.repeat || (held & (kModControl | kModCommand)) == 0) return false;
  const KeyChord chord = chord_from_key(key.physical.code, true, (held & kModShift) != 0, (held & kModAlt) != 0);
  const auto id = find_chord_command(d.bindings(), chord, d.command_context().mode == DocumentMode::Vector);
  return id && id->tag <= CommandTag::export_png && id->tag >= CommandTag::new_document;
}

}  // namespace

bool file_chord_leaves_field(App& app, const KeyInput& key, std::uint32_t modifiers) {
  if (!app_text_field_focused(app)) return false;
  AppDispatch& d = dispatch_of(app);
  if (d.keyboard.command_palette_open || d.keyboard.modal_window) return false;
  return chord_runs_file_command(d, key, modifiers);
}

bool dispatch_app_key(App& app, const KeyInput& key, std::uint32_t modifiers) {
  if (key.state != ElementState::Pressed) return false;
  // A held Comma or Period keeps stepping the frames with the keyboard's own repeat; every
  // other key acts once per press.
  if (key.repeat && key.physical.code != "Comma" && key.physical.code != "Period") return false;
  AppDispatch& d = dispatch_of(app);
  // Enter and Escape in a focused text field (a typed transform number) belong to the field.
  if (key.physical.code == "Escape" && !d.keyboard.text_field_focused &&
      (cancel_stroke_line_gesture(app) || cancel_vector_mask_edit(app)))
    return true;
  if (!d.keyboard.text_field_focused && !text_entry_open(app) && raster_tool_key(app, key.physical.code)) return true;
  if (!d.keyboard.text_field_focused && !text_entry_open(app) &&
      vector_tool_key(app, key.physical.code, (modifiers & kModShift) != 0))
    return true;
  // With no session to end, Escape brings the hidden mode bar and its menus back.
  if (key.physical.code == "Escape" && (modifiers & (kModControl | kModCommand | kModShift | kModAlt)) == 0 &&
      !d.keyboard.text_field_focused && !text_entry_open(app)) {
    if (const MainUi* ui = ui_host_main_ui(app); ui && ui->canvas_focus) {
      dispatch_app_action(app, make_action<T::ToggleCanvasFocus>());
      return true;
    }
  }
  // Ctrl+Enter confirms an open text block; the field itself takes every other key.
  if (text_entry_open(app) && (modifiers & kModControl) != 0 &&
      (key.physical.code == "Enter" || key.physical.code == "NumpadEnter")) {
    finish_text_edit(app);
    return true;
  }
  const std::uint32_t held = modifiers & (kModControl | kModCommand | kModShift | kModAlt);
  // A command waiting for its new chord takes the key press, and nothing else sees it.
  if (d.capture) {
    const CaptureResult result =
        capture_shortcut_key(d.binding_list, *d.capture, key_code_from_physical(key.physical.code),
                             (held & (kModControl | kModCommand)) != 0, (held & kModShift) != 0, (held & kModAlt) != 0);
    if (result == CaptureResult::Bound || result == CaptureResult::Cancelled) d.capture.reset();
    if (result == CaptureResult::Bound) save_settings_or_notify(app);
    request_app_redraw(app);
    return true;
  }
  const KeyChord chord = chord_from_key(key.physical.code, (held & (kModControl | kModCommand)) != 0,
                                        (held & kModShift) != 0, (held & kModAlt) != 0);
  // A file command's chord pressed while a text block holds the keyboard runs as its menu
  // entry does: the text is placed first, and the command sees it.
  if (text_entry_open(app) && chord_runs_file_command(d, key, modifiers)) {
    finish_text_edit(app);
    d.keyboard.text_field_focused = false;  // the field went with the block
    d.refresh();
  }
  if (key.repeat) {
    // A repeat runs no bound command again, and steps only where the press would have.
    if (d.keyboard.text_field_focused || text_entry_open(app) ||
        find_chord_command(d.bindings(), chord, d.command_context().mode == DocumentMode::Vector))
      return false;
  } else if (dispatch_key_chord(d, chord)) {
    return true;
  }
  const ModalInputState taken = modal_input_state(d.modal);
  if (taken.keyboard_taken) return false;
  // The timeline's transport keys, without modifiers, in Animation mode.
  if (held == 0 && handle_timeline_key(app, key.physical.code)) return true;
  if ((held & (kModControl | kModCommand)) == 0 && (held & (kModShift | kModAlt)) != 0 &&
      extend_frame_selection(app, key.physical.code))
    return true;
  if (auto action = window_convention(app, key.physical.code, held)) {
    dispatch_app_action(app, std::move(*action));
    return true;
  }
  return false;
}

// ---- view and display preferences, and the crash log

namespace {

bool display_byte_on(const AppAction& action) {
  const auto* v = action.get<std::uint8_t>();
  return v != nullptr && *v != 0;
}

// Where the crash log is kept: the Help menu names it whether or not anything was written
// there yet. Looked up once, not on every frame the menus are drawn.
const std::optional<std::filesystem::path>& crash_log_location() {
  static const std::optional<std::filesystem::path> path = crash_log_path();
  return path;
}

}  // namespace

SnapOptions unpack_vector_snap(std::uint32_t packed) {
  auto flag = [packed](int i) { return ((packed >> (8 * i)) & 0xFFu) != 0; };
  return SnapOptions{flag(0), flag(1), flag(2), flag(3)};
}

void register_display_routes(DocumentsPart& app, ActionRoutes& r) {
  using T = ActionTag;
  DocumentsPart* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  // A stored flag, saved at once; those the canvas draws from also redraw it.
  auto store = [&add, a](ActionTag tag, std::optional<bool> AppSettings::*field, bool redraw) {
    add(tag, [a, field, redraw](AppAction&& action) {
      a->settings.*field = display_byte_on(action);
      save_settings_or_notify(*a);
      if (redraw) request_app_redraw(*a);
    });
  };
  store(T::SetToolStripCaptions, &AppSettings::tool_strip_captions, false);
  store(T::SetTransparencyCheckerboard, &AppSettings::transparency_checker, true);
  store(T::SetCopyHeldDrawing, &AppSettings::hold_fork_copies, false);
  add(T::ToggleRulers, [a](AppAction&&) {
    a->settings.vector_rulers = !a->settings.vector_rulers.value_or(false);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  // Smart guides are on until the user turns them off.
  add(T::ToggleSmartGuides, [a](AppAction&&) {
    a->settings.smart_guides = !a->settings.smart_guides.value_or(true);
    save_settings_or_notify(*a);
  });
  add(T::SetVectorSnap, [a](AppAction&& action) {
    const auto* packed = action.get<std::uint32_t>();
    if (packed == nullptr) return;
    a->settings.vector_snap = unpack_vector_snap(*packed);
    save_settings_or_notify(*a);
  });
  // Editing the resolution field or the page colour again starts a new undo step rather than
  // joining the last.
  add(T::ClearUndoMergeFlag, [a](AppAction&&) {
    if (!a->live || !a->live->content.undo_history) return;
    a->live->content.undo_history->merge.resolution = false;
    a->live->content.undo_history->merge.page_color = false;
  });
  // The desktop opens the log; a failure to start its opener changes nothing here. Before
  // anything was written there, the status line says so instead.
  add(T::ShowCrashLog, [a](AppAction&& action) {
    const auto* path = action.get<std::filesystem::path>();
    if (path == nullptr) return;
    std::error_code missing;
    if (!std::filesystem::exists(*path, missing)) {
      show_status(*a, std::string(tr("notice.crash_log.none")), "", false);
      return;
    }
    (void)system_process_launcher()(open_folder_argv(*path));
  });
}

void fill_display_menu_inputs(AppCore& app, MenuInputs& in) {
  const AppSettings& s = app.settings;
  in.view.tool_strip_captions = s.tool_strip_captions.value_or(true);
  in.view.transparency_checkerboard = s.transparency_checker.value_or(false);
  in.view.smart_guides = s.smart_guides.value_or(true);
  const SnapOptions snap = s.vector_snap.value_or(SnapOptions{});
  in.view.vector_snap = {snap.anchors, snap.guides, snap.grid, snap.edges};
  in.prefs.copy_held_drawing = s.hold_fork_copies.value_or(false);
  in.help.crash_log_path = crash_log_location();
}

}  // namespace quoril
