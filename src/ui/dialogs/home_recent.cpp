/*
 * Turns stored recent entries into display items, places them as rows or cards, paints them and
 * translates clicks into actions. Items are built first, then a layout is computed for the
 * available width and the item count; painting and the remove button position both read that
 * layout, matched to items by index. Layout and pointer positions are relative to the area's top
 * left, and painting adds the origin to both before comparing them. Nothing here opens or removes
 * a file: clicks and menu entries only yield actions for the caller to run.
 */
#include "ui/dialogs/home_recent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/text_measure.h"

namespace quoril {

namespace {

constexpr float kRowHeight = 52, kRowGap = 6;
// Cell sizes include the gap, so an ordinary card measures 176 by 158 points.
constexpr float kCell = 192, kCellHeight = 174, kGap = 16;
constexpr float kCaptionStrip = 34;
constexpr char32_t kGlyphBook = icon::kBook, kGlyphIllustration = 0xE6F0, kGlyphAnimation = icon::kFilmStrip,
                   kGlyphVector = icon::kBezierCurve, kGlyphDocument = icon::kFile, kGlyphOpen = icon::kFolderOpen,
                   kGlyphFolder = icon::kFolder, kGlyphRemove = icon::kX;

// Measures with the same style the text is later painted in; a different style here would cut too
// early or let text overflow.
std::string fit(Painter& painter, std::string_view text, const TextStyle& style, float width) {
  return elide_text(text, width, [&](std::string_view t) { return painter.text_size(t, style).x; }).text;
}

// The small remove button of a missing entry: an 18-point square with the clear glyph.
void paint_remove_button(Painter& painter, UiPoint c, bool hovered, const UiPalette& palette) {
  const UiRect square = UiRect::from_min_size(c.x - 9, c.y - 9, 18, 18);
  painter.rect_filled(square, 4, hovered ? palette.widget_hover_color : palette.widget_color);
  painter.rect_stroke(square, 4, Stroke{1, palette.border_color});
  painter.text(c, TextAnchor::center(), icon_utf8(kGlyphRemove),
               TextStyle{FontFamily::Proportional, kTextSmall, hovered ? palette.text_color : palette.text_weak_color});
}

// Tests a square reaching `half` on each side of the centre, edges included.
bool near_point(UiPoint p, UiPoint c, float half) { return std::abs(p.x - c.x) <= half && std::abs(p.y - c.y) <= half; }

UiRect offset(const UiRect& r, UiPoint o) {
  return UiRect::from_min_max(r.min.x + o.x, r.min.y + o.y, r.max.x + o.x, r.max.y + o.y);
}

}  // namespace

std::string recent_when_text(std::uint64_t last_opened, std::uint64_t now) {
  // Zero stands for never opened, not for an age counted from the epoch.
  if (last_opened == 0) return {};
  // The subtraction is unsigned, so a stamp in the future would otherwise wrap to an enormous age.
  const std::uint64_t s = now < last_opened ? 0 : now - last_opened;
  const auto ago = [](std::string_view key, std::uint64_t count) {
    return tr_args(key, {{"count", std::to_string(count)}});
  };
  // Each limit is exclusive and counts round down: 119 s is still just now, 120 s gives 2 minutes,
  // 7,199 s gives 1 hour. Months are 30 days and years 365, so the last day before a year reads as
  // 12 months.
  if (s < 120) return std::string(tr("dialog.recent.just_now"));
  if (s < 3600) return ago("dialog.recent.minutes_ago", s / 60);
  if (s < 86400) return ago("dialog.recent.hours_ago", s / 3600);
  if (s < 172800) return std::string(tr("dialog.recent.yesterday"));
  if (s < 604800) return ago("dialog.recent.days_ago", s / 86400);
  if (s < 2592000) return ago("dialog.recent.weeks_ago", s / 604800);
  if (s < 31536000) return ago("dialog.recent.months_ago", s / 2592000);
  return ago("dialog.recent.years_ago", s / 31536000);
}

std::string recent_display_name(const std::filesystem::path& path) {
  const std::string file = path.filename().string();
  // A path such as "/" or one ending in a separator has no file name, so the whole path is shown
  // rather than a blank.
  if (file.empty() || file == "." || file == "..") return path.string();
  const std::size_t dot = file.rfind('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (dot == std::string::npos || dot == 0) return file;
  return file.substr(0, dot);
}

// The same path yields the same id in every call, independent of list position, and differently
// spelled paths to one file get different ids.
std::uint64_t recent_item_id(const std::filesystem::path& path) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : path.native()) {
    // Without the unsigned cast, a negative char would be sign-extended and flip the upper bits of
    // the hash too.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<HomeRecentItem> home_recent_items(const std::vector<HomeRecentEntry>& entries, std::uint64_t now,
                                              const std::function<bool(const std::filesystem::path&)>& exists) {
  std::vector<HomeRecentItem> items;
  items.reserve(entries.size());
  for (const HomeRecentEntry& e : entries) {
    HomeRecentItem item;
    item.path = e.path;
    item.name = recent_display_name(e.path);
    item.when = recent_when_text(e.last_opened, now);
    item.mode = e.mode;
    item.id = recent_item_id(e.path);
    item.is_book = e.kind == HomeRecentKind::Book;
    // With an empty `exists` function every entry counts as present.
    item.missing = exists && !exists(e.path);
    items.push_back(std::move(item));
  }
  return items;
}

RecentKind recent_kind(const HomeRecentItem& item) {
  // Tested before the mode, so a Book keeps its own glyph whatever mode it stores.
  if (item.is_book) return {kGlyphBook, tr("prompt.save_as.book_hint")};
  if (item.mode == "illustration") return {kGlyphIllustration, tr("mode.illustration.label")};
  if (item.mode == "animation") return {kGlyphAnimation, tr("mode.animation.label")};
  if (item.mode == "vector") return {kGlyphVector, tr("mode.vector.label")};
  return {kGlyphDocument, tr("dialog.recent.document")};
}

std::string recent_count_text(std::size_t count) {
  // Only exactly one takes the singular text; zero uses the plural.
  return tr_args(count == 1 ? "dialog.recent.one_work" : "dialog.recent.works", {{"count", std::to_string(count)}});
}

RecentLayout recent_layout(float width, std::size_t count) {
  RecentLayout out;
  // An infinite or NaN width is laid out as zero, which leads to the list form and keeps the
  // column calculation finite.
  const float w = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
  if (w < 560) {
    for (std::size_t i = 0; i < count; ++i)
      out.entries.push_back(UiRect::from_min_size(0, static_cast<float>(i) * (kRowHeight + kRowGap), w, kRowHeight));
    // There is no gap after the last row: three rows take 3 × 58 − 6 = 168 points. Zero is handled
    // apart so the height does not become −6.
    out.height = count == 0 ? 0 : static_cast<float>(count) * (kRowHeight + kRowGap) - kRowGap;
    return out;
  }
  out.grid = true;
  // The last column needs no trailing gap, so one gap is added before dividing: at 560 points, 576
  // / 192 gives exactly 3 columns.
  out.columns = std::max(2, static_cast<int>(std::floor((w + kGap) / kCell)));
  // The large card spans two rows, so the grid is at least 2 × 174 − 16 = 332 points high, even
  // with a single entry.
  int rows = 2;
  int row = 0, column = 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0) {
      out.entries.push_back(UiRect::from_min_size(0, 0, 2 * kCell - kGap, 2 * kCellHeight - kGap));
      continue;
    }
    // Rows 0 and 1 start beside the large card; later rows at column 0.
    while (column >= out.columns) {
      // With 3 columns, entry 1 lands in row 0, column 2; entry 2 in row 1, column 2; entry 3 in
      // row 2, column 0, now clear of the large card.
      ++row;
      column = row < 2 ? 2 : 0;
    }
    out.entries.push_back(UiRect::from_min_size(static_cast<float>(column) * kCell,
                                                static_cast<float>(row) * kCellHeight, kCell - kGap,
                                                kCellHeight - kGap));
    rows = std::max(rows, row + 1);
    ++column;
  }
  out.height = static_cast<float>(rows) * kCellHeight - kGap;
  return out;
}

