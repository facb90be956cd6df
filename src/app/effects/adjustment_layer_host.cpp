#include "app/effects/adjustment_layer_host.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "app/documents/file_panels.h"
#include "app/effects/adjustment_keys.h"
#include "app/app.h"
#include "app/effects/filter_graphs.h"
#include "app/live_document.h"
#include "app/ui_access.h"
#include "color/adjustment_layer.h"
#include "color/adjustment_sanitize.h"
#include "color/adjustments/cube_file.h"
#include "color/panels/option_rows_model.h"
#include "document_commands/command_support.h"
#include "document_commands/layer_commands.h"
#include "document/layer_tree.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "platform/window.h"
#include "ui/color_panels/tint_timelapse_rows.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/choice_lists.h"

#include "ui/gui/click_popups.h"
namespace quoril {

using namespace command_support;

namespace {

using T = ActionTag;

// The display names by kind number, as the adjustment menu names them.
constexpr std::array<const char*, 21> kAdjustmentKindKeys = {
    "menu.levels_adj",        "menu.curves_adj",      "menu.brightness_contrast_adj", "menu.color_balance_7d8d",
    "menu.posterize_adj",     "menu.gradient_map_98c0", "menu.invert",                "menu.threshold_adj",
    "menu.hue_saturation_adj", "menu.exposure_adj",   "menu.black_white_adj",         "menu.vibrance_adj",
    "menu.color_lookup",      "adjlayer.kind_modern_bc", "menu.photo_filter",         "menu.selective_color",
    "menu.channel_mixer",     "menu.gaussian_blur_4a8b", "menu.motion_blur_5d23",     "menu.sharpen_adj",
    "menu.median_adj"};

void normalise(AdjustmentKind& kind) {
  sanitize_adjustment(kind);
  // A new Color Balance layer shifts each channel on its own, as those layers always have;
  // keeping the lightness is a choice in its settings.
  if (auto* balance = std::get_if<ColorBalanceData>(&kind)) balance->preserve_luminosity = false;
}

SharedRecord<AdjustmentLayerRecord> record_of(AdjustmentKind kind) {
  return std::make_shared<const AdjustmentLayerRecord>(std::move(kind));
}

// The newest undo step is an earlier settings edit of this layer: the settings alone, or
// (for a keyed edit) the layer's keys from before followed by the settings.
// An edit that moves keys folds only into a step that holds the keys too.
bool is_adjustment_edit_of(const UndoEntry& entry, std::uint64_t layer_id, bool moves_keys) {
  const UndoEntry* settings = &entry;
  if (const auto* g = entry.as<GroupEntry>()) {
    if (g->entries.size() != 2 || !g->entries[0].as<LayerChannelKeysEntry>()) return false;
    settings = &g->entries[1];
  } else if (moves_keys) {
    return false;
  }
  const auto* e = settings->as<LayerFillAndAdjustmentEntry>();
  return e && e->layer_id == layer_id && !e->fill && e->adjustment;
}

}  // namespace

void create_adjustment_layer(LayerCommandContext& ctx, AdjustmentKind kind) {
  if (!command_guard_passes(ctx) || ctx.doc.layers.empty()) return;
  prepare(ctx);
  call(ctx.hooks.settle_composite_stroke);
  normalise(kind);
  const std::string name = next_numbered_name(ctx.doc, "Adjustment ");
  const std::uint64_t index = add_named_raster_layer(ctx.doc, ctx.doc.active_layer + 1, name);
  Layer& layer = ctx.doc.layers[index];
  layer.adjustment = record_of(std::move(kind));
  ++ctx.doc.revision;
  push_undo_entry(ctx.history, LayerAddedEntry{index, layer.id});
  invalidate(ctx);
  call(ctx.hooks.mark_layer_changed, layer.id);
}

void set_adjustment_params(LayerCommandContext& ctx, AdjustmentKind kind,
                           SharedRecord<std::vector<ChannelTrack>> keys_before) {
  if (editor_slot_open(ctx) || !command_guard_passes(ctx) || ctx.doc.active_layer >= ctx.doc.layers.size()) return;
  Layer& layer = ctx.doc.layers[ctx.doc.active_layer];
  if (layer.locked || !layer.adjustment) return;
  sanitize_adjustment(kind);
  const AdjustmentKind& old = layer.adjustment->kind;
  // Curves and Gradient Map compare as a whole: the same settings are no edit.
  if (old == kind && (std::holds_alternative<CurvesData>(kind) || std::holds_alternative<GradientMapData>(kind)))
    return;
  UndoHistory& h = ctx.history;
  if (!h.open_group && h.merge.adjustment_clone && !h.undo.empty() && is_adjustment_edit_of(h.undo.back(), layer.id, keys_before != nullptr)) {
    ++h.change_counter;  // the step from before this drag already holds the old settings
    clear_redo_entries(h);
  } else if (keys_before) {
    // Keys and settings come back together; restoring the settings alone would let the
    // next evaluation of the keys bring the undone edit back.
    GroupEntry step;
    step.entries.emplace_back(LayerChannelKeysEntry{layer.id, std::move(keys_before)});
    step.entries.emplace_back(LayerFillAndAdjustmentEntry{layer.id, layer.fill, layer.adjustment});
    push_undo_entry(h, std::move(step));
    h.merge.adjustment_clone = true;
  } else {
    push_undo_entry(h, LayerFillAndAdjustmentEntry{layer.id, layer.fill, layer.adjustment});
    h.merge.adjustment_clone = true;
  }
  layer.adjustment = record_of(std::move(kind));
  ++ctx.doc.revision;
  invalidate(ctx);
  call(ctx.hooks.mark_layer_changed, layer.id);
  call(ctx.hooks.mark_layer_effects_dirty, layer.id, std::uint8_t{1});
}

namespace {

const Layer* active_adjustment_layer(const DocumentsPart& app) {
  if (!app.live) return nullptr;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return nullptr;
  const Layer& layer = layers.layers[layers.active_layer];
  return layer.adjustment ? &layer : nullptr;
}

// One slider row of the editor; true when the value changed.
template <class V>
bool row(UiContext& ui, const char* param, V& value, double min, double max, std::string_view hover = {}) {
  param_rows::ParamSliderSpec spec;
  spec.param = param_rows::param_by_name(param);
  spec.min = min;
  spec.max = max;
  spec.value = &value;
  if (!hover.empty()) spec.hover = std::string(hover);
  ImGui::PushID(param);
  ImGui::PushID(static_cast<const void*>(&value));
  const bool changed = param_rows::effect_param_slider_row(ui, spec);
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

// An integer copy of a setting stored in another type, written back within [lo, hi] when the
// row changed it.
template <class V>
bool int_row(UiContext& ui, const char* param, V& value, int slider_min, int slider_max, int lo, int hi,
             std::string_view hover = {}) {
  std::int32_t copy = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(value), hi));
  if (!row(ui, param, copy, slider_min, slider_max, hover)) return false;
  value = static_cast<V>(std::clamp(copy, lo, hi));
  return true;
}

// A shown text with a fixed widget id, so a control keeps its state whatever the language.
std::string labelled(const char* key, const char* id) { return std::string(tr(key)) + "###adj_" + id; }

bool reset_button() { return ImGui::Button(labelled("filterdlg.reset", "reset").c_str()); }

void note(std::string_view text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
  ImGui::TextDisabled("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopTextWrapPos();
}

// The model's English hovers, in the interface language.
std::string shown_hover(std::string_view english) { return tr_error_text(english, "filter_text."); }

// The colour button of a byte colour; true when a colour was picked.
bool color_button(const char* id, std::array<std::uint8_t, 3>& c) {
  float rgb[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
  if (!ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
  for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(std::clamp(rgb[k], 0.0f, 1.0f) * 255.0f + 0.5f);
  return true;
}

// The editor of one adjustment, on the window's working copy.
void adjustment_editor(UiContext& ui, AdjustmentKind& kind, std::vector<AppAction>& actions) {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, LevelsData>) {
          bool log_scale = memory->GetBool(ImGui::GetID("levels_log"), false);
          levels_graph(a, nullptr, log_scale);
          if (ImGui::Checkbox(labelled("filterdlg.log_scale", "log").c_str(), &log_scale)) memory->SetBool(ImGui::GetID("levels_log"), log_scale);
          ImGui::SameLine();
          if (reset_button()) a = LevelsData{};
          if (a.input_black >= a.input_white) a.input_white = std::min(a.input_black + 0.01f, 1.0f);
        } else if constexpr (std::is_same_v<A, CurvesData>) {
          std::uint8_t channel = static_cast<std::uint8_t>(a.channel < 4 ? a.channel : 0);
          ImGui::SetNextItemWidth(96);
          if (begin_click_combo("##curve_channel", choice_shown_label(curve_channel_items(), channel).c_str())) {
            if (curve_channel_choices(channel)) a.channel = channel;
            ImGui::EndCombo();
          }
          ImGui::SameLine();
          if (ImGui::Button(labelled("filterdlg.reset_channel", "reset_channel").c_str())) curves_reset_channel(a);
          ImGui::SameLine();
          if (ImGui::Button(labelled("filterdlg.reset_all", "reset_all").c_str())) curves_reset_all(a);
          curves_graph(a, nullptr);
        } else if constexpr (std::is_same_v<A, BrightnessContrastData>) {
          row(ui, "Brightness", a.brightness, -1, 1);
          row(ui, "Contrast", a.contrast, -1, 1);
          if (reset_button()) a = BrightnessContrastData{};
        } else if constexpr (std::is_same_v<A, ColorBalanceData>) {
          const char* tones[3] = {"filterdlg.shadows", "filterdlg.midtones", "filterdlg.highlights"};
          std::array<float, 3>* shifts[3] = {&a.shadows, &a.midtones, &a.highlights};
          for (int t = 0; t < 3; ++t) {
            ImGui::TextDisabled("%s", std::string(tr(tones[t])).c_str());
            row(ui, "CyanRed", (*shifts[t])[0], -1, 1);
            row(ui, "MagentaGreen", (*shifts[t])[1], -1, 1);
            row(ui, "YellowBlue", (*shifts[t])[2], -1, 1);
          }
          ImGui::Checkbox(labelled("adjlayer.preserve_luminosity", "preserve").c_str(), &a.preserve_luminosity);
          if (reset_button()) a = ColorBalanceData{{}, {}, {}, false};
        } else if constexpr (std::is_same_v<A, PosterizeData>) {
          int_row(ui, "Posterize", a.levels, 2, 64, 2, 256);
          if (reset_button()) a.levels = 6;
        } else if constexpr (std::is_same_v<A, GradientMapData>) {
          ImGui::TextUnformatted(std::string(tr("filterdlg.preset")).c_str());
          for (const GradientMapPreset& preset : gradient_map_presets()) {
            ImGui::SameLine();
            const std::string name(preset.name);
            if (ImGui::SmallButton((shown_hover(name) + "###" + name).c_str())) apply_gradient_preset(a, preset);
          }
          gradient_map_bar(a);
          ImGui::TextUnformatted(std::string(tr("filterdlg.stop")).c_str());
          ImGui::SameLine();
          std::array<std::uint8_t, 3> color{255, 255, 255};
          const bool has_stop = a.selected_stop < a.stop_count;
          if (has_stop) color = a.stops[a.selected_stop].color;
          if (color_button("##stop", color) && has_stop) a.stops[a.selected_stop].color = color;
          ImGui::SameLine();
          ImGui::BeginDisabled(a.stop_count <= 2);
          if (ImGui::Button(labelled("adjlayer.remove_stop", "remove_stop").c_str())) remove_selected_stop(a);
          ImGui::EndDisabled();
          ImGui::SameLine();
          ImGui::Checkbox(labelled("filterdlg.reverse", "reverse").c_str(), &a.reverse);
        } else if constexpr (std::is_same_v<A, InvertData>) {
          ImGui::TextUnformatted(std::string(tr("adjlayer.invert_text")).c_str());
        } else if constexpr (std::is_same_v<A, ThresholdData>) {
          row(ui, "Threshold", a.level, 0, 1);
        } else if constexpr (std::is_same_v<A, HslData>) {
          row(ui, "Hue", a.hue, -180, 180);
          row(ui, "Saturation", a.saturation, -1, 1);
          row(ui, "Lightness", a.lightness, -1, 1);
        } else if constexpr (std::is_same_v<A, ExposureData>) {
          row(ui, "Exposure", a.exposure, -20, 20);
          row(ui, "ExposureOffset", a.offset, -0.5, 0.5);
          row(ui, "Gamma", a.gamma, 0.01, 9.99);
        } else if constexpr (std::is_same_v<A, BlackWhiteData>) {
          row(ui, "BlackWhiteReds", a.reds, -200, 300);
          row(ui, "BlackWhiteYellows", a.yellows, -200, 300);
          row(ui, "BlackWhiteGreens", a.greens, -200, 300);
          row(ui, "BlackWhiteCyans", a.cyans, -200, 300);
          row(ui, "BlackWhiteBlues", a.blues, -200, 300);
          row(ui, "BlackWhiteMagentas", a.magentas, -200, 300);
          ImGui::Checkbox(labelled("adjlayer.tint", "tint").c_str(), &a.tint);
          ImGui::SameLine();
          bool tint_changed = false;
          tint_color_row(a.tint, a.tint_color, tint_changed);
        } else if constexpr (std::is_same_v<A, VibranceData>) {
          row(ui, "Vibrance", a.vibrance, -100, 100);
          row(ui, "VibranceSaturation", a.saturation, -100, 100, tr("adjlayer.vibrance_saturation_hover"));
        } else if constexpr (std::is_same_v<A, ColorLookupWire>) {
          // A long name is cut by the window; its hover shows it whole.
          if (ImGui::BeginTable("##lut_info", 2)) {
            const auto info = [](const char* key, const std::string& value, bool hover) {
              ImGui::TableNextRow();
              ImGui::TableNextColumn();
              ImGui::TextUnformatted(std::string(tr(key)).c_str());
              ImGui::TableNextColumn();
              ImGui::TextUnformatted(value.c_str());
              if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value.c_str());
            };
            info("adjlayer.lut_name", a.name, true);
            info("adjlayer.lut_file", a.file_name, true);
            info("adjlayer.lut_data_order", a.data_order == 0 ? "RGB" : "BGR", false);
            info("adjlayer.lut_table_order", a.table_order == 0 ? "RGB" : "BGR", false);
            ImGui::EndTable();
          }
          ImGui::TextUnformatted(
              tr_args("adjlayer.lut_dither", {{"state", std::string(tr(a.dither ? "adjlayer.lut_on" : "adjlayer.lut_off"))}}).c_str());
          // The table changes only by loading a file; the dispatcher shows the panel.
          if (ImGui::Button(labelled("adjlayer.load_lut", "load_lut").c_str())) actions.push_back(make_action<T::LoadColorLookup>());
        } else if constexpr (std::is_same_v<A, ModernBrightnessContrastData>) {
          bool moved = row(ui, "ModernBrightness", a.brightness, -150, 150);
          moved |= row(ui, "ModernContrast", a.contrast, -50, 100);
          if (moved) a.auto_mode = false;
          if (reset_button()) a = ModernBrightnessContrastData{};
        } else if constexpr (std::is_same_v<A, PhotoFilterData>) {
          int_row(ui, "PhotoFilterDensity", a.density, 0, 100, 0, 100);
          ImGui::Checkbox(labelled("adjlayer.preserve_luminosity", "preserve").c_str(), &a.preserve_luminosity);
          if (reset_button()) a = PhotoFilterData{6706, 3200, 12000, 25, true};
        } else if constexpr (std::is_same_v<A, SelectiveColorData>) {
          constexpr const char* kRangeKeys[9] = {"adjlayer.range.reds",     "adjlayer.range.yellows", "adjlayer.range.greens",
                                                 "adjlayer.range.cyans",    "adjlayer.range.blues",   "adjlayer.range.magentas",
                                                 "adjlayer.range.whites",   "adjlayer.range.neutrals", "adjlayer.range.blacks"};
          std::array<std::string, 9> range_names;
          const char* ranges[9];
          for (int r = 0; r < 9; ++r) {
            range_names[static_cast<std::size_t>(r)] = std::string(tr(kRangeKeys[r]));
            ranges[r] = range_names[static_cast<std::size_t>(r)].c_str();
          }
          const ImGuiID key = ImGui::GetID("selective_range");
          int shown = std::clamp(memory->GetInt(key, 0), 0, 8);
          ImGui::SetNextItemWidth(140);
          if (ImGui::Combo("##range", &shown, ranges, 9)) memory->SetInt(key, shown);
          auto& values = a.ranges[static_cast<std::size_t>(shown)];
          row(ui, "SelectiveCyan", values[0], -100, 100);
          row(ui, "SelectiveMagenta", values[1], -100, 100);
          row(ui, "SelectiveYellow", values[2], -100, 100);
          row(ui, "SelectiveBlack", values[3], -100, 100);
          int method = static_cast<int>(a.method != 0);
          if (ImGui::RadioButton(labelled("adjlayer.relative", "relative").c_str(), method == 0)) a.method = 0;
          ImGui::SameLine();
          if (ImGui::RadioButton(labelled("adjlayer.absolute", "absolute").c_str(), method == 1)) a.method = 1;
          ImGui::SameLine();
          if (reset_button()) a = SelectiveColorData{};
        } else if constexpr (std::is_same_v<A, ChannelMixerData>) {
          ImGui::Checkbox(labelled("adjlayer.monochrome", "monochrome").c_str(), &a.monochrome);
          const ImGuiID key = ImGui::GetID("mixer_output");
          int shown = a.monochrome ? 0 : std::clamp(memory->GetInt(key, 0), 0, 2);
          if (a.monochrome) {
            ImGui::TextUnformatted(std::string(tr("adjlayer.gray_output")).c_str());
          } else {
            const std::array<std::string, 3> output_names = {std::string(tr("adjlayer.red_output")),
                                                             std::string(tr("adjlayer.green_output")),
                                                             std::string(tr("adjlayer.blue_output"))};
            const char* outputs[3] = {output_names[0].c_str(), output_names[1].c_str(), output_names[2].c_str()};
            ImGui::SetNextItemWidth(140);
            if (ImGui::Combo("##output", &shown, outputs, 3)) memory->SetInt(key, shown);
          }
          auto& mix = a.rows[static_cast<std::size_t>(shown)];
          row(ui, "ChannelMixerRed", mix[0], -200, 200);
          row(ui, "ChannelMixerGreen", mix[1], -200, 200);
          row(ui, "ChannelMixerBlue", mix[2], -200, 200);
          row(ui, "ChannelMixerConstant", mix[4], -200, 200);
          if (reset_button()) {
            a = ChannelMixerData{};
            for (std::size_t k = 0; k < 4; ++k) a.rows[k][k] = 100;
          }
        } else if constexpr (std::is_same_v<A, GaussianBlurData>) {
          row(ui, "BlurRadius", a.radius, 0, 85);
          note(tr("adjlayer.live_note"));
        } else if constexpr (std::is_same_v<A, MotionBlurData>) {
          row(ui, "Angle", a.angle, 0, 180, shown_hover("0 smears horizontally, 90 vertically."));
          int_row(ui, "MotionBlurDistance", a.distance, 2, 128, 2, 128);
          note(tr("adjlayer.live_note"));
        } else if constexpr (std::is_same_v<A, SharpenData>) {
          row(ui, "SharpenAmount", a.amount, 0, 4);
          row(ui, "BlurRadius", a.radius, 0.5, 32,
              shown_hover("How far the sharpening looks around each edge, in canvas pixels. Sub-pixel radii are real"));
          ImGui::Checkbox((shown_hover("Lightness only") + "###adj_lightness_only").c_str(), &a.lightness_only);
          if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", shown_hover("Sharpens the brightness edges only and leaves color alone, so a hue edge "
                                                "grows no colored rim").c_str());
          int_row(ui, "SharpenThreshold", a.threshold, 0, 255, 0, 255);
          note(tr("adjlayer.live_note"));
        } else if constexpr (std::is_same_v<A, MedianData>) {
          std::int32_t radius = a.radius >= 2 ? 2 : 1;
          if (row(ui, "MedianRadius", radius, 1, 2, tr("adjlayer.median_radius_hover")))
            a.radius = radius >= 2 ? 2 : 1;
          note(tr("adjlayer.live_note"));
        }
      },
      static_cast<AdjustmentKindVariant&>(kind));
}

}  // namespace

