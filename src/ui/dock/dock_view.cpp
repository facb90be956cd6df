/*
 * Draws one dock for the current frame, its main area first and its floating windows after, then
 * turns a press on a tab into a drag and a drop. show_dock_area passes a ViewState through the
 * helpers: draw_tree walks a surface's node array, draw_leaf paints a leaf and records it as a
 * drop target, and target_at searches those records, so drawing has to finish before a drop is
 * resolved. Presses last between frames in the context's memory, while the running drag sits in
 * Docks. drop_into edits the dock and puts the old state back if a step fails.
 */
#include "ui/dock/dock_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// A press on a tab that may become a drag.
struct TabPress {
  // The panel itself is kept rather than its index in a leaf, so the record still names the same
  // tab if the layout changes before it is read.
  PanelTab tab = PanelTab::Layers;
  DockSide side = DockSide::Main;
  // Pointer position at the press. The drag distance is measured from here, and eject_tab receives
  // it from the menu's record.
  UiPoint at;
};

// A leaf that a tab can be dropped on, as indices into dock.surfaces and that surface's
// tree.nodes. The indices hold only while the layout stays as it was drawn, so drop_into stops
// relying on them once it has removed the tab.
struct DropTarget {
  std::uint32_t surface = 0;
  std::uint32_t node = 0;
  DropPlace place = DropPlace::Into;
  UiRect leaf;
};

// The keys are the same for every dock drawn with one context, which is why TabPress carries its
// side and readers compare it with their own.
constexpr std::uint64_t kTabPressId = ui_id("dock.tab_press");
constexpr std::uint64_t kTabMenuId = ui_id("dock.tab_menu");

ImU32 col(Rgba8 c) { return straight_color(c); }
ImVec2 v(UiPoint p) { return {p.x, p.y}; }
UiPoint p(ImVec2 v) { return {v.x, v.y}; }

// Lives for one show_dock_area call. The dock member refers to the entry inside docks, so edits
// made through it change the real layout at once.
struct ViewState {
  UiContext& context;
  Docks& docks;
  const DockViewInput& in;
  const DockViewHost& host;
  DockState& dock;
  bool changed = false;
  std::vector<DropTarget> targets;  // every leaf of this dock, for the drop
};

// The grab strip is 6 points wide and centred on the split, while the visible line is 1 point. A
// changed fraction is stored after this frame's leaves were laid out, so it shows on the next
// frame, which request_now asks for.
void draw_splitter(ViewState& s, DockTree& tree, std::size_t index, const UiRect& rect) {
  DockNode& node = tree.nodes[index];
  const bool horizontal = node.kind == DockNode::Kind::Horizontal;
  const float size = horizontal ? rect.width() : rect.height();
  const float at = (horizontal ? rect.min.x : rect.min.y) + size * node.split.fraction;
  const ImVec2 a = horizontal ? ImVec2(at - 3, rect.min.y) : ImVec2(rect.min.x, at - 3);
  const ImVec2 b = horizontal ? ImVec2(6, rect.height()) : ImVec2(rect.width(), 6);
  ImGui::SetCursorScreenPos(a);
  // The node index keeps the "##split" ids of several splitters in one tree apart.
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("##split", b);
  ImGui::PopID();
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
  if (hot) ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  // The size test also keeps the divisions by size below away from zero.
  if (ImGui::IsItemActive() && size > 1) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const float pos = horizontal ? m.x - rect.min.x : m.y - rect.min.y;
    // Each side keeps at least 80 points where there is room. At size 400 the share is 0.2, so the
    // fraction stays within 0.2 to 0.8. At size 100 it would be 0.8, so the 0.45 cap takes over
    // and leaves 0.45 to 0.55, which keeps the lower clamp bound under the upper one.
    const float min_share = std::min(0.45f, 80.0f / size);
    const float f = std::clamp(pos / size, min_share, 1.0f - min_share);
    // Holding the splitter still changes nothing and so asks for no further frames.
    if (std::fabs(f - node.split.fraction) > 1e-6f) {
      node.split.fraction = f;
      s.context.repaint().request_now();
    }
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba8 line = hot ? s.in.palette.border_hover_color : s.in.palette.border_color;
  if (horizontal) {
    dl->AddLine(ImVec2(at, rect.min.y), ImVec2(at, rect.max.y), col(line), 1.0f);
  } else {
    dl->AddLine(ImVec2(rect.min.x, at), ImVec2(rect.max.x, at), col(line), 1.0f);
  }
}

