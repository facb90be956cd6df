// The strip of open documents above the canvas: one tab per document with its name, a dot
// while it has unsaved changes and a close button; a click switches to it and a drag along
// the strip moves it to another place. The strip only appends actions (by tab id); the App
// switches, closes and reorders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;
struct UiRect;

struct DocumentTabEntry {
  std::string title;
  std::uint64_t id = 0;
  bool unsaved = false;
};

// The tab's label: the title, with " •" while it has unsaved changes.
std::string document_tab_label(const DocumentTabEntry& tab);

// Where a tab dragged from `from` lands (its index once moved), given the tabs' left edges and
// widths and the pointer's x (points): after every other tab whose middle the pointer has
// passed; none when it stays in place.
std::optional<std::size_t> document_tab_drop_index(std::span<const float> tab_left, std::span<const float> tab_width,
                                                   std::size_t from, float pointer_x);

// Draws the strip in the row (the cursor at its top left) and appends ActivateDocumentTab,
// Close and MoveDocumentTab actions.
void draw_document_tab_strip(UiContext& context, const UiRect& row, std::span<const DocumentTabEntry> tabs,
                             std::size_t active, std::vector<AppAction>& actions);

}  // namespace quoril
