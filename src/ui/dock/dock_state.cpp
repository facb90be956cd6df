/*
 * Edits and searches dock trees stored as flat arrays, where a node's index alone fixes its parent
 * and children. Moving a subtree therefore means giving each of its nodes a new index. Splitting
 * and removing leaves do this in the same way: they clear the affected positions in a working
 * copy, copy the subtree over from the untouched array, swap the copy in and trim it. Node, tab
 * and surface indices held by a caller may be stale after any change. dock_state_is_valid checks a
 * whole state against the rules the edits rely on.
 */
#include "ui/dock/dock_state.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// Past the end and Empty count as the same thing, so callers can ask about a child such as 2 * i +
// 1 without checking bounds first.
bool has_node(const DockTree& t, std::size_t i) { return i < t.nodes.size() && t.nodes[i].kind != DockNode::Kind::Empty; }

// Only Empty nodes at the end can go; one in the middle holds the place of the nodes after it.
void trim(DockTree& t) {
  while (!t.nodes.empty() && t.nodes.back().kind == DockNode::Kind::Empty) t.nodes.pop_back();
  if (t.focused_node && !has_node(t, *t.focused_node)) t.focused_node.reset();
}

// Fills any gap with Empty nodes. The array grows to i + 1 entries whatever i is, so callers check
// against kDockMaxNodes beforehand.
void put(std::vector<DockNode>& nodes, std::size_t i, DockNode node) {
  if (i >= nodes.size()) nodes.resize(i + 1);
  nodes[i] = std::move(node);
}

// Copies the subtree at `from` in `src` to position `to` in `dst`.
void copy_subtree(const std::vector<DockNode>& src, std::size_t from, std::vector<DockNode>& dst, std::size_t to) {
  // Explicit stack: trees come from stored records too.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{from, to}};
  // src and dst must be different arrays, because old and new positions overlap: moving node 0 to
  // 1 writes over the left child before it has been read. Only occupied nodes are written, so the
  // target area has to be cleared first.
  while (!stack.empty()) {
    auto [f, t] = stack.back();
    stack.pop_back();
    if (f >= src.size() || src[f].kind == DockNode::Kind::Empty) continue;
    put(dst, t, src[f]);
    if (src[f].is_split()) {
      // The same step is taken on both sides. When node 0 moves to 2, its children 1 and 2 land at
      // 5 and 6.
      stack.push_back({2 * f + 1, 2 * t + 1});
      stack.push_back({2 * f + 2, 2 * t + 2});
    }
  }
}

// The index of the highest node the subtree at `from` would need at `to`.
std::size_t highest_index_after_move(const std::vector<DockNode>& src, std::size_t from, std::size_t to) {
  std::size_t highest = to;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{from, to}};
  while (!stack.empty()) {
    auto [f, t] = stack.back();
    stack.pop_back();
    if (f >= src.size() || src[f].kind == DockNode::Kind::Empty) continue;
    highest = std::max(highest, t);
    // Stops descending once the limit is reached. The result may then be lower than the true
    // highest index, but it is already at or over kDockMaxNodes, which is all split_at needs to
    // know.
    if (src[f].is_split() && t < kDockMaxNodes) {
      stack.push_back({2 * f + 1, 2 * t + 1});
      stack.push_back({2 * f + 2, 2 * t + 2});
    }
  }
  return highest;
}

DockNode leaf_node(std::vector<PanelTab> tabs) {
  DockNode n;
  n.kind = DockNode::Kind::Leaf;
  n.leaf = new_leaf(std::move(tabs));
  return n;
}

// Keeps only the axis. Which side the new leaf takes is settled by new_goes_first through the
// child index.
DockNode split_node(SplitDirection d, float fraction) {
  DockNode n;
  n.kind = d == SplitDirection::Left || d == SplitDirection::Right ? DockNode::Kind::Horizontal : DockNode::Kind::Vertical;
  n.split.fraction = fraction;
  return n;
}

// The first child is the left or upper one, and fraction is always its share. Splitting to the
// Right with 0.25 thus leaves a quarter to the old content and gives the new leaf three quarters.
bool new_goes_first(SplitDirection d) { return d == SplitDirection::Left || d == SplitDirection::Above; }

