// Exporting the document's export sets: the destination asked for with the native panels (a
// file for one set, a new "Vector Export" folder for several), the jobs prepared on the main
// thread (composite crops, SVG text), and the "vector-export" worker that scales, encodes and
// writes every file in a hidden staging folder beside the destination, then publishes them
// all with one rename that never replaces anything. One run at a time; the window stays live
// and the status line says how many files are written.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "records/doc_extension_records.h"
#include "ui/appearance/artboards_panel.h"
#include "vector/export_set_jobs.h"

namespace quoril {

struct App;

// Checks the sets; when one goes through the SVG renderer (an SVG set or an object set)
// and the document holds what that renderer cannot carry, the lines are shown first and
// the export goes on only when the user answers OK.
void export_export_sets(PanelsPart& app, std::vector<ExportSet> sets);
// The compatibility question's answers: OK asks for the destination, Cancel drops the sets.
void ask_export_sets_destination(PanelsPart& app);
void drop_waiting_export_sets(PanelsPart& app);
// The waiting whole-canvas SVG sets draw the parts blended differently in viewers as pictures
// (Flatten was the answer to their question); the choice holds for the one run.
void flatten_waiting_export_sets(PanelsPart& app);
// The sets' jobs, in order, from the document as it is now: all of them, or the text of the
// first set that cannot be prepared. `set_layers`, beside the sets, names the raster layers a
// set made from the selection takes with its objects (an empty object list then: those layers
// alone); each is measured and drawn where it stands now.
std::expected<std::vector<ExportSetJob>, std::string> prepare_export_set_jobs(
    std::vector<ExportSet> sets, App& app, std::vector<std::vector<std::uint64_t>> set_layers = {});
// The panel's answer for the run waiting for it.
void export_sets_to(App& app, const std::filesystem::path& chosen);
// Collects a finished run: the toast on success (none while a quit waits for the run),
// "Export not published" on failure, a worker that died included, which also cancels a
// waiting quit. True when one ended.
bool poll_export_sets(PanelsPart& app);
bool export_sets_running(const PanelsPart& app);
// The running run's files written so far; none when no run is going.
std::optional<ExportSetsProgress> export_sets_progress(const PanelsPart& app);
// Asks the running run to stop: it publishes nothing, and says so when it ends.
void cancel_export_sets(PanelsPart& app);
// Called on the worker before each file of the runs started afterwards, with the file's
// index; tests stand in a worker that dies part-way with it.
void set_export_sets_before_file(PanelsPart& app, std::function<void(std::size_t)> call);

}  // namespace quoril