void edit_adjustment_settings(DocumentsPart& app, std::uint64_t layer_id, AdjustmentKind kind) {
  if (!app.live) return;
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, layer_id);
  if (!index || !doc.layers_state.layers[*index].adjustment) return;
  const AdjustmentKind before = doc.layers_state.layers[*index].adjustment->kind;
  // A keyed parameter keeps the edit as its key at this frame.
  SharedRecord<std::vector<ChannelTrack>> keys_before;
  if (adjustment_edit_moves_keys(doc.timeline, layer_id, before, kind)) {
    const auto keyed = doc.timeline.channel_tracks.find(layer_id);
    keys_before = std::make_shared<const std::vector<ChannelTrack>>(
        keyed != doc.timeline.channel_tracks.end() ? keyed->second : std::vector<ChannelTrack>{});
  }
  run_layer_command(app, [&](LayerCommandContext& ctx) { set_adjustment_params(ctx, std::move(kind), keys_before); });
  const auto edited_at = app.live ? layer_index_of(app.live->content.layers_state, layer_id) : std::nullopt;
  const Layer* edited = edited_at ? &app.live->content.layers_state.layers[*edited_at] : nullptr;
  if (keys_before && edited && edited->adjustment && !(edited->adjustment->kind == before))
    record_adjustment_keys(app.live->content.timeline, layer_id, before, edited->adjustment->kind);
}

