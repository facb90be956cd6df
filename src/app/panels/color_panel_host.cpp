#include "app/panels/color_panel_host.h"

#include <imgui.h>

#include "app/app.h"
#include "app/documents/file_panels.h"
#include "app/panels/workspace_host.h"
#include "ui/color_panels/paint_defaults.h"
#include "color/paint/gimp_palette.h"
#include "color/paint/swatch_palettes.h"
#include "settings/settings.h"
#include "ui/color_panels/color_panel.h"
#include "ui/color_panels/gradient_section.h"
#include "ui/color_panels/paint_chips.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/paint_target_chips.h"
#include "app/workspace_state.h"
#include "app/ui_access.h"

namespace quoril {

namespace {

using T = ActionTag;

Rgb8 rgb_of(const payload::U8x3& p) { return {p.a, p.b, p.c}; }

// An edit that changed the preferences saves them quietly and redraws.
void preferences_changed(AppCore& app, bool changed) {
  if (!changed) return;
  save_settings_quietly(app.settings);
  request_app_redraw(app);
}

void palette_edit(AppCore& app, const PaletteEdit& edit) {
  if (!edit) {
    show_notice(app, edit.error().title, edit.error().body);
    return;
  }
  preferences_changed(app, *edit);
}

}  // namespace

void color_panel_body(ToolsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr) return;
  ColorPanelInput in;
  in.bindings = &app_bindings(app);
  in.main = app.main_color;
  in.secondary = app.secondary_color;
  in.history = &app.settings.color_history;
  in.palettes = &app.settings.swatch_palettes;
  in.active_palette = app.settings.active_swatch_palette;
  // The colour the panel starts from is the one its picks replace: the selection's, else the
  // drawing defaults', as the target chips show it.
  if (app_document_mode(app) == DocumentMode::Vector) {
    const PaintTargetState chips = app_paint_target_state(app, vector);
    in.vector = VectorPaintState{chips.fill.color, chips.stroke.color, chips.stroke_targeted};
  }
  color_panel(*context, in, actions);
}

void swatches_panel_body(AppCore& app, std::vector<AppAction>& actions) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr) return;
  const auto& palettes = app.settings.swatch_palettes;
  const bool stroke = app_paint_defaults(app).target == 1;
  const auto small_weak = [&](std::string_view key) {
    ImGui::PushFont(context->font(FontFamily::Proportional, kTextSmall));
    ImGui::TextDisabled("%s", std::string(tr(key)).c_str());
    ImGui::PopFont();
  };
  ImGui::Dummy(ImVec2(0, 6));
  small_weak(stroke ? "swatches_panel.set_stroke" : "swatches_panel.set_fill");
  ImGui::Dummy(ImVec2(0, 6));
  // An index past the end (a palette deleted elsewhere) shows the last palette.
  const std::size_t p = clamped_palette_index(app.settings.active_swatch_palette, palettes.size());
  if (p >= palettes.size()) {
    small_weak("swatches_panel.none_yet");
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(icon_label(0xE3D4, tr("swatches_panel.new_palette")).c_str()))
      actions.push_back(make_action<T::AddPalette>());
    return;
  }
  ImGui::PushFont(context->font(FontFamily::Semibold, kTextBody));
  ImGui::TextUnformatted(palettes[p].name.c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::BeginChild("##swatch_scroll", ImVec2(0, 0), false);
  constexpr std::uint64_t kMenuFor = ui_id("swatches_panel.menu_swatch");
  if (auto right = swatch_chips(*context, palettes[p].colors, stroke, actions)) {
    context->memory().set<std::uint64_t>(kMenuFor, *right);
    ImGui::OpenPopup("##swatch_menu");
  }
  if (ImGui::BeginPopup("##swatch_menu")) {
    swatch_context_menu(p, context->memory().get_or<std::uint64_t>(kMenuFor, 0), actions);
    ImGui::EndPopup();
  }
  ImGui::EndChild();
}

ToolGradient app_tool_gradient(const AppCore& app) {
  ToolGradient g = app.settings.tool_gradient.value_or(ToolGradient{});
  sanitize_gradient_stops(g.stops);
  return g;
}

bool gradient_stop_pick_armed(const ToolsPart& app) {
  return app.gradient_stop_pick && *app.gradient_stop_pick < app_tool_gradient(app).stops.size();
}

bool take_gradient_stop_pick(ToolsPart& app, Rgb8 color) {
  if (!app.gradient_stop_pick) return false;
  ToolGradient g = app_tool_gradient(app);
  const bool taken = pick_into_stop(g, *app.gradient_stop_pick, color);
  app.gradient_stop_pick.reset();
  if (!taken) return false;
  app.settings.tool_gradient = std::move(g);
  preferences_changed(app, true);
  return true;
}

void gradient_options_body(ToolsPart& app, std::vector<AppAction>& actions) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr) return;
  const ToolGradient live = app_tool_gradient(app);
  GradientSectionInput in;
  in.live = &live;
  in.saved = &app.settings.gradient_presets;
  in.main = app.main_color;
  in.armed_pick = app.gradient_stop_pick;
  gradient_section(*context, in, actions);
}

