// The documents the application holds: the live one in `App`, the others parked whole in
// their tabs, and the records around them (the pending notice, the save-or-export job slot,
// the close prompt).
//
// A document is the restored form the native loader gives (`LoadedDocument`: layers, undo
// history, timeline, side records), its file path, the failed-save marker and its view.
// Suspending a tab moves the whole record into the tab; nothing is copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "io/native/load/doc_restore.h"

namespace quoril {

// Pan is in physical pixels of the window, zoom relative to the fitted canvas.
struct CanvasViewState {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
};

struct OpenDocument {
  LoadedDocument content;
  std::optional<std::filesystem::path> path;
  bool failed_save = false;  // the last save of this document failed
  CanvasViewState view;
};

// The document needs saving: its history moved off the saved position, or a save failed.
bool document_unsaved(const OpenDocument& doc);
// The history is at its saved position and no failed save is remembered.
void mark_document_saved(OpenDocument& doc);

struct DocumentTab {
  std::string title;
  std::optional<std::filesystem::path> path;
  std::uint64_t id = 0;
  std::unique_ptr<OpenDocument> suspended;  // none for the live tab
  bool dirty = false;                       // unsaved when it was suspended
  bool backup_current = true;
  bool keep_recovery_snapshot = false;
};

struct Notice {
  std::string title;
  std::string body;
};

struct StatusMessage {
  std::string title;
  std::string detail;
  bool warning = false;
};

// A job for the save and export driver. Only the native save exists so far.
struct SaveOrExportJob {
  enum class Kind : std::uint8_t { Save };
  Kind kind = Kind::Save;
  std::filesystem::path destination;
  std::uint64_t tab_id = 0;
};

struct ClosePrompt {
  std::uint64_t tab_id = 0;
  std::string title;
};

}  // namespace quoril