UiPoint recent_remove_button_center(const RecentLayout& layout, std::size_t i) {
  // The index is not checked, so it must be below the number of layout entries.
  const UiRect& r = layout.entries[i];
  // Cards carry the button in their top right corner; rows centre it vertically near the right
  // edge.
  if (layout.grid) return {r.max.x - 15, r.min.y + 15};
  return {r.max.x - 17, r.center().y};
}

AppAction recent_open_action(const HomeRecentItem& item) {
  if (item.is_book) return AppAction{ActionTag::OpenRecentBook, item.path};
  return make_action<ActionTag::OpenRecent>(item.path);
}

namespace {

// The entry's thumbnail fitted into `box`, aspect kept and centred; false without one.
bool paint_thumbnail(Painter& painter, const UiRect& box, const HomeRecentItem& item) {
  // Zero dimensions must be rejected before the divisions below; a false answer tells the caller
  // to paint the kind's glyph instead.
  if (!item.thumb || item.thumb_width == 0 || item.thumb_height == 0 || box.is_empty()) return false;
  // The smaller ratio makes both sides fit: a 124 × 62 image in a 62 × 42 box has ratios 0.5 and
  // about 0.68, so it is drawn at 62 × 31. Images smaller than the box are enlarged.
  const float scale = std::min(box.width() / static_cast<float>(item.thumb_width),
                               box.height() / static_cast<float>(item.thumb_height));
  const float w = static_cast<float>(item.thumb_width) * scale, h = static_cast<float>(item.thumb_height) * scale;
  const UiPoint c = box.center();
  painter.image(UiRect::from_min_size(c.x - w * 0.5f, c.y - h * 0.5f, w, h), item.thumb, {0, 0}, {1, 1});
  return true;
}

}  // namespace

