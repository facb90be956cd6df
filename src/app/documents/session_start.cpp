#include "app/documents/session_start.h"

#include "app/app.h"
#include "app/documents/session_scan.h"
#include "common/process_values.h"
#include "diagnostics/recovery_files.h"
#include "common/utf8_lossy.h"
#include "diagnostics/crash_log.h"
#include "files/bounded_read.h"
#include "update/update_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// A build id is one short line; anything near this size is not one.
constexpr std::uint64_t kBuildIdLimit = 4096;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void install_crash_log_hook() {
  install_panic_logger();
}

std::string read_build_id(const std::filesystem::path& executable_folder) {
  const std::string unstamped = "unstamped";
  auto bytes = read_bounded_file(executable_folder / "build-id.txt", kBuildIdLimit);
  if (!bytes) return unstamped;
  std::string text(bytes->begin(), bytes->end());
  if (utf8_lossy(*bytes) != text) return unstamped;
  const auto first = std::find_if_not(text.begin(), text.end(), is_blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), is_blank).base();
  if (first >= last) return unstamped;
  return std::string(first, last);
}

std::string session_start_line(std::string_view build_id, std::uint64_t pid, bool input_trace) {
  return fmt::format("session start: Quoril {} build {} x86_64 linux pid={} input_trace={}",
                     running_version(), build_id, pid, input_trace ? "on" : "off");
}

void write_session_start_line() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string build_id =
      error ? std::string("unstamped") : read_build_id(executable.parent_path());
  append_crash_log_line(session_start_line(build_id, static_cast<std::uint64_t>(::getpid()),
                                           input_trace_enabled()));
}

StagingSweep sweep_staging_files_beside(std::span<const std::filesystem::path> paths,
                                        std::chrono::system_clock::time_point older_than) {
  StagingSweep total;
  std::set<std::filesystem::path> swept;
  for (const std::filesystem::path& path : paths) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!swept.insert(folder.lexically_normal()).second) continue;
    const StagingSweep sweep = remove_abandoned_staging_files(folder, older_than);
    total.removed += sweep.removed;
    total.bytes += sweep.bytes;
  }
  return total;
}

std::string abandoned_saves_text(const StagingSweep& sweep) {
  if (sweep.removed == 0) return {};
  const double mb = static_cast<double>(sweep.bytes) / 1e6;
  const std::string size = mb >= 10 ? fmt::format("{:.0f} MB", mb) : fmt::format("{:.1f} MB", mb);
  return tr_args("status.staging_swept.text", {{"count", std::to_string(sweep.removed)}, {"size", size}});
}

void sweep_abandoned_saves(AppCore& app, const std::optional<std::filesystem::path>& failed) {
  std::vector<std::filesystem::path> paths;
  if (failed) paths.push_back(*failed);
  paths.insert(paths.end(), app.settings.recent_files.begin(), app.settings.recent_files.end());
  paths.insert(paths.end(), app.settings.recent_books.begin(), app.settings.recent_books.end());
  // And every folder a session that has ended made a staging file in, recent or not.
  const auto recovery = recovery_folder_path();
  const std::vector<EndedStagingLog> ended =
      recovery ? ended_sessions_staging_logs(*recovery, session_id()) : std::vector<EndedStagingLog>{};
  for (const EndedStagingLog& log : ended)
    for (const std::filesystem::path& folder : log.folders) paths.push_back(folder / "");
  // Anything a running instance (this one among them) is writing is newer than its session.
  const auto older_than = oldest_running_session_start(recovery_folder_path(), session_id());
  const StagingSweep sweep = sweep_staging_files_beside(paths, older_than);
  remove_swept_staging_logs(ended);
  if (sweep.removed == 0) return;
  // A failed save's own message stays on the status line; the sweep is a footnote to it.
  if (!failed) show_status(app, std::string(tr("status.staging_swept.title")), abandoned_saves_text(sweep), false);
}

}  // namespace quoril
