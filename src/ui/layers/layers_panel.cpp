// The layers panel as a whole: the active-layer strip, the list in its own scroll area, and
// the action bar with its menus.
#include "ui/layers/layers_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "document/blend_mode.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/choice_lists.h"
#include "ui/layers/fill_layer_editor.h"
#include "ui/layers/layer_list_model.h"
#include "ui/layers/painted_layer_icons.h"
#include "ui/menus/imgui_menus.h"
#include "ui/menus/menus.h"

namespace quoril {

namespace {

using T = ActionTag;

// These code points are handed to icon_label beside a text or to icon_utf8 for a bare icon. None
// of them is 0, because the toggle table in active_layer_strip takes 0 to mean an icon that is
// painted instead.
constexpr char32_t kGlyphLock = 0xE2FA, kGlyphLockOpen = 0xE306, kGlyphClip = 0xE018,
                   kGlyphLighthouse = 0xE9F6, kGlyphPlus = 0xE3D4, kGlyphCaretDown = 0xE136, kGlyphMask = 0xE744,
                   kGlyphTrash = 0xE4A6, kGlyphList = 0xE2F0, kGlyphEyeSlash = 0xE224,
                   kGlyphMaskToSelection = 0xEAF8, kGlyphApply = 0xE5DC, kGlyphDeleteMask = 0xE4A8,
                   kGlyphFolder = 0xE24A, kGlyphVector = 0xEB00, kGlyphFill = 0xE6F4, kGlyphFile = 0xE390,
                   kGlyphClone = 0xE1CC, kGlyphBreakLink = 0xE2E4, kGlyphFolderPlus = 0xE258,
                   kGlyphFolderMinus = 0xE254, kGlyphStack = 0xE466, kGlyphCopy = 0xE1CA, kGlyphSolidFill = 0xE45E,
                   kGlyphGradient = 0xEB42, kGlyphAdjustment = 0xE18C, kGlyphFolderFromSelected = 0xE260;

// The width of a plain control (a number field) in the toolkit's style.
constexpr float kStandardControlWidth = 40.0f;

// Returns an owned copy, so t(key).c_str() is null-terminated and lives until the end of the full
// expression. Passing it straight to an ImGui call is fine; a pointer kept beyond that statement
// would dangle.
std::string t(std::string_view key) { return std::string(tr(key)); }

// Ends with SameLine, so the next widget lands to the right of the caption. The "%s" keeps a
// percent sign in a translation from being read as a format.
void caption(const std::string& text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", text.c_str());
  ImGui::SameLine();
}

// Reads the item submitted last, so the call has to follow its widget directly. ImGui reports a
// disabled item as not hovered unless disabled_too asks for it, which is what lets a greyed
// control explain itself.
void hover_text(const std::string& text, bool disabled_too = false) {
  if (ImGui::IsItemHovered(disabled_too ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text.c_str());
}

// A square button showing a painted icon; drawn selected or disabled as asked.
bool painted_square_button(UiContext& context, const char* id, LayerIconPainter painter, float size, bool selected,
                           bool enabled) {
  // The colour push has to be matched by a pop under the same condition, or the colour stack stays
  // unbalanced for whatever is drawn next.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  ImGui::BeginDisabled(!enabled);
  const bool clicked = painted_icon_button(context, id, painter, selected, nullptr, size);
  ImGui::EndDisabled();
  if (selected) ImGui::PopStyleColor();
  return clicked && enabled;
}

// `disabled` is the text key of the reason, not a flag: nullopt leaves the entry usable, and a key
// greys it out and takes the place of the normal hover text. The action is built by the caller on
// each call and moved into the queue when the entry is chosen, so building one must have no side
// effects.
void menu_entry(char32_t glyph, std::string_view key, std::string_view hover_key, AppAction action,
                std::vector<AppAction>& actions, std::optional<std::string_view> disabled = std::nullopt,
                bool selected = false) {
  if (ImGui::MenuItem(icon_label(glyph, tr(key)).c_str(), nullptr, selected, !disabled))
    actions.push_back(std::move(action));
  if (disabled) hover_text(t(*disabled), true);
  else if (!hover_key.empty()) hover_text(t(hover_key));
}

// The embedded file of a placed layer: its name, and saving it out or placing another image
// through the same placement.
void embedded_file_line(const std::string& source_name, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(icon_label(kGlyphFile, source_name).c_str());
  hover_text(t("layers.this_layer_was_placed_from_an_fee3"));
  if (ImGui::Button(t("layers.replace_contents").c_str())) actions.push_back(make_action<T::ReplaceContents>());
  hover_text(t("layers.pick_a_new_image_and_re_175b"));
  ImGui::SameLine();
  if (ImGui::Button(t("layers.export_original").c_str())) actions.push_back(make_action<T::ExportOriginal>());
  hover_text(t("layers.save_the_embedded_original_file_back_8cca"));
}

// A clone layer: its source, its offset and Break Link. The offset drag lands as one undo step
// through the strip's property gesture.
void clone_source_line(const DocumentLayers& doc, const Layer& layer, std::vector<AppAction>& actions) {
  // Dereferenced without a check: the caller has to make sure that clone_source is set, as
  // active_layer_strip does.
  const CloneLink& link = *layer.clone_source;
  ImGui::TextUnformatted(icon_label(kGlyphClone, clone_source_text(doc, link.source_id)).c_str());
  hover_text(t("layers.this_layer_shows_the_source_layer_d9b3"));
  // Scopes the short "##x" and "##y" IDs so that they cannot collide with other widgets of the
  // strip.
  ImGui::PushID("clone_source_row");
  caption(t("layers.offset"));
  // The fields edit local copies. The document stays as it is, and a new offset leaves through
  // clone_offset_action as a queued action.
  int x = link.offset_x, y = link.offset_y;
  bool changed = false;
  const std::string px = t("layers.px");
  // 150 points are held back from the rest of the line and the two fields share what remains, with
  // at least 60 each. With 350 points left a field gets 100; with 200 it would get 25 and is
  // raised to 60.
  const float field = std::max((ImGui::GetContentRegionAvail().x - 150.0f) / 2.0f, 60.0f);
  for (int axis = 0; axis < 2; ++axis) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(field);
    // The translated unit becomes part of a printf format, so its text must not contain a bare
    // percent sign.
    const std::string format = std::string(axis == 0 ? "X " : "Y ") + "%d" + px;
    // The |= evaluates its right side even when `changed` is already true, so the Y field is still
    // drawn in a frame where X moved; a short-circuiting || would drop it. AlwaysClamp applies the
    // limits to typed values as well as to drags.
    changed |= ImGui::DragInt(axis == 0 ? "##x" : "##y", axis == 0 ? &x : &y, 1.0f, -kCloneOffsetLimit, kCloneOffsetLimit,
                              format.c_str(), ImGuiSliderFlags_AlwaysClamp);
    hover_text(t(axis == 0 ? "layers.horizontal_offset_of_the_source_s_603b" : "layers.vertical_offset_of_the_source_s_4879"));
  }
  if (const auto action = clone_offset_action(link, changed, x, y)) actions.push_back(*action);
  ImGui::SameLine();
  ImGui::BeginDisabled(layer.locked);
  if (ImGui::Button(icon_label(kGlyphBreakLink, tr("layers.break_link")).c_str()) && !layer.locked)
    actions.push_back(make_action<T::BreakCloneLink>());
  ImGui::EndDisabled();
  // Shown on the disabled button too, since that is when the user needs to read that the layer
  // must be unlocked first.
  hover_text(t(layer.locked ? "layers.unlock_this_layer_first" : "layers.stop_following_the_source_keep_these_9889"), true);
  ImGui::PopID();
}

// The menu of further layer kinds behind the new-layer caret.
void add_layer_menu_entries(bool large, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  // Raises the vertical padding to make the entries taller and keeps the horizontal one. The pop
  // at the end tests the same flag.
  if (large) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 7));
  menu_entry(kGlyphPlus, "layers.raster_layer", "", make_action<T::NewLayer>(), actions);
  if (ImGui::MenuItem(icon_label(kGlyphPlus, tr("layers.raster_layer_below")).c_str()))
    actions.push_back(make_action<T::AddLayerBelow>());
  // Written out instead of using menu_entry, because this hover text has a placeholder to fill and
  // menu_entry takes a plain key.
  hover_text(tr_args("layers.add_a_layer_below_the_active_cee7", {{"value", "Ctrl"}}));
  menu_entry(kGlyphVector, "layers.vector_layer", "layers.strokes_stay_editable_lines_move_reshape_1723",
             make_action<T::NewVectorLayer>(), actions);
  if (ImGui::MenuItem(icon_label(kGlyphCopy, tr("layers.duplicate_layer")).c_str()))
    actions.push_back(make_action<T::DuplicateLayer>());
  hover_text(tr_args("layers.deep_copy_the_active_layer_chord", {{"chord", in.duplicate_chord}}));
  ImGui::Separator();
  menu_entry(kGlyphSolidFill, "layers.solid_color_fill", "layers.a_non_destructive_layer_filled_with_2877",
             make_action<T::NewSolidFillLayer>(), actions);
  menu_entry(kGlyphGradient, "layers.gradient_fill", "layers.a_non_destructive_layer_filled_with_4197",
             make_action<T::NewGradientFillLayer>(), actions);
  // The Adjustments menu of the menu bar, whose entries queue their own actions.
  if (ImGui::BeginMenu(icon_label(kGlyphAdjustment, tr("layers.adjustment_layer")).c_str())) {
    // The shared menu code draws through the sink and collects into its own MenuOutputs, so its
    // actions are moved over to this panel's queue afterwards. They exist only while the submenu
    // is open.
    ImGuiMenuSink sink;
    MenuOutputs out;
    adjustment_layer_menu(sink, out);
    for (AppAction& a : out.actions) actions.push_back(std::move(a));
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::MenuItem(icon_label(kGlyphFolderFromSelected, tr("layers.folder_from_selected_layers")).c_str()))
    actions.push_back(make_action<T::GroupSelectedLayers>());
  hover_text(tr_args("layers.group_the_checked_layers_into_a_a67f", {{"chord", in.group_chord}}));
  menu_entry(kGlyphFolderPlus, "layers.empty_folder", "layers.create_an_empty_folder_then_drag_a5c7",
             make_action<T::NewFolder>(), actions);
  if (large) ImGui::PopStyleVar();
}

}  // namespace

