// The camera view's frame on the canvas: what the exported frame would not show is covered
// around the canvas rectangle, which is where the camera's frame sits on screen.
#include <imgui.h>

#include <array>
#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/animation/timeline_host.h"
#include "document/view_transform.h"

namespace quoril {

void draw_camera_view_overlay(AnimationPart& app, const UiRect& canvas) {
  if (!canvas_camera_view(app)) return;
  const auto view = app_plain_canvas_view_transform(app);
  if (!view || !view_zoom_factor(*view)) return;
  const float w = float(view->canvas_width), h = float(view->canvas_height);
  const Quad frame = canvas_quad_to_view(*view, {Point2{0, 0}, Point2{w, 0}, Point2{w, h}, Point2{0, h}});
  Point2 centre{};
  for (const Point2& p : frame) centre = {centre.x + p.x / 4, centre.y + p.y / 4};
  // Far enough to leave the canvas area from any corner of the frame.
  float reach = std::hypot(canvas.max.x - canvas.min.x, canvas.max.y - canvas.min.y);
  for (const Point2& p : frame) reach += std::hypot(p.x - centre.x, p.y - centre.y);
  // Each side's outward unit normal.
  std::array<ImVec2, 4> normal{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Point2 a = frame[i], b = frame[(i + 1) % 4];
    float nx = b.y - a.y, ny = a.x - b.x;
    const float length = std::hypot(nx, ny);
    if (!(length > 0)) return;
    nx /= length;
    ny /= length;
    if ((a.x - centre.x) * nx + (a.y - centre.y) * ny < 0) nx = -nx, ny = -ny;
    normal[i] = {nx * reach, ny * reach};
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The canvas's own rectangle, not the overlay window's: that one is inset by half the
  // window padding at the left and right, which left bands of the page's surround undimmed.
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), false);
  // Unsmoothed fills, so the bands beside each side and the squares off each corner meet
  // without a seam.
  const ImDrawListFlags flags = list->Flags;
  list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
  const ImU32 dim = IM_COL32(46, 46, 48, 255);  // opaque: nothing beyond the frame shows through
  const auto at = [](Point2 p, ImVec2 d = {}) { return ImVec2(p.x + d.x, p.y + d.y); };
  for (std::size_t i = 0; i < 4; ++i) {
    const Point2 a = frame[i], b = frame[(i + 1) % 4];
    const ImVec2 n = normal[i], m = normal[(i + 3) % 4];
    const ImVec2 side[4] = {at(a), at(b), at(b, n), at(a, n)};
    list->AddConvexPolyFilled(side, 4, dim);
    const ImVec2 corner[4] = {at(a), at(a, m), at(a, {m.x + n.x, m.y + n.y}), at(a, n)};
    list->AddConvexPolyFilled(corner, 4, dim);
  }
  list->Flags = flags;
  const ImVec2 outline[4] = {at(frame[0]), at(frame[1]), at(frame[2]), at(frame[3])};
  list->AddPolyline(outline, 4, IM_COL32(235, 235, 240, 200), ImDrawFlags_Closed, 1.0f);
  list->PopClipRect();
}

}  // namespace quoril
