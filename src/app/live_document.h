// One open document: the restored form the native loader gives (`LoadedDocument`: layers,
// undo history, timeline, side records), its file path, the failed-save marker and its
// view. The live one sits in App; suspending a tab moves the whole record into the tab,
// nothing is copied.
#pragma once

#include <filesystem>
#include <array>
#include <optional>

#include "document/view_aids.h"
#include "files/file_stamp.h"
#include "io/native/load/doc_restore.h"
#include "ui/commands/handler_rules.h"

namespace quoril {

// Pan is in physical pixels of the window, zoom relative to the fitted canvas; the turn and
// the mirrors are about the canvas centre.
struct CanvasViewState {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
  ViewRotation turn;
};

struct OpenDocument {
  LoadedDocument content;
  std::optional<std::filesystem::path> path;
  // The file at `path` as this window last read or wrote it (recovery backups do not count):
  // a save over a file that differs from it asks first. None: not known, never asked.
  std::optional<FileStamp> disk_stamp;
  bool failed_save = false;  // the last save of this document failed
  bool side_changes = false; // changed outside the undo history (the reference board)
  CanvasViewState view;
  // The live drawing aids, made from the stored rulers and guides at first use.
  std::optional<ViewAids> aids;
  // The colour last given to the Paper layer (a page colour turned into it, or one chosen
  // while it exists), shown as the paper's colour; none: shown as white.
  std::optional<std::array<std::uint8_t, 3>> paper_colour;
};

// The document needs saving: its history moved off the saved position, it changed outside
// the history, or a save failed.
bool document_unsaved(const OpenDocument& doc);
// The history is at its saved position and no failed save is remembered.
void mark_document_saved(OpenDocument& doc);

}  // namespace quoril
