// The interface theme: installing a palette in a GUI context (the toolkit's style colours
// and sizes, plus a copy of the palette every panel reads back with ui_palette), and the
// theme state the application keeps: the palette in use and the optional custom theme.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

// Installs the palette in the context: style colours of its light or dark mode, spacing,
// scroll bars and text sizes, and the palette copy for ui_palette.
void apply_ui_theme(const UiPalette& palette, UiContext& context);
// The palette the last apply_ui_theme stored in the context; the dark preset when none.
UiPalette ui_palette(const UiContext& context);

// The application's theme: the palette it draws with and the custom theme, if any.
struct ThemeState {
  UiPalette palette = dark_palette();
  std::optional<CustomThemeColors> custom;
};

// The preset of the mode (leaves the custom theme as it is), then apply_ui_theme.
void set_ui_theme_mode(ThemeState& theme, UiContext& context, bool light);
// Drops the custom theme and installs the preset opposite to the current palette's mode.
void toggle_ui_theme(ThemeState& theme, UiContext& context);
// Stores the custom theme; without one the current mode's preset comes back, with one its
// derived palette is installed.
void apply_custom_theme(ThemeState& theme, UiContext& context, std::optional<CustomThemeColors> colors);

// The id under which the context's memory keeps the palette.
inline constexpr std::uint64_t kPaletteMemoryId = 0x7061'6c65'7474'6501ull;

}  // namespace quoril
