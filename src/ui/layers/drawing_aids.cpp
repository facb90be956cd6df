/*
 * Turns the plain state of guides and rulers into rows, hover keys and ready-made actions, without
 * drawing or applying anything. For the section, drawing_aids_shown decides whether it appears and
 * drawing_aid_rows pairs each label with the actions its buttons queue. For a layer's ruler,
 * ruler_of finds the flags that the badge functions turn into a key, a strength and a click
 * action. No state is kept between calls.
 */
#include "ui/layers/drawing_aids.h"

#include <algorithm>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kGlyphUsers = 0xE4D6, kGlyphUser = 0xE4C2, kGlyphArrowDown = 0xE03E, kGlyphTrash = 0xE4A6;

// The mode names are the same in every language.
constexpr std::string_view kPerspectiveNames[] = {"1-point", "2-point", "3-point"};
// Indexed by mode minus 1, as mode 0 means no ruler: mode 4 reads entry 3.
constexpr std::string_view kSymmetryNames[] = {"Vertical", "Horizontal", "Both (4-way)", "Radial (N-fold)"};

}  // namespace

bool has_guides(const DrawingAidsView& aids) {
  // A hidden guide holds 0 and still counts; only the empty marker does not.
  return std::any_of(aids.guides.begin(), aids.guides.end(), [](std::uint8_t s) { return s != kEmptyGuideSlot; });
}

bool drawing_aids_shown(const DrawingAidsView& aids) {
  return aids.perspective_mode != 0 || aids.symmetry_mode != 0 || has_guides(aids);
}

std::vector<DrawingAidRow> drawing_aid_rows(const DrawingAidsView& aids) {
  std::vector<DrawingAidRow> rows;
  // The range check also guards the name table, so a mode outside 1 to 3 adds no row. Removing the
  // ruler is expressed as setting its kind to 0.
  if (aids.perspective_mode >= 1 && aids.perspective_mode <= 3)
    rows.push_back({tr_args("layers.perspective_value", {{"value", std::string(kPerspectiveNames[aids.perspective_mode - 1])}}),
                    aids.perspective_visible, make_action<T::TogglePerspectiveVisible>(),
                    make_action<T::SetPerspectiveKind>(std::uint8_t{0})});
  if (aids.symmetry_mode >= 1 && aids.symmetry_mode <= 4)
    rows.push_back({tr_args("layers.symmetry_value", {{"value", std::string(kSymmetryNames[aids.symmetry_mode - 1])}}),
                    aids.symmetry_visible, make_action<T::ToggleSymmetryVisible>(),
                    make_action<T::SetSymmetryMode>(std::uint8_t{0})});
  // Labels count from 1 but the actions carry the slot index: with slots 0 and 2 filled, the rows
  // read 1 and 3 and act on 0 and 2.
  for (std::uint64_t i = 0; i < kGuideSlots; ++i) {
    const std::uint8_t slot = aids.guides[i];
    if (slot == kEmptyGuideSlot) continue;
    rows.push_back({tr_args("layers.guide_value", {{"value", std::to_string(i + 1)}}), slot != 0,
                    make_action<T::ToggleGuideVisible>(i), make_action<T::RemoveGuide>(i)});
  }
  return rows;
}

float drawing_aid_label_width(float available, float delete_glyph_width, float button_padding, float item_spacing) {
  // With 200 available, a glyph of 14, padding 4 and spacing 8, the label gets 200 - (14 + 8 + 8)
  // = 170; with 20 available it gets 0.
  return std::max(available - (delete_glyph_width + 2.0f * button_padding + item_spacing), 0.0f);
}

// ---- Rulers that layers carry --------------------------------------------------------------

std::optional<LayerRulerFlags> ruler_of(const LayerRulerList& rulers, std::uint64_t layer_id) {
  // The first entry for the layer wins. No entry gives nullopt, which differs from a ruler that
  // exists but is hidden.
  for (const auto& [id, flags] : rulers)
    if (id == layer_id) return flags;
  return std::nullopt;
}

std::string_view ruler_badge_hover_key(const LayerRulerFlags& flags) {
  // Hidden is tested first, so the scope does not affect the text until the ruler shows.
  if (!flags.shown) return "layers.ruler_hidden_click_to_show_right_c6e8";
  return flags.all_layers ? "layers.ruler_all_layers_click_to_hide_aece" : "layers.ruler_on_this_layer_click_to_d7ca";
}

float ruler_badge_strength(const LayerRulerFlags& flags) { return flags.shown ? 1.0f : 0.4f; }

AppAction ruler_badge_click(std::uint64_t layer_id, const LayerRulerFlags& flags) {
  // The payload is the wanted state, not a toggle: a shown ruler sends 0, a hidden one 1.
  return make_action<T::SetRulerVisibility>(payload::U64U8{layer_id, static_cast<std::uint8_t>(flags.shown ? 0 : 1)});
}

std::vector<LayerMenuEntry> ruler_menu_entries(bool all_layers, std::uint64_t owner_id, std::uint64_t active_id,
                                               bool active_has_ruler) {
  std::vector<LayerMenuEntry> e;
  auto item = [&](char32_t glyph, std::string_view key, AppAction action) {
    LayerMenuEntry m;
    m.glyph = glyph;
    m.label = std::string(tr(key));
    m.actions.push_back(std::move(action));
    e.push_back(std::move(m));
  };
  // The entry offers the opposite of the current scope, 0 for the owner's layer only and 1 for all
  // layers.
  if (all_layers)
    item(kGlyphUser, "layers.show_in_editing_layer_only",
         make_action<T::ShowRulerInAllLayers>(payload::U64U8{owner_id, std::uint8_t{0}}));
  else
    item(kGlyphUsers, "layers.show_in_all_layers", make_action<T::ShowRulerInAllLayers>(payload::U64U8{owner_id, std::uint8_t{1}}));
  if (owner_id != active_id && !active_has_ruler)
    item(kGlyphArrowDown, "layers.move_to_active_layer", make_action<T::MoveRulerToActiveLayer>(owner_id));
  LayerMenuEntry separator;
  separator.kind = LayerMenuEntry::Kind::Separator;
  e.push_back(std::move(separator));
  item(kGlyphTrash, "layers.delete_ruler", make_action<T::DeleteRuler>(owner_id));
  return e;
}

}  // namespace quoril
