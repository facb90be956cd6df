/*
 * Turns what one frame saw of the pointer and the docks into dock changes and queued actions, and
 * separately decides how long the status message stays. Window movement is found by comparing the
 * surfaces collected now with those stored at the end of the previous call, so the drag state
 * lives in Docks between frames. A moved window is settled on the first call with no button down,
 * a dragged tab on the frame of the release.
 */
#include "ui/frame_rules.h"

#include <cmath>

namespace quoril {

namespace {

float distance(UiPoint a, UiPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool usable(const UiRect& r) { return r.is_finite() && r.is_valid(); }

// The 8 unit margin keeps a drop just past the edge from counting: with a right edge at 1920, x =
// 1925 is still inside and x = 1929 is outside.
bool far_outside(const UiRect& screen, UiPoint p) {
  return p.x < screen.min.x - 8.0f || p.x > screen.max.x + 8.0f || p.y < screen.min.y - 8.0f || p.y > screen.max.y + 8.0f;
}

// The board leaves the main window where the pointer let it go.
AppAction pop_out_reference_board(UiPoint at) {
  return AppAction{ActionTag::PopOutReferenceBoard, RecordPayload::of(at)};
}

}  // namespace

// Each surface gets an entry, even an empty one, which has no tabs. Only a floating window with a
// known screen rectangle fills in `rect`.
std::vector<SurfaceSnapshot> collect_surfaces(const Docks& docks) {
  std::vector<SurfaceSnapshot> out;
  for (const DockState* dock : {&docks.main, &docks.left}) {
    for (const DockSurface& s : dock->surfaces) {
      SurfaceSnapshot snap;
      if (s.kind != DockSurface::Kind::Empty) snap.tabs = tree_tabs(s.tree);
      if (s.kind == DockSurface::Kind::Window && s.window.screen_rect) snap.rect = *s.window.screen_rect;
      out.push_back(std::move(snap));
    }
  }
  return out;
}

bool apply_panel_drag_rules(Docks& docks, const DragObservation& seen, std::vector<AppAction>& actions) {
  bool changed = false;
  const std::vector<SurfaceSnapshot> current = collect_surfaces(docks);

  // A floating window moved with the pointer.
  if (seen.any_button_down) {
    for (const SurfaceSnapshot& now : current) {
      if (now.tabs.empty()) continue;
      const SurfaceSnapshot* before = nullptr;
      // The front tab identifies a window across frames, so the match holds when surfaces change
      // their position in the list.
      for (const SurfaceSnapshot& p : docks.surfaces_previous)
        if (!p.tabs.empty() && p.tabs.front() == now.tabs.front()) {
          before = &p;
          break;
        }
      if (!before || !usable(now.rect) || !usable(before->rect)) continue;
      const float moved = distance(now.rect.min, before->rect.min);
      const float resized = distance({now.rect.width(), now.rect.height()}, {before->rect.width(), before->rect.height()});
      // A window whose size changed is being resized, not moved: dragging its left edge shifts min
      // too, and must not count as travel.
      if (!(moved > 0.5f) || !(resized < 0.5f)) continue;
      if (docks.moved_window_tab == now.tabs.front()) {
        // The sum is the path travelled, not the displacement: 5 to the right and 5 back give 10,
        // which passes the threshold of 8 below.
        docks.moved_window_distance += moved;
      } else {
        docks.moved_window_tab = now.tabs.front();
        docks.moved_window_distance = moved;
      }
      // Kept for the drop, which is judged at this point and not at the pointer of the release
      // frame.
      if (seen.pointer) docks.moved_window_point = *seen.pointer;
    }
  } else if (docks.moved_window_tab) {
    const PanelTab first = *docks.moved_window_tab;
    docks.moved_window_tab.reset();
    if (docks.moved_window_distance > 8.0f) {
      std::vector<PanelTab> tabs;
      // The window is looked up again by its front tab, so all the tabs it holds now move
      // together.
      for (const SurfaceSnapshot& s : current)
        if (!s.tabs.empty() && s.tabs.front() == first) {
          tabs = s.tabs;
          break;
        }
      const UiPoint p = docks.moved_window_point;
      if (!tabs.empty() && seen.left_drop_zone.contains(p)) {
        move_panel_tabs_to_dock(docks, tabs, DockSide::Left);
        if (!seen.left_dock_shown_previous) actions.push_back(make_action<ActionTag::ShowLeftPanels>(std::uint8_t{1}));
        // Clearing this keeps the tab rule below from handling the same release a second time.
        docks.dragged_from.reset();
        changed = true;
      } else if (!tabs.empty() && seen.right_drop_zone.contains(p)) {
        move_panel_tabs_to_dock(docks, tabs, DockSide::Main);
        docks.dragged_from.reset();
        changed = true;
      } else if (first == PanelTab::Reference && far_outside(seen.screen, p)) {
        move_panel_tabs_to_dock(docks, {PanelTab::Reference}, DockSide::Main);
        actions.push_back(pop_out_reference_board(p));
        changed = true;
      }
    }
  }

  // A dragged tab let go.
  if (seen.released_this_frame && docks.dragged_from && docks.dragged_tab) {
    const DockSide from = *docks.dragged_from;
    const PanelTab tab = *docks.dragged_tab;
    docks.dragged_from.reset();
    docks.dragged_tab.reset();
    if (seen.pointer) {
      const UiPoint p = *seen.pointer;
      if (seen.left_drop_zone.contains(p)) {
        // A tab let go over the visible left dock it came from stays put; if that dock was hidden,
        // the drop still moves the tab and shows the dock.
        if (!(from == DockSide::Left && seen.left_dock_shown_previous)) {
          move_panel_tabs_to_dock(docks, {tab}, DockSide::Left);
          if (!seen.left_dock_shown_previous) actions.push_back(make_action<ActionTag::ShowLeftPanels>(std::uint8_t{1}));
          changed = true;
        }
      } else if (seen.right_drop_zone.contains(p)) {
        // A tab that already belongs to the main dock is moved only when the tree of its first
        // surface has no tabs left.
        if (from == DockSide::Left || tree_tab_count(docks.main.surfaces[0].tree) == 0) {
          move_panel_tabs_to_dock(docks, {tab}, DockSide::Main);
          changed = true;
        }
      } else if (tab == PanelTab::Reference && far_outside(seen.screen, p)) {
        actions.push_back(pop_out_reference_board(p));
        changed = true;
      } else if (seen.canvas_viewport.contains(p)) {
        float_panel_tab(docks, tab, p);
        changed = true;
      }
    }
  } else if (seen.released_this_frame) {
    docks.dragged_from.reset();
    docks.dragged_tab.reset();
  }

  // Taken after the rules have run, so the next frame compares against the docks as they were left
  // here.
  docks.surfaces_previous = collect_surfaces(docks);
  return changed;
}

StatusVerdict advance_status_message(StatusBarMessage& m, std::chrono::steady_clock::time_point now,
                                     std::optional<std::chrono::nanoseconds>& repaint_in) {
  using namespace std::chrono;
  if (!m.shown_since) m.shown_since = now;
  if (now < *m.shown_since) return StatusVerdict::Show;  // the clock went back: wait for a measurable frame
  // Level 1 gives 9 seconds. At 8.9 seconds the elapsed time truncates to 8, so the message stays
  // and `repaint_in` becomes 0.1 seconds; `repaint_in` is left alone on the other returns.
  const auto limit = seconds(m.level * 5 + 4);
  const auto whole = duration_cast<seconds>(now - *m.shown_since);
  if (whole >= limit) return StatusVerdict::Remove;
  repaint_in = *m.shown_since + limit - now;
  return StatusVerdict::Show;
}

}  // namespace quoril