void register_adjustment_layer_routes(EffectsPart& app, ActionRoutes& routes) {
  EffectsPart* a = &app;
  routes.add(action_owner(T::AddAdjustmentLayer), T::AddAdjustmentLayer, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* kind = record ? record->get<AdjustmentKind>() : nullptr;
    if (kind == nullptr || !a->live) return;
    const std::size_t before = a->live->content.layers_state.layers.size();
    run_layer_command(*a, [&](LayerCommandContext& ctx) { create_adjustment_layer(ctx, *kind); });
    if (a->live && a->live->content.layers_state.layers.size() > before) open_adjustment_window(*a);
  });
  routes.add(action_owner(T::EditAdjustmentLayer), T::EditAdjustmentLayer,
             [a](AppAction&&) { open_adjustment_window(*a); });
  routes.add(action_owner(T::LoadColorLookup), T::LoadColorLookup, [a](AppAction&&) { load_color_lookup_file(*a); });
}

namespace {

// The active layer when it is an unlocked Color Lookup adjustment layer (and, given an id,
// still that layer).
const Layer* loadable_lookup_layer(const DocumentsPart& app, std::uint64_t layer_id = 0) {
  const Layer* layer = active_adjustment_layer(app);
  if (layer == nullptr || layer->locked || !std::holds_alternative<ColorLookupWire>(layer->adjustment->kind)) return nullptr;
  return layer_id == 0 || layer->id == layer_id ? layer : nullptr;
}

}  // namespace

