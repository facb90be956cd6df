#include "app/frame_bodies.h"

#include "app/app.h"
#include "app/color_panel_host.h"

namespace quoril {

namespace {

// A panel's body: each panel adds its case.
void panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions) {
  (void)app;
  (void)actions;
  switch (tab) {
    case PanelTab::Color: color_panel_body(app, actions); break;
    default:
      break;
  }
}

}  // namespace

FrameBodies app_frame_bodies(App& app) {
  FrameBodies b;
  b.panel = [&app](PanelTab tab, std::vector<AppAction>& actions) { panel_body(app, tab, actions); };
  return b;
}

}  // namespace quoril
