#include "app/tools/artboard_tool_host.h"

#include <imgui.h>

#include <cmath>
#include <fmt/format.h>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/panels/artboards_host.h"
#include "app/tools/vector_tools_state.h"

namespace quoril {

namespace {

constexpr ImU32 kArtboardToolBlue = IM_COL32(0, 170, 255, 255);
constexpr float kArtboardHandlePoints = 8.0f;

ImVec2 to_screen(const VectorTransform& to_window, std::array<float, 2> p) {
  const VectorPoint q = apply_transform(to_window, p);
  return ImVec2(q[0], q[1]);
}

}  // namespace

void artboard_tool_event(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = vector_tools_state(app);
  if (e.phase == kPointerDown) {
    const Deliverables* d = document_deliverables(app);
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

bool finish_artboard_tool_drag(App& app) {
  if (!app.vector_tools || !app.vector_tools->artboard) return false;
  const ArtboardDrag drag = *app.vector_tools->artboard;
  app.vector_tools->artboard.reset();  // first, so a notice or a second call finds nothing open
  if (auto edit = finish_artboard_drag(drag))
    run_app_action(app, make_action<ActionTag::EditArtboards>(RecordPayload::of(std::move(*edit))));
  request_app_redraw(app);
  return true;
}

std::optional<std::pair<std::uint64_t, std::array<float, 4>>> artboard_drag_preview(const App& app) {
  const std::optional<ArtboardDrag>* drag = app.vector_tools ? &app.vector_tools->artboard : nullptr;
  if (!drag || !*drag || !(*drag)->moved || (*drag)->mode == ArtboardDrag::Mode::New) return std::nullopt;
  return std::pair{(*drag)->artboard_id, (*drag)->current_rect};
}

bool cancel_artboard_tool_drag(App& app) {
  if (!app.vector_tools || !app.vector_tools->artboard) return false;
  app.vector_tools->artboard.reset();
  request_app_redraw(app);
  return true;
}

void draw_artboard_tool_overlay(App& app, const VectorTransform& to_window, ImDrawList* list) {
  const Deliverables* d = document_deliverables(app);
  if (!d) return;
  const std::optional<ArtboardDrag>& drag = vector_tools_state(app).artboard;
  for (const Artboard& a : d->artboards) {
    if (d->active != a.id || (drag && drag->moved && drag->artboard_id == a.id && drag->mode != ArtboardDrag::Mode::New))
      continue;
    // Outlines may be hidden for the document: the tool still shows what it acts on.
    const ImVec2 edge[4] = {to_screen(to_window, {a.rect[0], a.rect[1]}), to_screen(to_window, {a.rect[2], a.rect[1]}),
                            to_screen(to_window, {a.rect[2], a.rect[3]}), to_screen(to_window, {a.rect[0], a.rect[3]})};
    list->AddPolyline(edge, 4, kArtboardToolBlue, ImDrawFlags_Closed, 1.5f);
    for (const auto& h : artboard_handles(a.rect)) {
      const ImVec2 q = to_screen(to_window, h);
      list->AddRectFilled(ImVec2(q.x - 3.5f, q.y - 3.5f), ImVec2(q.x + 3.5f, q.y + 3.5f), IM_COL32(255, 255, 255, 255));
      list->AddRect(ImVec2(q.x - 3.5f, q.y - 3.5f), ImVec2(q.x + 3.5f, q.y + 3.5f), kArtboardToolBlue);
    }
  }
  if (!drag || !drag->moved) return;
  // The document keeps its rectangle until the release: the dragged one is drawn over it.
  const ArtboardRect& r = drag->current_rect;
  const ImVec2 corners[4] = {to_screen(to_window, {r[0], r[1]}), to_screen(to_window, {r[2], r[1]}),
                             to_screen(to_window, {r[2], r[3]}), to_screen(to_window, {r[0], r[3]})};
  list->AddPolyline(corners, 4, kArtboardToolBlue, ImDrawFlags_Closed, 2.0f);
  const std::string label = fmt::format("W {}  H {}", std::lround(r[2] - r[0]), std::lround(r[3] - r[1]));
  list->AddText(ImVec2(corners[2].x + 14, corners[2].y + 14), kArtboardToolBlue, label.c_str());
}

}  // namespace quoril
