/*
 * Walks the source tree with a stack of source and destination folder pairs: each round creates
 * one destination folder, copies the regular files into it and pushes the subfolders for a later
 * round. One error_code is shared by all the file system calls, so it has to be tested before the
 * next call overwrites it.
 */
#include "settings/folder_copy.h"

#include <utility>
#include <vector>

namespace quoril::settings_detail {

namespace fs = std::filesystem;

std::error_code copy_folder_tree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // An explicit stack: a deep tree on disk must not exhaust the call stack.
  std::vector<std::pair<fs::path, fs::path>> pending{{source, destination}};
  while (!pending.empty()) {
    auto [from, to] = std::move(pending.back());
    pending.pop_back();
    // Created before the listing, so an empty source folder appears at the destination too.
    fs::create_directories(to, ec);
    if (ec) return ec;
    fs::directory_iterator it(from, ec);
    if (ec) return ec;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) return ec;
      const fs::path target = to / it->path().filename();
      if (fs::is_regular_file(status)) {
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
        if (ec) return ec;
      } else if (fs::is_directory(status)) {
        pending.emplace_back(it->path(), target);
      }
    }
    // A failed increment turns the iterator into the end iterator and the loop just stops; this
    // test tells that apart from a finished folder.
    if (ec) return ec;
  }
  return {};
}

}  // namespace quoril::settings_detail
