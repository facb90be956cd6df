// The in-place rename label shared by the rows that name things (brushes, pages, layers): a
// label that a double-click turns into a one-line field over the same place. The edit text
// lives in the toolkit's memory under the row's key until the edit ends, so the row itself
// keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

class IdMemory;
class UiContext;

// The key of a row's label: a fixed name mixed with the row's index or id.
std::uint64_t rename_label_key(std::string_view name, std::uint64_t index);

// Starts an edit of `current` under the key (what a double-click or a menu's Rename does).
void begin_rename(IdMemory& memory, std::uint64_t key, std::string_view current);
bool rename_in_progress(const IdMemory& memory, std::uint64_t key);

// The name an ended edit gives: the trimmed text, none when it is empty or unchanged.
std::optional<std::string> finished_rename(std::string_view edited, std::string_view current);

struct RenameLabelResult {
  bool label_shown = false;      // the label (not the field) was drawn: its item is the last one
  bool hovered = false;
  std::optional<std::string> renamed;  // a finished new name
};

// The label, or while an edit runs the field (as wide as the available width held to
// 48..150 points, with the keyboard focus). Escape drops the edit; leaving the field (Enter
// or a click elsewhere) ends it.
RenameLabelResult rename_label(UiContext& context, std::uint64_t key, std::string_view current, bool semibold);

}  // namespace quoril