// Besides painting, this writes the leaf's rect and viewport back into the tree.
// fit_dock_tab_titles later reads the rect to decide which titles fit.
void draw_leaf(ViewState& s, std::uint32_t surface, DockTree& tree, std::size_t index, const UiRect& rect) {
  DockLeaf& leaf = tree.nodes[index].leaf;
  leaf.rect = rect;
  // Recorded even for a leaf without tabs. The place is a placeholder that target_at replaces once
  // the pointer position is known.
  s.targets.push_back({surface, static_cast<std::uint32_t>(index), DropPlace::Into, rect});
  const UiPalette& pal = s.in.palette;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const UiRect bar = UiRect::from_min_max(rect.min.x, rect.min.y, rect.max.x, rect.min.y + kDockTabBarHeight);
  dl->AddRectFilled(v(bar.min), v(bar.max), col(pal.bar_color));
  dl->AddLine(ImVec2(bar.min.x, bar.max.y - 0.5f), ImVec2(bar.max.x, bar.max.y - 0.5f), col(pal.border_color));
  // Brings a stale index back into range before leaf.tabs[leaf.active] is read below: with 3 tabs
  // and active 5 it becomes 2. An empty leaf is left alone, since size() - 1 would wrap around.
  if (!leaf.tabs.empty() && leaf.active >= leaf.tabs.size()) leaf.active = static_cast<std::uint32_t>(leaf.tabs.size() - 1);

  dl->PushClipRect(v(bar.min), v(bar.max), true);
  // Tab widgets are identified by (surface, node, tab): equal tab numbers in two leaves
  // must not share an id.
  ImGui::PushID(static_cast<int>(surface));
  ImGui::PushID(static_cast<int>(index));
  float x = bar.min.x + 4;
  for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
    const PanelTab tab = leaf.tabs[t];
    const std::string title = s.in.titles ? title_for(*s.in.titles, tab) : panel_full_label(tab);
    // The text gets 8 points on either side. fit_dock_tab_titles adds the same 16 when it
    // measures, so the two must change together.
    const float w = ImGui::CalcTextSize(title.c_str()).x + 16.0f;
    const UiRect r = UiRect::from_min_max(x, bar.min.y + 3, x + w, bar.max.y);
    ImGui::SetCursorScreenPos(v(r.min));
    ImGui::PushID(static_cast<int>(t));
    ImGui::InvisibleButton("##tab", ImVec2(w, r.height()), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    // The button accepts both mouse buttons, so activation alone could come from a right click.
    // The tab is chosen on the press, not the release, and the same press is stored as the
    // possible start of a drag.
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      leaf.active = static_cast<std::uint32_t>(t);
      s.context.memory().set(kTabPressId, TabPress{tab, s.in.side, p(ImGui::GetIO().MousePos)});
    }
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
      s.context.memory().set(kTabMenuId, TabPress{tab, s.in.side, p(ImGui::GetIO().MousePos)});
      ImGui::OpenPopup("##dock_tab_menu", ImGuiPopupFlags_NoOpenOverExistingPopup);
    }
    ImGui::PopID();
    const bool active = t == leaf.active;
    if (active) dl->AddRectFilled(v(r.min), v(r.max), col(pal.panel_color), 4.0f, ImDrawFlags_RoundCornersTop);
    const Rgba8 text = active || hovered ? pal.text_color : pal.text_weak_color;
    dl->AddText(ImVec2(r.min.x + 8, r.min.y + (r.height() - ImGui::GetFontSize()) * 0.5f), col(text), title.c_str());
    x += w;
  }
  ImGui::PopID();
  ImGui::PopID();
  dl->PopClipRect();

  const UiRect body = UiRect::from_min_max(rect.min.x, bar.max.y, rect.max.x, rect.max.y);
  // Set before the early return, so a leaf with no tabs or no room still has an up-to-date
  // viewport.
  leaf.viewport = body;
  if (leaf.tabs.empty() || body.height() <= 1 || body.width() <= 1) return;
  const PanelTab shown = leaf.tabs[leaf.active];
  ImGui::SetCursorScreenPos(v(body.min));
  ImGui::PushID(static_cast<int>(index));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(pal.panel_color)));
  // The id comes from the panel and the side, not from the leaf, so a panel moved to another leaf
  // of the same window keeps its child region and the scroll position that goes with it.
  if (ImGui::BeginChild(static_cast<ImGuiID>(ui_id(panel_stored_name(shown)) ^ static_cast<std::uint64_t>(s.in.side)),
                        ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoSavedSettings)) {
    if (s.host.draw_body) s.host.draw_body(shown, s.in.side);
  }
  // EndChild must be called even when BeginChild returned false, unlike EndPopup in tab_menu.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopID();
}

