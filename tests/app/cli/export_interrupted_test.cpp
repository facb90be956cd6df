// `quoril --export` ended part way, as the built program: Ctrl+C, SIGTERM or a closed
// terminal leave no staging file and no output, and end the process by that signal; killed
// outright it leaves its staging file, which the next conversion into that folder removes,
// touching nothing else (not even a staging file another process is still writing). The
// same for an animation export's staging file and frames folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "files/staged_write.h"
#include "files/staging_cleanup.h"
#include "io/raster/export_encoders.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2400 x 2400 of noise: the export's PNG takes long enough to encode, write and read back
// that its staging file is there to be caught.
void write_noise_png(const fs::path& path, std::uint32_t side = 2400, std::uint32_t seed = 0x9E3779B9u) {
  std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
  std::uint32_t noise = seed;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    rgba[i] = i % 4 == 3 ? 255 : std::uint8_t(noise);
  }
  auto png = encode_png_rgba(rgba, side, side);
  ASSERT_TRUE(png) << png.error();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// A document's staging files and an animation's staging (file or frames folder).
std::vector<std::string> staging_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (is_staging_file_name(name) || animation_staging_name(name)) names.push_back(name);
  }
  return names;
}

// 24 frames of 600 x 600 noise: an animation whose GIF or PNG frames take a second or two.
fs::path write_noise_frames(const fs::path& folder) {
  fs::create_directories(folder);
  for (std::uint32_t k = 0; k < 24; ++k) write_noise_png(folder / fmt::format("frame_{:04}.png", k + 1), 600, 0x9E3779B9u + k);
  return folder;
}

std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      names[entry.path().filename().string()] = "<folder>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    names[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return names;
}

// The built program with its own settings folder and no display; its pid.
pid_t start_program(const fs::path& config, const std::vector<std::string>& args) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Dispositions as a terminal gives them: nothing ignored, nothing blocked.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// How the process ended: its exit status, or 128 + the signal that ended it.
int wait_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the folder holds `count` staging files, the program's among them. The program
// reads its input first, which beside a load takes many times longer than alone: the wait
// lasts while it runs, five minutes being a bound for a hang only. A failure says how the
// program ended when it ended first.
::testing::AssertionResult wait_for_staging(const fs::path& folder, pid_t pid, std::size_t count = 1) {
  const auto end = std::chrono::steady_clock::now() + 5min;
  while (std::chrono::steady_clock::now() < end) {
    if (staging_names(folder).size() >= count) return ::testing::AssertionSuccess();
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      const bool exited = WIFEXITED(status);
      return ::testing::AssertionFailure() << "the export ended before it staged its output, "
                                           << (exited ? "with status " : "by signal ")
                                           << (exited ? WEXITSTATUS(status) : WTERMSIG(status));
    }
    std::this_thread::sleep_for(2ms);
  }
  return ::testing::AssertionFailure() << "the export had not staged its output after five minutes";
}

struct InterruptedExport : ::testing::Test {
  test::TempFolder folder{"quoril-export-interrupted"};
  fs::path config = folder.path / "config";
  fs::path work = folder.path / "work";
  fs::path input = folder.path / "noise.png";
  void SetUp() override {
    fs::create_directories(work);
    write_noise_png(input);
  }
};

TEST_F(InterruptedExport, AnEndingSignalLeavesNoStagingFileAndEndsTheProcessByIt) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    const pid_t pid = start_program(config, {"--export", (work / "out.png").string(), input.string()});
    ASSERT_TRUE(wait_for_staging(work, pid));
    ::kill(pid, signal_number);
    EXPECT_EQ(wait_status(pid), 128 + signal_number);
    EXPECT_TRUE(contents(work).empty()) << "left: " << ::testing::PrintToString(staging_names(work));
    for (const auto& entry : fs::directory_iterator(work)) fs::remove(entry.path());
  }
}

