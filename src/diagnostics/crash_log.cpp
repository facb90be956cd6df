/*
 * Appends reports of panics, uncaught exceptions and fatal signals, and single log lines, to
 * crash.log in the settings folder. install_panic_logger sets up the panic hook, the terminate
 * handler and the signal handlers once. Uncaught exceptions are turned into panics, and
 * write_panic_report formats those with ordinary strings. The signal handler instead works from a
 * path and previous actions stored beforehand, and writes through fixed buffers. Both routes share
 * a flag that stops a fault after a panic from adding a second block, and both then pass control
 * to whatever was installed before them.
 */
#include "diagnostics/crash_log.h"

#include "common/assert.h"
#include "settings/settings_folder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace quoril {
namespace {

namespace fs = std::filesystem;

// Null means there is no earlier hook to pass the report on to.
std::atomic<PanicHook> g_previous_hook{nullptr};
// Set once a report was written: a fault while a report is written adds no second block.
std::atomic<bool> g_report_written{false};

// ---- fatal signals: everything the handler touches exists before it runs.
// Not SIGABRT: every abort of ours follows a panic, which reports (or is silenced) itself.
constexpr std::array<int, 4> kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// A fixed array, so the handler needs no allocation to learn the path. An empty string switches
// the signal report off, but not the handing on of the signal.
char g_signal_log_path[4096] = {};
// Matched to kFatalSignals by index. A slot left zeroed stands for the default action on Linux.
struct sigaction g_previous_actions[kFatalSignals.size()] = {};
constexpr std::size_t kAltStackSize = 64 * 1024;

// Unsigned decimal or lower-case hex into `out`; returns the length.
std::size_t format_unsigned(char* out, std::uint64_t value, unsigned base) {
  // Room for any 64-bit value in the bases used here: at most 20 decimal or 16 hexadecimal digits.
  char digits[32];
  std::size_t n = 0;
  do {
    const unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value != 0);
  // The digits come out lowest first and are turned round here: 26 in base 16 yields 'a', then
  // '1', and is stored as "1a". No zero byte is added, so callers need the returned length.
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

void write_raw(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    // An interrupted write is tried again; any other failure drops the rest, as there is nowhere
    // left to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_raw(int fd, const char* text) { write_raw(fd, text, std::strlen(text)); }

void write_number(int fd, std::uint64_t value, unsigned base) {
  char buffer[32];
  write_raw(fd, buffer, format_unsigned(buffer, value, base));
}

const char* signal_name(int signo) {
  switch (signo) {
    // String literals, so the handler can use the name without allocating.
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
  }
}

void fatal_signal_handler(int signo, siginfo_t*, void*) {
  const int saved_errno = errno;
  // The exchange claims the report in one step: if two threads fault together, one writes and the
  // other goes straight to the previous action.
  if (!g_report_written.exchange(true) && g_signal_log_path[0] != '\0') {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int fd = ::open(g_signal_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_raw(fd, "\n");
      write_raw(fd, kPanicMarker.data(), kPanicMarker.size());
      write_number(fd, now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec), 10);
      write_raw(fd, " =====\nlocation: ");
      write_raw(fd, signal_name(signo));
      // Fills the line and column places of a panic report's location, so both kinds of block have
      // the same shape.
      write_raw(fd, ":0:0");
      write_raw(fd, "\nmessage: fatal signal ");
      write_number(fd, static_cast<std::uint64_t>(signo), 10);
      write_raw(fd, " (");
      write_raw(fd, signal_name(signo));
      write_raw(fd, ")\nanchor: install_panic_logger=0x");
      // The address of a known function in this run. Comparing it with that function's address in
      // the binary gives the load offset needed to place the frames below.
      write_number(fd, reinterpret_cast<std::uintptr_t>(&install_panic_logger), 16);
      write_raw(fd, " arch=x86_64\nbacktrace:\n");
      ::backtrace_symbols_fd(frames, count, fd);
      write_raw(fd, "\n");
      ::close(fd);
    }
  }
  // The handler that was there before, then the signal again: the process still ends by it.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    // Only the arriving signal gets its previous action back; the other fatal signals keep this
    // handler.
    if (kFatalSignals[i] != signo) continue;
    ::sigaction(signo, &g_previous_actions[i], nullptr);
  }
  // The signal is blocked while its handler runs, so the raise below stays pending and is
  // delivered to the restored action once this function returns.
  errno = saved_errno;
  ::raise(signo);
}

// One write call per piece, so a record never tears; errors are ignored by design.
void append_once(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Gives up without a word: a failing log must not cause a further failure in a program that is
    // already reporting one.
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
  // backtrace_symbols returns one allocated block holding the pointers and their texts, so a
  // single free releases it all.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0) text += '\n';
    if (symbols) {
      text += symbols.get()[i];
    } else {
      // Without memory for the symbols, the bare addresses are still reported.
      text += fmt::format("{}", frames[i]);
    }
  }
  return text;
}

