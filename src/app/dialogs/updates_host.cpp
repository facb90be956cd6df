/*
 * Connects the updater to the App: actions start checks and downloads, and each view is built from
 * a snapshot of the updater's state. Installing happens in two steps. install_update only sets a
 * flag and asks to quit; apply_staged_update, run during the quit, takes the flag and does the
 * work, or withdraws the quit with a notice. The updater is made on first use, so code that only
 * asks about it tests app.updates first.
 */
#include "app/dialogs/updates_host.h"

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "platform/system_open.h"
#include "platform/window.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/updates_dialog.h"
#include "update/staged_install.h"
#include "update/updater.h"

namespace quoril {

struct AppUpdates {
  UpdaterHandle updater;
  // Set by install_update, used up by apply_staged_update and cleared by forget_update_install
  // when the quit is given up.
  bool install_update_at_quit = false;
};

namespace {

using T = ActionTag;
using namespace update_state;

AppUpdates& updates_of(DialogsPart& app) {
  if (!app.updates) {
    app.updates = std::make_shared<AppUpdates>();
    // The callback holds a copy of main_window as it is at this moment and nothing else of the
    // App, so a window set later would not reach it.
    app.updates->updater = make_updater(default_updater_config(), [window = app.main_window] {
      request_window_redraw(window);
    });
  }
  return *app.updates;
}

// Unset counts as off. This governs the check at start-up only; the menu command works regardless.
bool checks_enabled(const AppCore& app) { return app.settings.update_check_enabled.value_or(false); }

std::string archive_folder_text(const UpdaterShared& updater) {
  return updater.config.updates_folder ? updater.config.updates_folder->string() : std::string("the updates folder");
}

// The archive's folder in the file manager: the way to finish an update by hand.
void show_update_archive(AppUpdates& u) {
  // Does nothing when no archive is ready.
  if (const auto archive = ready_update_path(*u.updater)) show_containing_folder(*archive, system_process_launcher());
}

void install_update(App& app) {
  AppUpdates& u = updates_of(app);
  // Only a release in the Ready state can be installed, so a late or repeated action ends here.
  if (!std::holds_alternative<Ready>(snapshot_update_state(*u.updater))) return;
  app_dialogs_close_updates(app);
  const auto executable = running_executable();
  // An unknown executable path is turned into a blocker as well, so both cases end in the same
  // notice and the archive's folder.
  const auto layout = executable ? check_install_preconditions(*executable)
                                 : std::expected<InstallLayout, InstallBlocker>(std::unexpected(InstallBlocker::NotInstalledApp));
  if (!layout) {
    show_update_archive(u);
    show_notice(app, std::string(tr("notice.update_manual.title")),
                tr_args("notice.update_manual.text", {{"reason", tr_error_text(install_blocker_text(layout.error()))},
                                                      {"folder", archive_folder_text(*u.updater)}}));
    return;
  }
  // Set before the quit is requested, so that a quit reaching apply_staged_update finds it.
  u.install_update_at_quit = true;
  if (request_quit(app)) app.quit_confirmed = true;
  // If the quit neither went through nor is under way, the flag is dropped. Otherwise some later,
  // ordinary quit would install the update unasked.
  if (!app.quit_confirmed && !app.quitting) u.install_update_at_quit = false;
  request_app_redraw(app);
}

// A copy that the package manager installed gets its updates from there: the command says
// so instead of checking for a release it could never install.
bool packaged_copy() {
  // Asked once; the answer holds for the life of the process.
  static const bool packaged = [] {
    const auto executable = running_executable();
    return executable && installed_by_package_manager(*executable);
  }();
  return packaged;
}

void show_packaged_notice(AppCore& app) {
  show_notice(app, std::string(tr("notice.update_packaged.title")), std::string(tr("notice.update_packaged.text")));
}

}  // namespace

void register_update_routes(App& app, ActionRoutes& r) {
  // Captured by every route below, so the App must outlive them.
  App* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::CheckForUpdates, [a](AppAction&&) {
    if (packaged_copy()) return show_packaged_notice(*a);
    // No skipped version is passed on, unlike in the automatic check.
    start_update_check(updates_of(*a).updater, CheckKind::Manual, std::nullopt);
    app_dialogs_open_updates(*a);
  });
  add(T::ShowUpdateWindow, [a](AppAction&&) { app_dialogs_open_updates(*a); });
  add(T::CloseUpdateWindow, [a](AppAction&&) { app_dialogs_close_updates(*a); });
  add(T::DownloadUpdate, [a](AppAction&&) { start_update_download(updates_of(*a).updater); });
  add(T::SkipUpdateVersion, [a](AppAction&& action) {
    const auto* texts = action.get<payload::TextList>();
    // The first text is the version to skip; without one nothing is saved and the window stays
    // open.
    if (!texts || texts->empty()) return;
    a->settings.update_skip_version = texts->front();
    save_settings_or_notify(*a);
    reset_update_state(*updates_of(*a).updater);
    app_dialogs_close_updates(*a);
  });
  add(T::InstallUpdate, [a](AppAction&&) { install_update(*a); });
  add(T::ShowUpdateArchive, [a](AppAction&&) { show_update_archive(updates_of(*a)); });
}

