#include "app/frame_bodies.h"

#include "app/app.h"
#include "app/selection_host.h"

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
  b.canvas_overlay = [&app](const UiRect& canvas, std::vector<AppAction>& actions) {
    (void)actions;
    draw_selection_overlay(app, canvas);
  };
  return b;
}

}  // namespace quoril