// ---- Active-layer strip ------------------------------------------------------------------

void bracket_property_gesture(bool& pressed_here, std::vector<AppAction>& actions) {
  // Tests the window being drawn and its child windows, so the call has to be made inside the
  // panel's window for presses on the layer list to count as well.
  if (ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
    pressed_here = true;
    // Queued on the press too, which closes an edit still open from before. In the strip this runs
    // ahead of the widgets, so the finish comes before a change they queue in the same frame.
    actions.push_back(make_action<T::FinishLayerPropertyEdit>());
  } else if (ImGui::IsMouseReleased(0) && pressed_here) {
    // The flag ties a release to a press that began here. A drag that ends outside the panel is
    // still finished, while the release of a press made elsewhere is ignored.
    pressed_here = false;
    actions.push_back(make_action<T::FinishLayerPropertyEdit>());
  }
}

// Starts from 38 % of the strip held between 82 and 132, widens to the longest name, then gives
// way to the opacity controls but not below 82. A strip of 300 with a name of 120 and a reserve of
// 96 gives 114, then 120, and 204 are free, so 120. A strip of 160 leaves 64 free, and the floor
// makes it 82.
float blend_box_width(float strip, float longest_name, float opacity_least) {
  const float wanted = std::max(std::clamp(0.38f * strip, 82.0f, 132.0f), longest_name);
  return std::max(std::min(wanted, strip - opacity_least), 82.0f);
}

