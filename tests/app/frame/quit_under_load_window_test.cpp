// Quitting the real window on a loaded machine, as a user or the session does it: Ctrl+Q or
// SIGTERM while every core the program may use is busy and a picture's read is still under
// way. The program must end without waiting on that read, and keep what the user made: an
// unsaved change is asked about after Ctrl+Q, and kept as a recovery snapshot after SIGTERM.
// The read is held busy (QUORIL_HOLD_OPENING_*) until the test has seen the program end, and
// the program records each wait of its quit (QUORIL_QUIT_RECORD): whether the quit waited is
// a state to check, not a length a loaded machine could stretch. How soon it ends (2 s on a
// loaded machine) is bench/quit_under_load_window_bench.sh's figure, against a baseline build.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/raster/export_encoders.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long the test waits for the program to end: a bound for a hang only. The quit's speed is
// the bench's; here a quit that waits for the held read never ends, or says it waited.
constexpr auto kHangLimit = 120s;

// Busy threads, one more than the cores this test (and so the program it starts) may run on,
// for as long as the load lives and at most `limit`.
class BusyLoad {
 public:
  explicit BusyLoad(std::chrono::seconds limit) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int i = 0; i <= count; ++i)
      threads_.emplace_back([this, end] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
          for (int k = 0; k < 100000; ++k) spin = spin + 1;
      });
  }
  ~BusyLoad() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// This thread, and so the threads it starts meanwhile (the load), runs on the first two cores of
// its set while it lives: the load stays off the rest of a shared machine. The program is
// started before, on the test's own cores, so its task pool keeps a worker beside a thread the
// test holds busy.
class TwoCores {
 public:
  TwoCores() {
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &two);
        ++taken;
      }
    pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCores() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// A picture whose read shows a strip at a time: solid rows, quick to write, its read held by the
// test's gate rather than by its size.
void write_picture(const fs::path& path, std::uint32_t edge) {
  const auto written = export_png_streamed(
      edge, edge, 0.0f, path,
      [&](const PngRowsWriter& write) -> std::expected<void, std::string> {
        std::vector<std::uint8_t> rows(std::size_t{edge} * 4 * 64);
        for (std::size_t i = 0; i < rows.size(); i += 4) rows[i] = 230, rows[i + 1] = 120, rows[i + 2] = 30, rows[i + 3] = 255;
        for (std::uint32_t y = 0; y < edge; y += 64) {
          const std::uint32_t count = std::min<std::uint32_t>(64, edge - y);
          if (auto w = write(std::span(rows).first(std::size_t{edge} * 4 * count), count); !w) return w;
        }
        return {};
      },
      {}, 1);
  ASSERT_TRUE(written) << written.error();
}

// The lines the program recorded of its quit (src/common/quit_record.h): those that say it
// waited on something, that a read came to its hold, that the process ended.
std::vector<std::string> record_lines(const fs::path& record) {
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> waits(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.starts_with("waited: ")) found.push_back(line);
  return found;
}
bool has(const std::vector<std::string>& lines, std::string_view start) {
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(start); });
}
bool held(const std::vector<std::string>& lines) { return has(lines, "held: "); }
bool asked(const std::vector<std::string>& lines) { return has(lines, "asked: "); }
// Any end, cut short by the teardown's budget or not.
bool ended(const std::vector<std::string>& lines) { return has(lines, "ended: "); }
// An end whose teardown ran through within its budget.
bool finished(const std::vector<std::string>& lines) { return has(lines, "ended: teardown finished"); }
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text.empty() ? "nothing" : text;
}

struct QuitUnderLoadWindow : test::ProgramWindow {
  QuitUnderLoadWindow() : ProgramWindow("quoril-quit-under-load") {}

  // The program's exit status once it ends, -1 when it still runs after `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(program->pid, &status, WNOHANG) == program->pid) {
        program->pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(10ms);
    }
  }
  fs::path record = folder.path / "quit-record";
  fs::path hold = folder.path / "hold";
  // The program on `file`, its quit recorded and its picture reads held while the hold file
  // exists, dropped or not.
  void start_recorded(const fs::path& file) {
    launch(file, {{"QUORIL_QUIT_RECORD", record.string()},
                  {"QUORIL_HOLD_OPENING_ROWS", hold.string()},
                  {"QUORIL_HOLD_OPENING_PAST_DROP", "1"}});
  }
  fs::path autosave() const { return program->home / "config" / "quoril" / "autosave"; }
  // Recovery snapshots written whole: the file with its sidecar.
  std::size_t snapshots() const {
    std::size_t n = 0;
    std::error_code error;
    for (fs::directory_iterator it(autosave(), error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".morvinel" && it->file_size() > 0 &&
          fs::exists(fs::path(it->path()).replace_extension("meta")))
        ++n;
    return n;
  }
};

