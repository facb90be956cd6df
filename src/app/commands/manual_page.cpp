/*
 * Locates the manual's index page from the running executable's own path, keeps the answer for the
 * life of the process, and opens it through a launcher, with the status line reporting a missing
 * manual or the opened path.
 */
#include "app/commands/manual_page.h"

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "platform/system_open.h"
#include "ui/commands/localisation.h"

namespace quoril {

std::optional<std::filesystem::path> find_manual_page(const std::filesystem::path& executable_folder) {
  if (executable_folder.empty()) return std::nullopt;
  const std::filesystem::path relative = std::filesystem::path("share") / "quoril" / "manual" / "index.html";
  // For /usr/bin the first candidate normalises to /usr/share/quoril/manual/index.html;
  // /usr/bin/share/quoril/manual/index.html is tried only after it.
  for (const std::filesystem::path& candidate : {executable_folder / ".." / relative, executable_folder / relative}) {
    std::error_code error;
    // With the error_code overload, a candidate that cannot be examined is passed over instead of
    // throwing.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

const std::optional<std::filesystem::path>& installed_manual_page() {
  // Runs on the first call only; a failed lookup is kept too, so a manual installed later is found
  // after a restart.
  static const std::optional<std::filesystem::path> page = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : find_manual_page(executable.parent_path());
  }();
  return page;
}

const std::string& installed_manual_url() {
  // Empty when no page was found, so open_manual tests the page before using this.
  static const std::string url = installed_manual_page() ? local_page_url(*installed_manual_page()) : std::string();
  return url;
}

void open_manual(AppCore& app) { open_manual(app, system_process_launcher()); }

void open_manual(AppCore& app, const ProcessLauncher& launch) {
  const auto& page = installed_manual_page();
  if (!page) {
    show_status(app, std::string(tr("menu.the_manual_is_not_installed")), {}, true);
    return;
  }
  const std::string& url = installed_manual_url();
  if (!open_url_or_shipped_page(url, page->parent_path(), launch)) {
    show_web_page_unopened(app, url);
    return;
  }
  show_status(app, tr_args("menu.the_manual_is_at", {{"path", page->string()}}), {}, false);
}

}  // namespace quoril