// An exception nobody caught ends the program through the same report.
[[noreturn]] void terminate_handler() {
  // Stays the message when there is no current exception or when it does not derive from
  // std::exception.
  std::string message(kNonStringPanicPayload);
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  // Leads through the panic hook to write_panic_report, so uncaught exceptions need no report code
  // of their own.
  panic(message);
}

}  // namespace

std::optional<fs::path> crash_log_path() {
  const auto folder = settings_folder();
  if (!folder) return std::nullopt;
  std::error_code ignored;
  // A failure here is left to show up later: the log then cannot be opened and the writers return
  // without writing.
  fs::create_directories(*folder, ignored);
  return *folder / "crash.log";
}

std::optional<fs::path> existing_crash_log_path() {
  const auto folder = settings_folder();
  if (!folder) return std::nullopt;
  fs::path log = *folder / "crash.log";
  // Only looks: unlike crash_log_path, this creates no folder, and it gives a path only when
  // something exists there.
  struct stat st {};
  if (::stat(log.c_str(), &st) != 0) return std::nullopt;
  return log;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives 0; the cast alone would turn -5 into a huge unsigned number.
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
  // Checked before the new line is added, so the file can pass the cap by that line and is emptied
  // on the next call. The marker then stands first and the new line follows it. Panic reports are
  // appended without this check.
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
    // The hook that was set before is kept, so write_panic_report can call it after its own
    // report.
    g_previous_hook.store(set_panic_hook(&write_panic_report));
    std::set_terminate(&terminate_handler);
    install_fatal_signal_report(crash_log_path());
  });
}

void install_fatal_signal_report(const std::optional<fs::path>& log) {
  const std::string text = log ? log->string() : std::string();
  // The closing zero must fit too, so the longest path is 4095 bytes. A longer one is dropped
  // whole, since a cut path would name another file.
  if (text.size() < sizeof g_signal_log_path) {
    std::memcpy(g_signal_log_path, text.c_str(), text.size() + 1);
  } else {
    g_signal_log_path[0] = '\0';
  }
  // A stack overflow leaves no stack to report from: the main thread gets its own.
  static std::unique_ptr<char[]> alt_stack;
  // Allocated once and held in a static, because the kernel keeps using this memory. sigaltstack
  // acts on the calling thread alone, so other threads do not get this stack.
  if (!alt_stack) {
    alt_stack = std::make_unique<char[]>(kAltStackSize);
    stack_t stack{};
    stack.ss_sp = alt_stack.get();
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = &fatal_signal_handler;
  // SA_ONSTACK is what sends the handler to the alternate stack; SA_SIGINFO selects the
  // three-argument form of the handler.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No further signals are blocked. Should another fatal signal strike inside the handler, the
  // flag is already set and that signal just goes on to its previous action.
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction previous {};
    if (::sigaction(kFatalSignals[i], &action, &previous) != 0) continue;
    // Installing twice must not make the handler its own predecessor.
    if (previous.sa_sigaction != &fatal_signal_handler) g_previous_actions[i] = previous;
  }
}

void write_panic_report(std::string_view message, const std::source_location& where) {
  // Set before any work, so a fault while this report is rendered or written adds no block of its
  // own.
  g_report_written.store(true);
  const std::uint64_t seconds = unix_seconds(std::chrono::system_clock::now());
  write_panic_report_to(crash_log_path(), message, where, seconds);
  // Called last, so the report has been attempted even if the earlier hook does not return.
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