// Turns the subtree at `node` into a split whose other child is a new leaf.
bool split_at(DockTree& tree, std::size_t node, SplitDirection d, float fraction, std::vector<PanelTab> tabs) {
  // Splitting node 1 to the Left puts the new leaf at 3 and the old content at 4; if node 1 was
  // itself a split, its children move from 3 and 4 to 9 and 10.
  const std::size_t old_child = new_goes_first(d) ? 2 * node + 2 : 2 * node + 1;
  const std::size_t new_child = new_goes_first(d) ? 2 * node + 1 : 2 * node + 2;
  // Decided before anything is changed, so a refusal leaves the tree as it was. A leaf at node 510
  // can still be split, into 1021 and 1022, but one at 511 would need index 1024.
  if (highest_index_after_move(tree.nodes, node, old_child) >= kDockMaxNodes || new_child >= kDockMaxNodes)
    return false;
  // tree.nodes stays intact as the source for copy_subtree until the finished copy replaces it.
  std::vector<DockNode> nodes = tree.nodes;
  // Clear the subtree's old positions, then copy it one level down.
  std::vector<std::size_t> stack{node};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    if (i >= nodes.size()) continue;
    // Read before the reset on the next line, which would make each node look childless and leave
    // its descendants behind.
    const bool split = nodes[i].is_split();
    nodes[i] = DockNode{};
    if (split) {
      stack.push_back(2 * i + 1);
      stack.push_back(2 * i + 2);
    }
  }
  copy_subtree(tree.nodes, node, nodes, old_child);
  put(nodes, node, split_node(d, fraction));
  put(nodes, new_child, leaf_node(std::move(tabs)));
  tree.nodes = std::move(nodes);
  // Splitting moves the focus to the new leaf, whichever node had it before.
  tree.focused_node = static_cast<std::uint32_t>(new_child);
  trim(tree);
  return true;
}

}  // namespace

DockLeaf new_leaf(std::vector<PanelTab> tabs) {
  DockLeaf leaf;
  leaf.tabs = std::move(tabs);
  return leaf;
}

// The main surface is created even without tabs, because a valid dock needs one at index 0.
DockState dock_with_tabs(std::vector<PanelTab> tabs) {
  DockState d;
  DockSurface main;
  main.kind = DockSurface::Kind::Main;
  if (!tabs.empty()) main.tree.nodes.push_back(leaf_node(std::move(tabs)));
  d.surfaces.push_back(std::move(main));
  return d;
}

// Node order runs level by level and not from left to right: if node 1 is a split and node 2 a
// leaf, the tabs of 2 come before those of 3 and 4.
std::vector<PanelTab> tree_tabs(const DockTree& tree) {
  std::vector<PanelTab> out;
  for (const DockNode& n : tree.nodes)
    if (n.kind == DockNode::Kind::Leaf) out.insert(out.end(), n.leaf.tabs.begin(), n.leaf.tabs.end());
  return out;
}

std::size_t tree_tab_count(const DockTree& tree) {
  std::size_t n = 0;
  for (const DockNode& node : tree.nodes)
    if (node.kind == DockNode::Kind::Leaf) n += node.leaf.tabs.size();
  return n;
}

// Returns the first match by surface, then node, then tab position. The location holds only until
// the dock is next changed.
std::optional<TabLocation> find_tab(const DockState& dock, PanelTab tab) {
  for (std::size_t s = 0; s < dock.surfaces.size(); ++s) {
    const DockSurface& surface = dock.surfaces[s];
    if (surface.kind == DockSurface::Kind::Empty) continue;
    for (std::size_t n = 0; n < surface.tree.nodes.size(); ++n) {
      const DockNode& node = surface.tree.nodes[n];
      if (node.kind != DockNode::Kind::Leaf) continue;
      for (std::size_t t = 0; t < node.leaf.tabs.size(); ++t)
        if (node.leaf.tabs[t] == tab)
          return TabLocation{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(t)};
    }
  }
  return std::nullopt;
}

bool dock_holds_tab(const DockState& dock, PanelTab tab) { return find_tab(dock, tab).has_value(); }

bool dock_has_any_tab(const DockState& dock) {
  for (const DockSurface& s : dock.surfaces)
    if (s.kind != DockSurface::Kind::Empty && tree_tab_count(s.tree) > 0) return true;
  return false;
}

// Surface 0 is the main area and is never removed. A slot in the middle is blanked so that later
// surfaces keep their index: of four surfaces, removing 1 leaves four, while removing 3 leaves
// three.
void remove_surface(DockState& dock, std::uint32_t surface) {
  if (surface == 0 || surface >= dock.surfaces.size()) return;
  if (surface + 1 == dock.surfaces.size()) {
    dock.surfaces.pop_back();
  } else {
    dock.surfaces[surface] = DockSurface{};
  }
  if (dock.focused_surface && *dock.focused_surface >= dock.surfaces.size()) dock.focused_surface.reset();
}

