// The Layer menu with its New, Mask, Transform and Rasterize submenus, and the Select menu
// with Modify and the saved selection channels.
#include <string>

#include "ui/gui/text_measure.h"
#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"

namespace quoril {

using namespace menu_detail;

namespace {

// An entry that appends `action` and closes the menu when activated; greyed with the reason
// while the action is not carried out yet.
void action_entry(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, const MenuEntry& e, AppAction action) {
  // The caller builds the action on each draw, clicked or not; it reaches out.actions only on
  // activation. The tag is read for the entry before the action is moved from.
  if (menu_action(sink, for_action(in, action.tag, e))) out.actions.push_back(std::move(action));
}

void fill_layer_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  // The label is kept in a named string because the entry carries views of its texts; the string
  // has to live until the entry has been drawn. The other builders here follow the same pattern.
  const std::string solid = icon_text(0xE45E, "menu.solid_color");
  action_entry(sink, in, out, {.label = solid, .hover = tr("menu.a_non_destructive_layer_filled_with_4c40")},
               make_action<ActionTag::NewSolidFillLayer>());
  const std::string gradient = icon_text(0xEB42, "menu.gradient");
  action_entry(sink, in, out, {.label = gradient, .hover = tr("menu.a_non_destructive_layer_filled_with_9314")},
               make_action<ActionTag::NewGradientFillLayer>());
}

void new_layer_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string add = icon_text(0xE3D4, "menu.add_layer");
  action_entry(sink, in, out, {.label = add}, make_action<ActionTag::NewLayer>());
  const std::string below = icon_text(0xE3D4, "menu.add_layer_below");
  // The text names the command modifier of the panel's Add button click.
  const std::string below_hover = tr_args("menu.add_a_layer_below_the_active_77cf", {TrArg{"value", "Ctrl"}});
  action_entry(sink, in, out, {.label = below, .hover = below_hover}, make_action<ActionTag::AddLayerBelow>());
  const std::string dup = icon_text(0xE1CA, "menu.duplicate_layer");
  const std::string dup_hover = with_chord(in, "menu.copy_the_active_layer_to_a_5cea", named(CommandTag::duplicate_layer));
  action_entry(sink, in, out, {.label = dup, .hover = dup_hover}, make_action<ActionTag::DuplicateLayer>());
  const std::string clone = icon_text(0xE1CC, "menu.new_clone_layer");
  action_entry(sink, in, out, {.label = clone, .hover = tr("menu.a_live_copy_of_the_active_e4b0")},
               make_action<ActionTag::NewCloneLayer>());
  const std::string stroke = icon_text(0xEB00, "menu.new_editable_stroke_layer");
  action_entry(sink, in, out, {.label = stroke, .hover = tr("menu.brush_strokes_on_this_layer_stay_5bb8")},
               make_action<ActionTag::NewVectorLayer>());
  const std::string fill = icon_text(0xE6F4, "menu.new_fill_layer");
  // A closed submenu returns false, and then neither its entries nor end_menu may run. Each
  // begin_menu in these builders is paired this way.
  if (sink.begin_menu({.label = fill})) {
    fill_layer_entries(sink, in, out);
    sink.end_menu();
  }
  const std::string adjust = icon_text(0xE18C, "menu.new_adjustment_layer");
  if (sink.begin_menu({.label = adjust})) {
    adjustment_layer_menu(sink, out);
    sink.end_menu();
  }
  const std::string folder = icon_text(0xE258, "menu.new_folder");
  action_entry(sink, in, out, {.label = folder, .hover = tr("menu.an_empty_folder_at_the_top_641a")},
               make_action<ActionTag::NewFolder>());
  const std::string group = icon_text(0xE260, "menu.group_layers_into_folder");
  const std::string group_hover = with_chord(in, "menu.put_the_checked_layers_in_a_421a", named(CommandTag::group_graphic));
  action_entry(sink, in, out, {.label = group, .hover = group_hover}, make_action<ActionTag::GroupSelectedLayers>());
  const std::string paper = icon_text(0xE34A, "menu.add_paper_layer");
  // The entry stays in the menu when paper cannot be added, and the disabled hover then tells why.
  action_entry(sink, in, out,
               {.label = paper, .enabled = in.layer.can_add_paper, .hover = tr("menu.restore_the_opaque_white_paper_at_f9ed"),
                .disabled_hover = tr("menu.the_canvas_already_has_a_paper_0bd2")},
               make_action<ActionTag::AddPaperLayer>());
}

