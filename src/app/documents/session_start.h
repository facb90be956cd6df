// The first two things the program does, before anything that could fail: install the
// crash-log panic hook, then record the session line in the crash log. program_main calls
// install_crash_log_hook() and then write_session_start_line(), in that order.
//
// Then, once the recovery folder was scanned, the sweep of what interrupted saves left: the
// staging files beside the recent documents and Books that no running session is writing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_parts.h"
#include "files/staging_cleanup.h"

namespace quoril {

struct App;

// Installs the panic hook that appends a report block to the crash log and then passes the
// panic on to the hook it replaced.
void install_crash_log_hook();

// Appends "session start: Quoril {version} build {id} x86_64 linux pid={pid} input_trace=off"
// to the crash log, with the version --version prints. A failure to write it is ignored.
void write_session_start_line();

// The trimmed contents of "build-id.txt" in the folder, or "unstamped" when the file is
// missing, unreadable, not UTF-8 or blank.
std::string read_build_id(const std::filesystem::path& executable_folder);
std::string session_start_line(std::string_view build_id, std::uint64_t pid, bool input_trace);

// Sweeps the folder of each path once (remove_abandoned_staging_files) and adds up what went.
StagingSweep sweep_staging_files_beside(std::span<const std::filesystem::path> paths,
                                        std::chrono::system_clock::time_point older_than);
// At start, and after a failed save (`failed`: the destination, whose folder is swept too):
// the folders of the recent documents and Books, up to the oldest running session's start.
// What was removed is said on the status line.
void sweep_abandoned_saves(AppCore& app, const std::optional<std::filesystem::path>& failed = std::nullopt);
// The status line's words for a sweep that removed something; empty for none.
std::string abandoned_saves_text(const StagingSweep& sweep);

}  // namespace quoril