void remove_leaf(DockTree& tree, std::uint32_t node) {
  if (!has_node(tree, node)) return;
  // The root has no parent or sibling, and node - 1 would wrap below, so the whole tree is cleared
  // instead.
  if (node == 0) {
    tree.nodes.clear();
    tree.focused_node.reset();
    return;
  }
  const std::size_t parent = (node - 1) / 2;
  // Left children have odd indices and right children even ones: node 3 pairs with 4 under parent
  // 1.
  const std::size_t sibling = node % 2 == 1 ? node + 1 : node - 1;
  std::vector<DockNode> nodes = tree.nodes;
  // Clear the parent's whole subtree, then bring the sibling's subtree up into its place.
  std::vector<std::size_t> stack{parent};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    if (i >= nodes.size()) continue;
    const bool split = nodes[i].is_split();
    nodes[i] = DockNode{};
    if (split) {
      stack.push_back(2 * i + 1);
      stack.push_back(2 * i + 2);
    }
  }
  // The sibling may be a split itself. Removing node 1 moves node 2 to the root and its children
  // from 5 and 6 to 1 and 2; trim then cuts the array from seven nodes to three.
  copy_subtree(tree.nodes, sibling, nodes, parent);
  tree.nodes = std::move(nodes);
  if (tree.focused_node && (*tree.focused_node == node || !has_node(tree, *tree.focused_node)))
    tree.focused_node = static_cast<std::uint32_t>(parent);
  trim(tree);
}

void remove_tab_at(DockState& dock, TabLocation at) {
  // This and the next two checks make a location that no longer exists a no-op.
  if (at.surface >= dock.surfaces.size()) return;
  DockSurface& surface = dock.surfaces[at.surface];
  if (!has_node(surface.tree, at.node) || surface.tree.nodes[at.node].kind != DockNode::Kind::Leaf) return;
  DockLeaf& leaf = surface.tree.nodes[at.node].leaf;
  if (at.tab >= leaf.tabs.size()) return;
  leaf.tabs.erase(leaf.tabs.begin() + at.tab);
  // Removing a tab before the active one keeps the same tab active: active 2 becomes 1. Removing
  // the active tab selects its left neighbour, or the new first tab when it was the first.
  if (at.tab <= leaf.active && leaf.active > 0) --leaf.active;
  if (leaf.tabs.empty()) {
    // This replaces the node array, so the leaf reference is dead from here on.
    remove_leaf(surface.tree, at.node);
  } else if (leaf.active >= leaf.tabs.size()) {
    leaf.active = static_cast<std::uint32_t>(leaf.tabs.size() - 1);
  }
  // Only windows disappear when their tree runs empty; the main area stays, without nodes.
  if (surface.kind == DockSurface::Kind::Window && surface.tree.nodes.empty()) remove_surface(dock, at.surface);
}

bool remove_tab_everywhere(DockState& dock, PanelTab tab) {
  bool removed = false;
  // Searches afresh each time, since a removal can shift tabs, nodes and surfaces. Each round
  // erases one tab, so the loop ends.
  while (auto at = find_tab(dock, tab)) {
    remove_tab_at(dock, *at);
    removed = true;
  }
  return removed;
}

void add_tab_to_main(DockState& dock, PanelTab tab) {
  if (dock.surfaces.empty() || dock.surfaces[0].kind != DockSurface::Kind::Main) {
    DockSurface main;
    main.kind = DockSurface::Kind::Main;
    dock.surfaces.insert(dock.surfaces.begin(), std::move(main));
  }
  DockTree& tree = dock.surfaces[0].tree;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    DockNode& n = tree.nodes[i];
    // An Empty node qualifies only as the root or directly below a split; anywhere else the new
    // leaf would have no split above it.
    if (n.kind == DockNode::Kind::Empty &&
        (i == 0 || (has_node(tree, (i - 1) / 2) && tree.nodes[(i - 1) / 2].is_split()))) {
      // An empty node reached before any leaf: it becomes the leaf.
      n = leaf_node({tab});
      tree.focused_node = static_cast<std::uint32_t>(i);
      return;
    }
    if (n.kind == DockNode::Kind::Leaf) {
      n.leaf.tabs.push_back(tab);
      n.leaf.active = static_cast<std::uint32_t>(n.leaf.tabs.size() - 1);
      tree.focused_node = static_cast<std::uint32_t>(i);
      return;
    }
  }
  // Reached when the tree has no nodes, so the tab gets a root leaf.
  tree.nodes.assign(1, leaf_node({tab}));
  tree.focused_node = 0;
}

