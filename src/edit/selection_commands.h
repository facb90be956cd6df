// The Select menu commands that act on the whole raster selection: Select All, Deselect,
// Reselect, Invert and the Modify commands (Expand, Contract, Border, Feather), and applying
// a selection-mask undo entry. Each command that changes the selection pushes exactly one
// SelectionMaskChange entry and refreshes the anchor the canvas overlay shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "edit/selection_mask.h"
#include "edit/undo_entry.h"

namespace quoril {

struct UndoHistory;

// The live selection as the application holds it.
struct SelectionSession {
  SelectionMask mask;
  std::optional<std::vector<std::uint8_t>> last_deselected;  // saved by Deselect for Reselect
  std::optional<std::pair<float, float>> anchor;             // middle of the box's bottom row
};

enum class ModifyKind : std::uint8_t { Expand = 0, Contract = 1, Border = 2, Feather = 3 };

// A status line the caller shows (level 1, informational).
struct SelectionStatus {
  std::string title;
  std::string detail;
};

void update_selection_anchor(SelectionSession& s);

// Pushes the whole snapshot packed when it fits the plane and differs from it.
void push_packed_selection_undo(UndoHistory& h, const SelectionMask& mask, std::span<const std::uint8_t> snapshot);
// Pushes the smallest delta back to `snapshot` when the selection changed.
void push_selection_delta_undo(UndoHistory& h, const SelectionMask& mask, std::span<const std::uint8_t> snapshot);

void select_all(SelectionSession& s, UndoHistory& h);
void deselect(SelectionSession& s, UndoHistory& h);
std::optional<SelectionStatus> reselect(SelectionSession& s, UndoHistory& h);
void invert_selection(SelectionSession& s, UndoHistory& h);
// Selects what is painted on a layer by its alpha (`layer_rgba`: the active layer read as one
// canvas-sized RGBA buffer), never feathered. Another buffer length does nothing.
std::optional<SelectionStatus> selection_from_layer(SelectionSession& s, UndoHistory& h,
                                                    std::span<const std::uint8_t> layer_rgba, SelectionCombine mode);
void modify_selection(SelectionSession& s, UndoHistory& h, ModifyKind kind, float amount);

// Puts the recorded bytes back into the plane; the inverse entry holds the bytes replaced.
// None (and the plane untouched) when the entry does not fit the plane.
std::optional<SelectionMaskChangeEntry> apply_selection_mask_change(SelectionMask& mask,
                                                                    SelectionMaskChangeEntry entry);

}  // namespace quoril
