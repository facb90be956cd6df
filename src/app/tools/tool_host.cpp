#include "app/tools/tool_host.h"

#include "app/tools/stroke_lines_host.h"
#include "ui/tools/vector_panel_state.h"
#include "ui/vector/vector_panels.h"
#include "app/tools/colorize_host.h"

#include <imgui.h>

#include "app/app.h"
#include "app/tools/aid_tools_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/canvas/view_aids_host.h"
#include "app/workspace_state.h"
#include "brush/brush_preset.h"
#include "brush/library/brush_library_state.h"
#include "brush/library/brush_params.h"
#include "document/view_aids.h"
#include "tools/paint/stroke_snap.h"
#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/dock/panel_tab.h"
#include "ui/main_ui.h"
#include "ui/tools/paint_target_chips.h"
#include "ui/tools/tool_options_view.h"
#include "ui/tools/panel_tool_options.h"
#include "ui/tools/vector_tool_options.h"
#include "ui/tools/tool_settings.h"
#include "ui/tools/tool_settings_panel.h"
#include "ui/tools/tool_strip_view.h"
#include "app/tools/panel_tool_host.h"
#include "app/tools/vector_tools_host.h"

namespace quoril {

struct ToolHostState {
  ToolSettings settings;
  StrokeSnapState snap;  // of the brush stroke in progress
  bool unsaved = false;  // a stored value changed; saved once no button is held
};

namespace {

using T = ActionTag;

constexpr ActionTag kToolActions[] = {
    T::SelectTool, T::SetSmudgeSampleShare, T::SetSmudgeSampleAllLayers, T::SetEraserVectorMode, T::SetEraseMode,
    T::SetBrushColor, T::SetSmartShape, T::SetCloneAligned, T::SetShapeFilled, T::SetShapeLineWidth,
    T::SetTransformMode, T::SetMeshGridSize, T::SetFillTolerance, T::SetFillContiguous, T::SetFillExpand,
    T::SetFillExpandMode, T::SetFillCloseGap, T::SetFillReferenceAllLayers, T::SetFillReferImageBorder,
    T::SetFillAntiAlias, T::SetFillSoftEdge, T::SetEyedropperSample, T::SetFillGradient, T::SetSelectionMode,
    T::SetSelectionFeather, T::ToggleSnap, T::SetSnapMagnetism, T::ToggleGridSnap, T::SetLiquefyMode,
    T::SetLiquefySize, T::SetLiquefyStrength, T::SetLiquefyReverse, T::SetEyedropperRadius,
    T::SetEyedropperSampleMerged, T::SetSymmetrySegments, T::ToggleSymmetryMirror, T::TogglePerspectiveGrid,
    T::SetPerspectiveGridDensity, T::SetColorizeWidth, T::ColorizeClear, T::ColorizeWalls, T::ColorizeDropLeaks,
    T::ColorizeRecompute, T::SetFillSampleMerged,
};

void save_now(ToolsPart& app) {
  if (app.tool_host) app.tool_host->unsaved = false;
  save_settings_or_notify(app);
}

BrushLibraryState& library_for_active_tool(App& app);

void tool_action(App& app, AppAction&& action) {
  ToolHostState& host = *app.tool_host;
  const ToolId before = host.settings.active;
  // Transform and Layer Move on an editable stroke layer are the Object tool over the lines
  // inside the pixel selection (all of them without one).
  if (const auto* chosen = action.get<std::uint8_t>(); action.tag == T::SelectTool && chosen &&
      (*chosen == tool::kTransform || *chosen == tool::kLayerMove) && select_lines_for_transform(app))
    action = make_action<T::SelectTool>(static_cast<std::uint8_t>(tool::kOperate));
  const ToolActionResult r = apply_tool_action(host.settings, action);
  apply_colorize_option(app, action);  // Lines stop color and Drop leaks reach the colour layer too
  // A running Free Transform takes the mode, even the one already chosen.
  if (action.tag == T::SetTransformMode && set_transform_session_mode(app, host.settings.transform_mode))
    request_app_redraw(app);
  if (r == ToolActionResult::Ignored || r == ToolActionResult::NotMine) return;
  if (host.settings.active != before) cancel_gradient_stop_pick(app);
  if (action.tag == T::SelectTool) {
    sync_canvas_tool(app, host.settings.active);
    (void)library_for_active_tool(app);  // the new tool's brush is the one in use at once
    aid_tool_chosen(app, host.settings.active);
    text_tool_chosen(app, host.settings.active);
    vector_tool_chosen(app, host.settings.active);
  }
  if (r == ToolActionResult::ChangedSave) host.unsaved = true;
  request_app_redraw(app);
}

// Giving a tool its own slot and putting it back change the raster strip.
void strip_action(ToolsPart& app, AppAction&& action) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return;
  bool changed = false;
  if (const auto* own = action.get<payload::U8x2>(); own && action.tag == T::SetToolStripSlot) {
    changed = move_tool_to_own_slot(ui->strips.raster, own->a, own->b);
  } else if (const auto* tool = action.get<std::uint8_t>(); tool && action.tag == T::ClearToolStripSlot) {
    changed = merge_tool_into_group(ui->strips.raster, *tool);
  } else if (action.tag == T::ResetToolLayout) {
    // The strip of the mode in use goes back to its default order; the reset is always saved.
    if (ui->docks.mode == DockMode::Vector) ui->strips.vector = default_vector_tool_strip_groups();
    else ui->strips.raster = default_tool_strip_groups();
    changed = true;
  }
  if (changed) save_now(app);
  request_app_redraw(app);
}

constexpr const char* kEraserRecord = "Eraser";

// The library's brush for the active tool: the eraser brush for the Eraser, the blending
// brush for Smudge and Blur, else the painting brush. The library follows the tool here too,
// so a value set right after a tool change lands on the new tool's brush.
BrushLibraryState& library_for_active_tool(App& app) {
  BrushLibraryState& lib = app.tools_asks.app_brush_library(app);
  const ToolId active = app.tool_host ? app.tool_host->settings.active : tool::kBrush;
  if (lib.active_tool != active) switch_brush_tool(lib, active);
  return lib;
}

BrushToolValues values_of(const BrushPreset& p) { return {p.size, p.hardness, p.opacity, p.flow}; }

// The preferences' record of a tool's own brush.
ToolBrush tool_brush_record(const BrushPreset& p) {
  return ToolBrush{p.size, p.hardness, p.flow, p.stabilization, p.auto_spacing, p.auto_spacing_coefficient,
                   p.tail_aggressiveness};
}

// Size, hardness, opacity and flow go to the brush in use: the one owner of those values,
// which the brush settings panel edits too.
void brush_value_action(App& app, AppAction&& action) {
  BrushLibraryState& lib = library_for_active_tool(app);
  BrushToolValues v = values_of(current_brush_preset(lib));
  const BrushToolValues before = v;
  if (apply_brush_value_action(v, action) != ToolActionResult::ChangedSave) return;
  BrushPreset& preset = current_brush_preset_mut(lib);
  if (v.size != before.size) set_brush_param(preset, BrushParam::Size, v.size);
  if (v.hardness != before.hardness) set_brush_param(preset, BrushParam::Hardness, v.hardness);
  if (v.opacity != before.opacity) set_brush_param(preset, BrushParam::Opacity, v.opacity);
  if (v.flow != before.flow) set_brush_param(preset, BrushParam::Flow, v.flow);
  app.tool_host->unsaved = true;
  request_app_redraw(app);
}

}  // namespace

