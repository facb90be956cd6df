// Which release is running: the program's own path, the release folder around it and the
// version it names. The `quoril` front answers --version with these alone, so this file
// reaches for nothing but small file reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/unicode_text.h"
#include "files/bounded_read.h"
#include "update/address_rules.h"
#include "update/build_settings.h"
#include "update/staged_install.h"

namespace quoril {

namespace fs = std::filesystem;

std::optional<fs::path> app_bundle_of_executable(const fs::path& executable) {
  if (executable.filename() != "quoril") return std::nullopt;
  const fs::path bin = executable.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  fs::path bundle = bin.parent_path();
  if (bundle.empty() || bundle.filename().empty() || bundle == bundle.root_path()) return std::nullopt;
  return bundle;
}

std::optional<fs::path> running_executable() {
  std::error_code error;
  fs::path p = fs::read_symlink("/proc/self/exe", error);
  if (error || p.empty()) return std::nullopt;
  // The program proper is started by the small `quoril` beside it, which answers --help and
  // --version on its own: the release is the front's, so it is the one named here.
  if (p.filename() == kProgramProperName) {
    fs::path front = p.parent_path() / "quoril";
    if (fs::is_regular_file(front, error)) return front;
  }
  return p;
}

std::optional<fs::path> release_folder_of(const fs::path& executable) {
  const auto bundle = app_bundle_of_executable(executable);
  std::error_code error;
  if (!bundle || !fs::is_regular_file(*bundle / "share/quoril/version", error)) return std::nullopt;
  return bundle;
}

std::string_view build_version() { return update_build::kBuildVersion; }

std::string_view running_version() {
  static const std::string version = [] {
    const auto executable = running_executable();
    const auto folder = executable ? release_folder_of(*executable) : std::nullopt;
    if (!folder) return std::string(build_version());
    const auto bytes = read_bounded_file(*folder / "share/quoril/version", 256);
    if (!bytes) return std::string(build_version());
    const std::string_view text = trim_white_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return is_valid_release_version(text) ? std::string(text) : std::string(build_version());
  }();
  return version;
}

}  // namespace quoril
