// Copies a folder tree: regular files (contents and permission bits; a file already at the
// destination is replaced) and subfolders; every other kind of entry (symbolic link, socket,
// device, FIFO) is skipped, judged without following links. The first error ends the copy;
// what was copied stays in place.
//
// Private to the settings area until the native-file area offers its own copy of a tree.
#pragma once

#include <filesystem>
#include <system_error>

namespace quoril::settings_detail {

std::error_code copy_folder_tree(const std::filesystem::path& source,
                                 const std::filesystem::path& destination);

}  // namespace quoril::settings_detail
