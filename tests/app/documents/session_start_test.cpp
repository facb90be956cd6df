#include "app/documents/session_start.h"

#include "app/cli/command_line.h"
#include "settings/settings_folder.h"
#include "settings/temp_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>

using namespace quoril;
namespace fs = std::filesystem;

// A fresh home per case, and the settings folder (where the crash log lies) inside it for the
// case's life: the program decides its folder once per process.
struct SessionStart : quoril::test::TempHome {
  std::optional<ScopedSettingsFolder> scoped_folder;
  void SetUp() override {
    TempHome::SetUp();
    scoped_folder.emplace(config() / "quoril");
  }
  void TearDown() override {
    scoped_folder.reset();
    TempHome::TearDown();
  }
};

TEST_F(SessionStart, BuildIdIsTrimmedOrUnstamped) {
  const fs::path build_id = root() / "build-id.txt";
  EXPECT_EQ(read_build_id(root()), "unstamped");  // no file
  const struct {
    std::string contents;
    std::string id;
  } cases[] = {
      {"2026.12.16-abc123", "2026.12.16-abc123"},
      {"  \tnightly 42 \r\n", "nightly 42"},
      {" \n\t ", "unstamped"},
      {"", "unstamped"},
      {"bad \xc3\x28 utf8", "unstamped"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    write_text(build_id, c.contents);
    EXPECT_EQ(read_build_id(root()), c.id) << c.contents;
  }
  fs::remove(build_id);
  fs::create_directory(build_id);
  EXPECT_EQ(read_build_id(root()), "unstamped");
}

TEST_F(SessionStart, LineGoesToTheCrashLog) {
  // The version is the one --version prints ("quoril X.Y.Z").
  const std::string version = version_line().substr(version_line().find(' ') + 1);
  EXPECT_EQ(session_start_line("unstamped", 77, false),
            "session start: Quoril " + version + " build unstamped x86_64 linux pid=77 input_trace=off");
  EXPECT_EQ(session_start_line("b1", 1, true),
            "session start: Quoril " + version + " build b1 x86_64 linux pid=1 input_trace=on");

  write_session_start_line();
  const std::string text = read_text(config() / "quoril/crash.log");
  const std::regex line(
      R"(\[[0-9]+\] headroom=n/a \| session start: Quoril )" + std::regex_replace(version, std::regex(R"([.+])"), R"(\$&)") +
      R"( build \S+ x86_64 linux pid=)" +
      std::to_string(::getpid()) + " input_trace=off\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}
