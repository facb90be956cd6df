// The save job and what its result means to the user. The job builds the body (assembling the
// container and its CRCs, so the main thread never does) and saves it on a worker thread; the
// main thread polls it once per frame and, once the thread has ended, turns its result into a
// status line or a modal notice and into the document's saved or modified state.
#pragma once

#include "io/native/save/save_native.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quoril {

struct SaveJobSaved {
  std::optional<std::string> durability_warning;
  std::optional<std::string> leftover_warning;  // names the previous version left behind
};
struct SaveJobFailed {
  std::string error;
};
struct SaveJobCrashed {};
using SaveJobResult = std::variant<SaveJobSaved, SaveJobFailed, SaveJobCrashed>;

using SaveBodyBuilder = std::move_only_function<std::expected<SaveBody, std::string>()>;

// Builds the body and saves it, on the calling thread. An exception escaping either step is
// reported as a crash of the save thread.
SaveJobResult run_save_job(SaveBodyBuilder build_body, const std::filesystem::path& destination);

// A save running on its own thread. The destructor waits for the thread.
class SaveWorker {
 public:
  SaveWorker(SaveBodyBuilder build_body, std::filesystem::path destination);
  ~SaveWorker();
  SaveWorker(const SaveWorker&) = delete;
  SaveWorker& operator=(const SaveWorker&) = delete;

  // The result once the thread has ended, else nothing; never blocks. Returns the result once.
  std::optional<SaveJobResult> poll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class SaveMessageLevel { Normal, Warning };

struct SaveStatusLine {
  std::string title;
  std::string detail;
  SaveMessageLevel level = SaveMessageLevel::Normal;
};

struct SaveNotice {
  std::string title;
  std::string body;
};

// What the main thread does with a finished save.
struct SaveOutcomeView {
  bool document_saved = false;          // else it counts as modified again
  bool restore_presave_state = false;   // give back the previous path, title, recent lists
  bool durability_warning_flag = false; // the tab's durability-warning flag afterwards
  bool discard_recovery_snapshot = false;
  bool record_home_thumbnail = false;
  // A close that waited for this save may go ahead (when nothing is unsaved); otherwise the
  // close request is dropped and a waiting quit is cancelled.
  bool pending_close_may_proceed = false;
  std::optional<SaveStatusLine> status;
  std::optional<SaveNotice> notice;
};

SaveOutcomeView describe_save_outcome(const SaveJobResult& result,
                                      const std::filesystem::path& destination,
                                      std::uint64_t unreadable_timelapse_segments);

// The destination's last normal path component (invalid UTF-8 replaced), or the whole path
// when it has none.
std::string save_display_name(const std::filesystem::path& destination);

// The Home thumbnail texture key of a path: FNV-1a 64 of the path's bytes.
std::uint64_t home_thumbnail_key(const std::filesystem::path& path);

}  // namespace quoril