bool split_root(DockTree& tree, SplitDirection d, float fraction, std::vector<PanelTab> tabs) {
  // With nothing to split, the tabs become the root leaf, and direction and fraction go unused.
  if (tree.nodes.empty() || tree.nodes[0].kind == DockNode::Kind::Empty) {
    tree.nodes.assign(1, leaf_node(std::move(tabs)));
    tree.focused_node = 0;
    return true;
  }
  return split_at(tree, 0, d, fraction, std::move(tabs));
}

bool split_leaf(DockTree& tree, std::uint32_t node, SplitDirection d, float fraction, std::vector<PanelTab> tabs) {
  if (!has_node(tree, node) || tree.nodes[node].kind != DockNode::Kind::Leaf) return false;
  return split_at(tree, node, d, fraction, std::move(tabs));
}

void add_window(DockState& dock, std::vector<PanelTab> tabs, UiPoint position, UiPoint size) {
  // A window's tree may not be empty, so a call without tabs does nothing. Empty slots count
  // towards the surface limit and are not reused.
  if (tabs.empty() || dock.surfaces.size() >= kDockMaxSurfaces) return;
  DockSurface w;
  w.kind = DockSurface::Kind::Window;
  w.tree.nodes.push_back(leaf_node(std::move(tabs)));
  w.tree.focused_node = 0;
  w.window.next_position = position;
  w.window.next_size = size;
  w.window.is_new = true;
  dock.surfaces.push_back(std::move(w));
}

bool dock_state_is_valid(const DockState& dock) {
  if (dock.surfaces.empty() || dock.surfaces[0].kind != DockSurface::Kind::Main) return false;
  if (dock.surfaces.size() > kDockMaxSurfaces) return false;
  for (std::size_t s = 0; s < dock.surfaces.size(); ++s) {
    const DockSurface& surface = dock.surfaces[s];
    if (s > 0 && surface.kind == DockSurface::Kind::Main) return false;
    // Whatever tree an empty slot still carries is not checked.
    if (surface.kind == DockSurface::Kind::Empty) continue;
    const DockTree& t = surface.tree;
    if (t.nodes.size() > kDockMaxNodes) return false;
    // Only a window needs a root; the main area may have no nodes at all.
    if (surface.kind == DockSurface::Kind::Window && !has_node(t, 0)) return false;
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
      const DockNode& n = t.nodes[i];
      const bool parent_is_split = i == 0 || (has_node(t, (i - 1) / 2) && t.nodes[(i - 1) / 2].is_split());
      // Together with the child check below, this ties each occupied node to the root through
      // splits, so no node is left where nothing leads to it.
      if (n.kind != DockNode::Kind::Empty && !parent_is_split) return false;
      if (n.is_split()) {
        if (!has_node(t, 2 * i + 1) || !has_node(t, 2 * i + 2)) return false;
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well.
        if (!(n.split.fraction >= 0.0f && n.split.fraction <= 1.0f)) return false;
      }
      if (n.kind == DockNode::Kind::Leaf) {
        if (n.leaf.tabs.empty() || n.leaf.tabs.size() > kDockMaxTabsPerLeaf) return false;
        if (n.leaf.active >= n.leaf.tabs.size()) return false;
      }
    }
  }
  return true;
}

std::optional<UiRect> restored_window_rect(const UiRect& stored, const UiRect& screen) {
  if (!stored.is_finite() || !(stored.width() > 0) || !(stored.height() > 0)) return std::nullopt;
  if (!screen.is_finite() || screen.is_empty()) return std::nullopt;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. On a screen 120 wide the width becomes the minimum of 160.
  const float w = std::clamp(stored.width(), kDockWindowMinSize.x, std::max(kDockWindowMinSize.x, screen.width()));
  const float h = std::clamp(stored.height(), kDockWindowMinSize.y, std::max(kDockWindowMinSize.y, screen.height()));
  // Uses the width just limited. A window 800 wide stored at x 1500 on a screen from 0 to 1920
  // moves to 1120; one wider than the screen starts at the screen's left edge.
  const float x = std::clamp(stored.min.x, screen.min.x, std::max(screen.min.x, screen.max.x - w));
  const float y = std::clamp(stored.min.y, screen.min.y, std::max(screen.min.y, screen.max.y - h));
  return UiRect::from_min_size(x, y, w, h);
}

}  // namespace quoril
