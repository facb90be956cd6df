#include "app/canvas/view_aids_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/live_document.h"
#include "app/canvas/view_mapping.h"
#include "app/ui_access.h"
#include "document/view_aids.h"
#include "edit/undo_entry.h"
#include "io/native/container/drawing_aids_entry.h"
#include "edit/undo_history.h"
#include "tools/paint/stroke_snap.h"
#include "ui/commands/dispatcher.h"
#include "ui/gui/ui_rect.h"
#include "ui/main_ui.h"

namespace quoril {

namespace {

using T = ActionTag;

// Unmultiplied (140, 210, 255, 150), one point wide.
constexpr ImU32 kGuideColor = IM_COL32(140, 210, 255, 150);
// The grid: a thin neutral line that reads over light and dark paint alike.
constexpr ImU32 kGridColor = IM_COL32(128, 128, 128, 110);
// Grid lines closer than this on screen (points) would only grey the canvas: every other one
// is left out until they are this far apart.
constexpr double kGridMinGap = 6.0;

template <class F>
void aid_edit(DocumentsPart& app, F&& change) {
  run_aid_edit(app, change);
}

}  // namespace

void run_aid_edit(DocumentsPart& app, const std::function<void(ViewAids&, const LoadedDocument&)>& change) {
  ViewAids* aids = live_view_aids(app);
  if (!aids) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  const AidsSnapshot before = capture_aids_snapshot(*aids, layers);
  change(*aids, app.live->content);
  if (auto record = diff_aids_snapshots(before, capture_aids_snapshot(*aids, layers))) {
    push_undo_entry(*app.live->content.undo_history, ViewAidsEntry{std::move(*record)});
    store_view_aids(app);
  }
}

void register_view_aid_routes(DocumentsPart& app, ActionRoutes& r) {
  DocumentsPart* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  // The view options of View > Show: saved with the settings at once.
  add(T::ToggleGrid, [a](AppAction&&) {
    a->settings.grid_on = !a->settings.grid_on.value_or(false);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  add(T::SetGridSpacing, [a](AppAction&& action) {
    const auto* spacing = action.get<std::uint32_t>();
    if (spacing == nullptr) return;
    a->settings.grid_spacing = std::clamp<std::uint32_t>(*spacing, 4, 512);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  add(T::SetCanvasScrollbars, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (on == nullptr) return;
    a->settings.show_scrollbars = *on != 0;
    if (MainUi* ui = ui_host_main_ui(*a)) ui->show_scrollbars = *on != 0;
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  // A guide through the middle of the canvas: 0 horizontal, 1 vertical.
  add(T::AddGuide, [a](AppAction&& action) {
    const auto* axis = action.get<std::uint8_t>();
    if (axis == nullptr || *axis > 1) return;
    aid_edit(*a, [vertical = *axis == 1](ViewAids& aids, const LoadedDocument& doc) {
      add_guide(aids, vertical, 0.5f * float(vertical ? doc.width : doc.height));
    });
  });
  add(T::ClearGuides, [a](AppAction&&) {
    aid_edit(*a, [](ViewAids& aids, const LoadedDocument&) { aids.guides.clear(); });
  });
  // One guide, by its index (the layers panel's row): its eye, and its remove button.
  add(T::ToggleGuideVisible, [a](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    if (index == nullptr) return;
    aid_edit(*a, [i = *index](ViewAids& aids, const LoadedDocument&) {
      if (i < aids.guides.size()) aids.guides[i].visible = !aids.guides[i].visible;
    });
  });
  add(T::RemoveGuide, [a](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    if (index == nullptr) return;
    aid_edit(*a, [i = *index](ViewAids& aids, const LoadedDocument&) {
      if (i < aids.guides.size()) aids.guides.erase(aids.guides.begin() + static_cast<std::ptrdiff_t>(i));
    });
  });
  // All hidden when any shows, else all shown.
  add(T::ToggleGuides, [a](AppAction&&) {
    aid_edit(*a, [](ViewAids& aids, const LoadedDocument&) {
      const bool any = std::any_of(aids.guides.begin(), aids.guides.end(), [](const Guide& g) { return g.visible; });
      for (Guide& g : aids.guides) g.visible = !any;
    });
  });
}

void add_view_aids_to_snap(DocumentsPart& app, SnapAids& snap, std::vector<SnapGuide>& guides) {
  ViewAids* aids = live_view_aids(app);
  if (!aids) return;
  guides.clear();
  for (const Guide& g : aids->guides) guides.push_back(SnapGuide{g.vertical, g.position, g.visible});
  snap.guides = guides;
  const auto usable = [](const LayerEditState& r) { return r.present && r.visible && r.kind != 0 && r.kind <= kMaxRulerKind; };
  const auto as_snap = [](const LayerEditState& r) {
    return SnapRuler{r.kind, {r.point_a[0], r.point_a[1]}, {r.point_b[0], r.point_b[1]}};
  };
  if (usable(aids->live_ruler)) {
    snap.ruler = as_snap(aids->live_ruler);
    return;
  }
  for (const auto& [id, r] : aids->layer_rulers)
    if (usable(r) && r.all_layers) {
      snap.ruler = as_snap(r);
      return;
    }
}

void draw_guides_overlay(CanvasPart& app, const UiRect& canvas) {
  ViewAids* aids = live_view_aids(app);
  if (!aids || aids->guides.empty()) return;
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), false);
  // Each guide crosses the whole canvas area along its canvas axis, turned with the view.
  const double reach = std::hypot(canvas.max.x - canvas.min.x, canvas.max.y - canvas.min.y);
  for (const Guide& g : aids->guides) {
    if (!g.visible) continue;
    const auto p = g.vertical ? mapping->to_window(g.position, 0.0) : mapping->to_window(0.0, g.position);
    const auto d = g.vertical ? mapping->y_axis : mapping->x_axis;
    const double length = std::hypot(d[0], d[1]);
    if (!(length > 0.0)) continue;
    // From the canvas edge both ways, far enough to leave the area whatever the pan.
    const double k = (reach + std::hypot(p[0] - canvas.min.x, p[1] - canvas.min.y)) / length;
    list->AddLine(ImVec2(float(p[0] - d[0] * k), float(p[1] - d[1] * k)), ImVec2(float(p[0] + d[0] * k), float(p[1] + d[1] * k)),
                  kGuideColor, 1.0f);
  }
  list->PopClipRect();
}

void draw_grid_overlay(CanvasPart& app, const UiRect& canvas) {
  if (!app.live || !app.settings.grid_on.value_or(false)) return;
  const auto mapping = view_mapping(app);
  if (!mapping || !(mapping->scale > 0.0)) return;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  const double spacing = effective_grid_spacing(app.settings);
  // Every n-th line, n a power of two, so the lines keep their canvas positions while zooming.
  std::uint32_t every = 1;
  while (spacing * every * mapping->scale < kGridMinGap && every < (1u << 20)) every *= 2;
  const double step = spacing * every;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  auto line = [&](double x0, double y0, double x1, double y1) {
    const auto a = mapping->to_window(x0, y0), b = mapping->to_window(x1, y1);
    list->AddLine(ImVec2(float(a[0]), float(a[1])), ImVec2(float(b[0]), float(b[1])), kGridColor, 1.0f);
  };
  for (double x = step; x < w; x += step) line(x, 0.0, x, h);
  for (double y = step; y < h; y += step) line(0.0, y, w, y);
  list->PopClipRect();
}

}  // namespace quoril
