// Quitting the real window on a loaded machine, as a user or the session does it: Ctrl+Q or
// SIGTERM while every core the program may use is busy, a large picture still being read. The
// program must end soon after the request without waiting on that read, and keep what the user
// made: an unsaved change is asked about after Ctrl+Q, and kept as a recovery snapshot after
// SIGTERM. How soon (2 s on a loaded machine) is bench/quit_under_load_window_bench.sh's figure:
// here the bound only has to catch a quit that waits for the dropped read or a teardown of
// seconds, with room for a shared machine's scheduling of the test's own xdotool and signals.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/raster/export_encoders.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The picture's read under this load takes longer than this; a quit that waits for it does too.
constexpr auto kQuitBound = 6s;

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

// This thread, and so the program it starts, runs on one core of its set while it lives.
class OneCore {
 public:
  OneCore() {
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &one);
        break;
      }
    pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// A picture large enough that reading it is still under way when the quit comes: rows of
// noise the PNG cannot squeeze away, written a band at a time.
void write_large_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::uint32_t seed = 12345;
  const auto written = export_png_streamed(
      width, height, 0.0f, path,
      [&](const PngRowsWriter& write) -> std::expected<void, std::string> {
        std::vector<std::uint8_t> rows(std::size_t{width} * 4 * 64);
        for (std::uint32_t y = 0; y < height; y += 64) {
          const std::uint32_t count = std::min<std::uint32_t>(64, height - y);
          for (std::size_t i = 0; i < std::size_t{width} * 4 * count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rows[i] = (i % 4 == 3) ? 255 : std::uint8_t(seed >> 24);
          }
          if (auto w = write(std::span(rows).first(std::size_t{width} * 4 * count), count); !w) return w;
        }
        return {};
      },
      {}, 1);
  ASSERT_TRUE(written) << written.error();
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

// The picture's open is dropped at the quit, but its worker goes on reading: the program used
// to wait for it at exit (up to 10 s), and to tear its GPU context, workers and display down
// one by one, which under load took seconds more.
TEST_F(QuitUnderLoadWindow, CtrlQOrSigtermWhileAPictureIsReadEndsWithoutWaitingForTheRead) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path picture = folder.path / "large.png";
  ASSERT_NO_FATAL_FAILURE(write_large_png(picture, 8000, 16000));
  // The program shares one core with the load, so the read outlasts the bound on any machine
  // and a quit that waits for it cannot pass.
  OneCore one_core;
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(launch(picture));
    BusyLoad load(30s);
    const auto asked = std::chrono::steady_clock::now();
    if (by_signal) {
      ::kill(program->pid, SIGTERM);
    } else {
      test::run(display.name, "xdotool key --window " + window + " ctrl+q");
    }
    const int status = wait_exit(10s);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(status, 0) << "the program did not end cleanly";
    EXPECT_LT(took, std::chrono::duration<double>(kQuitBound).count()) << "the quit took " << took << " s";
    program.reset();
  }
}

// Nothing is lost for the speed: Ctrl+Q with a change unsaved asks, and SIGTERM keeps the
// change as a recovery snapshot before it ends within the bound.
TEST_F(QuitUnderLoadWindow, AnUnsavedChangeIsAskedAboutOrKeptWhenTheQuitComesUnderLoad) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path document = folder.path / "red.quoril";
  ASSERT_NO_FATAL_FAILURE(test::write_solid_document(document, 600, 400, 220, 30, 30));
  ASSERT_NO_FATAL_FAILURE(start_with(document));
  drag(500, 350, 760, 420);  // a stroke across the canvas
  ASSERT_EQ(snapshots(), 0u);
  {
    BusyLoad load(30s);
    test::run(display.name, "xdotool key --window " + window + " ctrl+q");
    EXPECT_EQ(wait_exit(3s), -1) << "the program ended without asking about the change";
    shot("quit_under_load_asks");
    const auto asked = std::chrono::steady_clock::now();
    ::kill(program->pid, SIGTERM);
    EXPECT_EQ(wait_exit(10s), 0) << "the program did not end cleanly";
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LT(took, std::chrono::duration<double>(kQuitBound).count()) << "the quit took " << took << " s";
  }
  EXPECT_EQ(snapshots(), 1u) << "the unsaved change was not kept";
}

}  // namespace
}  // namespace quoril
