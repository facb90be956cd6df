// The App's side of the updater: the one updater per App, the routes of the update actions
// (Check for Updates, Download and Verify, Skip this version, Install and Relaunch, Show
// Update Archive), the Updates dialog's view, the start-up duties (answer an installer that
// relaunched us, remove an earlier install's leftovers, the automatic check when it is on
// and due) and the install at quit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;
struct UpdatesView;

struct AppUpdates;
using AppUpdatesPtr = std::shared_ptr<AppUpdates>;

void register_update_routes(App& app, ActionRoutes& routes);

// Once, when the App first exists.
void start_app_updates(DialogsPart& app);

// This frame's view of the updater for the Updates dialog.
UpdatesView build_updates_view(DialogsPart& app);
// The status bar's reading: 0 idle, 1-3 working, 4 available, 5 ready.
std::uint8_t update_status_code(DialogsPart& app);

// The install at quit, run by the shutdown checks once nothing else holds the quit: true
// when the quit goes on; false when it was withdrawn, with `notice` saying why.
struct UpdateNotice {
  std::string title, body;
};
bool apply_staged_update(DialogsPart& app, std::optional<UpdateNotice>& notice);
// A quit given up forgets the install it carried.
void forget_update_install(DialogsPart& app);

}  // namespace quoril
