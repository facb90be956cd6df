// Every test program keeps its settings in a folder of its own: a test never reads or writes
// the settings and brushes of the user who runs it. A caller that names a settings parent
// (an absolute XDG_CONFIG_HOME, as test.sh does for a whole run) keeps it; otherwise the
// program makes a scratch folder before any test starts and removes it when it ends.
// A test program started by hand, from any folder, also finds the sources its tests read
// (QUORIL_SOURCE_DIR, which CTest sets): from the build folder it was built in.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

const bool source_dir_named = [] {
  if (std::getenv("QUORIL_SOURCE_DIR") != nullptr) return true;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  std::ifstream cache(self.parent_path() / "CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.starts_with(key)) return ::setenv("QUORIL_SOURCE_DIR", line.substr(key.size()).c_str(), 0) == 0;
  return false;
}();

class PrivateConfigFolder {
 public:
  PrivateConfigFolder() {
    if (const char* given = std::getenv("XDG_CONFIG_HOME"); given && given[0] == '/') return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quoril-test-config-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      // Without a scratch folder no test may fall back to the user's own settings.
      ::setenv("XDG_CONFIG_HOME", "/nonexistent/quoril-test-config", 1);
      return;
    }
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    owner_ = ::getpid();
  }
  ~PrivateConfigFolder() {
    // A forked child that exits must not take the parent's folder with it.
    if (root_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateConfigFolder(const PrivateConfigFolder&) = delete;
  PrivateConfigFolder& operator=(const PrivateConfigFolder&) = delete;

 private:
  std::filesystem::path root_;
  pid_t owner_ = 0;
};

const PrivateConfigFolder private_config_folder;

}  // namespace
