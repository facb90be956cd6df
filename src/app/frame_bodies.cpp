#include "app/frame_bodies.h"

#include "app/app.h"
#include "app/tool_host.h"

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
  b.tool_strip = [&app](const UiRect& r, std::vector<AppAction>& actions) { draw_tool_strip(app, r, actions); };
  b.tool_options_bar = [&app](const UiRect& r, std::vector<AppAction>& actions) { draw_tool_options_bar(app, r, actions); };
  return b;
}

}  // namespace quoril