// The entries here depend on different things. Adding a mask has no condition of its own, the next
// three need a selection, and the rest need a raster or a vector mask on the active layer. The
// greying that layer_menu applies without a document lies on top of all of these.
void mask_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const LayerMenuFlags& f = in.layer;
  const std::string add = icon_text(0xE744, "menu.add_layer_mask");
  action_entry(sink, in, out, {.label = add, .hover = tr("menu.attach_a_raster_mask_to_the_3700")}, make_action<ActionTag::AddLayerMask>());
  {
    // One scope greys the three selection entries together, so they set no enabled flag
    // themselves. Each still passes the reason, because the sink switches to the disabled text
    // when an enclosing scope is disabled. The braces end the scope before the mask entries, which
    // do not depend on a selection.
    DisabledScope scope(sink, !in.has_selection);
    const std::string_view reason = selection_reason(in.has_document);
    const std::string outside = icon_text(0xE69A, "menu.mask_outside_selection");
    action_entry(sink, in, out, {.label = outside, .hover = tr("menu.add_a_mask_that_keeps_the_46f7"), .disabled_hover = reason},
                 make_action<ActionTag::MaskSelection>(std::uint8_t{0}));
    // This entry and the one above send the same action and differ only in the byte: 0 for masking
    // outside the selection, 1 for masking the selection itself. Swapping the bytes would swap
    // what the two labels do.
    const std::string inside = icon_text(0xE69E, "menu.mask_selection");
    action_entry(sink, in, out, {.label = inside, .hover = tr("menu.add_a_mask_that_hides_the_2f18"), .disabled_hover = reason},
                 make_action<ActionTag::MaskSelection>(std::uint8_t{1}));
    const std::string vector = icon_text(0xE39C, "menu.vector_mask_from_selection");
    action_entry(sink, in, out, {.label = vector, .hover = tr("menu.trace_the_selection_s_boundary_into_a82b"), .disabled_hover = reason},
                 make_action<ActionTag::VectorMaskFromSelection>());
  }
  const std::string to_sel = icon_text(0xEAF8, "menu.mask_to_selection");
  action_entry(sink, in, out,
               {.label = to_sel, .enabled = f.has_mask, .hover = tr("menu.load_the_active_layer_mask_as_b167"),
                .disabled_hover = tr("menu.the_active_layer_has_no_mask")},
               make_action<ActionTag::MaskToSelection>());
  // This entry tests the vector mask, separately from has_mask. A layer with a vector mask and no
  // raster mask therefore offers Path to Selection while Mask to Selection, Apply, Enable/Disable
  // and Delete are greyed.
  const std::string path = icon_text(0xEB00, "menu.path_to_selection");
  action_entry(sink, in, out,
               {.label = path, .enabled = f.has_vector_mask, .hover = tr("menu.load_the_vector_mask_s_path_085a"),
                .disabled_hover = tr("menu.the_active_layer_has_no_vector_2264")},
               make_action<ActionTag::PathToSelection>());
  // Apply, Enable/Disable and Delete act on the raster mask alone: without one they are greyed
  // with the reason, as Mask to Selection is.
  const std::string_view no_mask = tr("menu.the_active_layer_has_no_mask");
  const std::string apply = icon_text(0xE5DC, "menu.apply_layer_mask");
  action_entry(sink, in, out,
               {.label = apply, .enabled = f.has_mask, .hover = tr("menu.bake_the_mask_into_the_layer_982a"), .disabled_hover = no_mask},
               make_action<ActionTag::ApplyLayerMask>());
  const std::string enable = icon_text(0xE224, "menu.enable_disable_layer_mask");
  action_entry(sink, in, out,
               {.label = enable, .enabled = f.has_mask, .hover = tr("menu.toggle_the_mask_s_effect_without_e68f"), .disabled_hover = no_mask},
               make_action<ActionTag::ToggleLayerMaskEnabled>());
  const std::string del = icon_text(0xE4A8, "menu.delete_layer_mask");
  action_entry(sink, in, out,
               {.label = del, .enabled = f.has_mask, .hover = tr("menu.remove_the_active_layer_s_mask_f413"), .disabled_hover = no_mask},
               make_action<ActionTag::DeleteLayerMask>());
}

