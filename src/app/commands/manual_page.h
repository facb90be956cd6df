// The manual shipped with the program: HTML pages installed under share/quoril/manual beside
// the program, opened in the browser from Help and with F1.
#pragma once

#include "app/app_parts.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct App;

// The manual's first page for a program in `executable_folder`: an installed program's
// (bin/../share/quoril/manual) or the copy a build folder keeps beside its program; none
// when neither is there.
std::optional<std::filesystem::path> find_manual_page(const std::filesystem::path& executable_folder);
// The same for this program, looked up once; and its file:// link (empty without a manual).
const std::optional<std::filesystem::path>& installed_manual_page();
const std::string& installed_manual_url();
// Opens the manual in the browser and says where its pages are, since the browser's opener
// may start and then find no browser to show them; without a manual, or when the opener does
// not start at all, the user is told.
void open_manual(AppCore& app);
void open_manual(AppCore& app, const std::function<bool(const std::vector<std::string>& argv)>& launch);

}  // namespace quoril
