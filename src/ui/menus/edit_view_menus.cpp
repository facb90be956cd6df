// The Edit menu, the Application (Preferences) section and the View menu.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"
#include "tools/tool_id.h"

namespace quoril {

using namespace menu_detail;

namespace {

// One entry of a group whose flag greys the whole group with one reason.
template <ActionTag T>
void group_entry(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, char32_t glyph, std::string_view key,
                 std::string_view hover, std::string_view reason, std::string_view shortcut = {}) {
  // The tag is a template parameter, so the action offered to for_action and the action pushed on
  // a click cannot differ. The entry does not grey itself: callers open a DisabledScope around the
  // whole group, and the reason passed here only supplies the text to show while it is grey.
  const std::string label = icon_text(glyph, key);
  if (menu_action(sink, for_action(in, T, MenuEntry{.label = label, .shortcut = shortcut, .hover = hover,
                                                    .disabled_hover = reason})))
    push<T>(out);
}

// Shared by the Edit menu, which asks for glyphs, and by history_entries, whose caller decides.
// The glyphs only change the labels; chords, enabling and pushed actions are the same in both
// forms.
void undo_redo_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool glyphs) {
  const std::string undo_chord = chord_text(in, named(CommandTag::undo));
  const std::string redo_chord = chord_text(in, named(CommandTag::redo));
  const std::string undo = glyphs ? icon_text(0xE038, "menu.undo") : std::string(tr("menu.undo"));
  const std::string redo = glyphs ? icon_text(0xE036, "menu.redo") : std::string(tr("menu.redo"));
  {
    // Undo and redo each sit in their own block, so the first scope ends before the second opens.
    // With can_undo false and can_redo true, only the undo entry is greyed; a shared scope would
    // tie the two together.
    DisabledScope scope(sink, !in.can_undo);
    if (menu_action(sink, for_action(in, ActionTag::Undo, MenuEntry{.label = undo, .shortcut = undo_chord, .disabled_hover = tr("cmd.nothing_to_undo")})))
      push<ActionTag::Undo>(out);
  }
  {
    DisabledScope scope(sink, !in.can_redo);
    if (menu_action(sink, for_action(in, ActionTag::Redo, MenuEntry{.label = redo, .shortcut = redo_chord, .disabled_hover = tr("cmd.nothing_to_redo")})))
      push<ActionTag::Redo>(out);
  }
}

}  // namespace

// Shared with the Vector bar's Edit menu and the canvas context menu.
void history_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool glyphs) {
  // The working function sits in the unnamed namespace and is invisible to other source files, so
  // this thin wrapper is what they link against.
  undo_redo_entries(sink, in, out, glyphs);
}

// Draws three groups, each under its own DisabledScope: cut and copy need a selection, the two
// paste entries need can_paste, and the fill and delete entries need a selection again. An entry
// added here must go inside the block whose condition it shares, because the reason text is chosen
// to match that condition.
void clipboard_and_fill_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string_view reason_a = selection_reason(in.has_document);
  // A greyed paste entry has two possible explanations. Without a document the missing document is
  // named; with one open, the empty clipboard is. The text is picked even when pasting is
  // possible, and then serves only as the unused disabled_hover.
  const std::string_view reason_b = tr(in.has_document ? "cmd.the_clipboard_is_empty" : "cmd.reason.no_doc");
  {
    DisabledScope scope(sink, !in.has_selection);
    const std::string cut = with_chord(in, "menu.cut_the_selection_to_the_clipboard_4e06", named(CommandTag::cut));
    const std::string copy = with_chord(in, "menu.copy_the_selection_to_the_clipboard_050f", named(CommandTag::copy));
    group_entry<ActionTag::Cut>(sink, in, out, 0xEAE0, "menu.cut", cut, reason_a);
    group_entry<ActionTag::Copy>(sink, in, out, 0xE1CA, "menu.copy", copy, reason_a);
  }
  {
    DisabledScope scope(sink, !in.can_paste);
    const std::string paste = with_chord(in, "menu.paste_onto_the_active_layer_chord", named(CommandTag::paste));
    const std::string paste_new = with_chord(in, "menu.paste_onto_a_new_layer_chord", named(CommandTag::paste_new_layer));
    group_entry<ActionTag::Paste>(sink, in, out, 0xE196, "menu.paste", paste, reason_b);
    group_entry<ActionTag::PasteNewLayer>(sink, in, out, 0xE198, "menu.paste_as_new_layer", paste_new, reason_b);
  }
  sink.separator();
  {
    DisabledScope scope(sink, !in.has_selection);
    const std::string fill = with_chord(in, "menu.fill_the_selection_directly_without_flood_0ed4",
                                        named(CommandTag::fill_selection_foreground));
    // Of the two fill entries only this one has a chord, and it is worked into the hover text,
    // whereas undo and redo pass theirs in the shortcut field. Both fills use the same glyph, so
    // the label alone tells them apart.
    group_entry<ActionTag::FillSelectionForeground>(sink, in, out, 0xE392, "menu.fill_selection_with_foreground", fill,
                                                    reason_a);
    group_entry<ActionTag::FillSelectionBackground>(sink, in, out, 0xE392, "menu.fill_selection_with_background",
                                                    tr("menu.fill_the_selection_with_the_background_colour"), reason_a);
    group_entry<ActionTag::EncloseAndFill>(sink, in, out, 0xE190, "menu.enclose_and_fill",
                                           tr("menu.fill_every_region_that_lies_fully_51ed"), reason_a);
    // The two delete entries pass an empty hover, so they have no help text of their own, but they
    // still pass the reason for when nothing is selected.
    group_entry<ActionTag::DeleteInside>(sink, in, out, 0xE21E, "menu.delete_inside", {}, reason_a);
    group_entry<ActionTag::DeleteOutside>(sink, in, out, 0xE21E, "menu.delete_outside", {}, reason_a);
  }
}

