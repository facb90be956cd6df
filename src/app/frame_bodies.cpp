#include "app/frame_bodies.h"

#include "app/app.h"
#include "app/brush_panel_host.h"

namespace quoril {

namespace {

// A panel's body: each panel adds its case.
void panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions) {
  (void)app;
  (void)actions;
  switch (tab) {
    case PanelTab::Brush:
    case PanelTab::BrushSettings:
    case PanelTab::BrushCreate: brush_panel_body(app, tab, actions); break;
    default:
      break;
  }
}

}  // namespace

FrameBodies app_frame_bodies(App& app) {
  update_brush_panels(app);
  FrameBodies b;
  b.panel = [&app](PanelTab tab, std::vector<AppAction>& actions) { panel_body(app, tab, actions); };
  return b;
}

}  // namespace quoril
