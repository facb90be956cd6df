// Waiting for a started program without fixed pauses: polling for a condition, and waiting
// until the program (and the X server, when known) have handled the input sent so far.
// Plain POSIX and /proc, no X or test-framework headers, so every window harness can use it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quoril::test {

// Polls until `ready` holds, at most `deadline` (generous: a loaded machine runs the program,
// the X server and the test slowly; an idle one answers on the first polls).
template <class F>
bool wait_until(F&& ready, std::chrono::milliseconds deadline = std::chrono::seconds(30),
                std::chrono::milliseconds every = std::chrono::milliseconds(25)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
}

// Whether every thread of the process sleeps (waits for events or work) rather than runs or
// waits for a CPU: the main thread alone is not enough, as it sleeps while the renderer's
// threads draw its frame. A process that is gone counts as asleep.
inline bool process_sleeping(pid_t pid) {
  // Threads come and go while this reads: a read of a thread that just ended fails (ESRCH),
  // so plain reads whose failures count as a thread gone, not streams that throw.
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int fd = ::open((it->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (got <= 0) continue;
    const std::string_view all(buf, static_cast<std::size_t>(got));
    const auto close = all.rfind(')');
    if (close == std::string_view::npos || close + 2 >= all.size()) continue;
    const char state = all[close + 2];
    if (state == 'R' || state == 'D') return false;
  }
  return true;
}

// The longest of the program's short follow-up timers but one (a poll for a fill, a trace or
// thumbnails on a worker), and the cadence of the redraw that goes on as long as a
// selection's outline shows (its dashes march). A wait longer than the first and at most the
// second is that steady redraw: a frame due or a worker's poll would have asked for a
// shorter one, so a program that waits so has done what the input asked, though it never
// sleeps through a quiet spell. The exception is the 100 ms poll of a running save or export
// beside a shown outline, which may read as this redraw: a test of such work waits for its
// result itself.
inline constexpr std::chrono::milliseconds kLongestWorkPoll{50};
inline constexpr std::chrono::milliseconds kSteadyRedraw{66};
inline bool steady_redraw_wait(std::chrono::milliseconds wait) {
  return wait > kLongestWorkPoll && wait <= kSteadyRedraw;
}

// Whether the process's main thread waits for events with no timer due soon: blocked in poll,
// ppoll, select, pselect6 or epoll_wait with no timeout, or with one of at least `soon` (poll's
// and epoll_wait's milliseconds, as passed to the call). A main loop puts every follow-up of an
// input on a short timer (a frame due, the interface's settling frames, a poll for work handed
// to a worker: at most every 100 ms), so a loop that chose a longer wait or none is done until
// the next event; what it keeps on long timers (the system clipboard every 250 ms, a backup
// due) is no input's doing; nor is the steady redraw of a selection's outline (see
// steady_redraw_wait). False where it cannot be told (another architecture, no access, a
// timeout behind a pointer): the callers then fall back to a quiet spell.
inline bool waits_for_events(pid_t pid, std::chrono::milliseconds soon) {
#if defined(__x86_64__)
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return false;
  buf[got] = '\0';
  // "number arg0 ... arg5 sp pc" while blocked in a call; "running" while it runs.
  unsigned long long v[7];
  char* at = buf;
  for (auto& x : v) {
    char* end = nullptr;
    x = std::strtoull(at, &end, 0);
    if (end == at) return false;
    at = end;
  }
  const auto long_ms = [&](unsigned long long arg) {
    const int ms = static_cast<int>(arg);
    return ms < 0 || ms >= soon.count() || steady_redraw_wait(std::chrono::milliseconds(ms));
  };
  switch (v[0]) {
    case 7: return long_ms(v[3]);                  // poll(fds, n, timeout)
    case 271: return v[3] == 0;                    // ppoll(fds, n, NULL, ...)
    case 23: case 270: return v[5] == 0;           // select, pselect6(n, r, w, e, NULL, ...)
    case 232: case 281: return long_ms(v[4]);      // epoll_wait, epoll_pwait(fd, events, n, timeout)
    case 441: return v[4] == 0;                    // epoll_pwait2(fd, events, n, NULL, ...)
    default: return false;
  }
#else
  (void)pid;
  (void)soon;
  return false;
#endif
}

// Tells, poll by poll, when the X server and the program (`pids`) have handled the input sent
// before the first poll and drawn the frames it asked for: every thread of each sleeps and
// each main loop waits for events with no timer due within the quiet spell, on two polls in a
// row; or, where that cannot be told, every thread of each slept through the quiet spell,
// longer than the program's polls for work handed to its workers (at most every 100 ms).
// Fixed pauses are either too short on a loaded machine or slow on an idle one; this is both.
class QuietWatch {
 public:
  static constexpr std::chrono::milliseconds kEvery{10};
  static constexpr std::chrono::milliseconds kQuietSpell{120};

  explicit QuietWatch(std::initializer_list<pid_t> pids) : pids_(pids) {}

  // One poll: whether they are done.
  bool done() {
    bool sleeping = true;
    for (const pid_t p : pids_) sleeping = sleeping && (p <= 0 || process_sleeping(p));
    bool waiting = sleeping;
    for (const pid_t p : pids_) waiting = waiting && (p <= 0 || waits_for_events(p, kQuietSpell));
    const auto now = std::chrono::steady_clock::now();
    if (!sleeping) quiet_since_.reset();
    else if (!quiet_since_) quiet_since_ = now;
    idle_polls_ = waiting ? idle_polls_ + 1 : 0;
    return idle_polls_ >= 2 || (quiet_since_ && now - *quiet_since_ >= kQuietSpell);
  }

 private:
  std::vector<pid_t> pids_;
  std::optional<std::chrono::steady_clock::time_point> quiet_since_;
  int idle_polls_ = 0;
};

// The programs a test has started, which a wait for what they show watches: each is named
// here for its life (by the address of its process id, which reads -1 once it has ended).
inline std::vector<const pid_t*>& watched_processes() {
  static std::vector<const pid_t*> processes;
  return processes;
}
class WatchedProcess {
 public:
  explicit WatchedProcess(const pid_t& pid) : pid_(&pid) { watched_processes().push_back(pid_); }
  ~WatchedProcess() { std::erase(watched_processes(), pid_); }
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

 private:
  const pid_t* pid_;
};

// The processor time the process has used so far, in clock ticks of all its threads; none
// once it has ended.
inline std::optional<unsigned long long> processor_ticks(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  buf[got] = '\0';
  // After "pid (name) ": state, then utime and stime as the 12th and 13th fields.
  const char* at = std::strrchr(buf, ')');
  if (at == nullptr) return std::nullopt;
  ++at;
  unsigned long long field[13] = {};
  for (int i = 0; i < 13; ++i) {
    while (*at == ' ') ++at;
    if (i == 0) {
      ++at;  // the state letter
      continue;
    }
    char* end = nullptr;
    field[i] = std::strtoull(at, &end, 10);
    if (end == at) return std::nullopt;
    at = end;
  }
  return field[11] + field[12];
}

// A thread's state letter and nice value, from its /proc stat file; none when it is gone.
struct ThreadRun {
  char state;
  long nice;
};
inline std::optional<ThreadRun> thread_run(const std::filesystem::path& stat) {
  // Read with read(2): a thread that ends between the open and the read fails the read (ESRCH),
  // and a stream throws from such a read whatever its exception mask.
  const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const std::string text(buf, static_cast<std::size_t>(got));
  // After "tid (name) ": the state letter, then the fields up to the nice value, the 17th.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(text).substr(close + 1);
  while (fields.size() < 17) {
    const auto from = rest.find_first_not_of(' ');
    if (from == std::string_view::npos) break;
    rest = rest.substr(from);
    const auto to = rest.find(' ');
    fields.push_back(rest.substr(0, to));
    if (to == std::string_view::npos) break;
    rest = rest.substr(to);
  }
  if (fields.size() < 17 || fields[0].empty()) return std::nullopt;
  long nice = 0;
  std::from_chars(fields[16].data(), fields[16].data() + fields[16].size(), nice);
  return ThreadRun{fields[0][0], nice};
}

// Whether a thread of the process that runs at a lower priority than its main thread (a
// background worker, such as a colour solve) is ready to run and waiting for a core: on a
// machine busy with work of the main thread's priority such a worker gets next to no processor
// time, so its program looks at rest while its work is still to come. A program started under
// `nice` has every thread niced alike: those are no background workers, and a wait for them
// would only stretch toward the hang bound.
inline bool background_thread_waits_for_a_core(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto main_thread = thread_run(tasks / std::to_string(pid) / "stat");
  if (!main_thread) return false;
  std::error_code error;
  for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
    const auto run = thread_run(it->path() / "stat");
    if (run && run->state == 'R' && run->nice > main_thread->nice) return true;
  }
  return false;
}

