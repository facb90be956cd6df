/*
 * Edits the swatch palettes and the colour history held in the application settings, directly in
 * the object passed in. Palettes and colours are addressed by position, so an index held by a
 * caller may point elsewhere after a deletion. Each edit checks its indexes or limits before
 * changing anything, and a refused one leaves the settings as they were. Adding a palette also
 * makes it the active one, which is where new colours go.
 */
#include "color/paint/swatch_palettes.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode_text.h"

namespace quoril {

namespace {

PaletteRefusal palette_limit(std::string_view title, std::string_view last_sentence) {
  return PaletteRefusal{std::string(title),
                        fmt::format("You already have {} palettes, the most Quoril keeps. {}", kSwatchPalettesMax,
                                    last_sentence)};
}

}  // namespace

// The stored index can lie outside the list, as 0 does when no palette is left, so code that needs
// the active palette should ask here instead of indexing directly.
std::optional<std::size_t> active_palette_index(const AppSettings& s) {
  if (s.active_swatch_palette < s.swatch_palettes.size()) return static_cast<std::size_t>(s.active_swatch_palette);
  return std::nullopt;
}

bool seed_starter_palette(AppSettings& s) {
  if (s.palette_seeded || !s.swatch_palettes.empty()) return false;
  // The flag outlives the palette: once it is set, deleting every palette does not bring the
  // starter back on the next call.
  s.palette_seeded = true;
  s.swatch_palettes.push_back(SwatchPalette{
      "Basics",
      {{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {220, 40, 40}, {235, 140, 40},
       {235, 210, 60}, {70, 175, 80}, {50, 130, 220}, {110, 70, 190}, {210, 80, 160}}});
  return true;
}

PaletteEdit add_new_palette(AppSettings& s) {
  if (s.swatch_palettes.size() >= kSwatchPalettesMax)
    return std::unexpected(palette_limit("Could not add palette", "Delete one and try again."));
  // The number is the count before the push plus one, so the third palette is "Palette 3". Names
  // in use are not searched, so a name can repeat; the index tells palettes apart.
  s.swatch_palettes.push_back(SwatchPalette{fmt::format("Palette {}", s.swatch_palettes.size() + 1), {}});
  s.active_swatch_palette = s.swatch_palettes.size() - 1;
  return true;
}

PaletteEdit add_imported_palette(AppSettings& s, SwatchPalette palette) {
  if (s.swatch_palettes.size() >= kSwatchPalettesMax)
    return std::unexpected(palette_limit("Could not import palette", "Delete one and import again."));
  // The palette is moved in only after the limit check, and its name and colours are stored as
  // given.
  s.swatch_palettes.push_back(std::move(palette));
  s.active_swatch_palette = s.swatch_palettes.size() - 1;
  return true;
}

bool delete_palette(AppSettings& s, std::uint64_t palette) {
  if (palette >= s.swatch_palettes.size()) return false;
  s.swatch_palettes.erase(s.swatch_palettes.begin() + static_cast<std::ptrdiff_t>(palette));
  // The empty case is separate because size() - 1 would wrap round to a huge unsigned value.
  const std::uint64_t last = s.swatch_palettes.empty() ? 0 : s.swatch_palettes.size() - 1;
  // Deleting the last of three palettes while it is active moves the index from 2 to 1.
  s.active_swatch_palette = std::min(s.active_swatch_palette, last);
  return true;
}

bool rename_palette(AppSettings& s, std::uint64_t palette, std::string_view name) {
  // The trimmed text is copied before the assignment, so the argument may be a view of the
  // palette's current name. A blank name is refused and the old one stays.
  std::string t(trim_white_space(name));
  if (t.empty() || palette >= s.swatch_palettes.size()) return false;
  s.swatch_palettes[palette].name = std::move(t);
  return true;
}

bool select_palette(AppSettings& s, std::uint64_t palette) {
  if (palette >= s.swatch_palettes.size()) return false;
  s.active_swatch_palette = palette;
  return true;
}

bool add_palette_color(AppSettings& s, Rgb8 color) {
  const auto active = active_palette_index(s);
  if (!active) return false;
  // Appended without a search, so a palette may hold the same colour twice.
  s.swatch_palettes[*active].colors.push_back(color);
  return true;
}

bool remove_palette_color(AppSettings& s, std::uint64_t palette, std::uint64_t color) {
  // The palette index must be tested first, since the second test already uses it to reach the
  // colours.
  if (palette >= s.swatch_palettes.size() || color >= s.swatch_palettes[palette].colors.size()) return false;
  auto& colors = s.swatch_palettes[palette].colors;
  colors.erase(colors.begin() + static_cast<std::ptrdiff_t>(color));
  return true;
}

bool set_palette_color(AppSettings& s, std::uint64_t palette, std::uint64_t color, Rgb8 value) {
  if (palette >= s.swatch_palettes.size() || color >= s.swatch_palettes[palette].colors.size()) return false;
  s.swatch_palettes[palette].colors[color] = value;
  return true;
}

bool remember_color(AppSettings& s, Rgb8 color) {
  auto& h = s.color_history;
  // A colour already in front changes nothing and answers false, so repeated use of one colour
  // does not count as an edit.
  if (!h.empty() && h.front() == color) return false;
  // Removing older copies first keeps the colour from appearing twice: with A, B, C stored,
  // remembering C gives C, A, B. The colour is passed by value, so it may come from the history
  // itself.
  std::erase(h, color);
  h.insert(h.begin(), color);
  // The newest colour is in front, so cutting the tail drops the one used longest ago.
  if (h.size() > kColorHistoryMax) h.resize(kColorHistoryMax);
  return true;
}

}  // namespace quoril