void load_color_lookup_file(DocumentsPart& app) {
  const Layer* layer = loadable_lookup_layer(app);
  if (layer == nullptr) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("adjlayer.load_lut_title"));
  request.filters = {FileFilter{std::string(tr("adjlayer.lut_filter")), {"cube"}}};
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  const std::uint64_t id = layer->id;
  if (show_file_panel(app, PendingFileDialog::Purpose::LoadColorLookup, 0, request)) app.file_dialog->layer_id = id;
}

void load_color_lookup_from(DocumentsPart& app, const std::filesystem::path& path, std::uint64_t layer_id) {
  // The layer may have changed, been locked or left while the panel was open.
  const Layer* layer = loadable_lookup_layer(app, layer_id);
  if (layer == nullptr) return;
  auto lookup = read_color_lookup_file(path, std::get<ColorLookupWire>(layer->adjustment->kind));
  if (!lookup)
    return show_notice(app, std::string(tr("adjlayer.lut_notice_title")), tr_error_text(lookup.error()));
  // A loaded table is its own step, never folded into a slider drag before it.
  if (app.live->content.undo_history) close_merge_windows(*app.live->content.undo_history);
  const auto before = app.live->content.undo_history ? app.live->content.undo_history->change_counter : 0;
  run_layer_command(app, [&](LayerCommandContext& ctx) { set_adjustment_params(ctx, std::move(*lookup)); });
  if (app.live && app.live->content.undo_history && app.live->content.undo_history->change_counter != before) {
    close_merge_windows(*app.live->content.undo_history);
    show_status(app, std::string(tr("adjlayer.lut_loaded")), color_lookup_file_name(path), false);
  }
}

