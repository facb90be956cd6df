#include "diagnostics/crash_log.h"

#include "common/assert.h"
#include "settings/settings_folder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::atomic<PanicHook> g_previous_hook{nullptr};

// One write call per piece, so a record never tears; errors are ignored by design.
void append_once(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int open_for_append(const fs::path& log) {
  return ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

std::string render_backtrace() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0) text += '\n';
    if (symbols) {
      text += symbols.get()[i];
    } else {
      text += fmt::format("{}", frames[i]);
    }
  }
  return text;
}

// An exception nobody caught ends the program through the same report.
[[noreturn]] void terminate_handler() {
  std::string message(kNonStringPanicPayload);
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  panic(message);
}

}  // namespace

std::optional<fs::path> crash_log_path() {
  const auto folder = settings_folder();
  if (!folder) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(*folder, ignored);
  return *folder / "crash.log";
}

std::optional<fs::path> existing_crash_log_path() {
  const auto folder = settings_folder();
  if (!folder) return std::nullopt;
  fs::path log = *folder / "crash.log";
  struct stat st {};
  if (::stat(log.c_str(), &st) != 0) return std::nullopt;
  return log;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void append_crash_log_line(std::string_view message) {
  append_crash_log_line_to(crash_log_path(), message,
                           unix_seconds(std::chrono::system_clock::now()));
}

void append_crash_log_line_to(const std::optional<fs::path>& log, std::string_view message,
                              std::uint64_t seconds) {
  if (!log) return;
  struct stat st {};
  if (::stat(log->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kCrashLogCap) {
    const int fd = ::open(log->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
      append_once(fd, kCrashLogTruncatedMarker);
      ::close(fd);
    }
  }
  const int fd = open_for_append(*log);
  if (fd < 0) return;
  append_once(fd, fmt::format("[{}] headroom=n/a | {}\n", seconds, message));
  ::close(fd);
}

void install_panic_logger() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first backtrace loads the unwinder; do it now rather than inside a failing process.
    void* warm[1];
    ::backtrace(warm, 1);
    g_previous_hook.store(set_panic_hook(&write_panic_report));
    std::set_terminate(&terminate_handler);
  });
}

void write_panic_report(std::string_view message, const std::source_location& where) {
  const std::uint64_t seconds = unix_seconds(std::chrono::system_clock::now());
  write_panic_report_to(crash_log_path(), message, where, seconds);
  if (PanicHook previous = g_previous_hook.load()) previous(message, where);
}

void write_panic_report_to(const std::optional<fs::path>& log, std::string_view message,
                           const std::source_location& where, std::uint64_t seconds) {
  // The backtrace first, while the failing frames are still the innermost ones.
  const std::string backtrace = render_backtrace();
  if (!log) return;
  const int fd = open_for_append(*log);
  if (fd < 0) return;
  append_once(fd, fmt::format("\n{}{} =====\nlocation: ", kPanicMarker, seconds));
  append_once(fd, fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column()));
  append_once(fd, fmt::format("\nmessage: {}\nanchor: install_panic_logger={:#x} arch=x86_64\n"
                              "backtrace:\n{}\n",
                              message.empty() ? kNonStringPanicPayload : message,
                              reinterpret_cast<std::uintptr_t>(&install_panic_logger), backtrace));
  ::close(fd);
}

}  // namespace quoril
