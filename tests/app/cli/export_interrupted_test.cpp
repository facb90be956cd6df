// `quoril --export` ended part way, as the built program: Ctrl+C, SIGTERM or a closed
// terminal leave no staging file and no output, and end the process by that signal; killed
// outright it leaves its staging file, which the next conversion into that folder removes,
// touching nothing else (not even a staging file another process is still writing).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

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
void write_noise_png(const fs::path& path) {
  const std::uint32_t side = 2400;
  std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
  std::uint32_t noise = 0x9E3779B9u;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    rgba[i] = i % 4 == 3 ? 255 : std::uint8_t(noise);
  }
  auto png = encode_png_rgba(rgba, side, side);
  ASSERT_TRUE(png) << png.error();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

std::vector<std::string> staging_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (is_staging_file_name(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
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

// Waits until the folder holds `count` staging files, the program's among them (false when
// it never did in 60 s).
bool wait_for_staging(const fs::path& folder, pid_t pid, std::size_t count = 1) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    if (staging_names(folder).size() >= count) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(2ms);
  }
  return false;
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
    ASSERT_TRUE(wait_for_staging(work, pid)) << "the export never staged its output";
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
  ASSERT_TRUE(wait_for_staging(work, pid, 2)) << "the export never staged its output";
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

}  // namespace
}  // namespace quoril