void edit_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  undo_redo_entries(sink, in, out, true);
  sink.separator();
  clipboard_and_fill_entries(sink, in, out);
  const std::string transform = icon_text(0xE626, "menu.free_transform");
  // Free transform is bound as a tool, not as a named command, so its chord is looked up by tool
  // id.
  const std::string chord = chord_text(in, CommandId::for_tool(tool::kTransform));
  // Unlike the entries above, this one needs only an open document and no selection. It therefore
  // sets its own enabled flag instead of joining one of the selection scopes.
  if (menu_action(sink, for_action(in, ActionTag::FreeTransform, MenuEntry{.label = transform, .shortcut = chord, .enabled = in.has_document,
                                  .disabled_hover = tr("cmd.reason.no_doc")})))
    push<ActionTag::FreeTransform>(out);
  sink.separator();
  application_menu(sink, in, out);
}

// ---- Application ---------------------------------------------------------------------------

namespace {

void interface_scale_row(MenuSink& sink, float scale, MenuOutputs& out) {
  sink.label(tr("menu.interface_scale"));
  sink.same_line();
  // The slider edits a local copy, so the scale in use stays as it is until the pushed action is
  // handled. The result is rounded to two decimals to agree with the "%.2fx" read-out: 1.2345
  // becomes 123.45, then 123, and is sent as 1.23.
  float copy = scale;
  // Applied when the drag ends: rescaling the menu under the pointer mid-drag would move the
  // slider away from it, and the drag would land somewhere the user never chose.
  if (sink.slider_float_on_release("##interface_scale", copy, 0.6f, 2.0f, "%.2fx", tr("menu.size_of_the_whole_interface_on_4863")))
    push<ActionTag::SetInterfaceScale>(out, std::round(copy * 100.0f) / 100.0f);
  sink.same_line();
  if (sink.button(MenuEntry{.label = tr("menu.reset"), .hover = tr("menu.back_to_your_display_s_own_e222")}))
    push<ActionTag::SetInterfaceScale>(out, 1.0f);
}

void language_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  // Starts as the bare language code and is replaced by the native name when the interface has
  // that language. A system language without a translation is thus still shown, by its code.
  std::string_view system_name = in.system_language;
  for (const UiLanguage& l : ui_languages())
    if (l.code == in.system_language) system_name = l.native_name;
  const std::string system = std::string(tr("menu.system_language")) + " (" + std::string(system_name) + ")";
  // A click on the language already in use does nothing and leaves the menu open.
  sink.push_keep_open();
  // No explicit language means the system's is followed. An explicit choice equal to the system
  // language still counts as explicit: its own row is marked, the system row is not, and clicking
  // the system row then sends an empty OptText to drop the choice.
  const bool follows_system = !in.explicit_language.has_value();
  if (sink.selectable(MenuEntry{.label = system, .selected = follows_system}) && !follows_system) {
    push<ActionTag::Language>(out, payload::OptText{});
    sink.close_menu();
  }
  for (const UiLanguage& l : ui_languages()) {
    const bool chosen = in.explicit_language && *in.explicit_language == l.code;
    if (sink.selectable(MenuEntry{.label = l.native_name, .selected = chosen}) && !chosen) {
      push<ActionTag::Language>(out, payload::OptText{std::string(l.code)});
      sink.close_menu();
    }
  }
  sink.pop_keep_open();
  // The in-window UI switches at once on this platform, so the relaunch note stays hidden.
}

