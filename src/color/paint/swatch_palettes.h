// Swatch palettes: the user's named colour lists kept in the preferences (not in documents),
// the starter palette, and the palette edits behind the palette actions. Each edit answers
// whether the preferences changed (the caller saves them) or the refusal to show; indices
// out of range change nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/rgb8.h"
#include "settings/app_settings.h"

namespace quoril {

struct PaletteRefusal {
  std::string title;
  std::string body;
  bool operator==(const PaletteRefusal&) const = default;
};

// true: the palettes changed; false: nothing to do (an index out of range, an empty name).
using PaletteEdit = std::expected<bool, PaletteRefusal>;

// The active palette's index, or none when the active index points past the end.
std::optional<std::size_t> active_palette_index(const AppSettings& s);

// The first start with no palettes: "Basics" with twelve colours, once ever.
bool seed_starter_palette(AppSettings& s);

// "Palette {n}" with no colours, made active; refused at 64 palettes.
PaletteEdit add_new_palette(AppSettings& s);
// An imported palette appended and made active; refused at 64 palettes.
PaletteEdit add_imported_palette(AppSettings& s, SwatchPalette palette);
// Removes a palette; the active index then stays within the list (0 when it is empty).
bool delete_palette(AppSettings& s, std::uint64_t palette);
// The name trimmed; an empty result keeps the old name.
bool rename_palette(AppSettings& s, std::uint64_t palette, std::string_view name);
bool select_palette(AppSettings& s, std::uint64_t palette);
// Appends to the active palette (no cap on single adds); nothing without an active palette.
bool add_palette_color(AppSettings& s, Rgb8 color);
bool remove_palette_color(AppSettings& s, std::uint64_t palette, std::uint64_t color);
bool set_palette_color(AppSettings& s, std::uint64_t palette, std::uint64_t color, Rgb8 value);

// The colour history: `color` moves to the front, repeats removed, at most 24 kept.
bool remember_color(AppSettings& s, Rgb8 color);

}  // namespace quoril