// Lays the tree out in the rectangle, depth first with an explicit stack.
void draw_tree(ViewState& s, std::uint32_t surface, DockTree& tree, const UiRect& area) {
  if (tree.nodes.empty()) return;
  std::vector<std::pair<std::size_t, UiRect>> stack{{0, area}};
  std::vector<std::pair<std::size_t, UiRect>> splits;
  while (!stack.empty()) {
    auto [i, rect] = stack.back();
    stack.pop_back();
    if (i >= tree.nodes.size()) continue;
    DockNode& node = tree.nodes[i];
    if (node.kind == DockNode::Kind::Leaf) {
      draw_leaf(s, surface, tree, i, rect);
    } else if (node.is_split()) {
      node.split.rect = rect;
      const bool horizontal = node.kind == DockNode::Kind::Horizontal;
      const float f = std::clamp(node.split.fraction, 0.0f, 1.0f);
      UiRect first = rect, second = rect;
      // Both halves share one rounded edge, so no gap or overlap appears between them. A
      // horizontal split of 0 to 401 at 0.3 gives 120.3, rounded to 120: the first half is 0 to
      // 120 and the second 120 to 401.
      if (horizontal) {
        first.max.x = second.min.x = std::round(rect.min.x + rect.width() * f);
      } else {
        first.max.y = second.min.y = std::round(rect.min.y + rect.height() * f);
      }
      // The second child goes on first, so the first child is popped and drawn before it.
      stack.push_back({2 * i + 2, second});
      stack.push_back({2 * i + 1, first});
      splits.push_back({i, rect});
    }
  }
  // Splitters wait until all leaves are done, so their lines land in the draw list after the tab
  // bar fills and a changed fraction cannot affect a layout that is half drawn.
  for (auto& [i, rect] : splits) draw_splitter(s, tree, i, rect);
}