// The tag arrives at run time, so the action is assembled by hand instead of through push. Its
// payload is the new state as a byte, 1 for ticked and 0 for cleared, and naming the type in place
// ensures the payload holds a std::uint8_t and not another integer type.
void preference_checkbox(MenuSink& sink, MenuOutputs& out, std::string_view key, std::string_view hover, bool value,
                         ActionTag tag) {
  bool copy = value;
  if (sink.checkbox(MenuEntry{.label = tr(key), .hover = tr(hover)}, copy))
    out.actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<std::uint8_t>, copy ? 1 : 0)});
}

}  // namespace

void application_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string prefs = icon_text(0xE270, "menu.preferences");
  // A closed submenu returns here without end_menu; only a begin_menu that returned true is paired
  // with the end_menu at the bottom. Any further early return below would have to close the menu
  // first.
  if (!sink.begin_menu(MenuEntry{.label = prefs})) return;
  const PreferencesState& p = in.prefs;
  const std::string pen = icon_text(0xE3AC, "menu.pen_pressure");
  if (menu_action(sink, for_action(in, ActionTag::PenPressure, MenuEntry{.label = pen, .hover = tr("menu.calibrate_pen_pressure_to_your_hand_fbe9")})))
    push<ActionTag::PenPressure>(out);
  const std::string keys = icon_text(0xE2D8, "menu.keyboard_shortcuts_dcb0");
  if (menu_action(sink, for_action(in, ActionTag::OpenShortcuts, MenuEntry{.label = keys, .hover = tr("menu.view_and_customize_keyboard_shortcuts")})))
    push<ActionTag::OpenShortcuts>(out);
  sink.separator();
  // Glyph and label name the theme in use now, not the one a click switches to.
  const std::string theme = p.light_theme ? icon_text(0xE472, "menu.light_theme") : icon_text(0xE330, "menu.dark_theme");
  if (sink.button(for_action(in, ActionTag::ToggleTheme, MenuEntry{.label = theme, .hover = tr("menu.switch_between_the_dark_glass_skin_5751")})))
    push<ActionTag::ToggleTheme>(out);
  const std::string custom = icon_text(0xE6C8, "menu.customize_theme");
  // Opening the skin editor is a request to open a dialog, so it sets a flag in the outputs and
  // pushes no action.
  if (menu_action(sink, MenuEntry{.label = custom, .hover = tr("menu.build_your_own_skin_from_two_7781")}))
    out.open_skin_editor = true;
  const std::string reset = icon_text(0xE038, "menu.reset_theme");
  // Resetting uses the same action as setting a custom theme, with an empty record as its payload.
  if (sink.button(for_action(in, ActionTag::SetCustomTheme, MenuEntry{.label = reset, .hover = tr("menu.drop_any_custom_theme_and_return_033c")})))
    push<ActionTag::SetCustomTheme>(out, RecordPayload{});
  sink.separator();
  const std::string language = icon_text(0xE4A2, "menu.language");
  if (sink.begin_menu(MenuEntry{.label = language})) {
    language_entries(sink, in, out);
    sink.end_menu();
  }
  sink.separator();
  interface_scale_row(sink, p.interface_scale, out);
  sink.separator();
  // The update row is left out altogether when update checks are not available, instead of being
  // shown greyed.
  if (p.update_checks_available)
    preference_checkbox(sink, out, "menu.check_for_updates_automatically", "menu.once_a_day_on_launch_this_3091",
                        p.check_updates_automatically, ActionTag::SetCheckForUpdatesAutomatically);
  preference_checkbox(sink, out, "menu.copy_a_held_drawing_when_you_6111", "menu.drawing_on_a_held_animation_frame_c6e3",
                      p.copy_held_drawing, ActionTag::SetCopyHeldDrawing);
  preference_checkbox(sink, out, "menu.outline_uneven_svg_strokes", "menu.preserve_uneven_scaling_by_converting_solid_9008",
                      p.outline_uneven_svg_strokes, ActionTag::SetOutlineUnevenSvgStrokes);
  preference_checkbox(sink, out, "menu.show_home_screen_on_startup", "menu.open_the_home_screen_recent_works_410d",
                      p.show_home_on_startup, ActionTag::SetShowHomeScreenOnStartup);
  sink.end_menu();
}

