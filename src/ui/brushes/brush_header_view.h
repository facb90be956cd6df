// The brush header row above the brush editor: New (opens the Create Brush tab), Delete (a
// user brush only) and Restore (the brush's initial settings), then the brush's name or the
// draft label. While a draft exists no button is shown: it is finished in the Create tab.
#pragma once

#include "ui/commands/app_action.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushHeaderButtons {
  bool create = false;
  bool remove = false;
  bool restore = false;
  bool operator==(const BrushHeaderButtons&) const = default;
};
BrushHeaderButtons brush_header_buttons_shown(bool eraser, bool draft, std::size_t active_index,
                                              std::size_t first_user_index);

// Narrower than this, New shows its glyph alone.
inline constexpr float kBrushHeaderCompactWidth = 260.0f;

struct BrushHeaderInput {
  bool eraser = false;
  bool draft = false;
  std::size_t active_index = 0;
  std::size_t first_user_index = 0;
  std::string_view name;
};
void brush_header_buttons(const BrushHeaderInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
