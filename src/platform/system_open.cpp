#include "platform/system_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quoril {

ProcessLauncher system_process_launcher() {
  return [](const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Not waited for by the caller; reaped here so no zombie stays behind.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  };
}

std::optional<std::vector<std::string>> open_url_argv(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return std::nullopt;
  return std::vector<std::string>{"xdg-open", std::string(url)};
}

std::vector<std::string> open_folder_argv(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  return {"xdg-open", absolute.string()};
}

bool open_url(std::string_view url, const ProcessLauncher& launch) {
  const auto argv = open_url_argv(url);
  return argv && launch && launch(*argv);
}

bool show_containing_folder(const std::filesystem::path& file, const ProcessLauncher& launch) {
  const std::filesystem::path parent = file.parent_path();
  if (parent.empty() || !launch) return false;
  return launch(open_folder_argv(parent));
}

}  // namespace quoril
