// The choice lists drawn inside an open combo popup: one selectable per choice in a fixed
// order, the current one shown selected. Each edits its value in place and answers whether
// the user picked a choice other than the current one; picking the current one again
// changes nothing. The calling panel draws the combo box (label, width, current text) and
// decides after the call whether the new value is an edit worth recording.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/blend_mode.h"

namespace quoril {

// One choice: the value it stores, its fixed English label, and the localisation key of
// the text a user is shown for it (none: the English label is shown).
struct ChoiceItem {
  std::uint8_t value = 0;
  const char* label = "";
  const char* key = nullptr;
};

// The tables behind the lists, in display order.
std::span<const ChoiceItem> gradient_shape_items();      // 0 Linear … 4 Diamond
std::span<const ChoiceItem> symmetry_mode_items();       // 0 Off … 4 Radial (N-fold)
std::span<const ChoiceItem> perspective_mode_items();    // 0 Off … 3 3-point
std::span<const ChoiceItem> bevel_style_items();         // 0 Inner, 1 Outer
std::span<const ChoiceItem> bevel_direction_items();     // 1 Up, then 0 Down
std::span<const ChoiceItem> stroke_position_items();     // 0 Outside, 1 Inside, 2 Center
std::span<const ChoiceItem> inner_glow_source_items();   // 0 Edge, 1 Center
std::span<const ChoiceItem> curve_channel_items();       // 0 RGB, 1 Red, 2 Green, 3 Blue

// The label of `value` in a table, or nullopt for a value the table does not offer.
std::optional<const char*> choice_label(std::span<const ChoiceItem> items, std::uint8_t value);
// The label of `value`, or the first entry's for a value the table does not offer.
const char* choice_label_or_first(std::span<const ChoiceItem> items, std::uint8_t value);

// The text shown for `value` (the first entry's for a value the table does not offer), in
// the user's language. Only ever drawn: stored values and `label` stay as they are.
std::string choice_shown_label(std::span<const ChoiceItem> items, std::uint8_t value);

// What a click on `picked` does to `value`: stores it and answers true only when it differs.
bool pick_choice(std::uint8_t& value, std::uint8_t picked);

// As choice_list, each entry drawn with its shown text.
bool shown_choice_list(std::span<const ChoiceItem> items, std::uint8_t& value);

// Every blend mode in `BlendMode` order except Pass Through, which only folders have.
std::vector<BlendMode> blend_mode_choice_list();

// A blend mode's name in the user's language (only ever drawn), and one selectable for it
// whose id stays the English name.
std::string blend_mode_shown_name(BlendMode mode);
bool blend_mode_selectable(BlendMode mode, bool selected);
bool blend_mode_choices(BlendMode& value);
bool gradient_shape_choices(std::uint8_t& shape);
// The gradient fill layer's form: `changed` is set (never cleared) when a new shape is picked.
bool gradient_shape_choices(std::uint8_t& shape, bool& changed);
const char* gradient_shape_name(std::uint8_t shape);
bool symmetry_mode_choices(std::uint8_t& mode);
bool perspective_mode_choices(std::uint8_t& mode);
bool bevel_direction_choices(bool& up);
bool curve_channel_choices(std::uint8_t& channel);

}  // namespace quoril
