// The Type tool's style controls for the selected text object: Bold and Italic as toggles and
// the text's colour. While characters of an edited text are selected, Bold and Italic style
// just those characters (the edit session routes the EditTextObject there); otherwise they
// style the whole of every selected text. The colour is the text objects' fill.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quoril {

struct AppAction;

struct TextStyleControlsState {
  bool bold = false, italic = false;
  bool bold_mixed = false, italic_mixed = false;  // the selected texts differ
  std::array<std::uint8_t, 3> color{0, 0, 0};
  bool characters_selected = false;  // an edit has a range of characters selected
};

// A click on a mixed toggle sets every selected text to the opposite of the shown flag.
void text_style_controls(const TextStyleControlsState& state, std::vector<AppAction>& actions);

}  // namespace quoril