// ---- View ----------------------------------------------------------------------------------

namespace {

// Draws a heading, four buttons on one row and a read-out of the current zoom. The same_line calls
// between the buttons hold the row together, so a new button needs one before it.
void zoom_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  sink.label(tr("menu.zoom_section"), LabelStyle::SmallWeak);
  // The minus sign (U+2212) is missing from the interface fonts here: the en dash of the
  // punctuation block stands in for it.
  const std::string minus = icon_utf8(0xE30E) + "  \xE2\x80\x93";
  const std::string plus = icon_utf8(0xE310) + "  +";
  const std::string fit = icon_label(0xE1D0, with_chord(in, "menu.fit_chord", named(CommandTag::fit_view)));
  // Without a bindings table there is nothing to look up, so the label shows the "no shortcut"
  // text in the brackets. The null test must stay ahead of the dereference.
  const std::string actual_chord = in.bindings != nullptr ? shortcut_label(*in.bindings, named(CommandTag::actual_pixels))
                                                          : std::string(tr("common.no_shortcut"));
  const std::string actual = icon_utf8(0xE626) + "  100% (" + actual_chord + ")";
  if (sink.button(for_action(in, ActionTag::ZoomOut, MenuEntry{.label = minus}))) push<ActionTag::ZoomOut>(out);
  sink.same_line();
  if (sink.button(for_action(in, ActionTag::ZoomIn, MenuEntry{.label = plus}))) push<ActionTag::ZoomIn>(out);
  sink.same_line();
  if (sink.button(for_action(in, ActionTag::FitView, MenuEntry{.label = fit}))) push<ActionTag::FitView>(out);
  sink.same_line();
  if (sink.button(for_action(in, ActionTag::ActualPixels, MenuEntry{.label = actual}))) push<ActionTag::ActualPixels>(out);
  // Converting NaN or infinity to an integer is undefined, so a zoom that is not finite reads as
  // 100. Otherwise the factor is rounded to a whole percentage: 0.666 gives 66.6 and is shown as
  // 67.
  const float percent = std::isfinite(in.view.zoom) ? std::round(in.view.zoom * 100.0f) : 100.0f;
  sink.label(tr_args("menu.zoom_percent", {TrArg{"value", fmt::format("{}", static_cast<long>(percent))}}));
}

void rotate_submenu(MenuSink& sink, MenuOutputs& out) {
  sink.label(tr("menu.rotate_view"), LabelStyle::SmallWeak);
  const std::string left = icon_text(0xE038, "menu.left");
  const std::string right = icon_text(0xE036, "menu.right");
  if (sink.button(MenuEntry{.label = left, .hover = tr("menu.rotate_the_view_15_degrees_counter_483a")}))
    push<ActionTag::RotateCcw>(out);
  sink.same_line();
  if (sink.button(MenuEntry{.label = right, .hover = tr("menu.rotate_the_view_15_degrees_clockwise")}))
    push<ActionTag::RotateCw>(out);
  sink.same_line();
  if (sink.button(MenuEntry{.label = tr("menu.reset"), .hover = tr("menu.straighten_the_view_back_to_0_5bde")}))
    push<ActionTag::RotateReset>(out);
}

// Draws a checkbox for a view setting and appends its action on a click. With carries_value the
// new state travels as a byte, 1 or 0; without it the payload is empty, so the action says only
// that the setting was clicked. The flag must match what the handler of that tag expects.
void toggle(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, std::string_view key, std::string_view hover,
            bool value, ActionTag tag, bool carries_value) {
  bool copy = value;
  // An empty hover key means no help text and is kept away from the translation lookup; the grid
  // entry relies on this.
  const std::string hover_text = hover.empty() ? std::string() : std::string(tr(hover));
  const MenuEntry entry = for_action(in, tag, MenuEntry{.label = tr(key), .hover = hover_text});
  DisabledScope scope(sink, !entry.enabled);
  // The enabled test is repeated after the click, so a greyed entry appends nothing even if the
  // sink reports a change.
  if (!sink.checkbox(entry, copy) || !entry.enabled) return;
  if (carries_value) out.actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<std::uint8_t>, copy ? 1 : 0)});
  else out.actions.push_back(AppAction{tag, std::monostate{}});
}

