// The in-place rename label shared by the rows that name things (brushes, pages, layers): a
// label that a double-click turns into a one-line field over the same place. The edit text
// lives in the toolkit's memory under the row's key until the edit ends, so the row itself
// keeps nothing.
#pragma once

#include <cstddef>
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

// What an edit of `draft` gives back once the characters past U+FFFF that the field could
// only show as U+FFFD are put back wherever the user left the text untouched (its unchanged
// start and end): an emoji in a name survives the edit of another part of it.
std::string keep_wide_characters(std::string_view draft, std::string_view edited);

// The name an ended edit gives: the trimmed text, none when it is empty or unchanged.
std::optional<std::string> finished_rename(std::string_view edited, std::string_view current);

// How Escape ends an edit.
enum class RenameEscape : std::uint8_t {
  Drops,         // an Escape press drops the edit, whether or not the field holds the keyboard
  DropsOnLeave,  // the edit is dropped when Escape is what leaves the field
};

struct RenameFieldRule {
  float width = 0;  // points
  RenameEscape escape = RenameEscape::Drops;
  std::size_t capacity = 512;  // bytes of the text buffer, its terminating zero included
};

struct RenameFieldResult {
  bool editing = false;  // an edit runs: the field was drawn, with the keyboard focus in its first frame
  std::optional<std::string> renamed;  // a finished new name
};

// The one-line field of the edit under the key, when one runs; leaving it (Enter or a click
// elsewhere) ends the edit with the name `finished_rename` gives.
RenameFieldResult rename_field(UiContext& context, std::uint64_t key, std::string_view current,
                               const RenameFieldRule& rule);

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
