// The per-document undo history: the undo and redo lists, the group being collected, the
// byte totals behind the caps, the saved-state bookkeeping and the merge windows.
//
// Caps: the undo list holds at most 256 entries, and at most 128 MiB once it holds two or
// more (a single larger entry stays); the redo list has the byte cap only.
//
// An open group is one unit: its entries are neither counted nor trimmed while it collects,
// and it is never split, so a cancelled session can always restore every cell it touched
// (rollback) and a confirmed one undoes in one step. When the group closes it is pushed as
// one entry and only then counted and trimmed like any other: a group larger than the cap
// stays as the newest (and then only) entry. The history does not bound an open group's
// memory, since any bound it applied would break cancel or undo: a session that may
// snapshot much must check the memory it needs (`allocation_may_succeed`) before it changes
// anything. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/undo_entry.h"

namespace quoril {

struct SelectionStateSnapshot;

inline constexpr std::size_t kUndoEntryCap = 256;
inline constexpr std::uint64_t kUndoByteCap = 134217728;

struct MergeWindows {
  bool adjustment_clone = false;
  bool page_color = false;
  bool resolution = false;
  bool properties = false;
};

struct UndoHistory {
  SharedRecord<ObjectSelection> object_selection_slot;
  // The groups entered in isolation, outermost first (at most 64): while not empty the object
  // commands reach only the innermost one's children, in the active layer.
  std::vector<std::uint64_t> isolation_path;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> artboard_merge_key;
  SharedRecord<SelectionStateSnapshot> selection_state_slot;
  std::vector<UndoEntry> undo;
  std::vector<UndoEntry> redo;  // the last one is redone next
  std::optional<std::string> restore_failure;
  std::optional<std::vector<UndoEntry>> open_group;
  // The frame tile edits are recorded on (none with fewer than two frames), so that undo and
  // redo go back to it first: a copy of the document's playhead, kept by follow_edit_frame.
  std::optional<std::uint32_t> current_edit_frame;
  std::uint64_t undo_bytes = 0;
  std::uint64_t redo_bytes = 0;
  std::uint64_t saved_position = 0;
  std::uint64_t group_depth = 0;
  std::uint64_t change_counter = 0;
  bool saved_state_lost = false;
  MergeWindows merge;
  // The oldest steps dropped to keep the undo list within its byte cap since the program last
  // said so (take_dropped_undo_steps); the entry cap's routine trim is not counted.
  std::uint64_t dropped_for_memory = 0;
};

// Inside an open group the entry joins the group (see the header comment); otherwise it is
// counted and the caps are applied.
void push_undo_entry(UndoHistory& h, UndoEntry entry);
void begin_undo_group(UndoHistory& h);
void end_undo_group(UndoHistory& h);
void trim_undo_history(UndoHistory& h);
// A drawing made on a frame where its layer showed no cel became a cel of its own when the
// frame was stored: the layer's first edit on that frame (back to the last timeline change)
// takes the new cel with it, so that one undo removes the drawing and its cel together.
void join_new_cel_to_its_first_edit(UndoHistory& h, std::uint64_t layer_id, std::uint32_t frame);
void clear_redo_entries(UndoHistory& h);
// How many steps were dropped for memory since the last call (so each drop is told once).
std::uint64_t take_dropped_undo_steps(UndoHistory& h);
// The frame edits are recorded on follows the document's timeline: every change of its
// playhead or frame count, and every arrival of the document (opened, its tab activated,
// a step that restored a whole timeline), calls this.
void follow_edit_frame(UndoHistory& h, std::uint32_t frame_count, std::uint32_t current_frame);
void record_change_without_undo(UndoHistory& h);
// The same marking for a change that continues the newest undo step (a drag after its
// first snapshot, a setting without an entry of its own): the redo list stays.
void mark_document_changed_outside_undo(UndoHistory& h);
void mark_history_saved(UndoHistory& h);
bool has_unsaved_changes(const UndoHistory& h);
// Closes every merge window that any command may end.
void close_merge_windows(UndoHistory& h);

std::uint64_t count_document_changes(const std::vector<UndoEntry>& list);

// The redo-side push of undo: byte cap only, always keeping the newest entry.
void push_redo_entry(UndoHistory& h, UndoEntry entry);

// Kind-specific pushers with their merge rules.
void push_clone_link_undo(UndoHistory& h, std::uint64_t layer_id, std::optional<CloneLink> link);
// Pushes a layer- or folder-properties entry unless the property window is open, no group
// is open and the newest entry is the same kind for the same id; with `merge` the window
// is opened after the push, without it closed. A skipped push still counts a change.
void push_property_undo(UndoHistory& h, UndoEntry entry, bool merge);
// Folds a layer-properties entry into the newest entry (or the open group) when that entry
// touches the layer; otherwise pushes it.
void fold_layer_properties_undo(UndoHistory& h, LayerPropertiesEntry entry);

}  // namespace quoril
