// Handing a link or a folder to the desktop: `xdg-open` started with the target as its one
// argument (never through a shell), not waited for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

// Starts a program with its argument list; false when it could not be started.
using ProcessLauncher = std::function<bool(const std::vector<std::string>& argv)>;

// The launcher of this machine: posix_spawnp, the child reaped in the background.
ProcessLauncher system_process_launcher();

// The argument list that opens a web link: only http and https links are handed on.
std::optional<std::vector<std::string>> open_url_argv(std::string_view url);
// The argument list that shows a folder (made absolute, so that a name starting with "-"
// is never read as an option).
std::vector<std::string> open_folder_argv(const std::filesystem::path& folder);

// The file:// link of a page on this machine with an optional "#anchor": the absolute path
// percent-encoded, so a space or a "#" in a folder name stays part of the path.
std::string local_page_url(const std::filesystem::path& page, std::string_view anchor = {});
// The argument list that opens a page shipped with the program: a file:// link (as
// local_page_url makes it) to a regular file inside the folder `pages`; none for any other
// link, so a link from elsewhere cannot open a file of the machine this way.
std::optional<std::vector<std::string>> open_shipped_page_argv(std::string_view url, const std::filesystem::path& pages);

// Opens a link; false when it is not an http(s) link or the program could not be started.
bool open_url(std::string_view url, const ProcessLauncher& launch);
// Opens a web link or a page inside `pages` (none: web links only); false otherwise.
bool open_url_or_shipped_page(std::string_view url, const std::optional<std::filesystem::path>& pages,
                              const ProcessLauncher& launch);
// Shows the folder that holds a file; nothing happens for a path without a parent.
bool show_containing_folder(const std::filesystem::path& file, const ProcessLauncher& launch);

}  // namespace quoril