std::optional<AppAction> paint_home_recent(Painter& painter, UiPoint origin, const std::vector<HomeRecentItem>& items,
                                           const RecentLayout& layout, const RecentPointer& pointer,
                                           const UiPalette& palette) {
  std::optional<AppAction> action;
  // Items and layout may differ in length; entries without a partner in the other are skipped.
  const std::size_t n = std::min(items.size(), layout.entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    const HomeRecentItem& item = items[i];
    const UiRect r = offset(layout.entries[i], origin);
    const UiPoint remove_c = [&] {
      const UiPoint c = recent_remove_button_center(layout, i);
      return UiPoint{c.x + origin.x, c.y + origin.y};
    }();
    const bool hovered = pointer.hover && r.contains({pointer.hover->x + origin.x, pointer.hover->y + origin.y});
    const auto abs_point = [&](UiPoint p) { return UiPoint{p.x + origin.x, p.y + origin.y}; };
    // Entries whose file is missing are dimmed, glyph included, to set them apart from those that
    // can be opened.
    const float strength = item.missing ? 0.7f : 1.0f;
    const Rgba8 text = scale_channels(palette.text_color, strength);
    const Rgba8 weak = scale_channels(palette.text_weak_color, strength);
    const RecentKind kind = recent_kind(item);
    const Rgba8 glyph_color = item.missing ? scale_channels(palette.text_weak_color, 0.5f) : palette.text_weak_color;
    if (!layout.grid) {
      if (hovered && !item.missing) painter.rect_filled(r, 4, palette.widget_hover_color);
      const float cy = r.center().y;
      const UiRect box = UiRect::from_min_size(r.min.x + 4, cy - 22, 64, 44);
      painter.rect_stroke(box, 3, Stroke{1, palette.border_color});
      if (!paint_thumbnail(painter, box.shrink(1), item))
        painter.text(box.center(), TextAnchor::center(), icon_utf8(kind.glyph),
                     TextStyle{FontFamily::Proportional, 16, glyph_color});
      const TextStyle weak_style{FontFamily::Proportional, kTextSmall, weak};
      // A missing entry's age text stops 38 points from the edge. The remove button's left side is
      // at 17 + 9 = 26, which leaves 12 points between them.
      const float when_right = r.max.x - (item.missing ? 38.0f : 8.0f);
      const UiPoint when_size = painter.text_size(item.when, weak_style);
      if (!item.when.empty()) painter.text({when_right, cy}, TextAnchor{2, 1}, item.when, weak_style);
      const float text_x = box.max.x + 10;
      // What remains between the name's start and the age text, less 12 points of space. The
      // minimum of 40 keeps the width positive in very narrow rows, where the texts may then
      // overlap.
      const float width = std::max(when_right - when_size.x - text_x - 12, 40.0f);
      const TextStyle name_style{FontFamily::Proportional, kTextBody, text};
      painter.text({text_x, cy - 3}, TextAnchor{0, 2}, fit(painter, item.name, name_style, width), name_style);
      const std::string caption = item.missing ? std::string(tr("dialog.recent.missing"))
                                               : fmt::format("{} {}", icon_utf8(kind.glyph), kind.label);
      painter.text({text_x, cy + 3}, TextAnchor::left_top(), fit(painter, caption, weak_style, width), weak_style);
    } else {
      const bool large = i == 0;
      painter.rect_filled(r, 4, palette.panel_raised_color);
      // The bottom 34 points hold the name and caption, leaving a picture area 124 points high on
      // an ordinary card and 298 on the large one.
      const UiRect thumb = UiRect::from_min_max(r.min.x, r.min.y, r.max.x, r.max.y - kCaptionStrip);
      const UiPoint c = thumb.center();
      if (!paint_thumbnail(painter, thumb.shrink(6), item)) {
        painter.text({c.x, c.y - 9}, TextAnchor::center(), icon_utf8(kind.glyph),
                     TextStyle{FontFamily::Proportional, large ? 34.0f : 24.0f, glyph_color});
        painter.text({c.x, c.y + 15}, TextAnchor::center(), tr("dialog.recent.no_preview"),
                     TextStyle{FontFamily::Proportional, kTextSmall, glyph_color});
      }
      // Drawn after the thumbnail so the outline stays on top. The accent colour marks a card that
      // a click would open, so missing ones do not get it.
      painter.rect_stroke(r, 4, Stroke{1, hovered && !item.missing ? palette.accent_color : palette.border_color});
      if (large && !item.missing) {
        const TextStyle badge{FontFamily::Proportional, kTextSmall, palette.text_color};
        const std::string_view resume = tr("prompt.continue");
        // The pill is sized from the translated word plus 7 points of padding on each side.
        const float w = painter.text_size(resume, badge).x + 14;
        const UiRect pill = UiRect::from_min_size(r.min.x + 8, thumb.max.y - 8 - 19, w, 19);
        painter.rect_filled(pill, 3, scale_channels(palette.widget_color, 0.92f));
        painter.rect_stroke(pill, 3, Stroke{1, palette.border_color});
        painter.text({pill.min.x + 7, pill.center().y}, TextAnchor{0, 1}, resume, badge);
      }
      const TextStyle name_style{FontFamily::Proportional, kTextBody, text};
      const TextStyle weak_style{FontFamily::Proportional, kTextSmall, weak};
      painter.text({r.min.x + 1, thumb.max.y + 3}, TextAnchor::left_top(),
                   fit(painter, item.name, name_style, r.width() - 2), name_style);
      // The bytes C2 B7 are the UTF-8 form of a middle dot, which separates the kind or missing
      // note from the age.
      const std::string caption =
          item.missing ? fmt::format("{}  \xC2\xB7  {}", tr("dialog.recent.missing"), item.when)
                       : fmt::format("{} {}  \xC2\xB7  {}", icon_utf8(kind.glyph), kind.label, item.when);
      painter.text({r.min.x + 1, r.max.y - 1}, TextAnchor{0, 2}, fit(painter, caption, weak_style, r.width() - 2),
                   weak_style);
    }
    if (item.missing) {
      // The active area reaches 12 points from the centre although the button is drawn at 9,
      // giving a small margin. The click test below uses the same 12, so highlight and click
      // agree.
      const bool remove_hovered = pointer.hover && near_point(abs_point(*pointer.hover), remove_c, 12);
      paint_remove_button(painter, remove_c, remove_hovered, palette);
    }
    if (pointer.click) {
      const UiPoint p = abs_point(*pointer.click);
      // On a missing entry only the button responds; a click elsewhere on it yields no action.
      if (item.missing && near_point(p, remove_c, 12)) {
        action = make_action<ActionTag::RemoveFromRecent>(item.path);
      } else if (r.contains(p) && !item.missing) {
        action = recent_open_action(item);
      }
    }
  }
  return action;
}

std::vector<RecentMenuEntry> recent_menu_entries(const HomeRecentItem& item) {
  std::vector<RecentMenuEntry> entries;
  // A missing file gets no Open entry, so the position of the other entries shifts by one; do not
  // address them by fixed index.
  if (!item.missing) entries.push_back({icon_label(kGlyphOpen, tr("prompt.welcome_back.open")), recent_open_action(item)});
  entries.push_back(
      {icon_label(kGlyphFolder, tr("dialog.recent.show_in_folder")), make_action<ActionTag::ShowInFolder>(item.path)});
  // The separator is recognised by its empty label and lack of an action.
  entries.push_back({"", std::nullopt});
  entries.push_back({icon_label(kGlyphRemove, tr("dialog.recent.remove")), make_action<ActionTag::RemoveFromRecent>(item.path)});
  return entries;
}

std::vector<std::filesystem::path> recent_paths_to_remove(const std::vector<HomeRecentEntry>& entries) {
  std::vector<std::filesystem::path> out;
  for (const HomeRecentEntry& e : entries)
    if (e.kind == HomeRecentKind::Document) out.push_back(e.path);
  return out;
}

}  // namespace quoril
