// Each test starts with a settings folder of its own, empty: what one test stores there (a
// brush library, settings.toml, crash-recovery copies, thumbnails) is never what the next
// test finds, whatever order the tests run in and however many test programs share the
// XDG_CONFIG_HOME a run names (test.sh names one for every program of the run at once).
// Linked into the test programs whose code reads the settings folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "settings/settings_folder.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

class SettingsFolderPerTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    const char* given = std::getenv("XDG_CONFIG_HOME");
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = given && given[0] == '/' ? given : tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = parent + "/quoril-test-settings-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    owner_ = ::getpid();
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ec;
    current_ = root_.empty() ? fs::path("/nonexistent/quoril-test-settings") : root_ / std::to_string(++count_);
    // The guards stay allocated: a worker a finished test left running may still ask for the
    // folder, and must get an answer that is still there to read. The next test's guard
    // replaces this one's answer.
    guards_.push_back(new ScopedSettingsFolder(current_ / "quoril"));
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(current_, ignored);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    // A forked child that exits must not take the parent's folders with it.
    if (root_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
  fs::path current_;
  pid_t owner_ = 0;
  unsigned count_ = 0;
  std::vector<ScopedSettingsFolder*> guards_;
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsFolderPerTest);
  return true;
}();

}  // namespace
}  // namespace quoril
