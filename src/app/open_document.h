// The records around the documents the application holds: the tabs that park documents
// whole, the pending notice, the status line, the save-or-export job slot and the close
// prompt. The document itself is in app/live_document.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialogs/notice.h"
#include "ui/dialogs/changed_file_prompt.h"
#include "ui/dialogs/close_prompt.h"

namespace quoril {

struct OpenDocument;  // app/live_document.h
struct KeptCanvasLevels;  // canvas/composite_keep.h
struct BackgroundLook;    // canvas/coarse_composite.h

struct DocumentTab {
  std::string title;
  std::optional<std::filesystem::path> path;
  std::uint64_t id = 0;
  std::unique_ptr<OpenDocument> suspended;  // none for the live tab
  bool dirty = false;                       // unsaved when it was suspended
  bool backup_current = true;
  bool keep_recovery_snapshot = false;
  // While suspended: the zoomed-out picture its canvas last showed, its first look when it
  // comes back to the front.
  std::shared_ptr<const KeptCanvasLevels> kept_levels;
  // While suspended without kept levels: its first look, made meanwhile.
  std::shared_ptr<BackgroundLook> first_look;
};

struct StatusLine {
  std::string title;
  std::string detail;
  bool warning = false;
  // When show_status stated it: the title shows the line as long as the bar does, and a line
  // stated again is told from the one the bar already showed and let go of.
  std::optional<std::chrono::steady_clock::time_point> stated_at;
};

// A job for the save and export driver. Only the native save exists so far.
struct SaveOrExportJob {
  enum class Kind : std::uint8_t { Save };
  Kind kind = Kind::Save;
  std::filesystem::path destination;
  std::uint64_t tab_id = 0;
  // The generated layers' refresh that was under way when the save came: the save waits for
  // it frame by frame (the Saving overlay shows meanwhile); one started later is settled at once.
  std::optional<std::uint64_t> awaited_effects_refresh;
};

}  // namespace quoril