TEST_F(InterruptedExport, AKilledExportsStagingFileGoesWithTheNextExportIntoItsFolder) {
  // Beside the output: a file of the user's, look-alike names, and a staging file this test
  // process is still writing (older than the next program's start, but held).
  test::write_text(work / "notes.txt", "notes");
  test::write_text(work / ".quoril-tmp-0123456789abcdef0123456789abcde", "look-alike");
  test::write_text(work / ".quoril-tmp-0123456789ABCDEF0123456789ABCDEF", "upper case");
  auto held = begin_staged_write(work / "held.quoril");
  ASSERT_TRUE(held) << held.error();
  ASSERT_EQ(::write(held->staging.get(), "held", 4), 4);

  const auto before = contents(work);
  const pid_t pid = start_program(config, {"--export", (work / "out.png").string(), input.string()});
  ASSERT_TRUE(wait_for_staging(work, pid, 2));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_status(pid), 128 + SIGKILL);
  ASSERT_EQ(staging_names(work).size(), 2u) << "the killed export left no staging file to remove";

  // Started again: a small conversion into the same folder.
  const fs::path small = folder.path / "small.png";
  {
    std::vector<std::uint8_t> rgba(8 * 8 * 4, 200);
    auto png = encode_png_rgba(rgba, 8, 8);
    ASSERT_TRUE(png);
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  EXPECT_EQ(wait_status(start_program(config, {"--export", (work / "small-out.png").string(), small.string()})), 0);
  auto after = contents(work);
  EXPECT_TRUE(after.contains("small-out.png"));
  after.erase("small-out.png");
  EXPECT_EQ(after, before) << "only the killed export's staging file may go";
  (void)abandon_staged_write(std::move(*held), "test over");
}

// The animation's outputs: a GIF staged as one file, a PNG sequence staged as a frames folder.
struct AnimationOutput {
  const char* what;
  const char* output;  // under `work`
  fs::path staged_in;  // the folder its staging is made in, under `work`
};
const AnimationOutput kAnimationOutputs[] = {{"GIF", "walk.gif", ""}, {"PNG sequence", "walk/", "walk"}};

TEST_F(InterruptedExport, AnEndingSignalDuringAnAnimationExportLeavesNoStaging) {
  const fs::path frames = write_noise_frames(folder.path / "frames");
  for (const AnimationOutput& out : kAnimationOutputs) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(fmt::format("{}, {}", out.what, strsignal(signal_number)));
      const pid_t pid = start_program(config, {"--export", (work / out.output).string(), frames.string()});
      // The PNG sequence's own folder comes first, then its staging in it.
      const auto end = std::chrono::steady_clock::now() + 5min;
      while (!fs::is_directory(work / out.staged_in) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(wait_for_staging(work / out.staged_in, pid));
      ::kill(pid, signal_number);
      EXPECT_EQ(wait_status(pid), 128 + signal_number);
      EXPECT_TRUE(contents(work / out.staged_in).empty())
          << "left: " << ::testing::PrintToString(staging_names(work / out.staged_in));
      fs::remove_all(work);
      fs::create_directories(work);
    }
  }
}

TEST_F(InterruptedExport, AKilledAnimationExportsStagingGoesWithTheNextExportIntoItsFolder) {
  const fs::path frames = write_noise_frames(folder.path / "frames");
  for (const AnimationOutput& out : kAnimationOutputs) {
    SCOPED_TRACE(out.what);
    fs::create_directories(work / out.staged_in);
    test::write_text(work / out.staged_in / "notes.txt", "notes");
    // The user's file a killed publication had moved aside stays.
    test::write_text(work / out.staged_in / ".quoril-animation-1-0-0.previous", "earlier export");
    const auto before = contents(work / out.staged_in);
    const pid_t pid = start_program(config, {"--export", (work / out.output).string(), frames.string()});
    ASSERT_TRUE(wait_for_staging(work / out.staged_in, pid));
    std::this_thread::sleep_for(50ms);  // a frame or two into it
    ::kill(pid, SIGKILL);
    EXPECT_EQ(wait_status(pid), 128 + SIGKILL);
    ASSERT_EQ(staging_names(work / out.staged_in).size(), 1u) << "the killed export left no staging to remove";

    // Started again: a small conversion into the same folder.
    const fs::path small = folder.path / "small.png";
    write_noise_png(small, 8);
    const fs::path small_out = work / out.staged_in / "small-out.png";
    EXPECT_EQ(wait_status(start_program(config, {"--export", small_out.string(), small.string()})), 0);
    auto after = contents(work / out.staged_in);
    EXPECT_TRUE(after.contains("small-out.png"));
    after.erase("small-out.png");
    EXPECT_EQ(after, before) << "only the killed export's staging may go";
    fs::remove_all(work);
    fs::create_directories(work);
  }
}

}  // namespace
}  // namespace quoril