// Surface 0 is the dock's main tree, drawn by show_dock_area, so windows start at 1. They are
// drawn after it, which puts their leaves later in the target list, and target_at depends on that
// order.
void show_windows(ViewState& s) {
  const UiPalette& pal = s.in.palette;
  for (std::uint32_t si = 1; si < s.dock.surfaces.size(); ++si) {
    DockSurface& surface = s.dock.surfaces[si];
    if (surface.kind != DockSurface::Kind::Window || surface.tree.nodes.empty()) continue;
    DockWindowState& w = surface.window;
    const std::vector<PanelTab> tabs = tree_tabs(surface.tree);
    // The toolkit takes the window's identity from "###" onwards, so the visible title can follow
    // the first tab without making a new window. Side and surface index keep the windows of the
    // two docks apart.
    const std::string name = std::string(tabs.empty() ? tr("dock.window.untitled") : panel_title(tabs.front())) + "###dock_window_" +
                             std::to_string(static_cast<int>(s.in.side)) + "_" + std::to_string(si);
    // The toolkit keeps no settings of its own for these windows, so a window it has not seen
    // yet this run (after a restart) reopens where the dock record last saw it.
    if (!w.next_position && !w.next_size && w.screen_rect && !ImGui::FindWindowByName(name.c_str())) {
      if (const auto r = restored_window_rect(*w.screen_rect, s.in.screen)) {
        ImGui::SetNextWindowPos(v(r->min), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(r->width(), r->height()), ImGuiCond_Always);
      }
    }
    // A requested position or size is applied once and then cleared. If it stayed,
    // ImGuiCond_Always would force it every frame and the user could not move or resize the
    // window.
    if (w.next_position) ImGui::SetNextWindowPos(v(*w.next_position), ImGuiCond_Always);
    if (w.next_size) ImGui::SetNextWindowSize(v(*w.next_size), ImGuiCond_Always);
    w.next_position.reset();
    w.next_size.reset();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(col(pal.panel_color)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetNextWindowSizeConstraints(v(kDockWindowMinSize), ImVec2(FLT_MAX, FLT_MAX));
    const bool open = ImGui::Begin(name.c_str(), nullptr,
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already used the padding and background, so they are popped here and the panels
    // inside do not inherit zero padding.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // Kept on screen: at least the title bar stays reachable.
    ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. On a screen from 0 to 1000, a window 300 wide may start at 0 to 700, and one 1200
    // wide is held at 0. Vertically only 30 points must stay above the bottom edge, so on a screen
    // 800 high y can reach 770.
    const ImVec2 clamped(std::clamp(pos.x, s.in.screen.min.x, std::max(s.in.screen.min.x, s.in.screen.max.x - size.x)),
                         std::clamp(pos.y, s.in.screen.min.y, std::max(s.in.screen.min.y, s.in.screen.max.y - 30.0f)));
    if (clamped.x != pos.x || clamped.y != pos.y) {
      ImGui::SetWindowPos(clamped);
      pos = clamped;
    }
    // Holds the position after clamping. This is the record the restore step above uses when the
    // toolkit does not know the window yet.
    w.screen_rect = UiRect::from_min_size(pos.x, pos.y, size.x, size.y);
    w.is_new = false;
    if (open) {
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      draw_tree(s, si, surface.tree, UiRect::from_min_size(min.x, min.y, avail.x, avail.y));
    }
    ImGui::End();
  }
}

// The first pass runs backwards because windows are recorded after the main area, so a window's
// leaf wins over a docked leaf beneath it.
std::optional<DropTarget> target_at(const ViewState& s, UiPoint pt) {
  // A leaf under the pointer wins; else the nearest leaf within reach of its edge.
  std::optional<DropTarget> best;
  float best_distance = kDockDropReach;
  for (auto it = s.targets.rbegin(); it != s.targets.rend(); ++it) {
    if (it->leaf.contains(pt)) {
      DropTarget t = *it;
      t.place = drop_place(t.leaf, pt).value_or(DropPlace::Into);
      return t;
    }
  }
  for (const DropTarget& t : s.targets) {
    // The distance is the larger of the two axis gaps and is zero on an axis where the pointer
    // lies within the leaf. For a leaf 200 by 100 at the origin, the point (230, 110) has gaps 30
    // and 10, so the distance is 30, within the reach of 36, and drop_place answers Right.
    const float dx = std::max({t.leaf.min.x - pt.x, 0.0f, pt.x - t.leaf.max.x});
    const float dy = std::max({t.leaf.min.y - pt.y, 0.0f, pt.y - t.leaf.max.y});
    const float d = std::max(dx, dy);
    if (d <= best_distance) {
      best_distance = d;
      best = t;
      best->place = drop_place(t.leaf, pt).value_or(DropPlace::Into);
    }
  }
  return best;
}

// The half shown for a side drop matches the 0.5 fraction that drop_into passes to split_leaf.
UiRect preview_rect(const DropTarget& t) {
  UiRect r = t.leaf;
  switch (t.place) {
    case DropPlace::Into: break;
    case DropPlace::Left: r.max.x = r.min.x + r.width() * 0.5f; break;
    case DropPlace::Right: r.min.x = r.max.x - r.width() * 0.5f; break;
    case DropPlace::Above: r.max.y = r.min.y + r.height() * 0.5f; break;
    case DropPlace::Below: r.min.y = r.max.y - r.height() * 0.5f; break;
  }
  return r;
}

// Carries out a drop of the dragged tab onto one of this dock's leaves.
bool drop_into(ViewState& s, PanelTab tab, const DropTarget& target) {
  auto source = find_tab(s.dock, tab);
  if (!source) return false;
  DockTree& target_tree = s.dock.surfaces[target.surface].tree;
  const DockLeaf& target_leaf = target_tree.nodes[target.node].leaf;
  const bool same_leaf = source->surface == target.surface && source->node == target.node;
  // Dropping a tab into its own leaf moves nothing, and a leaf holding only that tab has nothing
  // left to split from.
  if (same_leaf && (target.place == DropPlace::Into || target_leaf.tabs.size() < 2)) return false;
  // The target is found again after the removal by a tab it keeps (a tab is in a dock once).
  std::optional<PanelTab> anchor;
  for (PanelTab t : target_leaf.tabs)
    if (t != tab) {
      anchor = t;
      break;
    }
  if (!anchor) return false;
  // A full copy, because removal and split can each reshape the tree. It is moved back if a later
  // step fails.
  DockState before = s.dock;
  remove_tab_at(s.dock, *source);
  auto at = find_tab(s.dock, *anchor);
  if (!at) {
    s.dock = std::move(before);
    return false;
  }
  DockTree& tree = s.dock.surfaces[at->surface].tree;
  if (target.place == DropPlace::Into) {
    DockLeaf& leaf = tree.nodes[at->node].leaf;
    leaf.tabs.push_back(tab);
    leaf.active = static_cast<std::uint32_t>(leaf.tabs.size() - 1);
    return true;
  }
  const SplitDirection d = target.place == DropPlace::Left    ? SplitDirection::Left
                           : target.place == DropPlace::Right ? SplitDirection::Right
                           : target.place == DropPlace::Above ? SplitDirection::Above
                                                              : SplitDirection::Below;
  if (!split_leaf(tree, at->node, d, 0.5f, {tab})) {
    s.dock = std::move(before);
    return false;
  }
  return true;
}

void tab_menu(ViewState& s) {
  if (!ImGui::BeginPopup("##dock_tab_menu")) return;
  const TabPress* press = s.context.memory().get<TabPress>(kTabMenuId);
  // The record may belong to the other side, so each dock answers only for its own tabs.
  if (press && press->side == s.in.side) {
    const PanelTab tab = press->tab;
    if (s.host.tab_menu) s.host.tab_menu(tab, s.in.side);
    // The dock's own entries: float (not for a window's only tab) and close.
    const auto at = find_tab(s.dock, tab);
    // Surface 0 never counts as a window here, so the last tab of the main area can still be
    // floated.
    const bool only_in_window =
        at && at->surface != 0 && tree_tab_count(s.dock.surfaces[at->surface].tree) == 1;
    if (!only_in_window && ImGui::MenuItem(s.dock.translations.eject_button.c_str()) && s.host.eject_tab)
      s.host.eject_tab(tab, s.in.side, press->at);
    if (ImGui::MenuItem(s.dock.translations.close_button.c_str()) && s.host.close_tab) s.host.close_tab(tab, s.in.side);
  }
  ImGui::EndPopup();
}

}  // namespace

// Sides are tested before top and bottom, so corners count as Left or Right. In a leaf 400 by 300
// at the origin, (50, 280) gives fx 0.125 and is Left although fy is 0.93, while (200, 20) lies in
// the tab bar and is Into. The empty test also guards the divisions by width and height.
std::optional<DropPlace> drop_place(const UiRect& leaf, UiPoint pt) {
  if (!leaf.is_finite() || leaf.is_empty()) return std::nullopt;
  // Outside the leaf (within reach): beside it on that side.
  if (pt.x < leaf.min.x) return DropPlace::Left;
  if (pt.x > leaf.max.x) return DropPlace::Right;
  if (pt.y < leaf.min.y) return DropPlace::Above;
  if (pt.y > leaf.max.y) return DropPlace::Below;
  if (pt.y <= leaf.min.y + kDockTabBarHeight) return DropPlace::Into;
  const float fx = (pt.x - leaf.min.x) / leaf.width();
  const float fy = (pt.y - leaf.min.y) / leaf.height();
  if (fx < 0.25f) return DropPlace::Left;
  if (fx > 0.75f) return DropPlace::Right;
  if (fy < 0.25f) return DropPlace::Above;
  if (fy > 0.75f) return DropPlace::Below;
  return DropPlace::Into;
}

bool show_dock_area(UiContext& context, Docks& docks, const DockViewInput& in, const DockViewHost& host) {
  // Binds the dock of the requested side and starts with no targets; the draw calls below fill
  // them.
  ViewState s{context, docks, in, host, docks.side(in.side), false, {}};
  ImGui::PushID(static_cast<int>(in.side) + 1);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(v(in.area.min), v(in.area.max), col(in.palette.panel_color));
  if (!s.dock.surfaces.empty()) draw_tree(s, 0, s.dock.surfaces[0].tree, in.area);
  // The dock panel's own edge.
  dl->AddLine(ImVec2(in.area.min.x + 0.5f, in.area.min.y), ImVec2(in.area.min.x + 0.5f, in.area.max.y),
              col(in.palette.border_color));
  tab_menu(s);
  ImGui::PopID();
  show_windows(s);

  // Tab drags: a press on a tab becomes a drag once the pointer moved past the click slop.
  const ImGuiIO& io = ImGui::GetIO();
  if (const TabPress* press = context.memory().get<TabPress>(kTabPressId); press && press->side == in.side) {
    if (io.MouseDown[0]) {
      const float dx = io.MousePos.x - press->at.x, dy = io.MousePos.y - press->at.y;
      // A drag already running is never replaced, and small movements during a click do not start
      // one.
      if (!docks.dragged_from && std::hypot(dx, dy) > io.MouseDragThreshold) {
        docks.dragged_tab = press->tab;
        docks.dragged_from = in.side;
      }
    } else if (!io.MouseReleased[0]) {
      context.memory().remove(kTabPressId);
    }
  }
  // Only the dock the tab came from handles the drag, because drop_into looks the tab up in this
  // dock alone.
  if (docks.dragged_from == in.side && docks.dragged_tab) {
    const UiPoint mouse = p(io.MousePos);
    const std::optional<DropTarget> target = target_at(s, mouse);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    if (target && io.MouseDown[0]) {
      const UiRect r = preview_rect(*target).shrink(2);
      fg->AddRectFilled(v(r.min), v(r.max), col(scale_channels(in.palette.accent_color, 0.22f)), 4.0f);
      fg->AddRect(v(r.min), v(r.max), col(in.palette.accent_color), 4.0f, 0, 1.5f);
    }
    if (io.MouseDown[0]) {
      const std::string label = panel_full_label(*docks.dragged_tab);
      const ImVec2 size = ImGui::CalcTextSize(label.c_str());
      const ImVec2 at(io.MousePos.x + 12, io.MousePos.y + 8);
      fg->AddRectFilled(at, ImVec2(at.x + size.x + 16, at.y + size.y + 8), col(in.palette.window_color), 4.0f);
      fg->AddRect(at, ImVec2(at.x + size.x + 16, at.y + size.y + 8), col(in.palette.border_strong_color), 4.0f);
      // Drawn again when the pointer moves or lets go, each of which wakes the window: a tab
      // held still asks for no frame.
      fg->AddText(ImVec2(at.x + 8, at.y + 4), col(in.palette.text_color), label.c_str());
    } else if (io.MouseReleased[0]) {
      context.memory().remove(kTabPressId);
      // A completed drop ends the drag here. If there is no target or the drop is refused,
      // dragged_tab and dragged_from stay set for the caller to deal with.
      if (target && drop_into(s, *docks.dragged_tab, *target)) {
        normalise_docks(docks);
        docks.dragged_from.reset();
        docks.dragged_tab.reset();
        s.changed = true;
      }
    }
  }
  return s.changed;
}

}  // namespace quoril
