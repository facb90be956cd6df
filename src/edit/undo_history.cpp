/*
 * Keeps a document's undo and redo lists with their byte totals, merge windows and saved position.
 * An entry passed to push_undo_entry either joins the open group or replaces the redo list and may
 * push the oldest steps out. The saved position is a number of document-changing undo entries, so
 * trimming or clearing a list must also check whether the saved state can still be reached. Group
 * calls nest, and the outermost end pushes the collected entries as one.
 */
#include "edit/undo_history.h"
#include "common/numeric.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quoril {

namespace {

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// Tags 0 to 20 are adjustment parameters and 48 is a clone link; pushing another kind closes the
// window.
bool continues_adjustment_clone(std::uint16_t tag) { return tag <= 20 || tag == 48; }
bool continues_properties(std::uint16_t tag) { return tag == 37 || tag == 43; }

std::optional<std::uint64_t> property_target(const UndoEntry& e) {
  if (auto p = e.as<LayerPropertiesEntry>()) return p->layer_id;
  if (auto f = e.as<FolderPropertiesEntry>()) return f->props.id;
  return std::nullopt;
}

}  // namespace

void close_merge_windows(UndoHistory& h) {
  h.merge.adjustment_clone = false;
  h.merge.page_color = false;
  h.merge.properties = false;
  h.artboard_merge_key.reset();
}

std::uint64_t count_document_changes(const std::vector<UndoEntry>& list) {
  return std::uint64_t(std::count_if(list.begin(), list.end(),
                                     [](const UndoEntry& e) { return undo_entry_changes_document(e); }));
}

// The merge windows are settled first, so they close even when the entry only joins an open group.
void push_undo_entry(UndoHistory& h, UndoEntry entry) {
  ++h.change_counter;
  h.artboard_merge_key.reset();
  std::uint16_t tag = undo_entry_tag(entry);
  if (!continues_adjustment_clone(tag)) h.merge.adjustment_clone = false;
  if (tag != 32) h.merge.page_color = false;
  if (!continues_properties(tag)) h.merge.properties = false;
  if (h.open_group) {
    if (undo_entry_clears_redo_in_group(entry)) clear_redo_entries(h);
    h.open_group->push_back(std::move(entry));
    return;
  }
  // Must run before the new entry is added. With a save at 5 and one step undone, the list counts
  // 4, and 4 < 5 marks the saved state lost; counted after the push it would read 5 and pass for
  // saved.
  clear_redo_entries(h);
  h.undo_bytes = saturating_add(h.undo_bytes, undo_entry_size(entry));
  h.undo.push_back(std::move(entry));
  trim_undo_history(h);
}

void follow_edit_frame(UndoHistory& h, std::uint32_t frame_count, std::uint32_t current_frame) {
  h.current_edit_frame = frame_count >= 2 ? std::optional<std::uint32_t>(current_frame) : std::nullopt;
}

// Walks from the newest entry back and remembers the oldest one that edits this layer on this
// frame. Edits of other layers on the same frame are passed over; an edit on another frame, or a
// frameless entry touching the layer, ends the search.
void join_new_cel_to_its_first_edit(UndoHistory& h, std::uint64_t layer_id, std::uint32_t frame) {
  std::optional<std::size_t> first;
  for (std::size_t i = h.undo.size(); i-- > 0;) {
    const UndoEntry& e = h.undo[i];
    if (e.as<TimelineSnapshotEntry>() || e.as<SelectionChannelsEntry>() || e.as<CanvasResizeEntry>()) break;
    const std::optional<std::uint32_t> target = undo_entry_target_frame(e);
    const bool touches = undo_entry_touches_layer(e, layer_id);
    if (target ? *target != frame : touches) break;
    if (target && touches) first = i;
  }
  if (!first) return;
  ++h.change_counter;
  UndoEntry split{HeldCelSplitEntry{layer_id, frame, true, 0}};
  h.undo_bytes = saturating_add(h.undo_bytes, undo_entry_size(split));
  UndoEntry& edit = h.undo[*first];
  if (GroupEntry* group = edit.as<GroupEntry>()) {
    // The split goes in front of the edits already in the group, the same order as in the new
    // group below.
    group->entries.insert(group->entries.begin(), std::move(split));
    return;
  }
  GroupEntry joined;
  joined.entries.push_back(std::move(split));
  joined.entries.push_back(std::move(edit));
  edit = UndoEntry{std::move(joined)};
}

