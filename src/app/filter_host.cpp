/*
 * Lets the user try a filter on one layer by swapping that layer's tiles while the document itself
 * stays unrecorded. Opening checks the target, reads the pixels back, keeps the old tiles in the
 * dialog state and starts a preview session; each frame polls that session, draws the controls and
 * asks for a new preview when a setting changes. Applying and cancelling both start from the kept
 * tiles, and both destroy the state, so no reference to it may be used after close_dialog. The
 * layer is found again by id at each step, because it may have gone since the dialog opened.
 */
#include "app/filter_host.h"
#include "app/layers_panel_host.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/canvas_view_input.h"
#include "app/live_document.h"
#include "app/recovery.h"
#include "color/commands/filter_preview.h"
#include "color/commands/filter_target.h"
#include "color/panels/filter_panel_model.h"
#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "ui/commands/value_format.h"

namespace quoril {

// The menus number the filters from 4 (Hue / Saturation); the settings from 0.
constexpr std::uint8_t kMenuKindOffset = 4;

// The preview numbers tie the dialog to its session: wanted is the generation last requested,
// shown the one whose pixels the layer holds. While they differ and the preview is on, frames keep
// being requested.
struct FilterDialogState {
  std::uint64_t layer_id = 0;
  TileGrid original;  // the layer's tiles when the dialog opened: what Cancel gives back
  TileOccupancy original_occupancy;
  FilterSettings settings;
  std::unique_ptr<FilterPreviewSession> session;
  std::uint64_t wanted = 0;   // the newest preview asked for
  std::uint64_t shown = 0;    // the preview the layer shows (0: the kept tiles)
  bool preview = true;
  bool placed = false;        // the window was placed at the canvas centre once
};

// Defined here because the header only declares the state, and delete needs the complete type.
void FilterDialogDeleter::operator()(FilterDialogState* state) const { delete state; }

namespace {

FilterSettings settings_from_request(const FilterOpenRequest& r) {
  if (r.kind < kMenuKindOffset) return {};
  // Menu kind 4 becomes settings kind 0, and 21 becomes 17. Smaller kinds returned above, since
  // the subtraction would wrap in the narrow type.
  FilterSettings s = new_filter_settings(static_cast<std::uint8_t>(r.kind - kMenuKindOffset));
  const auto& v = r.values;
  // Each filter reads the shared value slots in its own way; a filter without a branch here keeps
  // the defaults from new_filter_settings.
  std::visit(
      [&](auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, GaussianBlurFilter>) {
          f.radius = v[0];
        } else if constexpr (std::is_same_v<F, LensBlurFilter>) {
          // Clamped before the cast because converting a negative or too large float to an
          // unsigned integer is undefined: -3 gives 0, 12.7 gives 12 and 2500 gives 1000.
          f.radius = static_cast<std::uint32_t>(std::clamp(v[0], 0.0f, 1000.0f));
        } else if constexpr (std::is_same_v<F, MotionBlurFilter>) {
          f.angle = v[0];
          f.distance = static_cast<std::uint32_t>(std::clamp(v[1], 0.0f, 1000.0f));
        } else if constexpr (std::is_same_v<F, SharpenData>) {
          f.amount = v[0];
          f.radius = v[1];
          f.lightness_only = r.flag != 0;
        } else if constexpr (std::is_same_v<F, MedianFilter>) {
          f.radius = static_cast<std::uint32_t>(std::clamp(v[0], 0.0f, 1000.0f));
          f.percentile = v[1];
        } else if constexpr (std::is_same_v<F, EmbossFilter>) {
          f.light_angle = v[0];
          f.amount = v[1];
        } else if constexpr (std::is_same_v<F, EdgeDetectFilter>) {
          f.invert = r.flag != 0;
        } else if constexpr (std::is_same_v<F, HalftoneParams>) {
          f.frequency = v[0];
          f.angle = v[1];
          f.density = v[2];
        } else if constexpr (std::is_same_v<F, ColorToAlphaFilter>) {
          f.transparency = v[0];
          f.opacity = v[1];
          f.color = Rgb8{r.color[0], r.color[1], r.color[2]};
        }
      },
      s);
  // The menus' values go through the panel's own clamps.
  (void)apply_panel_rules(s, false);
  return s;
}

// Null when the document or the layer is gone. The pointer goes into the layer list, so take it
// afresh rather than keep it across changes to that list.
Layer* dialog_layer(App& app, const FilterDialogState& state) {
  if (!app.live) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  const auto index = layer_index_of(layers, state.layer_id);
  return index ? &layers.layers[*index] : nullptr;
}

// The flag makes the canvas composite again and the redraw request brings the frame that does it;
// both are needed for new tiles to appear.
void composite_again(App& app) {
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

// The layer shows the kept tiles again.
void show_original(App& app, FilterDialogState& state) {
  // When shown is 0 the layer already has its kept tiles, so nothing is copied or composited.
  if (Layer* layer = dialog_layer(app, state); layer && state.shown != 0) {
    layer->tiles = state.original;
    layer->occupancy = state.original_occupancy;
    state.shown = 0;
    composite_again(app);
  }
}

// A grid of the canvas from straight sRGB pixels (the filters' form).
std::optional<TileGrid> grid_from_straight(App& app, std::vector<std::uint8_t> pixels) {
  // Reads app.live unchecked: callers must have found the layer through dialog_layer first, which
  // fails without a document.
  const LoadedDocument& doc = app.live->content;
  // The product is taken in size_t because a large canvas overflows 32 bits: 40000 x 30000 x 4 is
  // 4,800,000,000 bytes.
  if (pixels.size() != std::size_t{doc.width} * doc.height * 4) return std::nullopt;
  premultiply_linear_pixels(pixels);
  TileGrid grid = grid_from_rgba(app.store, pixels, doc.width, doc.height);
  // The grid gets the document's tile count, so its indices match those used for the undo step and
  // the occupancy.
  grid.resize(doc.layers_state.tile_count);
  return grid;
}

void show_preview(App& app, FilterDialogState& state, FilterPreviewResult result) {
  Layer* layer = dialog_layer(app, state);
  // A result can arrive after the Preview box was cleared; dropping it here keeps the original
  // tiles on the layer.
  if (layer == nullptr || !state.preview) return;
  auto grid = grid_from_straight(app, std::move(result.pixels));
  if (!grid) return;
  layer->tiles = std::move(*grid);
  layer->occupancy = tile_occupancy(layer->tiles, app.live->content.layers_state.tiles_across);
  state.shown = result.generation;
  composite_again(app);
}

// With the preview off nothing is requested and wanted keeps its old number; ticking the box again
// requests the settings as they are then.
void request_preview(FilterDialogState& state) {
  if (state.preview) state.wanted = state.session->request(state.settings);
}

void close_dialog(App& app) { app.filter_dialog.reset(); }

std::optional<ParamId> param_id_named(std::string_view name) {
  for (int id = 0; id < kParamCount; ++id)
    if (param_name(static_cast<ParamId>(id)) == name) return static_cast<ParamId>(id);
  return std::nullopt;
}

// The parameter rows; true when a value changed.
bool draw_rows(FilterDialogState& state) {
  bool changed = false;
  // The rows are rebuilt each frame and point into the settings, so the widgets below edit the
  // filter's values in place.
  const std::vector<PanelRow> rows = filter_panel_rows(state.settings);
  for (const PanelRow& row : rows) {
    // The address of the edited field serves as the ImGui id, which keeps rows with equal labels
    // apart.
    ImGui::PushID(row.value ? static_cast<const void*>(row.value)
                            : row.int_value ? static_cast<const void*>(row.int_value) : static_cast<const void*>(row.flag));
    std::string label(row.label);
    std::string hover(row.hover);
    if (!row.param.empty()) {
      // A known parameter name replaces the row's label, but its hover text is used only when the
      // row brings none. An unknown name leaves the row's own label.
      if (auto id = param_id_named(row.param)) {
        const ParamLabels labels = param_labels(*id);
        label = std::string(labels.word);
        if (hover.empty()) hover = std::string(labels.hover);
      }
    }
    switch (row.kind) {
      case PanelRowKind::Float:
        if (row.value) changed |= ImGui::SliderFloat(label.c_str(), row.value, row.min, row.max, "%.2f");
        break;
      case PanelRowKind::Int:
        if (row.int_value) {
          // SliderInt edits a signed int, so a copy is edited and stored back with negatives
          // raised to 0.
          int v = static_cast<int>(*row.int_value);
          if (ImGui::SliderInt(label.c_str(), &v, static_cast<int>(row.min), static_cast<int>(row.max))) {
            *row.int_value = static_cast<std::uint32_t>(std::max(0, v));
            changed = true;
          }
        }
        break;
      case PanelRowKind::Check:
        if (row.flag) changed |= ImGui::Checkbox(label.c_str(), row.flag);
        break;
    }
    // IsItemHovered asks about the last item drawn, so this must directly follow the row's widget.
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    ImGui::PopID();
  }
  // ImGui lets a user type a value beyond a slider's ends, so the panel's rules run over the
  // settings after any change, before they are requested as a preview.
  if (changed) (void)apply_panel_rules(state.settings, false);
  return changed;
}

}  // namespace

void open_filter_dialog(App& app, const FilterOpenRequest& request) {
  // Cancelling first puts the real tiles back on the layer. Otherwise a second dialog on it would
  // keep the first one's preview as its original.
  if (app.filter_dialog) cancel_filter_dialog(app);
  if (!app.live || !app.store) return;
  FilterSettings settings = settings_from_request(request);
  if (!filter_kind_of(settings)) return;
  // Paint in progress is settled before the layer is looked up and its pixels are read, so the
  // filter works on the finished stroke.
  settle_canvas_paint(app);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // Also catches an empty layer list, where no index is valid.
  if (layers.active_layer >= layers.layers.size()) return;
  const Layer& layer = layers.layers[layers.active_layer];

  FilterTargetInputs in;
  in.document_open = true;
  in.mask_editing = painting_on_layer_mask(app);
  in.locked = layer.locked;
  in.lock_transparency = layer.transparency_locked;
  in.has_mask = layer.mask.has_value();
  in.mask_enabled = layer.mask && layer.mask->enabled;
  in.clone = layer.clone_source.has_value();
  in.text = layer.text != nullptr;
  in.vector = layer.vector_strokes != nullptr || layer.graphic != nullptr;
  in.fill = layer.fill != nullptr;
  in.adjustment = layer.adjustment != nullptr;
  in.colorize = layer.colorize != nullptr;
  in.color_to_alpha = std::holds_alternative<ColorToAlphaFilter>(settings);
  const FilterTargetDecision decision = check_filter_target(in);
  if (decision.target != FilterTarget::LayerPixels) {
    // Filtering a layer mask comes with mask painting; until then it is refused like the rest.
    const std::string text = decision.target == FilterTarget::LayerMask
                                 ? std::string("Filters act on the layer's pixels only for now.")
                                 : decision.text;
    // A decision without a refusal slot ends the request with no notice, except for a mask target,
    // which has its own text.
    if (decision.slot != RefusalSlot::None || decision.target == FilterTarget::LayerMask)
      show_notice(app, decision.title.empty() ? std::string("Cannot Filter") : decision.title, text);
    return;
  }
  auto pixels = read_grid_pixels(app.store, layer.tiles, doc.width, doc.height);
  if (!pixels) {
    show_notice(app, "Cannot Filter", "The layer's pixels could not be read from the graphics card.");
    return;
  }
  // The session works on straight pixels, while tiles hold premultiplied ones; grid_from_straight
  // makes the way back.
  unpremultiply_linear_pixels(*pixels);

  // The state is filled completely before the app receives it, so the early returns above leave no
  // half-open dialog.
  auto state = std::unique_ptr<FilterDialogState, FilterDialogDeleter>(new FilterDialogState);
  state->layer_id = layer.id;
  state->original = layer.tiles;
  state->original_occupancy = layer.occupancy;
  state->settings = std::move(settings);
  FilterPreviewSource source;
  source.pixels = std::move(*pixels);
  source.width = doc.width;
  source.height = doc.height;
  // A document without a positive resolution is filtered as if it had 96 dpi.
  source.resolution_dpi = doc.dpi > 0 ? static_cast<float>(doc.dpi) : 96.0f;
  source.lock_transparency = layer.transparency_locked;
  state->session = std::make_unique<FilterPreviewSession>(std::move(source));
  request_preview(*state);
  app.filter_dialog = std::move(state);
  request_app_redraw(app);
}

bool filter_dialog_open(const App& app) { return app.filter_dialog != nullptr; }

bool apply_filter_dialog(App& app) {
  if (!app.filter_dialog) return false;
  FilterDialogState& state = *app.filter_dialog;
  Layer* layer = dialog_layer(app, state);
  if (layer == nullptr || !app.live->content.undo_history) {
    close_dialog(app);
    return true;
  }
  // The undo step keeps the tiles the layer had before the dialog, not a preview's.
  layer->tiles = state.original;
  layer->occupancy = state.original_occupancy;
  state.shown = 0;
  // Neutral settings give no grid, so OK then only closes the dialog, with the original tiles in
  // place and no undo step. Otherwise the kept pixels are filtered during this call, not taken
  // from a preview.
  auto grid = filter_settings_is_neutral(state.settings)
                  ? std::nullopt
                  : grid_from_straight(app, state.session->apply(state.settings));
  if (grid) {
    LoadedDocument& doc = app.live->content;
    // The undo step is pushed while the layer still holds its original tiles; the filtered grid
    // goes in only if that succeeds, so a failure leaves the layer unchanged.
    if (auto pushed = push_layer_tiles_undo(*doc.undo_history, *app.store, *layer,
                                            identity_index_list(doc.layers_state.tile_count));
        pushed) {
      layer->tiles = std::move(*grid);
      layer->occupancy = tile_occupancy(layer->tiles, doc.layers_state.tiles_across);
      // Previews leave the revision alone; only an applied filter counts as a change to the
      // document.
      ++doc.layers_state.revision;
      note_layer_change(app, std::chrono::steady_clock::now());
    } else {
      show_notice(app, "Cannot Filter", "The layer's pixels could not be read from the graphics card.");
    }
  }
  close_dialog(app);
  composite_again(app);
  return true;
}

void cancel_filter_dialog(App& app) {
  if (!app.filter_dialog) return;
  // Must come before close_dialog, which destroys the state that holds the kept tiles.
  show_original(app, *app.filter_dialog);
  close_dialog(app);
  composite_again(app);
}

void settle_filter_preview(App& app) {
  if (!app.filter_dialog) return;
  FilterDialogState& state = *app.filter_dialog;
  if (state.wanted == 0) return;
  // Blocks until the newest requested generation is ready, unlike the poll in filter_dialog_frame.
  if (auto result = state.session->wait_for(state.wanted)) show_preview(app, state, std::move(*result));
}

void filter_dialog_frame(App& app, std::vector<AppAction>& actions) {
  (void)actions;
  if (!app.filter_dialog) return;
  FilterDialogState& state = *app.filter_dialog;
  // With the layer gone there is nothing to give the tiles back to, so the dialog just closes.
  if (dialog_layer(app, state) == nullptr) {
    close_dialog(app);
    return;
  }
  if (auto result = state.session->poll()) show_preview(app, state, std::move(*result));
  if (state.wanted != state.shown && state.preview) request_app_redraw(app);  // keep polling

  const auto kind = filter_kind_of(state.settings);
  // ImGui takes the window's identity from the part after ###, so the visible title can vary while
  // the window stays the same.
  const std::string title = std::string(kind ? filter_display_name(*kind) : "Filter") + "###filter_dialog";
  if (!state.placed) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's centre on the point: a 1600 x 1000 viewport at the origin
    // gives (800, 400). The placed flag limits this to the first frame, so the user can move the
    // window afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowFocus();
    state.placed = true;
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(720, 900));
  // The buttons only set flags, because applying or cancelling destroys the state that the widgets
  // are still using. The action runs after End, which ImGui requires whatever Begin returned.
  bool apply = false, cancel = false;
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    const bool changed = draw_rows(state);
    if (const std::string_view text = filter_description(state.settings); !text.empty()) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340);
      ImGui::TextDisabled("%.*s", static_cast<int>(text.size()), text.data());
      ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    bool reset = false;
    if (filter_has_reset(state.settings)) {
      reset = ImGui::Button("Reset");
      ImGui::SameLine();
    }
    if (ImGui::Checkbox("Preview", &state.preview)) {
      if (state.preview) {
        request_preview(state);
      } else {
        show_original(app, state);
      }
    }
    if (reset && reset_filter_settings(state.settings)) request_preview(state);
    // Requested after the rows have been drawn and their rules applied, so the session receives
    // values already within the panel's limits.
    if (changed) request_preview(state);
    // The two buttons are 70 wide each, which leaves 10 of the 150 for the gap between them.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 150);
    cancel = ImGui::Button("Cancel", ImVec2(70, 0));
    ImGui::SameLine();
    apply = ImGui::Button("OK", ImVec2(70, 0));
    // While a text field is active, Enter and Escape belong to it, so ending a typed value does
    // not also close the dialog.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput) {
      if (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter)) apply = true;
      if (ImGui::IsKeyPressed(ImGuiKey_Escape)) cancel = true;
    }
  }
  ImGui::End();
  // Apply wins if both flags are set in the same frame.
  if (apply) {
    apply_filter_dialog(app);
  } else if (cancel) {
    cancel_filter_dialog(app);
  }
}

}  // namespace quoril