void active_layer_strip(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  // The index test also covers an empty layer list, where index 0 is already out of range.
  if (!in.layers || in.layers->active_layer >= in.layers->layers.size()) return;
  const DocumentLayers& doc = *in.layers;
  const std::uint8_t row_size = in.row_size;
  const std::uint64_t index = doc.active_layer;
  // A reference into the document, held for the whole strip. That works because edits are queued
  // as actions here and not applied while drawing; changing the layer list in between could leave
  // it dangling.
  const Layer& layer = doc.layers[index];
  const ImGuiStyle& style = ImGui::GetStyle();
  // The ID scope also enters the key under which the press flag is kept in the window's storage. A
  // different scope during a drag would look up another flag and miss the release.
  ImGui::PushID("active_layer_strip");

  // Caption.
  ImGui::PushFont(context.font(FontFamily::Proportional, kTextSmall));
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", t("layers.active").c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  // Drawn unformatted, so a percent sign in a layer's name is shown as typed.
  ImGui::TextUnformatted(layer.name.c_str());

  // A press on the panel starts a property gesture and its release ends it: the opacity drag
  // between the two lands as one undo step. Presses elsewhere (a stroke on the canvas) are not
  // the panel's: every action settles the stroke in progress first.
  bracket_property_gesture(*ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("##property_gesture"), false), actions);

  // Blend mode and opacity. The mode box is as wide as its longest name in the language
  // shown, so it keeps one width whichever mode is picked; on a strip too narrow for that the
  // name is shortened with an ellipsis and the hover gives it whole.
  const float w = ImGui::GetContentRegionAvail().x;
  const float spacing = style.ItemSpacing.x;
  // Passes both ends of the text because a string_view need not be null-terminated.
  const auto measure = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
  float longest = 0.0f;
  // Measured anew in each frame, so a change of language or font takes effect at once.
  for (const BlendMode mode : blend_mode_choice_list()) longest = std::max(longest, measure(blend_mode_shown_name(mode)));
  const float chrome = ImGui::GetFrameHeight() + 2.0f * style.FramePadding.x;  // the arrow and the padding
  // The reserve is the number field, the narrowest track of 40 and two gaps: 96 points at a
  // spacing of 8. The 40 has to agree with the lower bound of the track further down.
  const float box = blend_box_width(w, longest + chrome, kStandardControlWidth + 40.0f + 2.0f * spacing);
  const std::string name = blend_mode_shown_name(layer.blend_mode);
  const ElidedText shown = elide_text(name, std::max(box - chrome, 0.0f), measure);
  ImGui::SetNextItemWidth(box);
  if (begin_click_combo("##blend", shown.text.c_str())) {
    // A copy for the choice list to work on; the document's own mode changes when the queued
    // action is carried out.
    BlendMode mode = layer.blend_mode;
    if (blend_mode_choices(mode)) actions.push_back(make_action<T::SetLayerBlendMode>(static_cast<std::uint8_t>(mode)));
    ImGui::EndCombo();
  }
  hover_text(shown.elided ? name + "\n" + t("layers.active_layer_blend_mode") : t("layers.active_layer_blend_mode"));
  ImGui::SameLine();
  // The opacity slider: its label only on a wide strip; the track gets what is left after the
  // number field (and the label), 40 to 130 points.
  const bool label = w >= 282.0f;
  const std::string word = t("param.LayerOpacity.word");
  // Without a label neither its width nor its gap is taken off the track.
  const float label_room = label ? ImGui::CalcTextSize(word.c_str()).x + spacing : 0.0f;
  // Measured after SameLine, so this is the room right of the mode box. At a spacing of 8 and
  // without a label, 180 points left give 132, capped to 130; 70 left give 22, raised to 40.
  const float track = std::clamp(ImGui::GetContentRegionAvail().x - (kStandardControlWidth + spacing) - label_room, 40.0f, 130.0f);
  // The slider works through a pointer to this copy, which therefore has to outlive the
  // param_slider call. The result is clamped to 0..1 again before it is queued.
  float opacity = layer.opacity;
  param_rows::ParamSliderSpec spec;
  spec.param = param_rows::param_by_name("LayerOpacity");
  spec.value = &opacity;
  spec.hover = t("layers.how_much_of_the_active_layer_d684");
  spec.show_label = label;
  ImGui::PushItemWidth(track);
  const bool changed = param_rows::param_slider(context, spec).changed;
  ImGui::PopItemWidth();
  if (changed) actions.push_back(make_action<T::SetLayerOpacity>(std::clamp(opacity, 0.0f, 1.0f)));

  // A fill layer's settings open in their own window.
  if (layer.fill) {
    // Inside this block the name `label` means the button text and hides the bool that decides
    // about the slider's label.
    const std::string label = icon_label(
        kGlyphFill, tr_args("layers.edit_fill", {{"name", std::string(tr(fill_kind_key(*layer.fill)))}}));
    // Opens the window directly through the context; unlike the strip's edits, this puts nothing
    // in the action queue.
    if (ImGui::Button(label.c_str())) open_fill_layer_editor(context);
    hover_text(t("layers.open_the_active_fill_layer_editor"));
  }
  // So do an adjustment layer's: its kind as a heading, with the Edit button at the right.
  if (layer.adjustment) {
    ImGui::Separator();
    const std::string edit = t("cmd.edit");
    // The button is measured before the heading is laid out, and before the semibold font is
    // pushed, because it is drawn in the normal font. With 300 points available, a button of 40
    // and a gap of 8, the heading gets 252.
    const float button_w = ImGui::CalcTextSize(edit.c_str()).x + 2.0f * style.FramePadding.x;
    const float heading_w = std::max(ImGui::GetContentRegionAvail().x - button_w - style.ItemSpacing.x, 0.0f);
    ImGui::PushFont(context.font(FontFamily::Semibold, kTextBody));
    // Taken before the Dummy, which moves the cursor on. The Dummy reserves the heading's place,
    // and the name is then painted into it, so a long name is cut off and cannot push the Edit
    // button away.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(heading_w, ImGui::GetFrameHeight()));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The final true intersects with the clip rectangle already in force, so the name cannot show
    // outside the panel either.
    dl->PushClipRect(at, ImVec2(at.x + heading_w, at.y + ImGui::GetFrameHeight()), true);
    // The frame padding is added by hand to put the heading level with the button's text.
    dl->AddText(ImVec2(at.x, at.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text), in.adjustment_name.c_str());
    dl->PopClipRect();
    ImGui::PopFont();
    ImGui::SameLine();
    if (ImGui::Button((edit + "##edit_adjustment").c_str())) actions.push_back(make_action<T::EditAdjustmentLayer>());
    hover_text(t("layers.open_the_adjustment_editor_in_its_own_window"));
  }
  if (layer.placed_image) embedded_file_line(in.placed_source_name, actions);
  if (layer.clone_source) clone_source_line(doc, layer, actions);

  // The four toggles.
  ImGui::Dummy(ImVec2(0, 2));
  const float h = row_size == 2 ? 38.0f : 26.0f;
  // A toggle has either a glyph from the icon font or a painter. Its action is built ahead with
  // the layer's index and copied into the queue on a click.
  struct Toggle {
    char32_t glyph;  // 0: painted by `painter`
    LayerIconPainter painter;
    bool on, enabled;
    const char* hover;
    AppAction action;
  };
  // Clipping needs a layer underneath, so that toggle is disabled for index 0, the bottom of the
  // stack.
  const Toggle toggles[] = {
      {layer.locked ? kGlyphLock : kGlyphLockOpen, nullptr, layer.locked, true, "layers.lock_layer_blocks_painting_transforms_moving_3986",
       make_action<T::ToggleLayerLock>(index)},
      {0, lock_transparency_icon, layer.transparency_locked, true, "layers.lock_transparency_paint_only_where_the_78ab",
       make_action<T::ToggleLockTransparency>(index)},
      {kGlyphClip, nullptr, layer.clipped, index > 0, "layers.clip_to_the_layer_below_mask_96b6", make_action<T::ToggleClipping>(index)},
      {kGlyphLighthouse, nullptr, layer.reference, true, "layers.reference_layer_fill_and_magic_wand_7c87",
       make_action<T::ToggleReferenceLayer>(index)},
  };
  const float avail = ImGui::GetContentRegionAvail().x;
  // The threshold is four buttons of 31 points plus three gaps, which is 148 at a spacing of 8.
  const bool one_row = avail >= 3 * style.ItemSpacing.x + 124.0f;
  // With 228 points and a spacing of 8 a button is 51 wide. Below the threshold it takes half the
  // line if that is at least 31, so 100 points give 46; otherwise it is 31, or the whole width
  // when even that does not fit.
  const float bw = one_row ? (avail - 3 * style.ItemSpacing.x) / 4.0f
                           : ((avail - style.ItemSpacing.x) / 2.0f >= 31.0f ? (avail - style.ItemSpacing.x) / 2.0f
                                                                             : std::max(std::min(31.0f, avail), 0.0f));
  int n = 0;
  for (const Toggle& tg : toggles) {
    if (n > 0 && (one_row || ImGui::GetContentRegionAvail().x >= bw)) ImGui::SameLine();
    // The position in the table serves as the ID, which keeps a button's identity when its glyph
    // changes, as the lock's does between its two states.
    ImGui::PushID(n++);
    if (tg.on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::BeginDisabled(!tg.enabled);
    // Glyphs at 15 points, a little larger than the text, to read as icons.
    if (tg.glyph != 0) ImGui::PushFont(context.font(FontFamily::Proportional, 15.0f));
    // The temporary string from icon_utf8 lives until the call ends, so its pointer is valid here.
    const bool clicked = ImGui::Button(tg.glyph != 0 ? icon_utf8(tg.glyph).c_str() : "##painted", ImVec2(bw, h));
    if (tg.glyph != 0) ImGui::PopFont();
    paint_icon_on_last_item(context, tg.painter, tg.on);
    ImGui::EndDisabled();
    if (tg.on) ImGui::PopStyleColor();
    hover_text(t(tg.hover), true);
    if (clicked && tg.enabled) actions.push_back(tg.action);
    ImGui::PopID();
  }
  ImGui::PopID();
}

