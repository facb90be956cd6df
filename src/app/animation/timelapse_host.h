// The application's side of timelapse recording: one recorder per document tab (the live
// tab's records), the settings for the running program, the per-frame capture (one frame per
// committed edit, or at an interval while the canvas changes), the recording commands, the
// export on its thread with its notices, and the segments' trip through saves and opens.
#pragma once

#include "app/app_parts.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include <filesystem>
#include <memory>
#include <optional>

namespace quoril {

struct App;
class ActionRoutes;
struct TimelapseRecorder;
struct TimelapsePanelView;
struct SavedTlSegment;
struct OpenDocument;

// The live document's recorder, made on first use; none without a live document.
TimelapseRecorder* live_timelapse(AnimationPart& app);
bool timelapse_recording(const AnimationPart& app);
// A recording captures the canvas at full size: the window keeps its close level whole.
bool timelapse_reads_full_size(AnimationPart& app);

// Per frame, after the canvas was composited: the capture triggers, then the interval one.
void timelapse_frame_upkeep(AnimationPart& app);
// A finished export's notice; true while an export runs or when one just ended.
bool poll_timelapse_export(AnimationPart& app);
// At quit, polled by the quit wait: true while an export still runs (it cannot be cut
// short: the file is written whole or not at all). A failed export cancels the quit.
bool timelapse_export_settling_for_quit(AnimationPart& app);

// Before a save of the live document or its Book: closes the open segment and opens a fresh
// one (paused when it was). False when the save must not go on (the notice is shown).
bool seal_timelapse_segment(AnimationPart& app);
// Before a save of the live document: closes the open segment and opens a fresh one, then
// puts the segment files' bytes into the document. False when the save must not go on;
// `left_out` counts the segment files that could not be read.
bool prepare_timelapse_for_save(AnimationPart& app, std::uint64_t& left_out);
// After a document became live in its tab: its stored segments written back to files.
// Failure text when they could not be.
std::optional<std::string> adopt_document_timelapse(AnimationPart& app);
// A new Illustration document was just made: offer to record this session as a timelapse.
void offer_timelapse_for_new_document(AnimationPart& app);
// "Timelapse not restored": the stored recording could not be written back to files.
void show_timelapse_not_restored(AppCore& app, const std::string& error);
// The recorder of an open Book's page, or none when the page never recorded nor restored one.
TimelapseRecorder* book_page_timelapse(AnimationPart& app, std::uint64_t page_id);
// After a Book page became live: the segments its document stored come back as files, unless
// the page already has its own. Failure text when they could not be written.
std::optional<std::string> adopt_book_page_timelapse(AnimationPart& app);
// The Book closes: every page's segment files are deleted (the pages stored their own copy).
void forget_book_timelapse(AnimationPart& app);
// For a recovery copy of `doc` (live or parked): the finished segments' bytes, none at all
// past 256 MiB; nothing when the document has no recording in files (it keeps what it holds).
std::optional<std::vector<SavedTlSegment>> recovery_timelapse_segments(AnimationPart& app, const OpenDocument& doc);
// A tab goes: its segment files are deleted.
void forget_tab_timelapse(AnimationPart& app, std::uint64_t tab_id);
// While a segment is open, switching, opening, creating or closing documents is refused with
// a notice; true when refused.
bool refuse_while_timelapse_records(AnimationPart& app);

TimelapsePanelView timelapse_panel_view(AnimationPart& app);
// The panel's wake-ups: every 350 ms while recording unpaused, 100 ms while an export runs.
std::optional<std::chrono::nanoseconds> timelapse_repaint_delay(AnimationPart& app);
void timelapse_panel_body(AnimationPart& app, std::vector<struct AppAction>& actions);

// StartTimelapse, StopTimelapse, SaveTimelapseCopy, ExportTimelapse, PauseTimelapse, the
// settings and the discard.
void register_timelapse_routes(AnimationPart& app, ActionRoutes& routes);
// The export destination the save panel chose.
void export_timelapse_to(AnimationPart& app, std::filesystem::path chosen);

}  // namespace quoril
