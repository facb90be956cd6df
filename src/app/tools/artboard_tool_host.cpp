#include "app/tools/artboard_tool_host.h"

#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/tools/vector_tools_state.h"

namespace quoril {

namespace {

constexpr float kArtboardHandlePoints = 8.0f;

}  // namespace

void artboard_tool_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = vector_tools_state(app);
  if (e.phase == kPointerDown) {
    const Deliverables* d = app.documents_asks.document_deliverables(app);
    if (!d || st.artboard) return;
    st.artboard = begin_artboard_drag(*d, p, kArtboardHandlePoints / vector_pixel_scale(app));
  } else if (st.artboard && e.phase == kPointerMoved) {
    update_artboard_drag(*st.artboard, p, {app.live->content.width, app.live->content.height});
  } else if (st.artboard && e.phase == kPointerUp) {
    update_artboard_drag(*st.artboard, p, {app.live->content.width, app.live->content.height});
    (void)finish_artboard_tool_drag(app);
  }
  request_app_redraw(app);
}

bool finish_artboard_tool_drag(ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->artboard) return false;
  const ArtboardDrag drag = *app.vector_tools->artboard;
  app.vector_tools->artboard.reset();  // first, so a notice or a second call finds nothing open
  if (auto edit = finish_artboard_drag(drag))
    run_app_action(app, make_action<ActionTag::EditArtboards>(RecordPayload::of(std::move(*edit))));
  request_app_redraw(app);
  return true;
}

std::optional<std::pair<std::uint64_t, std::array<float, 4>>> artboard_drag_preview(const ToolsPart& app) {
  const std::optional<ArtboardDrag>* drag = app.vector_tools ? &app.vector_tools->artboard : nullptr;
  if (!drag || !*drag || !(*drag)->moved || (*drag)->mode == ArtboardDrag::Mode::New) return std::nullopt;
  return std::pair{(*drag)->artboard_id, (*drag)->current_rect};
}

bool cancel_artboard_tool_drag(ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->artboard) return false;
  app.vector_tools->artboard.reset();
  request_app_redraw(app);
  return true;
}

void build_artboard_hud(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const Deliverables* d = app.documents_asks.document_deliverables(app);
  if (!d) return;
  const std::optional<ArtboardDrag>& drag = vector_tools_state(app).artboard;
  const auto edge = [&](const ArtboardRect& r, HudLook look) {
    HudPolyline line{{}, 1, look};
    for (const VectorPoint c : {VectorPoint{r[0], r[1]}, VectorPoint{r[2], r[1]}, VectorPoint{r[2], r[3]},
                                VectorPoint{r[0], r[3]}, VectorPoint{r[0], r[1]}})
      line.points.push_back(apply_transform(to_window, c));
    hud.polylines.push_back(std::move(line));
  };
  for (const Artboard& a : d->artboards) {
    if (d->active != a.id || (drag && drag->moved && drag->artboard_id == a.id && drag->mode != ArtboardDrag::Mode::New))
      continue;
    // Outlines may be hidden for the document: the tool still shows what it acts on.
    edge(a.rect, HudLook::Artboard);
    for (const auto& h : artboard_handles(a.rect))
      hud.marks.push_back({HudMarkKind::ArtboardHandle, apply_transform(to_window, h)});
  }
  if (!drag || !drag->moved) return;
  // The document keeps its rectangle until the release: the dragged one is drawn over it.
  const ArtboardRect& r = drag->current_rect;
  edge(r, HudLook::ArtboardDrag);
  const VectorPoint corner = apply_transform(to_window, {r[2], r[3]});
  hud.labels.push_back({size_readout(r[2] - r[0], r[3] - r[1]), {corner[0] + 14, corner[1] + 14}, HudLabelLook::Artboard});
}

}  // namespace quoril