std::string adjustment_shown_name(const AdjustmentKind& kind) {
  const std::size_t tag = kind.index();
  return std::string(tr(tag < kAdjustmentKindKeys.size() ? kAdjustmentKindKeys[tag] : "adjlayer.kind_fallback"));
}

void open_adjustment_window(EffectsPart& app) {
  const Layer* layer = active_adjustment_layer(app);
  app.adjustment_window.layer_id = layer ? layer->id : 0;
  app.adjustment_window.placed = false;
  request_app_redraw(app);
}

bool adjustment_window_open(const EffectsPart& app) { return app.adjustment_window.layer_id != 0; }

void adjustment_layer_window(EffectsPart& app, std::vector<AppAction>& actions) {
  App::AdjustmentWindowState& state = app.adjustment_window;
  if (state.layer_id == 0) return;
  const Layer* layer = active_adjustment_layer(app);
  UiContext* ui = ui_host_context(app);
  if (layer == nullptr || layer->id != state.layer_id || ui == nullptr) {
    state = {};  // another layer became active, or the layer went away
    return;
  }
  if (!state.placed) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    state.placed = true;
  }
  const std::size_t tag = layer->adjustment->kind.index();
  const std::string title = tr_args("adjlayer.title", {{"kind", adjustment_shown_name(layer->adjustment->kind)}}) +
                            "###adjustment_layer";
  AdjustmentKind working = layer->adjustment->kind;
  // 320 points at least, so a short body (a Color Lookup's four lines) keeps its title whole.
  ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(FLT_MAX, FLT_MAX));
  bool open = true;
  bool active = false;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushItemWidth(180);
    ImGui::PushID(static_cast<int>(tag));
    adjustment_editor(*ui, working, actions);
    ImGui::PopID();
    ImGui::PopItemWidth();
    active = ImGui::IsAnyItemActive() && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  }
  ImGui::End();
  if (!(working == layer->adjustment->kind)) edit_adjustment_settings(app, layer->id, std::move(working));
  // The end of a drag: the next change starts a new undo step.
  if (state.dragging && !active && app.live && app.live->content.undo_history)
    close_merge_windows(*app.live->content.undo_history);
  state.dragging = active;
  if (!open) state = {};
}

}  // namespace quoril
