// The home screen's recent works: the display items built from the stored list, their kind
// and age texts, the list-or-grid layout, the painting of rows and cards, and what a click
// or a context-menu entry asks for. Painted through the painter, so the layout and the
// actions are tested without a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/gui/painter.h"

namespace quoril {

struct HomeRecentItem {
  std::filesystem::path path;
  std::string name;  // the file name without its last extension
  std::string when;  // "Just now", "3 h ago"…; empty when never opened
  std::optional<std::string> mode;
  std::uint64_t id = 0;  // FNV-1a of the path's bytes: thumbnail key and widget ids
  bool is_book = false;
  bool missing = false;
  // The thumbnail's interface texture and its pixel size, once loaded.
  void* thumb = nullptr;
  std::uint32_t thumb_width = 0, thumb_height = 0;
};

// "Just now", "{} min ago", "{} h ago", "Yesterday", "{} d ago", "{} w ago", "{} mo ago",
// "{} y ago" from the seconds elapsed (a clock before the stamp counts as 0).
std::string recent_when_text(std::uint64_t last_opened, std::uint64_t now_seconds);
// The display name: the file name without its last extension (".hidden" stays whole).
std::string recent_display_name(const std::filesystem::path& path);
// What clearing the recent documents takes out of the Home list: the paths of the document
// entries, in list order (Books stay).
std::vector<std::filesystem::path> recent_paths_to_remove(const std::vector<HomeRecentEntry>& entries);
std::uint64_t recent_item_id(const std::filesystem::path& path);

// The items of the stored list; `exists` answers whether a file can still be read.
std::vector<HomeRecentItem> home_recent_items(const std::vector<HomeRecentEntry>& entries, std::uint64_t now_seconds,
                                              const std::function<bool(const std::filesystem::path&)>& exists);

struct RecentKind {
  char32_t glyph = 0;
  std::string_view label;
};
// Book, then the exact mode texts "illustration", "animation", "vector", else Document.
RecentKind recent_kind(const HomeRecentItem& item);
// "{} work{}": "1 work", "7 works".
std::string recent_count_text(std::size_t count);

// Where each entry goes: rows below 560 points of width, else a grid of 192 × 174 cells
// with the first entry as a 2 × 2 card.
struct RecentLayout {
  bool grid = false;
  std::vector<UiRect> entries;  // in list order, relative to the area's top left
  float height = 0;
  int columns = 0;
};
RecentLayout recent_layout(float width, std::size_t count);

// The remove button of a missing entry: its centre in the entry's rectangle.
UiPoint recent_remove_button_center(const RecentLayout& layout, std::size_t index);

// What the pointer did on the area in this frame (positions relative to its top left).
struct RecentPointer {
  std::optional<UiPoint> hover;
  std::optional<UiPoint> click;  // primary
};

// Paints the recent section's entries at `origin` and answers the action of a click: open
// for an existing file, remove for a missing file's remove button, nothing otherwise.
std::optional<AppAction> paint_home_recent(Painter& painter, UiPoint origin, const std::vector<HomeRecentItem>& items,
                                           const RecentLayout& layout, const RecentPointer& pointer,
                                           const UiPalette& palette);

// The open action of an entry: the Book opener for a Book, else the document opener.
AppAction recent_open_action(const HomeRecentItem& item);

// The entries of an entry's context menu, in order: Open (not for a missing file), Show in
// folder, a separator, Remove from Recent.
struct RecentMenuEntry {
  std::string label;  // empty for the separator
  std::optional<AppAction> action;
};
std::vector<RecentMenuEntry> recent_menu_entries(const HomeRecentItem& item);

}  // namespace quoril