void begin_undo_group(UndoHistory& h) {
  h.artboard_merge_key.reset();
  // Resets the resolution window too, which close_merge_windows leaves alone.
  h.merge = MergeWindows{};
  if (h.group_depth == 0) h.open_group.emplace();
  ++h.group_depth;
}

void end_undo_group(UndoHistory& h) {
  std::uint64_t before = h.group_depth;
  h.group_depth = sat_sub(h.group_depth, 1);
  // Only the outermost end goes on. An unmatched end finds no open group and pushes nothing.
  if (before >= 2) return;
  std::optional<std::vector<UndoEntry>> group = std::move(h.open_group);
  // A moved-from optional still holds a value, so without this reset push_undo_entry would add the
  // group to itself.
  h.open_group.reset();
  if (group && !group->empty()) push_undo_entry(h, GroupEntry{std::move(*group)});
}

void trim_undo_history(UndoHistory& h) {
  std::size_t drop = 0;
  while (h.undo.size() - drop > kUndoEntryCap ||
         (h.undo.size() - drop >= 2 && h.undo_bytes > kUndoByteCap)) {
    const UndoEntry& oldest = h.undo[drop];
    // Within the entry cap, only the byte cap can have caused this drop, so it is counted for the
    // memory notice.
    if (h.undo.size() - drop <= kUndoEntryCap) ++h.dropped_for_memory;
    h.undo_bytes = sat_sub(h.undo_bytes, undo_entry_size(oldest));
    if (!h.saved_state_lost && undo_entry_changes_document(oldest)) {
      // Losing a document change from the front shifts the position down, say from 10 to 9. At 0
      // the saved state lies before the dropped step and can't be reached by undoing.
      if (h.saved_position > 0)
        --h.saved_position;
      else
        h.saved_state_lost = true;
    }
    ++drop;
  }
  if (drop > 0) h.undo.erase(h.undo.begin(), h.undo.begin() + std::ptrdiff_t(drop));
}

std::uint64_t take_dropped_undo_steps(UndoHistory& h) { return std::exchange(h.dropped_for_memory, 0); }

void clear_redo_entries(UndoHistory& h) {
  if (h.redo.empty()) return;
  // Fewer changes than at the save means the saved state lies ahead, reachable only through the
  // redo entries about to go.
  if (!h.saved_state_lost && count_document_changes(h.undo) < h.saved_position)
    h.saved_state_lost = true;
  h.redo.clear();
  h.redo_bytes = 0;
}

void mark_document_changed_outside_undo(UndoHistory& h) {
  ++h.change_counter;
  close_merge_windows(h);
  h.saved_state_lost = true;
}

void record_change_without_undo(UndoHistory& h) {
  mark_document_changed_outside_undo(h);
  // The saved state is already marked lost, so the redo list can go without the check in
  // clear_redo_entries.
  if (!h.open_group) {
    h.redo.clear();
    h.redo_bytes = 0;
  }
}

void mark_history_saved(UndoHistory& h) {
  close_merge_windows(h);
  h.saved_position = count_document_changes(h.undo);
  h.saved_state_lost = false;
}

bool has_unsaved_changes(const UndoHistory& h) {
  if (h.saved_state_lost) return true;
  if (count_document_changes(h.undo) != h.saved_position) return true;
  // Collected entries are not in the undo list yet, so the count above misses them.
  if (h.open_group)
    for (const auto& e : *h.open_group)
      if (undo_entry_changes_document(e)) return true;
  return false;
}