// ---- Action bar ---------------------------------------------------------------------------

void layers_action_bar(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  // Only the document is checked here, not the active index; the mask part below tests that index
  // for itself.
  if (!in.layers) return;
  const DocumentLayers& doc = *in.layers;
  const bool large = in.row_size == 2;
  const float s = large ? 38.0f : 26.0f;
  ImGui::PushID("layers_action_bar");
  if (large) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 7));
  const ImGuiStyle& style = ImGui::GetStyle();
  // The width the bar would like: four gaps, three square buttons, the caret, two icon buttons and
  // the 1-point joint before the caret. `style` refers to the live style, so the larger padding
  // pushed above is already counted. At a spacing of 8, a padding of 4 and the small size this is
  // 32 + 78 + 20 + 48 + 1 = 179.
  const float natural = 4 * style.ItemSpacing.x + 3 * s + (2 * style.FramePadding.x + 12.0f) +
                        2 * (2 * style.FramePadding.x + 16.0f) + 1;
  const bool tight = natural > ImGui::GetContentRegionAvail().x;
  if (tight) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, style.ItemSpacing.y));

  // New layer, joined to the "more layer types" caret.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
  // Ctrl or Super is read at the moment of the click and turns the same button into "add below".
  if (painted_square_button(context, "##new_layer", new_layer_icon, s, false, true))
    actions.push_back(ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper ? make_action<T::AddLayerBelow>()
                                                                        : make_action<T::NewLayer>());
  hover_text(tr_args("layers.new_layer_add_a_layer_above_145b", {{"value", "Ctrl"}}));
  ImGui::SameLine();
  open_popup_on_click(ImGui::Button((icon_utf8(kGlyphCaretDown) + "##more").c_str(), ImVec2(0, s)), "##more_types");
  hover_text(t("layers.more_layer_types"));
  // Ends the 1-point joint before the menu and the next button are laid out, so both get the
  // normal spacing again.
  ImGui::PopStyleVar();
  if (ImGui::BeginPopup("##more_types")) {
    add_layer_menu_entries(large, in, actions);
    ImGui::EndPopup();
  }
  // The popup is a window of its own, so this still continues the line after the caret.
  ImGui::SameLine();

  // Layer mask.
  const Layer* active = doc.active_layer < doc.layers.size() ? &doc.layers[doc.active_layer] : nullptr;
  // False as well when there is no active layer, so has_mask also vouches for `active` in the menu
  // below.
  const bool has_mask = active && active->mask;
  // One button with two roles: it adds a mask where there is none and opens the mask menu where
  // there is one.
  if (painted_square_button(context, "##mask", layer_mask_icon, s, in.mask_editing, active != nullptr)) {
    if (has_mask) ImGui::OpenPopup("##mask_menu");
    else actions.push_back(make_action<T::AddLayerMask>());
  }
  hover_text(t(has_mask ? "layers.layer_mask_actions" : "layers.attach_a_raster_mask_to_the_active_layer"));
  if (ImGui::BeginPopup("##mask_menu")) {
    if (large) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 7));
    // Asked again inside the popup, because the mask or the active layer can change while the menu
    // stays open. The entries below dereference active->mask and rely on this test.
    if (has_mask) {
      // Sends the state to switch to, not a toggle: 0 while the mask is being edited, 1 otherwise.
      menu_entry(kGlyphMask, "layers.edit_layer_mask", "layers.switch_between_painting_on_the_layer_0781",
                 make_action<T::SetMaskEditing>(static_cast<std::uint8_t>(in.mask_editing ? 0 : 1)), actions, std::nullopt,
                 in.mask_editing);
      // The label names what a click will do, while the action is the same toggle in both cases.
      menu_entry(kGlyphEyeSlash, active->mask->enabled ? "layers.disable_layer_mask" : "layers.enable_layer_mask",
                 "layers.toggle_the_mask_s_effect_without_e68f", make_action<T::ToggleLayerMaskEnabled>(), actions);
      menu_entry(kGlyphMaskToSelection, "layers.mask_to_selection", "layers.load_this_mask_as_the_selection_ab0f",
                 make_action<T::MaskToSelection>(), actions);
      menu_entry(kGlyphApply, "layers.apply_layer_mask", "layers.bake_the_mask_into_the_layer_982a",
                 make_action<T::ApplyLayerMask>(), actions);
      menu_entry(kGlyphDeleteMask, "layers.delete_layer_mask", "layers.remove_the_active_layer_s_mask_f413",
                 make_action<T::DeleteLayerMask>(), actions);
    }
    if (large) ImGui::PopStyleVar();
    ImGui::EndPopup();
  }
  ImGui::SameLine();

  // Merge Down.
  const std::optional<std::string_view> merge_block = merge_down_block_reason(doc);
  // merge_block holds the key of the reason that forbids merging, or nothing when it is allowed.
  // It both disables the button and supplies the hover text.
  if (painted_square_button(context, "##merge", merge_down_icon, s, false, !merge_block)) actions.push_back(make_action<T::MergeDown>());
  hover_text(merge_block ? t(*merge_block) : t("layers.merge_down_merge_the_active_layer_1c42"), true);
  ImGui::SameLine();

  // Delete: the active folder when one is chosen, else the active layer.
  if (const std::optional<std::uint64_t> folder = delete_target_folder(doc)) {
    // The folder's id travels with the action, so the deletion does not depend on which folder is
    // active when the action is carried out.
    if (ImGui::Button((icon_utf8(kGlyphTrash) + "##delete").c_str(), ImVec2(0, s)))
      actions.push_back(make_action<T::DeleteFolder>(*folder));
    hover_text(t("layers.delete_the_selected_folder_and_its_985c"));
  } else {
    // A document keeps at least one layer: with a single one left the button is disabled and its
    // hover text says why.
    const bool can = doc.layers.size() > 1;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button((icon_utf8(kGlyphTrash) + "##delete").c_str(), ImVec2(0, s)) && can)
      actions.push_back(make_action<T::DeleteLayer>());
    ImGui::EndDisabled();
    hover_text(can ? tr_args("layers.delete_the_active_layer_shift_delete", {{"chord", in.delete_chord}})
                   : t("cmd.the_last_layer_cannot_be_deleted"),
               true);
  }
  ImGui::SameLine();

  // Panel options.
  open_popup_on_click(ImGui::Button((icon_utf8(kGlyphList) + "##options").c_str(), ImVec2(0, s)), "##panel_options");
  hover_text(t("layers.panel_options"));
  if (ImGui::BeginPopup("##panel_options")) {
    // At the Large row size the entries are as tall as the bar's buttons.
    if (large) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 7));
    menu_entry(kGlyphFolderPlus, "layers.new_empty_folder", "", make_action<T::NewFolder>(), actions);
    // The block reason goes in as the `disabled` argument, so an entry that cannot be used shows
    // that reason on hover.
    menu_entry(kGlyphFolderMinus, "layers.dissolve_active_folder", "layers.ungroup_the_active_layer_s_folder_f511",
               make_action<T::UngroupActive>(), actions, dissolve_folder_block_reason(doc));
    menu_entry(kGlyphStack, "layers.merge_all_visible_layers", "layers.flatten_all_visible_layers_into_one",
               make_action<T::MergeVisible>(), actions, merge_visible_block_reason(doc));
    ImGui::Separator();
    ImGui::PushFont(context.font(FontFamily::Proportional, kTextSmall));
    ImGui::TextDisabled("%s", t("layers.row_size").c_str());
    ImGui::PopFont();
    // The order is the meaning: the position is the row_size value that gets stored, and 2 is the
    // value tested as Large throughout the panel.
    static constexpr const char* kSizes[] = {"layers.row_size.compact", "layers.row_size.comfortable",
                                             "layers.row_size.large"};
    // The current size too: choosing it saves the preference again.
    for (std::uint8_t i = 0; i < 3; ++i)
      if (ImGui::MenuItem(t(kSizes[i]).c_str(), nullptr, in.row_size == i)) actions.push_back(make_action<T::SetLayersDensity>(i));
    if (large) ImGui::PopStyleVar();
    ImGui::EndPopup();
  }

  // Undone in the reverse order of the pushes, under the same two flags, which do not change in
  // between.
  if (tight) ImGui::PopStyleVar();
  if (large) ImGui::PopStyleVar();
  ImGui::PopID();
}

