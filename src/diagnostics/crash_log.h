// The one diagnostic log, "crash.log" in the settings folder: the session line written at
// start-up, one-line records appended by any part of the program, and the report block of a
// panic. Logging never fails visibly: without a settings folder nothing is logged, and open or
// write errors are ignored.
//
// The log is capped at 512 KiB by replacing an oversized file with a one-line marker before
// the next record line; report blocks are appended whatever the size, so a crash is never
// lost to the cap. Each record is one append (no lock): lines from several threads do not
// tear, though a report block's three appends may interleave with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace quoril {

inline constexpr std::uint64_t kCrashLogCap = 524288;
inline constexpr std::string_view kCrashLogTruncatedMarker =
    "(truncated: exceeded the crash-log size cap)\n";
inline constexpr std::string_view kPanicMarker = "===== Quoril panic @ unix ";
inline constexpr std::string_view kNonStringPanicPayload = "<non-string panic payload>";

// The settings folder joined with "crash.log"; creates the folder (and parents) but not the
// file. None without a settings folder.
std::optional<std::filesystem::path> crash_log_path();
// The log's path only when the file exists; creates nothing.
std::optional<std::filesystem::path> existing_crash_log_path();

// Appends "[{unix seconds}] headroom=n/a | {message}\n", first replacing a log above the cap
// by the truncation marker.
void append_crash_log_line(std::string_view message);

// Installs write_panic_report as the panic hook, keeping the hook it replaces and calling it
// after each report. Uncaught exceptions are reported the same way. Call first thing in main.
void install_panic_logger();
// The installed hook's body: appends the report block, then calls the replaced hook.
void write_panic_report(std::string_view message, const std::source_location& where);

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) write the same report block, from
// an alternate stack and with nothing but stack buffers and write(2), then the handler that
// was there before runs (the default one ends the process by the same signal). `log` is fixed now, as a handler may not
// allocate; none installs the handlers without writing anything. install_panic_logger calls
// this with the crash log's path.
void install_fatal_signal_report(const std::optional<std::filesystem::path>& log);

// The pieces, with the log path and the clock passed in.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);  // 0 before 1970
void append_crash_log_line_to(const std::optional<std::filesystem::path>& log,
                              std::string_view message, std::uint64_t seconds);
void write_panic_report_to(const std::optional<std::filesystem::path>& log,
                           std::string_view message, const std::source_location& where,
                           std::uint64_t seconds);

}  // namespace quoril
