// One step of undo or redo, and the rollback of a cancelled session's group. A step either
// moves one entry across (its inverse on the other list, counters in step) or changes
// nothing; an entry whose target is gone is consumed without an inverse.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "edit/undo_apply.h"

namespace quoril {

struct UndoHistory;

// What the caller passes in and what a whole-document restore hands back to install.
struct UndoStepInputs {
  DocumentLayers& doc;
  SharedRecord<Timeline>& timeline;
  std::shared_ptr<TileStore> store;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  float resolution = 0;
  SharedRecord<TabViewState> view_state;  // the current view, consumed by the step
  SelectionMask* selection = nullptr;     // the live selection, for selection-mask entries
  ViewAids* aids = nullptr;               // the live drawing aids, for view-aid entries
  // The document's recorded brush strokes, which canvas resize and recorded-stroke entries
  // put back.
  std::vector<VStrokeSet>* recorded_strokes = nullptr;
};

struct UndoNothing {};
struct UndoRefreshOutcome {
  UndoRefresh refresh;
};
struct UndoViewOutcome {
  SharedRecord<TabViewState> view_state;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 0;
  UndoRefresh refresh;
};
using UndoStepOutcome = std::variant<UndoNothing, UndoRefreshOutcome, UndoViewOutcome>;

// An entry that puts selection channels back is planned first (limits checked, masks
// unpacked); a refused plan leaves the entry where it is and its message in
// `restore_failure`, titled kChannelRestoreTitle by the caller.
inline constexpr const char* kChannelRestoreTitle = "Cannot restore selection channels";

UndoStepOutcome undo_last_entry(UndoHistory& history, UndoStepInputs in);
UndoStepOutcome redo_last_entry(UndoHistory& history, UndoStepInputs in);

// Ends the open group by restoring the pixels its entries recorded, newest first, instead of
// keeping an undo step; view-aid entries survive as one group entry. Returns the changed
// canvas tile indices, ascending and unique.
std::vector<std::uint64_t> rollback_undo_group(UndoHistory& history, DocumentLayers& doc,
                                               const std::shared_ptr<TileStore>& store,
                                               std::uint64_t tile_count);

}  // namespace quoril