ToolHostState& made_tool_host(App& app) {
  if (app.tool_host) return *app.tool_host;
  app.tool_host = std::make_shared<ToolHostState>();
  ToolSettings& s = app.tool_host->settings;
  restore_tool_settings(s, app.settings);
  // The eraser brush is kept in the preferences, not in the brush library's file.
  BrushLibraryState& lib = app.tools_asks.app_brush_library(app);
  if (const auto it = app.settings.tool_brushes.find(kEraserRecord); it != app.settings.tool_brushes.end()) {
    const ToolBrush stored = bounded_tool_brush(it->second, tool_brush_record(lib.eraser_brush));
    BrushPreset& eraser = lib.eraser_brush;
    eraser.size = stored.size;
    eraser.hardness = stored.hardness;
    eraser.flow = stored.flow;
    eraser.stabilization = stored.stabilization;
    eraser.auto_spacing = stored.auto_spacing;
    eraser.auto_spacing_coefficient = stored.auto_spacing_coefficient;
    eraser.tail_aggressiveness = stored.tail_aggressiveness;
  }
  for (ActionTag tag : {T::SetBrushSize, T::SetBrushHardness, T::SetBrushOpacity, T::SetBrushFlow}) {
    if (!app.asks.app_action_routed(app, tag))
      app.asks.add_app_route(app, tag, [a = &app](AppAction&& act) { brush_value_action(*a, std::move(act)); });
  }
  // Routes the App has not given another owner yet; a later owner of one of these tags
  // registers before the first frame and keeps it.
  for (ActionTag tag : kToolActions) {
    if (!app.asks.app_action_routed(app, tag)) app.asks.add_app_route(app, tag, [a = &app](AppAction&& act) { tool_action(*a, std::move(act)); });
  }

  if (!app.asks.app_action_routed(app, T::SetTransformField))
    app.asks.add_app_route(app, T::SetTransformField, [a = &app](AppAction&& act) {
      if (const auto* v = act.get<payload::U32F32>()) (void)set_transform_session_number(*a, v->a, v->b);
    });
  for (ActionTag tag : {T::SetToolStripSlot, T::ClearToolStripSlot, T::ResetToolLayout}) {
    if (!app.asks.app_action_routed(app, tag)) app.asks.add_app_route(app, tag, [a = &app](AppAction&& act) { strip_action(*a, std::move(act)); });
  }
  return *app.tool_host;
}