void transform_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  // Both entries share one condition and one reason, so they are greyed and enabled together.
  const bool on = in.commands.edit_transform_available;
  const std::string_view reason = tr("menu.edit_transform_disabled_hover");
  const std::string edit = icon_text(0xE0A4, "menu.edit_transform");
  action_entry(sink, in, out, {.label = edit, .enabled = on, .hover = tr("menu.edit_transform_hover"), .disabled_hover = reason},
               make_action<ActionTag::EditTransform>());
  const std::string flat = icon_text(0xE0A4, "menu.rasterize_transform");
  action_entry(sink, in, out, {.label = flat, .enabled = on, .hover = tr("menu.rasterize_transform_hover"), .disabled_hover = reason},
               make_action<ActionTag::FlattenTransform>());
}

// Three separate conditions decide the three entries: an active text layer, an active editable
// stroke layer, and a state number for the general case. Several may be greyed at once, each with
// its own reason.
void rasterize_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string text = icon_text(0xE48A, "menu.rasterize_text");
  action_entry(sink, in, out,
               {.label = text, .enabled = in.layer.active_is_text, .hover = tr("menu.flatten_the_active_text_layer_to_17e0"),
                .disabled_hover = tr("menu.the_active_layer_is_not_a_text_layer")},
               make_action<ActionTag::RasterizeText>());
  const std::string stroke = icon_text(0xE2CC, "menu.rasterize_editable_stroke_layer");
  action_entry(sink, in, out,
               {.label = stroke, .enabled = in.commands.active_is_editable_stroke_layer,
                .hover = tr("menu.bake_the_active_vector_layer_to_73ee"),
                .disabled_hover = tr("menu.the_active_layer_is_not_an_editable_stroke_layer")},
               make_action<ActionTag::RasterizeVectorLayer>());
  // State 2 enables the entry, 1 greys it as locked, and any other value greys it as the wrong
  // kind of layer. With state 0, for instance, the comparison below picks the wrong-kind text. The
  // reason is also worked out for state 2, but an enabled entry shows its normal hover instead.
  const std::uint8_t state = in.layer.rasterize_state;
  const std::string layer = icon_text(0xE2CC, "menu.rasterize_layer");
  const std::string_view reason = state == 1 ? tr("cmd.reason.layer_locked") : tr("cmd.the_active_layer_is_not_a_9793");
  action_entry(sink, in, out,
               {.label = layer, .enabled = state == 2, .hover = tr("menu.bake_the_active_fill_or_adjustment_6b41"),
                .disabled_hover = reason},
               make_action<ActionTag::RasterizeLayer>());
}

}  // namespace