void start_app_updates(DialogsPart& app) {
  // A program started by an install says it runs; the installer waits for that.
  answer_update_relaunch();
  // Runs on its own thread with a copy of the path, so start-up does not wait for the disk and the
  // thread needs nothing of the App.
  if (const auto executable = running_executable())
    std::thread([path = *executable] { clean_update_leftovers(path); }).detach();
  // Returning here also leaves the updater unmade.
  if (!checks_enabled(app) || packaged_copy()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
  // unsigned number.
  const std::uint64_t seconds = now.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) : 0;
  if (!automatic_check_due(app.settings.update_last_check, seconds)) return;
  // Saved before the check starts, so one that fails still counts as the last check.
  app.settings.update_last_check = seconds;
  save_settings_or_notify(app);
  start_update_check(updates_of(app).updater, CheckKind::Automatic, app.settings.update_skip_version);
}

UpdatesView build_updates_view(DialogsPart& app) {
  AppUpdates& u = updates_of(app);
  using S = UpdatesView::Summary;
  UpdatesView v;
  v.installed_version = std::string(running_version());
  v.download_page = std::string(update_download_page());
  v.busy = u.updater->busy.load();
  // A copy, so the state cannot change while the view is being filled from it.
  const UpdateState state = snapshot_update_state(*u.updater);
  // The lambda is compiled once for each kind of state and keeps only the branch for that kind, so
  // a single summary is set. Only Available brings notes, and only Failed a message.
  std::visit(
      [&v](const auto& s) {
        using K = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<K, Idle>) v.summary = S::Idle;
        if constexpr (std::is_same_v<K, Checking>) v.summary = S::Checking;
        if constexpr (std::is_same_v<K, UpToDate>) v.summary = S::UpToDate;
        if constexpr (std::is_same_v<K, Downloading>) v.summary = S::Downloading;
        if constexpr (std::is_same_v<K, Verifying>) v.summary = S::Verifying;
        if constexpr (std::is_same_v<K, Available>) {
          v.summary = S::Available;
          v.version = s.release.version;
          v.notes = s.release.notes;
        }
        if constexpr (std::is_same_v<K, Ready>) {
          v.summary = S::Ready;
          v.version = s.release.version;
        }
        if constexpr (std::is_same_v<K, Failed>) {
          v.summary = S::Failed;
          v.message = tr_error_text(s.message);
        }
      },
      state);
  return v;
}

std::uint8_t update_status_code(DialogsPart& app) {
  // Answers without making an updater just to show the status.
  if (!app.updates) return 0;
  switch (build_updates_view(app).summary) {
    case UpdatesView::Summary::Checking: return 1;
    case UpdatesView::Summary::Downloading: return 2;
    case UpdatesView::Summary::Verifying: return 3;
    case UpdatesView::Summary::Available: return 4;
    case UpdatesView::Summary::Ready: return 5;
    // Idle, up to date and failed all read as 0 here; the dialog's view keeps them apart.
    default: return 0;
  }
}

void forget_update_install(DialogsPart& app) {
  if (app.updates) app.updates->install_update_at_quit = false;
}

bool apply_staged_update(DialogsPart& app, std::optional<UpdateNotice>& notice) {
  if (!app.updates) return true;
  AppUpdates& u = *app.updates;
  // Cleared whatever happens next, so a withdrawn quit does not install later without a new
  // request.
  const bool wanted = std::exchange(u.install_update_at_quit, false);
  const UpdateState state = snapshot_update_state(*u.updater);
  const auto* ready = std::get_if<Ready>(&state);
  // Nothing was asked for, or the release is no longer ready: the quit simply goes on.
  if (!wanted || !ready) return true;
  const auto executable = running_executable();
  InstallRequest request;
  // Stays an empty path when the executable is unknown, and the installer's outcome decides what
  // follows.
  request.executable = executable.value_or(std::filesystem::path());
  request.archive = ready->archive;
  request.release = ready->release;
  const InstallOutcome outcome = install_staged_update(request);
  switch (outcome.kind) {
    case InstallOutcome::Kind::Installed: return true;
    // The archive is kept and its folder shown, so the user can finish by hand.
    case InstallOutcome::Kind::Fallback:
      show_update_archive(u);
      notice = UpdateNotice{std::string(tr("updates.manual.title")),
                            tr_args("updates.manual.text",
                                    {{"reason", tr_error_text(outcome.message)}, {"folder", archive_folder_text(*u.updater)}})};
      return false;
    case InstallOutcome::Kind::Discard: {
      std::error_code ignored;
      // ready points into the local copy of the state, so it outlasts the reset below. A failed
      // removal is ignored, and the notice appears either way.
      std::filesystem::remove(ready->archive, ignored);
      reset_update_state(*u.updater);
      notice = UpdateNotice{std::string(tr("updates.stopped.title")),
                            tr_args("updates.stopped.text", {{"reason", tr_error_text(outcome.message)}})};
      return false;
    }
  }
  return true;
}

}  // namespace quoril