void show_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar) {
  const ViewMenuState& v = in.view;
  toggle(sink, in, out, "menu.grid", {}, v.grid, ActionTag::ToggleGrid, false);
  // The spacing is clamped while still unsigned, so a huge value cannot turn negative in the
  // conversion to int. 0 shows as 4 and 1000 as 512, but the setting itself changes only when the
  // slider is moved.
  int spacing = static_cast<int>(std::clamp<std::uint32_t>(v.grid_spacing, 4, 512));
  // The slider takes what is left of the row after 148 units, held between 44 and 180: an
  // available width of 300 gives 152, 400 gives 180 and 150 gives 44.
  const float width = std::clamp(sink.metrics().available_width - 148.0f, 44.0f, 180.0f);
  if (sink.slider_int("##grid_spacing", spacing, 4, 512, {}, width))
    push<ActionTag::SetGridSpacing>(out, static_cast<std::uint32_t>(spacing));
  // The vector bar leaves out the brush cursor entries here and the checkerboard and stroke path
  // entries further down, and has the tool strip captions entry instead. Grid, scrollbars and
  // frame time appear in both.
  if (!vector_bar) {
    toggle(sink, in, out, "menu.brush_size_cursor", "menu.show_a_ring_at_the_cursor_cae1", v.brush_size_cursor,
           ActionTag::SetBrushSizeCursor, true);
    toggle(sink, in, out, "menu.crosshair_in_brush_tip", "menu.mark_the_exact_center_of_the_5575", v.crosshair_in_brush_tip,
           ActionTag::SetCrosshairInBrushTip, true);
  }
  toggle(sink, in, out, "menu.canvas_scrollbars", "menu.show_horizontal_and_vertical_scrollbars_around_876c",
         v.canvas_scrollbars, ActionTag::SetCanvasScrollbars, true);
  if (vector_bar)
    toggle(sink, in, out, "menu.tool_strip_captions", "menu.name_the_tool_strip_s_sections_f2be", v.tool_strip_captions,
           ActionTag::SetToolStripCaptions, true);
  if (!vector_bar) {
    toggle(sink, in, out, "menu.transparency_checkerboard", "menu.show_transparent_canvas_areas_as_a_55da",
           v.transparency_checkerboard, ActionTag::SetTransparencyCheckerboard, true);
    toggle(sink, in, out, "menu.show_editable_stroke_paths", "menu.show_the_active_vector_layer_s_4bf0",
           v.editable_stroke_paths, ActionTag::SetShowEditableStrokePaths, true);
  }
  toggle(sink, in, out, "menu.show_frame_time", "menu.overlay_the_recent_average_and_worst_adb2", v.frame_time,
         ActionTag::SetShowFrameTime, true);
}

