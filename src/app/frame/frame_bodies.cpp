#include "app/frame/frame_bodies.h"

#include "app/app.h"
#include "app/documents/picture_opening.h"

#include <memory>
#include "app/animation/animation_host.h"
#include "app/book/book_host.h"
#include "app/panels/appearance_host.h"
#include "app/panels/artboards_host.h"
#include "app/panels/layers_panel_host.h"
#include "app/panels/color_panel_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/retouch_host.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/effects/adjustment_layer_host.h"
#include "app/effects/effects_host.h"
#include "app/panels/brush_panel_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/selection/selection_host.h"
#include "app/reference/reference_host.h"
#include "app/tools/aid_tools_host.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/vectorize_host.h"
#include "app/canvas/vector_rulers.h"
#include "app/canvas/view_aids_host.h"
#include "app/panels/workspace_host.h"
#include "app/frame/ui_host.h"
#include "app/animation/timeline_host.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/vector_panel_state.h"
#include "app/animation/timelapse_host.h"
#include "ui/tools/tool_settings.h"
#include "files/bounded_read.h"
#include "ui/dialogs/busy_overlay.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace quoril {

namespace {

// The memory the program holds in RAM now (its resident pages), 0 when the system does not say.
std::uint64_t resident_memory_bytes() {
  const auto text = read_bounded_file("/proc/self/statm", 4096);
  if (!text) return 0;
  const std::string line(text->begin(), text->end());
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(line.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

// A panel's body: each panel adds its case.
void panel_body(App& app, const VectorPanelState& vector, PanelTab tab, std::vector<AppAction>& actions) {
  switch (tab) {
    case PanelTab::Layers:
      layers_panel_body(app, actions);
      break;
    case PanelTab::Color: color_panel_body(app, vector, actions); break;
    case PanelTab::GSwatches: swatches_panel_body(app, actions); break;
    case PanelTab::Reference: reference_panel_body(app, actions); break;
    case PanelTab::Brush:
    case PanelTab::BrushCreate: brush_panel_body(app, tab, actions); break;
    case PanelTab::BrushSettings: tool_settings_panel_body(app, vector, actions); break;
    case PanelTab::Navigator: navigator_panel_body(app, actions); break;
    case PanelTab::Stats: stats_panel_body(app); break;
    case PanelTab::Timelapse: timelapse_panel_body(app, actions); break;
    case PanelTab::GTypography: typography_panel_body(app, vector, actions); break;
    case PanelTab::GAppearance: appearance_panel_body(app, vector, actions); break;
    case PanelTab::GGradient: gradient_panel_body(app, vector, actions); break;
    case PanelTab::GArtboards: artboards_panel_body(app, vector, actions); break;
    default:
      (void)vector_panel_body(app, vector, tab, actions);
      break;
  }
}

// The App's floating windows, each drawn once a frame: each window adds its line.
void windows_body(App& app, std::vector<AppAction>& actions) {
  filter_dialog_frame(app, actions);
  vectorize_window_frame(app, actions);
  adjustment_layer_window(app, actions);
  draw_selection_action_bar(app, actions);
  draw_raster_tool_windows(app, actions);
  pen_calibration_frame(app, actions);
  layers_panel_windows(app, actions);
}

// Drawing over the canvas (frames, handles, outlines): each overlay adds its line.
void canvas_overlay_body(App& app, const VectorPanelState& vector, const UiRect& canvas, std::vector<AppAction>& actions) {
  draw_opening_picture(app, canvas);  // a picture still decoding, with nothing live
  draw_camera_view_overlay(app, canvas);
  draw_grid_overlay(app, canvas);
  draw_guides_overlay(app, canvas);
  draw_book_page_guides(app, canvas);
  draw_artboard_outlines(vector, canvas);
  draw_aids_overlay(app, canvas);
  draw_text_tool_overlay(app, canvas);
  draw_selection_overlay(app, canvas);
  draw_zoom_box_overlay(app, canvas);
  draw_raster_tool_overlay(app, canvas, actions);
  draw_vector_tool_overlay(app, vector, canvas);
  draw_stroke_lines_overlay(app, canvas);
  draw_vector_rulers(app, canvas, actions);
  draw_retouch_overlay(app, canvas, actions);
  draw_brush_cursor_overlay(app, canvas, actions);
  draw_touch_loupe_overlay(app, canvas);
  layer_effects_editor_host(app, canvas, actions);
}

}  // namespace

FrameBodies app_frame_bodies(App& app) {
  update_brush_panels(app);
  reference_frame_started(app);
  FrameBodies b;
  // The vector selection as this frame's panels, bar and overlays show it: made once here and
  // read by each of them, never kept for the next frame.
  auto vector = std::make_shared<const VectorPanelState>(build_vector_panel_state(app));
  b.panel = [&app, vector](PanelTab tab, std::vector<AppAction>& actions) { panel_body(app, *vector, tab, actions); };
  b.windows = [&app](std::vector<AppAction>& actions) { windows_body(app, actions); };
  b.canvas_overlay = [&app, vector](const UiRect& canvas, std::vector<AppAction>& actions) {
    canvas_overlay_body(app, *vector, canvas, actions);
  };
  b.status_bar = [&app](const UiRect& strip, std::vector<AppAction>& actions) { status_bar_body(app, strip, actions); };
  b.tool_strip = [&app, vector](const UiRect& r, std::vector<AppAction>& actions) {
    draw_tool_strip(app, *vector, r, actions);
  };
  b.tool_options_bar = [&app, vector](const UiRect& r, std::vector<AppAction>& actions) {
    draw_tool_options_bar(app, *vector, r, actions);
  };
  b.timeline = [&app](const UiRect& r, std::vector<AppAction>& actions) { timeline_panel_body(app, r, actions); };
  b.top_bar = [&app](const UiRect& bar, std::vector<AppAction>& actions) { return top_bar_cluster(app, bar, actions); };
  b.home = [&app](const UiRect& area, std::vector<AppAction>& actions) {
    if (book_screen_showing(app)) return draw_book_screen(app, area, actions);
    draw_app_home(app, area, actions);
  };
  b.dialogs = [&app](std::vector<AppAction>& actions) {
    draw_app_dialogs(app, actions);
    draw_modify_selection_dialog(app, actions);
    draw_rename_channel_dialog(app, actions);
    draw_book_dialogs(app, actions);
    draw_animation_dialogs(app, actions);
    if (UiContext* ui = app.memory_readout ? ui_host_context(app) : nullptr)
      memory_readout(*ui, resident_memory_bytes(), false);
  };
  return b;
}

}  // namespace quoril
