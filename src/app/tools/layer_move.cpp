// Layer Move in the raster modes: choosing it starts a Transform of the whole active layer
// (the whole canvas selected for it) and goes back to the tool used before when the
// transform ends, with the selection from before. Refusals put the tool back; a transform
// that cannot start puts the selection back too, so the user sees no change.
#include <span>
#include <utility>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/tool_host.h"
#include "tiles/tile_store.h"
#include "edit/selection_shapes.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace {

// The options bar, the strip and the canvas all show `tool` again.
void choose_tool(App& app, ToolId tool) {
  app_tool_settings(app).active = tool;
  sync_canvas_tool(app, tool);
  request_app_redraw(app);
}

}  // namespace

void start_layer_move(App& app, ToolId return_to) {
  if (!app.live || !app.store) return;
  if (vector_workspace_shown(app)) return;  // there Layer Move is a tool of its own
  // A Mesh Warp still open from the tool before is applied below; the move then goes back to
  // the tool that warp would have gone back to, not into another warp.
  const std::optional<ToolId> open = open_transform_session(app);
  if (open == tool::kMesh && app.raster_tools) return_to = app.raster_tools->transform->saved_tool;
  if (return_to == tool::kLayerMove || return_to == tool::kTransform || return_to == tool::kMesh)
    return_to = tool::kBrush;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer == 0 || doc.active_layer >= doc.layers.size() || open == tool::kTransform ||
      doc.layers[doc.active_layer].locked)
    return choose_tool(app, return_to);
  const Layer& layer = doc.layers[doc.active_layer];
  if (layer.text) {
    show_notice(app, std::string(tr("tool.LayerMove.label")), std::string(tr("notice.layer_move.text_layer")));
    return choose_tool(app, return_to);
  }
  if (layer.graphic || layer.vector_strokes) {
    show_status(app, std::string(tr("notice.layer_move.vector_title")), std::string(tr("notice.layer_move.vector_text")),
                false);
    return choose_tool(app, return_to);
  }
  settle_canvas_paint(app);
  commit_selection_gesture(app);
  if (open == tool::kMesh) {
    settle_raster_tools(app);
    app_tool_settings(app).active = tool::kLayerMove;  // the warp's end chose its own tool
  }
  SelectionHost* h = live_host(app);
  if (!h || tile_store_fault(*app.store) || open_transform_session(app)) return choose_tool(app, return_to);

  // The whole canvas is selected for the session; the earlier selection is kept to put back
  // when the session ends, or at once when it does not start.
  SelectionMask& mask = h->session.mask;
  std::vector<std::uint8_t> kept(mask.selection_plane.begin(), mask.selection_plane.end());
  const auto kept_anchor = h->session.anchor;
  const float feather = std::exchange(mask.feather, 0.0f);  // neither shape here is feathered
  set_selection_rectangle(mask, {0.0f, 0.0f}, {float(h->width), float(h->height)}, SelectionCombine::Replace, {});
  update_selection_anchor(h->session);
  begin_transform_session(app, return_to);
  if (open_transform_session(app)) {
    app_tool_settings(app).active = tool::kTransform;
    app.raster_tools->transform->selection_after = TransformLive::KeptSelection{std::move(kept), kept_anchor};
  } else {
    put_back_selection(app, kept, kept_anchor);
    choose_tool(app, return_to);
  }
  mask.feather = feather;
  h->outline_stale = true;
  request_app_redraw(app);
}

void put_back_selection(SelectionPart& app, std::span<const std::uint8_t> plane, std::optional<std::pair<float, float>> anchor) {
  SelectionHost* h = live_host(app);
  if (!h || plane.size() != h->session.mask.selection_plane.size()) return;  // the canvas changed size meanwhile
  SelectionMask& mask = h->session.mask;
  const float feather = std::exchange(mask.feather, 0.0f);  // the kept coverage is feathered already
  set_selection_shape(mask, plane, SelectionCombine::Replace, {});
  mask.feather = feather;
  h->session.anchor = anchor;
  h->outline_stale = true;
  request_app_redraw(app);
}

}  // namespace quoril
