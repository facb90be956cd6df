#include "app/frame_bodies.h"

#include "app/app.h"
#include "app/dialogs_host.h"

namespace quoril {

namespace {

// A panel's body: each panel adds its case.
void panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions) {
  (void)app;
  (void)actions;
  switch (tab) {
    default:
      break;
  }
}

}  // namespace

FrameBodies app_frame_bodies(App& app) {
  FrameBodies b;
  b.panel = [&app](PanelTab tab, std::vector<AppAction>& actions) { panel_body(app, tab, actions); };
  b.home = [&app](const UiRect& area, std::vector<AppAction>& actions) { draw_app_home(app, area, actions); };
  b.dialogs = [&app](std::vector<AppAction>& actions) { draw_app_dialogs(app, actions); };
  return b;
}

}  // namespace quoril
