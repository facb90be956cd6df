// Saving the live document: the Save and Save As commands, the destination guard, the one
// job slot, the job driver's save half (the stored form taken on the main thread, where the
// tiles live; the composite for the thumbnails, the encoding and the write on the save worker)
// and the collection of the worker's result once per frame.
//
// The document takes its new path, title and saved mark when the job commits to a
// destination; a failed write gives the old path and title back and leaves the document
// unsaved (its failed-save marker set), so nothing is ever reported saved that is not.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/open_document.h"

namespace quoril {

struct App;
class SaveWorker;

struct SaveRollback {
  std::string title;
  std::optional<std::filesystem::path> path;
  bool was_recent = false;
  bool was_home_recent = false;  // a failed save leaves an entry the Home screen already had
};

// The Home screen's picture of a save, made by its worker from the same composite as the
// container's thumbnail and taken once the file is written.
struct SaveHomePicture {
  std::mutex lock;
  bool made = false;
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct RunningSave {
  RunningSave();
  ~RunningSave();
  std::filesystem::path destination;
  std::optional<SaveRollback> rollback;  // only when the destination was a new path
  std::unique_ptr<SaveWorker> worker;
  std::shared_ptr<SaveHomePicture> home_picture;
  std::uint64_t tab_id = 0;
  std::uint64_t unreadable_timelapse_segments = 0;  // left out of this save
  // Set when the save is dropped or the window closes: a save held for a test goes on, so
  // neither waits on a hold nobody will let go of.
  std::shared_ptr<std::atomic<bool>> hold_ended = std::make_shared<std::atomic<bool>>(false);
};
// The running save's test hold (QUORIL_HOLD_SAVE) lets go.
void end_save_hold(DocumentsPart& app);

// "No document open", for the commands that act on the open document.
void no_document_notice(AppCore& app);
// The user's Documents folder, where file panels start without a better place.
std::optional<std::filesystem::path> documents_folder();

void save_current(DocumentsPart& app);
void save_document_as(DocumentsPart& app);
// Save As once the panel answered with a path (".quoril" added when the name ends in
// neither native extension).
void save_document_to_chosen_path(DocumentsPart& app, std::filesystem::path chosen, std::uint64_t tab_id);
// True when the path is refused for the tab's document (a notice is then set).
bool check_save_destination(DocumentsPart& app, const std::filesystem::path& path, std::uint64_t tab_id);
void queue_save_or_export(DocumentsPart& app, SaveOrExportJob job);
// A save over the document's own file that someone else saved since this window read or wrote
// it is held back for the changed-file prompt (app.changed_file_prompt); true when held.
bool hold_save_over_changed_file(DocumentsPart& app, const SaveOrExportJob& job);
// The prompt's answers: Overwrite saves over that file, Save a Copy opens Save As for the
// tab, Cancel drops the save and any close or quit that waited for it.
void answer_changed_file_prompt(App& app, ChangedFileAnswer answer);
// The job driver: runs the queued job now.
void run_save_or_export(App& app);
// Runs a queued job at once (a frame that cannot be presented never holds a save back).
void start_pending_save_or_export(App& app);
// Collects a finished save and applies its result.
void report_save_outcome(App& app);

// The tab id of the live document; 0 when none is live (or a Book is open).
std::uint64_t current_tab_id(const DocumentsPart& app);

}  // namespace quoril