void snap_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar) {
  const ViewMenuState& v = in.view;
  if (!vector_bar)
    toggle(sink, in, out, "menu.snap_to_special_ruler", "menu.snap_brush_eraser_and_line_strokes_89af",
           v.snap_to_special_ruler, ActionTag::SnapToSpecialRuler, false);
  // The checkbox needs a variable to write to, but its new value is dropped: the action carries no
  // state.
  bool smart = v.smart_guides;
  const std::string smart_hover =
      with_chord(in, "menu.vector_mode_alignment_guides_snapping_while_65e4", named(CommandTag::toggle_smart_guides));
  if (sink.checkbox(for_action(in, ActionTag::ToggleSmartGuides, MenuEntry{.label = tr("menu.smart_guides"), .hover = smart_hover}), smart))
    push<ActionTag::ToggleSmartGuides>(out);
  sink.separator();
  if (sink.begin_menu(MenuEntry{.label = tr("menu.snap_to"), .hover = tr("menu.what_the_pen_direct_selection_shape_def5")})) {
    // The flags are edited in a copy whose order must match the keys and hovers below, since one
    // index is used for all three arrays and for the packed result.
    std::array<bool, 4> flags = v.vector_snap;
    constexpr std::array<std::string_view, 4> kKeys = {"menu.anchors", "menu.guides", "menu.grid", "menu.object_edges"};
    constexpr std::array<std::string_view, 4> kHovers = {
        "menu.vector_tools_snap_to_the_other_975a", "menu.vector_tools_snap_to_the_ruler_76b2",
        "menu.vector_tools_snap_to_the_view_ff2c", "menu.vector_tools_snap_to_the_other_925f"};
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i) {
      IdScope id(sink, kKeys[i]);
      // The non-short-circuit |= matters: with || the boxes after a changed one would not be drawn
      // in that frame.
      changed |= sink.checkbox(MenuEntry{.label = tr(kKeys[i]), .hover = tr(kHovers[i])}, flags[i]);
    }
    // A change to one flag sends all four, one byte each with the first flag lowest. Anchors and
    // grid ticked, the other two clear, give 1 + (1 << 16) = 65537.
    if (changed) {
      std::uint32_t packed = 0;
      for (std::size_t i = 0; i < 4; ++i) packed |= std::uint32_t{flags[i] ? 1u : 0u} << (8 * i);
      push<ActionTag::SetVectorSnap>(out, packed);
    }
    sink.end_menu();
  }
}

void press_profile_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const ViewMenuState& v = in.view;
  if (menu_action(sink, for_action(in, ActionTag::ProofSetup, MenuEntry{.label = tr("menu.custom"), .hover = tr("menu.choose_the_press_profile_in_a_4f34")})))
    push<ActionTag::ProofSetup>(out);
  sink.separator();
  bool any_selected = false;
  if (!v.press_profiles.empty()) {
    // One separator divides the built-in profiles from the rest. It is drawn before the first
    // profile that is not built in, and only if the list starts with a built-in one, so it never
    // opens the list. This relies on the built-in profiles coming first: two built-in and two
    // others put it before index 2.
    const bool first_built_in = v.press_profiles.front().built_in;
    bool separated = false;
    for (std::size_t i = 0; i < v.press_profiles.size(); ++i) {
      const auto& p = v.press_profiles[i];
      if (first_built_in && !separated && !p.built_in) {
        sink.separator();
        separated = true;
      }
      // The selection is matched by path, not by name, since two profiles may share a name. The
      // index used as id below keeps such rows apart for the same reason.
      const bool selected = v.proof_profile && *v.proof_profile == p.path;
      any_selected |= selected;
      IdScope id(sink, std::to_string(i));
      if (sink.selectable(MenuEntry{.label = p.name, .selected = selected})) {
        push<ActionTag::ChoosePressProfile>(out, p.path.string());
        sink.close_menu();
      }
    }
  } else if (v.profile_scan_running) {
    // Shown only while the list is empty. A rescan with profiles already known leaves them on
    // screen and clickable.
    sink.spinner_label(tr("menu.scanning_installed_profiles"));
  } else {
    sink.label(tr("menu.no_press_profiles_found"));
  }
  // A chosen profile that matches no row in the list would otherwise leave nothing marked, so it
  // gets a selected row of its own at the end. Clicking it only closes the menu, because it is
  // already in use.
  if (!any_selected && v.custom_profile_name) {
    sink.separator();
    if (sink.selectable(MenuEntry{.label = *v.custom_profile_name, .selected = true})) sink.close_menu();
  }
}

void proofing_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  if (sink.begin_menu(MenuEntry{.label = tr("menu.proof_setup")})) {
    press_profile_entries(sink, in, out);
    sink.end_menu();
  }
  // The checkbox flips this copy, and the action carries the copy's new value, not a bare toggle.
  bool soft = in.view.soft_proof;
  const std::string hover = with_chord(in, "menu.simulate_the_chosen_press_profile_on_8b22", named(CommandTag::toggle_soft_proof));
  if (sink.checkbox(for_action(in, ActionTag::SetSoftProof, MenuEntry{.label = tr("menu.soft_proof"), .hover = hover}), soft))
    push<ActionTag::SetSoftProof>(out, static_cast<std::uint8_t>(soft ? 1 : 0));
}