// How a wait for something a started program is to show ended.
enum class ShowWait { Shown, CameToRest, StillAtWork };

// Polls until `ready` holds. What a program shows comes when its work is done, and on a loaded
// machine that work takes many times longer: the wait goes on while a watched program works,
// up to `at_work` (a bound for a hang, not a measure of speed), and ends after `at_rest` once
// the programs have used next to no processor time for a spell (a program at work uses its
// share of a core even on a loaded machine; one at rest only wakes for its timers) with none
// of their background workers waiting for a core. With nothing watched it lasts `at_rest`.
// `every` is how often `ready` is looked at: a test that times how soon a thing first shows
// looks more often.
inline constexpr std::chrono::milliseconds kShowAtRest{std::chrono::seconds(20)};
inline constexpr std::chrono::milliseconds kShowAtWork{std::chrono::seconds(120)};
template <class F>
ShowWait wait_shown(F&& ready, std::chrono::milliseconds at_rest = kShowAtRest,
                    std::chrono::milliseconds at_work = kShowAtWork,
                    std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
  using clock = std::chrono::steady_clock;
  constexpr auto kRestSpell = std::chrono::seconds(2);
  // 1 % of a core over the spell, in ticks of 10 ms.
  constexpr unsigned long long kRestTicks = 2;
  std::vector<pid_t> pids;
  for (const pid_t* p : watched_processes())
    if (*p > 0) pids.push_back(*p);
  const auto ticks = [&] {
    unsigned long long sum = 0;
    for (const pid_t p : pids) sum += processor_ticks(p).value_or(0);
    return sum;
  };
  const auto start = clock::now();
  auto spell_start = start;
  unsigned long long spell_ticks = ticks();
  for (;;) {
    if (ready()) return ShowWait::Shown;
    const auto now = clock::now();
    const unsigned long long used = ticks();
    const bool starved = std::ranges::any_of(pids, background_thread_waits_for_a_core);
    if (used > spell_ticks + kRestTicks || starved) {
      spell_start = now;
      spell_ticks = used;
    }
    if (now - start >= at_rest && (pids.empty() || now - spell_start >= kRestSpell)) return ShowWait::CameToRest;
    if (now - start >= at_work) return ShowWait::StillAtWork;
    std::this_thread::sleep_for(every);
  }
}