// Draws the menu for one frame and records what was chosen in out; nothing is carried out here.
// Submenu builders run only while their submenu is open. The conditions come ready-made in the
// inputs, so a new entry needs its flag and its reason supplied there.
void layer_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const LayerMenuFlags& f = in.layer;
  // The notice is drawn before the scope below opens, so it is not part of what the scope
  // disables.
  if (!f.has_document) sink.label(tr("cmd.reason.no_doc"), LabelStyle::Weak);
  // This lasts until the function returns and so covers all that follows, submenu titles included.
  // That is why entries such as Merge Visible carry no document check of their own; an entry
  // placed above this line would need one.
  DisabledScope whole(sink, !f.has_document);

  const std::string new_label = icon_text(0xE3D4, "menu.layer_new");
  if (sink.begin_menu({.label = new_label})) {
    new_layer_submenu(sink, in, out);
    sink.end_menu();
  }
  // The disabled text blames the last layer, so can_delete_layer should be false for that reason;
  // a further cause for refusing would need a text of its own.
  const std::string del = icon_text(0xE4A6, "menu.delete_layer");
  const std::string del_hover = with_chord(in, "menu.delete_the_active_layer_shift_delete", named(CommandTag::delete_layer));
  action_entry(sink, in, out,
               {.label = del, .enabled = f.can_delete_layer, .hover = del_hover,
                .disabled_hover = tr("menu.the_last_layer_cannot_be_deleted")},
               make_action<ActionTag::DeleteLayer>());
  sink.separator();
  // When the flag is off the entry is left out altogether, not greyed, and the mask submenu
  // follows the separator directly.
  if (in.commands.show_layer_effects) {
    const std::string fx = icon_text(0xEB40, "menu.layer_effects");
    // The optional holds the reason for refusing: a value greys the entry and becomes its disabled
    // hover, and no value enables it. It is bound by reference so that the view made from it
    // points into the inputs, which outlive the draw.
    const auto& why = in.commands.layer_effects_unavailable;
    action_entry(sink, in, out,
                 {.label = fx, .enabled = !why.has_value(), .hover = tr("menu.layer_effects_hover"),
                  .disabled_hover = why ? std::string_view(*why) : std::string_view{}},
                 make_action<ActionTag::OpenActiveLayerEffects>());
  }
  const std::string mask = icon_text(0xE744, "menu.layer_mask");
  if (sink.begin_menu({.label = mask})) {
    mask_submenu(sink, in, out);
    sink.end_menu();
  }
  const std::string transform = icon_text(0xE0A4, "menu.layer_transform");
  if (sink.begin_menu({.label = transform})) {
    transform_submenu(sink, in, out);
    sink.end_menu();
  }
  const std::string rasterize = icon_text(0xE2CC, "menu.layer_rasterize");
  if (sink.begin_menu({.label = rasterize})) {
    rasterize_submenu(sink, in, out);
    sink.end_menu();
  }
  const std::string vectorize = icon_text(0xEE64, "menu.vectorize_layer");
  // The same convention as for layer effects: a present reason means greyed, an absent one means
  // available.
  const auto& vwhy = in.commands.vectorize_unavailable;
  action_entry(sink, in, out,
               {.label = vectorize, .enabled = !vwhy.has_value(), .hover = tr("menu.trace_the_active_raster_layer_into_ce4b"),
                .disabled_hover = vwhy ? std::string_view(*vwhy) : std::string_view{}},
               make_action<ActionTag::VectorizeLayer>());
  const std::string brk = icon_text(0xE2E4, "menu.break_link");
  // The reason is picked by asking whether the layer is a clone at all. A clone whose link cannot
  // be broken is reported as locked; a layer that is no clone gets the other text. When
  // can_break_link is true the entry is enabled and the reason goes unused.
  const std::string_view brk_reason = in.commands.active_is_clone ? tr("cmd.reason.layer_locked")
                                                                  : tr("cmd.the_active_layer_is_not_a_76a0");
  action_entry(sink, in, out,
               {.label = brk, .enabled = f.can_break_link, .hover = tr("menu.stop_the_active_clone_layer_following_897c"),
                .disabled_hover = brk_reason},
               make_action<ActionTag::BreakCloneLink>());
  sink.separator();
  const std::string merge = icon_text(0xE05C, "menu.merge_down");
  // The state works as for Rasterize Layer: 2 enables, 1 means a lock prevents the merge, and any
  // other value is explained as nothing lying below. A new state value would fall into that last
  // text unless it is given a case here.
  const std::string_view merge_reason = f.merge_down_state == 1 ? tr("cmd.reason.merge_locked")
                                                                : tr("layers.the_bottom_layer_has_nothing_below_2ba2");
  action_entry(sink, in, out,
               {.label = merge, .enabled = f.merge_down_state == 2, .hover = tr("menu.merge_the_active_layer_into_the_523c"),
                .disabled_hover = merge_reason},
               make_action<ActionTag::MergeDown>());
  const std::string visible = icon_text(0xE466, "menu.merge_visible");
  action_entry(sink, in, out, {.label = visible, .hover = tr("menu.flatten_all_visible_layers_into_one")},
               make_action<ActionTag::MergeVisible>());
}

// ---- Select --------------------------------------------------------------------------------

