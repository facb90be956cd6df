/*
 * Keeps the press profile and the soft-proof switch in one ProofingState, made on first use, and
 * carries changes to the settings, the GPU lookup texture and the Proof Setup dialog. Whichever
 * way a profile is chosen, it goes through install_press_profile, and refresh_dialog_profile then
 * brings an open dialog up to date. A detached worker lists the installed profiles and sends them
 * through a channel, which poll_profile_scan empties without waiting. The action routes at the end
 * lead into these same functions.
 */
#include "app/dialogs/proofing_host.h"
#include "canvas/canvas_view.h"
#include "app/app_gpu.h"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "color/icc/press_profile.h"
#include "common/channel.h"
#include "platform/gpu/gpu.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/proof_setup_window.h"
#include "ui/gui/ui_context.h"
#include "ui/menus/menu_inputs.h"

namespace quoril {

namespace fs = std::filesystem;

using InstalledList = std::shared_ptr<const std::vector<CmykProfileEntry>>;

struct ProofingState {
  std::optional<PressProfile> press;
  bool soft_proof = false;
  // Replaced as a whole when a scan delivers and never null, so readers dereference it without a
  // check.
  InstalledList installed = std::make_shared<const std::vector<CmykProfileEntry>>();
  // Holds a value from the start of a scan until its result is taken. That alone blocks a second
  // scan and makes the menu report one as running.
  std::optional<Receiver<std::vector<CmykProfileEntry>>> scan;
  std::optional<std::chrono::steady_clock::time_point> last_scan_start;
  // Has a value exactly while the Proof Setup window is open.
  std::optional<ProofSetupDialogState> dialog;
  // Set by tests; otherwise the running program's resource profiles folder.
  std::optional<std::optional<fs::path>> resource_folder;
};

namespace {

// Looked up in the resource folder when the settings name no profile that opens.
constexpr const char* kFallbackProfile = "GRACoL2013_CRPC6.icc";

// Creates the state on demand. Functions that take a const app cannot do that, so they test
// app.proofing for null and answer with defaults.
ProofingState& proofing_of(DialogsPart& app) {
  if (!app.proofing) app.proofing = std::make_shared<ProofingState>();
  return *app.proofing;
}

// The outer optional says whether a folder was set by hand, the inner one whether there is a
// folder at all. An outer value holding an empty inner one therefore means no folder, and the
// program's own is not tried.
const std::optional<fs::path>& resources_of(DialogsPart& app) {
  ProofingState& p = proofing_of(app);
  return p.resource_folder ? *p.resource_folder : resource_profiles_folder();
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Equal as paths, component by component.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Gives none when no profile is loaded or the loaded one is not in the list. The comparison works
// on the text of the paths: a/../b/x.icc matches b/x.icc, but a symbolic link to that file does
// not.
std::optional<std::size_t> index_of(const std::vector<ProofSetupEntry>& list, const std::optional<PressProfile>& press) {
  if (!press) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (same_path(list[i].path, press->path)) return i;
  return std::nullopt;
}

std::vector<ProofSetupEntry> entries_of(const std::vector<CmykProfileEntry>& list) {
  std::vector<ProofSetupEntry> entries;
  entries.reserve(list.size());
  for (const CmykProfileEntry& p : list) entries.push_back({p.name, p.path, p.source == 1});
  return entries;
}

// The window's view of the profile in force.
void refresh_dialog_profile(ProofingState& p) {
  if (!p.dialog) return;
  // An index into the dialog's current list, so this has to run again whenever that list is
  // replaced.
  p.dialog->chosen = index_of(p.dialog->profiles, p.press);
  p.dialog->current_path = p.press ? std::optional(p.press->path) : std::nullopt;
  p.dialog->soft_proof = p.soft_proof;
}

void write_switch(AppCore& app, bool on) {
  if (app.device && app.gpu) write_soft_proof_switch(*app.device, app.gpu->lookup, on);
}

// Makes the profile the one in force and names it in the settings, in memory only: a caller that
// wants the choice on disk saves afterwards.
void install_press_profile(DialogsPart& app, PressProfile profile) {
  ProofingState& p = proofing_of(app);
  // Uploaded only when the table has exactly the expected size, as the copy reads 33 x 33 x 33
  // texels of four bytes: 132 bytes to a row and 33 rows to a layer.
  if (app.device && app.gpu && profile.proof_lut.size() == kProofLutBytes)
    app.device->queue().write_texture({app.gpu->lookup.texture, 0, {}}, profile.proof_lut, {0, 33 * 4, 33},
                                      {33, 33, 33});
  // A profile in the resource folder is named by its file name alone, so the setting keeps
  // working when the program moves.
  const auto& resources = resources_of(app);
  // With resources at /opt/q/profiles, /opt/q/profiles/a.icc is stored as a.icc, while /home/a.icc
  // is stored whole. load_press_profile tells the two forms apart by the separator.
  if (resources && profile.path.has_filename() && same_path(profile.path.parent_path(), *resources))
    app.settings.soft_proof_profile = profile.path.filename().string();
  else
    app.settings.soft_proof_profile = profile.path.string();
  // Moved last, because the steps above still read the profile's table and path.
  p.press = std::move(profile);
}

}  // namespace

std::optional<fs::path> find_resource_profiles_folder(const fs::path& executable_folder) {
  if (executable_folder.empty()) return std::nullopt;
  // The order is the priority: the first candidate that is a folder wins.
  std::vector<fs::path> candidates{executable_folder / "profiles", executable_folder / ".." / "Resources" / "profiles"};
  fs::path up = executable_folder;
  // From /a/b, level 1 adds /a/packaging/profiles and level 2 /packaging/profiles, once the dots
  // are resolved. The walk ends early at a parent that cannot be read as a folder.
  for (int level = 1; level <= 4; ++level) {
    up /= "..";
    if (!is_folder(up)) break;
    candidates.push_back(up / "packaging" / "profiles");
  }
  for (const fs::path& candidate : candidates)
    if (is_folder(candidate)) return candidate.lexically_normal();
  return std::nullopt;
}

const std::optional<fs::path>& resource_profiles_folder() {
  // Worked out on the first call and kept for the life of the process. Where /proc/self/exe cannot
  // be read, the answer stays none.
  static const std::optional<fs::path> folder = [] {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : find_resource_profiles_folder(executable.parent_path());
  }();
  return folder;
}

void set_resource_profiles_folder_for_testing(DialogsPart& app, std::optional<fs::path> folder) {
  proofing_of(app).resource_folder = std::move(folder);
}

bool load_press_profile(DialogsPart& app) {
  ProofingState& p = proofing_of(app);
  // A profile already in force is kept, whatever the settings name by now.
  if (p.press) return true;
  const auto& resources = resources_of(app);
  std::optional<std::string> failed;
  if (const auto& named = app.settings.soft_proof_profile) {
    std::optional<fs::path> path;
    // A separator marks a full path, and a bare name belongs to the resource folder. A bare name
    // without such a folder leaves path empty, so nothing is tried and nothing counts as failed.
    if (named->find_first_of("/\\") != std::string::npos)
      path = fs::path(*named);
    else if (resources)
      path = *resources / *named;
    if (path) {
      if (auto opened = open_press_profile_file(*path)) {
        install_press_profile(app, std::move(*opened));
        return true;
      }
      // Copied now, since installing the fallback overwrites the setting that named refers to.
      failed = path->string();
    }
  }
  std::error_code error;
  const fs::path fallback = resources ? *resources / kFallbackProfile : fs::path();
  if (resources && fs::is_regular_file(fallback, error)) {
    auto opened = open_press_profile_file(fallback);
    if (!opened) return false;
    // Taken before the move below empties opened.
    const std::string description = press_profile_description(*opened->core);
    install_press_profile(app, std::move(*opened));
    if (failed)
      show_notice(app, std::string(tr("cmd.proof_setup.name")),
                  tr_args("dialog.proof.profile_replaced", {{"path", *failed}, {"profile", description}}));
    return true;
  }
  if (failed)
    show_notice(app, std::string(tr("cmd.proof_setup.name")), tr_args("dialog.proof.profile_gone", {{"path", *failed}}));
  return false;
}

std::shared_ptr<const PressProfileCore> current_press_profile(const DialogsPart& app) {
  if (!app.proofing || !app.proofing->press) return nullptr;
  return app.proofing->press->core;
}

bool soft_proof_on(const DialogsPart& app) { return app.proofing && app.proofing->soft_proof; }
bool proof_setup_open(const DialogsPart& app) { return app.proofing && app.proofing->dialog; }

void start_profile_scan(DialogsPart& app) {
  ProofingState& p = proofing_of(app);
  if (p.scan) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one start in three seconds: a request 2 s after the last is dropped, one at 3 s goes
  // through.
  if (p.last_scan_start && (now < *p.last_scan_start || now - *p.last_scan_start < std::chrono::seconds(3))) return;
  // Set before the thread is made, so a failed start also has to wait before the next try.
  p.last_scan_start = now;
  auto [sender, receiver] = make_channel<std::vector<CmykProfileEntry>>();
  try {
    // The folder is looked up on this thread and copied into the closure, so the detached worker
    // touches nothing of the App. The result of send is ignored because the receiver may be gone
    // by then.
    std::thread([sender = std::move(sender), resources = resources_of(app)] {
      (void)sender.send(scan_installed_profiles(resources));
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: Proof Setup works on without the list
  }
  // Stored only once the thread runs; otherwise the scan would count as running with nobody to
  // finish it.
  p.scan = std::move(receiver);
}

bool poll_profile_scan(DialogsPart& app) {
  if (!app.proofing || !app.proofing->scan) return false;
  ProofingState& p = *app.proofing;
  auto got = p.scan->try_recv();
  // Empty means the worker is still busy. Any other error ends the scan without a list.
  if (!got && got.error() == ChannelError::Empty) return false;
  p.scan.reset();
  if (got) {
    p.installed = std::make_shared<const std::vector<CmykProfileEntry>>(std::move(*got));
    if (p.dialog) p.dialog->profiles = entries_of(*p.installed);
  } else if (p.dialog) {
    // Only the window's list is emptied; the menu goes on reading p.installed.
    p.dialog->profiles.clear();
  }
  if (p.dialog) {
    p.dialog->scanning = false;
    refresh_dialog_profile(p);
  }
  request_app_redraw(app);
  return true;
}

void open_proof_setup(DialogsPart& app) {
  (void)load_press_profile(app);
  // Must come before dialog.scanning is set, which reads p.scan. If the scan was refused as too
  // soon, the window opens with the last list and not as scanning.
  start_profile_scan(app);
  ProofingState& p = proofing_of(app);
  ProofSetupDialogState dialog;
  dialog.profiles = entries_of(*p.installed);
  dialog.scanning = p.scan.has_value();
  // Read after the load above, so a profile loaded just now already counts as the one on entry.
  if (p.press) {
    dialog.path_on_entry = p.press->path;
    dialog.status = press_profile_description(*p.press->core);
  }
  dialog.soft_proof_on_entry = p.soft_proof;
  p.dialog = std::move(dialog);
  refresh_dialog_profile(p);
  request_app_redraw(app);
}

void set_soft_proof(DialogsPart& app, bool on) {
  ProofingState& p = proofing_of(app);
  // Without a profile the request turns into off, and the rest still runs so that the canvas
  // switch, the dialog and the settings agree.
  if (on && !load_press_profile(app)) {
    show_notice(app, std::string(tr("cmd.soft_proof.name")), std::string(tr("dialog.proof.needs_profile")));
    on = false;
  }
  p.soft_proof = on;
  write_switch(app, on);
  refresh_dialog_profile(p);
  // Kept with the preferences, so the next session starts as this one was left.
  if (app.settings.soft_proof.value_or(false) != on) {
    app.settings.soft_proof = on;
    save_settings_or_notify(app);
  }
  request_app_redraw(app);
}

void restore_soft_proof(DialogsPart& app) {
  // With no profile named in the settings nothing is loaded here, not even the fallback.
  if (!app.settings.soft_proof_profile || !load_press_profile(app)) return;
  if (!app.settings.soft_proof.value_or(false)) return;
  ProofingState& p = proofing_of(app);
  // Set directly and not through set_soft_proof, as the value came from the settings and needs no
  // saving.
  p.soft_proof = true;
  write_switch(app, true);
  request_app_redraw(app);
}

void load_press_profile_from_path(DialogsPart& app, const fs::path& path) {
  ProofingState& p = proofing_of(app);
  auto opened = open_press_profile_file(path);
  // The profile in force stays. The error goes to the window's status line when the window is
  // open, otherwise into a notice.
  if (!opened) {
    if (p.dialog)
      p.dialog->status = opened.error();
    else
      show_notice(app, std::string(tr("cmd.proof_setup.name")), tr_error_text(opened.error()));
    return;
  }
  const std::string description = press_profile_description(*opened->core);
  install_press_profile(app, std::move(*opened));
  save_settings_or_notify(app);
  if (p.dialog) p.dialog->status = description;
  refresh_dialog_profile(p);
  request_app_redraw(app);
}

void apply_proof_setup(DialogsPart& app, const std::optional<fs::path>& path, bool on) {
  ProofingState& p = proofing_of(app);
  // No path, or the path already in force, skips both the reading of the file and the save.
  if (path && (!p.press || !same_path(p.press->path, *path))) {
    // A profile that cannot be opened again is left as it is, without a message.
    if (auto opened = open_press_profile_file(*path)) {
      install_press_profile(app, std::move(*opened));
      save_settings_or_notify(app);
    }
  }
  // Called only on a change, because it saves the settings; it may still end up off when no
  // profile can be loaded.
  if (on != p.soft_proof) set_soft_proof(app, on);
  refresh_dialog_profile(p);
  request_app_redraw(app);
}

void fill_proofing_menu_inputs(const DialogsPart& app, MenuInputs& in) {
  if (!app.proofing) return;
  const ProofingState& p = *app.proofing;
  in.view.soft_proof = p.soft_proof;
  in.view.profile_scan_running = p.scan.has_value();
  for (const CmykProfileEntry& profile : *p.installed)
    in.view.press_profiles.push_back({profile.name, profile.path, profile.source == 1});
  if (p.press) {
    in.view.proof_profile = p.press->path;
    in.view.custom_profile_name = press_profile_description(*p.press->core);
  }
}

void draw_proof_setup(DialogsPart& app, std::vector<AppAction>& actions) {
  if (!app.proofing || !app.proofing->dialog) return;
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  const bool interaction_in_progress =
      app.notice || app.close_prompt || app.file_dialog ||
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // The state is dropped only after the call returns, since the window draws from it.
  if (proof_setup_window(*ui, *app.proofing->dialog, interaction_in_progress, actions)) app.proofing->dialog.reset();
}

void register_proofing_routes(DialogsPart& app, ActionRoutes& r) {
  // The routes keep this plain pointer, so the App must outlive them.
  DialogsPart* a = &app;
  using T = ActionTag;
  const auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::ProofSetup, [a](AppAction&&) { open_proof_setup(*a); });
  add(T::SoftProof, [a](AppAction&&) { set_soft_proof(*a, !soft_proof_on(*a)); });
  add(T::SetSoftProof, [a](AppAction&& action) {
    // An action that does not carry the expected payload is ignored, here and in the routes below.
    if (const auto* on = action.get<std::uint8_t>()) set_soft_proof(*a, *on != 0);
  });
  add(T::ChoosePressProfile, [a](AppAction&& action) {
    if (const auto* path = action.get<std::string>()) load_press_profile_from_path(*a, fs::path(*path));
  });
  add(T::LoadProofProfile, [a](AppAction&&) {
    // The panel does not open unless pending edits could be finished first.
    if (!finish_pending_edits(*a)) return;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.title = tr("dialog.proof.load_title");
    request.filters = {{std::string(tr("dialog.proof.icc_filter")), {"icc", "icm"}}};
    request.parent = a->main_window ? sdl_window_of(a->main_window) : nullptr;
    show_file_panel(*a, PendingFileDialog::Purpose::ChoosePressProfile, 0, request);
  });
  add(T::ApplyProofSetup, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* restore = record ? record->get<ProofSetupRestore>() : nullptr;
    if (restore) apply_proof_setup(*a, restore->path, restore->soft_proof);
  });
  add(T::ScanPressProfiles, [a](AppAction&&) { start_profile_scan(*a); });
}

}  // namespace quoril
