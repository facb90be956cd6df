// The Filter menu (its seven filters open the filter dialog directly) and the Window menu
// (panel areas, panels, layouts, workspaces), whose entries never close it.
#include <algorithm>
#include <array>
#include <string>

#include "ui/gui/text_measure.h"
#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"

namespace quoril {

using namespace menu_detail;


// Draws the repeat entry, then seven filters. Repeat pushes an action, while each filter fills
// out.filter_dialog with its start values.
void filter_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const bool enabled = in.has_document && !in.filter_dialog_open;
  // With a document present, the only thing that can disable the menu is an open filter dialog, so
  // one test is enough to pick the right reason.
  const std::string_view reason = tr(in.has_document ? "menu.close_the_open_filter_first" : "cmd.reason.no_doc");
  // Lasts until the function returns, so the note at the bottom is drawn inside the scope along
  // with the entries.
  DisabledScope scope(sink, !enabled);
  const std::string repeat = icon_text(0xE036, "menu.repeat_last_filter");
  if (menu_action(sink, for_action(in, ActionTag::RepeatLastFilter, MenuEntry{.label = repeat, .shortcut = chord_text(in, named(CommandTag::repeat_last_filter)),
                         .enabled = enabled, .hover = tr("menu.re_apply_the_last_filter_with_e01a"), .disabled_hover = reason})))
    push<ActionTag::RepeatLastFilter>(out);

  struct Preset {
    char32_t glyph;
    // Both are translation keys. An empty hover means that the row has no tooltip.
    std::string_view key, hover;
    FilterDialogRequest request;
  };
  using namespace filter_kind;
  // The position in this list matters, because the loop places its separators by index.
  const std::array<Preset, 7> presets = {{
      {0xE18A, "menu.gaussian_blur", {}, filter_start_values(kGaussianBlur)},
      {0xE00A, "menu.lens_blur", "menu.flat_aperture_blur_bright_specks_become_eb93", filter_start_values(kLensBlur)},
      {0xE5D2, "menu.motion_blur", "menu.directional_smear_the_speed_line_blur", filter_start_values(kMotionBlur)},
      {0xE1EC, "menu.sharpen", {}, filter_start_values(kSharpen)},
      {0xED62, "menu.median", "menu.rank_filter_50_despeckles_and_keeps_70e1", filter_start_values(kMedian)},
      {0xEA48, "menu.emboss", "menu.mid_gray_relief_lit_from_a_5b9b", filter_start_values(kEmboss)},
      {0xE6D0, "menu.edge_detect", "menu.trace_where_colors_change_fastest_sobel", filter_start_values(kEdgeDetect)},
  }};
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // Splits the rows into blurs (0 to 2), sharpen and median (3 and 4), and emboss and edge
    // detect (5 and 6). The separator at 0 sets the first group off from the repeat entry.
    // Inserting a filter shifts these numbers.
    if (i == 0 || i == 3 || i == 5) sink.separator();
    const Preset& p = presets[i];
    const std::string label = icon_text(p.glyph, p.key);
    // An empty key is kept away from tr, so a row without a tooltip passes an empty view.
    const std::string_view hover = p.hover.empty() ? std::string_view{} : tr(p.hover);
    // Not wrapped in for_action, unlike the repeat entry, because a click here only writes a
    // dialog request and posts no action.
    if (menu_action(sink, {.label = label, .enabled = enabled, .hover = hover, .disabled_hover = reason}))
      out.filter_dialog = p.request;
  }
  sink.label(tr("menu.acts_on_the_active_layer_or_3709"), LabelStyle::Weak);
}

// ---- Window --------------------------------------------------------------------------------