// ---- The panel ----------------------------------------------------------------------------

LayersPanelOutput panel_contents(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);

// With no document or no layers it shows a notice and returns a default output, leaving the action
// queue untouched.
LayersPanelOutput layers_panel(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  LayersPanelOutput out;
  if (!in.layers || in.layers->layers.empty()) {
    ImGui::TextDisabled("%s", t("layers.no_document").c_str());
    return out;
  }
  // The dock gives its panels no inner margin; the panel keeps a small one of its own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
  // The outer child neither shows a scrollbar nor scrolls with the wheel, so the strip and the bar
  // stay in place while the list scrolls in its own child.
  const bool open = ImGui::BeginChild("##layers_panel", ImVec2(0, 0), false,
                                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  // The child has read its padding by now. Popping before the contents are drawn keeps the small
  // margin from reaching the popups opened inside.
  ImGui::PopStyleVar();
  if (open) out = panel_contents(context, in, actions);
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  return out;
}

// The output comes from the list alone; the strip and the bar report through `actions`. Within a
// frame the queue therefore holds the strip's actions first, then the list's, then the bar's.
LayersPanelOutput panel_contents(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  LayersPanelOutput out;
  active_layer_strip(context, in, actions);
  ImGui::Separator();
  // The list is drawn before the bar, so the bar's height has to be worked out in advance. The 38
  // and 26 must match the button size in layers_action_bar, or the bar is cut off or leaves a gap.
  // At a spacing of 4 the small bar takes 26 + 8 + 2 = 36.
  const float bar_h = (in.row_size == 2 ? 38.0f : 26.0f) + ImGui::GetStyle().ItemSpacing.y * 2 + 2;
  // With 400 points left and a bar of 36 the list gets 364. In a very low panel it keeps 40, and
  // the bar then runs past the lower edge.
  const float list_h = std::max(ImGui::GetContentRegionAvail().y - bar_h, 40.0f);
  // When ImGui reports the list's child as not visible, the list is skipped and `out` keeps its
  // defaults.
  if (ImGui::BeginChild("##layers_list", ImVec2(0, list_h), false)) out = layers_list(context, in, actions);
  ImGui::EndChild();
  ImGui::Separator();
  layers_action_bar(context, in, actions);
  return out;
}

}  // namespace quoril