// These entries send steps, unlike the preferences row, which sends an absolute scale. The first
// payload field is 1 with a change of -0.1 or 0.1, and 0 for the reset, where the amount is 0.
void interface_scale_submenu(MenuSink& sink, MenuOutputs& out) {
  if (menu_action(sink, MenuEntry{.label = tr("menu.smaller"), .hover = tr("menu.shrink_every_panel_bar_and_label_7b7d")}))
    push<ActionTag::StepInterfaceScale>(out, payload::U8F32{1, -0.1f});
  if (menu_action(sink, MenuEntry{.label = tr("menu.larger")}))
    push<ActionTag::StepInterfaceScale>(out, payload::U8F32{1, 0.1f});
  if (menu_action(sink, MenuEntry{.label = tr("menu.reset")}))
    push<ActionTag::StepInterfaceScale>(out, payload::U8F32{0, 0.0f});
}

// Opens a submenu whose entries leave it open when clicked (zoom, rotation, toggles).
template <class F>
void sticky_submenu(MenuSink& sink, const std::string& label, F&& body) {
  // The body runs at once, and only while the submenu is open, so the callers' lambdas may capture
  // locals by reference. Keep-open is pushed after the menu begins and popped before it ends, so
  // it does not leak into the entries that follow in the parent menu.
  if (!sink.begin_menu(MenuEntry{.label = label})) return;
  sink.push_keep_open();
  body();
  sink.pop_keep_open();
  sink.end_menu();
}

}  // namespace

// Draws only the entries: the caller opens and closes the menu around it, whereas application_menu
// opens its own. The vector_bar flag reaches just the show and snap submenus; the rest is the same
// for both bars. Calling this while the menu is closed would also append the profile scan below,
// which needs no click.
void view_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar) {
  const std::string palette_chord = chord_text(in, named(CommandTag::open_command_palette));
  if (menu_action(sink, for_action(in, ActionTag::OpenCommandPalette, MenuEntry{.label = tr("menu.command_palette"), .shortcut = palette_chord})))
    push<ActionTag::OpenCommandPalette>(out);
  sink.separator();
  sticky_submenu(sink, icon_text(0xE30C, "menu.zoom_section"), [&] { zoom_submenu(sink, in, out); });
  sticky_submenu(sink, icon_text(0xE036, "menu.rotate_view"), [&] { rotate_submenu(sink, out); });
  sticky_submenu(sink, icon_text(0xE0A0, "menu.view_flip"), [&] {
    toggle(sink, in, out, "menu.flip_canvas_horizontally", "menu.mirror_the_view_left_right_non_db58", in.view.mirrored_h,
           ActionTag::MirrorH, false);
    toggle(sink, in, out, "menu.flip_canvas_vertically", "menu.mirror_the_view_top_bottom_non_02cc", in.view.mirrored_v,
           ActionTag::MirrorV, false);
  });
  sink.separator();
  sticky_submenu(sink, icon_text(0xE220, "menu.view_show"), [&] { show_submenu(sink, in, out, vector_bar); });
  sticky_submenu(sink, icon_text(0xE680, "menu.snap_to"), [&] { snap_submenu(sink, in, out, vector_bar); });
  // While the menu is open the press profile list refreshes (the handler limits it to one
  // scan every 3 seconds).
  push<ActionTag::ScanPressProfiles>(out);
  // Although this submenu stays open on clicks, picking a press profile closes the menu, because
  // that list calls close_menu itself.
  sticky_submenu(sink, icon_text(0xE3DC, "menu.view_proofing"), [&] { proofing_submenu(sink, in, out); });
  sink.separator();
  // Opened directly instead of through sticky_submenu, so its entries do not ask for the menu to
  // stay open after a click.
  if (sink.begin_menu(MenuEntry{.label = tr("menu.interface_size")})) {
    interface_scale_submenu(sink, out);
    sink.end_menu();
  }
  if (menu_action(sink, for_action(in, ActionTag::ToggleCanvasFocus, MenuEntry{.label = tr("menu.canvas_focus_hide_panels"), .hover = tr("menu.hide_all_panels_so_the_artwork_7305")})))
    push<ActionTag::ToggleCanvasFocus>(out);
  const std::string fullscreen = icon_label(0xE626, with_chord(in, "menu.fullscreen_f11", named(CommandTag::toggle_fullscreen)));
  if (menu_action(sink, for_action(in, ActionTag::ToggleFullscreen, MenuEntry{.label = fullscreen}))) push<ActionTag::ToggleFullscreen>(out);
}

}  // namespace quoril
