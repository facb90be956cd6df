#include "platform/system_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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

namespace {

bool unreserved_in_path(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file:// link without its anchor, decoded; none when an escape is malformed.
std::optional<std::string> decoded_file_path(std::string_view url) {
  constexpr std::string_view scheme = "file://";
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out.push_back(rest[i]);
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (out.empty() || out.front() != '/' || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

std::string local_page_url(const std::filesystem::path& page, std::string_view anchor) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(page, ec);
  if (ec) absolute = page;
  std::string url = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : absolute.lexically_normal().string()) {
    if (unreserved_in_path(c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  if (!anchor.empty()) url.append("#").append(anchor);
  return url;
}

std::optional<std::vector<std::string>> open_shipped_page_argv(std::string_view url, const std::filesystem::path& pages) {
  const auto path = decoded_file_path(url);
  if (!path || pages.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(*path, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(pages, ec);
  if (ec) return std::nullopt;
  const auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  if (end != folder.end() || file == folder) return std::nullopt;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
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

bool open_url_or_shipped_page(std::string_view url, const std::optional<std::filesystem::path>& pages,
                              const ProcessLauncher& launch) {
  if (open_url_argv(url)) return open_url(url, launch);
  const auto argv = pages ? open_shipped_page_argv(url, *pages) : std::nullopt;
  return argv && launch && launch(*argv);
}

bool show_containing_folder(const std::filesystem::path& file, const ProcessLauncher& launch) {
  const std::filesystem::path parent = file.parent_path();
  if (parent.empty() || !launch) return false;
  return launch(open_folder_argv(parent));
}

}  // namespace quoril
