#include "app/frame_bodies.h"

#include "app/app.h"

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
  b.windows = [&app](std::vector<AppAction>& actions) { filter_dialog_frame(app, actions); };
  return b;
}

}  // namespace quoril