// Waits until the X server and the program (`pids`) have handled the input sent so far and
// drawn what it asked for (see QuietWatch). False when they never quiet down within the
// deadline.
inline bool settle(std::initializer_list<pid_t> pids, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  QuietWatch quiet(pids);
  return wait_until([&] { return quiet.done(); }, deadline, QuietWatch::kEvery);
}

// The time the process's threads have spent ready to run while waiting for a core so far
// (the scheduler's run delay), in nanoseconds; 0 once it has ended or where it cannot be read.
inline unsigned long long core_wait_ns(pid_t pid) {
  unsigned long long sum = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int fd = ::open((it->path() / "schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[128];
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) continue;
    buf[got] = '\0';
    // "time on a core, time waiting for one, time slices".
    char* at = nullptr;
    std::strtoull(buf, &at, 10);
    sum += std::strtoull(at, nullptr, 10);
  }
  return sum;
}

// The same wait for a step whose program may keep drawing (`deadline` is then where it goes
// on), on a machine that may be loaded: past `deadline` the wait goes on while the programs'
// threads spent a tenth of the last spell or more waiting for a core, up to `hang` (a bound for
// a hang only). Such a program has not yet handled the input for want of a core. It ends too
// once the programs have had `deadline`'s worth of processor time since the call: what a quiet
// machine would have given them by then, so a window that animates on shared cores (it is
// always ready to run, so always waits for a core now and then) is not waited for to `hang`.
inline bool settle(std::initializer_list<pid_t> pids, std::chrono::milliseconds deadline,
                   std::chrono::milliseconds hang) {
  const auto used_ticks = [&] {
    unsigned long long sum = 0;
    for (const pid_t p : pids) sum += p > 0 ? processor_ticks(p).value_or(0) : 0;
    return sum;
  };
  const unsigned long long ticks_at_start = used_ticks();
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ::sysconf(_SC_CLK_TCK);
  const auto had_its_share = [&] {
    const unsigned long long used = used_ticks();  // less once a program has ended
    return used > ticks_at_start && (used - ticks_at_start) * tick >= deadline;
  };
  QuietWatch quiet(pids);
  if (wait_until([&] { return quiet.done(); }, deadline, QuietWatch::kEvery)) return true;
  using clock = std::chrono::steady_clock;
  const auto waited = [&] {
    unsigned long long sum = 0;
    for (const pid_t p : pids) sum += p > 0 ? core_wait_ns(p) : 0;
    return sum;
  };
  constexpr auto kSpell = std::chrono::milliseconds(500);
  const auto end = clock::now() + (hang - deadline);
  auto spell_start = clock::now();
  unsigned long long spell_waited = waited();
  while (clock::now() < end) {
    if (quiet.done()) return true;
    std::this_thread::sleep_for(QuietWatch::kEvery);
    const auto now = clock::now();
    if (now - spell_start < kSpell) continue;
    if (had_its_share()) return false;
    // A thread that ended meanwhile takes its share out of the sum: a shrunk sum reads as none.
    const unsigned long long w = waited();
    const long long grew = static_cast<long long>(w) - static_cast<long long>(spell_waited);
    const auto spell_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - spell_start).count();
    if (grew * 10 < spell_ns) return false;
    spell_start = now;
    spell_waited = w;
  }
  return false;
}

// The X server of $DISPLAY (":N" or ":N.S") from its lock file, -1 when unknown: a server
// started by the harness around the tests (xvfb-run) is then waited for too.
inline pid_t display_server_pid() {
  const char* d = std::getenv("DISPLAY");
  if (!d || d[0] != ':') return -1;
  int n = -1;
  const char* end = d + std::char_traits<char>::length(d);
  if (std::from_chars(d + 1, end, n).ec != std::errc{} || n < 0) return -1;
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  long pid = -1;
  return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : -1;
}

}  // namespace quoril::test