namespace {

// The limit is in the units of the sink's text_width, since channel_label compares the two.
constexpr float kChannelLabelWidth = 280.0f;

// Shortens a channel name that is too wide for the menu. Measuring goes through the sink, so the
// cut matches the font the entry is drawn with. Two names can come out alike after shortening, so
// callers show the full name on hover and open an ID scope per channel.
std::string channel_label(MenuSink& sink, const std::string& name) {
  return elide_text(name, kChannelLabelWidth, [&](std::string_view t) { return sink.text_width(t); }).text;
}

// Unlike the action entries, a click here fills the single out.modify_selection request, so a
// later write in the same frame would replace an earlier one. The entries have no greying of their
// own; select_menu opens this submenu only while there is a selection.
void modify_selection_entries(MenuSink& sink, MenuOutputs& out) {
  struct Row {
    char32_t glyph;
    std::string_view key, hover;
  };
  // The row's position is the kind sent with the request: 0 expand, 1 contract, 2 border, 3
  // feather. Moving a row changes what its label does unless the receiver of the request changes
  // with it.
  constexpr Row kRows[] = {{0xE0A2, "menu.expand", "menu.grow_the_selection_outward_by_a_c48c"},
                           {0xE09A, "menu.contract", "menu.shrink_the_selection_inward_by_a_474d"},
                           {0xE6CE, "menu.border", "menu.replace_the_selection_with_a_band_be6c"},
                           {0xE566, "menu.feather", "menu.soften_the_selection_edge_so_it_2833"}};
  // The bound must equal the number of rows. Clicking Border stops at kind 2 and sends {4.0f, 2};
  // the first value is the same for all four rows.
  for (std::uint8_t kind = 0; kind < 4; ++kind) {
    const std::string label = icon_text(kRows[kind].glyph, kRows[kind].key);
    if (menu_action(sink, {.label = label, .hover = tr(kRows[kind].hover)}))
      out.modify_selection = ModifySelectionRequest{4.0f, kind};
  }
}

// Draws the load, rename and delete submenus over the same list of channels. Loading and deleting
// append actions, while renaming fills a prompt request in out. The titles stay visible but greyed
// when there is no document or the list is empty.
void saved_selection_submenus(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const bool enabled = in.has_document && !in.channels.empty();
  DisabledScope scope(sink, !enabled);
  // The document is tested first, since without one the missing channels are not the reason to
  // give. The text is chosen even when the submenus are enabled, where it goes unused.
  const std::string_view reason = tr(in.has_document ? "menu.no_saved_selection_channels_yet" : "cmd.reason.no_doc");
  const std::string load = icon_text(0xE256, "menu.load_selection_channel");
  if (sink.begin_menu({.label = load, .enabled = enabled, .disabled_hover = reason})) {
    for (const SelectionChannelRow& c : in.channels) {
      // The toolkit derives an item's identity from its label, so two channels with the same shown
      // name would collide. The channel's id keeps them apart, and because the scope is an object,
      // it is also closed when the loop continues early.
      IdScope id(sink, std::to_string(c.id));
      const std::string shown = channel_label(sink, c.name);
      // A channel whose submenu is closed is skipped without end_menu. The label may be shortened,
      // so the hover carries the whole name.
      if (!sink.begin_menu({.label = shown, .hover = c.name})) continue;
      constexpr std::string_view kModes[] = {"menu.replace_selection", "menu.add_to_selection",
                                             "menu.subtract_from_selection", "menu.intersect_with_selection"};
      // The index into kModes is the mode sent: 0 replaces, 1 adds, 2 subtracts, 3 intersects.
      // Choosing Subtract for a channel with id 7 pushes {7, 2}, so the order of the keys must
      // stay in step with the receiver.
      for (std::uint8_t m = 0; m < 4; ++m)
        if (menu_action(sink, for_action(in, ActionTag::LoadSelectionChannel, MenuEntry{.label = tr(kModes[m])})))
          push<ActionTag::LoadSelectionChannel>(out, payload::U64U8{c.id, m});
      sink.end_menu();
    }
    sink.end_menu();
  }
  const std::string rename = icon_text(0xE3B4, "menu.rename_channel");
  if (sink.begin_menu({.label = rename, .enabled = enabled, .disabled_hover = reason})) {
    for (const SelectionChannelRow& c : in.channels) {
      IdScope id(sink, std::to_string(c.id));
      if (menu_action(sink, {.label = channel_label(sink, c.name), .hover = c.name})) {
        // A click does not rename anything; it asks for a prompt, passing the current full name
        // and the id, not the shortened label.
        out.channel_rename = ChannelRenamePrompt{c.name, c.id, true};
      }
    }
    sink.end_menu();
  }
  const std::string del = icon_text(0xE4A6, "menu.delete_channel");
  if (sink.begin_menu({.label = del, .enabled = enabled, .disabled_hover = reason})) {
    for (const SelectionChannelRow& c : in.channels) {
      IdScope id(sink, std::to_string(c.id));
      // The hover puts the full name in its sentence, so that channels whose shortened labels look
      // alike can be told apart before one is deleted.
      const std::string hover = tr_args("menu.value_remove_this_saved_channel_undoable", {TrArg{"value", c.name}});
      // The click only appends a request to out. The list in the inputs is const and does not
      // change under the loop, so the remaining rows are still drawn this frame.
      if (menu_action(sink, for_action(in, ActionTag::DeleteSelectionChannel, MenuEntry{.label = channel_label(sink, c.name), .hover = hover})))
        push<ActionTag::DeleteSelectionChannel>(out, c.id);
    }
    sink.end_menu();
  }
}

}  // namespace