namespace {

// A held slider or button writes the preferences once, when it is let go.
void save_when_released(ToolsPart& app) {
  if (app.tool_host && app.tool_host->unsaved && !ImGui::IsAnyMouseDown()) save_now(app);
}

}  // namespace

ToolSettings& app_tool_settings(ToolsPart& app) {
  return (app.tool_host ? *app.tool_host : app.tools_asks.make_tool_host(app)).settings;
}

std::optional<ToolId> app_active_tool(const ToolsPart& app) {
  if (!app.tool_host) return std::nullopt;
  return app.tool_host->settings.active;
}

void draw_tool_strip(App& app, const VectorPanelState& vector_state, const UiRect& area, std::vector<AppAction>& actions) {
  (void)area;
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return;
  ToolSettings& s = made_tool_host(app).settings;
  sync_canvas_tool(app, s.active);
  const bool vector = ui->docks.mode == DockMode::Vector;
  ToolStripInput in;
  const ToolStripLayout strip = strip_with_book_tools(app, vector ? ui->strips.vector : ui->strips.raster);
  in.layout = &strip;
  in.vector_mode = vector;
  in.captions = app.settings.tool_strip_captions.value_or(true);
  in.active = s.active;
  PaintTargetState paint;
  if (vector) {
    paint = app_paint_target_state(app, vector_state);
    in.paint = &paint;
  }
  tool_strip_panel(ui->ui, in, actions);
  save_when_released(app);
}

namespace {

// What the options bar and the Tool Settings panel show; `gradient` holds the live gradient
// the input points at.
ToolOptionsBarInput bar_input(App& app, ToolGradient& gradient) {
  ToolSettings& s = made_tool_host(app).settings;
  if (const ViewAids* aids = live_view_aids(app)) s.guide_count = aids->guides.size();
  // The grid counts wait while a mesh is open: a click on one would otherwise commit the
  // warp in progress before the count is stored.
  s.mesh_session_open = open_transform_session(app) == tool::kMesh;
  ToolOptionsBarInput in;
  in.settings = &s;
  const BrushPreset& brush = current_brush_preset(library_for_active_tool(app));
  in.brush = values_of(brush);
  in.round_tip = brush.tip == nullptr && brush.extra_tips.empty();
  const CommandContext& facts = app.asks.app_command_context(app);
  in.can_undo = facts.undo_len > 0;
  in.can_redo = facts.redo_len > 0;
  const BindingList& bindings = app_bindings(app);
  in.undo_chord = shortcut_label(bindings, CommandId::named(CommandTag::undo));
  in.redo_chord = shortcut_label(bindings, CommandId::named(CommandTag::redo));
  in.facts.shape_filled = s.shape_filled;
  in.facts.fill_expand = s.fill_expand;
  in.facts.vector_strokes_layer = active_layer_holds_vector_strokes(app);
  fill_line_tool_options(app, in);
  gradient = app.tools_asks.app_tool_gradient(app);
  in.gradient = &gradient;
  in.main_color = s.brush_color;
  in.colorize_target = active_colorize_target(app);
  in.transform_numbers = transform_session_numbers(app);
  in.facts.transform_fields = in.transform_numbers.has_value();
  fill_aid_tool_options(app, in);
  in.facts.symmetry_kind = in.symmetry_kind;
  in.facts.perspective_mode = in.perspective_mode;
  in.text_style_row = text_tool_bar_style_row(app);
  in.facts.text_editing = static_cast<bool>(in.text_style_row);
  return in;
}

// The bar's input with the values it points at: the live gradient, and the vector tools'
// and the Panel tool's states.
struct BarInputs {
  ToolGradient gradient;
  VectorToolBarState vector;
  PanelToolState panel;
  ToolOptionsBarInput bar;
  BarInputs(App& app, const VectorPanelState& frame) : panel(app_panel_tool_state(app)), bar(bar_input(app, gradient)) {
    MainUi* ui = ui_host_main_ui(app);
    if (ui != nullptr && ui->docks.mode == DockMode::Vector) {
      vector = app_vector_tool_bar_state(app);
      vector.chips = app_paint_target_state(app, frame);
      fill_vector_tool_bar_state(app, frame, vector);
      vector.area_text = type_tool_area_text(app);
      vector.text_edit_open = text_edit_session_open(app);
      vector.text_style_rows = type_row_text_style(app, frame);
      vector.transform_rows = [&app, &frame](std::vector<AppAction>& out) {
        object_transform_rows(app.tools_asks.build_object_properties_summary_from(app, frame), out);
      };
      vector.align_rows = [&app, &frame](std::vector<AppAction>& out) {
        align_distribute_section(app.tools_asks.build_object_properties_summary_from(app, frame), ui_host_context(app), out);
      };
      bar.vector = &vector;
    }
    bar.panel = &panel;
  }
  BarInputs(const BarInputs&) = delete;
  BarInputs& operator=(const BarInputs&) = delete;
};

}  // namespace

