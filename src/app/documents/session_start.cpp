#include "app/documents/session_start.h"

#include "common/process_values.h"
#include "common/utf8_lossy.h"
#include "diagnostics/crash_log.h"
#include "files/bounded_read.h"
#include "update/update_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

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
  install_panic_silencer();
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

}  // namespace quoril