// Each entry carries its own condition, as no scope covers the whole menu as in layer_menu. Select
// All, Quick Mask and Layer's Shape need a document, while Deselect, Invert and Modify need a
// selection. An entry added here must state its own condition or sit inside one of the scopes
// below.
void select_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string_view no_doc = tr("cmd.reason.no_doc");
  const std::string_view sel_reason = selection_reason(in.has_document);
  const std::string all = icon_text(0xE746, "menu.select_all");
  action_entry(sink, in, out,
               {.label = all, .shortcut = chord_text(in, named(CommandTag::select_all)), .enabled = in.has_document,
                .disabled_hover = no_doc},
               make_action<ActionTag::SelectAll>());
  const std::string deselect = icon_text(0xE69E, "menu.deselect");
  action_entry(sink, in, out,
               {.label = deselect, .shortcut = chord_text(in, named(CommandTag::deselect)), .enabled = in.has_selection,
                .disabled_hover = sel_reason},
               make_action<ActionTag::Deselect>());
  // Two conditions apply: an open document, and an earlier selection to bring back. One reason
  // text serves for both.
  const std::string reselect = icon_text(0xE69C, "menu.reselect");
  action_entry(sink, in, out,
               {.label = reselect, .shortcut = chord_text(in, named(CommandTag::reselect)),
                .enabled = in.has_document && in.can_reselect, .hover = tr("menu.bring_back_the_selection_you_last_ae9b"),
                .disabled_hover = tr("menu.no_selection_has_been_deselected_yet")},
               make_action<ActionTag::Reselect>());
  const std::string invert = icon_text(0xE744, "menu.invert");
  action_entry(sink, in, out,
               {.label = invert, .shortcut = chord_text(in, named(CommandTag::invert_selection)), .enabled = in.has_selection,
                .disabled_hover = sel_reason},
               make_action<ActionTag::InvertSelection>());
  sink.separator();
  {
    DisabledScope scope(sink, !in.has_document);
    // The checkbox writes into this copy, which is then dropped, because the inputs are const. The
    // tick shown next frame comes from quick_mask_on again, so it changes once the pushed toggle
    // has been carried out, not through the click itself.
    bool on = in.quick_mask_on;
    const std::string quick = icon_text(0xE9F4, "menu.quick_mask");
    if (sink.checkbox(for_action(in, ActionTag::ToggleQuickMask, MenuEntry{.label = quick, .enabled = in.has_document, .hover = tr("menu.edit_the_selection_as_paint_red_8d47"),
                       .disabled_hover = no_doc}),
                      on)) {
      push<ActionTag::ToggleQuickMask>(out);
      // A toolkit checkbox leaves its popup open when clicked, unlike a menu item, so the menu is
      // closed explicitly.
      sink.close_menu();
    }
  }
  const std::string from_layer = icon_text(0xEAF8, "menu.layer_s_shape");
  action_entry(sink, in, out,
               {.label = from_layer, .enabled = in.has_document, .hover = tr("menu.select_exactly_what_is_painted_on_d117"),
                .disabled_hover = no_doc},
               make_action<ActionTag::SelectLayerAlpha>());
  {
    // The scopes end in reverse order of their declaration, at the closing brace: first the
    // disabled state, then the id. The sink's push and pop calls rely on such nesting.
    IdScope id(sink, "modify_group");
    DisabledScope scope(sink, !in.has_selection);
    sink.separator();
    const std::string modify = icon_text(0xE6CE, "menu.modify");
    // The condition is given on the title as well as through the scope. The title's own flag and
    // reason are what the sink reads for its tooltip, and a greyed title cannot be opened, so
    // modify_selection_entries is not reached without a selection.
    if (sink.begin_menu({.label = modify, .enabled = in.has_selection, .disabled_hover = sel_reason})) {
      modify_selection_entries(sink, out);
      sink.end_menu();
    }
  }
  sink.separator();
  const std::string save = icon_text(0xE248, "menu.save_selection_as_channel");
  action_entry(sink, in, out,
               {.label = save, .enabled = in.has_document && in.has_selection,
                .hover = tr("menu.store_the_current_selection_with_the_a442"), .disabled_hover = sel_reason},
               make_action<ActionTag::SaveSelectionChannel>());
  // Declared at function level, this id scope lasts until the return and therefore encloses the
  // three channel submenus, with the per-channel scopes nested inside it.
  IdScope id(sink, "channel_group");
  saved_selection_submenus(sink, in, out);
}

}  // namespace quoril