namespace {

// The title and icon of one panel. Its kind is not stored, since the position in kPanels supplies
// it.
struct PanelInfo {
  std::string_view title_key;
  char32_t glyph;
};
// Indexed by panel kind, so the order is part of the meaning: kinds 1 and 3 are the two that
// window_menu treats as raster only, and file_menu posts kind 17 by number. A new panel belongs at
// the end, with the array size raised to match.
constexpr std::array<PanelInfo, 22> kPanels = {{
    {"panel.title.layers", 0xE464}, {"panel.title.brush", 0xE6F0}, {"panel.title.brush_settings", 0xE228},
    {"panel.title.brush_create", 0xE6B6}, {"panel.title.color", 0xE6C8}, {"panel.title.timelapse", 0xE3EE},
    {"panel.title.reference", 0xE2CA}, {"panel.title.navigator", 0xE1C8}, {"panel.title.stats", 0xE150},
    {"panel.title.gproperties", 0xE434}, {"panel.title.gstroke", 0xE3AC}, {"panel.title.gappearance", 0xE466},
    {"panel.title.galign", 0xE50E}, {"panel.title.gtypography", 0xE48A}, {"panel.title.gsymbols", 0xE1EC},
    {"panel.title.gpathfinder", 0xE87E}, {"panel.title.gtools", 0xECA0}, {"panel.title.gartboards", 0xE626},
    {"panel.title.gadvanced", 0xE6A2}, {"panel.title.gswatches", 0xE5B8}, {"panel.title.ggradient", 0xEB42},
    {"panel.title.glayers", 0xE67C},
}};

// Draws one saved workspace as three buttons on a line: the name, which applies it, then rename
// and delete.
void workspace_row(MenuSink& sink, const std::string& name, MenuOutputs& out) {
  const MenuMetrics m = sink.metrics();
  const float p = m.button_padding_x;
  const float w_rename = sink.text_width(icon_utf8(0xE3AE));
  const float w_delete = sink.text_width(icon_utf8(0xE4A6));
  // The name gets what is left after the two icon buttons, two gaps and its own padding, kept
  // between 0 and 300. With 300 available, icons 16 wide, padding 8 and gaps of 6, that is 300 -
  // 32 - 32 - 12 - 16 = 208. The outer max matters in a very narrow menu, where the sum would go
  // negative.
  const float budget = std::min(300.0f, std::max(0.0f, m.available_width - (w_rename + 2 * p) - (w_delete + 2 * p) -
                                                          2 * m.item_spacing_x - 2 * p));
  const std::string shown = elide_text(name, budget, [&](std::string_view t) { return sink.text_width(t); }).text;
  const std::string hover = tr_args("menu.apply_this_saved_workspace", {TrArg{"name", name}});
  // The explicit width makes name buttons equal for short and long names, so the icon buttons line
  // up from row to row. The action carries the full name, not the elided one, because the name is
  // what identifies the workspace.
  if (sink.button({.label = shown, .hover = hover}, budget + 2 * p)) push<ActionTag::ApplyWorkspace>(out, name);
  sink.same_line();
  const std::string pencil = icon_utf8(0xE3AE);
  if (sink.button({.label = pencil, .hover = tr("menu.rename")})) push<ActionTag::RenameWorkspace>(out, name);
  sink.same_line();
  const std::string trash = icon_utf8(0xE4A6);
  if (sink.button({.label = trash, .hover = tr("menu.delete")})) push<ActionTag::DeleteWorkspace>(out, name);
}

}  // namespace

