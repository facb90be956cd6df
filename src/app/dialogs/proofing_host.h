// Soft proof and the press profile the App holds: loading the profile the preferences name
// (or the one shipped in the resource profiles folder when that file is gone), the scan of
// installed CMYK profiles on a worker, the Proof Setup window and its actions, the soft-proof
// switch of the canvas view, and the profile the CMYK TIFF export converts through.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;
struct PressProfileCore;
struct MenuInputs;

// The first of E/profiles, E/../Resources/profiles, E/../packaging/profiles and
// E/../../packaging/profiles up to four levels up that is a folder, E being the folder of
// the running program; none when none is.
std::optional<std::filesystem::path> find_resource_profiles_folder(const std::filesystem::path& executable_folder);
// The same for the running program (read once).
const std::optional<std::filesystem::path>& resource_profiles_folder();

// True when a press profile is loaded afterwards (may tell the user that the profile the
// preferences named is gone and which one is used instead).
bool load_press_profile(DialogsPart& app);
// The loaded profile's shared core, for an export that outlives a later change of profile.
std::shared_ptr<const PressProfileCore> current_press_profile(const DialogsPart& app);
bool soft_proof_on(const DialogsPart& app);

void open_proof_setup(DialogsPart& app);
void set_soft_proof(DialogsPart& app, bool on);
// At the start: the press profile the preferences name loaded, and soft proof switched on when
// it was on as the last session left it.
void restore_soft_proof(DialogsPart& app);
void load_press_profile_from_path(DialogsPart& app, const std::filesystem::path& path);
void apply_proof_setup(DialogsPart& app, const std::optional<std::filesystem::path>& path, bool on);
void start_profile_scan(DialogsPart& app);
// Each frame: takes the scan's list when it has arrived. True when something changed.
bool poll_profile_scan(DialogsPart& app);
// Test seam: the folder the resource profiles come from (none: no such folder).
void set_resource_profiles_folder_for_testing(DialogsPart& app, std::optional<std::filesystem::path> folder);

// The View > Proofing menu's facts.
void fill_proofing_menu_inputs(const DialogsPart& app, MenuInputs& in);
// The Proof Setup window while it is open (Escape leaves it alone while a notice, prompt,
// panel or popup of the application is open).
void draw_proof_setup(DialogsPart& app, std::vector<AppAction>& actions);
bool proof_setup_open(const DialogsPart& app);

void register_proofing_routes(DialogsPart& app, ActionRoutes& routes);

}  // namespace quoril
