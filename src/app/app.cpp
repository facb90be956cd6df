#include "app/app.h"

#include "ui/commands/app_action.h"

namespace quoril {

void run_app_action(AppCore& app, AppAction action) { app.asks.run_action(app, std::move(action)); }

void run_layer_command(AppCore& app, const std::function<void(LayerCommandContext&)>& run) {
  app.asks.run_layer_command(app, run);
}

const BindingList& app_bindings(AppCore& app) { return app.asks.bindings(app); }

void save_settings_or_notify(AppCore& app) { app.asks.save_settings(app); }

void request_app_redraw(AppCore& app) {
  if (app.request_redraw) app.request_redraw();
}

void show_notice(AppCore& app, std::string title, std::string body) {
  app.notice = Notice{std::move(title), std::move(body)};
  request_app_redraw(app);
}

void show_status(AppCore& app, std::string title, std::string detail, bool warning) {
  app.status = StatusLine{std::move(title), std::move(detail), warning, std::chrono::steady_clock::now()};
  request_app_redraw(app);
}

}  // namespace quoril