void register_color_routes(CanvasPart& app, ActionRoutes& r) {
  CanvasPart* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::SetForegroundColor, [a](AppAction&& action) {
    if (const auto* c = action.get<payload::U8x3>()) {
      a->main_color = rgb_of(*c);
      request_app_redraw(*a);
    }
  });
  add(T::SetBackgroundColor, [a](AppAction&& action) {
    if (const auto* c = action.get<payload::U8x3>()) {
      a->secondary_color = rgb_of(*c);
      request_app_redraw(*a);
    }
  });
  add(T::SwapColors, [a](AppAction&&) {
    std::swap(a->main_color, a->secondary_color);
    request_app_redraw(*a);
  });
  add(T::ResetColors, [a](AppAction&&) {
    a->main_color = {0, 0, 0};
    a->secondary_color = {255, 255, 255};
    request_app_redraw(*a);
  });

  auto record_gradient = [](const AppAction& action) -> const ToolGradient* {
    const auto* record = action.get<RecordPayload>();
    return record ? record->get<ToolGradient>() : nullptr;
  };
  add(T::SetToolGradient, [a, record_gradient](AppAction&& action) {
    if (const ToolGradient* g = record_gradient(action)) {
      ToolGradient copy = *g;
      sanitize_gradient_stops(copy.stops);
      a->settings.tool_gradient = std::move(copy);
      preferences_changed(*a, true);
    }
  });
  add(T::SaveGradientPreset, [a](AppAction&&) {
    a->settings.gradient_presets.push_back(app_tool_gradient(*a));
    preferences_changed(*a, true);
  });
  add(T::SaveObjectGradientPreset, [a, record_gradient](AppAction&& action) {
    if (const ToolGradient* g = record_gradient(action)) {
      ToolGradient copy = *g;
      sanitize_gradient_stops(copy.stops);
      a->settings.gradient_presets.push_back(std::move(copy));
      preferences_changed(*a, true);
    }
  });
  add(T::RemoveGradientPreset, [a](AppAction&& action) {
    const auto* i = action.get<std::uint64_t>();
    auto& presets = a->settings.gradient_presets;
    if (i == nullptr || *i >= presets.size()) return;
    presets.erase(presets.begin() + static_cast<std::ptrdiff_t>(*i));
    preferences_changed(*a, true);
  });
  add(T::ArmGradientStopPick, [a](AppAction&& action) {
    const auto* i = action.get<std::uint64_t>();
    const std::size_t stops = app_tool_gradient(*a).stops.size();
    if (i != nullptr && *i < stops) {
      a->gradient_stop_pick = static_cast<std::size_t>(*i);
    } else {
      a->gradient_stop_pick.reset();
    }
    request_app_redraw(*a);
  });

  add(T::AddPalette, [a](AppAction&&) { palette_edit(*a, add_new_palette(a->settings)); });
  add(T::ImportGimpPalette, [a](AppAction&&) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.title = std::string(tr("palettes.import_gimp"));
    request.filters = {FileFilter{std::string(tr("palettes.gimp_filter")), {"gpl"}}};
    request.parent = a->main_window ? sdl_window_of(a->main_window) : nullptr;
    show_file_panel(*a, PendingFileDialog::Purpose::ImportPalette, 0, request);
  });
  add(T::DeletePalette, [a](AppAction&& action) {
    if (const auto* i = action.get<std::uint64_t>()) preferences_changed(*a, delete_palette(a->settings, *i));
  });
  add(T::RenamePalette, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* r = record ? record->get<PaletteRenameRequest>() : nullptr)
      preferences_changed(*a, rename_palette(a->settings, r->palette, r->name));
  });
  add(T::SelectPalette, [a](AppAction&& action) {
    if (const auto* i = action.get<std::uint64_t>()) preferences_changed(*a, select_palette(a->settings, *i));
  });
  add(T::AddSwatch, [a](AppAction&& action) {
    if (const auto* c = action.get<payload::U8x3>()) preferences_changed(*a, add_palette_color(a->settings, rgb_of(*c)));
  });
  add(T::RemoveSwatch, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U64x2>()) preferences_changed(*a, remove_palette_color(a->settings, p->a, p->b));
  });
  add(T::SetSwatchToCurrentColor, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* p = record ? record->get<PaletteColorRequest>() : nullptr)
      preferences_changed(*a, set_palette_color(a->settings, p->palette, p->color, p->rgb));
  });
}

void restore_paint_colors(ToolsPart& app) {
  if (seed_starter_palette(app.settings)) save_settings_quietly(app.settings);
  if (app.settings.last_color) app.main_color = *app.settings.last_color;
}

void import_palette_file(AppCore& app, const std::filesystem::path& path) {
  auto palette = read_gimp_palette_file(path);
  if (!palette) {
    show_notice(app, std::string(tr("notice.palette_import_failed.title")), tr_error_text(palette.error()));
    return;
  }
  palette_edit(app, add_imported_palette(app.settings, std::move(*palette)));
}

}  // namespace quoril