void window_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar) {
  const WindowMenuState& w = in.window;
  // Must be matched by the pop at the end of the function, so an early return added in between
  // would leave the setting pushed.
  sink.push_keep_open();
  sink.label(tr("menu.panel_areas"), LabelStyle::SmallWeak);
  {
    // A local copy for the checkbox to work on. The state in w is read-only here, and the new
    // value leaves only through the pushed action.
    bool shown = w.left_panels_shown;
    DisabledScope scope(sink, !w.left_area_has_panels);
    if (sink.checkbox(for_action(in, ActionTag::ShowLeftPanels, MenuEntry{.label = tr("menu.show_left_panels"), .enabled = w.left_area_has_panels,
                       .hover = tr("menu.the_compact_layout_collapses_this_secondary_deec"),
                       .disabled_hover = tr("menu.the_left_panel_area_is_empty")}),
                      shown))
      push<ActionTag::ShowLeftPanels>(out, static_cast<std::uint8_t>(shown ? 1 : 0));
  }
  // ShowLeftPanels carries 0 for hidden, 1 for shown and 2 for the responsive layout. When 2 is
  // already in force, the entry that would select it is left out.
  if (w.left_panels_choice != 2) {
    if (sink.entry(for_action(in, ActionTag::ShowLeftPanels, MenuEntry{.label = tr("menu.use_responsive_panel_layout"), .hover = tr("menu.show_the_left_dock_on_roomy_4a62")})))
      push<ActionTag::ShowLeftPanels>(out, std::uint8_t{2});
  }
  sink.separator();
  sink.label(tr("menu.panels"), LabelStyle::SmallWeak, tr("menu.checked_open_docked_or_floating_drag_4308"));
  for (const WindowMenuState::Panel& p : w.panels) {
    // Skips a kind the table does not cover, such as 22, which would otherwise read past its end.
    // This has to come before the lookups below.
    if (p.kind >= kPanels.size()) continue;
    const bool raster_only = vector_bar && (p.kind == 1 || p.kind == 3);
    // With the vector bar, the two raster panels cannot be opened, but one that is already open
    // stays enabled so that it can still be closed.
    const bool enabled = !raster_only || p.open;
    IdScope id(sink, std::to_string(p.kind));
    DisabledScope scope(sink, !enabled);
    const std::string label = icon_label(kPanels[p.kind].glyph, tr(kPanels[p.kind].title_key));
    bool open = p.open;
    // Only open panels are tinted. The tint follows the state at the start of the drawing, not the
    // value the checkbox may change.
    const std::optional<MenuRgb> tint = p.open ? std::optional<MenuRgb>(w.open_panel_tint) : std::nullopt;
    // By the time the action is pushed, open holds the new state, so the payload says what the
    // panel should become and is not a bare toggle.
    if (sink.checkbox(for_action(in, ActionTag::ShowPanel, MenuEntry{.label = label, .enabled = enabled,
                       .disabled_hover = raster_only ? tr("cmd.reason.raster_brush_panel") : std::string_view{}}),
                      open, tint))
      push<ActionTag::ShowPanel>(out, payload::U8x2{p.kind, static_cast<std::uint8_t>(open ? 1 : 0)});
  }
  sink.separator();
  if (sink.entry(for_action(in, ActionTag::ResetToolLayout, MenuEntry{.label = tr("menu.reset_tool_strip_layout"), .hover = tr("menu.restore_the_default_tool_order")})))
    push<ActionTag::ResetToolLayout>(out);
  const std::string reset = icon_text(0xE464, "menu.reset_workspace_layout");
  if (sink.entry(for_action(in, ActionTag::ResetLayout, MenuEntry{.label = reset, .hover = tr("menu.restore_the_default_panel_arrangement_reopens_f3c4")})))
    push<ActionTag::ResetLayout>(out);
  sink.separator();
  sink.label(tr("menu.workspaces"), LabelStyle::SmallWeak, tr("menu.save_the_current_panel_tool_strip_7ec6"));
  const std::string save = icon_text(0xE3D4, "menu.save_workspace_as");
  if (sink.entry(for_action(in, ActionTag::SaveWorkspace, MenuEntry{.label = save}))) push<ActionTag::SaveWorkspace>(out);
  for (std::size_t i = 0; i < w.workspaces.size(); ++i) {
    // Each row repeats the same two icon buttons, so the index keeps their ids apart. The prefix
    // separates them from the panel rows above, whose ids are bare numbers.
    IdScope id(sink, "workspace" + std::to_string(i));
    workspace_row(sink, w.workspaces[i], out);
  }
  sink.pop_keep_open();
}

}  // namespace quoril