// The picture's open is dropped at the quit, but its worker is still busy reading: the program
// used to wait for it at exit (up to 10 s), and to tear its GPU context, workers and display down
// one by one, which under load took seconds more. The read stays held until the program has
// ended, so a quit that waits for it never ends, or ends saying it waited; the teardown after
// it must run through within its budget rather than be cut short.
TEST_F(QuitUnderLoadWindow, CtrlQOrSigtermWhileAPictureIsReadEndsWithoutWaitingForTheRead) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path picture = folder.path / "large.png";
  ASSERT_NO_FATAL_FAILURE(write_picture(picture, 8192));
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl+Q");
    fs::remove(record);
    std::ofstream(hold).put('1');
    ASSERT_NO_FATAL_FAILURE(start_recorded(picture));
    // The read has come to its hold (after the picture's first look or first strip of rows,
    // whichever the machine's pace makes first) and waits there, which the drop does not end.
    ASSERT_TRUE(test::shows([&] { return held(record_lines(record)); }, "a picture's read held"))
        << "recorded: " << joined(record_lines(record));
    shot(by_signal ? "quit_under_load_read_held_sigterm" : "quit_under_load_read_held_key");
    {
      const auto load = [] {
        TwoCores two_cores;
        return std::make_unique<BusyLoad>(30s);
      }();
      if (by_signal) {
        ::kill(program->pid, SIGTERM);
      } else {
        test::run(display.name, "xdotool key --window " + window + " ctrl+q");
      }
      EXPECT_EQ(wait_exit(kHangLimit), 0) << "the program did not end cleanly while the read it dropped was held";
    }
    const bool still_held = fs::exists(hold);
    fs::remove(hold);
    const auto lines = record_lines(record);
    EXPECT_TRUE(still_held) << "the test let the read go before the program ended";
    EXPECT_TRUE(finished(lines)) << "the quit's teardown did not finish within its budget: " << joined(lines);
    EXPECT_TRUE(waits(lines).empty()) << "the quit waited: " << joined(lines);
    program.reset();
  }
}

// Nothing is lost for the speed: Ctrl+Q with a change unsaved asks, and SIGTERM keeps the
// change as a recovery snapshot before it ends.
TEST_F(QuitUnderLoadWindow, AnUnsavedChangeIsAskedAboutOrKeptWhenTheQuitComesUnderLoad) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path document = folder.path / "red.quoril";
  ASSERT_NO_FATAL_FAILURE(test::write_solid_document(document, 600, 400, 220, 30, 30));
  ASSERT_NO_FATAL_FAILURE(start_recorded(document));
  settle();
  drag(500, 350, 760, 420);  // a stroke across the canvas
  ASSERT_EQ(snapshots(), 0u);
  {
    const auto load = [] {
      TwoCores two_cores;
      return std::make_unique<BusyLoad>(30s);
    }();
    test::run(display.name, "xdotool key --window " + window + " ctrl+q");
    // The question is a state of its own, recorded when the quit stops at it: the SIGTERM comes
    // only once it was asked, never before a loaded machine has handled the key.
    ASSERT_TRUE(test::shows([&] { return asked(record_lines(record)); }, "the quit's question"))
        << "the change was not asked about; recorded: " << joined(record_lines(record));
    shot("quit_under_load_asks");
    EXPECT_FALSE(ended(record_lines(record))) << "the quit went on past the question";
    ::kill(program->pid, SIGTERM);
    EXPECT_EQ(wait_exit(kHangLimit), 0) << "the program did not end cleanly";
  }
  EXPECT_EQ(snapshots(), 1u) << "the unsaved change was not kept";
  // Keeping the change is the one thing the end may wait for.
  const auto lines = record_lines(record);
  EXPECT_TRUE(ended(lines)) << "the quit's end was not recorded: " << joined(lines);
  for (const std::string& wait : waits(lines)) EXPECT_EQ(wait, "waited: notice.shutdown.work.recovery_save") << joined(lines);
}

}  // namespace
}  // namespace quoril
