// The brush header row above the brush editor: New (opens the Create Brush tab), Delete (a
// user brush only) and Restore (the brush's initial settings), then the header proper: a
// given heading, the draft label, or the brush's name (renamed in place for a user brush).
// While a draft exists no button is shown: it is finished in the Create tab.
#pragma once

#include "ui/commands/app_action.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

class UiContext;

struct BrushHeaderInput {
  bool eraser = false;
  bool draft = false;
  std::size_t active_index = 0;
  std::size_t first_user_index = 0;   // the built-in brush count
  std::string_view name;              // the active brush's name
  bool listed = true;                 // the active index lies inside the library's list
  // A heading that replaces the whole header (its two texts joined by two spaces).
  std::optional<std::pair<std::string, std::string>> heading;
  UiContext* context = nullptr;       // the semibold face and the rename label's memory
};

// What the header shows, after the buttons.
enum class BrushHeaderKind : std::uint8_t { Heading, Draft, BuiltIn, UserBrush };
struct BrushHeaderText {
  BrushHeaderKind kind = BrushHeaderKind::BuiltIn;
  std::string text;   // the whole line, or for a brush its name alone (after the glyph)
  std::string hover;  // none for a heading or a user brush
  bool operator==(const BrushHeaderText&) const = default;
};
BrushHeaderText brush_header_text(const BrushHeaderInput& in);
// The rename label's key of a library brush.
std::uint64_t brush_name_key(std::size_t index);

void brush_header_buttons(const BrushHeaderInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
