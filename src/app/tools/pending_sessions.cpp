#include "app/tools/pending_sessions.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/vector_tools_host.h"

#include <algorithm>
#include <cmath>

#include "app/tools/aid_tools_host.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/selection/selection_host.h"
#include "app/tools/retouch_host.h"
#include "app/app.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/panel_tool_host.h"
#include "app/live_document.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/smart_shape_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/tools/vector_tools_state.h"
#include "tiles/tile_store.h"

namespace quoril {

namespace {

// A crop box counts as pending while it shows (only the Crop tool keeps one) and an edge lies
// more than half a pixel away from the canvas's. A box fitted to a canvas of another size is
// left over from before a crop or an undo landed, not an edit: taking it for one would eat
// the Undo right after a crop, or apply old corners to the new canvas.
bool crop_pending(ToolsPart& app) {
  if (!app.live || !app.raster_tools) return false;
  const RasterToolsState& st = *app.raster_tools;
  const CropBox& box = st.crop;
  if (box.state == kCropNoBox) return false;
  if (st.crop_canvas_w != app.live->content.width || st.crop_canvas_h != app.live->content.height) return false;
  const float w = float(app.live->content.width), h = float(app.live->content.height);
  const float edges[4] = {std::min(box.a.x, box.b.x), std::min(box.a.y, box.b.y), std::max(box.a.x, box.b.x) - w,
                          std::max(box.a.y, box.b.y) - h};
  return std::any_of(std::begin(edges), std::end(edges), [](float d) { return !(std::fabs(d) <= 0.5f); });
}

}  // namespace

bool commit_all_sessions(App& app) {
  // An open text block is placed first: saves, exports and switches see the finished text.
  if (text_entry_open(app)) {
    finish_text_edit(app);
    return true;
  }
  // A drag of a ruler, guide or other aid comes first: its undo step is recorded.
  if (aid_drag_pending(app)) {
    flush_aid_drag(app);
    return true;
  }
  if (finish_vector_gestures(app)) return true;
  if (commit_pending_vector_mask_drag(app)) return true;
  if (!app.raster_tools) return false;
  if (commit_panel_gesture(app)) return true;
  RasterToolsState& st = *app.raster_tools;
  if (st.shape_drag) {
    // A drag still drawing its shape has nothing settled to apply: it ends unapplied, so it
    // cannot land in another document.
    st.shape_drag.reset();
    request_app_redraw(app);
    return true;
  }
  if (smart_shape_pending(app)) {
    commit_snapped_shape(app);
    return true;
  }
  if (commit_open_interaction(app)) return true;
  if (crop_pending(app)) {
    // A Book page keeps the Book's size, so switching pages or saving frames the whole page
    // again instead of refusing a crop nobody asked to apply just now.
    if (app.book_open) {
      frame_whole_canvas_for_crop(app);
    } else {
      apply_crop(app);
    }
    return true;
  }
  return false;
}

bool settle_sessions_for_undo(App& app, bool redo) {
  // Undo inside a path being drawn takes back its last anchor; Redo leaves the path as it is
  // rather than throw it away.
  if (redo ? pending_path_open(app) : step_back_pending_path(app)) return true;
  if (text_entry_open(app)) {
    discard_text_edit(app);
    return true;
  }
  if (aid_drag_pending(app)) {
    cancel_aid_drag(app);
    return true;
  }
  // A gesture or drag still under the button (a cut, an eraser stroke, a move) is dropped.
  if (cancel_vector_gestures(app)) return true;
  if (app.raster_tools && app.raster_tools->shape_drag) {
    app.raster_tools->shape_drag.reset();
    request_app_redraw(app);
    return true;
  }
  if (drop_snapped_shape(app)) return true;
  // An open Liquefy, Mesh Warp or Transform session is Undo's to throw away: the layers come
  // back as they were before it, and the history is not stepped.
  if (end_liquefy_session(app)) {
    request_app_redraw(app);
    return true;
  }
  if (app.raster_tools && app.raster_tools->transform) return cancel_raster_tool_session(app);
  if (crop_pending(app)) {
    frame_whole_canvas_for_crop(app);
    return true;
  }
  return false;
}

bool commit_open_interaction(App& app) {
  if (!app.raster_tools) return false;
  RasterToolsState& st = *app.raster_tools;
  if (st.liquefy) {
    commit_liquefy(app);
    return true;
  }
  if (st.transform) {
    settle_raster_tools(app);
    return true;
  }
  return false;
}

bool shown_session_pending(ToolsPart& app) {
  if (crop_pending(app)) return true;
  return app.raster_tools && (app.raster_tools->liquefy || app.raster_tools->transform);
}

void commit_every_session(App& app) {
  for (int i = 0; i < 4 && commit_all_sessions(app); ++i) {
  }
}

void commit_sessions_for_page_switch(App& app) {
  // A gesture under the button is not yet work the user meant to keep; landing it on a page
  // they are leaving would leave a step there they never saw finished.
  take_pending_layer_region(app);  // what the eraser already cut shows on the page it was cut on
  (void)finish_pending_object_edit(app);
  (void)cancel_vector_gestures(app);
  commit_every_session(app);
  (void)land_vector_redraw(app);  // a move dropped just now leaves its tiles to a worker
}

void settle_tool_paint(App& app) {
  // What the eraser cut is painted before anything reads or changes the document.
  take_pending_layer_region(app);
  settle_raster_tools(app);
  settle_retouch(app);
  finish_stroke_line_gestures(app);
  (void)land_vector_redraw(app);  // the tiles a move's release left to a worker
}

bool finish_every_pending_edit(App& app) {
  // A brush stroke the user let go of but the brush worker is still finishing belongs to the
  // document: saves, exports and switches wait for it rather than leave it out.
  settle_canvas_paint(app);
  // Tool sessions are committed; the store's fault check is what every step of it ends
  // with. An open effects edit or filter is cancelled.
  commit_every_session(app);
  drop_touch_color_sample(app);
  close_rename_channel_dialog(app);
  cancel_any_layer_effects_edit(app);
  cancel_filter_dialog(app);
  return !(app.store && tile_store_fault(*app.store).has_value());
}

}  // namespace quoril
