// The first two things the program does, before anything that could fail: install the
// crash-log panic hook, then record the session line in the crash log. program_main calls
// install_crash_log_hook() and then write_session_start_line(), in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quoril {

// Installs the panic hook that appends a report block to the crash log and then passes the
// panic on to the hook it replaced; around it, the silencer that keeps a panic raised inside
// a silenced (guarded) call out of the report.
void install_crash_log_hook();

// Appends "session start: Quoril {version} build {id} x86_64 linux pid={pid} input_trace=off"
// to the crash log, with the version --version prints. A failure to write it is ignored.
void write_session_start_line();

// The trimmed contents of "build-id.txt" in the folder, or "unstamped" when the file is
// missing, unreadable, not UTF-8 or blank.
std::string read_build_id(const std::filesystem::path& executable_folder);
std::string session_start_line(std::string_view build_id, std::uint64_t pid, bool input_trace);

}  // namespace quoril
