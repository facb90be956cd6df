#include "app/panels/export_sets_host.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <future>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/open_document.h"
#include "app/tools/object_commands_host.h"
#include "common/pixel_resize.h"
#include "io/files/bounded_read.h"
#include "io/native/load/doc_restore_carried.h"
#include "platform/window.h"
#include "io/files/staged_write.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "vector/deliverable_edits.h"
#include "vector/export_set_jobs.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// One file of a run: the crop of the composite and the size it is written at.
struct SnapshotJob {
  std::string file_name;
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  std::uint32_t out_width = 0, out_height = 0;
};

}  // namespace

struct ExportSetsState {
  std::vector<ExportSet> waiting;  // the sets whose destination the panel is asking for
  std::future<std::expected<fs::path, std::string>> result;
};

namespace {

ExportSetsState& state(App& app) {
  if (!app.export_sets) app.export_sets = std::make_shared<ExportSetsState>();
  return *app.export_sets;
}

std::string text_of(std::string_view key) { return std::string(tr(key)); }

void refuse(App& app, std::string body) { show_notice(app, text_of("notice.export_sets.cannot"), std::move(body)); }

std::expected<void, std::string> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(
        tr_args("notice.export_sets.cannot_create", {{"path", path.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  if (const auto failure = write_all(fd, bytes)) {
    ::close(fd);
    return std::unexpected(
        tr_args("notice.export_sets.cannot_write", {{"path", path.string()}, {"error", tr_error_text(*failure)}}));
  }
  const bool synced = sync_fully(fd) == 0;
  if (::close(fd) != 0 || !synced) return std::unexpected(tr_args("notice.export_sets.cannot_finish", {{"path", path.string()}}));
  // Read back, so a file the disk did not keep is never published.
  auto back = read_bounded_file(path, bytes.size() + 1);
  if (!back || back->size() != bytes.size() || !std::equal(back->begin(), back->end(), bytes.begin()))
    return std::unexpected(tr_args("notice.export_sets.not_read_back", {{"path", path.string()}}));
  return {};
}

bool rename_no_replace(const fs::path& from, const fs::path& to) { return rename_without_replacing(from, to) == 0; }

// The worker: every file into the staging folder, then one rename publishes them.
std::expected<fs::path, std::string> run_snapshot_jobs(std::vector<SnapshotJob> jobs, fs::path destination, bool single) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  const fs::path staging =
      destination.parent_path() / fmt::format(".quoril-export-{}-{}.partial", ::getpid(), ns.count());
  if (::mkdir(staging.c_str(), 0777) != 0)
    return std::unexpected(tr_args("notice.export_sets.cannot_stage",
                                   {{"path", staging.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  const auto failed = [&staging](const std::string& why) {
    return std::unexpected(tr_args("notice.export_sets.written_so_far", {{"error", why}, {"path", staging.string()}}));
  };
  for (SnapshotJob& job : jobs) {
    PixelBuffer scaled;
    std::span<const std::uint8_t> pixels = job.rgba;
    if (job.out_width != job.width || job.out_height != job.height) {
      scaled = resample_rgba(job.rgba, job.width, job.height, job.out_width, job.out_height);
      pixels = scaled;
    }
    auto png = encode_png_rgba(pixels, job.out_width, job.out_height);
    if (!png) return failed(tr_error_text(png.error()));
    if (auto written = write_new_file(staging / job.file_name, *png); !written) return failed(written.error());
  }
  if (single) {
    if (!rename_no_replace(staging / jobs.front().file_name, destination))
      return failed(tr_args("notice.export_sets.cannot_publish",
                             {{"path", destination.string()}, {"error", tr_error_text(std::strerror(errno))}}));
    ::rmdir(staging.c_str());
  } else if (!rename_no_replace(staging, destination)) {
    return failed(tr_args("notice.export_sets.cannot_publish",
                             {{"path", destination.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  }
  return destination;
}

}  // namespace

bool export_sets_running(const App& app) { return app.export_sets && app.export_sets->result.valid(); }

void export_export_sets(App& app, std::vector<ExportSet> sets) {
  if (!app.live) return;
  ExportSetsState& s = state(app);
  if (s.result.valid())
    return show_notice(app, text_of("notice.export_sets.running.title"), text_of("notice.export_sets.running.body"));
  if (sets.empty())
    return show_notice(app, text_of("notice.export_sets.nothing.title"), text_of("notice.export_sets.nothing.body"));
  const std::vector<std::uint64_t> selected = scoped_object_ids(app);
  for (ExportSet& set : sets) {
    auto scope = resolve_export_scope(set.scope, selected);
    if (!scope) return refuse(app, scope.error());
    set.scope = std::move(*scope);
    if (set.format == 1 || std::holds_alternative<std::vector<std::uint64_t>>(set.scope))
      return refuse(app, text_of("notice.export_sets.png_only"));
  }
  FileDialogRequest request;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (sets.size() == 1) {
    request.mode = FileDialogRequest::Mode::Save;
    request.title = text_of("dialog.export_sets.file_title");
    request.filters = {{"png", {"png"}}};
    request.file_name = fmt::format("{}.png", sets.front().name);
  } else {
    request.mode = FileDialogRequest::Mode::ChooseFolder;
    request.title = text_of("dialog.export_sets.folder_title");
  }
  s.waiting = std::move(sets);
  (void)show_file_panel(app, PendingFileDialog::Purpose::ExportSets, current_tab_id(app), request);
}

void export_sets_to(App& app, const fs::path& chosen) {
  ExportSetsState& s = state(app);
  std::vector<ExportSet> sets = std::exchange(s.waiting, {});
  if (!app.live || sets.empty() || s.result.valid()) return;
  const bool single = sets.size() == 1;
  fs::path destination = chosen;
  std::error_code ec;
  if (single) {
    if (destination.extension() != ".png") destination += ".png";
    if (fs::exists(destination, ec)) return refuse(app, text_of("notice.export_sets.exists"));
  } else {
    destination = chosen / "Vector Export";
    for (int n = 2; fs::exists(destination, ec); ++n) destination = chosen / fmt::format("Vector Export {}", n);
  }
  const LoadedDocument& doc = app.live->content;
  auto plans = plan_export_sets(sets, doc.carried ? std::span<const Artboard>(doc.carried->record.advanced.deliverables.artboards)
                                                  : std::span<const Artboard>(),
                                doc.width, doc.height);
  if (!plans) return refuse(app, plans.error());
  auto pixels = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  if (!pixels) return refuse(app, text_of("notice.export_sets.readback"));
  std::vector<SnapshotJob> jobs;
  for (const ExportSetPlan& plan : *plans) {
    SnapshotJob job{plan.file_name, {}, plan.snapshot.source[2], plan.snapshot.source[3], plan.out_width, plan.out_height};
    job.rgba.reserve(std::size_t(job.width) * job.height * 4);
    for (std::uint32_t y = plan.snapshot.source[1]; y < plan.snapshot.source[1] + job.height; ++y) {
      const std::size_t at = (std::size_t(y) * doc.width + plan.snapshot.source[0]) * 4;
      if (at + std::size_t(job.width) * 4 > pixels->size()) return refuse(app, text_of("notice.export_sets.changed"));
      job.rgba.insert(job.rgba.end(), pixels->begin() + std::ptrdiff_t(at),
                      pixels->begin() + std::ptrdiff_t(at + std::size_t(job.width) * 4));
    }
    jobs.push_back(std::move(job));
  }
  s.result = std::async(std::launch::async, run_snapshot_jobs, std::move(jobs), destination, single);
  app.status = StatusLine{text_of("status.exporting_sets"), destination.filename().string(), false};
  request_app_redraw(app);
}

bool poll_export_sets(App& app) {
  ExportSetsState& s = state(app);
  if (!s.result.valid() || s.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  auto outcome = s.result.get();
  app.status.reset();
  if (!outcome) show_notice(app, text_of("notice.export_sets.unpublished"), outcome.error());
  else note_export_finished(app, *outcome);
  request_app_redraw(app);
  return true;
}

void finish_export_sets(App& app) {
  ExportSetsState& s = state(app);
  if (s.result.valid()) s.result.wait();
}

}  // namespace quoril
