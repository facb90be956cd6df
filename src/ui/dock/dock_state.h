// The dock model: one dock's surfaces (its main area first, then floating windows or empty
// slots), each a tree of nodes in heap order (children of node i are 2i+1 and 2i+2), whose
// leaves hold ordered panel tabs. Pure data and operations, no toolkit.
//
// Invariants every operation keeps (dock_state_is_valid checks them):
// - surface 0 is the main area; every other surface is a window or an empty slot;
// - a split has both children; a leaf and an empty node have no node below them;
// - a leaf holds at least one tab, except nothing: an emptied leaf is removed;
// - a window's tree is never empty (a window left without tabs is removed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/dock/panel_tab.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct DockLeaf {
  UiRect rect;      // where the leaf was last laid out; empty until then
  UiRect viewport;  // its body below the tab bar
  std::vector<PanelTab> tabs;
  std::uint32_t active = 0;
  float scroll = 0;
  bool collapsed = false;
  bool operator==(const DockLeaf&) const = default;
};

struct DockSplit {
  UiRect rect;
  float fraction = 0.5f;  // the first child's share
  bool fully_collapsed = false;
  std::int32_t collapsed_leaf_count = 0;
  bool operator==(const DockSplit&) const = default;
};

struct DockNode {
  // Horizontal: children side by side; Vertical: children stacked.
  enum class Kind : std::uint8_t { Empty, Leaf, Horizontal, Vertical };
  Kind kind = Kind::Empty;
  DockLeaf leaf;
  DockSplit split;
  bool is_split() const { return kind == Kind::Horizontal || kind == Kind::Vertical; }
  bool operator==(const DockNode&) const = default;
};

struct DockTree {
  std::vector<DockNode> nodes;
  std::optional<std::uint32_t> focused_node;
  bool collapsed = false;
  std::int32_t collapsed_leaf_count = 0;
  bool operator==(const DockTree&) const = default;
};

struct DockWindowState {
  std::optional<UiRect> screen_rect;
  bool dragged = false;
  std::optional<UiPoint> next_position;
  std::optional<UiPoint> next_size;
  std::optional<float> expanded_height;
  bool is_new = true;
  bool minimized = false;
  bool operator==(const DockWindowState&) const = default;
};

struct DockSurface {
  enum class Kind : std::uint8_t { Empty, Main, Window };
  Kind kind = Kind::Empty;
  DockTree tree;
  DockWindowState window;
  bool operator==(const DockSurface&) const = default;
};

// The labels and hints of the dock's own tab menu and window buttons, kept in the record.
struct DockTranslations {
  std::string close_button = "Close";
  std::string eject_button = "Float in a Window";
  std::string close_button_disabled_tooltip = "A panel here cannot be closed.";
  std::string close_all_button = "Close Window";
  std::string close_all_button_menu_hint = "Secondary click to close this window.";
  std::string close_all_button_modifier_hint = "Hold Shift to close this window.";
  std::string close_all_button_modifier_menu_hint = "Hold Shift or secondary click to close this window.";
  std::string close_all_button_disabled_tooltip = "A panel in this window cannot be closed.";
  std::string minimize_button = "Minimize Window";
  std::string minimize_button_menu_hint = "Secondary click to minimize this window.";
  std::string minimize_button_modifier_hint = "Hold Shift to minimize this window.";
  std::string minimize_button_modifier_menu_hint = "Hold Shift or secondary click to minimize this window.";
  bool operator==(const DockTranslations&) const = default;
};

struct DockState {
  std::vector<DockSurface> surfaces;
  std::optional<std::uint32_t> focused_surface;
  DockTranslations translations;
  bool operator==(const DockState&) const = default;
};

// Limits that keep a tree small: the heap array doubles per level.
inline constexpr std::size_t kDockMaxNodes = 1024;
inline constexpr std::size_t kDockMaxSurfaces = 64;
inline constexpr std::size_t kDockMaxTabsPerLeaf = kPanelTabCount;

struct TabLocation {
  std::uint32_t surface = 0;
  std::uint32_t node = 0;
  std::uint32_t tab = 0;
  bool operator==(const TabLocation&) const = default;
};

enum class SplitDirection : std::uint8_t { Left = 0, Right = 1, Above = 2, Below = 3 };

// A dock with just a main area (one leaf with the tabs, or no node at all without tabs).
DockState dock_with_tabs(std::vector<PanelTab> tabs);
DockLeaf new_leaf(std::vector<PanelTab> tabs);

// Every tab of the tree's leaves in node order.
std::vector<PanelTab> tree_tabs(const DockTree& tree);
std::size_t tree_tab_count(const DockTree& tree);
bool dock_holds_tab(const DockState& dock, PanelTab tab);
// Some leaf of some surface holds a tab.
bool dock_has_any_tab(const DockState& dock);
std::optional<TabLocation> find_tab(const DockState& dock, PanelTab tab);

// Removes the tab at the location: the active index follows, an emptied leaf goes, and a
// window left without nodes becomes an empty slot (or is dropped when it is the last one).
void remove_tab_at(DockState& dock, TabLocation at);
// Removes every occurrence of the tab.
bool remove_tab_everywhere(DockState& dock, PanelTab tab);
// Adds the tab to the main area as a new tab is added: the first leaf in node order gets
// it (an empty node met first becomes a leaf; a tree without nodes gets a root leaf); it
// becomes that leaf's active tab and the leaf the focused node.
void add_tab_to_main(DockState& dock, PanelTab tab);
// Splits the root of a surface's tree: the new leaf with the tabs goes to the given side of
// the whole former layout at the fraction of the first child. False when the tree would grow
// past its limit (nothing changes then).
bool split_root(DockTree& tree, SplitDirection direction, float fraction, std::vector<PanelTab> tabs);
// Splits one leaf: the new leaf goes to the given side of it.
bool split_leaf(DockTree& tree, std::uint32_t node, SplitDirection direction, float fraction, std::vector<PanelTab> tabs);
// A new floating window holding the tabs, asked to open at the position with the size.
void add_window(DockState& dock, std::vector<PanelTab> tabs, UiPoint position, UiPoint size);
// The smallest a floating window may be.
inline constexpr UiPoint kDockWindowMinSize{160, 120};
// Where a floating window saved at `stored` reopens on `screen`: as large as it was (no larger
// than the screen, no smaller than the minimum) and wholly on the screen where it fits. Nothing
// when the stored rectangle is not a usable one.
std::optional<UiRect> restored_window_rect(const UiRect& stored, const UiRect& screen);
// Removes the leaf at the node; its sibling takes its parent's place.
void remove_leaf(DockTree& tree, std::uint32_t node);
// Removes a window surface: the last surface is dropped, any other becomes an empty slot.
void remove_surface(DockState& dock, std::uint32_t surface);

// Whether the dock keeps the invariants above.
bool dock_state_is_valid(const DockState& dock);

}  // namespace quoril