void push_redo_entry(UndoHistory& h, UndoEntry entry) {
  bool had_entries = !h.redo.empty();
  h.redo_bytes = saturating_add(h.redo_bytes, undo_entry_size(entry));
  h.redo.push_back(std::move(entry));
  if (!had_entries) return;
  // The farthest redo entries go first; the newest always stays.
  std::size_t drop = 0;
  while (h.redo_bytes > kUndoByteCap && h.redo.size() - drop > 1) {
    h.redo_bytes = sat_sub(h.redo_bytes, undo_entry_size(h.redo[drop]));
    ++drop;
    if (!h.saved_state_lost) {
      std::uint64_t remaining = 0;
      for (std::size_t k = drop; k < h.redo.size(); ++k)
        remaining += undo_entry_changes_document(h.redo[k]) ? 1 : 0;
      // With 2 changes in the undo list and 3 left to redo, a save at position 6 is out of reach.
      if (count_document_changes(h.undo) + remaining < h.saved_position) h.saved_state_lost = true;
    }
  }
  if (drop > 0) h.redo.erase(h.redo.begin(), h.redo.begin() + std::ptrdiff_t(drop));
}

void push_clone_link_undo(UndoHistory& h, std::uint64_t layer_id, std::optional<CloneLink> link) {
  if (!h.open_group && h.merge.adjustment_clone && !h.undo.empty()) {
    // The newest entry already holds the link from before the first change of the run, so one undo
    // returns there.
    if (auto e = h.undo.back().as<CloneLinkEntry>(); e && e->layer_id == layer_id) return;
  }
  push_undo_entry(h, CloneLinkEntry{link, layer_id});
  h.merge.adjustment_clone = true;
}

void push_property_undo(UndoHistory& h, UndoEntry entry, bool merge) {
  if (merge && !h.open_group && h.merge.properties && !h.undo.empty()) {
    const UndoEntry& newest = h.undo.back();
    if (undo_entry_tag(newest) == undo_entry_tag(entry) &&
        property_target(newest) == property_target(entry)) {
      ++h.change_counter;
      return;
    }
  }
  push_undo_entry(h, std::move(entry));
  h.merge.properties = merge;
}

void fold_layer_properties_undo(UndoHistory& h, LayerPropertiesEntry entry) {
  std::uint64_t id = entry.layer_id;
  if (h.open_group) {
    for (const auto& e : *h.open_group) {
      if (!undo_entry_touches_layer(e, id)) continue;
      ++h.change_counter;
      clear_redo_entries(h);
      // Added directly, so the redo list is cleared whatever the entry's kind, and the merge
      // windows stay as they are.
      h.open_group->push_back(std::move(entry));
      return;
    }
    push_undo_entry(h, std::move(entry));
    return;
  }
  if (h.undo.empty() || !undo_entry_touches_layer(h.undo.back(), id)) {
    push_undo_entry(h, std::move(entry));
    return;
  }
  UndoEntry newest = std::move(h.undo.back());
  h.undo.pop_back();
  // Takes the old size out before the entry changes shape; the folded group's full size is added
  // back below.
  h.undo_bytes = sat_sub(h.undo_bytes, undo_entry_size(newest));
  GroupEntry group;
  // An existing group is extended, not nested inside a new one.
  if (auto g = newest.as<GroupEntry>())
    group = std::move(*g);
  else
    group.entries.push_back(std::move(newest));
  group.entries.push_back(std::move(entry));
  UndoEntry folded(std::move(group));
  ++h.change_counter;
  h.undo_bytes = saturating_add(h.undo_bytes, undo_entry_size(folded));
  h.undo.push_back(std::move(folded));
  trim_undo_history(h);
}

}  // namespace quoril