void draw_tool_options_bar(App& app, const VectorPanelState& vector, const UiRect& area, std::vector<AppAction>& actions) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return;
  BarInputs inputs(app, vector);
  tool_options_bar_container(ui->ui, area, inputs.bar, actions);
}

void tool_settings_panel_body(App& app, const VectorPanelState& vector, std::vector<AppAction>& actions) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return;
  BarInputs inputs(app, vector);
  ToolSettingsPanelInput in;
  in.bar = &inputs.bar;
  in.gradient_section = [&] { app.tools_asks.gradient_options_body(app, actions); };
  in.brush_section = [&] { app.tools_asks.brush_panel_body(app, PanelTab::BrushSettings, actions); };
  in.text_section = text_tool_panel_section(app, actions);
  tool_settings_panel(ui->ui, in, actions);
  save_when_released(app);
}

bool tool_stroke_erases(App& app, ToolId tool) {
  const ToolSettings& s = made_tool_host(app).settings;
  return tool == tool::kEraser || (is_painting_tool_id(tool) && s.erase_mode);
}

std::array<float, 2> snap_brush_point(App& app, std::uint8_t phase, std::array<float, 2> point, float zoom) {
  ToolHostState& host = made_tool_host(app);
  const ToolSettings& s = host.settings;
  SnapAids aids;
  std::vector<SnapGuide> guides;
  add_view_aids_to_snap(app, aids, guides);
  aids.ruler_snapping = s.snap_enabled;
  aids.grid_railing = s.grid_snap;
  aids.grid_spacing = effective_grid_spacing(app.settings);
  aids.magnetism = s.snap_magnetism;
  aids.zoom = zoom;
  const SnapPoint p = snap_stroke_point(host.snap, aids, phase, {point[0], point[1]});
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

bool step_tool_brush_size(App& app, bool larger) {
  (void)made_tool_host(app);
  // Tools without a brush of their own (fill, selections...) step the current brush, so
  // the size is ready when the artist goes back to painting.
  const float size = current_brush_preset(library_for_active_tool(app)).size;
  if (const auto next = stepped_tool_size(size, larger, kBrushSizeMin, kBrushSizeMax))
    run_app_action(app, make_action<T::SetBrushSize>(*next));
  return true;
}

namespace {

// The brush Smudge and Blur paint with: the one in use while either is the tool, else the one
// they will take up again.
const BrushPreset* blending_brush(const BrushLibraryState& lib) {
  if (lib.active_tool == kBrushToolSmudge || lib.active_tool == kBrushToolBlur) return &current_brush_preset(lib);
  const auto i = remembered_brush_for_tool(kBrushToolSmudge, lib.tool_brush_names, lib.library.presets);
  return i ? &lib.library.presets[*i] : nullptr;
}

}  // namespace

void capture_tool_host_settings(App& app) {
  if (!app.tool_host) return;
  capture_tool_settings(app.tool_host->settings, app.settings);
  if (!app.brush_host) return;
  // The size is remembered by brush name; the eraser's and blending brushes in their own
  // records.
  BrushLibraryState& lib = app.tools_asks.app_brush_library(app);
  const BrushPreset& painting = current_library_brush(lib);
  app.settings.brush_sizes[painting.name] = painting.size;
  app.settings.tool_brushes[kEraserRecord] = tool_brush_record(lib.eraser_brush);
  if (const BrushPreset* blending = blending_brush(lib)) {
    app.settings.tool_brushes["Smudge"] = tool_brush_record(*blending);
    app.settings.tool_brushes["Blur"] = tool_brush_record(*blending);
  }
  // Each tool's brush choice and each brush's folder, as the library holds them now.
  remember_tool_brush(lib, lib.active_tool);
  app.settings.paint_brushes = lib.tool_brush_names;
  app.settings.brush_folders.clear();
  for (const BrushPreset& p : lib.library.presets) app.settings.brush_folders[brush_key(p)] = p.category;
}

std::optional<float> stepped_tool_size(float value, bool larger, float lo, float hi) {
  if (!std::isfinite(value)) return std::nullopt;
  const float step = std::max(value * 0.1f, 1.0f);
  const float next = std::clamp(larger ? value + step : value - step, lo, hi);
  if (std::abs(next - value) < std::numeric_limits<float>::epsilon()) return std::nullopt;
  return next;
}

}  // namespace quoril
